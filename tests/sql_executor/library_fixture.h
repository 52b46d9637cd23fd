// An engine opened through the library entry, with tables made in its
// database by the storage layer's calls. Results read as text: columns as
// [name, type, typmod], rows with "~" for NULL, errors as "SQLSTATE message".
#pragma once

#include <string>
#include <vector>

#include "sql/library/library.h"
#include "tests/sql_executor/fixture.h"

namespace ex {

inline Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
inline Value clock() { return I(1765000000000000); }

inline std::string texts(const Value& list) {
  std::string out = "[";
  for (const Value& v : record_items(list)) {
    if (out.size() > 1) out += ",";
    if (v.is_list()) {
      out += texts(v);
    } else if (v.is_null()) {
      out += "~";
    } else if (v.is_text()) {
      out += std::string(v.text_view());
    } else {
      out += std::to_string(int_of(v));
    }
  }
  return out + "]";
}

// An engine opened through the library entry, with its database at hand.
struct LibraryEngine {
  Value state;
  Value db;

  LibraryEngine() {
    Value r = f_pg_library(L({T("open"), Value(), T("postgres"), Value(), Value(), clock(), entropy()}));
    state = get(r, library_result::kState);
    db = rt::item_at(get(state, server::kDatabases), kFirst);
  }

  // A committed table, seen by every later statement; columns are integers
  // unless typed.
  Value table(const char* name, std::vector<const char*> columns, std::vector<std::vector<Value>> rows,
              std::vector<int64_t> types = {}) {
    Value r = blank_record(rel::kSize);
    put(r, rel::kOid, f_mv_next_oid(db));
    put(r, rel::kName, T(name));
    put(r, rel::kColumns, Value::list());
    put(r, rel::kRows, Value::list());
    put(r, rel::kConstraints, Value::list());
    for (size_t i : {rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax}) put(r, i, I(0));
    put(r, rel::kStamps.xmin, I(xact::kFrozen));
    put(r, rel::kDeadCount, I(0));
    for (size_t i = 0; i < columns.size(); ++i) {
      list_items(r, rel::kColumns).push_back(st::column(columns[i], i < types.size() ? types[i] : kInt));
    }
    int64_t ctid = 1;
    for (auto& row : rows) {
      list_items(r, rel::kRows).push_back(f_mv_make_row(L({I(xact::kFrozen), I(0), I(0), I(0)}), I(ctid++), Value::list(rt::ValueList(row))));
    }
    put(r, rel::kNextCtid, I(ctid));
    list_items(db, db::kRelations).push_back(r);
    return r;
  }

  // `parameters`: [value, type OID] records, a null value a NULL.
  Value report(const std::string& sql, const Value& parameters = Value::list()) {
    Value r = f_pg_library(L({T("query"), state, T(sql.c_str()), parameters, clock(), entropy()}));
    return get(r, library_result::kPayload);
  }
  // "columns rows tag", or "SQLSTATE message" for an error.
  std::string run(const std::string& sql) {
    Value rep = report(sql);
    const Value& error = get(rep, report::kError);
    if (!error.is_null()) {
      return std::string(get(error, report_error::kSqlstate).text_view()) + " " +
             std::string(get(error, report_error::kMessage).text_view());
    }
    return texts(get(rep, report::kColumns)) + " " + texts(get(rep, report::kRows)) + " " +
           std::string(get(rep, report::kTag).text_view());
  }
  std::string rows(const std::string& sql, const Value& parameters = Value::list()) {
    Value rep = report(sql, parameters);
    const Value& error = get(rep, report::kError);
    if (!error.is_null()) return run(sql);
    return texts(get(rep, report::kRows));
  }
};

}  // namespace ex
