// The content of one Word paragraph: its runs, hyperlinks, bookmarks,
// tracked changes and wrappers become texts, note references, pictures and
// text boxes, which merge into the rich document's inline nodes. Field
// codes are skipped through a field stack shared by the paragraph's runs.
// Of a compatibility wrapper (mc:AlternateContent) one branch is read, like
// any other wrapper. The walk descends wrappers to a fixed depth; deeper
// content is dropped. Pictures and text boxes leave markers that the
// paragraph reader takes out again, so none stays inside a link.
#include <string>
#include <vector>

#include "document/exchange/package/package.h"
#include "document/exchange/word/context.h"
#include "document/exchange/word/internal/import.h"
#include "document/records/xml.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::word_import {

using rt::Value;
namespace node = rt::node;

namespace {

// The same sentence serves three cases: a picture shown by a HYPERLINK field, a marker taken out
// of a w:hyperlink, and a picture that carries a link of its own.
constexpr const char* kMarkedLink = "Links around pictures and text boxes are not kept";
// Of a field's instruction only its start decides anything here.
constexpr size_t kFieldCodeKept = 64;

// What the walk leaves behind, in document order, before anything is merged. The kind decides
// which other members mean something. The format is filled for every kind, but merge reads it for
// Text alone.
struct Piece {
  enum Kind { Text, Note, Figure, Box, Link } kind = Text;
  std::string text;  // Text: the text; Note: the note key
  RunFormat format;
  Value node;  // Figure: the figure block; Box: the w:txbxContent; Link: the w:hyperlink element
  // Filled for Link alone. merge calls itself on these pieces, so text inside a link never joins
  // the text before or after it.
  std::vector<Piece> inner;
};

// One open field: whether its instruction is still being read, and that
// instruction as far as read.
struct OpenField {
  // Cleared by the separate mark. From then on the field's shown result is read like ordinary
  // content.
  bool instruction = true;
  std::string code;
};

// Passed by reference through the whole walk of one paragraph, because a field may begin in one
// run and end in another, and a bookmark may start inside a wrapper.
struct ParagraphState {
  std::vector<OpenField> fields;
  std::vector<std::string> bookmarks;
  std::string style_raise;  // the vertical alignment the paragraph style sets
};

std::string all_text(const Value& element) { return std::string(f_vxp_text(element).text_view()); }

// Whether the run properties set a vertical alignment, and which.
bool raise_of(const Value& rpr, std::string& raise) {
  Value align = child(rpr, "w:vertAlign");
  // A missing element leaves raise untouched, so calls that go from the outermost style to the run
  // let the nearest setting win. An element without w:val still counts as set and empties it.
  if (!is_element(align)) return false;
  raise = attr(align, "w:val");
  return true;
}

// Appends the content of each text box under a drawing or a legacy
// picture (not of boxes inside boxes, which Word does not make); true when
// there was one.
bool text_boxes(Import& im, const Value& drawing, const RunFormat& f, std::vector<Piece>& pieces) {
  // The false result also steers the caller: a drawing then goes on to figure, and a legacy
  // picture ends in its notice.
  if (im.box_depth > 0) return false;
  bool found = false;
  each_element(im, drawing, [&](const Value& at) {
    if (name_of(at) != "w:txbxContent") return Visit::Below;
    // The element is stored unread. Its paragraphs are not walked here; merge only wraps it in a
    // marker for the paragraph reader.
    pieces.push_back(Piece{Piece::Box, "", f, at, {}});
    found = true;
    return Visit::Past;
  });
  return found;
}

void walk(Import& im, const Value& container, const RunFormat& style, std::vector<Piece>& pieces,
          ParagraphState& state, int depth);

void run_content(Import& im, const Value& r, const RunFormat& f, std::vector<Piece>& pieces, ParagraphState& state,
                 int depth);

// The format is built in layers: the paragraph's format, then the character style's chain from its
// root down, then the run's own properties. Each layer changes only what it states. The pieces of
// the run all get the finished format.
void run(Import& im, const Value& r, const RunFormat& style, std::vector<Piece>& pieces, ParagraphState& state,
         int depth) {
  RunFormat f = style;
  Value rpr = child(r, "w:rPr");
  // A copy, so that what one run or its character style sets does not reach the next run.
  std::string raise = state.style_raise;
  std::string_view char_style = attr(child(rpr, "w:rStyle"), "w:val");
  // An id that names no style gives an empty chain, and the run then keeps the paragraph's format.
  if (!char_style.empty())
    for (const WordStyle* s : chain(im, char_style)) {
      f = apply(im, f, s->rpr);
      raise_of(s->rpr, raise);
    }
  f = apply(im, f, rpr);
  f_vdi_lost_formatting(im.context, rpr);
  // A style's superscript is lost as well; the run's own is reported above.
  const bool styled_raise = !raise_of(rpr, raise) && (raise == "superscript" || raise == "subscript");
  // Only pieces added from here on belong to this run. A run with nothing but a note reference
  // adds no Text piece, so the usual superscript style of note marks causes no notice.
  const size_t before = pieces.size();
  run_content(im, r, f, pieces, state, depth);
  for (size_t i = before; styled_raise && i < pieces.size(); ++i)
    if (pieces[i].kind == Piece::Text && !pieces[i].text.empty()) {
      notice(im, kRaisedTextNotice);
      break;
    }
}

void run_content(Import& im, const Value& r, const RunFormat& f, std::vector<Piece>& pieces, ParagraphState& state,
                 int depth) {
  // Each call adds a separate piece, even for a single tab. merge joins them later, since the
  // pieces of one run share a format.
  auto text = [&](std::string t) { pieces.push_back(Piece{Piece::Text, std::move(t), f, Value(), {}}); };
  for (const Value& c : children(r)) {
    im.work.spend();
    if (!is_element(c)) continue;
    std::string_view n = name_of(c);
    if (n == "w:fldChar") {
      std::string_view type = attr(c, "w:fldCharType");
      // Fields may nest, so each begin adds an entry and the later marks act on the innermost one.
      // A field can also span paragraphs: a separate or end mark whose begin lies in an earlier
      // paragraph finds the stack empty and is ignored.
      if (type == "begin") state.fields.push_back(OpenField{});
      else if (type == "separate" && !state.fields.empty()) state.fields.back().instruction = false;
      else if (type == "end" && !state.fields.empty()) state.fields.pop_back();
      continue;
    }
    // This test has to come after the field marks. Placed before them it would also skip the
    // separate mark that ends the instruction, and the rest of the field would be lost.
    if (!state.fields.empty() && state.fields.back().instruction) {
      // Word may split an instruction over several elements, so the parts are joined. The size is
      // tested before the append: one long part is taken whole, and nothing more is added once 64
      // bytes are held.
      if (n == "w:instrText" && state.fields.back().code.size() < kFieldCodeKept) state.fields.back().code += all_text(c);
      continue;
    }
    if (n == "w:t") {
      text(all_text(c));
    } else if (n == "w:tab" || n == "w:ptab") {
      text("\t");
    } else if (n == "w:br" || n == "w:cr") {
      std::string_view type = attr(c, "w:type");
      // A break without a type, or with one other than page and column, is a line break within the
      // paragraph.
      if (type == "page" || type == "column") notice(im, "Page and column breaks are not kept; the document reflows");
      else text("\n");
    } else if (n == "w:noBreakHyphen") {
      // Word writes this hyphen and the soft one below as elements, not characters. The Unicode
      // characters U+2011 and U+00AD keep their behaviour in plain text.
      text("\u2011");
    } else if (n == "w:softHyphen") {
      text("\u00AD");
    } else if (n == "w:sym") {
      notice(im, "Symbol-font characters are not imported");
    } else if (n == "w:footnoteReference" || n == "w:endnoteReference") {
      // Footnotes and endnotes are numbered separately, so the prefix keeps equal ids apart: w:id
      // 2 gives footnote-2 or endnote-2, and merge refers to it as notes.footnote-2 or
      // notes.endnote-2.
      std::string key = std::string(n == "w:footnoteReference" ? "footnote-" : "endnote-") + std::string(attr(c, "w:id"));
      bool known = false;
      // The list keeps the order in which notes are first referred to, without repeats. A second
      // reference to the same note adds a piece but no key.
      for (const std::string& k : im.note_keys) known = known || k == key;
      if (!known) im.note_keys.push_back(key);
      pieces.push_back(Piece{Piece::Note, key, f, Value(), {}});
    } else if (n == "w:drawing") {
      // A group may hold a picture beside its text boxes.
      bool boxes = text_boxes(im, c, f, pieces);
      // Without this exit a shape that holds only text would go on to figure and be reported as a
      // drawing that is not imported. When a group has both, its boxes come before its picture.
      if (boxes && !is_element(f_vxp_descendant(c, T("a:blip")))) continue;
      Value fig = figure(im, c);
      // figure returns an empty list, not a map, when it can make no block. It has already given
      // its notice then.
      if (!node::is(fig, node::NodeKind::Map)) continue;
      // A HYPERLINK field makes no link, so a picture it shows loses one.
      for (const OpenField& field : state.fields)
        if (f_vdi_trim(T(field.code)).text_view().starts_with("HYPERLINK")) {
          // All open fields are looked at, not just the innermost, so a HYPERLINK is also found
          // when another field is nested in its result. One notice is enough for the picture.
          notice(im, kMarkedLink);
          break;
        }
      pieces.push_back(Piece{Piece::Figure, "", f, fig, {}});
    } else if (n == "w:pict" || n == "w:object") {
      // A legacy picture that yielded text boxes counts as read and gives no notice. A w:object is
      // not searched for boxes.
      if (n == "w:pict" && text_boxes(im, c, f, pieces)) continue;
      notice(im, "Embedded objects and legacy pictures are not imported");
    } else if (n == "w:commentReference") {
      notice(im, "Comments are not imported");
    } else if (n == "mc:AlternateContent" && depth < kWrapperDepth) {
      Value branch = alternative(im, c);
      // The branch is read as part of the same run, with the same format and field stack, so a
      // field may begin before the wrapper and end inside it.
      if (is_element(branch)) run_content(im, branch, f, pieces, state, depth + 1);
    }
  }
}

void walk(Import& im, const Value& container, const RunFormat& style, std::vector<Piece>& pieces,
          ParagraphState& state, int depth) {
  // The paragraph itself is depth 0, so containers are read up to and including kWrapperDepth.
  // run_content tests the depth before it descends, which comes to the same limit.
  if (depth > kWrapperDepth) return;
  for (const Value& c : children(container)) {
    im.work.spend();
    if (!is_element(c)) continue;
    std::string_view n = name_of(c);
    if (n == "w:r") {
      run(im, c, style, pieces, state, depth);
    } else if (n == "w:hyperlink") {
      Piece link{Piece::Link, "", style, c, {}};
      // The link collects its pieces in its own list but shares the state, so bookmarks and field
      // marks inside it still count for the paragraph.
      walk(im, c, style, link.inner, state, depth + 1);
      pieces.push_back(std::move(link));
    } else if (n == "w:bookmarkStart") {
      state.bookmarks.emplace_back(attr(c, "w:name"));
    } else if (n == "w:del" || n == "w:moveFrom") {
      // Nothing below is walked: once the change is accepted, deleted or moved-away text is no
      // longer there. Inserted and moved-to text is read like any other.
      notice(im, "Tracked changes are imported as accepted");
    } else if (n == "w:ins" || n == "w:moveTo") {
      notice(im, "Tracked changes are imported as accepted");
      walk(im, c, style, pieces, state, depth + 1);
    } else if (n == "w:fldSimple") {
      // Remembering the size lets the cut below remove this entry together with any field begun
      // inside and never ended. If a stray end mark has already removed the entry, there is
      // nothing to cut.
      const size_t open = state.fields.size();
      // The code stands in an attribute and the children are the field's result, so the entry
      // starts with its instruction already over. The code is kept so that a picture inside can
      // find a HYPERLINK.
      state.fields.push_back(OpenField{false, std::string(attr(c, "w:instr"))});
      walk(im, c, style, pieces, state, depth + 1);
      if (state.fields.size() > open) state.fields.resize(open);
    } else if (n == "w:smartTag" || n == "w:customXml" || n == "w:dir" || n == "w:bdo") {
      walk(im, c, style, pieces, state, depth + 1);
    } else if (n == "w:sdt") {
      // Without w:sdtContent this passes an absent value on, for which children gives an empty
      // list.
      walk(im, child(c, "w:sdtContent"), style, pieces, state, depth + 1);
    } else if (n == "mc:AlternateContent") {
      Value branch = alternative(im, c);
      if (is_element(branch)) walk(im, branch, style, pieces, state, depth + 1);
    } else if (n == "m:oMath" || n == "m:oMathPara") {
      notice(im, "Equations are imported as their text");
      // The equation is not read run by run, so its whole text takes the paragraph's format.
      pieces.push_back(Piece{Piece::Text, all_text(c), style, Value(), {}});
    }
  }
}

// Word gives font sizes in half-points: 21 becomes 10.5 pt.
Value quantity_pt(int64_t half_points) { return length("pt", half_points, 2); }

// Writes only what differs from base, the format the surrounding block already has. Text that
// differs in nothing becomes a plain text node instead of a map.
Value text_run(const std::string& text, const RunFormat& f, const RunFormat& base) {
  std::vector<std::pair<std::string, Value>> entries;
  if (f.colour != base.colour && !f.colour.empty()) entries.emplace_back("colour", text_node(f.colour));
  // If either one differs, the entry lists every decoration in force. A struck run in an
  // underlined base that is still underlined gets both.
  if (f.underline != base.underline || f.strike != base.strike) {
    rt::ValueList decorations;
    if (f.underline) decorations.push_back(map_of({{"kind", sym("underline")}}));
    if (f.strike) decorations.push_back(map_of({{"kind", sym("strikethrough")}}));
    if (!decorations.empty()) entries.emplace_back("decoration", seq_of(std::move(decorations)));
  }
  // The vocabulary's slants are italic and upright.
  if (f.italic != base.italic) entries.emplace_back("slant", sym(f.italic ? "italic" : "upright"));
  // Both directions are written: a run that is not bold inside a bold heading gets 400.
  if (f.bold != base.bold) entries.emplace_back("weight", node::integer(f.bold ? 700 : 400));
  // An empty family, like a size of 0 below, means that no value was found, so there is nothing to
  // write.
  if (!f.family.empty() && f.family != base.family) entries.emplace_back("family", sym(f.family));
  if (f.size > 0 && f.size != base.size) entries.emplace_back("size", quantity_pt(f.size));
  if (entries.empty()) return text_node(text);
  return map_of({{"format", map_of(entries)}, {"kind", sym("text")}, {"text", text_node(text)}});
}

// The format a link's text is compared with. The hyperlink style is laid over base, so the colour
// and underline it brings do not count as the text's own formatting. Without such a style this is
// base itself.
RunFormat link_baseline(Import& im, const RunFormat& base) {
  RunFormat f = base;
  for (const WordStyle& s : im.styles) {
    // read_styles stores names in lower case, so this finds Word's Hyperlink style. Its id may be
    // spelt differently and is used only to follow the chain.
    if (s.type != "character" || s.name != "hyperlink") continue;
    for (const WordStyle* c : chain(im, s.id)) f = apply(im, f, c->rpr);
  }
  return f;
}

// A link holds only runs: a picture or text box inside it is taken out
// (the paragraph reader places it), and the text on either side keeps the
// link.
void link(Import& im, const Value& element, rt::ValueList nodes, rt::ValueList& out) {
  Value target;
  std::string_view anchor = attr(element, "w:anchor");
  if (!anchor.empty()) {
    // An anchor leads to a place within the document and wins over a relationship id on the same
    // element.
    target = reference(f_vdi_identifier(im.context, T(anchor)).text_view());
  } else {
    std::string_view id = attr(element, "r:id");
    // Only external relationships give a target here. An id that is not found leaves the target
    // null.
    for (const Relationship& r : *im.relationships)
      if (r.id == id && r.external) target = text_node(r.target);
  }
  // Without a target only the link is lost: its text goes out bare, and markers stay in place for
  // the paragraph reader. A link without content vanishes.
  if (target.is_null() || nodes.empty()) {
    for (Value& n : nodes) out.push_back(std::move(n));
    return;
  }
  // The link content since the last marker. Text, picture, text becomes a link, the marker and a
  // second link, both with the same target.
  rt::ValueList stretch;
  auto close = [&] {
    // A marker at either end, or two in a row, would otherwise leave a link without content.
    if (!stretch.empty())
      out.push_back(map_of({{"content", seq_of(std::move(stretch))}, {"kind", sym("link")}, {"to", target}}));
    // The list was moved from, so it is cleared to a known state before it is filled again.
    stretch.clear();
  };
  for (Value& n : nodes) {
    if (!is_marker(n)) {
      stretch.push_back(std::move(n));
      continue;
    }
    close();
    notice(im, kMarkedLink);
    out.push_back(std::move(n));
  }
  close();
}

// Word often splits a sentence into many runs; neighbouring texts of equal format are joined into
// one node here. Other pieces become nodes of their own, and the order of the pieces is kept.
rt::ValueList merge(Import& im, const std::vector<Piece>& pieces, const RunFormat& base) {
  rt::ValueList out;
  std::string buffer;
  RunFormat format;
  // True only while buffer has text. The format belongs to that text and may be replaced freely
  // when this is false.
  bool holds = false;
  auto flush = [&] {
    if (holds) out.push_back(text_run(buffer, format, base));
    buffer.clear();
    holds = false;
  };
  for (const Piece& p : pieces) {
    im.work.spend();
    if (p.kind == Piece::Text) {
      if (holds && !(format == p.format)) flush();
      if (!holds) format = p.format;
      // An empty text leaves holds false, so it never makes an empty node and the next text can
      // still set the format.
      if (!p.text.empty()) {
        buffer += p.text;
        holds = true;
      }
      continue;
    }
    // The waiting text must go out before the piece's own node, or it would end up after it.
    flush();
    if (p.kind == Piece::Note) {
      out.push_back(map_of({{"kind", sym("note")}, {"to", reference("notes." + p.text)}}));
    } else if (p.kind == Piece::Figure) {
      out.push_back(figure_marker(p.node));
    } else if (p.kind == Piece::Box) {
      out.push_back(box_marker(p.node));
    } else {
      // The inner pieces are merged against the link's baseline first; link then splits the result
      // at the markers.
      link(im, p.node, merge(im, p.inner, link_baseline(im, base)), out);
    }
  }
  // The last text has no piece after it that would push it out.
  flush();
  return out;
}

}  // namespace

