// The statement memory budget: one counter of the bytes a statement holds in
// what grows with its input (rows and working tables, aggregate states,
// sort and hash buffers, the values that concatenation builds), kept in a
// cell [used, limit] that the server puts into the statement context and
// that every nested context of the statement (function bodies) shares. The
// session keeps the cell between its statements, each starting it afresh.
// Charging is an add and a compare; the limit in the cell starts at
// limits::kMemoryFirstLook, so a statement that holds less never reads its
// setting, and the first charge past it reads statement_mem_limit from the
// session. A charge past the limit records 54000 "out of memory" and is
// taken back, so the statement ends through the normal error path and the
// engine and session stay usable. Work run again per row or call (a
// subquery in an expression, a lateral FROM item, a recursive term, a
// function call) gives back what it charged when it ends (MemoryScope);
// what its caller keeps is charged where it is kept.
//
// The counts are estimates of the runtime's own layout (a list object of up
// to three items fills 64 bytes, larger ones keep 16 bytes per item apart,
// a text its bytes and a small header); they bound the engine's memory by a
// small multiple of the limit, not to the byte.
//
// Apart from the budget, one value never exceeds PostgreSQL's largest
// allocation (limits::kMaxAllocBytes): the builders check their result's
// size before they build it, with PostgreSQL's own messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/base/base.h"
#include "value/runtime.h"

namespace pg_library {

// The setting that bounds a statement's memory, in kB as PostgreSQL's
// memory settings are, shown in the largest unit that divides it.
inline constexpr std::string_view kMemorySetting = "statement_mem_limit";

// The cell in statement_context slot kMemory is a memory_cell (sql/base).

// The cell for a new statement of the session, set to nothing held: the
// session's own, made once, or a fresh one for a session record without
// the slot.
rt::Value f_ex_mem_cell(const rt::Value& session);

// The cell of a context, or null for a context made without one (a
// stage's own probe context), which charges nothing.
inline rt::ValueList* memory_items(const rt::Value& ctx) {
  const rt::Value& cell = get(ctx, ctx::kMemory);
  return cell.is_list() ? &cell.items() : nullptr;
}
// Over a temporary, readers copy out and what would point into it is refused.
rt::ValueList* memory_items(const rt::Value&& ctx) = delete;

// The slow path of a charge past the cell's limit: reads the setting, and
// either raises the cell's limit to it or records 54000 and takes the
// charge back. False when the statement must end.
bool f_ex_mem_over(const rt::Value& ctx, int64_t bytes);

// Charges bytes to a cell already looked up (null charges nothing); false
// (after 54000) when they do not fit.
inline bool f_ex_mem_charge_cell(rt::ValueList* cell, const rt::Value& ctx, int64_t bytes) {
  if (cell == nullptr) return true;
  rt::Value& used = (*cell)[memory_cell::kUsed];
  int64_t now = used.as_native() + bytes;
  used = rt::Value::native(now);
  if (__builtin_expect(now <= (*cell)[memory_cell::kLimit].as_native(), 1)) return true;
  return f_ex_mem_over(ctx, bytes);
}

// Charges bytes the statement now holds; false (after 54000) when they do
// not fit.
inline bool f_ex_mem_charge(const rt::Value& ctx, int64_t bytes) {
  return f_ex_mem_charge_cell(memory_items(ctx), ctx, bytes);
}

// Whether a value of `bytes` could be built now, without keeping the charge:
// the test of a builder whose result is kept (and charged) only by whoever
// holds it.
bool f_ex_mem_fits(const rt::Value& ctx, int64_t bytes);

// The bytes held, and setting them back (for MemoryScope).
int64_t f_ex_mem_used(const rt::Value& ctx);
void f_ex_mem_reset(const rt::Value& ctx, int64_t used) noexcept;

// Gives back, when it ends, everything charged while it lived.
class MemoryScope {
 public:
  explicit MemoryScope(const rt::Value& ctx) : ctx_(ctx), used_(f_ex_mem_used(ctx)) {}
  ~MemoryScope() { f_ex_mem_reset(ctx_, used_); }
  MemoryScope(const MemoryScope&) = delete;
  MemoryScope& operator=(const MemoryScope&) = delete;

