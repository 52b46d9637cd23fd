// f_velmar: looks the command up in the joined route table and applies the
// handler's history class. All three request slots are read first, so a
// short request fails with "index out of bounds" whatever its command.
#include <string>
#include <string_view>
#include <unordered_map>

#include "document/kernel/routes.h"
#include "document/kernel/state.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "value/runtime.h"

namespace velmar {

namespace {

class RouteTable {
 public:
  RouteTable() {
    for (RouteList list : {kernel_routes(), contract_routes(), rich_routes(), sheet_routes()}) {
      for (size_t i = 0; i < list.count; ++i) table_.emplace(list.routes[i].command, &list.routes[i]);
    }
  }
  const Route* find(std::string_view command) const {
    auto found = table_.find(command);
    return found == table_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, const Route*> table_;
};

const RouteTable& routes() {
  static const RouteTable table;
  return table;
}

}  // namespace

rt::Value f_velmar(const rt::Value& request) {
  rt::Value command = records::request::command(request);
  rt::Value state = records::request::state(request);
  rt::Value arguments = records::request::arguments(request);
  // A list or byte string fails at the first comparison with a command name;
  // a number, boolean or null matches none.
  if (command.is_list() || command.is_bytes() || command.is_other()) rt::fail("equality requires scalar operands");
  const Route* route = command.is_text() ? routes().find(command.text_view()) : nullptr;
  if (!route) rt::fail("Unknown application command");
  rt::Value result = route->handler(state, arguments);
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
