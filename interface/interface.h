// The declarative interface runtime: interface documents (JSON, decoded once
// and shared), UiRuntime with its state, expressions, effects, messages and
// host exchange, and the small controls the surface builder and the toolbar
// place (combobox, menu placement, grid rows). Built on Qt; the runtime
// itself needs only an event loop (QCoreApplication), not widgets.
#pragma once

#include "interface/document.h"
#include "interface/generated/interface.h"
#include "interface/json.h"
#include "interface/menu_layout.h"
#include "interface/runtime.h"
#include "interface/text_controller.h"
#include "interface/theme.h"
#include "interface/values.h"
#include "interface/widgets.h"
