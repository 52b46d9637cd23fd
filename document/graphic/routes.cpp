// The dispatcher commands of graphic documents: the projection, the vector
// command, and the stateless connector preview and pixel tools.
#include "document/graphic/graphic.h"
#include "document/graphic/pixel.h"
#include "document/records/state.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

Value document_of(const Value& state) { return records::state::document(state); }

Value vector(const Value& s, const Value& a) {
  return Value::text(f_vg_project(document_of(s), rt::item_at(a, 0)));
}
Value command(const Value& s, const Value& a) { return f_vg_command(document_of(s), a); }
Value preview(const Value&, const Value& a) { return f_vg_connector_preview(a); }
Value pixel_paint(const Value&, const Value& a) { return f_px_edit(a); }
Value pixel_resize(const Value&, const Value& a) { return f_px_resize(a); }
Value pixel_commit(const Value& s, const Value& a) { return f_px_commit(document_of(s), a); }

const Route kRoutes[] = {
    {"vector", History::Value, vector},
    {"vector-command", History::PushIfChanged, command},
    {"vector-connector-preview", History::Value, preview},
    {"pixel-paint", History::Value, pixel_paint},
    {"pixel-resize", History::Value, pixel_resize},
    {"pixel-commit", History::PushIfChanged, pixel_commit},
};

}  // namespace

RouteList graphic_routes() { return route_list(kRoutes); }

}  // namespace velmar
