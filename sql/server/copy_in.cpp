// COPY FROM STDIN: the copy-in sub-protocol, the line cutter, the text and
// CSV field splitters, the binary reader and the conversion of each row.
// The state lives in the session while the copy runs; every CopyData is
// appended to its buffer and consumed at once as far as complete lines or
// tuples go, then the consumed bytes are dropped, so the buffer holds at
// most one incomplete line or tuple plus the newest message. Appending is
// amortised constant time per byte and a line cut short by the end of a
// message is scanned on from where its scan stopped, so the whole copy
// costs time linear in its data however it is cut into messages. Each row goes through the INSERT row
// writer (defaults, checks, keys, the heap append and the triggers);
// every error ends the copy and the transaction's failure undoes its rows.
// A row that would have to wait for another transaction's key fails 55P03:
// the consumed data cannot be read again, so the copy never parks.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/server/internal/copy.h"
#include "sql/server/internal/wire.h"
#include "sql/server/limits.h"
#include "sql/server/records.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/speed.h"

namespace pg_library {
namespace {

using rt::Value;
namespace cp = tree::copy;
namespace ce = tree::copy_entry;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

const Value& ctx_of(const Value& copy) { return get(copy, copy_in::kContext); }
const Value& options_of(const Value& copy) { return get(copy, copy_in::kOptions); }
std::string_view format_of(const Value& copy) {
  return rt::r_text(get(options_of(copy), copy_opt::kFormat)).text_view();
}
bool is_csv(const Value& copy) { return format_of(copy) == "csv"; }
int64_t line_number(const Value& copy) { return int_at(copy, copy_in::kLine); }
void set_int(const Value& copy, size_t slot, int64_t n) { put(copy, slot, num(n)); }
// The data received and not yet consumed.
std::string_view data_of(const Value& copy) { return wire::buffer_of(get(copy, copy_in::kBuffer)).view(); }

// ---- Errors and contexts --------------------------------------------------------------------

bool fail(const Value& copy, std::string_view state, const std::string& message, const Value& detail,
          const Value& hint, const Value& context) {
  // The false result is constant, so a reader can write `return fail(...)` and stop the row and
  // the copy in one step. The record is stored in the statement's context, where failed() later
  // finds it to send to the client.
  f_ex_fail_record(ctx_of(copy), Value::list({T(state), T(message), num(0), detail, hint, context}));
  return false;
}

// The cut is at 100 bytes, moved back so that it does not split a UTF-8 character: bytes of the
// form 10xxxxxx are continuation bytes. With a three-byte character at bytes 99 to 101, text[100]
// is a continuation byte, so the cut moves to 99 and 99 bytes are kept before the dots.
std::string limit(std::string_view text) {
  if (text.size() <= 100) return std::string(text);
  size_t cut = 100;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// The line number is a parameter because callers differ: a line already counted passes the stored
// number, one that could not be cut passes the stored number plus one. A null `text` leaves the
// quoted data out.
Value line_context(const Value& copy, int64_t n, const std::string_view* text) {
  std::string out = "COPY " + text_of(get(copy, copy_in::kTable)) + ", line " + std::to_string(n);
  if (text != nullptr) out += ": \"" + limit(*text) + "\"";
  return T(out);
}

// Unlike line_context this reads the stored line number, so a caller must have counted the line or
// tuple before it reports a column of it.
Value column_context(const Value& copy, size_t i, const std::string_view* text) {
  std::string out = "COPY " + text_of(get(copy, copy_in::kTable)) + ", line " + std::to_string(line_number(copy)) +
                    ", column " + text_of(rt::item_at(get(copy, copy_in::kNames), i));
  if (text != nullptr) out += ": \"" + limit(*text) + "\"";
  return T(out);
}

Value reading_context(const Value& copy) {
  if (format_of(copy) == "binary" && int_at(copy, copy_in::kBinaryStage) == 0) return Value();
  return line_context(copy, line_number(copy) + 1, nullptr);
}

// ---- Rows ---------------------------------------------------------------------------------

// An insertion error takes the line's context (none for a foreign key, the
// line without text for a unique key); a lock wait becomes 55P03.
bool insertion_failed(const Value& copy, const std::string_view* text) {
  Value bare = line_context(copy, line_number(copy), nullptr);
  Value context = text == nullptr ? bare : line_context(copy, line_number(copy), text);
  const Value& ctx = ctx_of(copy);
  // A wait leaves no error record of its own but a waiting mark in the context. The mark is
  // cleared first, so that the statement goes on as failed with 55P03 and not as parked.
  if (!f_ex_waiting(ctx).is_null()) {
    f_ex_clear(ctx);
    return fail(copy, "55P03",
                "could not obtain lock on row in relation " + quoted(get(copy, copy_in::kTable)),
                T("Another open transaction is writing a row with the same key; COPY does not wait."), Value(), bare);
  }
  // The record is held in a local Value because `e` refers to its items while put replaces the
  // context's slot below.
  Value error = get(ctx, ctx::kError);
  std::string_view state = rt::r_text(rt::item_at(error, sql_error::kSqlstate)).text_view();
  if (state == "23503") return false;
  // Error records may be shorter than six slots, so detail and hint are read with a check of the
  // size. The record built from them has all six, the last for the context.
  const rt::ValueList& e = record_items(error);
  Value detail = e.size() > sql_error::kDetail ? e[sql_error::kDetail] : Value();
  Value hint = e.size() > sql_error::kHint ? e[sql_error::kHint] : Value();
  put(ctx, ctx::kError,
      Value::list({e[sql_error::kSqlstate], e[sql_error::kMessage], num(0), detail, hint,
                   state == "23505" ? bare : context}));
  return false;
}

// Inserts one row, counted in `rows`; an error takes the line's context,
// with the line's text when `text` is given.
bool insert(const Value& copy, CopyWriter& writer, int64_t& rows, Value values, const std::string_view* text) {
  // Inserting goes one of two ways. Without a WHERE condition the row takes the writer prepared
  // for this run; with one it takes f_dm_insert_row, which is given the condition along with the
  // payload.
  const Value& ctx = ctx_of(copy);
  // COPY has no RETURNING: one list serves every row as the writer's result.
  static thread_local Value results = Value::list();
  // The list is shared by the rows of the thread, so what the previous row left is dropped before
  // the writer gets it.
  results.items().clear();
  const Value& condition = get(copy, copy_in::kCondition);
  int64_t n = condition.is_null()
                  ? f_dm_copy_row(ctx, writer, std::move(values), results)
                  : f_dm_insert_row(ctx, get(copy, copy_in::kPayload), std::move(values), results, condition);
  // Three signs of failure are tested since a lock wait is neither an error record nor necessarily
  // a negative count. insertion_failed then tells the wait from the error.
  if (n < 0 || f_ex_failed(ctx) || !f_ex_waiting(ctx).is_null()) return insertion_failed(copy, text);
  // What is added is the writer's own count, not a fixed one, and this sum ends up in the command
  // tag.
  rows += n;
  return true;
}

// A plain decimal field of an integer column ("-?[0-9]{1,18}" within the
// type's range), read without the general input routine; anything else
// (spaces, a sign "+", out of range) takes the general one, with its errors.
bool plain_integer(int64_t type, std::string_view text, Value& out) {
  // A false result is no error: convert goes on to the general input routine, which judges the
  // text and words the message.
  int64_t lo, hi;
  switch (type) {
    case oid::kInt2: lo = INT16_MIN, hi = INT16_MAX; break;
    case oid::kInt4: lo = INT32_MIN, hi = INT32_MAX; break;
    case oid::kInt8: lo = INT64_MIN, hi = INT64_MAX; break;
    default: return false;
  }
  bool negative = !text.empty() && text[0] == '-';
  size_t i = negative ? 1 : 0;
  // An empty field or a lone "-" has no digit and is left to the general routine. Eighteen digits
  // reach at most 999999999999999999, below the int64 limit of 9223372036854775807, so the sum
  // below cannot overflow.
  if (text.size() == i || text.size() - i > 18) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    // The subtraction is unsigned, so a byte below '0' wraps to a huge number and one comparison
    // refuses both sides: '/' (47) gives 4294967295 and ':' gives 10.
    unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (d > 9) return false;
    n = n * 10 + static_cast<int64_t>(d);
  }
  if (negative) n = -n;
  // The range is tested after the sign is applied, so "-32768" passes for a two-byte integer while
  // "32768" goes to the general routine and its error.
  if (n < lo || n > hi) return false;
  out = Value::integer(n);
  return true;
}

// The field's value for column i, or null after the error (with `ok` false).
// A field equal to the column's last converted one takes its value again, so
// a constant or repeating column is converted once: only for built-in types
// and values that are not lists (those cannot change in place), whose input
// depends on nothing but the text and the statement's settings.
// The items of one of the copy's lists, which keep their places while the
// copy runs.
std::span<Value> items_of(const Value& copy, size_t slot) {
  // The span points into the list's storage and holds only while the list is not resized. The
  // copy's lists are made at their full width in f_sv_copy_from; afterwards convert overwrites
  // items but adds none.
  rt::ValueList& items = list_items(copy, slot);
  return {items.data(), items.size()};
}

// The per-column lists convert reads, looked up once for a run of rows.
struct Columns {
  std::span<const Value> types;
  std::span<const Value> typmods;
  // These two spans have writable items even through a const Columns, which is how convert refills
  // the cache: the constness of a span does not reach its elements.
  std::span<Value> last_texts;
  std::span<Value> last_values;
  // An item is null for a column without a domain, and readers of text lines skip domain_ok then.
  // An index past the list counts as checked, which leaves the lookup to domain_ok.
  std::span<const Value> domains;
  explicit Columns(const Value& copy)
      : types(items_of(copy, copy_in::kTypes)),
        typmods(items_of(copy, copy_in::kTypmods)),
        last_texts(items_of(copy, copy_in::kLastTexts)),
        last_values(items_of(copy, copy_in::kLastValues)),
        domains(items_of(copy, copy_in::kDomains)) {}
  // Whether column i has a domain to check.
  bool checked(size_t i) const { return i >= domains.size() || !domains[i].is_null(); }
};

// What the readers of one run of lines or tuples (a CopyData message's)
// look up in the copy's record for every row, read once for the run.
struct Run {
  // The constructor's body fills this in from the statement's context and payload once the other
  // members have been read from the copy.
  CopyWriter writer;
  Columns columns;
  std::span<const Value> names;
  std::span<const Value> has_default;
  std::span<const Value> force_not_null;
  std::span<const Value> force_null;
  bool csv;
  char delimiter;
  // This view, like the spans and the reference below, points into the copy's record, so a Run
  // must not outlive the call of f_cp_consume that made it.
  std::string_view null_string;
  const Value& default_string;  // text, or null when there is none
  // Counting here spares a write to the copy's record for each row; f_cp_consume adds the sum
  // once, after a failed run too.
  int64_t rows = 0;             // inserted in the run, added to the copy's count at its end
  explicit Run(const Value& copy)
      : columns(copy),
        names(items_of(copy, copy_in::kNames)),
        has_default(items_of(copy, copy_in::kHasDefault)),
        force_not_null(items_of(copy, copy_in::kForceNotNull)),
        force_null(items_of(copy, copy_in::kForceNull)),
        csv(is_csv(copy)),
        delimiter(f_cp_first_byte(get(options_of(copy), copy_opt::kDelimiter))),
        null_string(get(options_of(copy), copy_opt::kNull).text_view()),
        default_string(get(options_of(copy), copy_opt::kDefault)) {
    f_dm_copy_writer(ctx_of(copy), get(copy, copy_in::kPayload), writer);
  }
};

// Three ways lead to a value, the cheapest first: the column's last converted text, a plain
// integer, then the type's input routine. Errors leave by two doors: one already recorded in the
// context stands as it is, one returned as a pair gets the column's context here.
Value convert(const Value& copy, const Columns& columns, size_t i, std::string_view text, bool& ok) {
  // Indexing a span is unchecked, so the bounds are tested once here for both lists.
  if (i >= columns.types.size() || i >= columns.typmods.size()) rt::fail_index_out_of_bounds();
  const Value& type = columns.types[i];
  const Value& typmod = columns.typmods[i];
  std::span<Value> last_texts = columns.last_texts;
  std::span<Value> last_values = columns.last_values;
  // The cache starts with nulls, which are not text, so the first empty field of a column does not
  // pass for a repeat of an earlier one.
  if (i < last_texts.size() && last_texts[i].is_text() && last_texts[i].text_view() == text) return last_values[i];
  Value fast;
  // A negative typmod means there is no modifier to apply, and then the integer is final. This
  // path returns without touching the cache, since reading the digits again costs little.
  if (int_of(typmod) < 0 && plain_integer(int_of(type), text, fast)) return fast;
  const Value& ctx = ctx_of(copy);
  Value given = T(text);
  Value r = f_ex_type_in(ctx, type, typmod, given);
  // A cast from the type to itself applies the typmod, for instance a declared length or
  // precision. It runs only on a value that was read successfully, because a failed result has an
  // error pair and no value.
  if (rt::truth(get(r, conversion_slot::kOk)) && int_of(typmod) >= 0) {
    r = f_ty_cast(get(r, conversion_slot::kValue), type, type, typmod, Value::boolean(false));
  }
  if (f_ex_failed(ctx)) {
    ok = false;
    return Value();
  }
  if (!rt::truth(get(r, conversion_slot::kOk))) {
    const Value& pair = get(r, conversion_slot::kError);
    const rt::ValueList& p = record_items(pair);
    fail(copy, text_of(p[error_pair::kSqlstate]), text_of(p[error_pair::kMessage]),
         p.size() > error_pair::kDetail ? p[error_pair::kDetail] : Value(),
         p.size() > error_pair::kHint ? p[error_pair::kHint] : Value(), column_context(copy, i, &text));
    ok = false;
    return Value();
  }
  const Value& value = get(r, conversion_slot::kValue);
  // The text and its value are replaced together, since a hit on line's text returns whatever
  // stands in the value slot. A column alternating between two texts therefore misses each time.
  if (i < last_texts.size() && int_of(type) < oid::kFirstUser && !value.is_list()) {
    last_texts[i] = std::move(given);
    last_values[i] = value;
  }
  return value;
}

// Whether the value of column i passes the column's domain, innermost
// domain first; a failure takes the column's context ("null input" for a
// null field), as PostgreSQL's domain input reports it.
bool domain_ok(const Value& copy, size_t i, const Value& value, const std::string_view* text) {
  const Value& check = rt::item_at(get(copy, copy_in::kDomains), i);
  // A default marker stands for an expression that has not been evaluated yet, so there is no
  // value to hold against the domain at this point.
  if (check.is_null() || f_dm_is_default(value)) return true;
  const Value& ctx = ctx_of(copy);
  std::vector<Value> layers;
  // The walk goes from the outermost check inwards and stops at the first node with another tag,
  // which is the constant that column_domains put at the bottom.
  for (Value at = check; rt::r_text(get(at, tree::kTagSlot)).text_view() == bound::domcheck::kTag;
       at = bound::domcheck::operand(at)) {
    layers.push_back(at);
  }
  // The layers were gathered from the outside in, so they run backwards. For a domain A over a
  // domain B, layers holds A then B; B is checked first and A only if B passed.
  for (size_t k = layers.size(); k > 0 && !f_ex_failed(ctx); --k) f_ex_domain_check(ctx, layers[k - 1], value);
  if (!f_ex_failed(ctx)) return true;
  // Binary fields pass no text even when they have a value. Hence the test of both: a missing text
  // with a value names just the column, a null value adds "null input".
  Value context = text != nullptr || !value.is_null() ? column_context(copy, i, text)
                                                      : T(text_of(column_context(copy, i, nullptr)) + ": null input");
  Value error = get(ctx, ctx::kError);
  // The record raised by the check may lack a context slot; it is lengthened so that put has a
  // place to write to.
  if (error.items().size() <= sql_error::kContext) error.items().resize(sql_error::kContext + 1);
  put(error, sql_error::kContext, context);
  return false;
}

// One domcheck chain per target column of a domain type, else null.
Value column_domains(const Value& ctx, const Value& relation, const Value& payload) {
  // The chain is built over a null constant of the column's type, once per copy. The constant is
  // only an anchor: domain_ok hands the real value to the checks and uses the chain for its
  // layers.
  Value out = Value::list();
  for (const Value& n : list_items(payload, insert_slot::kColumns)) {
    const Value& c = rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(n)));
    int64_t domain = int_at(c, column::kDomain);
    out.items().push_back(domain > 0 ? f_ex_domain_wrap(ctx, f_ex_const(int_at(c, column::kType), Value()), domain)
                                     : Value());
  }
  return out;
}

