// The kernel's commands: the state of an open document ("open", "observe",
// "undo", "redo", "save", "saved", "save-failed"), new items, the folder
// organisation, and the two small decisions the dispatcher computes itself
// ("cloud-access", "sync-decision").
#include "document/kernel/routes.h"

#include "document/kernel/folders.h"
#include "document/kernel/new_item.h"
#include "document/kernel/state.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

Value arg(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }

Value open(const Hooks& h, const Value&, const Value& a) { return f_vk_open(a, h.editor_spelling); }
Value observe(const Value& s, const Value&) { return f_vk_observe(s); }
Value undo(const Value& s, const Value&) { return f_vk_undo(s); }
Value redo(const Value& s, const Value&) { return f_vk_redo(s); }
Value save(const Value& s, const Value&) { return f_vk_save(s); }
Value saved(const Value& s, const Value& a) { return f_vk_saved(s, a); }
Value save_failed(const Value& s, const Value& a) { return f_vk_save_failed(s, a); }

Value new_item(const Hooks& h, const Value&, const Value& a) {
  if (rt::eq(arg(a, 0), Value::text("pixelart"))) return h.new_pixel_art(arg(a, 1), arg(a, 2), h.create_subject);
  return f_vk_new_item(arg(a, 0), arg(a, 1), arg(a, 2), h.create_subject);
}

Value organisation_new(const Value&, const Value&) { return f_wo_empty(); }
Value organisation_edit(const Value&, const Value& a) {
  return f_wo_edit(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4));
}
Value organisation_view(const Value&, const Value& a) { return f_wo_view(arg(a, 0)); }

// [registration open, may manage users, not A2].
Value cloud_access(const Value&, const Value& a) {
  bool open = rt::eq(arg(a, 0), Value::text("open"));
  bool admin = rt::eq(arg(a, 1), Value::text("admin"));
  bool flag = rt::truth(arg(a, 2));
  return Value::list({Value::boolean(open), Value::boolean(admin), Value::boolean(!flag)});
}

// What a sync run does with one item, from this device's and the server's
// revisions and the revisions both had when they last agreed. The rules are
// tried in order, each argument read when a rule first needs it: the
// same-content flag only when both copies exist.
const char* decide_sync(const Value& a) {
  Value local = arg(a, 0);
  Value server = arg(a, 1);
  if (local.is_null() && server.is_null()) return "skip";
  if (local.is_null()) return "download";
  if (server.is_null()) return arg(a, 3).is_null() ? "upload" : "unavailable";
  if (rt::truth(arg(a, 4))) return "acknowledge";
  bool local_kept = rt::eq(local, arg(a, 2));
  bool server_kept = rt::eq(server, arg(a, 3));
  if (local_kept) return server_kept ? "skip" : "download";
  return server_kept ? "upload" : "conflict";
}

Value sync_decision(const Value&, const Value& a) { return Value::text(decide_sync(a)); }

const Route kRoutes[] = {
    {"open", History::State, nullptr, open},
    {"observe", History::Value, observe},
    {"undo", History::State, undo},
    {"redo", History::State, redo},
    {"save", History::State, save},
    {"saved", History::State, saved},
    {"save-failed", History::State, save_failed},
    {"new-item", History::Value, nullptr, new_item},
    {"organisation-new", History::Value, organisation_new},
    {"organisation-edit", History::Value, organisation_edit},
    {"organisation-view", History::Value, organisation_view},
    {"cloud-access", History::Value, cloud_access},
    {"sync-decision", History::Value, sync_decision},
};

}  // namespace

RouteList kernel_routes() { return route_list(kRoutes); }

}  // namespace velmar
