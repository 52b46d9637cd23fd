// One Word paragraph into paragraph items: its role from the style chain,
// outline level and numbering, its alignment and indentation, pictures
// split out, the paragraphs of its text boxes after it, table-of-contents
// field marks, and afterwards short bold paragraphs promoted to headings.
#include <algorithm>
#include <string>

#include "document/exchange/package/package.h"
#include "document/exchange/word/context.h"
#include "document/exchange/word/internal/import.h"
#include "document/kernel/kernel.h"
#include "document/sheet/sheet.h"
#include "document/records/xml.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar::word_import {

using rt::Value;
namespace node = rt::node;

namespace {

struct Role {
  std::string kind;
  int64_t number = 0;
};

struct Fields {
  std::string instruction;
  int64_t begins = 0, ends = 0;
};

// Gathers the field codes and counts the field marks in the paragraph's direct runs. A w:fldSimple
// adds its code but no marks, because it opens and closes within one element; the counts are for
// fields that can span paragraphs.
Fields fields(Import& im, const Value& p) {
  Fields f;
  for (const Value& r : children(p)) {
    if (!is_element(r) || name_of(r) != "w:r") continue;
    for (const Value& c : children(r)) {
      im.work.spend();
      if (!is_element(c)) continue;
      if (name_of(c) == "w:fldChar") {
        std::string_view type = attr(c, "w:fldCharType");
        if (type == "begin") ++f.begins;
        if (type == "end") ++f.ends;
      } else if (name_of(c) == "w:instrText") {
        f.instruction += f_vxp_text(c).text_view();
      }
    }
  }
  for (const Value& s : children(p))
    if (is_element(s) && name_of(s) == "w:fldSimple") f.instruction += attr(s, "w:instr");
  return f;
}

std::string own_style(const Import& im, const Value& ppr) {
  std::string style(attr(child(ppr, "w:pStyle"), "w:val"));
  return style.empty() ? default_style(im) : style;
}

Value style_num_pr(const std::vector<const WordStyle*>& styles) {
  // The chain ends with the paragraph's own style, so going backwards lets the nearest style win
  // over those it is based on.
  for (size_t i = styles.size(); i-- > 0;) {
    Value num = child(styles[i]->ppr, "w:numPr");
    if (is_element(num)) return num;
  }
  return node::absent();
}

std::string style_num(Import& im, const Value& ppr) {
  // Looks for the nearest style with a w:numId, unlike style_num_pr, which stops at the nearest
  // w:numPr even if that one sets just a level.
  std::vector<const WordStyle*> styles = chain(im, own_style(im, ppr));
  for (size_t i = styles.size(); i-- > 0;) {
    Value id = child(child(styles[i]->ppr, "w:numPr"), "w:numId");
    if (is_element(id)) return std::string(attr(id, "w:val"));
  }
  return "";
}

int64_t list_level(std::string_view text) { return std::clamp<int64_t>(whole(text, 0), 0, 8); }

Role role_of(Import& im, const Value& p) {
  Value ppr = child(p, "w:pPr");
  std::vector<const WordStyle*> styles = chain(im, own_style(im, ppr));
  std::string own = styles.empty() ? "" : styles.back()->name;
  // The order of the tests decides the role. Title and contents names are compared with the
  // paragraph's own style alone, before the outline level, so a title that has an outline level
  // does not become a heading.
  if (own == "title") return {"title"};
  if (own == "toc heading") return {"toc-heading"};
  if (own.starts_with("toc ")) return {"toc-entry"};
  std::string outline = ppr_value(ppr, styles, "w:outlineLvl", "w:val");
  if (!outline.empty()) {
    // Word counts outline levels from 0, so 0 gives heading 1 and 8 gives heading 9. A value of 9
    // means body text and makes no heading here.
    int64_t n = whole(outline, 9);
    if (n >= 0 && n < 9) return {"heading", n + 1};
  }
  for (const WordStyle* s : styles) {
    std::string_view n = s->name;
    // The size test admits exactly one digit after the space: "heading 3" passes and "heading 10"
    // does not.
    if (n.starts_with("heading ") && n.size() == 9 && n[8] >= '1' && n[8] <= '9') return {"heading", n[8] - '0'};
  }
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"quote", "quote"},     {"intense quote", "quote"}, {"quote source", "quote-source"},
      {"caption", "caption"}, {"table title", "table-title"}, {"code", "code"},
      {"separator", "separator"}, {"term", "term"},       {"footer", "skip"},
      {"header", "skip"},     {"table after", "skip"}};
  // Going from the own style back to its bases lets a custom style built on "quote" take the quote
  // role, unless a nearer style has a role of its own.
  for (size_t i = styles.size(); i-- > 0;)
    for (const auto& [name, kind] : kNamed)
      if (styles[i]->name == name) return {std::string(kind)};
  Value num = child(ppr, "w:numPr");
  if (!is_element(num)) num = style_num_pr(styles);
  std::string_view id = attr(child(num, "w:numId"), "w:val");
  // A number id of 0 is how Word switches numbering off, so such a paragraph goes on to the tests
  // below instead of becoming a list item.
  if (!id.empty() && id != "0") return {"list", list_level(attr(child(num, "w:ilvl"), "w:val"))};
  for (const WordStyle* s : styles)
    if (s->name == "list paragraph") return {"continuation"};
  return {"normal"};
}

