// Row locks of SELECT ... FOR UPDATE / NO KEY UPDATE / SHARE / KEY SHARE.
// The rows are locked in result order after sorting and before OFFSET and
// LIMIT, each entry's rows through its source row; nothing waits here: a
// row held by another running transaction skips the entry (SKIP LOCKED),
// fails 55P03 (NOWAIT) or stores the wait signal, and the server runs the
// whole statement again once the holder has ended.
#include <string>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/storage/storage.h"
#include "value/budget.h"
#include "value/statement_cancel.h"

namespace pg_library {

using rt::Value;

namespace {

const Value& relation_of(const Value& range_table, const Value& target) {
  return get(get(range_table, size_t(int_at(target, bound::lock_target::kRte))), bound::range_table_entry::kSource);
}

}  // namespace

Value f_ex_lock_entries(const Value& ctx, const Value& query, const Value& entries, int64_t cap) {
  namespace lt = bound::lock_target;
  const rt::ValueList& targets = list_items(query, bound::query_record::kLockTargets);
  const Value& range_table = get(query, bound::query_record::kRangeTable);
  if (targets.empty()) return entries;
  // A pause comes between two rows' locks, never inside one's.
  rt::PauseHold hold;
  rt::ValueList kept;
  for (const Value& entry : record_items(entries)) {
    if (cap >= 0 && kept.size() >= size_t(cap)) break;
    rt::pause_point();
    const Value& source = get(entry, bound::result_entry::kSource);
    bool keep = true;
    for (const Value& target : targets) {
      const Value& version = get(source, size_t(int_at(target, lt::kRte)));
      if (version.is_null()) continue;
      const Value& relation = relation_of(range_table, target);
      Value blocker = f_mv_row_blocker(ctx, relation, version, get(target, lt::kStrength), false);
      int64_t xid = int_of(blocker);
      if (xid == 0) continue;
      if (xid < 0) {
        ex_fail(ctx, "40001", "could not serialize access due to concurrent update");
        return Value::list();
      }
      std::string_view policy = rt::r_text(get(target, lt::kWait)).text_view();
      if (policy == "skip") {
        keep = false;
      } else if (policy == "nowait") {
        std::string name(rt::r_text(get(relation, rel::kName)).text_view());
        ex_fail(ctx, "55P03", "could not obtain lock on row in relation \"" + name + "\"");
        return Value::list();
      } else {
        f_ex_wait(ctx, blocker);
        return Value::list();
      }
    }
    if (!keep) continue;
    for (const Value& target : targets) {
      const Value& version = get(source, size_t(int_at(target, lt::kRte)));
      if (version.is_null()) continue;
      f_mv_row_record(ctx, relation_of(range_table, target), version, get(target, lt::kStrength));
    }
    kept.push_back(entry);
  }
  return Value::list(std::move(kept));
}

}  // namespace pg_library
