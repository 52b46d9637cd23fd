// Building and changing marks: the drawing tools' shapes, labels, arrows and
// freehand trails; matrices and transforms; restyling and arrow re-fitting;
// captions; connectors of diagram links; canvas frames and backdrops. All
// geometry is in quanta (scene.h).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "document/graphic/scene.h"
#include "value/value.h"

namespace velmar {

// ---- Shapes ------------------------------------------------------------------------

rt::Value f_vg_create(const rt::Value& options, Quanta precision);
rt::Value f_vg_label(Quanta x, Quanta y, const rt::Value& options);
rt::Value f_vg_arrow(Quanta x1, Quanta y1, Quanta x2, Quanta y2, std::string_view colour, Quanta width);
rt::Value f_vg_sqrt(const rt::Value& n);
rt::Value f_vg_trail(const rt::Value& trail, Quanta precision);
// A stroke width option checked once for every tool: 0 to 100 inclusive, or
// above 0 when `positive` ("Stroke width must be between 0 and 100").
Quanta stroke_width(const rt::Value& text, bool positive);
// A connector width: above 0 and at most 100 ("Invalid connector width").
Quanta connector_width(const rt::Value& number_or_text);

// ---- Matrices and transforms ---------------------------------------------------

using Matrix = std::array<Quanta, 6>;
inline constexpr Matrix kIdentity = {10000, 0, 0, 10000, 0, 0};

Matrix f_vg_matrix(const rt::Value& mark);
std::array<Quanta, 2> f_vg_point(const Matrix& m, Quanta x, Quanta y);
rt::Value f_vg_transform(const rt::Value& mark, const Matrix& m);
rt::Value f_vg_edit_transform(const rt::Value& mark, const Matrix& m, const rt::Value& subject);

// ---- Appearance ----------------------------------------------------------------

rt::Value f_vg_font(std::string_view value);
rt::Value f_vg_restyle(const rt::Value& mark, const rt::Value& settings, const rt::Value& subject);
rt::Value f_vg_rebuild_arrow(const rt::Value& mark, const Matrix& m, const rt::Value& subject);
// The map that styles a mark: its shared style, or the mark itself.
rt::Value f_vg_style(const rt::Value& mark, const rt::Value& subject);
bool f_vg_arrow_like(const rt::Value& mark);
// The shared style name of a "styles.<name>" reference, or false.
bool style_reference(const rt::Value& value, std::string& name);

// ---- Classifiers ---------------------------------------------------------------

using Box = std::array<Quanta, 4>;
// [x, y, width, height] of a mark's box after its own transform.
Box f_vg_bounds(const rt::Value& mark, Quanta quantum);
// A group's box from the boxes of its children.
Box group_bounds(const rt::Value& group, const std::vector<Box>& children);
std::vector<std::string> f_vg_control_keys(std::string_view kind);
std::vector<std::string> f_vg_controls(const rt::Value& mark);
bool f_vg_captionable(const rt::Value& mark);
// Whether a mark of this role (other than a group) takes a caption.
bool f_vg_captionable_role(std::string_view role);

// ---- Captions ------------------------------------------------------------------

rt::Value f_vg_caption(const rt::Value& mark, const rt::Value& settings, const rt::Value& subject);

// ---- Connectors ----------------------------------------------------------------

rt::Value f_vg_link_shape(const Box& from, const Box& to, std::string_view route, std::string_view heads,
                          std::string_view colour, Quanta width, std::string_view head_fill);
rt::Value f_vg_links(const rt::Value& document, const rt::Value& subject_id, const rt::ValueList& marks,
                     Quanta quantum);
// The diagram companion when it serves the subject, else absent.
rt::Value diagram_of(const rt::Value& document, const rt::Value& subject_id);

// ---- Canvas frames -------------------------------------------------------------

bool f_vg_backdrop(const rt::Value& subject, const rt::Value& mark);
rt::Value f_vg_canvas_frame(const rt::Value& document, const rt::Value& subject_id);
// The subject's frame entry in the canvas-frames companion, or absent.
rt::Value frame_entry(const rt::Value& document, const rt::Value& subject_id);

}  // namespace velmar