// ---- Text and CSV fields ------------------------------------------------------------------

enum class Kind { kValue, kNull, kDefault };
// A field's bytes lie in the line unless escapes changed them.
struct Field {
  // `plain` is a view of the copy's buffer, so a Field is good only until the consumed bytes are
  // dropped.
  Kind kind;
  std::string_view plain;
  std::string owned;
  bool own = false;
  explicit Field(Kind k, std::string_view bytes = {}) : kind(k), plain(bytes) {}
  // The view of `owned` is made on demand and not stored. Fields move when their vector grows, and
  // a short string keeps its bytes inside itself, so a stored view would point at the old place.
  std::string_view bytes() const { return own ? std::string_view(owned) : plain; }
};

Field owned_field(std::string bytes) {
  Field f(Kind::kValue);
  f.owned = std::move(bytes);
  f.own = true;
  return f;
}

// The result is -1 for any other character, which lets callers use one call both as a test and as
// a conversion.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each field is scanned up to an unescaped delimiter. While no backslash has been met nothing is
// copied and the field stays a view of the line; the first backslash starts a copy in `value`.
// Null and default markers are matched on the raw bytes, before escapes are undone.
bool text_fields(const Value& copy, std::string_view line, std::vector<Field>& out) {
  const Value& o = options_of(copy);
  char d = f_cp_first_byte(get(o, copy_opt::kDelimiter));
  std::string_view null_string = get(o, copy_opt::kNull).text_view();
  const Value& dv = get(o, copy_opt::kDefault);
  size_t s = 0;
  std::string value;  // an escaped field's bytes
  for (;;) {
    value.clear();
    // `more` tells a delimiter from the end of the line, `escaped` that `value` holds the field,
    // and `high` that an escape made a byte the UTF-8 check of the raw line could not have seen.
    bool high = false, more = false, escaped = false;
    size_t i = s;
    while (i < line.size()) {
      char c = line[i];
      if (c == d) {
        more = true;
        break;
      }
      if (c != '\\') {
        // A stretch without delimiter or backslash is passed over in one go and copied only if an
        // earlier escape in this field has already started a copy.
        size_t run = i + 1;
        while (run < line.size() && line[run] != d && line[run] != '\\') ++run;
        if (escaped) value.append(line.data() + i, run - i);
        i = run;
        continue;
      }
      // At the first backslash the bytes passed over so far are copied: in `ab\tc` the value
      // starts as "ab", then gets a tab and "c".
      if (!escaped) {
        escaped = true;
        value.assign(line.data() + s, i - s);
      }
      // A backslash that ends the line adds nothing to the value. Moving past it keeps it in the
      // raw bytes that are compared with the markers.
      if (i + 1 >= line.size()) {
        ++i;
        break;
      }
      char e = line[i + 1];
      // Both bytes are passed before the escape is judged, so an escaped delimiter is not seen as
      // a delimiter by the loop and becomes data.
      i += 2;
      if (e >= '0' && e <= '7') {
        int v = e - '0';
        // Up to two more octal digits follow the first: `\101` gives 1, 8, 65, the letter A. Three
        // digits can pass a byte, so the mask keeps the low eight bits, and `\777` (511) becomes
        // 255.
        for (int k = 0; k < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++k) v = v * 8 + (line[i++] - '0');
        v &= 0xFF;
        high = high || v == 0 || v > 127;
        value.push_back(static_cast<char>(v));
      } else if (e == 'x' && i < line.size() && hex_value(line[i]) >= 0) {
        // One or two hex digits are taken: `\x41` is 4 * 16 + 1 = 65. An x without a hex digit
        // after it does not get here but falls to the switch, which yields the letter x.
        int v = hex_value(line[i++]);
        if (i < line.size() && hex_value(line[i]) >= 0) v = v * 16 + hex_value(line[i++]);
        high = high || v == 0 || v > 127;
        value.push_back(static_cast<char>(v));
      } else {
        switch (e) {
          case 'b': value.push_back('\b'); break;
          case 'f': value.push_back('\f'); break;
          case 'n': value.push_back('\n'); break;
          case 'r': value.push_back('\r'); break;
          case 't': value.push_back('\t'); break;
          case 'v': value.push_back('\v'); break;
          // Any other byte stands for itself without its backslash; this is also how a doubled
          // backslash becomes one.
          default: value.push_back(e); break;
        }
      }
    }
    // The raw bytes decide about markers. With `\N` as the null string, a field `\N` is null,
    // while `\\N` differs from it and becomes the two-character text `\N`.
    std::string_view raw = line.substr(s, i - s);
    if (raw == null_string) {
      out.emplace_back(Kind::kNull);
    } else if (dv.is_text() && raw == dv.text_view()) {
      out.emplace_back(Kind::kDefault);
    } else if (!escaped) {
      out.emplace_back(Kind::kValue, raw);
    } else {
      // take_line checked the line as sent, where an escape is plain ASCII. The decoded bytes are
      // checked again only if one of them is zero or above 127: `\xC3\xA9` passes as one
      // character, `\xFF` alone fails with 22021.
      if (high) {
        Value message = f_u_utf8_error(Value::bytes(value));
        if (!message.is_null()) {
          return fail(copy, "22021", text_of(message), Value(), Value(), line_context(copy, line_number(copy), nullptr));
        }
      }
      out.push_back(owned_field(std::move(value)));
    }
    // The test is on the delimiter and not on the position, so a line that ends with a delimiter
    // still yields a last, empty field.
    if (!more) return true;
    s = i + 1;
  }
}

