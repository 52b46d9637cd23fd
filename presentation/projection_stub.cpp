/*
 * Yields an empty sequence node for every projection, ignoring all arguments.
 */
#include "presentation/render.h"
namespace presentation {
Value f_pr_projection(const Value&, const Value&, const Value&, rt::Budget&) { return seq_node(ValueList()); }
}
