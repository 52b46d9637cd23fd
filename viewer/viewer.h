// The subject viewer: the read-only preview screen that the workspace and
// the merge review open over one notation source (preview.h), the loading
// pipeline that turns the source into a ProseDocument in a background
// worker (prose_document.h), the document body with its subject tabs
// (document_body.h) and the scene view and painter (scene_view.h). Other
// areas include this header.
#pragma once

#include "viewer/document_body.h"
#include "viewer/preview.h"
#include "viewer/prose_document.h"
#include "viewer/scene_view.h"