// The fields of a text-format line that holds no backslash: its bytes cut
// at each delimiter, as text_fields cuts them.
void plain_fields(const Run& run, std::string_view line, std::vector<Field>& out) {
  // An empty line gives one empty field, and two delimiters in a row give an empty field between
  // them. The null string is tested before the default marker here too, so a field reads alike
  // whichever splitter gets its line.
  const char* p = line.data();
  const char* end = p + line.size();
  for (;;) {
    const char* e = p;
    while (e != end && *e != run.delimiter) ++e;
    std::string_view raw(p, static_cast<size_t>(e - p));
    if (raw == run.null_string) {
      out.emplace_back(Kind::kNull);
    } else if (run.default_string.is_text() && raw == run.default_string.text_view()) {
      out.emplace_back(Kind::kDefault);
    } else {
      out.emplace_back(Kind::kValue, raw);
    }
    if (e == end) return;
    p = e + 1;
  }
}

// `line` is what is cut into fields; `text` serves only the error's context. The value is built
// byte by byte since quotes drop out of it, while the raw bytes are kept to recognise the markers.
bool csv_fields(const Value& copy, std::string_view line, const std::string_view& text, std::vector<Field>& out) {
  const Value& o = options_of(copy);
  char d = f_cp_first_byte(get(o, copy_opt::kDelimiter));
  char q = f_cp_first_byte(get(o, copy_opt::kQuote));
  char e = f_cp_first_byte(get(o, copy_opt::kEscape));
  std::string_view null_string = get(o, copy_opt::kNull).text_view();
  const Value& dv = get(o, copy_opt::kDefault);
  size_t s = 0;
  for (;;) {
    std::string value;
    bool quoted = false, in_quotes = false, more = false;
    size_t i = s;
    while (i < line.size()) {
      char c = line[i];
      if (!in_quotes) {
        if (c == d) {
          more = true;
          break;
        }
        // A quote opens quoted text anywhere in a field, not just at its start: `ab"c,d"e` is one
        // field with the value `abc,de`.
        if (c == q) {
          quoted = true;
          in_quotes = true;
        } else {
          value.push_back(c);
        }
        ++i;
        continue;
      }
      // This test comes before that for the closing quote because both may be the same character.
      // In `"a""b"` the pair in the middle adds one quote, and the last quote, with no second one
      // after it, closes.
      if (c == e && i + 1 < line.size() && (line[i + 1] == e || line[i + 1] == q)) {
        value.push_back(line[i + 1]);
        i += 2;
        continue;
      }
      if (c == q) {
        in_quotes = false;
      } else {
        value.push_back(c);
      }
      ++i;
    }
    // Quoted text that is still open when the line handed in ends cannot be completed from the
    // next line, since read_line has already joined the lines a quote spans.
    if (in_quotes) {
      return fail(copy, "22P04", "unterminated CSV quoted field", Value(), Value(),
                  line_context(copy, line_number(copy), &text));
    }
    std::string_view raw = line.substr(s, i - s);
    // Only an unquoted field can be null. With an empty null string, `a,,b` has a null in the
    // middle and `a,"",b` an empty text.
    if (!quoted && raw == null_string) {
      out.emplace_back(Kind::kNull);
    } else if (dv.is_text() && raw == dv.text_view()) {
      // The raw bytes still include the quotes, so a quoted marker differs from the marker and
      // stays data.
      out.emplace_back(Kind::kDefault);
    } else {
      out.push_back(owned_field(std::move(value)));
    }
    if (!more) return true;
    s = i + 1;
  }
}

