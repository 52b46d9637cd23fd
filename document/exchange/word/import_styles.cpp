// Word styles, theme fonts, run properties into formats, measures and the
// document's defaults, and the small helpers every import step shares.
// Style chains are bounded at 24 steps, which is also the only guard
// against styles based on each other.
#include <string>
#include <string_view>

#include "document/exchange/package/package.h"
#include "document/exchange/word/context.h"
#include "document/exchange/word/internal/import.h"
#include "document/kernel/kernel.h"
#include "document/sheet/sheet.h"
#include "document/kernel/kernel.h"
#include "document/records/xml.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::word_import {

using rt::Value;
namespace node = rt::node;
namespace el = records::xml_element;

namespace {

// Counted from the requested style towards its root, so a longer chain loses its far end, never
// the style itself.
constexpr int kChainLimit = 24;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Changes ASCII letters alone and leaves the bytes of other UTF-8 characters as they are, whatever
// the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// [digits with sign, decimals] of a plain decimal, or false.
bool decimal(std::string_view s, __int128& value, int& scale) {
  bool negative = false;
  if (s.starts_with('-')) {
    negative = true;
    s.remove_prefix(1);
  }
  // The point is dropped and its place counted: -12.50 gives the value -1250 and the scale 2.
  value = 0;
  scale = 0;
  bool point = false, digits = false;
  int count = 0;
  for (char c : s) {
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (++count > 24) return false;  // beyond any measure a package means
    digits = true;
    value = value * 10 + (c - '0');
    if (point) ++scale;
  }
  // A lone sign or point, or empty text, is no number.
  if (!digits) return false;
  if (negative) value = -value;
  return true;
}

// n / 10^k rounded half-even.
int64_t round_half_even(__int128 n, int k) {
  __int128 d = 1;
  for (int i = 0; i < k; ++i) d *= 10;
  bool negative = n < 0;
  // Rounding works on the magnitude, so negative values mirror positive ones.
  if (negative) n = -n;
  __int128 q = n / d, r = n % d;
  // An exact half goes to the even neighbour: 25 with k 1 gives 2, and 35 gives 4.
  if (2 * r > d || (2 * r == d && (q % 2) == 1)) ++q;
  // The quotient can be larger than 64 bits hold, so it is capped before the cast.
  if (q > static_cast<__int128>(INT64_MAX)) q = INT64_MAX;
  return static_cast<int64_t>(negative ? -q : q);
}

// A font named directly wins over a theme font. An empty result means that these properties set no
// font, and callers then keep the one they had.
std::string font_of(const Import& im, const Value& rpr) {
  Value fonts = child(rpr, "w:rFonts");
  if (!is_element(fonts)) return "";
  std::string_view ascii = attr(fonts, "w:ascii");
  if (!ascii.empty()) return std::string(ascii);
  std::string_view theme = attr(fonts, "w:asciiTheme");
  // Theme values such as minorHAnsi and minorBidi differ only after the start, which is all that
  // is needed to choose between the two fonts.
  if (theme.starts_with("minor")) return im.minor_font;
  if (theme.starts_with("major")) return im.major_font;
  return "";
}

// Gives its notice once for each distinct font name.
void font_seen(Import& im, const std::string& font) {
  for (const std::string& f : im.fonts_seen)
    if (f == font) return;
  im.fonts_seen.push_back(font);
  notice(im, "Fonts are imported as serif, sans-serif or monospace families");
}

// Callers take 1 as on, 0 as off and a negative result as nothing stated, which leaves the earlier
// formatting in force.
int on_off(const Value& element) { return f_vdi_flag(element); }

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------

bool is_element(const Value& v) { return el::is(v); }
std::string_view name_of(const Value& element) { return el::name_of(element).text_view(); }

// A missing attribute, an empty one and a value that is no element all give an empty view, so
// calls can be nested without tests between them. The view borrows its text and must not outlive
// the element.
std::string_view attr(const Value& element, std::string_view name) {
  if (!el::is(element)) return {};
  for (const Value& pair : el::attributes_of(element).items())
    if (records::xml_attribute::name_of(pair).text_view() == name)
      return records::xml_attribute::value_of(pair).text_view();
  return {};
}

// Looks at direct children only and returns the first match. The absent value it gives otherwise
// can be passed to child, attr and children again.
Value child(const Value& element, std::string_view name) {
  if (el::is(element))
    for (const Value& c : el::children_of(element).items())
      if (el::is(c) && el::name_of(c).text_view() == name) return c;
  return node::absent();
}

const rt::ValueList& children(const Value& element) {
  // The function returns a reference, so the empty list has to outlive the call.
  static const Value kNone = Value::list();
  return el::is(element) ? el::children_of(element).items() : kNone.items();
}

void notice(Import& im, std::string_view sentence) { f_vdi_notice(im.context, T(sentence)); }

std::string trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

int64_t whole(std::string_view s, int64_t fallback) {
  bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  // Fifteen digits always fit into 64 bits. The sign is already removed here, so a lone minus also
  // gives the fallback.
  if (s.empty() || s.size() > 15) return fallback;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

Value T(std::string_view s) { return Value::text(s); }
Value text_node(std::string_view s) { return node::text(s); }
Value sym(std::string_view s) { return node::symbol(s); }
Value reference(std::string_view target) { return node::tagged(node::kTagReference, node::text(target)); }

// This form suits a fixed set of keys; the one below takes a list built up entry by entry when
// some keys depend on conditions. Both keep the given order.
Value map_of(std::initializer_list<std::pair<std::string_view, Value>> pairs) {
  rt::ValueList out;
  out.reserve(pairs.size());
  for (const auto& [k, v] : pairs) out.push_back(node::pair(node::text(k), v));
  return node::map(std::move(out));
}

Value map_of(const std::vector<std::pair<std::string, Value>>& pairs) {
  rt::ValueList out;
  out.reserve(pairs.size());
  for (const auto& [k, v] : pairs) out.push_back(node::pair(node::text(k), v));
  return node::map(std::move(out));
}

Value seq_of(rt::ValueList items) { return node::seq(std::move(items)); }

void seq_push(const Value& seq, Value item) { node::payload(seq).items().push_back(std::move(item)); }

Value get(const Value& n, std::string_view key) { return f_vk_get(n, T(key)); }

std::string word_of(const Value& n) { return std::string(f_ss_word(n).text_view()); }

// ---- Styles --------------------------------------------------------------------------

void read_styles(Import& im, const Value& main_rels) {
  // The theme fonts are read first and do not depend on the styles part, so they are set even when
  // the function returns early. Missing elements leave them empty.
  Value theme = f_vdi_related_xml(im.parts, main_rels, T("theme"));
  Value scheme = child(child(theme, "a:themeElements"), "a:fontScheme");
  im.minor_font = attr(child(child(scheme, "a:minorFont"), "a:latin"), "typeface");
  im.major_font = attr(child(child(scheme, "a:majorFont"), "a:latin"), "typeface");

  Value root = f_vdi_related_xml(im.parts, main_rels, T("styles"));
  if (!is_element(root)) return;
  Value doc_defaults = child(root, "w:docDefaults");
  // The document defaults are kept as a style with a reserved id, so find_style can fetch them.
  // Their type keeps them out of searches for paragraph and character styles.
  WordStyle defaults{"#defaults", "defaults", "", "",
                     child(child(doc_defaults, "w:pPrDefault"), "w:pPr"),
                     child(child(doc_defaults, "w:rPrDefault"), "w:rPr"), false};
  im.styles.push_back(std::move(defaults));
  for (const Value& s : children(root)) {
    im.work.spend();
    if (!is_element(s) || name_of(s) != "w:style") continue;
    std::string_view d = attr(s, "w:default");
    // The name is stored in lower case for comparisons, while ids stay as written because
    // w:basedOn and the style references must match them exactly.
    im.styles.push_back(WordStyle{std::string(attr(s, "w:styleId")), std::string(attr(s, "w:type")),
                                  lower(attr(child(s, "w:name"), "w:val")),
                                  std::string(attr(child(s, "w:basedOn"), "w:val")), child(s, "w:pPr"),
                                  child(s, "w:rPr"), d == "1" || d == "true"});
  }
}

// The first of several styles with the same id wins. The pointer leads into im.styles, so no style
// may be added while one is held.
const WordStyle* find_style(const Import& im, std::string_view id) {
  for (const WordStyle& s : im.styles)
    if (s.id == id) return &s;
  return nullptr;
}

// Returns the chain root first, so applying it in order lets the nearest style win: a Heading1
// based on Normal gives Normal, then Heading1. Document defaults are not part of it and are
// applied separately by the callers.
std::vector<const WordStyle*> chain(Import& im, std::string_view id) {
  std::vector<const WordStyle*> out;
  std::string at(id);
  for (int steps = 0; !at.empty() && steps < kChainLimit; ++steps) {
    im.work.spend();
    const WordStyle* s = find_style(im, at);
    // An unknown base ends the chain, and the styles found so far still count.
    if (!s) break;
    out.insert(out.begin(), s);
    at = s->based_on;
  }
  return out;
}

// The first paragraph style marked as default. An empty result leads to an empty chain.
std::string default_style(const Import& im) {
  for (const WordStyle& s : im.styles)
    if (s.type == "paragraph" && s.is_default) return s.id;
  return "";
}

Value defaults_rpr(const Import& im) {
  const WordStyle* d = find_style(im, "#defaults");
  return d ? d->rpr : node::absent();
}

Value defaults_ppr(const Import& im) {
  const WordStyle* d = find_style(im, "#defaults");
  return d ? d->ppr : node::absent();
}

// Lays one set of run properties over a format. Whatever the set does not mention keeps its value,
// so the result depends on the order of the calls.
RunFormat apply(Import& im, RunFormat f, const Value& rpr) {
  if (!is_element(rpr)) return f;
  std::string font = font_of(im, rpr);
  if (!font.empty()) {
    f.family = generic(font);
    font_seen(im, font);
  }
  std::string_view sz = attr(child(rpr, "w:sz"), "w:val");
  // Sizes are held in half-points: 24 and 12pt both give 24. An unreadable size keeps the earlier
  // one.
  if (!sz.empty()) f.size = measure(sz, 2, f.size);
  if (int b = on_off(child(rpr, "w:b")); b >= 0) f.bold = b == 1;
  if (int i = on_off(child(rpr, "w:i")); i >= 0) f.italic = i == 1;
  Value u = child(rpr, "w:u");
  if (is_element(u)) {
    std::string_view v = attr(u, "w:val");
    // This is a kind of line, not an on/off flag: none and 0 turn it off, and other kinds become a
    // plain underline.
    f.underline = v != "none" && v != "0";
  }
  Value strike = child(rpr, "w:strike");
  // Double strikethrough is looked at only when the single one is not stated, and it becomes the
  // same single flag.
  if (!is_element(strike)) strike = child(rpr, "w:dstrike");
  if (int s = on_off(strike); s >= 0) f.strike = s == 1;
  Value colour = child(rpr, "w:color");
  if (is_element(colour)) {
    std::string_view v = attr(colour, "w:val");
    // An empty colour stands for automatic, and a value that is not six characters long is treated
    // the same. 1F497D becomes #1f497d.
    f.colour = v == "auto" || rt::r_length(rt::r_text_points(T(v))).as_native() != 6 ? "" : "#" + lower(v);
  }
  return f;
}

// rpr lies underneath, usually the document defaults, and the styles are laid over it from the
// root down.
RunFormat effective(Import& im, const Value& rpr, const std::vector<const WordStyle*>& styles) {
  RunFormat f = apply(im, RunFormat{}, rpr);
  for (const WordStyle* s : styles) f = apply(im, f, s->rpr);
  return f;
}

std::string generic(std::string_view font) {
  static constexpr std::string_view kMono[] = {"courier", "consolas", "menlo", "monaco", "lucida console",
                                               "source code", "fira code", "jetbrains mono", "noto sans mono"};
  static constexpr std::string_view kSerif[] = {"times", "cambria", "georgia", "garamond", "book antiqua",
                                                "palatino", "baskerville", "noto serif", "constantia",
                                                "century", "minion", "bookman"};
  // Only the start of the name is compared, so Courier New counts as mono and Times New Roman as
  // serif. A name on neither list, such as Calibri, becomes sans.
  std::string name = lower(font);
  for (std::string_view p : kMono)
    if (std::string_view(name).starts_with(p)) return "mono";
  for (std::string_view p : kSerif)
    if (std::string_view(name).starts_with(p)) return "serif";
  return "sans";
}

// Returns the measure in units of 1/factor point. A plain number is taken to be in that unit
// already; a number with a unit is converted. With factor 20, 1440, 1in and 2.54cm all give 1440.
int64_t measure(std::string_view text, int64_t factor, int64_t fallback) {
  std::string t = trim(text);
  // The shortest measure with a unit is one digit and two letters.
  if (t.size() >= 3) {
    std::string unit = lower(std::string_view(t).substr(t.size() - 2));
    // Points per unit as [unscaled, scale].
    __int128 per = 0;
    // Inches and picas are whole numbers of points. Metric units have no finite decimal and carry
    // twelve places, which the final rounding takes off together with those of the number.
    int per_scale = 0;
    if (unit == "pt") per = 1;
    else if (unit == "in") per = 72;
    else if (unit == "pc" || unit == "pi") per = 12;
    else if (unit == "cm") per = 28346456692913, per_scale = 12;
    else if (unit == "mm") per = 2834645669291, per_scale = 12;
    if (per != 0) {
      __int128 n;
      int scale;
      // A known unit after something that is no number gives the fallback and is not tried as a
      // plain number.
      if (!decimal(std::string_view(t).substr(0, t.size() - 2), n, scale)) return fallback;
      return round_half_even(n * per * factor, scale + per_scale);
    }
  }
  return whole(text, fallback);
}

Value length(std::string_view unit, int64_t v, int64_t d) {
  int k = 0;
  __int128 value = v;
  // Decimal places are added until the division comes out even, at most six. For 276 and 240 it
  // stops at 27600 with two places, which gives 1.15. One third is cut to 0.333333. The divisor d
  // must not be zero.
  while (value % d != 0 && k < 6) {
    value *= 10;
    ++k;
  }
  __int128 q = value / d;
  // Zeros at the end can remain only when the six places ran out, since an even division stops at
  // the fewest places.
  while (k > 0 && q % 10 == 0) {
    q /= 10;
    --k;
  }
  Value number = k == 0 ? node::integer(static_cast<int64_t>(q))
                        : node::decimal(Value::native(-k), Value::native(static_cast<int64_t>(q)));
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({sym(unit)}), number}));
}

