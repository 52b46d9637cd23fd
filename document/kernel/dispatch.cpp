// The dispatcher: looks the command up in the joined route table and applies
// the handler's history class. All three request slots are read first, so a
// short request fails with "index out of bounds" whatever its command.
#include <algorithm>
#include <string_view>

#include "document/kernel/routes.h"
#include "document/kernel/state.h"
#include "document/records/state.h"
#include "value/runtime.h"

namespace velmar {

RouteTable join_routes(std::initializer_list<RouteList> areas) {
  RouteTable table;
  for (RouteList list : areas) {
    for (size_t i = 0; i < list.count; ++i) table.sorted.emplace_back(list.routes[i].command, &list.routes[i]);
  }
  std::stable_sort(table.sorted.begin(), table.sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
  table.sorted.erase(std::unique(table.sorted.begin(), table.sorted.end(), same), table.sorted.end());
  return table;
}

const Route* find_route(const RouteTable& table, std::string_view command) noexcept {
  auto found = std::lower_bound(table.sorted.begin(), table.sorted.end(), command,
                                [](const auto& entry, std::string_view c) { return entry.first < c; });
  return found != table.sorted.end() && found->first == command ? found->second : nullptr;
}

rt::Value dispatch(const RouteTable& table, const Hooks& hooks, const rt::Value& request) {
  rt::Value command = records::request::command(request);
  rt::Value state = records::request::state(request);
  rt::Value arguments = records::request::arguments(request);
  // A list or byte string fails at the first comparison with a command name;
  // a number, boolean or null matches none.
  if (command.is_list() || command.is_bytes() || command.is_other()) rt::fail("equality requires scalar operands");
  const Route* route = command.is_text() ? find_route(table, command.text_view()) : nullptr;
  if (!route) rt::fail("Unknown application command");
  rt::Value result = route->hooked ? route->hooked(hooks, state, arguments) : route->handler(state, arguments);
  switch (route->history) {
    case History::Value:
    case History::State: return result;
    case History::Push: return records::step::make(f_vk_push(state, result), rt::Value::list());
    case History::PushIfChanged: {
      const rt::Value& document = records::state::document(state);
      if (rt::deep_equal(document, result)) return records::step::make(state, rt::Value::list());
      return records::step::make(f_vk_push(state, result), rt::Value::list());
    }
  }
  return result;
}

}  // namespace velmar
