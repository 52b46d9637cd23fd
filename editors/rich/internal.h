// The editor's own helpers shared by its files: the prose field that edits
// one block's text, and the style helpers it draws with.
#pragma once

#include <QtWidgets/QTextEdit>

#include <memory>
#include <string>
#include <vector>

#include "editors/rich/rich.h"
#include "editors/rich/view.h"

namespace editors {

double lineHeightOf(const std::string& kind);

}  // namespace editors