// A marker is a map with this one key, which the text, note and link nodes made above do not use.
// That is how the tests below tell it apart.
Value figure_marker(const Value& figure) { return map_of({{"#figure", figure}}); }
bool is_figure_marker(const Value& n) {
  return node::is(n, node::NodeKind::Map) && node::map_find(n, "#figure") != nullptr;
}
Value marked_figure(const Value& marker) { return node::map_get(marker, "#figure"); }
Value box_marker(const Value& content) { return map_of({{"#box", content}}); }
bool is_box_marker(const Value& n) { return node::is(n, node::NodeKind::Map) && node::map_find(n, "#box") != nullptr; }
Value marked_box(const Value& marker) { return node::map_get(marker, "#box"); }
bool is_marker(const Value& n) { return is_figure_marker(n) || is_box_marker(n); }

// Works with two formats: sf is how the paragraph's style makes text look, base is what its block
// shows without any entry. The walk starts from sf and merge writes the differences from base.
InlineRead runs(Import& im, const Value& p, std::string_view kind) {
  Value ppr = child(p, "w:pPr");
  std::string style(attr(child(ppr, "w:pStyle"), "w:val"));
  if (style.empty()) style = default_style(im);
  const std::vector<const WordStyle*> styles = chain(im, style);
  RunFormat sf = effective(im, defaults_rpr(im), styles);
  // Neither the document defaults nor the styles need to name a font or size, so the gaps are
  // filled before anything is compared.
  if (sf.family.empty()) sf.family = im.defaults.family;
  if (sf.size == 0) sf.size = im.defaults.size;
  RunFormat base;
  if (kind == "heading" || kind == "title") {
    // A heading's own look comes from its kind, so only runs that depart from the style get
    // entries.
    base = sf;
  } else if (kind == "normal") {
    base = im.defaults;
  } else {
    // Other kinds take family and size from their style as given, while colour, weight and the
    // rest are still compared with the defaults. With a default size of 22 half-points and a style
    // of 20, a normal paragraph's text gets a size of 10 pt, and text here gets none.
    base = im.defaults;
    base.family = sf.family;
    base.size = sf.size;
  }
  std::vector<Piece> pieces;
  ParagraphState state;
  // The order matters: document defaults first, then the styles from the root down, so the nearest
  // one that sets an alignment wins.
  raise_of(defaults_rpr(im), state.style_raise);
  for (const WordStyle* s : styles) raise_of(s->rpr, state.style_raise);
  walk(im, p, sf, pieces, state, 0);
  return InlineRead{merge(im, pieces, base), std::move(state.bookmarks)};
}