std::vector<std::pair<std::string, Value>> paragraph_format(const Value& p, std::string_view role) {
  std::vector<std::pair<std::string, Value>> out;
  Value ppr = child(p, "w:pPr");
  std::string_view jc = attr(child(ppr, "w:jc"), "w:val");
  if (jc == "center") out.emplace_back("align", sym("center"));
  else if (jc == "right" || jc == "end") out.emplace_back("align", sym("end"));
  else if (jc == "both" || jc == "distribute") out.emplace_back("align", sym("justify"));
  // Indentation is kept for normal paragraphs alone, and group depends on it there to tell a
  // definition from running text.
  if (role == "normal") {
    Value ind = child(ppr, "w:ind");
    std::string_view start = attr(ind, "w:start");
    if (start.empty()) start = attr(ind, "w:left");
    if (!start.empty()) {
      // Twips are twentieths of a point, so 720 becomes 36pt. Zero and negative indents add no
      // pair.
      int64_t twips = measure(start, 20, 0);
      if (twips > 0) out.emplace_back("indent-start", length("pt", twips, 20));
    }
  }
  return out;
}

int64_t toc_depth(std::string_view text) {
  // Reads the upper end of the level range. For \o "1-3" the text after the quote starts with 1,
  // the scan stops at the hyphen, and the digit after it gives 3. A missing range gives 3, and
  // "1-12" is held to 9. The digit limit keeps the number from overflowing.
  size_t at = text.find("\\o \"");
  if (at == std::string_view::npos) return 3;
  std::string_view rest = text.substr(at + 4);
  size_t stop = 0;
  while (stop < rest.size() && stop < 6 && rest[stop] != '-' && rest[stop] != '"') ++stop;
  if (stop >= rest.size() || rest[stop] != '-') return 3;
  int64_t depth = 0;
  size_t i = stop + 1, digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 6) depth = depth * 10 + (rest[i++] - '0'), ++digits;
  if (digits == 0) depth = 3;
  return std::clamp<int64_t>(depth, 1, 9);
}

bool is_figure(const Value& n) { return is_figure_marker(n); }

// Notes and links count as content even where they show no text, so own_items keeps a paragraph
// that is blank apart from one.
bool is_mark(const Value& n) {
  if (!node::is(n, node::NodeKind::Map)) return false;
  std::string kind = word_of(get(n, "kind"));
  return kind == "note" || kind == "link";
}

std::string plain(const rt::ValueList& nodes) {
  std::string out;
  for (const Value& n : nodes) {
    if (node::is(n, node::NodeKind::Text)) out += node::payload(n).text_view();
    else if (node::is(n, node::NodeKind::Map)) {
      Value t = get(n, "text");
      if (node::is(t, node::NodeKind::Text)) out += node::payload(t).text_view();
    }
  }
  return out;
}

bool has_marks(const rt::ValueList& nodes) {
  for (const Value& n : nodes)
    if (is_mark(n)) return true;
  return false;
}

Item para(std::string role, rt::ValueList nodes, std::vector<std::pair<std::string, Value>> format, std::string anchor,
          const Value& p) {
  Item it;
  it.kind = Item::Para;
  it.role = std::move(role);
  // Must come before the next line, which moves the nodes away.
  it.plain = plain(nodes);
  it.inlines = std::move(nodes);
  it.format = std::move(format);
  it.anchor = std::move(anchor);
  it.node = p;
  return it;
}

