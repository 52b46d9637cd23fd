// What stands inside exported paragraphs: runs with their properties,
// hyperlinks (external through relationships, internal to bookmarks),
// footnote references and the footnotes part, pictures with their media
// parts, the bookmarks collected before writing, and the table of contents.
#include <string>

#include "document/exchange/package/package.h"
#include "document/exchange/word/internal/export.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/records/rich_view.h"
#include "document/records/slot.h"
#include "document/rich/rich.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::word_export {

using rt::Value;
namespace node = rt::node;

namespace {

// The walk starts at depth 0 and fails once the depth passes this limit, so children at depth 256
// are still read and those at 257 stop the export instead of using up the stack.
constexpr int kCollectDepthLimit = 256;

Value T(std::string_view s) { return Value::text(s); }
bool flag(const Value& style, size_t slot) { return style_slot(style, slot).as_bool(); }
std::string text_slot(const Value& style, size_t slot) { return std::string(style_slot(style, slot).text_view()); }

// Properties a paragraph style of ours switches on, which a run's own
// format may switch off again.
bool style_italic(std::string_view style) { return style == "Quote" || style == "Caption"; }
// rpr writes an explicit "off" for a run just where these two functions say the paragraph style is
// on. A style that gains bold or italic must be added here too, or runs that turn it off will
// still show it.
bool style_bold(std::string_view style) { return style == "TableTitle" || style == "Term"; }

// What a run's own format has explicitly turned off. False means the run said nothing or asked for
// the property, so the paragraph style's setting stands.
struct Offs {
  bool italic = false, bold = false;
};

// Writes a run's properties as differences from the document defaults, and returns an empty string
// rather than an empty w:rPr when nothing differs. The elements follow the sequence the
// WordprocessingML schema sets for run properties, so a new one has to go in at its schema
// position, not simply at the end.
std::string rpr(Export& x, const Value& style, std::string_view char_style, std::string_view para_style, Offs offs) {
  std::string p;
  if (!char_style.empty()) p += "<w:rStyle w:val=\"" + std::string(char_style) + "\"/>";
  std::string family = text_slot(style, rich::views::style::kFamily);
  if (!family.empty() && family != text_slot(x.default_style, rich::views::style::kFamily)) {
    std::string f = font(node::symbol(family));
    p += "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\"/>";
  }
  // Leaving w:b out means "inherit", so a run that turns bold off inside "TableTitle" needs the
  // explicit w:val="0". A run of weight 400 there gets it; the same run under a paragraph style
  // without bold gets nothing. A resolved style that is bold wins over the offs. Italic below
  // works the same way.
  if (flag(style, rich::views::style::kBold)) p += "<w:b/><w:bCs/>";
  else if (offs.bold && style_bold(para_style)) p += "<w:b w:val=\"0\"/><w:bCs w:val=\"0\"/>";
  if (flag(style, rich::views::style::kItalic)) p += "<w:i/><w:iCs/>";
  else if (offs.italic && style_italic(para_style)) p += "<w:i w:val=\"0\"/><w:iCs w:val=\"0\"/>";
  if (flag(style, rich::views::style::kStrikethrough)) p += "<w:strike/>";
  std::string c = colour(text_slot(style, rich::views::style::kColour));
  if (!c.empty() && c != colour(x.default_colour)) p += "<w:color w:val=\"" + c + "\"/>";
  std::string size = text_slot(style, rich::views::style::kFontSize);
  if (!size.empty() && size != text_slot(x.default_style, rich::views::style::kFontSize)) {
    // w:sz and w:szCs count in half-points, hence the doubling: a size of 12 is written as 24.
    std::string half = std::to_string(scaled(f_vk_number(T(size)), 2));
    p += "<w:sz w:val=\"" + half + "\"/><w:szCs w:val=\"" + half + "\"/>";
  }
  if (flag(style, rich::views::style::kUnderline)) p += "<w:u w:val=\"single\"/>";
  return p.empty() ? "" : "<w:rPr>" + p + "</w:rPr>";
}

// Reads the run's own format, not the resolved style, because only the former tells "turned off"
// from "not mentioned". A weight of 400 sets bold here; a weight of 700 or no weight leaves it
// false.
Offs offs_of(const Value& run) {
  Value format = get(run, "format");
  Offs o;
  Value slant = get(format, "slant");
  o.italic = !absent(slant) && word_of(slant) != "italic";
  Value weight = get(format, "weight");
  o.bold = !absent(weight) && display(weight) != "700";
  return o;
}

// The target decides between three results: a web or mail address goes through a relationship, a
// target with a collected bookmark becomes an anchor, and the rest is written as plain runs with a
// notice. collect_bookmarks must have run before, or internal links would all end in the last
// case.
std::string link(Export& x, const Value& run, const Value& style, std::string_view para_style) {
  std::string target(f_vd_reference(get(run, "to")).text_view());
  Value content = get(run, "content");
  if (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:")) {
    std::string id;
    // A relationship id is valid within one part, so an entry is reused only for the same target
    // in the same part. An address used in both the body and the footnotes gets two entries.
    for (const Link& l : x.links)
      if (l.part == x.part && l.target == target) id = l.id;
    if (id.empty()) {
      // The number counts the links of all parts together, which keeps ids distinct across them:
      // after two links in the body, the first one in the footnotes is rIdLink3.
      id = "rIdLink" + std::to_string(x.links.size() + 1);
      x.links.push_back(Link{id, target, x.part});
    }
    return "<w:hyperlink r:id=\"" + id + "\" w:history=\"1\">" + runs(x, content, style, "Hyperlink", para_style) +
           "</w:hyperlink>";
  }
  auto found = x.bookmarks.find("#" + target);
  if (found != x.bookmarks.end())
    return "<w:hyperlink w:anchor=\"" + xml(found->second) + "\" w:history=\"1\">" +
           runs(x, content, style, "Hyperlink", para_style) + "</w:hyperlink>";
  notice(x, "Links to other documents are kept as text without the link");
  return runs(x, content, style, "", para_style);
}

// A note's id is its position in note_targets plus one, so the second target has id 2. Zero can
// therefore mean "not found" here, and it does not clash with the ids -1 and 0 that footnotes_part
// gives to the separators.
std::string note_reference(Export& x, const std::string& target) {
  int64_t id = 0;
  for (size_t i = 0; i < x.note_targets.size() && id == 0; ++i)
    if (x.note_targets[i] == target) id = static_cast<int64_t>(i) + 1;
  if (id == 0) {
    notice(x, "Note references inside notes are left out");
    return "";
  }
  // A note that was already referenced is not referenced again as a footnote; later mentions
  // repeat its number as superscript text. The first mention records the note in x.footnotes,
  // which is the list footnotes_part writes from.
  for (const auto& [t, n] : x.footnotes)
    if (t == target)
      return "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>" + std::to_string(n) + "</w:t></w:r>";
  x.footnotes.emplace_back(target, id);
  return "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"" + std::to_string(id) +
         "\"/></w:r>";
}

std::string run(Export& x, const Value& r, const Value& style, std::string_view char_style, std::string_view para_style) {
  // The inherited style is resolved against this run first, and the result is what links and ruby
  // bases pass down to their own runs, so nested content builds on the formatting around it.
  Value own = f_vd_resolved_style(r, style, x.subject);
  std::string kind = word_of(get(r, "kind"));
  if (kind == "text") return run_text(x, display(get(r, "text")), rpr(x, own, char_style, para_style, offs_of(r)));
  if (kind == "break") return "<w:r><w:br/></w:r>";
  if (kind == "tab") return "<w:r><w:tab/></w:r>";
  if (kind == "link") return link(x, r, own, para_style);
  if (kind == "note") return note_reference(x, std::string(f_vd_reference(get(r, "to")).text_view()));
  if (kind == "image") notice(x, "Inline images are not included in Word yet");
  else if (kind == "field") notice(x, "Form fields are not included in Word yet");
  else if (kind == "ruby") {
    notice(x, "Ruby annotations are written as their base text only");
    return runs(x, get(r, "base"), own, char_style, para_style);
  } else if (kind == "marker") notice(x, "Index and running-head markers are not included in Word");
  else notice(x, "Inline " + kind + " content is not included in Word yet");
  return "";
}

// Converts points to EMU, 12700 to the point, so 72 becomes 914400. Empty text and text the number
// reader rejects with an ArgumentError give the fallback; other errors pass through.
int64_t emu(std::string_view text, int64_t fallback) {
  if (text.empty()) return fallback;
  try {
    return scaled(f_vk_number(T(text)), 12700);
  } catch (const rt::ArgumentError&) {
    return fallback;
  }
}

// Walks the blocks in document order and issues a bookmark name for sections and for blocks with
// an identifier. Other blocks get none, but their children are still visited. A value that is not
// a sequence, such as missing children, ends the branch quietly.
void collect(Export& x, const Value& sequence, const Value& path, int depth) {
  if (depth > kCollectDepthLimit) rt::fail("This document nests its blocks too deeply to download as Word");
  if (!node::is(sequence, node::NodeKind::Seq)) return;
  const rt::ValueList& items = node::seq_items(sequence);
  for (size_t i = 0; i < items.size(); ++i) {
    const Value& b = items[i];
    Value p = extend(path, std::to_string(i));
    std::string identifier(f_vd_identifier(b).text_view());
    if (word_of(get(b, "block")) == "section" || !identifier.empty()) {
      std::string name = "_Velmar" + std::to_string(++x.names_issued);
      // The same name is stored under two keys: the block's path, which mark and contents look up,
      // and "#" plus the identifier, which link looks up. With the path doc, content, the first
      // block's key is "doc/content/0/name". emplace keeps an existing entry, so of two blocks
      // with one identifier the first is the link target.
      x.bookmarks.emplace(key_of(extend(p, "name")), name);
      if (!identifier.empty()) x.bookmarks.emplace("#" + identifier, name);
    }
    collect(x, get(b, "children"), extend(p, "children"), depth + 1);
  }
}

}  // namespace

