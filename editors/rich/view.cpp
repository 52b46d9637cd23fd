#include "editors/rich/view.h"

#include <utility>
#include <vector>

namespace editors::view {

namespace {

// Two values that are no lists, or lists of other lengths, compared alone;
// `more` tells that both are lists of one length, whose items decide.
bool alike(const rt::Value& x, const rt::Value& y, bool& more) {
  more = false;
  if (x.same(y)) return true;
  if (x.kind() != y.kind()) return false;
  if (x.is_list()) {
    more = x.items().size() == y.items().size();
    return more;
  }
  if (x.is_text()) return x.text_view() == y.text_view();
  if (x.is_bool()) return x.as_bool() == y.as_bool();
  if (x.is_native()) return x.as_native() == y.as_native();
  if (x.is_other()) return x.as_other() == y.as_other();
  return x.is_null();
}

}  // namespace

bool equal(const rt::Value& a, const rt::Value& b) {
  bool more = false;
  if (!alike(a, b, more)) return false;
  if (!more) return true;
  // The items are held by a and b throughout, so the walk keeps pointers
  // and touches no reference count.
  std::vector<std::pair<const rt::Value*, const rt::Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    const rt::ValueList& xs = x->items();
    const rt::ValueList& ys = y->items();
    for (size_t i = 0; i < xs.size(); ++i) {
      if (!alike(xs[i], ys[i], more)) return false;
      if (more) stack.emplace_back(&xs[i], &ys[i]);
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
