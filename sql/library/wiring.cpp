// What the library entry still hands over by value: the storage services
// that image restore and journal replay call back into, the types stage's
// key order and array lookup, the parser's reader of argument defaults and
// the utility stage's rebuild of a table's indexes. They travel as an
// argument of each restore and replay; no stage keeps them. Every other call
// between the engine's stages is direct: a stage calls the ones below it,
// and where SQL itself recurses into a later stage, through a re-entry its
// main header declares and that later stage defines.
#include "sql/ddl/ddl.h"
#include "sql/library/internal/wiring.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// A table's restored or replayed indexes, expression keys included.
void rebuild_indexes(const Value& database, const Value& relation) {
  f_dm_rebuild_keys(f_dm_bare_ctx(database), relation);
}

}  // namespace

StorageServices library_services(Value (*parse_default)(const Value& text)) {
  StorageServices services = f_ty_start();
  services.parse_default = parse_default;
  services.rebuild_indexes = rebuild_indexes;
  return services;
}

}  // namespace pg_library
