// The dispatcher commands of rich documents: the view and picture queries,
// the canonical spelling of a document for inspection, and the nine "doc-"
// edits, whose new document enters the history only when it changed.
#include "document/kernel/kernel.h"
#include "document/records/generated/rich_arguments.h"
#include "document/records/state.h"

#include "document/rich/rich.h"
#include "value/runtime.h"

namespace velmar {

namespace {

using rt::Value;

Value document_of(const Value& state) { return records::state::document(state); }
Value argument(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }

Value document_view(const Value& state, const Value& arguments) {
  return f_vd_document(document_of(state), argument(arguments, rich_args::view_request::kSubject));
}

// [subject key] or [subject key, the record of the call before]: [view, record].
Value document_view_over(const Value& state, const Value& arguments) {
  namespace view = rich_args::view_request;
  Value earlier = rt::r_list(arguments).items().size() > view::kEarlier ? argument(arguments, view::kEarlier) : Value();
  return document_view_reusing(document_of(state), argument(arguments, view::kSubject), earlier);
}

Value resource(const Value& state, const Value& arguments) {
  namespace request = rich_args::resource_request;
  return f_vd_resource(document_of(state), argument(arguments, request::kSubject),
                       argument(arguments, request::kResource));
}

Value inspect_document(const Value&, const Value& arguments) {
  return f_vd_document_spelling(argument(arguments, rich_args::inspect_request::kDocument), Value::boolean(true));
}

template <Value (*Edit)(const Value&, const Value&)>
Value edit(const Value& state, const Value& arguments) {
  return Edit(document_of(state), arguments);
}

const Route kRoutes[] = {
    {"inspect-document", History::Value, inspect_document},  {"document", History::Value, document_view},
    {"document-reusing", History::Value, document_view_over},
    {"doc-edit", History::PushIfChanged, edit<f_vd_change>}, {"doc-format", History::PushIfChanged, edit<f_vd_format>},
    {"doc-split", History::PushIfChanged, edit<f_vd_split>}, {"doc-align", History::PushIfChanged, edit<f_vd_align>},
    {"doc-add", History::PushIfChanged, edit<f_vd_add>},     {"doc-join", History::PushIfChanged, edit<f_vd_join>},
    {"doc-list", History::PushIfChanged, edit<f_vd_list>},   {"doc-indent", History::PushIfChanged, edit<f_vd_indent>},
    {"doc-table", History::PushIfChanged, edit<f_vd_table>}, {"resource", History::Value, resource},
};

}  // namespace

RouteList rich_routes() { return route_list(kRoutes); }

}  // namespace velmar