// Writes inline content in order and calls itself again through run for links and ruby bases. Bare
// text nodes have no format of their own, so they take the given style unchanged and pass empty
// Offs.
std::string runs(Export& x, const Value& content, const Value& style, std::string_view char_style,
                 std::string_view para_style) {
  std::string out;
  const Value items = f_vd_runs(content);
  for (const Value& r : items.items()) {
    if (node::is(r, node::NodeKind::Text))
      out += run_text(x, node::payload(r).text_view(), rpr(x, style, char_style, para_style, Offs{}));
    else
      out += run(x, r, style, char_style, para_style);
  }
  return out;
}

// Writes the notes that note_reference has recorded, so the body must be written first. The part
// opens with the two separator notes, whose ids lie below those of real notes.
std::string footnotes_part(Export& x) {
  std::string s(f_vx_declaration().text_view());
  s += "<w:footnotes " + namespaces() +
       "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>";
  const std::string kMark =
      "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>";
  // The loop counts by index and copies the target and id before writing the note, so both stay
  // valid should writing its blocks append to x.footnotes.
  for (size_t i = 0; i < x.footnotes.size(); ++i) {
    std::string target = x.footnotes[i].first;
    int64_t id = x.footnotes[i].second;
    Value note = node::absent();
    std::string name;
    size_t dot = target.find('.');
    // Only a target of exactly two steps names a note: "notes.a" gives the name "a", while
    // "notes.a.b" leaves the note absent. The footnote is still written in that case, since a
    // reference to its id already stands in the text.
    if (dot != std::string::npos && target.substr(0, dot) == "notes" && target.find('.', dot + 1) == std::string::npos) {
      name = target.substr(dot + 1);
      note = get(get(x.subject, "notes"), name);
    }
    std::string pending = kMark;
    // The container style is changed just while this note's blocks are written and put back
    // afterwards, so it does not leak into whatever is written next.
    std::string saved = x.container_style;
    x.container_style = "FootnoteText";
    Texts written = blocks(x, get(note, "children"),
                           Value::list({T(x.subject_id), T("notes"), T(name), T("children")}), 0, x.default_style, 0,
                           pending);
    x.container_style = saved;
    std::string body;
    for (std::string& t : written) body += restyle(std::move(t), "FootnoteText");
    // A note without written blocks still needs a paragraph to hold its mark, so its "doc" text is
    // used as the body.
    if (written.empty()) {
      std::string mark_text = kMark;
      body = paragraph(x, "FootnoteText", "", "", "", run_text(x, display(get(note, "doc")), ""), mark_text, Marks{});
    }
    s += "<w:footnote w:id=\"" + std::to_string(id) + "\">" + body + "</w:footnote>";
  }
  return s + "</w:footnotes>";
}