// ---- Compatibility wrappers ----------------------------------------------------------

namespace {

// Whether a branch holds what the import reads: text, a text box, an
// equation or an embedded picture.
bool readable(Import& im, const Value& branch) {
  bool found = false;
  each_element(im, branch, [&](const Value& at) {
    std::string_view n = name_of(at);
    // This is assigned anew at each element, so the search has to stop at the first hit or a later
    // element would undo it. A picture counts only with r:embed, which figure needs to find its
    // part.
    found = n == "w:t" || n == "w:txbxContent" || n == "m:oMath" || (n == "a:blip" && !attr(at, "r:embed").empty());
    return found ? Visit::Stop : Visit::Below;
  });
  return found;
}

}  // namespace

// The branches name the features they need by prefixes whose namespaces
// the reader does not keep, so a branch is judged by what it holds.
Value alternative(Import& im, const Value& wrapper) {
  // The first readable choice wins and the fallback is not looked at, since it usually repeats the
  // same content for older readers.
  for (const Value& c : children(wrapper))
    if (is_element(c) && name_of(c) == "mc:Choice" && readable(im, c)) return c;
  Value fallback = child(wrapper, "mc:Fallback");
  if (readable(im, fallback)) return fallback;
  notice(im, "Shapes and other drawings without text or pictures are not imported");
  return node::absent();
}

