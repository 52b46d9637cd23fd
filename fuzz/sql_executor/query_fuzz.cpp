// Fuzzes the library entry's "query" with SQL texts against a small fixed
// database: three tables made by the storage layer's calls, one of them
// indexed, so that scans, probes, joins and subqueries all run. Whatever the
// text, the entry raises nothing and every failure comes back as an SQL
// error; an internal error (XX000, a failure raised inside the step) is a
// finding. Texts with NUL or malformed UTF-8 are misuse the entry refuses by
// raising, and are skipped. Statements run under a 256MB memory budget, so
// that one at its budget stays inside libFuzzer's memory limit under
// AddressSanitizer (a 2GB default budget reached 4GB there); texts that
// name the setting are skipped. After a statement that wrote, the engine's
// image must open again to an engine with the same image.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using namespace pg_library;

// The column b's index keys on.
constexpr size_t kXColumn = 1;

void check(bool condition) {
  if (!condition) std::abort();
}

// Well-formed UTF-8 without NUL: no overlong forms, surrogates or code
// points past U+10FFFF (the server closes a session on malformed text).
bool plain_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t point = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      point = (point << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

Value column(const char* name, int64_t type) {
  return Value::list({Value::text(name), num(type), num(-1), Value::boolean(false), Value(), Value::boolean(false),
                      num(0)});
}

// A committed table whose rows are [i, i % 3 or null, "v<i>"].
Value add_table(const Value& db, const char* name, int rows) {
  Value r = blank_record(rel::kSize);
  put(r, rel::kOid, f_mv_next_oid(db));
  put(r, rel::kName, Value::text(name));
  put(r, rel::kColumns, Value::list({column("id", oid::kInt4), column("x", oid::kInt4), column("s", oid::kText)}));
  put(r, rel::kRows, Value::list());
  put(r, rel::kConstraints, Value::list());
  for (size_t i : {rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax}) put(r, i, num(0));
  put(r, rel::kStamps.xmin, num(xact::kFrozen));
  for (int i = 1; i <= rows; ++i) {
    Value values = Value::list({num(i), i % 4 == 0 ? Value() : num(i % 3), Value::text("v" + std::to_string(i))});
    Value stamps = f_mv_new_row_stamps(get(r, rel::kRows), num(xact::kFrozen), num(0));
    list_items(r, rel::kRows).push_back(f_mv_make_row(std::move(stamps), num(i), values));
  }
  put(r, rel::kNextCtid, num(rows + 1));
  put(r, rel::kDeadCount, num(0));
  list_items(db, db::kRelations).push_back(r);
  return r;
}

void add_index(const Value& db, const Value& relation) {
  Value c = blank_record(cons::kSize);
  put(c, cons::kKind, Value::text("i"));
  put(c, cons::kName, Value::text("b_x"));
  put(c, cons::kOid, f_mv_next_oid(db));
  put(c, cons::kIndexOid, f_mv_next_oid(db));
  put(c, cons::kColumns, Value::list({num(int64_t(kXColumn))}));
  put(c, cons::kUnique, Value::boolean(false));
  for (size_t s : {cons::kStamps.cmin, cons::kStamps.xmax, cons::kStamps.cmax}) put(c, s, num(0));
  put(c, cons::kStamps.xmin, num(xact::kFrozen));
  Value tree = f_bt_new(Value::list({num(oid::kInt4)}));
  for (const Value& v : list_items(relation, rel::kRows)) {
    f_bt_insert(tree, Value::list({get(v, kRowFirstValue + kXColumn)}), v, compare_values);
  }
  put(c, cons::kIndex, tree);
  list_items(relation, rel::kConstraints).push_back(c);
}

// Whether `sql` names the memory setting, in any case.
bool names_memory_setting(std::string_view sql) {
  constexpr std::string_view kSetting = "statement_mem_limit";
  auto same = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
  return std::search(sql.begin(), sql.end(), kSetting.begin(), kSetting.end(), same) != sql.end();
}

Value query(const Value& state, std::string_view sql, const Value& clock, const Value& entropy) {
  return f_pg_library(
      Value::list({Value::text("query"), state, Value::text(std::string(sql)), Value::list(), clock, entropy}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  if (size > 4096 || !plain_utf8(sql) || names_memory_setting(sql)) return 0;
  static const Value entropy = Value::bytes(std::string(32, '\x11'));
  static const Value clock = Value::integer(1765000000000000);
  auto open = [&](const Value& image) {
    return get(f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), image, Value(), clock,
                                         entropy})),
               library_result::kState);
  };
  auto checkpoint = [](const Value& state) {
    return get(f_pg_library(Value::list({Value::text("checkpoint"), state})), library_result::kPayload);
  };
  Value state = open(Value());
  Value db = list_items(state, server::kDatabases).front();
  add_table(db, "a", 6);
  add_index(db, add_table(db, "b", 5));
  add_table(db, "c", 3);
  Value budget = query(state, "SET statement_mem_limit = '256MB'", clock, entropy);
  check(get(get(budget, library_result::kPayload), report::kError).is_null());
  state = get(budget, library_result::kState);
  Value result = query(state, sql, clock, entropy);
  const Value& report_value = get(result, library_result::kPayload);
  const Value& error = get(report_value, report::kError);
  if (!error.is_null()) check(get(error, report_error::kSqlstate).text_view() != "XX000");
  // After a statement that wrote, the engine's image opens to an engine
  // whose image is the same bytes. An image the codec cannot hold fails
  // the checkpoint, which the program reports as an unsaved change.
  if (get(result, library_result::kDurable).is_null()) return 0;
  Value image;
  try {
    image = checkpoint(get(result, library_result::kState));
  } catch (const rt::ArgumentError&) {
    return 0;
  }
  // The fixture's tables are made by the storage layer's calls, so its
  // first image is the whole engine state only once opened.
  image = checkpoint(open(image));
  check(checkpoint(open(image)).bytes_view() == image.bytes_view());
  return 0;
}
