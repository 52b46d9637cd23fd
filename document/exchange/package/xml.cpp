// The lenient XML reader over the UTF-8 bytes of a part. Every delimiter it
// looks for is ASCII, so it scans bytes; only the length of a reference
// name is counted in scalars. Open elements sit on an explicit stack with
// the namespace bindings each added, so that closing one drops its own.
#include "document/exchange/package/xml.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "document/limits.h"
#include "document/records/xml.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar {

using rt::Value;
namespace el = records::xml_element;

namespace {

// Turns the bytes of an XML part into start, end and text events in one forward pass, and builds
// and searches the tree made from them. The read loop gathers character data, sends it on before
// the next markup so that events keep document order, and gives each kind of markup its own
// branch. Namespace bindings lie in one vector, and each open element remembers how long that
// vector was before it. The tree builder mirrors this with a stack of children lists. The lookups
// at the end work on the finished tree and take its nodes as plain values.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Several URIs share a prefix, so the table cannot be read backwards. A name under a URI that is
// not listed keeps the URI in braces instead, as resolve_anew shows.
constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "w"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", "r"},
    {"http://schemas.openxmlformats.org/package/2006/relationships", "pr"},
    {"http://schemas.openxmlformats.org/package/2006/content-types", "ct"},
    {"http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "cp"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://purl.org/dc/terms/", "dcterms"},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", "a"},
    {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing", "wp"},
    {"http://schemas.openxmlformats.org/drawingml/2006/picture", "pic"},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", "mc"},
    {"http://schemas.openxmlformats.org/officeDocument/2006/math", "m"},
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "x"},
    {kXmlNamespace, "xml"},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", "w"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", "r"},
    {"http://purl.oclc.org/ooxml/drawingml/main", "a"},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", "x"},
};

