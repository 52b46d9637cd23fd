// The storage services of the library entry (see internal/services.h).
#include "sql/json/json.h"
#include "sql/library/internal/services.h"
#include "sql/types/types.h"

namespace pg_library {

StorageServices library_services(rt::Value (*parse_default)(const rt::Value& text)) {
  StorageServices services = f_ty_start();
  install_json_routines();
  services.parse_default = parse_default;
  return services;
}

}  // namespace pg_library