// ---- Pictures ------------------------------------------------------------------------

namespace {

std::string media_type(std::string_view part) {
  // Endings are compared in lower case, so image1.JPG gives image/jpeg. An unknown ending gives an
  // empty type, which figure refuses.
  std::string lower(part);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".png", "image/png"}, {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".webp", "image/webp"}, {".bmp", "image/bmp"}};
  for (const auto& [ending, type] : kTypes)
    if (std::string_view(lower).ends_with(ending)) return std::string(type);
  return "";
}

bool lower_hex(std::string_view s) {
  // Two digits make one byte, so an odd length cannot be right. Empty text passes, and upper-case
  // digits do not.
  if (s.size() % 2) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// Makes a figure block that refers to the picture in im.resources, adding it there if needed. When
// there is no usable picture it gives a notice and returns an empty list.
Value figure(Import& im, const Value& drawing) {
  std::string_view embed = attr(f_vxp_descendant(drawing, T("a:blip")), "r:embed");
  if (embed.empty()) {
    notice(im, "Drawings other than pictures (shapes, charts, text boxes) are not imported");
    return Value::list();
  }
  // Stays empty for an unknown id and for a picture that is linked from outside the package. Both
  // end in the notice below.
  std::string part;
  for (const Relationship& r : *im.relationships)
    if (r.id == embed && !r.external) part = r.target;
  namespace row_of = records::package_part;
  Value hex, digest;
  for (const Value& p : im.parts.items()) {
    im.work.spend();
    if (!p.is_list() || p.items().size() != 4 || !row_of::name(p).is_text() || row_of::name(p).text_view() != part)
      continue;
    hex = row_of::hex(p);
    digest = row_of::digest(p);
  }
  std::string type = media_type(part);
  // Everything is tested before im.resources is touched, so a refused picture leaves no entry
  // there.
  const bool usable = !part.empty() && !type.empty() && hex.is_text() && digest.is_text() &&
                      lower_hex(hex.text_view()) && lower_hex(digest.text_view());
  if (!usable) {
    notice(im, "Pictures in formats Velmar cannot show (such as EMF, WMF or TIFF) are not imported");
    return Value::list();
  }
  if (is_element(f_vxp_descendant(drawing, T("wp:anchor")))) notice(im, "Floating pictures are placed in the text flow");
  // Word links a picture on the drawing itself; a figure carries no link.
  if (!attr(f_vxp_descendant(drawing, T("a:hlinkClick")), "r:id").empty()) notice(im, kMarkedLink);

  // A part that is already stored is reused, so a picture shown twice is kept once, with the
  // extent of its first use.
  std::string key;
  for (const Resource& r : im.resources)
    if (r.part == part) key = r.key;
  if (key.empty()) {
    // The number comes from the count of resources, so keys stay distinct as long as entries are
    // only added.
    key = "picture-" + std::to_string(im.resources.size() + 1);
    Value extent = f_vxp_descendant(drawing, T("wp:extent"));
    // Word gives extents in English Metric Units, 12700 to the point: 914400 becomes 72 pt. A
    // missing or unreadable value gives 0, and the extent is then left out.
    int64_t cx = measure(attr(extent, "cx"), 12700, 0), cy = measure(attr(extent, "cy"), 12700, 0);
    std::vector<std::pair<std::string, Value>> pairs{
        {"doc", text_node("a picture imported from Word")},
        {"media-type", text_node(type)},
        {"bytes", node::bytes_hex(hex.text_view())},
        {"digest", node::tagged(node::kTagHash,
                                node::seq({text_node("sha256"), node::bytes_hex(digest.text_view())}))}};
    if (cx > 0 && cy > 0)
      pairs.emplace_back("extent", map_of({{"width", length("pt", cx, 12700)}, {"height", length("pt", cy, 12700)}}));
    im.resources.push_back(Resource{key, part, map_of(pairs)});
  }
  Value doc_pr = f_vxp_descendant(drawing, T("wp:docPr"));
  std::string name;
  // The description, Word's alternative text, is preferred, then the title, then the object's
  // name. A candidate that is empty after cleaning is passed over.
  for (const char* a : {"descr", "title", "name"}) {
    if (!name.empty()) break;
    name = f_vdi_clean(T(attr(doc_pr, a))).text_view();
  }
  if (name.empty()) name = "Picture";
  return map_of({{"block", sym("figure")},
                 {"name", seq_of({text_node(name)})},
                 {"source", reference("resources." + key)},
                 {"children", seq_of({})}});
}

}  // namespace velmar::word_import
