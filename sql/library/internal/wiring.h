// The storage services the library hands to image restore and journal
// replay: the types stage's order and lookups with the parser's reader of
// argument defaults and the utility stage's index rebuild (wiring.cpp). Kept apart
// because the types and parser headers are not meant to meet in one file.
#pragma once

#include "sql/storage/storage.h"

namespace pg_library {

StorageServices library_services(rt::Value (*parse_default)(const rt::Value& text));

}  // namespace pg_library
