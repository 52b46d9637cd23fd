// The storage services of the library entry (see internal/services.h).
#include "sql/library/internal/services.h"
#include "sql/time/time.h"
#include "sql/types/types.h"

namespace pg_library {

StorageServices library_services(rt::Value (*parse_default)(const rt::Value& text)) {
  StorageServices services = f_ty_start();
  install_time_routines();
  services.parse_default = parse_default;
  return services;
}

}  // namespace pg_library
