/*
 * Defines the editor control base class's destructor in one source file.
 */
#include "editors/host/host.h"

namespace editors {

EditorControl::~EditorControl() = default;

}  // namespace editors
