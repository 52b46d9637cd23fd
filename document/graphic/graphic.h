// Graphic documents: drawings and diagrams as scenes of marks on an exact
// 0.0001 grid (scene.h), the marks the drawing tools build and the edits
// that change them (marks.h), UML classes and the shape libraries
// (stencils.h), the vector command that applies one edit to a document,
// the import of a drawing, and the painter projection the studios draw
// from (projection.h), and pixel art with its PNG writer and checker
// (pixel.h).
// Everything here is a pure function over runtime values;
// the dispatcher reaches it through graphic_routes().
#pragma once

#include "document/graphic/marks.h"
#include "document/graphic/pixel.h"
#include "document/graphic/projection.h"
#include "document/graphic/scene.h"
#include "document/graphic/stencils.h"
#include "document/kernel/kernel.h"
#include "value/value.h"

namespace velmar {

// [subject id, operation, selected ids, options] → the new document.
rt::Value f_vg_command(const rt::Value& document, const rt::Value& arguments);
// The closing steps of an edit on a subject given its new top-level marks:
// class layout, connectors, stencil pruning and the canvas frame (a
// malformed frame entry is repaired with a notice unless `strict_frame`).
rt::Value finish_edit(const rt::Value& document, const rt::Value& subject_id, rt::ValueList marks, bool strict_frame);
// [subject id, imported document] → the document with the imported graphic
// and its companions in place of the subject.
rt::Value f_vg_import(const rt::Value& document, const rt::Value& subject_id, const rt::Value& imported);
// [from box, to box, route, heads, colour, width, head fill] → the JSON of
// the projected connector.
rt::Value f_vg_connector_preview(const rt::Value& arguments);

// The document with every diagram connector shape re-derived from its link
// and the bounds of the shapes it joins (the merge's normal form).
rt::Value f_vm_prepare(const rt::Value& document);

// The dispatcher commands of graphic documents.
RouteList graphic_routes();

}  // namespace velmar
