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
//
// The reader is one tokenizer that hands its events to a receiver: the tree
// builder of f_vxp_parse, or a reader that takes a large part in one pass
// without holding it as a tree (the worksheet cells of the xlsx import).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace velmar {

// What a read replaced rather than refused.
struct XmlReport {
  int64_t surrogates = 0;  // character references to U+D800–U+DFFF read as U+FFFD
};

// The notice an importer gives for XmlReport::surrogates.
inline constexpr const char* kSurrogateNotice = "A character reference to no character was read as U+FFFD";

// An attribute as the tokenizer hands it over: the resolved name and the
// decoded value. Namespace declarations are not handed over.
struct XmlAttribute {
  rt::Value name;
  std::string value;
};

// The receiver of one read, in document order. Every start is followed by
// its end, at the end tag (or at once for an empty element), except for the
// elements still open when the text ends: finish() comes after the last
// event instead. Text comes as the tree's text nodes would hold it: each run
// between markup whole, each CDATA section apart.
class XmlEvents {
 public:
  virtual void start(const rt::Value& name, const std::vector<XmlAttribute>& attributes) = 0;
  virtual void end() = 0;
  virtual void text(std::string_view text) = 0;
  virtual void finish() {}

 protected:
  ~XmlEvents() = default;
};

// Builds the reader's tree from events; also serves a receiver that wants
// one subtree as a tree.
class XmlTreeBuilder final : public XmlEvents {
 public:
  XmlTreeBuilder();
  void start(const rt::Value& name, const std::vector<XmlAttribute>& attributes) override;
  void end() override;
  void text(std::string_view text) override;
  // Elements open now (0 at the document's level).
  size_t depth() const { return open_.size() - 1; }
  // The first element at the document's level, or ["absent"].
  rt::Value first_element() const;

 private:
  std::vector<rt::Value> open_;  // children lists, the document's first
  rt::Value text_tag_;
};

// Reads the text into events. Refuses as f_vxp_parse does, the text without
// any element after finish().
void f_vxp_read(std::string_view text, XmlEvents& events, XmlReport* report = nullptr);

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
