// Workspace storage: the storage-server client (client.h) with its HTTP
// transport (server_http.h) and the place a sign-in could be remembered
// (server_credentials.h).
#pragma once

#include "storage/client.h"
#include "storage/server_credentials.h"
#include "storage/server_http.h"