bool split(const Value& copy, std::string_view line, const std::string_view& text, std::vector<Field>& out) {
  return is_csv(copy) ? csv_fields(copy, line, text, out) : text_fields(copy, line, out);
}

bool header_line(const Value& copy, std::string_view line, const std::string_view& text) {
  std::vector<Field> fields;
  // The header is split by the same rules as data, so names may be quoted or escaped, and a
  // splitting error ends the copy as it would in a row.
  if (!split(copy, line, text, fields)) return false;
  Value context = line_context(copy, line_number(copy), &text);
  const rt::ValueList& names = list_items(copy, copy_in::kNames);
  if (fields.size() != names.size()) {
    return fail(copy, "22P04",
                "wrong number of fields in header line: got " + std::to_string(fields.size()) + ", expected " +
                    std::to_string(names.size()),
                Value(), Value(), context);
  }
  const Value& o = options_of(copy);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string expected = quoted(names[i]);
    std::string prefix = "column name mismatch in header line field " + std::to_string(i + 1) + ": got ";
    if (fields[i].kind == Kind::kNull) {
      return fail(copy, "22P04", prefix + "null value (" + quoted(get(o, copy_opt::kNull)) + "), expected " + expected,
                  Value(), Value(), context);
    }
    // A default marker has no meaning in a header, so its own text is compared as a name. The
    // comparison is exact, case included.
    std::string name = fields[i].kind == Kind::kDefault ? text_of(get(o, copy_opt::kDefault)) : std::string(fields[i].bytes());
    if (name != text_of(names[i])) {
      return fail(copy, "22P04", prefix + "\"" + name + "\", expected " + expected, Value(), Value(), context);
    }
  }
  return true;
}

// The checks run in a fixed order, which decides what error a line with several faults reports: a
// misplaced default marker, then too many fields, then column by column a missing field or a
// failed conversion.
bool row_from_fields(const Value& copy, Run& run, std::vector<Field>& fields, const std::string_view& text) {
  std::span<const Value> names = run.names;
  std::span<const Value> has_default = run.has_default;
  size_t k = fields.size(), c = names.size();
  auto context = [&] { return line_context(copy, line_number(copy), &text); };
  for (size_t i = 0; i < k && i < c; ++i) {
    if (fields[i].kind != Kind::kDefault || rt::truth(has_default[i])) continue;
    return fail(copy, "22P04", "unexpected default marker in COPY data",
                T("Column " + quoted(names[i]) + " has no default value."), Value(), context());
  }
  if (k > c) return fail(copy, "22P04", "extra data after last expected column", Value(), Value(), context());
  bool csv = run.csv;
  const Value& o = options_of(copy);
  std::span<const Value> force_not_null = run.force_not_null;
  std::span<const Value> force_null = run.force_null;
  // The row's list is made at its width and filled in place.
  const Columns& columns = run.columns;
  Value row = blank_record(c);
  rt::ValueList& values = row.items();
  for (size_t i = 0; i < c; ++i) {
    // Missing fields are noticed on reaching the column. For three columns and the fields `x` and
    // `2`, a bad `x` in an integer column is reported before the absence of the third.
    if (i >= k) {
      return fail(copy, "22P04", "missing data for column " + quoted(names[i]), Value(), Value(), context());
    }
    Field& f = fields[i];
    // The two options are opposites: FORCE_NOT_NULL turns a null back into the text of the null
    // string, FORCE_NULL turns a quoted field equal to it into a null. Being branches of one test,
    // they do not undo each other on the same field.
    if (csv && f.kind == Kind::kNull && rt::truth(force_not_null[i])) {
      f = owned_field(text_of(get(o, copy_opt::kNull)));
    } else if (csv && f.kind == Kind::kValue && rt::truth(force_null[i]) &&
               f.bytes() == get(o, copy_opt::kNull).text_view()) {
      f = Field(Kind::kNull);
    }
    if (f.kind == Kind::kDefault) {
      // This node stands in the row for the column's default. Markers for columns without a
      // default were refused above.
      values[i] = Value::list({T("default")});
    } else if (f.kind == Kind::kNull) {
      // The record was made blank, so the value is already null and is only offered to the domain,
      // which may forbid nulls.
      if (columns.checked(i) && !domain_ok(copy, i, values[i], nullptr)) return false;
    } else {
      bool ok = true;
      std::string_view bytes = f.bytes();
      values[i] = convert(copy, columns, i, bytes, ok);
      if (!ok || (columns.checked(i) && !domain_ok(copy, i, values[i], &bytes))) return false;
    }
  }
  return insert(copy, run.writer, run.rows, std::move(row), &text);
}

// `plain`: a text-format line known to hold no backslash.
bool take_line(const Value& copy, Run& run, std::string_view line, bool plain = false) {
  // A zero byte is ASCII but no UTF-8 text holds it: it goes to the check too.
  if (!rt::speed::all_ascii(line) || line.find('\0') != std::string_view::npos) {
    // The whole line is checked before the header or any field is looked at, so the splitters and
    // the error contexts work on valid UTF-8. The context leaves out the text, which is what
    // failed.
    Value message = f_u_utf8_error(Value::bytes(std::string(line)));
    if (!message.is_null()) {
      return fail(copy, "22021", text_of(message), Value(), Value(), line_context(copy, line_number(copy), nullptr));
    }
  }
  const std::string_view text = line;  // for the contexts of errors
  if (bool_at(copy, copy_in::kHeaderPending)) {
    // The flag is cleared before the names are compared, so that just the first line is treated as
    // a header. Mode 2 compares names; any other header mode drops the line unread.
    put(copy, copy_in::kHeaderPending, Value::boolean(false));
    if (int_at(options_of(copy), copy_opt::kHeader) == 2) return header_line(copy, line, text);
    return true;
  }
  // The fields of every line go through one vector, whose storage stays
  // from line to line (no line's handling reaches another COPY).
  static thread_local std::vector<Field> fields;
  // The fields left from the previous line may view bytes that are gone by now; they are removed
  // before anything reads them.
  fields.clear();
  if (plain) {
    plain_fields(run, line, fields);
  } else if (!split(copy, line, text, fields)) {
    return false;
  }
  return row_from_fields(copy, run, fields, text);
}

// ---- Cutting lines --------------------------------------------------------------------------

enum class Cut { kLine, kEnd, kNeed, kEof, kError };
// The offsets count from the start of the buffer, and `end` excludes the line end. They are
// meaningful for a line and an end marker, the message and hint for an error.
struct LineRead {
  Cut cut;
  size_t begin = 0, end = 0;
  std::string message;
  Value hint;
};

LineRead need() { return {Cut::kNeed, 0, 0, {}, Value()}; }

LineRead cr_error(bool csv) {
  if (csv) return {Cut::kError, 0, 0, "unquoted carriage return found in data", T("Use quoted CSV field to represent carriage return.")};
  return {Cut::kError, 0, 0, "literal carriage return found in data", T("Use \"\\r\" to represent carriage return.")};
}

// After "\." at p: ["end"], ["data"] (CSV), ["need"] or an error.
enum class Marker { kEnd, kData, kNeed, kError };
// `p` is the place after the dot. Text format takes the marker to be followed by a line end of the
// style seen so far; CSV lets most other followers pass as data, but a wrong CR or LF is an error
// there too.
Marker end_marker(std::string_view buffer, size_t p, bool final, bool csv, std::string_view style,
                  std::string& message) {
  // Past the end this yields a zero byte, which is neither CR nor LF. A marker that ends the final
  // data without a line end is therefore corrupt in text format and data in CSV.
  auto at = [&](size_t i) { return i < buffer.size() ? buffer[i] : '\0'; };
  // In this style the line end is two bytes, so the CR is taken here and the LF is judged by the
  // common part below. Either byte may still be on its way, hence a test for more data before
  // each.
  if (style == "crnl") {
    if (p >= buffer.size() && !final) return Marker::kNeed;
    char c = at(p++);
    if (c == '\n') {
      if (csv) return Marker::kData;
      message = "end-of-copy marker does not match previous newline style";
      return Marker::kError;
    }
    if (c != '\r') {
      if (csv) return Marker::kData;
      message = "end-of-copy marker corrupt";
      return Marker::kError;
    }
  }
  if (p >= buffer.size() && !final) return Marker::kNeed;
  char c2 = at(p);
  if (c2 != '\r' && c2 != '\n') {
    if (csv) return Marker::kData;
    message = "end-of-copy marker corrupt";
    return Marker::kError;
  }
  // An empty style means no line has ended yet, and then either byte is accepted.
  if ((style == "nl" && c2 != '\n') || (style == "crnl" && c2 != '\n') || (style == "cr" && c2 != '\r')) {
    message = "end-of-copy marker does not match previous newline style";
    return Marker::kError;
  }
  return Marker::kEnd;
}