// The result points into the constant table, so it outlives any reader. Empty means the URI is not
// listed.
std::string_view prefix_of(std::string_view uri) {
  for (const auto& [u, p] : kPrefixes)
    if (u == uri) return p;
  return {};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Quotes and "<" count as name characters too. start_tag relies on "/" and ">" ending a name:
// "<a/>" gives the name "a" and leaves pos_ on the slash.
bool is_name_char(char c) { return !is_space(c) && c != '/' && c != '>' && c != '='; }
// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts scalars
// without decoding them.
bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The longest reference name, in scalars, that may stand between "&" and ";".
constexpr int kReferenceName = 11;
// Resolved names one reader keeps; a part with more distinct names starts
// the cache afresh.
constexpr size_t kResolvedNames = 4096;

// An empty prefix stands for the default namespace. An empty uri takes a namespace away again:
// resolve_anew stops at the innermost match, finds its uri empty and gives the bare local name.
struct Binding {
  std::string prefix;
  std::string uri;
};

// Serves a single read, since the position, bindings and budget are not reset. The source text and
// the receiver are only referred to, so both must outlive it. The report may be null.
class Tokenizer {
 public:
  Tokenizer(std::string_view s, XmlEvents& events, XmlReport* report) : s_(s), events_(events), report_(report) {
    // This entry lies below the size any element remembers, so unbind does not reach it.
    bindings_.push_back({"xml", std::string(kXmlNamespace)});
  }

  void read() {
    const size_t n = s_.size();
    while (pos_ < n) {
      work_.spend();
      char c = s_[pos_];
      if (c == '&') {
        // References decode into the same buffer as the plain runs, so "a&amp;b" reaches the
        // receiver as the one text "a&b".
        reference(pending_);
      } else if (c != '<') {
        size_t stop = s_.find_first_of("<&", pos_);
        if (stop == std::string_view::npos) stop = n;
        pending_.append(s_.substr(pos_, stop - pos_));
        pos_ = stop;
      } else {
        flush();
        markup();
      }
    }
    flush();
    events_.finish();
    if (!any_element_) rt::fail("This file holds no XML element");
  }

 private:
  bool at(size_t p, std::string_view word) const { return s_.substr(p, word.size()) == word; }
  // A missing terminator gives the end of the text, so an unclosed comment or processing
  // instruction takes the rest of the part instead of failing.
  size_t after(std::string_view word, size_t from) const {
    size_t p = s_.find(word, from);
    return p == std::string_view::npos ? s_.size() : p + word.size();
  }
  // The early return matters for speed: an element without namespace declarations leaves the
  // version alone, and the cached names stay usable after it closes.
  void unbind(size_t size) {
    if (bindings_.size() == size) return;
    bindings_.resize(size);
    ++binding_version_;
  }
  void flush() {
    if (pending_.empty()) return;
    events_.text(pending_);
    pending_.clear();
  }

  // Expects pos_ on "<" and the pending text already sent. Comments and CDATA sections also begin
  // with "<!", so they are tested before the general case, which would otherwise pass over them as
  // declarations.
  void markup() {
    const size_t n = s_.size();
    char next = pos_ + 1 < n ? s_[pos_ + 1] : '\0';
    if (next == '?') {
      pos_ = after("?>", pos_);
    } else if (at(pos_, "<!--")) {
      // The search starts behind the opening four bytes, so the dashes of "<!-->" cannot serve as
      // the closing ones as well.
      pos_ = after("-->", pos_ + 4);
    } else if (at(pos_, "<![CDATA[")) {
      size_t start = pos_ + 9;
      size_t end = s_.find("]]>", start);
      if (end == std::string_view::npos) end = n;
      // The content goes out undecoded, so "&lt;" in a section stays as written. An empty section
      // still gives an event, whereas flush sends nothing for empty text.
      events_.text(s_.substr(start, end - start));
      pos_ = end == n ? n : end + 3;
    } else if (next == '!') {
      declaration();
    } else if (next == '/') {
      if (open_.empty()) rt::fail("This file is not well-formed XML");
      pos_ = after(">", pos_);
      // The remembered size must be used before the pop discards it.
      unbind(open_.back());
      open_.pop_back();
      events_.end();
    } else {
      start_tag();
    }
  }

  // A document type or other declaration: brackets nest its internal subset.
  void declaration() {
    size_t j = pos_ + 2;
    int64_t depth = 0;
    for (; j < s_.size(); ++j) {
      work_.spend();
      char c = s_[j];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      // In "<!DOCTYPE a [<!ENTITY b "c">]>" the first ">" is met at depth 1 and passed over; the
      // last, at depth 0, ends the declaration. Testing for 0 or less lets a stray "]" do no harm
      // to the end.
      if (c == '>' && depth <= 0) break;
    }
    pos_ = j < s_.size() ? j + 1 : s_.size();
  }

  size_t run_end(size_t from, bool (*member)(char)) const {
    while (from < s_.size() && member(s_[from])) ++from;
    return from;
  }

  // Names are resolved only after the whole tag has been read, because a namespace declaration
  // also covers its own element and the attributes written before it. Until then the attributes
  // wait in raw_ as written.
  void start_tag() {
    const size_t n = s_.size();
    size_t name_end = run_end(pos_ + 1, is_name_char);
    std::string_view name = s_.substr(pos_ + 1, name_end - pos_ - 1);
    pos_ = name_end;
    raw_.clear();
    const size_t outer = bindings_.size();
    bool empty = false;
    while (true) {
      work_.spend();
      pos_ = run_end(pos_, is_space);
      // A tag cut off by the end of the text still starts its element, with the attributes read so
      // far, and the element stays open.
      if (pos_ >= n) break;
      if (s_[pos_] == '/') {
        empty = true;
        pos_ = after(">", pos_);
        break;
      }
      if (s_[pos_] == '>') {
        ++pos_;
        break;
      }
      size_t attr_end = run_end(pos_, is_name_char);
      std::string_view attr = s_.substr(pos_, attr_end - pos_);
      // The search runs on to the opening quote, so white space around "=" needs no case of its
      // own.
      pos_ = s_.find_first_of("\"'", attr_end);
      std::string value;
      if (pos_ == std::string_view::npos) {
        pos_ = n;
      } else {
        char quote = s_[pos_++];
        while (pos_ < n && s_[pos_] != quote) {
          work_.spend();
          if (s_[pos_] == '&') {
            reference(value);
          } else {
            // The run up to the quote or the next reference goes at once,
            // spending a step for each byte as a loop over bytes would.
            size_t stop = pos_ + 1;
            while (stop < n && s_[stop] != quote && s_[stop] != '&') ++stop;
            work_.spend(static_cast<int64_t>(stop - pos_ - 1));
            value.append(s_.substr(pos_, stop - pos_));
            pos_ = stop;
          }
        }
        // Steps over the closing quote; a value cut off by the end of the text has none.
        if (pos_ < n) ++pos_;
      }
      if (attr == "xmlns") {
        bindings_.push_back({"", std::move(value)});
        ++binding_version_;
      } else if (attr.starts_with("xmlns:")) {
        // Six is the length of "xmlns:", so xmlns:w="u" binds "w" to "u". If a tag binds a prefix
        // twice, the later one wins, since the lookup goes backwards.
        bindings_.push_back({std::string(attr.substr(6)), std::move(value)});
        ++binding_version_;
      } else {
        raw_.emplace_back(attr, std::move(value));
      }
    }
    // The vector is used again for the next tag, so a receiver may rely on the attributes only
    // during its start() call and must copy what it keeps.
    attributes_.resize(raw_.size());
    for (size_t i = 0; i < raw_.size(); ++i) {
      attributes_[i].name = resolve(raw_[i].first, false);
      attributes_[i].value = std::move(raw_[i].second);
    }
    any_element_ = any_element_ || open_.empty();
    events_.start(resolve(name, true), attributes_);
    if (empty) {
      // The element's own bindings had to last until its names were resolved, and must be gone
      // before the next sibling is read.
      unbind(outer);
      events_.end();
      return;
    }
    // The element about to be pushed is counted, so exactly kXmlDepthLimit elements may be open at
    // once. Empty elements have returned before this and do not count. The receiver has already
    // seen the start event when this refuses.
    if (open_.size() + 1 > kXmlDepthLimit) rt::fail("This file nests its elements too deeply to be read");
    open_.push_back(outer);
  }

  // Names repeat by the thousand in one part: each resolved name is made
  // once while the bindings in force stay the same.
  Value resolve(std::string_view name, bool is_element) {
    // The version moves both when bindings are added and when they are dropped, so a cached name
    // cannot outlive the bindings it was made under.
    if (resolved_version_ != binding_version_) {
      resolved_[0].clear();
      resolved_[1].clear();
      resolved_version_ = binding_version_;
    }
    // The two kinds need separate caches: under a default namespace a plain "id" takes that
    // namespace as an element but stays "id" as an attribute.
    auto& cache = resolved_[is_element ? 1 : 0];
    auto found = cache.find(std::string(name));
    if (found != cache.end()) return found->second;
    if (cache.size() > kResolvedNames) cache.clear();
    Value made = resolve_anew(name, is_element);
    cache.emplace(std::string(name), made);
    return made;
  }

  // With "q" bound to the spreadsheet main URI, "q:row" becomes "x:row". Bound to an unlisted URI
  // "u" it becomes "{u}row", and with no binding at all the prefix is dropped, leaving "row".
  Value resolve_anew(std::string_view name, bool is_element) const {
    size_t colon = name.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (prefix == "xml") return Value::text("xml:" + std::string(local));
    if (prefix.empty() && !is_element) return Value::text(local);
    std::string_view uri;
    // Searching from the end makes the innermost declaration win over outer ones for the same
    // prefix.
    for (size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].prefix == prefix) {
        uri = bindings_[i].uri;
        break;
      }
    }
    if (uri.empty()) return Value::text(local);
    std::string_view fixed = prefix_of(uri);
    if (!fixed.empty()) return Value::text(std::string(fixed) + ":" + std::string(local));
    return Value::text("{" + std::string(uri) + "}" + std::string(local));
  }

  // A reference at pos_ ("&"): decoded into out, or the "&" alone when it
  // names nothing the reader knows.
  void reference(std::string& out) {
    // The look-ahead is bounded: at the twelfth scalar the loop breaks with j on a byte that is
    // not ";", and the next test then takes the "&" literally.
    size_t j = pos_ + 1;
    int scalars = 0;
    while (j < s_.size() && s_[j] != ';') {
      if (is_lead_byte(s_[j]) && ++scalars > kReferenceName) break;
      ++j;
    }
    if (j >= s_.size() || s_[j] != ';') return literal_ampersand(out);
    std::string_view name = s_.substr(pos_ + 1, j - pos_ - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [word, c] : kNamed) {
      if (name == word) {
        out.push_back(c);
        pos_ = j + 1;
        return;
      }
    }
    uint32_t point = 0;
    if (!character_reference(name, point)) return literal_ampersand(out);
    // UTF-8 has no form for a lone surrogate. A pair written as two references is not joined: it
    // gives two U+FFFD and raises the count by two.
    if (point >= 0xD800 && point <= 0xDFFF) {
      point = 0xFFFD;
      if (report_) ++report_->surrogates;
    }
    rt::append_utf8(out, point);
    pos_ = j + 1;
  }

  // Only the "&" itself is consumed. What follows is read again as ordinary content, so "&nbsp;"
  // comes out unchanged.
  void literal_ampersand(std::string& out) {
    out.push_back('&');
    ++pos_;
  }

  // Both "#65" and "#x41" give 65. On false, which covers no digits, a foreign digit, zero and
  // values above 0x10FFFF, point is left untouched.
  static bool character_reference(std::string_view name, uint32_t& point) {
    if (name.size() < 2 || name[0] != '#') return false;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      // The name is at most eleven scalars long, so this cannot overflow.
      value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    if (value < 1 || value > 0x10FFFF) return false;
    point = static_cast<uint32_t>(value);
    return true;
  }

  std::string_view s_;
  XmlEvents& events_;
  XmlReport* report_;
  size_t pos_ = 0;
  std::string pending_;
  std::vector<Binding> bindings_;
  uint64_t binding_version_ = 0;  // changes whenever bindings_ does
  uint64_t resolved_version_ = 0;
  std::unordered_map<std::string, Value> resolved_[2];  // attribute names, element names
  std::vector<size_t> open_;  // per open element, the bindings in force before it added its own
  std::vector<std::pair<std::string_view, std::string>> raw_;  // the attributes of one tag as written
  std::vector<XmlAttribute> attributes_;
  bool any_element_ = false;
  // One budget serves the whole read, so the work of many small tags adds up instead of starting
  // anew with each.
  rt::Budget work_{kXmlReadWork, "This file is too large to read"};
};

