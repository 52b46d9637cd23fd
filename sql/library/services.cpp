// The storage services of the library entry (see internal/services.h).
#include "sql/binder/binder.h"
#include "sql/expressions/expressions.h"
#include "sql/json/json.h"
#include "sql/library/internal/services.h"
#include "sql/time/time.h"
#include "sql/types/types.h"

namespace pg_library {

StorageServices library_services(rt::Value (*parse_default)(const rt::Value& text)) {
  StorageServices services = f_ty_start();
  install_json_routines();
  install_time_routines();
  set_session_zone(f_ex_offset);  // timestamptz literals bind in the session's zone
  services.parse_default = parse_default;
  return services;
}

}  // namespace pg_library