// The scan of a line stops where the buffer ends and goes on from there
// when more data has come, with the quote and escape state it stopped in,
// so a line sent in many CopyData messages is scanned once. A stop at a
// byte whose meaning depends on the next one (CR, a backslash) resumes at
// that byte.
LineRead read_line(const Value& copy, std::string_view buffer, bool final) {
  // The result is a line, an end or a need for more data; in the first two cases the position in
  // the copy's record has already moved on. After an error the position is left alone, as the
  // caller ends the copy.
  bool csv = is_csv(copy);
  std::string_view style = get(copy, copy_in::kStyle).text_view();
  char quote = 0, escape = 0;
  bool use_escape = false;
  if (csv) {
    quote = f_cp_first_byte(get(options_of(copy), copy_opt::kQuote));
    escape = f_cp_first_byte(get(options_of(copy), copy_opt::kEscape));
    use_escape = escape != quote;
  }
  size_t q = static_cast<size_t>(int_at(copy, copy_in::kPosition));
  // The scanned length is relative to the line's start, not to the buffer, so it still fits after
  // f_cp_consume has dropped the bytes before the line and reset the position.
  size_t i = q + static_cast<size_t>(int_at(copy, copy_in::kScanned));
  bool in_quotes = bool_at(copy, copy_in::kScanQuoted), last_escape = bool_at(copy, copy_in::kScanEscaped);
  // The state before the byte at i, kept for a stop.
  size_t at = i;
  bool quotes_at = in_quotes, escape_at = last_escape;
  auto stop = [&](size_t where, bool quoted, bool escaped) {
    set_int(copy, copy_in::kScanned, static_cast<int64_t>(where - q));
    put(copy, copy_in::kScanQuoted, Value::boolean(quoted));
    put(copy, copy_in::kScanEscaped, Value::boolean(escaped));
    return need();
  };
  // Most lines are scanned in one go and have no saved state to reset; this flag spares them the
  // three writes.
  const bool resumed = i != q || in_quotes || last_escape;
  auto restart = [&] {
    if (!resumed) return;
    set_int(copy, copy_in::kScanned, 0);
    put(copy, copy_in::kScanQuoted, Value::boolean(false));
    put(copy, copy_in::kScanEscaped, Value::boolean(false));
  };
  // `end` is where the text stops and `next` where the following line starts: for "ab\r\n" at 0
  // these are 2 and 4.
  auto finish = [&](size_t end, size_t next) {
    set_int(copy, copy_in::kPosition, static_cast<int64_t>(next));
    restart();
    return LineRead{Cut::kLine, q, end, {}, Value()};
  };
  while (i < buffer.size()) {
    // Text format: only a line end or a backslash means anything.
    if (!csv) {
      while (i < buffer.size() && buffer[i] != '\n' && buffer[i] != '\r' && buffer[i] != '\\') ++i;
      if (i >= buffer.size()) break;
    }
    // The state is saved before the byte changes it. Were the state after it kept, resuming at the
    // same byte would apply a quote or escape twice.
    at = i;
    quotes_at = in_quotes;
    escape_at = last_escape;
    const bool first = i == q;
    char c = buffer[i++];
    // With an escape unlike the quote, an escaped quote must not close: in `"a\"b"` with a
    // backslash as escape, the middle quote finds last_escape set. When both are the same, a
    // doubled quote closes and opens again, so the state comes out right without the flag.
    if (csv) {
      if (in_quotes && use_escape && c == escape) last_escape = !last_escape;
      if (c == quote && !last_escape) in_quotes = !in_quotes;
      if (!(use_escape && c == escape)) last_escape = false;
    }
    // A line end inside quotes belongs to the field, so neither branch below ends the line and its
    // style is not judged.
    bool quoted_here = csv && in_quotes;
    if (c == '\r' && !quoted_here) {
      if (style.empty() || style == "crnl") {
        // A CR at the end of the buffer may be half of a CR LF. If "a\r" comes first and "\nb"
        // next, the scan resumes at the CR, sees the LF and settles on "crnl"; deciding early
        // would have chosen "cr" and made the LF an error.
        if (i >= buffer.size() && !final) return stop(at, quotes_at, escape_at);
        if (i < buffer.size() && buffer[i] == '\n') {
          if (style.empty()) put(copy, copy_in::kStyle, T("crnl"));
          return finish(i - 1, i + 1);
        }
        if (style == "crnl") return cr_error(csv);
        // The first line end fixes the style for the rest of the copy; a different unquoted one
        // afterwards is an error. On final data a CR as the last byte counts as a line end of its
        // own.
        put(copy, copy_in::kStyle, T("cr"));
        return finish(i - 1, i);
      }
      if (style == "nl") return cr_error(csv);
      return finish(i - 1, i);
    }
    if (c == '\n' && !quoted_here) {
      if (style == "cr" || style == "crnl") {
        if (csv) return {Cut::kError, 0, 0, "unquoted newline found in data", T("Use quoted CSV field to represent newline.")};
        return {Cut::kError, 0, 0, "literal newline found in data", T("Use \"\\n\" to represent newline.")};
      }
      if (style.empty()) put(copy, copy_in::kStyle, T("nl"));
      return finish(i - 1, i);
    }
    // In CSV a backslash matters only as the first byte of a line, where the end marker may stand.
    // In text format it matters anywhere, as it can also hide a line end.
    if (c == '\\' && (!csv || first)) {
      if (i >= buffer.size()) {
        if (!final) return stop(at, quotes_at, escape_at);
      } else if (buffer[i] == '.') {
        std::string message;
        Marker m = end_marker(buffer, i + 1, final, csv, style, message);
        if (m == Marker::kEnd) {
          // Whatever follows the marker in the buffer is passed over. `end` is the place of the
          // backslash, so for `abc\.` the three bytes before the marker remain to be taken as a
          // line.
          set_int(copy, copy_in::kPosition, static_cast<int64_t>(buffer.size()));
          restart();
          return {Cut::kEnd, q, i - 1, {}, Value()};
        }
        if (m == Marker::kNeed) return stop(at, quotes_at, escape_at);
        if (m == Marker::kError) return {Cut::kError, 0, 0, message, Value()};
      } else if (!csv) {
        // The byte after the backslash is skipped unseen, so an escaped newline stays in the line,
        // and in `\\.` the second backslash cannot start an end marker.
        ++i;
      }
    }
  }
  if (!final) return stop(i, in_quotes, last_escape);
  restart();
  // On final data, bytes left without a line end form the last line; with nothing left the data is
  // simply over. So "1\n2" and "1\n2\n" both give two lines.
  if (q >= buffer.size()) return {Cut::kEof, 0, 0, {}, Value()};
  set_int(copy, copy_in::kPosition, static_cast<int64_t>(buffer.size()));
  return {Cut::kLine, q, buffer.size(), {}, Value()};
}