// Returns the drawing for a figure, or an empty string when it has no resource key or its media
// type is not in the table. In both cases nothing is added to the media lists.
std::string picture(Export& x, const Value& figure) {
  Value view = f_vd_figure(figure, x.subject);
  std::string key = text_slot(view, rich::views::figure::kKey);
  if (key.empty()) return "";
  std::string type = text_slot(view, rich::views::figure::kMediaType);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {{"image/png", "png"},
                                                                             {"image/jpeg", "jpeg"},
                                                                             {"image/gif", "gif"},
                                                                             {"image/bmp", "bmp"},
                                                                             {"image/webp", "webp"}};
  std::string extension;
  for (const auto& [t, e] : kTypes)
    if (t == type) extension = e;
  if (extension.empty()) return "";
  // An index equal to the list's size means "not stored yet". A resource shown several times is
  // found by its key, so its bytes are read and stored once and later pictures reuse the
  // relationship id.
  size_t index = x.media.size();
  for (size_t i = 0; i < x.media.size(); ++i)
    if (x.media[i].key == key) index = i;
  if (index == x.media.size()) {
    Value resource = f_vd_resource(x.document, T(x.subject_id), T(key));
    std::string n = std::to_string(index + 1);
    x.media.push_back(Media{key, "rIdPicture" + n, extension,
                            std::string(rt::r_get(resource, Value::native(rec::resource::kBytes)).text_view()), type,
                            "image" + n + "." + extension});
  }
  bool listed = false;
  // Media are shared across the package, but a picture has to be related from each part that shows
  // it. This list records the pairs of part and picture, without duplicates.
  for (const auto& [part, i] : x.part_media) listed = listed || (part == x.part && i == index);
  if (!listed) x.part_media.emplace_back(x.part, index);
  int64_t w = emu(text_slot(view, rich::views::figure::kWidth), 4572000);
  int64_t h = emu(text_slot(view, rich::views::figure::kHeight), 3429000);
  // Wider pictures are scaled down with their proportions kept: 12682220 by 6000000 becomes
  // 6341110 by 3000000. The height must be computed before w is overwritten, and the product is
  // taken in 128 bits so that it cannot overflow.
  if (w > 6341110) {
    h = static_cast<int64_t>(static_cast<__int128>(h) * 6341110 / w);
    w = 6341110;
  }
  // Drawing ids and bookmark ids in mark come from the same counter, so the two kinds do not share
  // a number.
  std::string id = std::to_string(++x.ids_issued);
  std::string descr = flag(view, rich::views::figure::kDecorative)
                          ? ""
                          : xml(f_vx_clean(style_slot(view, rich::views::figure::kCaption)).text_view());
  std::string cx = std::to_string(w), cy = std::to_string(h);
  std::string names = "id=\"" + id + "\" name=\"Picture " + id + "\" descr=\"" + descr + "\"";
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx + "\" cy=\"" +
         cy + "\"/><wp:docPr " + names +
         "/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr " +
         names + "/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + x.media[index].id +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

void collect_bookmarks(Export& x, const Value& sequence, const Value& path) { collect(x, sequence, path, 0); }

// Joins the steps with slashes. A position given as the text "0" and one given as the integer 0
// yield the same key, so paths built by collect match paths that carry integer positions.
std::string key_of(const Value& path) {
  std::string out;
  for (const Value& step : rt::r_list(path).items()) {
    if (!out.empty()) out += '/';
    out += step.is_text() ? std::string(step.text_view()) : std::string(rt::r_integer_text(step).text_view());
  }
  return out;
}

bool has_bookmark(const Export& x, const Value& path) { return x.bookmarks.contains(key_of(extend(path, "name"))); }

// Gives the start and end tags for the bookmark collected at this path, or empty marks if there is
// none. Each successful call takes a new id, so call it once per block written; has_bookmark asks
// without using one up.
Marks mark(Export& x, const Value& path) {
  auto found = x.bookmarks.find(key_of(extend(path, "name")));
  if (found == x.bookmarks.end()) return Marks{};
  std::string id = std::to_string(++x.ids_issued);
  return Marks{"<w:bookmarkStart w:id=\"" + id + "\" w:name=\"" + xml(found->second) + "\"/>",
               "<w:bookmarkEnd w:id=\"" + id + "\"/>"};
}

// Writes a heading and a TOC field whose stored result is the list of entries. The field opens in
// the first entry's paragraph and closes in the last one's, so with a single entry both ends stand
// in the same paragraph.
Texts contents(Export& x, const Value& b, std::string& pending) {
  if (word_of(get(b, "over")) != "sections")
    notice(x, "Contents lists of figures, tables or notes list the sections instead");
  Value depth_node = get(b, "depth");
  int64_t depth = 6;
  if (node::is(depth_node, node::NodeKind::Int)) {
    std::string d = display(depth_node);
    // Only one to three plain digits replace the default of 6; "-1" and "1234" leave it as it is.
    // The length check also keeps stoll within range.
    if (!d.empty() && d.size() < 4 && d.find_first_not_of("0123456789") == std::string::npos) depth = std::stoll(d);
  }
  Value content = get(x.subject, "content");
  Value entries = node::is(content, node::NodeKind::Seq)
                      ? f_vd_contents(Value::list(rt::ValueList(node::seq_items(content))),
                                      Value::list({T(x.subject_id), T("content")}), Value::native(0), Value::native(depth))
                      : Value::list();
  Texts out;
  out.push_back(paragraph(x, "TOCHeading", "", "", "", run_text(x, "Contents", ""), pending, Marks{}));
  const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-" +
                            std::to_string(depth) +
                            "\" \\h \\z \\u </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const rt::ValueList& list = entries.items();
  if (list.empty()) {
    // With no entries there is no paragraph to carry the field, so an empty one is written around
    // it and the field stays in the document.
    out.push_back("<w:p>" + begin + end + "</w:p>");
    return out;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& e = list[i];
    std::string name(records::read_slot(e, rich::views::contents::kText).text_view());
    // Word's built-in contents styles end at TOC 9, so deeper entries share that level.
    int64_t level = std::min<int64_t>(records::read_slot(e, rich::views::contents::kLevel).as_native(), 9);
    std::string r = run_text(x, name, "");
    // The entry's path is looked up as it stands, so it matches only if it already ends in the
    // "name" step that collect adds to its keys. An entry without a bookmark stays plain text.
    auto found = x.bookmarks.find(key_of(records::read_slot(e, rich::views::contents::kPath)));
    if (found != x.bookmarks.end()) r = "<w:hyperlink w:anchor=\"" + xml(found->second) + "\" w:history=\"1\">" + r + "</w:hyperlink>";
    std::string fresh;
    out.push_back(paragraph(x, "TOC" + std::to_string(level), "", "", "",
                            (i == 0 ? begin : "") + r + (i + 1 == list.size() ? end : ""), fresh, Marks{}));
  }
  return out;
}

}  // namespace velmar::word_export
