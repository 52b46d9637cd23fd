// Workspace storage: item records and their revisions (records.h), the store
// interface every item store implements (workspace_store.h), the local
// directory store (host_native.h), and the storage-server client (client.h)
// with its HTTP transport (server_http.h) and the place a sign-in could be
// remembered (server_credentials.h); the server item store (server_store.h)
// and the synced workspace with its sync run and conflicts
// (synced_workspace.h); the saved connections (saved_connections.h) and the
// browser sign-in (cloud_oauth_native.h). No header here includes a widget:
// the account dialogs live on the workspace side (workspace/account/).
// Every asynchronous operation gives a platform::Task; a failure arrives as
// the platform::Failure of its kind.
#pragma once

#include "storage/client.h"
#include "storage/cloud_oauth_native.h"
#include "storage/host_native.h"
#include "storage/records.h"
#include "storage/saved_connections.h"
#include "storage/server_credentials.h"
#include "storage/server_http.h"
#include "storage/server_store.h"
#include "storage/synced_workspace.h"
#include "storage/workspace_store.h"
