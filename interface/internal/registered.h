// A registry entry of UiRuntime: a node's constraint rules and its scope.
#pragma once

#include "interface/json.h"
#include "interface/runtime.h"

namespace ui {

struct UiRuntime::Registered {
  Json rules;
  Scope scope;
};

}  // namespace ui
