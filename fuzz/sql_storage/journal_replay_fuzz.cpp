// Fuzzes journal replay into a database with one table (OID 16384) and one
// sequence (OID 16385). A journal either replays or fails with an argument
// or positioned failure; every version replay leaves in the table is
// frozen-committed; and replaying the same journal again changes nothing,
// since its records are no longer newer than the state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sql/storage/storage.h"

namespace {

using rt::Value;
using namespace pg_library;


Value fresh_server() {
  Value db = f_mv_new_db(Value::text("postgres"));
  Value relation = blank_record(rel::kSize);
  put(relation, rel::kOid, Value::integer(16384));
  put(relation, rel::kName, Value::text("t"));
  for (size_t slot : {rel::kColumns, rel::kRows, rel::kConstraints}) put(relation, slot, Value::list());
  put(relation, rel::kStamps.xmin, Value::integer(2));
  for (size_t slot : {rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax, rel::kNextCtid, rel::kDeadCount}) {
    put(relation, slot, Value::integer(0));
  }
  list_items(db, db::kRelations).push_back(relation);
  list_items(db, db::kSequences).push_back(Value::list({Value::integer(16385), Value::text("s"), Value::integer(1),
                                                        Value::boolean(false), Value::integer(1), Value::integer(2),
                                                        Value::integer(0), Value::integer(0), Value::integer(0)}));
  Value server = blank_record(20);
  put(server, server::kDatabases, Value::list({db}));
  put(server, server::kJournalSeq, Value::integer(0));
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value journal = Value::bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  Value server = fresh_server();
  try {
    f_im_replay(server, journal);
  } catch (const rt::ArgumentError&) {
    return 0;
  } catch (const rt::ProgramError&) {
    return 0;
  }
  // A catalogue record may have replaced the table, or left none.
  Value found = f_im_find_table(server, Value::text("postgres"), Value::integer(16384));
  Value relation = found.is_null() ? Value() : get(found, found_table::kRelation);
  size_t rows = relation.is_null() ? 0 : list_items(relation, rel::kRows).size();
  if (!relation.is_null()) {
    for (const Value& v : list_items(relation, rel::kRows)) {
      if (int_of(f_mv_xmin(v)) != 2) std::abort();
    }
  }
  Value seq = get(server, server::kJournalSeq);
  f_im_replay(server, journal);  // anything thrown here is a finding
  if (!rt::eq(get(server, server::kJournalSeq), seq)) std::abort();
  if (!relation.is_null() && list_items(relation, rel::kRows).size() != rows) std::abort();
  return 0;
}
