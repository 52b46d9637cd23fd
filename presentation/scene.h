// What the presentation library needs of its picture half, the scene
// graphics: preparing derived marks, drawing a scene, the items of a
// collection value, and exact rationals. The scene graphics build the
// first two in their own files; until then scene_seam.cpp stands in,
// passing views without marks through and refusing to draw.
#pragma once

#include "presentation/rationals.h"
#include "presentation/values.h"

namespace presentation {

Value f_pk_prepare(const Value& view, const Value& libraries);
Value f_ps_scene(const Value& block, const Value& subject, const Value& projections, const Value& libraries);
// The item nodes of a collection value: the elements of a typed array
// (null for a masked-out element), the items of a sequence, else none.
ValueList f_ps_vector_items(const Value& value);

}  // namespace presentation