// Where the first newline, carriage return or backslash at or past `from`
// lies, or the end.
size_t text_stop(std::string_view b, size_t from) {
  // The table is indexed by unsigned byte, which keeps bytes above 127 from becoming negative
  // indexes, and turns three comparisons into one lookup.
  static constexpr auto stops = [] {
    std::array<bool, 256> t{};
    t['\n'] = t['\r'] = t['\\'] = true;
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  size_t i = from;
  while (i < b.size() && !stops[p[i]]) ++i;
  return i;
}

bool consume_text(const Value& copy, Run& run, bool final) {
  // The budget is made afresh for a call and spent by one for each line, so it bounds the lines of
  // one message and not those of the whole copy.
  rt::Budget budget(limits::kCatalogueSteps, "COPY data too long");
  // The data does not change while it is consumed. A text-format line that
  // a newline ends, with no carriage return or backslash before it, is cut
  // here where newlines end lines (or no line has ended yet); every other
  // line, and a line whose scan an earlier message began, goes to read_line.
  const std::string_view buffer = data_of(copy);
  const bool text = !run.csv;
  std::string_view style = get(copy, copy_in::kStyle).text_view();
  bool newlines = style.empty() || style == "nl";
  // The position is kept in a local variable while lines are cut on the short way, and the copy's
  // record lags behind. It is written back before read_line, which starts from the record, and
  // read again afterwards because read_line moves it.
  size_t at = static_cast<size_t>(int_at(copy, copy_in::kPosition));
  bool resumed = int_at(copy, copy_in::kScanned) != 0;
  while (!bool_at(copy, copy_in::kEnded)) {
    budget.spend();
    if (text && newlines && !resumed) {
      size_t end = text_stop(buffer, at);
      if (end < buffer.size() && buffer[end] == '\n') {
        if (style.empty()) {
          put(copy, copy_in::kStyle, T("nl"));
          style = "nl";
        }
        // The line is counted before it is handled, so that errors raised while it is split,
        // converted or inserted name this line.
        set_int(copy, copy_in::kLine, line_number(copy) + 1);
        size_t begin = at;
        at = end + 1;
        if (!take_line(copy, run, buffer.substr(begin, end - begin), true)) return false;
        continue;
      }
    }
    set_int(copy, copy_in::kPosition, static_cast<int64_t>(at));
    LineRead r = read_line(copy, buffer, final);
    at = static_cast<size_t>(int_at(copy, copy_in::kPosition));
    resumed = false;
    style = get(copy, copy_in::kStyle).text_view();
    newlines = style.empty() || style == "nl";
    switch (r.cut) {
      case Cut::kError:
        // read_line failed before the line was counted, so the number in the context is one past
        // the stored one.
        return fail(copy, "22P04", r.message, Value(), r.hint, line_context(copy, line_number(copy) + 1, nullptr));
      case Cut::kNeed: return true;  // read_line left the position and the scan's state
      case Cut::kEof:
        put(copy, copy_in::kEnded, Value::boolean(true));
        // A header that must match but never came is checked as an empty line, so that empty data
        // is compared with the column names and not just accepted.
        if (bool_at(copy, copy_in::kHeaderPending) && int_at(options_of(copy), copy_opt::kHeader) == 2) {
          set_int(copy, copy_in::kLine, line_number(copy) + 1);
          if (!take_line(copy, run, "")) return false;
        }
        break;
      case Cut::kEnd:
        put(copy, copy_in::kEnded, Value::boolean(true));
        // Text before the marker on its own line still counts as a line. A pending header is
        // settled here as well, even with nothing before the marker.
        if (r.end > r.begin || bool_at(copy, copy_in::kHeaderPending)) {
          set_int(copy, copy_in::kLine, line_number(copy) + 1);
          if (!take_line(copy, run, buffer.substr(r.begin, r.end - r.begin))) return false;
        }
        break;
      case Cut::kLine:
        set_int(copy, copy_in::kLine, line_number(copy) + 1);
        if (!take_line(copy, run, buffer.substr(r.begin, r.end - r.begin))) return false;
        break;
    }
  }
  // Once the end was reached the loop no longer runs, and this marks all the data as consumed.
  // Messages that arrive after an end marker are thus dropped without being read.
  set_int(copy, copy_in::kPosition, static_cast<int64_t>(data_of(copy).size()));
  return true;
}

// ---- Binary ---------------------------------------------------------------------------------

uint32_t u32(std::string_view b, size_t at) { return wire::u32_at(b, at); }
int32_t s32(std::string_view b, size_t at) { return static_cast<int32_t>(u32(b, at)); }
int16_t s16(std::string_view b, size_t at) {
  // The bytes come in network order, high byte first, and the cast brings back the sign: FF FF is
  // 65535 and becomes -1.
  return static_cast<int16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

bool binary_header(const Value& copy, std::string_view b, bool final) {
  auto bad = [&](const std::string& message) { return fail(copy, "22P04", message, Value(), Value(), Value()); };
  // The fixed part is 19 bytes: 11 of signature, 4 of flags and 4 for the length of an extension.
  // True with the stage still 0 means that more data is needed, which is how consume_binary reads
  // it.
  if (b.size() < 19 && !final) return true;
  std::string signature = f_cp_binary_header().substr(0, 11);
  if (b.size() < 11 || b.substr(0, 11) != signature) return bad("COPY file signature not recognized");
  if (b.size() < 15) return bad("invalid COPY file header (missing flags)");
  uint32_t flags = u32(b, 11);
  if (flags & (1u << 16)) return bad("invalid COPY file header (WITH OIDS)");
  // The upper half of the flags holds the critical ones, which a reader must understand. Bit 16
  // was dealt with above, so any bit from 17 up is unknown; the low 16 bits are ignored.
  if (flags >> 17) return bad("unrecognized critical flags in COPY file header");
  if (b.size() < 19 || s32(b, 15) < 0) return bad("invalid COPY file header (missing length)");
  size_t length = static_cast<size_t>(s32(b, 15));
  // The extension is passed over unread, but it must have arrived in full before the position can
  // move behind it.
  if (b.size() < 19 + length) return final ? bad("invalid COPY file header (wrong length)") : true;
  set_int(copy, copy_in::kPosition, static_cast<int64_t>(19 + length));
  set_int(copy, copy_in::kBinaryStage, 1);
  return true;
}

enum class Tuple { kOk, kNeed, kError };

// `p` lies behind the field count, which is why the count is read two bytes back. The fields are
// views of the buffer and nothing is converted until the tuple is complete.
Tuple binary_fields(const Value& copy, std::string_view b, size_t p, bool final, size_t& end,
                    std::vector<std::pair<bool, std::string_view>>& fields) {
  // The number is stored when the tuple is complete or in error, but not when data is lacking: the
  // tuple will be read again from its start and would otherwise be counted twice.
  int64_t n = line_number(copy) + 1;
  size_t count = list_items(copy, copy_in::kNames).size();
  int16_t given = s16(b, p - 2);
  if (given < 0 || static_cast<size_t>(given) != count) {
    set_int(copy, copy_in::kLine, n);
    fail(copy, "22P04", "row field count is " + std::to_string(given) + ", expected " + std::to_string(count), Value(),
         Value(), line_context(copy, n, nullptr));
    return Tuple::kError;
  }
  for (size_t i = 0; i < count; ++i) {
    // `p` does not pass the end of the data, so the difference cannot wrap. Comparing what is left
    // also avoids adding a length sent by the client to an offset.
    if (b.size() - p < 4) {
      if (!final) return Tuple::kNeed;
      set_int(copy, copy_in::kLine, n);
      fail(copy, "22P04", "unexpected EOF in COPY data", Value(), Value(), column_context(copy, i, nullptr));
      return Tuple::kError;
    }
    int32_t length = s32(b, p);
    p += 4;
    // A length of -1 means null and has no bytes after it, unlike 0, which is an empty value.
    if (length == -1) {
      fields.push_back({false, {}});
      continue;
    }
    if (length < 0) {
      set_int(copy, copy_in::kLine, n);
      fail(copy, "22P04", "invalid field size", Value(), Value(), column_context(copy, i, nullptr));
      return Tuple::kError;
    }
    if (b.size() - p < static_cast<size_t>(length)) {
      if (!final) return Tuple::kNeed;
      set_int(copy, copy_in::kLine, n);
      fail(copy, "22P04", "unexpected EOF in COPY data", Value(), Value(), column_context(copy, i, nullptr));
      return Tuple::kError;
    }
    fields.push_back({true, b.substr(p, static_cast<size_t>(length))});
    p += static_cast<size_t>(length);
  }
  set_int(copy, copy_in::kLine, n);
  end = p;
  return Tuple::kOk;
}

// The fields are converted in order and the first failure ends the row. A received value is cast
// to its own type for the typmod, then checked against the domain, so the domain sees the value as
// it will be stored.
bool binary_row(const Value& copy, Run& run, const std::vector<std::pair<bool, std::string_view>>& fields) {
  const Value& ctx = ctx_of(copy);
  rt::ValueList values;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].first) {
      values.push_back(Value());
      if (!domain_ok(copy, i, values.back(), nullptr)) return false;
      continue;
    }
    const Value& type = rt::item_at(get(copy, copy_in::kTypes), i);
    const Value& typmod = rt::item_at(get(copy, copy_in::kTypmods), i);
    Value r = f_ex_type_recv(ctx, type, typmod, Value::bytes(std::string(fields[i].second)));
    if (!f_ex_failed(ctx) && rt::truth(get(r, conversion_slot::kOk))) {
      r = f_ty_cast_tz(get(r, conversion_slot::kValue), type, type, typmod, Value::boolean(false), num(0));
    }
    // An error already in the context is kept as recorded; the one returned as a pair below gets
    // the column's context.
    if (f_ex_failed(ctx)) return false;
    if (!rt::truth(get(r, conversion_slot::kOk))) {
      const Value& pair = get(r, conversion_slot::kError);
      return fail(copy, text_of(rt::item_at(pair, error_pair::kSqlstate)), text_of(rt::item_at(pair, error_pair::kMessage)),
                  Value(), Value(), column_context(copy, i, nullptr));
    }
    values.push_back(get(r, conversion_slot::kValue));
    if (!domain_ok(copy, i, values.back(), nullptr)) return false;
  }
  return insert(copy, run.writer, run.rows, Value::list(std::move(values)), nullptr);
}