// The kind is tested before the name is read, so text nodes do not match and are not asked for a
// name.
bool named(const Value& node, const Value& name) {
  return el::is(node) && el::name_of(node).text_view() == name.text_view();
}

}  // namespace

// The first entry is the document's own list, so back() is valid before any element has started.
XmlTreeBuilder::XmlTreeBuilder() : open_{Value::list()}, text_tag_(Value::text("text")) {}

void XmlTreeBuilder::start(const Value& name, const std::vector<XmlAttribute>& attributes) {
  rt::ValueList pairs;
  pairs.reserve(attributes.size());
  for (const XmlAttribute& a : attributes) pairs.push_back(records::xml_attribute::make(a.name, Value::text(a.value)));
  Value children = Value::list();
  open_.back().items().push_back(el::make(name, Value::list(std::move(pairs)), children));
  // The element in its parent and the entry on the stack share one list, so whatever is appended
  // here later appears in the tree already built.
  open_.push_back(std::move(children));
}

// Nothing needs attaching here, as start() has already placed the element in its parent. Elements
// left open by a truncated text are therefore in the tree too. Each call must match an earlier
// start(), or the document's own list would go.
void XmlTreeBuilder::end() { open_.pop_back(); }

void XmlTreeBuilder::text(std::string_view text) {
  open_.back().items().push_back(Value::list({text_tag_, Value::text(text)}));
}