bool blank(std::string_view s) { return trim(s).empty(); }

bool heading_line(const Item& it) {
  if (it.kind != Item::Para || it.role != "normal") return false;
  std::string t = trim(it.plain);
  // The length is counted in code points, not bytes, so the limit of 80 is the same for all
  // scripts.
  int64_t n = rt::r_length(rt::r_text_points(T(t))).as_native();
  if (n < 1 || n > 80) return false;
  if (t.find_first_of("\n\r\t") != std::string::npos) return false;
  char last = t.back();
  if (last == '.' || last == '!' || last == '?' || last == ',' || last == ';') return false;
  // Any visible text must have weight 700, while blank pieces may have any weight. Plain text
  // nodes carry no format, so visible text in one rules the line out. The length test above
  // already made sure that something visible exists.
  for (const Value& v : it.inlines) {
    if (node::is(v, node::NodeKind::Text)) {
      if (!blank(node::payload(v).text_view())) return false;
      continue;
    }
    if (!node::is(v, node::NodeKind::Map) || word_of(get(v, "kind")) != "text") return false;
    if (f_vk_display(get(get(v, "format"), "weight")).text_view() == "700") continue;
    Value text = get(v, "text");
    if (!blank(f_vk_display(text).text_view())) return false;
  }
  return true;
}

// The paragraph's own items; the text boxes it holds go to `boxes`.
Items own_items(Import& im, const Value& p, bool nested, std::vector<Value>& boxes) {
  Items out;
  Fields f = fields(im, p);
  // The paragraph that opens the contents yields just this mark, with its field balance as the
  // count: 1 when the field runs on into later paragraphs, 0 when it closes here.
  if (!nested && trim(f.instruction).starts_with("TOC")) {
    Item it;
    it.kind = Item::TocBegin;
    it.depth = toc_depth(f.instruction);
    it.count = f.begins - f.ends;
    out.push_back(std::move(it));
    return out;
  }
  Role role = role_of(im, p);
  if (role.kind == "toc-heading" || role.kind == "toc-entry" || role.kind == "skip") {
    Item it;
    // These paragraphs lose their text but still report their field balance, since the contents
    // field may close in one of them. body would otherwise go on dropping what follows.
    it.kind = Item::TocEnd;
    it.count = f.ends - f.begins;
    out.push_back(std::move(it));
    return out;
  }
  InlineRead read = runs(im, p, nested && role.kind == "normal" ? "cell" : role.kind);
  if (!im.pending_bookmarks.empty()) {
    // Names from before the paragraph go first, so they win when the anchor is chosen below.
    read.bookmarks.insert(read.bookmarks.begin(), im.pending_bookmarks.begin(), im.pending_bookmarks.end());
    im.pending_bookmarks.clear();
  }
  rt::ValueList nodes;
  for (Value& n : read.nodes) {
    if (is_box_marker(n)) boxes.push_back(marked_box(n));
    else nodes.push_back(std::move(n));
  }
  // The first bookmark that some link points to becomes the anchor; the others are passed over,
  // and no identifier is requested for them.
  std::string anchor;
  for (const std::string& name : read.bookmarks) {
    bool target = false;
    for (const std::string& t : im.link_targets) target = target || t == name;
    if (target) {
      anchor = f_vdi_identifier(im.context, T(name)).text_view();
      break;
    }
  }
  // The mark goes ahead of the paragraph's own text. body then closes the contents before it
  // reaches that text and keeps it.
  if (f.ends > f.begins) {
    Item it;
    it.kind = Item::TocEnd;
    it.count = f.ends - f.begins;
    out.push_back(std::move(it));
  }
  bool figures = false;
  for (const Value& n : nodes) figures = figures || is_figure(n);
  // A paragraph with pictures is split at each one, in order: text, picture, text gives a Para, a
  // Block and a Para. Stretches without visible text or marks are left out, and the role gives way
  // to "normal".
  if (figures) {
    rt::ValueList stretch;
    auto flush = [&] {
      if (!blank(plain(stretch)) || has_marks(stretch))
        out.push_back(para("normal", stretch, paragraph_format(p, "normal"), "", p));
      stretch.clear();
    };
    for (const Value& n : nodes) {
      if (!is_figure(n)) {
        stretch.push_back(n);
        continue;
      }
      flush();
      Item it;
      it.kind = Item::Block;
      it.node = marked_figure(n);
      it.figure = true;
      out.push_back(std::move(it));
    }
    flush();
    return out;
  }
  std::string text = plain(nodes);
  // An empty paragraph with a bottom border is how a horizontal rule is often drawn in Word, so it
  // counts as a separator too.
  if (role.kind == "separator" || (nodes.empty() && is_element(child(child(child(p, "w:pPr"), "w:pBdr"), "w:bottom")))) {
    Item it;
    it.kind = Item::Block;
    it.node = map_of({{"block", sym("separator")}});
    out.push_back(std::move(it));
    return out;
  }
  // Blank code paragraphs with nodes are kept, because whitespace lines matter there.
  if (nodes.empty() || (blank(text) && role.kind != "code" && !has_marks(nodes))) return out;
  auto format = paragraph_format(p, role.kind);
  Value num = child(child(p, "w:pPr"), "w:numPr");
  if (role.kind == "heading" && !nested) {
    Item it;
    it.kind = Item::Heading;
    it.level = role.number;
    it.inlines = std::move(nodes);
    it.anchor = anchor;
    // Numbering is read from the paragraph itself, not its style, so a heading numbered through
    // its style has an empty num_id and is not turned into a list item by body.
    std::string_view id = attr(child(num, "w:numId"), "w:val");
    it.num_id = id == "0" ? "" : std::string(id);
    it.num_level = list_level(attr(child(num, "w:ilvl"), "w:val"));
    it.format = std::move(format);
    out.push_back(std::move(it));
    return out;
  }
  // Lists are read in table cells as in the body; notes keep theirs as paragraphs.
  if (role.kind == "list" && (!nested || im.table_depth > 0)) {
    Item it;
    it.kind = Item::ListItem;
    std::string id = is_element(num) ? std::string(attr(child(num, "w:numId"), "w:val")) : "";
    // The paragraph may set just a level, or leave numbering to its style altogether; the list id
    // then comes from the style chain.
    if (id.empty()) id = style_num(im, child(p, "w:pPr"));
    it.num_id = id;
    it.level = role.number;
    it.inlines = std::move(nodes);
    it.format = std::move(format);
    it.anchor = anchor;
    out.push_back(std::move(it));
    return out;
  }
  out.push_back(para(role.kind, std::move(nodes), std::move(format), anchor, p));
  return out;
}

}  // namespace