// The stage goes from 0 (header awaited) through 1 (tuples) to 2 (ended). Lack of data is no
// failure: the function returns true and leaves the position at the start of the incomplete part.
bool consume_binary(const Value& copy, Run& run, bool final) {
  std::string_view b = data_of(copy);
  if (int_at(copy, copy_in::kBinaryStage) == 0 && !binary_header(copy, b, final)) return false;
  if (int_at(copy, copy_in::kBinaryStage) == 0) return true;
  rt::Budget budget(limits::kCatalogueSteps, "COPY data too long");
  while (int_at(copy, copy_in::kBinaryStage) == 1) {
    budget.spend();
    size_t p = static_cast<size_t>(int_at(copy, copy_in::kPosition));
    if (b.size() - p < 2) {
      // Data may end without the trailer: when the client says it is done and no further field
      // count can be read, the copy ends here as well.
      if (final) {
        set_int(copy, copy_in::kBinaryStage, 2);
        set_int(copy, copy_in::kPosition, static_cast<int64_t>(b.size()));
      }
      return true;
    }
    // A field count of -1 is the trailer. It is counted as a line, so an error about data after it
    // names the trailer's place.
    if (s16(b, p) == -1) {
      set_int(copy, copy_in::kLine, line_number(copy) + 1);
      set_int(copy, copy_in::kPosition, static_cast<int64_t>(p + 2));
      set_int(copy, copy_in::kBinaryStage, 2);
      break;
    }
    size_t end = 0;
    std::vector<std::pair<bool, std::string_view>> fields;
    Tuple t = binary_fields(copy, b, p + 2, final, end, fields);
    // The position still points at the tuple's field count, so the next message reads this tuple
    // again from there.
    if (t == Tuple::kNeed) return true;
    if (t == Tuple::kError) return false;
    set_int(copy, copy_in::kPosition, static_cast<int64_t>(end));
    if (!binary_row(copy, run, fields)) return false;
  }
  // This holds across messages too: with the stage at 2 and the position back at 0, a later
  // message with any byte in it ends up here.
  if (static_cast<size_t>(int_at(copy, copy_in::kPosition)) < b.size()) {
    return fail(copy, "22P04", "received copy data after EOF marker", Value(), Value(),
                line_context(copy, line_number(copy), nullptr));
  }
  return true;
}

// ---- Starting, finishing and failing ---------------------------------------------------------

// Whether FREEZE may stand: the table was created in this transaction, or
// every row version it holds was ended by this transaction (a TRUNCATE or
// DELETE of all rows).
bool freeze_allowed(const Value& session, const Value& relation) {
  if (own_xid(session, int_at(relation, rel::kStamps.xmin))) return true;
  for (const Value& v : list_items(relation, rel::kRows)) {
    // A zero xmax means that no transaction has ended this row version, so the table still holds a
    // row and freezing is refused.
    int64_t xmax = int_of(f_mv_xmax(v));
    if (xmax == 0 || !own_xid(session, xmax)) return false;
  }
  return true;
}

Value finish(const Value& state, const Value& session, const Value& copy) {
  const Value& ctx = ctx_of(copy);
  f_dm_statement_triggers(ctx, get(copy, copy_in::kRelation), "i", false);
  // A null result tells the caller that the closing triggers failed. The copy is still set in the
  // session then, and the caller passes it to failed().
  if (f_ex_failed(ctx)) return Value();
  // The copy is taken out of the session before anything else runs, because the statements
  // continued below may start another COPY, whose record goes into the same slot.
  put(session, sess::kCopyIn, Value());
  std::string tag;
  wire::cstr(tag, "COPY " + std::to_string(int_at(copy, copy_in::kRows)));
  // The answer, such as "COPY 3", is queued before the end action runs, so what a commit queues
  // comes after it.
  queue_message(session, 'C', tag);
  f_sv_after_statement(session, ctx);
  f_sv_finish_statement(state, session, ctx);
  const Value& continuation = get(copy, copy_in::kContinuation);
  // A continuation exists when more of a query string may follow; f_sv_simple_from then goes on
  // from the saved index. Without one the session is returned and waits for the next message.
  if (continuation.is_null()) return session;
  return f_sv_simple_from(state, session, get(continuation, continuation_slot::kStatements),
                          int_at(continuation, continuation_slot::kIndex));
}

// `copy` must be a handle of the caller's own, not a reference to the session's slot, as that slot
// is emptied at once while the copy's context is still needed for the error.
Value failed(const Value& state, const Value& session, const Value& copy) {
  const Value& ctx = ctx_of(copy);
  put(session, sess::kCopyIn, Value());
  f_sv_after_statement(session, ctx);
  f_sv_send_error(session, get(ctx, ctx::kError));
  f_sv_fail_txn(state, session);
  // Without a continuation the client will send a Sync, and what comes before it is skipped. With
  // one, no Sync is due, so the implicit transaction is ended and readiness is reported here.
  if (get(copy, copy_in::kContinuation).is_null()) {
    put(session, sess::kSkipToSync, Value::boolean(true));
    return session;
  }
  f_sv_end_implicit(state, session);
  f_sv_ready(session);
  return session;
}

std::string hex2(int type) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(type >> 4) & 0xF], digits[type & 0xF]};
}

// Appends a CopyData body to the data not yet consumed, which then holds
// one incomplete line or tuple at most; one that would pass the bound ends
// the copy as PostgreSQL's line buffer does.
bool append(const Value& copy, std::string_view body) {
  wire::ByteBuffer& data = wire::buffer_of(get(copy, copy_in::kBuffer));
  // The test comes before the bytes are added, so a refused message leaves the buffer as it was
  // and the error can state both sizes.
  if (data.size() + body.size() > server_limits::kCopyPendingMax) {
    return fail(copy, "54000", "out of memory",
                T("Cannot enlarge string buffer containing " + std::to_string(data.size()) + " bytes by " +
                  std::to_string(body.size()) + " more bytes."),
                Value(), reading_context(copy));
  }
  data.append(body);
  return true;
}

}  // namespace

bool f_cp_consume(const Value& copy, bool final) {
  // The writer's judgements hold for this run of rows: no other statement
  // runs within it.
  Run run(copy);
  // `run` and the data's view share one stretch without appends, so views into the buffer stay
  // valid until the consumed bytes are dropped below.
  bool ok = format_of(copy) == "binary" ? consume_binary(copy, run, final) : consume_text(copy, run, final);
  if (run.rows > 0) set_int(copy, copy_in::kRows, int_at(copy, copy_in::kRows) + run.rows);
  size_t at = static_cast<size_t>(int_at(copy, copy_in::kPosition));
  // After a failure nothing is dropped, since the caller ends the copy with its buffer. After
  // success the front of the buffer goes and the position returns to 0, as offsets count from that
  // front.
  if (ok && at > 0) {
    wire::ByteBuffer& data = wire::buffer_of(get(copy, copy_in::kBuffer));
    data.consume(std::min(at, data.size()));
    set_int(copy, copy_in::kPosition, 0);
  }
  return ok;
}

Value f_sv_copy_refused(const Value& state, const Value& session, const Value& error) {
  Value copy = get(session, sess::kCopyIn);
  // The given error is recorded as if the copy itself had raised it, so failed() sends it and ends
  // the transaction in the usual way.
  f_ex_fail_record(ctx_of(copy), error);
  return failed(state, session, copy);
}