Value XmlTreeBuilder::first_element() const {
  for (const Value& child : open_.front().items())
    if (el::is(child)) return child;
  return rt::node::absent();
}

void f_vxp_read(std::string_view text, XmlEvents& events, XmlReport* report) {
  Tokenizer(text, events, report).read();
}

Value f_vxp_parse(const Value& text, XmlReport* report) {
  XmlTreeBuilder tree;
  f_vxp_read(rt::r_text(text).text_view(), tree, report);
  return tree.first_element();
}

Value f_vxp_prefix(const Value& uri) { return Value::text(prefix_of(rt::r_text(uri).text_view())); }

Value f_vxp_child(const Value& node, const Value& name) {
  if (el::is(node))
    for (const Value& child : el::children_of(node).items())
      if (named(child, name)) return child;
  return rt::node::absent();
}

Value f_vxp_children(const Value& node, const Value& name) {
  rt::ValueList found;
  if (el::is(node))
    for (const Value& child : el::children_of(node).items())
      if (named(child, name)) found.push_back(child);
  return Value::list(std::move(found));
}

Value f_vxp_elements(const Value& node) {
  rt::ValueList found;
  if (el::is(node))
    for (const Value& child : el::children_of(node).items())
      if (el::is(child)) found.push_back(child);
  return Value::list(std::move(found));
}

