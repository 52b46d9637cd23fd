// Rich documents: subjects of "vocab/rich-document/v0" as the document
// library reads, views, edits, respells and exports them. The view is a
// read-only projection into plain lists; every edit command is a pure
// function (document, arguments) -> new document that rebuilds only the
// nodes along the path it changes; the Markdown export turns one subject
// into text and counts what it had to leave out. Selections and editor
// offsets count UTF-16 units; everything else counts code points.
#pragma once

#include "document/kernel/kernel.h"
#include "document/rich/spelling/spelling.h"
#include "value/value.h"

namespace velmar {

// ---- Content helpers --------------------------------------------------------------

rt::Value f_vd_runs(const rt::Value& field);
rt::Value f_vd_text(const rt::Value& run);
rt::Value f_vd_plain(const rt::Value& runs);
rt::Value f_vd_reference(const rt::Value& node);
rt::Value f_vd_identifier(const rt::Value& node);
// RunStyle: [bold, italic, underline, strikethrough, colour, family, size].
rt::Value f_vd_style(const rt::Value& node, const rt::Value& inherited, const rt::Value& subject);
rt::Value f_vd_named_style(const rt::Value& ref, const rt::Value& inherited, const rt::Value& subject,
                           const rt::Value& visited);
rt::Value f_vd_resolved_style(const rt::Value& node, const rt::Value& inherited, const rt::Value& subject);
rt::Value f_vd_defaults(const rt::Value& subject);
rt::Value f_vd_family(const rt::Value& family, const rt::Value& subject);
rt::Value f_vd_qualified(const rt::Value& format);
// A size of zero points or below is unset (""), like a size in an unknown unit.
rt::Value f_vd_size(const rt::Value& raw, const rt::Value& inherited_size);
rt::Value f_vd_decimal_text(const rt::Value& decimal);
rt::Value f_vd_points(const rt::Value& extent, const rt::Value& name);
rt::Value f_vd_indent_value(const rt::Value& block);
// FigureView: [resource key, media type, digest hex, width pt, height pt, caption, decorative].
rt::Value f_vd_figure(const rt::Value& block, const rt::Value& subject);
rt::Value f_vd_resource(const rt::Value& document, const rt::Value& subject_key, const rt::Value& resource_key);
// ContentsEntry: [plain name, edit path of the name, level from 1].
rt::Value f_vd_contents(const rt::Value& blocks, const rt::Value& base, const rt::Value& depth, const rt::Value& max);
// Appends every new note target to the accumulator and returns it.
rt::Value f_vd_note_targets(const rt::Value& node, const rt::Value& accumulator);
// Deep structural equality of runtime values (rt::deep_equal).
bool f_vd_equal(const rt::Value& a, const rt::Value& b);
rt::Value f_vd_table_safe(const rt::Value& table);

// ---- Document view -----------------------------------------------------------------

// DocumentView: [title, blocks, direction, notes, [default family, default size]].
rt::Value f_vd_document(const rt::Value& document, const rt::Value& subject_key);
// [view, record]: the same view, built over the record an earlier call left
// (or null): top-level block views that cannot differ are taken from it, so
// the two views share them. The record is for the next call only.
rt::Value document_view_reusing(const rt::Value& document, const rt::Value& subject_key, const rt::Value& earlier);
rt::Value f_vd_safe(const rt::Value& field);
rt::Value f_vd_editor_entries(const rt::Value& node);

// ---- Edits: (document, arguments) -> document --------------------------------------

rt::Value f_vd_change(const rt::Value& document, const rt::Value& arguments);  // "doc-edit"
rt::Value f_vd_format(const rt::Value& document, const rt::Value& arguments);  // "doc-format"
rt::Value f_vd_split(const rt::Value& document, const rt::Value& arguments);   // "doc-split"
rt::Value f_vd_join(const rt::Value& document, const rt::Value& arguments);    // "doc-join"
rt::Value f_vd_add(const rt::Value& document, const rt::Value& arguments);     // "doc-add"
rt::Value f_vd_align(const rt::Value& document, const rt::Value& arguments);   // "doc-align"
rt::Value f_vd_indent(const rt::Value& document, const rt::Value& arguments);  // "doc-indent"
rt::Value f_vd_list(const rt::Value& document, const rt::Value& arguments);    // "doc-list"
rt::Value f_vd_table(const rt::Value& document, const rt::Value& arguments);   // "doc-table"

rt::Value f_vd_length(const rt::Value& text);  // UTF-16 units
rt::Value f_vd_slice(const rt::Value& text, const rt::Value& start, const rt::Value& end);
rt::Value f_vd_inherited_decoration(const rt::Value& document, const rt::Value& block_path);

// ---- Spelling and export -----------------------------------------------------------

// Every rich-document subject in canonical spelling, and in editor form too
// when canonical_only is false; other subjects kept; the subject order kept.
rt::Value f_vd_document_spelling(const rt::Value& document, const rt::Value& canonical_only);

// ExportResult ["text", Markdown text, notice texts] of one subject.
rt::Value f_vmd_export(const rt::Value& document, const rt::Value& subject_id);

// The dispatcher commands of rich documents.
RouteList rich_routes();

}  // namespace velmar
