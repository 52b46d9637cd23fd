// Diagram stencils: the UML class text (a class name and one member a line)
// with its checks, the class stencil laid out from that text, the shape
// library table and its shapes, and the stencil companion that records
// which marks are stencils of which kind. A class stencil's text is the
// truth: its box, divider and wrapped rows are recomputed from it after
// every command, before a write and before a projection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/graphic/scene.h"
#include "value/value.h"

namespace velmar {

// ---- UML class text --------------------------------------------------------------

// The first problem of a class text, or the empty text when it is valid.
std::string uml_check(const rt::Value& text);
rt::Value f_vg_uml_check(const rt::Value& text);
// [class name, [[visibility, name, type] ...], [[visibility, name, return, [[name, type] ...]] ...]]
// ("Cannot edit an invalid class declaration" for an invalid text).
rt::Value f_vg_uml_fields(const rt::Value& text);
// [class name, attributes, operations] → [class text, message].
rt::Value f_vg_uml_compose(const rt::Value& arguments);
// [field kind, text] → whether every code point may be typed into the field.
rt::Value f_vg_uml_input(const rt::Value& arguments);
// [field kind, text] → the field's problem, or the empty text.
rt::Value f_vg_uml_field(const rt::Value& arguments);

// ---- Class stencils --------------------------------------------------------------

// A row's chunks for an inner width and a per-code-point advance (quanta).
std::vector<std::u32string> f_vg_class_wrap(const std::u32string& text, Quanta width, Quanta advance);
rt::Value f_vg_class_layout(const rt::Value& stencil);
rt::Value f_vg_class_caption(const rt::Value& stencil);
rt::Value f_vg_class_text(const rt::Value& stencil, const rt::Value& text);
// Why a recorded class cannot be laid out (too few children, no text row,
// an invalid class text, an inexact number), or the empty text.
std::string class_fault(const rt::Value& stencil);
// The mark with every sound class stencil in it laid out; a stencil with a
// fault is left as it stands.
rt::Value f_vg_class_tree(const rt::Value& mark, const rt::Value& kinds);
rt::Value f_vg_class_document(const rt::Value& document);

// ---- Shape libraries and the stencil companion -----------------------------------

rt::Value f_vg_libraries();
bool is_library_shape(std::string_view tool);
// The ids of the library shapes, library by library.
std::vector<std::string_view> library_shape_ids();
// The group mark of a library shape in the box; `ink` holds the stroke
// colour, fill colour and stroke width the tool was given.
rt::Value f_vg_library_shape(std::string_view shape, Quanta x, Quanta y, Quanta w, Quanta h, const rt::Value& options,
                             std::string_view stroke, std::string_view fill, Quanta width);
// The subject's stencil map (mark name → kind), or absent (also when what
// is stored there is no map).
rt::Value stencil_kinds(const rt::Value& document, const rt::Value& subject_id);
rt::Value f_vg_stencil_set(const rt::Value& document, const rt::Value& subject_id, const rt::Value& name,
                           std::string_view kind);
rt::Value f_vg_stencil_copy(const rt::Value& document, const rt::Value& subject_id, const rt::Value& source,
                            const rt::Value& copy);
// [name, kind] entries of a mark and its descendants, depth first.
rt::ValueList f_vg_stencil_collect(const rt::Value& mark, const rt::Value& kinds);
rt::Value f_vg_stencil_prune(const rt::Value& document, const rt::Value& subject_id, const rt::ValueList& marks);
// The closing class step of a command: every sound class laid out; a class
// with a fault loses its stencil entry and keeps its shapes as drawn, with
// a "notice" on the mark, so that one malformed class cannot block every
// later edit and save.
rt::Value settle_classes(const rt::Value& document, const rt::Value& subject_id, rt::ValueList& marks);

}  // namespace velmar