Value inline_list(const Item& item) { return Value::list(rt::ValueList(item.inlines)); }

// A text box's paragraphs follow the paragraph that anchors it, read like
// the paragraphs around it.
Items paragraph(Import& im, const Value& p, bool nested) {
  std::vector<Value> boxes;
  Items out = own_items(im, p, nested, boxes);
  for (const Value& box : boxes) {
    notice(im, "Text boxes are imported as paragraphs in the text flow");
    // The counter is raised around the nested walk, which can come back to this function for boxes
    // inside the box, and restored once that walk returns.
    ++im.box_depth;
    Items inner = body(im, box, nested);
    --im.box_depth;
    for (Item& it : inner) out.push_back(std::move(it));
  }
  return out;
}

void inferred_headings(Import& im, Items& items) {
  // A promoted line takes the level of the last real heading, or 1 before there is one. After a
  // level 2 heading, a bold line therefore opens a sibling section at level 2. The first content
  // item is not promoted, even if it is a short bold line; a table in front of it does not count
  // as content for this test.
  int64_t level = 1;
  bool first = true;
  for (Item& it : items) {
    im.work.spend();
    if (it.kind == Item::Heading) {
      level = it.level;
    } else if (it.kind == Item::Para && !first && heading_line(it)) {
      Item h;
      h.kind = Item::Heading;
      h.level = level;
      h.inlines = std::move(it.inlines);
      h.anchor = std::move(it.anchor);
      h.format = std::move(it.format);
      it = std::move(h);
      notice(im, "Short paragraphs set entirely in bold are imported as section headings");
    }
    if (it.kind == Item::Para || it.kind == Item::Heading || it.kind == Item::ListItem || it.kind == Item::Block)
      first = false;
  }
}

}  // namespace velmar::word_import
