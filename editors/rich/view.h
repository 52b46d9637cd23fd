// Checked readers of the views the editor receives: a slot past the end of
// a record, or of a value that is no list, reads as null, so a short or
// missing view draws as defaults instead of failing.
#pragma once

#include <QtCore/QString>

#include <string>
#include <vector>

#include "document/records/rich_view.h"
#include "value/value.h"
#include "value/value_list.h"

namespace editors::view {

using namespace velmar::rich;

inline rt::Value slot(const rt::Value& record, size_t i) {
  if (!record.is_list() || i >= record.items().size()) return rt::Value();
  return record.items()[i];
}
inline std::string text(const rt::Value& record, size_t i) {
  rt::Value v = slot(record, i);
  return v.is_text() ? std::string(v.text_view()) : std::string();
}
inline QString qtext(const rt::Value& record, size_t i) { return QString::fromStdString(text(record, i)); }
inline bool flag(const rt::Value& record, size_t i) {
  rt::Value v = slot(record, i);
  return v.is_bool() && v.as_bool();
}
inline int64_t integer(const rt::Value& record, size_t i, int64_t otherwise = 0) {
  rt::Value v = slot(record, i);
  return v.is_native() ? v.as_native() : otherwise;
}
inline const rt::ValueList& items(const rt::Value& record, size_t i) {
  static const rt::ValueList none;
  rt::Value v = slot(record, i);
  if (!v.is_list()) return none;
  return record.items()[i].items();
}
// Over a temporary, readers copy out and what would point into it is refused.
const rt::ValueList& items(const rt::Value&& record, size_t i) = delete;
// Element i of a list a view holds in a slot (see items), null past its
// end: a position in a list, where slot reads a slot of a record.
inline rt::Value element(const rt::ValueList& list, size_t i) { return i < list.size() ? list[i] : rt::Value(); }
inline std::string kind(const rt::Value& block) { return text(block, views::block::kKind); }
// Integer value of a decimal step of a path.
inline int stepNumber(const rt::Value& path, size_t i) {
  bool ok = false;
  int n = QString::fromStdString(text(path, i)).toInt(&ok);
  return ok ? n : -1;
}
// Deep equality of two view values (lists, texts, bools, ints).
bool equal(const rt::Value& a, const rt::Value& b);
// A path with one step replaced, inserted or removed.
rt::Value withStep(const rt::Value& path, size_t i, const std::string& step);
rt::Value prefix(const rt::Value& path, size_t length);
rt::Value appended(const rt::Value& path, std::initializer_list<std::string> steps);

// Every block of the tree, each before its children, until `visit` says
// false.
template <class Visit>
void walk(const rt::Value& blocks, Visit visit) {
  std::vector<rt::Value> stack;
  if (blocks.is_list())
    for (size_t i = blocks.items().size(); i-- > 0;) stack.push_back(blocks.items()[i]);
  while (!stack.empty()) {
    rt::Value block = std::move(stack.back());
    stack.pop_back();
    if (!visit(block)) return;
    const rt::ValueList& children = items(block, views::block::kChildren);
    for (size_t k = children.size(); k-- > 0;) stack.push_back(children[k]);
  }
}

}  // namespace editors::view
