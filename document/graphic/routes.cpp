// The dispatcher commands of graphic documents: the projection, the vector
// command and the import, and the stateless connector preview, shape
// libraries, UML class text commands and pixel tools.
#include "document/graphic/graphic.h"
#include "document/graphic/pixel.h"
#include "document/records/state.h"
#include "document/records/generated/graphic.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

Value document_of(const Value& state) { return records::state::document(state); }

// One request serves both kinds of graphic: a subject with pixel metadata goes to the pixel
// projection, and one without goes to the vector projection. Either result is wrapped as a text
// value.
Value vector(const Value& s, const Value& a) {
  Value document = document_of(s);
  const Value& id = graphic_args::subject_request::subject(a);
  if (!rt::node::is(px_meta(document, std::string(rt::r_text(id).text_view())), rt::node::NodeKind::Absent)) {
    return Value::text(px_project(document, id));
  }
  return Value::text(f_vg_project(document, id));
}
// The arguments are passed on whole, together with the document taken from the state.
Value command(const Value& s, const Value& a) { return f_vg_command(document_of(s), a); }
Value import(const Value& s, const Value& a) {
  return f_vg_import(document_of(s), rt::r_text(graphic_args::import::subject(a)), graphic_args::import::source(a));
}
Value libraries(const Value&, const Value&) { return f_vg_libraries(); }
// The UML handlers ignore the state and work from the arguments alone. The check and fields
// commands unpack the text first; the other three pass the arguments on as they are.
Value uml_check(const Value&, const Value& a) { return f_vg_uml_check(graphic_args::uml_text::text(a)); }
Value uml_fields(const Value&, const Value& a) { return f_vg_uml_fields(graphic_args::uml_text::text(a)); }
Value uml_compose(const Value&, const Value& a) { return f_vg_uml_compose(a); }
Value uml_input(const Value&, const Value& a) { return f_vg_uml_input(a); }
Value uml_field(const Value&, const Value& a) { return f_vg_uml_field(a); }
Value preview(const Value&, const Value& a) { return f_vg_connector_preview(a); }
// Painting and resizing work on the request alone; pixel_commit is the pixel handler that also
// takes the document.
Value pixel_paint(const Value&, const Value& a) { return f_px_edit(a); }
Value pixel_resize(const Value&, const Value& a) { return f_px_resize(a); }
Value pixel_commit(const Value& s, const Value& a) { return f_px_commit(document_of(s), a); }

// Each row ties a command name to its history mode and handler, and handlers share the signature
// of state, then arguments. The import uses Push, the vector command and the pixel commit use
// PushIfChanged, and the remaining rows use Value.
const Route kRoutes[] = {
    {"vector", History::Value, vector},
    {"vector-command", History::PushIfChanged, command},
    {"vector-import", History::Push, import},
    {"vector-connector-preview", History::Value, preview},
    {"vector-libraries", History::Value, libraries},
    {"uml-check", History::Value, uml_check},
    {"uml-fields", History::Value, uml_fields},
    {"uml-compose", History::Value, uml_compose},
    {"uml-input", History::Value, uml_input},
    {"uml-field", History::Value, uml_field},
    {"pixel-paint", History::Value, pixel_paint},
    {"pixel-resize", History::Value, pixel_resize},
    {"pixel-commit", History::PushIfChanged, pixel_commit},
};

}  // namespace

RouteList graphic_routes() { return route_list(kRoutes); }

}  // namespace velmar