 private:
  const rt::Value& ctx_;
  int64_t used_;
};

// The estimated bytes of one list object of n items, and of a value with
// everything it holds, walked on an explicit stack; a walk stops once it
// has counted more than `cap`. A list inside the value that another holder
// shares (an earlier row's record inside the next, a jsonb value built of
// another twice) is held already and counts as its handle only, so a
// chain or a doubling counts what each value adds; texts, byte strings and
// big integers count at every reference.
inline int64_t f_ex_mem_list_bytes(size_t n) { return n <= 3 ? 64 : 64 + 16 * int64_t(n); }
int64_t f_ex_mem_walk_bytes(const rt::Value& value, int64_t cap);
inline int64_t f_ex_mem_value_bytes(const rt::Value& value, int64_t cap) {
  if (value.is_text()) return 32 + int64_t(value.text_view().size());
  if (value.is_bytes()) return 32 + int64_t(value.bytes_view().size());
  if (!value.is_list() && !value.is_big()) return 0;
  return f_ex_mem_walk_bytes(value, cap);
}

// Charges `extra` bytes and everything the value holds; false (after
// 54000) when they do not fit. The walk over the value stops at the
// statement's room.
bool f_ex_mem_charge_value(const rt::Value& ctx, const rt::Value& value, int64_t extra);

// Charges of one growing structure, its cell looked up once: a row sink
// charges every row it keeps.
class MemoryMeter {
 public:
  explicit MemoryMeter(const rt::Value& ctx) : ctx_(ctx), cell_(memory_items(ctx)) {}
  bool charge(int64_t bytes) { return f_ex_mem_charge_cell(cell_, ctx_, bytes); }
  // A value and `extra` bytes; a list of scalars and texts (the usual row)
  // is counted here, deeper lists by the walk.
  bool charge_value(const rt::Value& value, int64_t extra) {
    if (cell_ == nullptr) return true;
    if (!value.is_list()) return charge(extra + f_ex_mem_value_bytes(value, 0));
    int64_t bytes = extra + f_ex_mem_list_bytes(value.items().size());
    for (const rt::Value& item : value.items()) {
      if (item.is_list() || item.is_big()) return f_ex_mem_charge_value(ctx_, value, extra);
      bytes += f_ex_mem_value_bytes(item, 0);
    }
    return charge(bytes);
  }

 private:
  const rt::Value& ctx_;
  rt::ValueList* cell_;
};

// The values an evaluation holds while it builds from them (a call's
// arguments, a concatenation's operands, an array's elements): their large
// texts and byte strings are charged while they are held, so that what is
// built from them, and each operand after them, sees them spent; the
// charge is given back when the holder ends. Smaller ones are left out, as
// only large ones could carry a statement past its budget.
class HeldValues {
 public:
  static constexpr int64_t kCounted = int64_t{1} << 16;
  explicit HeldValues(const rt::Value& ctx) : ctx_(ctx), cell_(memory_items(ctx)) {}
  ~HeldValues() {
    if (held_ != 0) f_ex_mem_reset(ctx_, f_ex_mem_used(ctx_) - held_);
  }
  HeldValues(const HeldValues&) = delete;
  HeldValues& operator=(const HeldValues&) = delete;
  // False (after 54000) when the value does not fit beside what is held.
  bool hold(const rt::Value& value) {
    int64_t bytes = value.is_text() ? int64_t(value.text_view().size())
                    : value.is_bytes() ? int64_t(value.bytes_view().size())
                                       : 0;
    if (bytes < kCounted || cell_ == nullptr) return true;
    if (!f_ex_mem_charge_cell(cell_, ctx_, bytes)) return false;
    held_ += bytes;
    return true;
  }

 private:
  const rt::Value& ctx_;
  rt::ValueList* cell_;
  int64_t held_ = 0;
};

// A memory setting's text read as PostgreSQL reads it: a number, blanks,
// and an optional unit "B", "kB", "MB", "GB" or "TB" (kB without one),
// rounded to whole kB.
struct MemoryText {
  enum Status { kOk, kInvalid, kBadUnit, kOverflow } status = kInvalid;
  int64_t kb = 0;
};
MemoryText f_ex_mem_read(std::string_view text);
// The display form of kB: "8MB", "1536kB".
std::string f_ex_mem_show(int64_t kb);

// The statement's limit in bytes, from the session's setting; the same
// read from a session record.
int64_t f_ex_mem_limit(const rt::Value& ctx);
int64_t f_ex_mem_session_limit(const rt::Value& session);

// The error of a request of `bytes` refused under a limit of `limit` bytes,
// as [sqlstate, message, position, detail, hint]: 54000 "out of memory",
// which names both.
rt::Value f_ex_mem_error(int64_t bytes, int64_t limit);

// PostgreSQL's refusals of one value above its largest allocation: a
// string buffer of `have` bytes that would grow by `more` (54000 "out of
// memory" with "Cannot enlarge string buffer containing ..."), and a value
// of `bytes` built at once (XX000 "invalid memory alloc request size ...").
// Each also tests that the bytes fit the budget; false after an error.
// f_ex_buffer_allows makes the first test alone.
bool f_ex_buffer_allows(const rt::Value& ctx, int64_t have, int64_t more);
bool f_ex_buffer_grows(const rt::Value& ctx, int64_t have, int64_t more);
bool f_ex_alloc_fits(const rt::Value& ctx, int64_t bytes);

// A text built by appends, each checked as PostgreSQL checks
// its string buffer's growth; after a failed append the statement has its
// error and finish gives null.
class StringBuffer {
 public:
  StringBuffer(const rt::Value& ctx, std::string_view start) : ctx_(ctx) { append(start); }
  bool append(std::string_view more) {
    if (failed_ || !f_ex_buffer_grows(ctx_, int64_t(text.size()), int64_t(more.size()))) {
      failed_ = true;
      return false;
    }
    text.append(more);
    return true;
  }
  rt::Value finish(std::string_view end) {
    if (!append(end)) return rt::Value();
    return rt::Value::text(std::move(text));
  }
  std::string text;

 private:
  const rt::Value& ctx_;
  bool failed_ = false;
};

}  // namespace pg_library
