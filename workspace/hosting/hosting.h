// Editor hosting: the editor service that runs inside each worker, the
// transport to it, the live editor the interface thread holds for every
// open document, the notation source of an item and fresh identities.
#pragma once

#include "workspace/hosting/editor_service.h"
#include "workspace/hosting/editor_transport.h"
#include "workspace/hosting/identity.h"
#include "workspace/hosting/live_editor.h"
#include "workspace/hosting/notation_source.h"
