// The docx export's driver and package: document, settings, footer, styles,
// numbering, relationships, content types and core properties, and the
// paragraph and run-text writers every block writer uses. Media parts are
// named by the export (image1.png, …), never after resource keys, which
// come from outside and need not make valid part names.
#include <string>

#include "document/exchange/package/package.h"
#include "document/exchange/word/internal/export.h"
#include "document/exchange/word/word.h"
#include "document/kernel/kernel.h"
#include "document/records/rich_view.h"
#include "document/records/sheet.h"
#include "document/records/slot.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace word_export {

namespace {

Value T(std::string_view s) { return Value::text(s); }

// The code point at i of UTF-8 (or WTF-8) text; i moves past it.
uint32_t next_point(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  // The lead byte tells how many bytes follow: 0xC0 and up one, 0xE0 and up two, 0xF0 and up
  // three. Any other byte stands for itself.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
  // three following bytes.
  uint32_t p = extra == 0 ? c : c & (0x3F >> extra);
  // E2 82 AC goes 0x2, 0x82, 0x20AC. The size test ends a sequence cut off at the end of the text
  // early instead of reading past it.
  for (; extra > 0 && i < s.size(); --extra) p = (p << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return p;
}

// Normal sets no formatting of its own, so the document defaults written by styles_part() show
// through it and through the styles based on it.
constexpr std::string_view kStyles =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>";
// The block writers name these styleId values in w:pStyle, so a renamed id must change in both
// places or Word falls back to the default style. TOCHeading sets outline level 9, which means
// body text, so the contents heading stays out of the outline it would otherwise inherit from
// Heading1.
constexpr std::string_view kBlockStyles =
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"29\"/><w:qFormat/><w:pPr><w:ind w:start=\"720\" w:end=\"720\"/></w:pPr><w:rPr><w:i/><w:iCs/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"QuoteSource\"><w:name w:val=\"Quote Source\"/><w:basedOn w:val=\"Quote\"/><w:next w:val=\"Normal\"/><w:pPr><w:jc w:val=\"end\"/></w:pPr><w:rPr><w:i w:val=\"0\"/><w:iCs w:val=\"0\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Caption\"><w:name w:val=\"caption\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"35\"/><w:unhideWhenUsed/><w:qFormat/><w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:rPr><w:i/><w:iCs/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"TableTitle\"><w:name w:val=\"Table Title\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:after=\"120\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"TableText\"><w:name w:val=\"Table Text\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"40\"/></w:pPr><w:rPr><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"TableAfter\"><w:name w:val=\"Table After\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"120\" w:line=\"120\" w:lineRule=\"exact\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"34\"/><w:qFormat/><w:pPr><w:spacing w:after=\"60\"/><w:ind w:start=\"720\"/><w:contextualSpacing/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Term\"><w:name w:val=\"Term\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:after=\"60\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Figure\"><w:name w:val=\"Figure\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Caption\"/><w:pPr><w:keepNext/><w:spacing w:after=\"60\" w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"center\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Separator\"><w:name w:val=\"Separator\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"TOCHeading\"><w:name w:val=\"TOC Heading\"/><w:basedOn w:val=\"Heading1\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:qFormat/><w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr></w:style>";
constexpr std::string_view kNoteStyles =
    "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:rPr><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:rPr><w:color w:val=\"0563C1\"/><w:u w:val=\"single\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name w:val=\"footer\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/></w:rPr></w:style>";

// [unit word, number node] of a quantity under the key, or ["", absent].
std::pair<std::string, Value> quantity(const Value& format, std::string_view key) {
  Value q = get(format, key);
  // Expects an annotated node over [[unit], number]: a size of [[pt], 12] returns "pt" and the
  // node 12. Any other shape returns an empty unit, on which styles_part() uses its default.
  if (!node::tag_is(q, node::kTagAnnotated)) return {"", node::absent()};
  Value inner = node::tag_content(q);
  if (!node::is(inner, node::NodeKind::Seq) || node::seq_items(inner).size() != 2) return {"", node::absent()};
  const Value& annotations = node::seq_items(inner).front();
  const Value& number = node::seq_items(inner).back();
  if (!node::is(annotations, node::NodeKind::Seq) || node::seq_items(annotations).empty()) return {"", node::absent()};
  // Only integers and decimals pass, since callers hand the node on to scaled() for arithmetic.
  if (!node::is(number, node::NodeKind::Int) && !node::tag_is(number, node::kTagDecimal)) return {"", node::absent()};
  return {word_of(node::seq_items(annotations).front()), number};
}

std::string settings(const Export& x) {
  std::string s(f_vx_declaration().text_view());
  s += "<w:settings " + namespaces() + "><w:defaultTabStop w:val=\"720\"/><w:characterSpacingControl w:val=\"doNotCompress\"/>";
  // The special notes -1 and 0 may be named only when a footnotes part exists, so x.footnotes must
  // be filled before this runs.
  if (!x.footnotes.empty()) s += "<w:footnotePr><w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/></w:footnotePr>";
  // Compatibility mode 15 makes Word lay the document out with its modern rules instead of opening
  // it in compatibility mode.
  s += "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat></w:settings>";
  return s;
}

std::string footer(const Export& x) {
  std::string s(f_vx_declaration().text_view());
  s += "<w:ftr " + namespaces() + "><w:p><w:pPr><w:pStyle w:val=\"Footer\"/>";
  if (x.rtl) s += "<w:bidi/>";
  // A page number field in five runs: begin, instruction, separator, cached result, end. The "1"
  // is just the cached result, which Word replaces when it lays out the pages.
  s += "<w:jc w:val=\"end\"/></w:pPr><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:ftr>";
  return s;
}

// The row order is id, type, target, external. Hyperlinks pass true because their targets lie
// outside the package.
Value rel_row(std::string_view id, std::string_view type, std::string_view target, bool external) {
  return Value::list({T(id), T(type), T(target), Value::boolean(external)});
}
// Serves two tables: a part's name with its text, and a part's name with its content type. Content
// type names start with a slash, or with "#" for a file extension; the names of parts do not.
Value part_row(std::string_view name, std::string_view text) { return Value::list({T(name), T(text)}); }

}  // namespace

// ---- Shared writers ------------------------------------------------------------------

void notice(Export& x, std::string_view sentence) {
  // A linear search keeps the order of first report. Whole sentences are compared, so one that
  // contains a block kind is counted separately for each kind.
  for (auto& [s, n] : x.notices)
    if (s == sentence) {
      ++n;
      return;
    }
  x.notices.emplace_back(std::string(sentence), 1);
}

// Shared by the root elements of the parts written here, so a fragment with any of these prefixes
// is well formed in each of them.
std::string namespaces() {
  return "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
}

std::string xml(std::string_view text) { return std::string(f_vx_xml(T(text)).text_view()); }

// Turns plain text into one run. rpr is finished markup and comes first, where the schema wants
// run properties; empty text gives no run at all.
std::string run_text(Export& x, std::string_view text, std::string_view rpr) {
  if (text.empty()) return "";
  std::string out = "<w:r>" + std::string(rpr);
  std::string collected;
  // Tabs and breaks are elements beside w:t, so the text gathered so far must be closed before
  // each one to keep the order. The preserve attribute keeps spaces at the ends of a piece.
  auto flush = [&] {
    if (collected.empty()) return;
    out += "<w:t xml:space=\"preserve\">" + xml(collected) + "</w:t>";
    collected.clear();
  };
  uint32_t previous = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    uint32_t c = next_point(text, i);
    // CR LF counts as one break: in "a\r\nb" the CR writes it and the LF sees previous as 13 and
    // adds nothing. A lone LF or a lone CR also gives one break.
    if (c == 9 || c == 10 || c == 13) {
      flush();
      if (c == 9) out += "<w:tab/>";
      else if (c == 13 || previous != 13) out += "<w:br/>";
    } else if (f_vx_xml_char(c)) {
      // Copies the original bytes rather than encoding the code point again.
      collected.append(text.substr(start, i - start));
    } else {
      notice(x, "Control characters Word cannot hold were left out");
    }
    previous = c;
  }
  flush();
  return out + "</w:r>";
}

