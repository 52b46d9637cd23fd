// The document library's composition point: the one place that knows every
// area. It joins the areas' route lists into one constant table, gives the
// kernel the hooks its own commands call, and offers f_velmar and the entry
// for host values. The table is built on first use and never changes.
#include "document/velmar.h"

#include "document/contracts/contracts.h"
#include "document/database/database.h"
#include "document/exchange/exchange.h"
#include "document/graphic/graphic.h"
#include "document/kernel/kernel.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "value/runtime.h"

namespace velmar {

namespace {

rt::Value editor_spelling(const rt::Value& document) {
  return f_vd_document_spelling(document, rt::Value::boolean(false));
}

constexpr Hooks kHooks = {editor_spelling, f_vc_create,      px_new_item, f_vm_prepare,
                          f_vk_recalculate, f_vc_check, f_vg_class_document};

const RouteTable& routes() {
  static const RouteTable table =
      join_routes({kernel_routes(), merge_routes(), contract_routes(), rich_routes(), sheet_routes(), graphic_routes(), exchange_routes(), database_routes()});
  return table;
}

}  // namespace

rt::Value f_velmar(const rt::Value& request) { return dispatch(routes(), kHooks, request); }

rt::Value run(const rt::Value& arguments) { return rt::r_run(arguments, f_velmar); }

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (RouteList list : {kernel_routes(), merge_routes(), contract_routes(), rich_routes(), sheet_routes(), graphic_routes(), exchange_routes(), database_routes()}) {
    for (size_t i = 0; i < list.count; ++i) names.push_back(list.routes[i].command);
  }
  return names;
}

std::optional<History> command_history(std::string_view command) {
  const Route* route = find_route(routes(), command);
  if (!route) return std::nullopt;
  return route->history;
}

}  // namespace velmar
