// The kernel's commands: the state of an open document ("open", "observe",
// "undo", "redo", "save", "saved", "save-failed"), new items, the folder
// organisation, and the two small decisions the dispatcher computes itself
// ("cloud-access", "sync-decision").
#include "document/kernel/routes.h"

#include "document/kernel/folders.h"
#include "document/kernel/new_item.h"
#include "document/kernel/state.h"
#include "document/records/generated/arguments.h"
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
  namespace ni = args::new_item;
  if (rt::eq(arg(a, ni::kKind), Value::text("pixelart"))) {
    return h.new_pixel_art(arg(a, ni::kTitle), arg(a, ni::kTimestamp), h.create_subject);
  }
  return f_vk_new_item(arg(a, ni::kKind), arg(a, ni::kTitle), arg(a, ni::kTimestamp), h.create_subject);
}

Value organisation_new(const Value&, const Value&) { return f_wo_empty(); }
Value organisation_edit(const Value&, const Value& a) {
  namespace oe = args::organisation_edit;
  return f_wo_edit(arg(a, oe::kDocument), arg(a, oe::kOperation), arg(a, oe::kIdentity), arg(a, oe::kDestination),
                   arg(a, oe::kName));
}
Value organisation_view(const Value&, const Value& a) { return f_wo_view(arg(a, args::organisation_view::kDocument)); }

// [registration open, may manage users, not A2].
Value cloud_access(const Value&, const Value& a) {
  namespace ca = args::cloud_access;
  bool open = rt::eq(arg(a, ca::kRegistration), Value::text("open"));
  bool admin = rt::eq(arg(a, ca::kRole), Value::text("admin"));
  bool flag = rt::truth(arg(a, ca::kFlag));
  return Value::list({Value::boolean(open), Value::boolean(admin), Value::boolean(!flag)});
}

// What a sync run does with one item, from this device's and the server's
// revisions and the revisions both had when they last agreed. The rules are
// tried in order, each argument read when a rule first needs it: the
// same-content flag only when both copies exist.
const char* decide_sync(const Value& a) {
  namespace sd = args::sync_decision;
  Value local = arg(a, sd::kLocal);
  Value server = arg(a, sd::kServer);
  if (local.is_null() && server.is_null()) return "skip";
  if (local.is_null()) return "download";
  if (server.is_null()) return arg(a, sd::kServerAgreed).is_null() ? "upload" : "unavailable";
  if (rt::truth(arg(a, sd::kSameContent))) return "acknowledge";
  bool local_kept = rt::eq(local, arg(a, sd::kLocalAgreed));
  bool server_kept = rt::eq(server, arg(a, sd::kServerAgreed));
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