// Writes one w:p and uses up both waiting stores, x.carried and pending, so their markup appears
// exactly once. The arguments before pending are finished markup and are not escaped here.
std::string paragraph(Export& x, std::string_view style, std::string_view numbering, std::string_view indent,
                      std::string_view align, std::string_view runs, std::string& pending, Marks marks) {
  std::string props;
  // The schema fixes this order: style, numbering, bidi, indent, alignment. restyle() also relies
  // on w:pStyle being first.
  if (!style.empty()) props += "<w:pStyle w:val=\"" + std::string(style) + "\"/>";
  props += numbering;
  if (x.rtl) props += "<w:bidi/>";
  props += indent;
  props += align;
  std::string out = "<w:p>";
  if (!props.empty()) out += "<w:pPr>" + props + "</w:pPr>";
  std::string ends;
  // Carried bookmarks open before the paragraph's own and close after it, so links to blocks
  // without a paragraph land at the start of this one.
  for (const Marks& m : x.carried) {
    out += m.start;
    ends += m.end;
  }
  x.carried.clear();
  out += marks.start;
  // Goes inside the opened bookmarks and ahead of the runs; clearing the caller's string keeps
  // later paragraphs from repeating it.
  out += pending;
  pending.clear();
  out += runs;
  out += marks.end;
  out += ends;
  return out + "</w:p>";
}

