// The database workspace the screen owns: the state of the one open
// database item, kept with the database studio (editors/database).
#pragma once

#include "editors/database/database.h"

namespace workspace {

using DatabaseWorkspace = editors::DatabaseWorkspace;

}  // namespace workspace
