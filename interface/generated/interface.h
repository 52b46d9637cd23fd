// The built-in command bar document and its decoded, shared form.
#pragma once

#include <string_view>

#include "interface/document.h"

namespace ui {

// The JSON text of "Workspace commands".
std::string_view interfaceText();
// The decoded document, shared by every runtime made over it.
const Document& interfaceModel();

}  // namespace ui