std::string ppr_value(const Value& direct, const std::vector<const WordStyle*>& styles, std::string_view name,
                      std::string_view attribute) {
  Value own = child(direct, name);
  if (is_element(own)) return std::string(attr(own, attribute));
  // The chain is root first, so it is searched from the end to find the nearest style that has the
  // element.
  for (size_t i = styles.size(); i-- > 0;) {
    Value c = child(styles[i]->ppr, name);
    if (is_element(c)) return std::string(attr(c, attribute));
  }
  return "";
}

Value document_defaults(Import& im) {
  std::vector<const WordStyle*> styles = chain(im, default_style(im));
  // Document defaults first, then the default paragraph style's chain, so the last font and the
  // last readable size win in the loop below.
  std::vector<Value> rprs{defaults_rpr(im)};
  for (const WordStyle* s : styles) rprs.push_back(s->rpr);
  std::string font;
  int64_t size = 0;
  for (const Value& rpr : rprs) {
    std::string f = font_of(im, rpr);
    if (!f.empty()) font = f;
    std::string_view sz = attr(child(rpr, "w:sz"), "w:val");
    if (!sz.empty()) size = measure(sz, 2, size);
  }
  std::vector<std::pair<std::string, Value>> pairs;
  // Colour and weight come from im.defaults, which must be filled before this call. Family, size
  // and line height are worked out here.
  pairs.emplace_back("colour", text_node(im.defaults.colour.empty() ? "#000000" : im.defaults.colour));
  std::string family = "sans";
  if (!font.empty()) {
    family = generic(font);
    font_seen(im, font);
  }
  pairs.emplace_back("family", sym(family));
  Value ppr = defaults_ppr(im);
  std::string line = ppr_value(ppr, styles, "w:spacing", "w:line");
  std::string rule = ppr_value(ppr, styles, "w:spacing", "w:lineRule");
  // Only under the auto rule is w:line a share of the line, in 240ths. With the other rules it is
  // a fixed length, which is not used.
  if (!line.empty() && (rule.empty() || rule == "auto")) {
    // A negative line height means nothing a reflowing document can show.
    int64_t twentieths = measure(line, 20, 240);
    // 276 gives a line height of 1.15 em. An unreadable value counts as 240, a single line.
    if (twentieths > 0) pairs.emplace_back("line-height", length("em", twentieths, 240));
  }
  // Without a usable size the document gets 20 half-points, which is 10 pt.
  pairs.emplace_back("size", length("pt", size > 0 ? size : 20, 2));
  pairs.emplace_back("weight", node::integer(im.defaults.bold ? 700 : 400));
  return map_of(pairs);
}

std::string language(const Import& im) {
  std::string_view lang = attr(child(defaults_rpr(im), "w:lang"), "w:val");
  return lang.empty() ? "en" : std::string(lang);
}

bool right_to_left(const Value& body) {
  // A right-to-left last section decides for the whole document. Otherwise the paragraphs are
  // counted.
  if (is_element(child(child(body, "w:sectPr"), "w:bidi"))) return true;
  int64_t n = 0, b = 0;
  for (const Value& p : children(body)) {
    // Only paragraphs directly in the body count, not those in tables, and only their own mark is
    // read, not one set by a style.
    if (!is_element(p) || name_of(p) != "w:p") continue;
    ++n;
    if (on_off(child(child(p, "w:pPr"), "w:bidi")) == 1) ++b;
  }
  // More than half must be marked: 3 of 5 is enough, 2 of 4 is not. A body without paragraphs
  // counts as left to right.
  return n > 0 && n < 2 * b;
}

}  // namespace velmar::word_import
