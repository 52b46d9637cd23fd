// The folder organisation's view: [folder rows, placements], a folder row
// [id, name, parent] and a placement [item id, folder id].
#pragma once

#include <cstddef>

#include "document/records/slot.h"
#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

namespace organisation_view {
enum Slot : size_t { kFolders = 0, kPlacements = 1 };
inline rt::Value folders(const rt::Value& v) { return read_slot(v, kFolders); }
inline rt::Value placements(const rt::Value& v) { return read_slot(v, kPlacements); }
inline rt::Value make(rt::Value folders, rt::Value placements) {
  return rt::Value::list({std::move(folders), std::move(placements)});
}
}  // namespace organisation_view

namespace folder_row {
enum Slot : size_t { kId = 0, kName = 1, kParent = 2 };
inline rt::Value id(const rt::Value& r) { return read_slot(r, kId); }
inline rt::Value name(const rt::Value& r) { return read_slot(r, kName); }
inline rt::Value parent(const rt::Value& r) { return read_slot(r, kParent); }
inline rt::Value make(rt::Value id, rt::Value name, rt::Value parent) {
  return rt::Value::list({std::move(id), std::move(name), std::move(parent)});
}
}  // namespace folder_row

namespace placement {
enum Slot : size_t { kItem = 0, kFolder = 1 };
inline rt::Value item(const rt::Value& p) { return read_slot(p, kItem); }
inline rt::Value folder(const rt::Value& p) { return read_slot(p, kFolder); }
inline rt::Value make(rt::Value item, rt::Value folder) {
  return rt::Value::list({std::move(item), std::move(folder)});
}
}  // namespace placement

}  // namespace velmar::records