// A missing attribute and an empty one look the same to the caller. Of two attributes with the
// same name the first counts.
Value f_vxp_attr(const Value& node, const Value& name) {
  if (el::is(node))
    for (const Value& pair : el::attributes_of(node).items())
      if (records::xml_attribute::name_of(pair).text_view() == name.text_view())
        return records::xml_attribute::value_of(pair);
  return Value::text("");
}

// Goes depth first and so finds the first match in document order. The node itself is not
// compared, only what lies beneath it.
Value f_vxp_descendant(const Value& node, const Value& name) {
  if (!el::is(node)) return rt::node::absent();
  // Each entry is a children list and the position of the next child in it.
  std::vector<std::pair<const rt::ValueList*, size_t>> stack{{&el::children_of(node).items(), 0}};
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    auto& [children, next] = stack.back();
    if (next >= children->size()) {
      stack.pop_back();
      continue;
    }
    // The position must advance before the push below, which may move the stack and invalidate
    // next. The child itself lives in the tree and stays valid.
    const Value& child = (*children)[next++];
    if (!el::is(child)) continue;
    if (el::name_of(child).text_view() == name.text_view()) return child;
    stack.emplace_back(&el::children_of(child).items(), 0);
  }
  return rt::node::absent();
}

void f_vxp_collect(const Value& node, const Value& list) {
  rt::r_list(list);
  std::vector<Value> stack{node};
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    Value at = std::move(stack.back());
    stack.pop_back();
    if (records::xml_text::is(at)) {
      list.items().push_back(records::xml_text::text_of(at));
    } else if (el::is(at)) {
      const rt::ValueList& children = el::children_of(at).items();
      // Pushed last to first, so that the stack gives the children back in document order.
      for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
    }
  }
}

// The pieces are joined without a separator: "<a>1<b>2</b></a>" gives "12".
Value f_vxp_text(const Value& node) {
  Value texts = Value::list();
  f_vxp_collect(node, texts);
  std::string out;
  for (const Value& t : texts.items()) out.append(t.text_view());
  return Value::text(out);
}

// Gives the position of the needle at or after start, or the length of points when there is none.
// In "abcab", looking for "ab" from 1 gives 3, and looking for "x" gives 5. An empty needle
// matches at start itself, and a negative start counts as not found.
Value f_vxp_find(const Value& points, const Value& start, const Value& needle) {
  const rt::ValueList& haystack = rt::r_list(points).items();
  Value wanted = rt::r_text_points(needle);
  const rt::ValueList& want = wanted.items();
  const int64_t length = static_cast<int64_t>(haystack.size());
  const int64_t size = static_cast<int64_t>(want.size());
  rt::Budget work = rt::Budget::unbounded();
  for (int64_t i = rt::r_int(start).as_native(); ; ++i) {
    work.spend();
    if (i < 0 || i + size > length) return Value::native(length);
    bool match = true;
    for (int64_t k = 0; k < size && match; ++k) match = rt::deep_equal(haystack[i + k], want[k]);
    if (match) return Value::native(i);
  }
}

}  // namespace velmar
