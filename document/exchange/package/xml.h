// The XML reader of the Office exchange and its accessors. The reader is
// lenient on purpose: end tags close the innermost element whatever their
// name, declarations, comments and document types are passed over, unknown
// entities stay literal text, and prefixes are resolved to a fixed set
// ("w", "r", "pr", "x", …) so that Transitional and Strict parts read
// alike. It refuses an end tag with nothing open, a text without any
// element and nesting deeper than kXmlDepthLimit; a character reference to
// a surrogate becomes U+FFFD and is counted for the caller's notice.
//
// Elements are ["el", name, attributes, children] (document/records/xml.h),
// text nodes ["text", text]; lookups that find nothing give ["absent"].
// Every walk over a tree runs on an explicit stack.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace velmar {

// What a read replaced rather than refused.
struct XmlReport {
  int64_t surrogates = 0;  // character references to U+D800–U+DFFF read as U+FFFD
};

// The notice an importer gives for XmlReport::surrogates.
inline constexpr const char* kSurrogateNotice = "A character reference to no character was read as U+FFFD";

rt::Value f_vxp_parse(const rt::Value& text, XmlReport* report = nullptr);
// The fixed prefix of a namespace URI, "" for one outside the table.
rt::Value f_vxp_prefix(const rt::Value& uri);
rt::Value f_vxp_child(const rt::Value& node, const rt::Value& name);
rt::Value f_vxp_children(const rt::Value& node, const rt::Value& name);
rt::Value f_vxp_elements(const rt::Value& node);
rt::Value f_vxp_attr(const rt::Value& node, const rt::Value& name);
rt::Value f_vxp_descendant(const rt::Value& node, const rt::Value& name);
rt::Value f_vxp_text(const rt::Value& node);
void f_vxp_collect(const rt::Value& node, const rt::Value& list);
rt::Value f_vxp_find(const rt::Value& points, const rt::Value& start, const rt::Value& needle);

}  // namespace velmar
