// Workspace storage: item records and their revisions (records.h), the store
// interface every item store implements (workspace_store.h) and the local
// directory store (host_native.h).
#pragma once

#include "storage/host_native.h"
#include "storage/records.h"
#include "storage/workspace_store.h"
