#include "editors/rich/view.h"

#include <utility>
#include <vector>

namespace editors::view {

bool equal(const rt::Value& a, const rt::Value& b) {
  std::vector<std::pair<rt::Value, rt::Value>> stack{{a, b}};
  while (!stack.empty()) {
    auto [x, y] = std::move(stack.back());
    stack.pop_back();
    if (x.same(y)) continue;
    if (x.kind() != y.kind()) return false;
    if (x.is_list()) {
      const rt::ValueList& xs = x.items();
      const rt::ValueList& ys = y.items();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) stack.emplace_back(xs[i], ys[i]);
    } else if (x.is_text()) {
      if (x.text_view() != y.text_view()) return false;
    } else if (x.is_bool()) {
      if (x.as_bool() != y.as_bool()) return false;
    } else if (x.is_native()) {
      if (x.as_native() != y.as_native()) return false;
    } else if (x.is_other()) {
      if (x.as_other() != y.as_other()) return false;
    } else if (!x.is_null()) {
      return false;
    }
  }
  return true;
}

rt::Value withStep(const rt::Value& path, size_t i, const std::string& step) {
  rt::ValueList steps = path.is_list() ? path.items() : rt::ValueList();
  if (i < steps.size()) steps[i] = rt::Value::text(step);
  return rt::Value::list(std::move(steps));
}

rt::Value prefix(const rt::Value& path, size_t length) {
  rt::ValueList steps;
  if (path.is_list())
    for (size_t i = 0; i < length && i < path.items().size(); ++i) steps.push_back(path.items()[i]);
  return rt::Value::list(std::move(steps));
}

rt::Value appended(const rt::Value& path, std::initializer_list<std::string> more) {
  rt::ValueList steps = path.is_list() ? path.items() : rt::ValueList();
  for (const std::string& s : more) steps.push_back(rt::Value::text(s));
  return rt::Value::list(std::move(steps));
}

}  // namespace editors::view
