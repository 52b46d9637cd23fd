// The storage services of the library entry (see internal/wiring.h).
#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/json/json.h"
#include "sql/library/internal/wiring.h"
#include "sql/time/time.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

rt::Value setting_get(const rt::Value& ctx, const rt::Value& name) {
  return f_dm_guc_get(get(ctx, ctx::kSession), name);
}

rt::Value setting_set(const rt::Value& ctx, const rt::Value& name, const rt::Value& value, bool is_local) {
  const rt::Value& session = get(ctx, ctx::kSession);
  f_dm_guc_set(ctx, name, value);
  if (f_ex_failed(ctx)) return rt::Value();
  if (is_local && f_mv_in_txn(session)) f_dm_note_local(session, name);
  return f_dm_guc_get(session, name);
}

// A restored or replayed table's indexes, expression keys included.
void rebuild_indexes(const rt::Value& database, const rt::Value& relation) {
  f_dm_rebuild_keys(f_dm_bare_ctx(database), relation);
}

}  // namespace

StorageServices library_services(rt::Value (*parse_default)(const rt::Value& text)) {
  StorageServices services = f_ty_start();
  install_json_routines();
  install_time_routines();
  set_session_zone(f_ex_offset);  // timestamptz literals bind in the session's zone
  EvalHooks hooks = eval_hooks();
  hooks.setting_get = setting_get;
  hooks.setting_set = setting_set;
  set_eval_hooks(hooks);
  services.parse_default = parse_default;
  services.rebuild_indexes = rebuild_indexes;
  return services;
}

}  // namespace pg_library
