// The statement memory budget's slow paths, its estimates of what values
// hold, and the reading and showing of its setting (see memory.h).
#include "sql/storage/memory.h"

#include <utility>
#include <vector>

#include "sql/base/base.h"

namespace pg_library {
namespace {

using rt::Value;

// A text's or byte string's object: a header beside its bytes.
constexpr int64_t kStringHeader = 32;
// A flat estimate for a big integer, however many digits it has.
constexpr int64_t kBigBytes = 48;

// Gives the value of the first pair with the setting's name. A session without settings, or one of
// another shape, gives null, which f_ex_mem_session_limit turns into the default.
Value setting_text(const Value& session) {
  if (!session.is_list() || session.items().size() <= sess::kSettings) return Value();
  const Value& settings = session.items()[sess::kSettings];
  if (!settings.is_list()) return Value();
  for (const Value& pair : settings.items()) {
    if (!pair.is_list() || pair.items().size() <= setting_pair::kValue) continue;
    const Value& name = pair.items()[setting_pair::kName];
    if (name.is_text() && name.text_view() == kMemorySetting) return pair.items()[setting_pair::kValue];
  }
  return Value();
}

// The detail and hint of a refused request, which name it and the limit.
std::pair<Value, Value> memory_detail(int64_t bytes, int64_t limit) {
  // The limit comes in bytes while f_ex_mem_show takes kB: 8388608 becomes 8192 and is shown as
  // "8MB".
  std::string shown = f_ex_mem_show(limit / 1024);
  return {Value::text("Failed on request of size " + std::to_string(bytes) + " in a statement limited to " + shown +
                      "."),
          Value::text("Increase the configuration parameter \"" + std::string(kMemorySetting) + "\" (currently " +
                      shown + ").")};
}

void fail_memory(const Value& ctx, int64_t bytes, int64_t limit) {
  auto [detail, hint] = memory_detail(bytes, limit);
  f_ex_fail_full(ctx, Value::text("54000"), Value::text("out of memory"), Value::integer(0), detail, hint);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Value f_ex_mem_cell(const Value& session) {
  if (!session.is_list() || session.items().size() <= sess::kMemory) {
    // This cell is stored nowhere in the session, so such a session gets a new one for each
    // statement.
    return Value::list({Value::native(0), Value::native(limits::kMemoryFirstLook)});
  }
  // A reference, so that the assignment at the end of the function puts the new cell into the
  // session itself.
  Value& cell = session.items()[sess::kMemory];
  if (__builtin_expect(cell.is_list() && cell.items().size() > memory_cell::kLimit, 1)) {
    rt::ValueList& items = cell.items();
    // Both slots hold native integers, so each is set in place.
    items[memory_cell::kUsed] = Value::native(0);
    // Lowering the limit to the first look again makes the next large statement read the setting
    // afresh, so a changed setting takes effect and an old limit does not linger.
    items[memory_cell::kLimit] = Value::native(limits::kMemoryFirstLook);
    return cell;
  }
  cell = Value::list({Value::native(0), Value::native(limits::kMemoryFirstLook)});
  return cell;
}

// Builds the same error as fail_memory but returns it as a value and records nothing, so it needs
// no context.
Value f_ex_mem_error(int64_t bytes, int64_t limit) {
  auto [detail, hint] = memory_detail(bytes, limit);
  return Value::list({Value::text("54000"), Value::text("out of memory"), Value::integer(0), detail, hint});
}

int64_t f_ex_mem_limit(const Value& ctx) { return f_ex_mem_session_limit(get(ctx, ctx::kSession)); }

int64_t f_ex_mem_session_limit(const Value& session) {
  Value text = setting_text(session);
  MemoryText read = f_ex_mem_read(text.is_text() ? text.text_view() : std::string_view(limits::kMemoryDefault));
  // A setting that cannot be read falls back to the default and raises no error here.
  if (read.status != MemoryText::kOk) read = f_ex_mem_read(limits::kMemoryDefault);
  return read.kb * 1024;
}

bool f_ex_mem_over(const Value& ctx, int64_t bytes) {
  // The charge has already been added when this runs, and the cell is used without a null test:
  // call it only for a context that has one.
  rt::ValueList& cell = *memory_items(ctx);
  int64_t used = cell[memory_cell::kUsed].as_native();
  int64_t limit = f_ex_mem_limit(ctx);
  // Keeping the limit that was read lets later charges below it pass on the inline compare alone.
  cell[memory_cell::kLimit] = Value::native(limit);
  if (used <= limit) return true;
  // With 900 held and a limit of 1000, a charge of 200 arrives here as 1100 and is set back to
  // 900; the error then names the 200.
  cell[memory_cell::kUsed] = Value::native(used - bytes);
  fail_memory(ctx, bytes, limit);
  return false;
}

// What is held ends as it began on either outcome; only the cell's limit may have been raised on
// the way.
bool f_ex_mem_fits(const Value& ctx, int64_t bytes) {
  // A failed charge is taken back by the slow path; a kept one here.
  if (!f_ex_mem_charge(ctx, bytes)) return false;
  rt::ValueList* cell = memory_items(ctx);
  if (cell != nullptr) {
    Value& used = (*cell)[memory_cell::kUsed];
    used = Value::native(used.as_native() - bytes);
  }
  return true;
}

int64_t f_ex_mem_used(const Value& ctx) {
  rt::ValueList* cell = memory_items(ctx);
  return cell == nullptr ? 0 : (*cell)[memory_cell::kUsed].as_native();
}

// Runs in the destructors of MemoryScope and HeldValues, hence noexcept and its own checks of the
// context's shape. It sets an absolute count, so scopes must end in the reverse order of their
// start, and anything charged inside a MemoryScope is dropped with it.
void f_ex_mem_reset(const Value& ctx, int64_t used) noexcept {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kMemory) return;
  const Value& cell = ctx.items()[ctx::kMemory];
  if (cell.is_list() && cell.items().size() > memory_cell::kUsed) cell.items()[memory_cell::kUsed] = Value::native(used);
}

int64_t f_ex_mem_walk_bytes(const Value& value, int64_t cap) {
  int64_t total = 0;
  std::vector<const Value*> stack;
  // The walk holds plain pointers into the lists, so the value must not change while it runs.
  const Value* v = &value;
  for (;;) {
    if (v->is_text()) {
      total += kStringHeader + int64_t(v->text_view().size());
    } else if (v->is_bytes()) {
      total += kStringHeader + int64_t(v->bytes_view().size());
    } else if (v->is_big()) {
      total += kBigBytes;
    } else if (v->is_list()) {
      const rt::ValueList& items = v->items();
      // A list of four items counts 64 + 16 * 4 = 128 bytes; if one of them is a text of 10 bytes,
      // its object adds 42.
      total += f_ex_mem_list_bytes(items.size());
      for (const Value& item : items) {
        // Other scalars are covered by their list's own size and are not pushed. The shared test
        // applies to nested lists only: the outermost value is counted even when something else
        // holds it too.
        if (item.is_list() ? !rt::is_shared(item) : item.is_text() || item.is_bytes() || item.is_big()) {
          stack.push_back(&item);
        }
      }
    }
    // Once past the cap the total is only a lower bound: enough to refuse the value, not its full
    // size.
    if (stack.empty() || total > cap) return total;
    v = stack.back();
    stack.pop_back();
  }
}

bool f_ex_mem_charge_value(const Value& ctx, const Value& value, int64_t extra) {
  rt::ValueList* cell = memory_items(ctx);
  if (cell == nullptr) return true;
  auto room = [&] {
    // Computed from the cell on each call, so the second walk sees the raised limit. With a limit
    // of 1000, 300 used and 100 extra, the value may take 600.
    return (*cell)[memory_cell::kLimit].as_native() - (*cell)[memory_cell::kUsed].as_native() - extra;
  };
  int64_t bytes = f_ex_mem_value_bytes(value, room());
  // Past the room of the first look, the walk counts again up to the room
  // the setting gives.
  if (bytes > room() && (*cell)[memory_cell::kLimit].as_native() == limits::kMemoryFirstLook) {
    (*cell)[memory_cell::kLimit] = Value::native(f_ex_mem_limit(ctx));
    // The first walk may have stopped early, and charging its partial count would book too little
    // for a value that fits.
    bytes = f_ex_mem_value_bytes(value, room());
  }
  return f_ex_mem_charge(ctx, extra + bytes);
}

MemoryText f_ex_mem_read(std::string_view t) {
  MemoryText out;
  size_t i = 0;
  while (i < t.size() && is_blank(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // The number as digits over a power of ten; digits past the eighteenth
  // cannot change a value that is already out of range.
  __int128 mantissa = 0;
  // Scale counts the fraction digits kept in the mantissa, and integral the digits before the
  // point, leading zeros included.
  int scale = 0, digits = 0, integral = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++digits;
    if (!point) ++integral;
    // From here on further fraction digits are dropped without raising the scale, while a further
    // integer digit means overflow.
    if (mantissa < (__int128(1) << 100)) {
      mantissa = mantissa * 10 + (c - '0');
      if (point) ++scale;
    } else if (!point) {
      out.status = MemoryText::kOverflow;
    }
  }
  // Text without a digit, such as "MB" or ".", keeps the initial status kInvalid.
  if (digits == 0) return out;
  if (out.status == MemoryText::kOverflow || integral > 30) {
    out.status = MemoryText::kOverflow;
    return out;
  }
  while (i < t.size() && is_blank(t[i])) ++i;
  size_t unit_start = i;
  while (i < t.size() && !is_blank(t[i])) ++i;
  // Units are matched with their case, so "8mb" is a bad unit.
  std::string_view unit = t.substr(unit_start, i - unit_start);
  while (i < t.size() && is_blank(t[i])) ++i;
  // Multiplier over divisor, in kB.
  __int128 times = 1, over = 1;
  if (unit.empty() || unit == "kB") {
  } else if (unit == "B") {
    over = 1024;
  } else if (unit == "MB") {
    times = 1024;
  } else if (unit == "GB") {
    times = int64_t{1} << 20;
  } else if (unit == "TB") {
    times = int64_t{1} << 30;
  } else {
    out.status = MemoryText::kBadUnit;
    return out;
  }
  // Anything after the unit, as in "8 MB x", also counts as a bad unit.
  if (i != t.size()) {
    out.status = MemoryText::kBadUnit;
    return out;
  }
  // The fraction moves into the divisor, so no floating point is needed: "1.5MB" is 15 * 1024 over
  // 10, which is 1536 kB.
  for (int s = 0; s < scale; ++s) over *= 10;
  __int128 scaled = mantissa * times;
  // Rounded half to even, as rint does.
  __int128 q = scaled / over, r = scaled % over;
  // "512B" lies halfway between 0 and 1 and stays at the even 0, while "1536B" lies between 1 and
  // 2 and goes up to 2.
  if (2 * r > over || (2 * r == over && (q & 1) != 0)) ++q;
  // The range is that of a signed 32-bit integer, whose negative side reaches one further.
  if (q > 2147483647 + __int128(negative)) {
    out.status = MemoryText::kOverflow;
    return out;
  }
  out.status = MemoryText::kOk;
  out.kb = negative ? -int64_t(q) : int64_t(q);
  return out;
}

std::string f_ex_mem_show(int64_t kb) {
  static constexpr std::pair<int64_t, const char*> kUnits[] = {
      {int64_t{1} << 30, "TB"}, {int64_t{1} << 20, "GB"}, {int64_t{1} << 10, "MB"}};
  // Zero is divisible by every unit and would show as "0TB"; it is kept out and shown as "0kB".
  if (kb != 0) {
    for (const auto& [size, name] : kUnits) {
      if (kb % size == 0) return std::to_string(kb / size) + name;
    }
  }
  return std::to_string(kb) + "kB";
}

bool f_ex_buffer_allows(const Value& ctx, int64_t have, int64_t more) {
  // Written as a subtraction so that a huge `more` cannot overflow a sum. The compare is strict: a
  // buffer that would reach exactly the maximum is refused, whereas f_ex_alloc_fits accepts that
  // size.
  if (more < limits::kMaxAllocBytes - have) return true;
  f_ex_fail_full(ctx, Value::text("54000"), Value::text("out of memory"), Value::integer(0),
                 Value::text("Cannot enlarge string buffer containing " + std::to_string(have) + " bytes by " +
                             std::to_string(more) + " more bytes."),
                 Value());
  return false;
}

bool f_ex_buffer_grows(const Value& ctx, int64_t have, int64_t more) {
  // The size test comes first and bounds the sum after it. The budget is asked for the whole
  // enlarged buffer, not just the growth, and none of it stays charged.
  return f_ex_buffer_allows(ctx, have, more) && f_ex_mem_fits(ctx, have + more);
}

bool f_ex_alloc_fits(const Value& ctx, int64_t bytes) {
  if (bytes > limits::kMaxAllocBytes) {
    ex_fail(ctx, "XX000", "invalid memory alloc request size " + std::to_string(bytes));
    return false;
  }
  return f_ex_mem_fits(ctx, bytes);
}

}  // namespace pg_library
