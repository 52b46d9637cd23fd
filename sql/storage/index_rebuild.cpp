// Index structures are never stored: a restored or replayed relation gets
// new ones built over all its row versions, equal keys in row order. Key
// columns are 0-based positions in the relation's column list.
#include "sql/storage/btree.h"
#include "sql/base/generated/catalogue.h"
#include "sql/base/base.h"
#include "sql/storage/services.h"
#include "value/budget.h"

namespace pg_library {

// Hands the whole job to the service's rebuild hook when one is set; otherwise walks the
// relation's constraints and fills each occupied index slot with a new tree. One step budget
// covers constraints, key columns and row versions together. Versions are inserted with no
// visibility check, so ended ones get entries too.
void f_dm_rebuild_indexes(const rt::Value& database, const rt::Value& relation, const StorageServices& services) {
  if (services.rebuild_indexes) {
    services.rebuild_indexes(database, relation);
    return;
  }
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  rt::Budget budget(limits::kCatalogueSteps, "index rebuild too long");
  for (const rt::Value& c : list_items(relation, rel::kConstraints)) {
    budget.spend();
    // Cleared before the index test, so constraints without an index lose it too.
    put(c, cons::kBound, rt::Value());
    if (get(c, cons::kIndex).is_null()) continue;
    if (!get(c, cons::kMethod).is_null()) rt::fail("a GIN index is rebuilt by the executor");
    const rt::Value& expressions = get(c, cons::kCheck);
    rt::Value key_types = rt::Value::list();
    rt::ValueList positions;
    size_t k = 0;
    for (const rt::Value& at : list_items(c, cons::kColumns)) {
      budget.spend();
      // A null or absent entry means a plain column: [null, e] passes at k = 0 and fails at k = 1.
      if (expressions.is_list() && k < expressions.items().size() && !expressions.items()[k].is_null()) {
        rt::fail("an index over expressions is rebuilt by the executor");
      }
      ++k;
      int64_t position = int_of(at);
      if (position < 0 || static_cast<size_t>(position) >= columns.size()) rt::fail_index_out_of_bounds();
      positions.push_back(at);
      key_types.items().push_back(get(columns[static_cast<size_t>(position)], column::kType));
    }
    rt::Value tree = f_bt_new(key_types);
    for (const rt::Value& version : list_items(relation, rel::kRows)) {
      budget.spend();
      const rt::Value& values = get(version, row::kValues);
      rt::Value key = rt::Value::list();
      // Key order follows the constraint, as key_types does: positions [2, 0] over values [a, b,
      // c] give [c, a].
      for (const rt::Value& at : positions) key.items().push_back(get(values, static_cast<size_t>(int_of(at))));
      f_bt_insert(tree, key, version, services.compare);
    }
    // Reached only after every insert succeeded; a failure earlier leaves the old index in this
    // slot.
    put(c, cons::kIndex, tree);
  }
}

}  // namespace pg_library