Value f_sv_copy_message(const Value& state, const Value& session, int type, const Value& body) {
  // The copy is held by a local Value because finish and failed empty the session's slot while
  // they still work with it.
  Value copy = get(session, sess::kCopyIn);
  const Value& ctx = ctx_of(copy);
  switch (type) {
    case 'd':
      if (!append(copy, body.bytes_view())) return failed(state, session, copy);
      return f_cp_consume(copy, false) ? session : failed(state, session, copy);
    case 'c': {
      // The last rows never pause; the commit that may follow does, in its
      // pause-only stretches.
      rt::PauseHold hold;
      // The final flag makes the readers settle what they would otherwise wait for: a last line
      // without a line end, a CR at the end, or a cut tuple, which is now an error.
      if (!f_cp_consume(copy, true)) return failed(state, session, copy);
      if (finish(state, session, copy).is_null()) return failed(state, session, copy);
      return session;
    }
    case 'f': {
      std::string_view b = body.bytes_view();
      size_t zero = b.find('\0');
      std::string message = "COPY from stdin failed: ";
      // The client's reason is a zero-terminated string and goes into the message only if the zero
      // is there and the bytes are valid UTF-8. Otherwise the message ends after the colon.
      if (zero != std::string_view::npos && f_u_utf8_error(Value::bytes(std::string(b.substr(0, zero)))).is_null()) {
        message += std::string(b.substr(0, zero));
      }
      f_ex_fail_record(ctx, Value::list({T("57014"), T(message), num(0), Value(), Value(), reading_context(copy)}));
      return failed(state, session, copy);
    }
    case 'H':
    // Flush and Sync are accepted and ignored while data is being received, so a client may send
    // them between its data messages.
    case 'S': return session;
    case 'X': return f_sv_close(state, session);
    default:
      // Any other message ends the copy as a protocol error with its type in hex: a query, 'Q',
      // gives 0x51.
      f_ex_fail_record(ctx, Value::list({T("08P01"), T("unexpected message type 0x" + hex2(type) + " during COPY from stdin"),
                                         num(0), Value(), Value(), reading_context(copy)}));
      return failed(state, session, copy);
  }
}

void f_sv_copy_from(const Value& state, const Value& session, const Value& ctx, const Value& statement) {
  (void)state;
  const Value& name = cp::table(statement);
  Value relation = f_dm_find_table(ctx, name, cp::table_position(statement));
  // Failures up to CopyInResponse just return: the error, if any, is in the context and the
  // session has no copy, so the client gets an ordinary statement error.
  if (relation.is_null()) return;
  // The letter is PostgreSQL's access-control code for INSERT, the right that writing by COPY
  // needs.
  if (!f_ro_check_table(ctx, relation, Value::list({T("a")}))) return;
  const Value& view = get(relation, rel::kView);
  if (view.is_list()) {
    bool materialized = rt::r_text(get(view, view::kKind)).text_view() == "m";
    f_ex_fail_full(ctx, T("42809"),
                   T(std::string("cannot copy to ") + (materialized ? "materialized view" : "view") + " " + quoted(name)),
                   num(0), Value(), T("To enable copying to a view, provide an INSTEAD OF INSERT trigger."));
    return;
  }
  Value condition;
  if (!cp::condition(statement).is_null()) {
    Value scope = f_ex_scope(Value::list({f_ex_table_rte(relation, name)}), Value(), T("COPY FROM WHERE conditions"),
                             get(ctx, ctx::kParamTypes));
    // The condition is bound once, here, in a scope that holds just the target table; insert later
    // hands the bound form to the row writer for each row.
    condition = f_ex_bind_bool(ctx, scope, cp::condition(statement), "WHERE");
    if (condition.is_null()) return;
  }
  Value options = f_cp_options(ctx, cp::options(statement), true);
  if (options.is_null()) return;
  Value columns;
  if (!cp::columns(statement).is_null()) {
    columns = Value::list();
    for (const Value& item : record_items(cp::columns(statement))) {
      columns.items().push_back(Value::list({ce::name(item), ce::position(item), Value()}));
    }
  }
  // An INSERT statement is put together from the COPY's table and column list, so that the INSERT
  // planner checks the columns and produces the payload the row writer works from.
  Value insert = Value::list({T("insert"), name, Value(), cp::table_position(statement), columns, Value::list(), Value(),
                              Value(), Value()});
  Value plan = f_dm_plan_insert(ctx, insert);
  if (plan.is_null() || f_ex_failed(ctx)) {
    const Value& e = get(ctx, ctx::kError);
    if (!e.is_null()) {
      const rt::ValueList& items = record_items(e);
      // The planner's error is rebuilt with a zero in its third slot and without a context, as its
      // statement was made here and is not what the client wrote.
      put(ctx, ctx::kError,
          Value::list({items[sql_error::kSqlstate], items[sql_error::kMessage], num(0),
                       items.size() > sql_error::kDetail ? items[sql_error::kDetail] : Value(),
                       items.size() > sql_error::kHint ? items[sql_error::kHint] : Value()}));
    }
    return;
  }
  const Value& payload = get(plan, plan_slot::kPayload);
  Value names = Value::list(), types = Value::list(), typmods = Value::list(), has_default = Value::list();
  Value live_names = Value::list(), indexes = Value::list();
  for (const Value& c : list_items(relation, rel::kColumns)) {
    if (!bool_at(c, column::kDropped)) live_names.items().push_back(get(c, column::kName));
  }
  // The lists below follow the order of the payload's columns, which is the order of fields in the
  // data. They share one index, so an entry must be added to all of them or to none.
  for (const Value& n : list_items(payload, insert_slot::kColumns)) {
    const Value& c = rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(n)));
    names.items().push_back(get(c, column::kName));
    types.items().push_back(get(c, column::kType));
    typmods.items().push_back(get(c, column::kTypmod));
    has_default.items().push_back(Value::boolean(!get(c, column::kDefault).is_null()));
    // The payload's numbers count dropped columns and this index does not. With columns a, a
    // dropped one, and c, the payload has 2 for c while its place among the live names is 1.
    indexes.items().push_back(num(f_cp_index_of(live_names, get(c, column::kName))));
  }
  Value force_not_null =
      f_cp_force_flags(ctx, live_names, indexes, name, get(options, copy_opt::kForceNotNull), "FORCE_NOT_NULL");
  if (force_not_null.is_null()) return;
  Value force_null = f_cp_force_flags(ctx, live_names, indexes, name, get(options, copy_opt::kForceNull), "FORCE_NULL");
  if (force_null.is_null()) return;
  // FREEZE is judged before CopyInResponse, so a refusal reaches the client
  // as a plain statement error and the exchange stays in step.
  if (bool_at(options, copy_opt::kFreeze) && !freeze_allowed(session, relation)) {
    ex_fail(ctx, "55000",
            "cannot perform COPY FREEZE because the table was not created or truncated in the current subtransaction");
    return;
  }
  // The statement's opening triggers run before any row arrives; finish fires the closing ones
  // once the last row is in.
  if (!f_dm_statement_triggers(ctx, relation, "i", true)) return;
  Value copy = blank_record(copy_in::kSize);
  put(copy, copy_in::kContext, ctx);
  put(copy, copy_in::kPayload, payload);
  put(copy, copy_in::kOptions, options);
  put(copy, copy_in::kBuffer, wire::new_buffer());
  for (size_t slot : {copy_in::kPosition, copy_in::kLine, copy_in::kRows, copy_in::kBinaryStage, copy_in::kScanned}) {
    set_int(copy, slot, 0);
  }
  put(copy, copy_in::kScanQuoted, Value::boolean(false));
  put(copy, copy_in::kScanEscaped, Value::boolean(false));
  put(copy, copy_in::kStyle, T(""));
  // A header is awaited for any mode above 0; take_line later tells mode 2, which compares names,
  // from the rest.
  put(copy, copy_in::kHeaderPending, Value::boolean(int_at(options, copy_opt::kHeader) > 0));
  put(copy, copy_in::kEnded, Value::boolean(false));
  put(copy, copy_in::kTable, get(relation, rel::kName));
  put(copy, copy_in::kNames, names);
  put(copy, copy_in::kTypes, types);
  put(copy, copy_in::kTypmods, typmods);
  put(copy, copy_in::kHasDefault, has_default);
  put(copy, copy_in::kForceNotNull, force_not_null);
  put(copy, copy_in::kForceNull, force_null);
  put(copy, copy_in::kCondition, condition);
  put(copy, copy_in::kRelation, relation);
  Value domains = column_domains(ctx, relation, payload);
  if (f_ex_failed(ctx)) return;
  put(copy, copy_in::kDomains, domains);
  size_t width = record_items(names).size();
  // Both lists are made at full width and filled with nulls, since convert writes them by index
  // and skips the cache for an index past their end.
  put(copy, copy_in::kLastTexts, Value::list(rt::ValueList(width)));
  put(copy, copy_in::kLastValues, Value::list(rt::ValueList(width)));
  // This is the last step the client can see, and no failure path follows it: once CopyInResponse
  // is queued the client starts sending data, and the record set below is what receives it.
  f_sv_copy_response(session, 'G', options, record_items(names).size());
  put(session, sess::kCopyIn, copy);
}

}  // namespace pg_library