std::string restyle(std::string text, std::string_view style) {
  // Matches the exact text that paragraph() produces, so the two must change together. A paragraph
  // that already has a style keeps it, which lets the innermost container win.
  if (text.starts_with("<w:p><w:pPr><w:pStyle")) return text;
  std::string tag = "<w:pStyle w:val=\"" + std::string(style) + "\"/>";
  // "<w:p><w:pPr>" is 12 characters long, so the style becomes the first property; "<w:p>" alone
  // is 5 and gets a new w:pPr.
  if (text.starts_with("<w:p><w:pPr>")) return text.insert(12, tag);
  if (text.starts_with("<w:p>")) return text.insert(5, "<w:pPr>" + tag + "</w:pPr>");
  return text;
}

// ---- Conversions ---------------------------------------------------------------------

int64_t scaled(const Value& number, int64_t factor) {
  Value v = f_ss_value(number);
  Value decimal = rt::r_get(v, Value::native(records::sheet_value::kPayload));
  // Multiplies in decimal arithmetic and rounds half up to a whole number, free of binary
  // fractions: 10.5 points times 2 is 21 half-points, and 1.15 times 240 is 276.
  Value rescaled = f_xd_rescale(f_xd_mul(decimal, Value::list({Value::native(factor), Value::native(0)})),
                                Value::native(0), T("half-up"));
  Value unscaled = rt::r_get(rescaled, Value::native(rt::rec::decimal::kUnscaled));
  return unscaled.is_native() ? unscaled.as_native() : 0;
}

// Accepts just "#" and six hex digits and returns them in upper case: "#1a2b3c" gives "1A2B3C". A
// short form such as "#abc" returns an empty string, and styles_part() then writes no colour.
std::string colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return "";
  std::string out;
  for (char c : text.substr(1)) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return "";
    out += c;
  }
  return out;
}

// A text node names the font itself, while a symbol is a generic family mapped to a common Word
// font. An empty result leaves the font out of the defaults.
std::string font(const Value& family) {
  if (node::is(family, node::NodeKind::Text)) return std::string(node::payload(family).text_view());
  std::string w = node::tag_is(family, node::kTagSymbol) ? word_of(family) : "";
  if (w == "serif") return "Cambria";
  if (w == "sans" || w == "sans-serif") return "Calibri";
  if (w == "mono" || w == "monospace") return "Consolas";
  return "";
}

// Maps a counter style to Word's number format name. One without an entry becomes decimal and is
// reported, so the list keeps its numbers.
std::string counter(Export& x, std::string_view style) {
  static constexpr std::pair<std::string_view, std::string_view> kFormats[] = {
      {"decimal", "decimal"},         {"none", "none"},           {"lower-alpha", "lowerLetter"},
      {"upper-alpha", "upperLetter"}, {"lower-roman", "lowerRoman"}, {"upper-roman", "upperRoman"}};
  for (const auto& [s, f] : kFormats)
    if (s == style) return std::string(f);
  notice(x, "Lists numbered with " + std::string(style) + " are written with decimal numbers");
  return "decimal";
}

