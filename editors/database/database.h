// The database item on the interface side: the engine worker that alone
// runs the SQL engine (engine_worker.h), the host that is the interface
// thread's handle on it (database_host.h), and the model that turns studio
// actions and item sources into document library commands
// (database_model.h), the state of the one open database item
// (database_workspace.h), and the studio that shows it (studio.h).
#pragma once

#include "editors/database/database_host.h"
#include "editors/database/database_model.h"
#include "editors/database/database_workspace.h"
#include "editors/database/engine_worker.h"
#include "editors/database/studio.h"
