// The dispatcher commands of this area.
#include "document/kernel/routes.h"

namespace velmar {

RouteList sheet_routes() { return RouteList{nullptr, 0}; }

}  // namespace velmar