std::string styles_part(Export& x, const Value& defaults) {
  std::string s(f_vx_declaration().text_view());
  s += "<w:styles " + namespaces() + "><w:docDefaults><w:rPrDefault><w:rPr>";
  // Run properties have a fixed schema order: fonts, bold, colour, size, language. The optional
  // pieces below keep to it.
  std::string f = font(get(defaults, "family"));
  if (!f.empty()) s += "<w:rFonts w:ascii=\"" + xml(f) + "\" w:hAnsi=\"" + xml(f) + "\"/>";
  // Compares the displayed text, so exactly 700 turns bold on and other weights are left out.
  if (display(get(defaults, "weight")) == "700") s += "<w:b/><w:bCs/>";
  std::string c = colour(x.default_colour);
  if (!c.empty()) s += "<w:color w:val=\"" + c + "\"/>";
  auto [size_unit, size] = quantity(defaults, "size");
  // Word sizes are in half-points: 11 points give 22, and a size missing or in another unit gives
  // 24, which is 12 points.
  std::string half = std::to_string(size_unit == "pt" ? scaled(size, 2) : 24);
  s += "<w:sz w:val=\"" + half + "\"/><w:szCs w:val=\"" + half + "\"/>";
  std::string lang = display(get(get(x.subject, "locale"), "language"));
  if (!lang.empty()) {
    s += "<w:lang w:val=\"" + xml(lang) + "\"";
    if (x.rtl) s += " w:bidi=\"" + xml(lang) + "\"";
    s += "/>";
  }
  auto [line_unit, line] = quantity(defaults, "line-height");
  // With the "auto" rule, line spacing is in 240ths of a line: 1.5 em gives 360, and the default
  // 276 is 1.15 lines.
  int64_t line_value = line_unit == "em" ? scaled(line, 240) : 276;
  s += "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"180\" w:line=\"" + std::to_string(line_value) +
       "\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
  s += kStyles;
  for (int n = 1; n <= 9; ++n) {
    // Headings shrink by 2 points a level from 22 and stop at 14: level 1 gives 44 half-points,
    // level 3 gives 36, and levels 5 to 9 give 28.
    std::string v = std::to_string(n), sz = std::to_string(2 * std::max(22 - 2 * (n - 1), 14));
    s += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + v + "\"><w:name w:val=\"heading " + v +
         "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"360\" w:after=\"120\"/><w:outlineLvl w:val=\"" +
         std::to_string(n - 1) + "\"/></w:pPr><w:rPr><w:sz w:val=\"" + sz + "\"/><w:szCs w:val=\"" + sz +
         "\"/></w:rPr></w:style>";
  }
  s += kBlockStyles;
  for (int n = 1; n <= 9; ++n) {
    std::string v = std::to_string(n);
    // Contents entries step in by 240 twips a level, so TOC1 starts at 0 and TOC3 at 480.
    s += "<w:style w:type=\"paragraph\" w:styleId=\"TOC" + v + "\"><w:name w:val=\"toc " + v +
         "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/><w:unhideWhenUsed/><w:pPr><w:spacing w:after=\"60\"/><w:ind w:start=\"" +
         std::to_string(240 * (n - 1)) + "\"/></w:pPr></w:style>";
  }
  s += kNoteStyles;
  return s + "</w:styles>";
}

// Gives each instance an abstract definition of its own, so two lists of the same format do not
// share a count. The schema wants every w:abstractNum before the first w:num, hence two loops.
std::string numbering_part(const Export& x) {
  std::string s(f_vx_declaration().text_view());
  s += "<w:numbering " + namespaces() + ">";
  static constexpr std::string_view kBullets[] = {"\u2022", "\u25E6", "\u25AA"};
  // Ids start at 1 and equal the position plus one, the same rule by which list() picks the
  // w:numId it writes.
  for (size_t n = 1; n <= x.numbering.size(); ++n) {
    const NumberingInstance& inst = x.numbering[n - 1];
    s += "<w:abstractNum w:abstractNumId=\"" + std::to_string(n) + "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
    for (int k = 0; k <= 8; ++k) {
      std::string text;
      // Three bullet signs take turns, so level 3 looks like level 0 again. For numbers, "%1."
      // stands for the counter of the first level, "%2." for the second; the format "none" gets no
      // text.
      if (inst.format == "bullet") text = kBullets[k % 3];
      else if (inst.format != "none") text = "%" + std::to_string(k + 1) + ".";
      // The start value belongs to the level at which the list was written; the other levels begin
      // at 1.
      s += "<w:lvl w:ilvl=\"" + std::to_string(k) + "\"><w:start w:val=\"" +
           std::to_string(k == inst.level ? inst.start : 1) + "\"/><w:numFmt w:val=\"" + inst.format +
           "\"/><w:lvlText w:val=\"" + text + "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:start=\"" +
           std::to_string(720 * (k + 1)) + "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
    }
    s += "</w:abstractNum>";
  }
  for (size_t n = 1; n <= x.numbering.size(); ++n)
    s += "<w:num w:numId=\"" + std::to_string(n) + "\"><w:abstractNumId w:val=\"" + std::to_string(n) + "\"/></w:num>";
  return s + "</w:numbering>";
}

