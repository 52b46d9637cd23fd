// Item sources as notation documents: the root value of a parsed source and
// a parsed source formatted again around a new root. The header line and
// leading comments of the parsed source stay; the old root's layout stays
// only when asked, for documents whose keys keep their comments.
#pragma once

#include "value/value.h"

namespace workspace {

const rt::Value& rootOf(const rt::Value& parsed);
rt::Value formatWith(const rt::Value& parsed, const rt::Value& root, bool keepLayout = false);

}  // namespace workspace