// ---- Value helpers -------------------------------------------------------------------

Value get(const Value& n, std::string_view key) { return f_vk_get(n, T(key)); }
std::string word_of(const Value& n) { return std::string(f_ss_word(n).text_view()); }
std::string display(const Value& n) { return std::string(f_vk_display(n).text_view()); }
bool absent(const Value& n) { return node::is(n, node::NodeKind::Absent); }
Value extend(const Value& path, std::string_view step) { return f_vk_extend(path, T(step)); }
Value style_slot(const Value& style, size_t slot) { return records::read_slot(style, slot); }

}  // namespace word_export

// Writes the body first, since that fills the export record with numbering, footnotes, links,
// media and notices, and the remaining parts are built from those. Returns "package", the part
// rows and the notice texts.
Value f_vxd_export(const Value& document, const Value& subject_id) {
  using namespace word_export;
  Export x;
  x.document = document;
  x.subject_id = rt::r_text(subject_id).text_view();
  x.subject = f_vk_get(document, subject_id);
  Value defaults = get(x.subject, "defaults");
  x.rtl = word_export::word_of(get(get(x.subject, "locale"), "direction")) == "rtl";
  Value content = get(x.subject, "content");
  Value targets = f_vd_note_targets(content, Value::list());
  // The note targets are gathered from the whole content before a block is written, so they are
  // known from the first run on.
  for (const Value& t : targets.items()) x.note_targets.emplace_back(t.text_view());
  Value colour_node = get(defaults, "colour");
  if (node::is(colour_node, node::NodeKind::Text)) x.default_colour = node::payload(colour_node).text_view();
  x.default_style = f_vd_defaults(x.subject);

  Value path = Value::list({subject_id, T("content")});
  // Bookmarks are collected before any block is written, so a link can point forward. Both passes
  // start from the same path, since mark() finds a block's bookmark by its path.
  collect_bookmarks(x, content, path);
  std::string pending;
  Texts body = blocks(x, content, path, 0, x.default_style, 0, pending);
  // Bookmarks still waiting after the last block get an empty paragraph, or links to them would
  // have no target.
  if (!x.carried.empty()) body.push_back(paragraph(x, "", "", "", "", "", pending, Marks{}));
  // An A4 page with margins of 960 twips. table() derives its column widths from these figures,
  // and rIdFooter must match the relationship row below.
  std::string sect = "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"960\" w:right=\"960\" w:bottom=\"960\" w:left=\"960\" w:header=\"480\" w:footer=\"480\" w:gutter=\"0\"/>";
  if (x.rtl) sect += "<w:bidi/>";
  sect += "</w:sectPr>";
  std::string doc(f_vx_declaration().text_view());
  doc += "<w:document " + namespaces() + "><w:body>";
  // A document without content still gets one paragraph, which Word expects in a body.
  if (body.empty()) doc += "<w:p/>";
  for (const std::string& b : body) doc += b;
  // Section properties have to be the last child of w:body.
  doc += sect + "</w:body></w:document>";

  rt::ValueList rels{rel_row("rIdStyles", "styles", "styles.xml", false),
                     rel_row("rIdSettings", "settings", "settings.xml", false),
                     rel_row("rIdFooter", "footer", "footer1.xml", false)};
  rt::ValueList types{
      part_row("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
      part_row("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"),
      part_row("/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"),
      part_row("/word/footer1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"),
      part_row("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml")};

  std::string notes, note_rels;
  if (!x.footnotes.empty()) {
    // Set before the notes are written, because links and pictures are sorted by the part that
    // uses them when relationships are built.
    x.part = "footnotes";
    notes = footnotes_part(x);
    rt::ValueList rows;
    // Word resolves an r:id in the relationships of the part where it stands, so links in notes go
    // here and the document's own links are added separately below.
    for (const Link& l : x.links)
      if (l.part == "footnotes") rows.push_back(rel_row(l.id, "hyperlink", l.target, true));
    // Pictures inside notes are related through the notes part itself.
    for (const auto& [part, index] : x.part_media)
      if (part == "footnotes") rows.push_back(rel_row(x.media[index].id, "image", "media/" + x.media[index].name, false));
    // With no links or pictures in the notes, note_rels stays empty and no relationships part is
    // written for them.
    if (!rows.empty()) note_rels = f_vx_relationships(Value::list(std::move(rows))).text_view();
  }
  rt::ValueList extra;
  // Tested only after body and notes are written. The part, its relationship and its content type
  // are added together, since a package naming a part it lacks will not open properly.
  if (!x.numbering.empty()) {
    rels.push_back(rel_row("rIdNumbering", "numbering", "numbering.xml", false));
    types.push_back(part_row("/word/numbering.xml",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"));
    extra.push_back(part_row("word/numbering.xml", numbering_part(x)));
  }
  if (!notes.empty()) {
    rels.push_back(rel_row("rIdFootnotes", "footnotes", "footnotes.xml", false));
    types.push_back(part_row("/word/footnotes.xml",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"));
    extra.push_back(part_row("word/footnotes.xml", notes));
    if (!note_rels.empty()) extra.push_back(part_row("word/_rels/footnotes.xml.rels", note_rels));
  }
  for (const Link& l : x.links)
    if (l.part == "document") rels.push_back(rel_row(l.id, "hyperlink", l.target, true));
  std::vector<std::string> extensions;
  rt::ValueList pictures;
  for (size_t i = 0; i < x.media.size(); ++i) {
    const Media& m = x.media[i];
    bool in_document = false;
    // A picture gets a document relationship only when the document uses it; one used just in
    // notes was related above. Its file is added once in either case.
    for (const auto& [part, index] : x.part_media) in_document = in_document || (index == i && part == "document");
    if (in_document) rels.push_back(rel_row(m.id, "image", "media/" + m.name, false));
    // The third field marks the content as hex digits, unlike the text parts, whose rows have two
    // fields.
    pictures.push_back(Value::list({T("word/media/" + m.name), T(m.hex), T("hex")}));
    bool seen = false;
    for (const std::string& e : extensions) seen = seen || e == m.extension;
    // Content types for pictures are declared by extension, and an extension may be declared once,
    // so a second PNG adds a file but no type row.
    if (!seen) {
      extensions.push_back(m.extension);
      types.push_back(part_row("#" + m.extension, m.type));
    }
  }

  rt::ValueList parts;
  // types is moved away here, so every content type must be in the list by now; the same holds for
  // rels where the document's relationships are written.
  parts.push_back(part_row("[Content_Types].xml", f_vx_content_types(Value::list(std::move(types))).text_view()));
  // The package's own relationships lead a reader to the main document. Core properties use a full
  // type name because it lies outside the namespace of the office relationships.
  parts.push_back(part_row(
      "_rels/.rels",
      f_vx_relationships(Value::list({rel_row("rId1", "officeDocument", "word/document.xml", false),
                                      rel_row("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                              "docProps/core.xml", false)}))
          .text_view()));
  parts.push_back(part_row("docProps/core.xml",
                           f_vx_core_properties(f_vk_display(get(x.subject, "title")),
                                                f_vk_display(get(get(x.subject, "metadata"), "subject")))
                               .text_view()));
  parts.push_back(part_row("word/document.xml", doc));
  parts.push_back(part_row("word/_rels/document.xml.rels", f_vx_relationships(Value::list(std::move(rels))).text_view()));
  // Runs after the body but before the notices are read, so a notice raised while the styles are
  // written is still counted.
  parts.push_back(part_row("word/styles.xml", styles_part(x, defaults)));
  parts.push_back(part_row("word/settings.xml", settings(x)));
  parts.push_back(part_row("word/footer1.xml", footer(x)));
  for (Value& p : extra) parts.push_back(std::move(p));
  for (Value& p : pictures) parts.push_back(std::move(p));
  // Built last so that the counts are final: a sentence reported three times ends in " (3)".
  rt::ValueList texts;
  for (const auto& [s, n] : x.notices) texts.push_back(T(s + " (" + std::to_string(n) + ")"));
  return Value::list({T("package"), Value::list(std::move(parts)), Value::list(std::move(texts))});
}

}  // namespace velmar
