// Package parts and text helpers. Texts are handled as UTF-8 bytes where
// that gives the same answer as scalar by scalar (prefixes, suffixes, the
// ASCII characters trimmed, split at or replaced); lengths and the
// character filter decode the scalars.
#include "document/exchange/package/package.h"
#include "value/quote.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "document/contracts/contracts.h"
#include "document/exchange/package/xml.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "document/records/diagnostic.h"
#include "document/records/xml.h"
#include "document/sheet/sheet.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/part_name.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar {

using rt::Value;

namespace {

Value T(std::string_view s) { return Value::text(s); }
// The view borrows the text's bytes, so it must not outlive the value that owns them. Where a text
// is built on the spot and used later, copy it into a std::string, as f_vdi_core_properties does
// with the keywords.
std::string_view view(const Value& text) { return rt::r_text(text).text_view(); }
// Only these four ASCII characters count as blank; a no-break space does not. No byte of a
// multi-byte UTF-8 character can equal one of them, so testing byte by byte cannot split a
// character.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kDocumentRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Shortens a relationship type to its last name, so that a type ending in "/relationships/styles"
// is looked up as "styles" whatever namespace comes before it. A type without a slash is kept
// whole.
std::string_view last_segment(std::string_view type) {
  size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

Value attr(const Value& node, const char* name) { return f_vxp_attr(node, T(name)); }

// Writes the value exactly as given, so a value that may hold a quote, an ampersand or an angle
// bracket must go through f_vx_xml first.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

// The `answer` slot of the first row whose `key` slot is the text wanted;
// "" when no row has it.
Value first_match(const Value& rows, Value (*key)(const Value&), const Value& wanted, Value (*answer)(const Value&)) {
  // Rows whose key is not text are passed over, and with duplicate keys the earliest row wins. An
  // empty answer looks the same as no match, which is why callers test the result for emptiness.
  std::string_view want = view(wanted);
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& row : rt::r_list(rows).items()) {
    work.spend();
    Value k = key(row);
    if (k.is_text() && k.text_view() == want) return answer(row);
  }
  return T("");
}

}  // namespace

// ---- Reading -------------------------------------------------------------------------

Value f_vdi_part(const Value& parts, const Value& name) {
  return first_match(parts, records::package_part::name, name, records::package_part::text);
}

// Keeps the trailing slash: "word/document.xml" gives "word/", and a name at the root gives "".
// f_vdi_relationships counts on that form when it puts "_rels/" straight after the folder.
Value f_vdi_folder(const Value& name) {
  std::string_view s = view(name);
  size_t slash = s.rfind('/');
  return T(slash == std::string_view::npos ? std::string_view() : s.substr(0, slash + 1));
}

Value f_vdi_join(const Value& folder, const Value& target) {
  return T(rt::part_name_joined(view(folder), view(target)));
}

Value f_vdi_relationships(const Value& parts, const Value& folder, const Value& part_name) {
  std::string_view f = view(folder);
  std::string_view name = view(part_name);
  // Folder "word/" and part "word/document.xml" give "word/_rels/document.xml.rels". The folder
  // must be the start of the part name, since only its length is cut off. The min keeps substr
  // from throwing when the name is shorter than the folder.
  std::string rels = std::string(f) + "_rels/" + std::string(name.substr(std::min(f.size(), name.size()))) + ".rels";
  Value text = f_vdi_part(parts, T(rels));
  // A part without a relationships part, or with an empty one, simply has no relationships; this
  // is not an error.
  if (view(text).empty()) return Value::list();
  Value root = f_vxp_parse(text);
  rt::ValueList out;
  rt::Budget work = rt::Budget::unbounded();
  // The list is held in a named value so that the items the loop refers to stay alive until it
  // ends.
  const Value relationships = f_vxp_children(root, T("pr:Relationship"));
  for (const Value& r : relationships.items()) {
    work.spend();
    bool external = view(attr(r, "TargetMode")) == "External";
    Value target = attr(r, "Target");
    // An external target is kept as written because it points outside the package. Any other
    // target is joined to the folder, so that f_vdi_part can look it up by its full part name.
    out.push_back(records::package_relationship::make(attr(r, "Id"), T(last_segment(view(attr(r, "Type")))),
                                                      external ? target : f_vdi_join(folder, target),
                                                      Value::boolean(external)));
  }
  return Value::list(std::move(out));
}

Value f_vdi_related(const Value& relationships, const Value& type) {
  return first_match(relationships, records::package_relationship::type, type,
                     records::package_relationship::target);
}

// Follows a relationship to its part and parses it. A missing relationship, a missing part and an
// empty part all give the absent node, so callers have one case to handle.
Value f_vdi_related_xml(const Value& parts, const Value& relationships, const Value& type) {
  Value target = f_vdi_related(relationships, type);
  if (view(target).empty()) return rt::node::absent();
  Value text = f_vdi_part(parts, target);
  if (view(text).empty()) return rt::node::absent();
  return f_vxp_parse(text);
}

Value f_vdi_core_properties(const Value& parts) {
  Value text = f_vdi_part(parts, T("docProps/core.xml"));
  if (view(text).empty()) return records::core_properties::make(T(""), T(""), Value::list(), T(""), T(""));
  Value root = f_vxp_parse(text);
  auto field = [&](const char* name) { return f_vxp_text(f_vxp_child(root, T(name))); };

  rt::ValueList keywords;
  // Semicolons are turned into commas first, so either one separates keywords. "a; b,,c" becomes
  // "a, b,,c" and gives a, b and c, because empty words are dropped. The copy owns the bytes that
  // the view below walks over.
  std::string words(view(f_vdi_replace(field("cp:keywords"))));
  std::string_view rest = words;
  rt::Budget work = rt::Budget::unbounded();
  while (true) {
    work.spend();
    size_t comma = rest.find(',');
    // When no comma is left, the position is npos and substr takes the whole remainder, so the
    // last word is handled before the loop breaks.
    std::string_view word = trimmed(rest.substr(0, comma));
    if (!word.empty()) keywords.push_back(T(word));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  Value modified = T("");
  // Trimming must come before the cut to ten bytes, or a leading blank would shift the date out of
  // place.
  Value stamp = f_vdi_trim(field("dcterms:modified"));
  std::string_view s = stamp.text_view();
  // Ten scalars that form a date are ten ASCII bytes.
  bool ascii = s.size() >= 10 && std::all_of(s.begin(), s.begin() + 10, [](char c) { return c > 0; });
  if (ascii) {
    Value day = T(s.substr(0, 10));
    // Only the day is kept; any time after it is dropped. An empty list from f_ss_date means the
    // ten characters are no date, and the modified field then stays empty instead of failing the
    // import.
    Value parsed = f_ss_date(Value::list({T("date"), day}));
    if (!parsed.items().empty()) modified = day;
  }
  return records::core_properties::make(f_vdi_clean(field("dc:title")), f_vdi_clean(field("dc:subject")),
                                        Value::list(std::move(keywords)), modified, f_vdi_clean(field("dc:creator")));
}

// Returns quietly when the check finds nothing. Otherwise it fails with the first diagnostic only,
// worded as the caller's sentence, then "at" and the place, then the code in parentheses.
void f_vdi_require_vocabulary(const Value& document, const char* sentence) {
  Value checked = f_vc_check(document, f_vc_expectations(document));
  const rt::ValueList& diagnostics = records::check_result::diagnostics_of(checked).items();
  if (diagnostics.empty()) return;
  const Value& first = diagnostics.front();
  Value code = records::diagnostic::code_of(first);
  rt::fail(std::string(sentence) + " at " + std::string(f_vc_where(records::diagnostic::path_of(first)).text_view()) +
           " (" + std::string(code.is_text() ? code.text_view() : f_vk_display(code).text_view()) + ")");
}

// Finds the part where reading starts, by way of the package's own relationships. The caller
// supplies both failure messages: one for a missing or empty "_rels/.rels", one for a list without
// a main part.
Value f_vdi_main_part(const Value& parts, const char* no_relationships, const char* no_main_part) {
  Value text = f_vdi_part(parts, T("_rels/.rels"));
  if (view(text).empty()) rt::fail(no_relationships);
  Value root = f_vxp_parse(text);
  rt::Budget work = rt::Budget::unbounded();
  const Value relationships = f_vxp_children(root, T("pr:Relationship"));
  for (const Value& r : relationships.items()) {
    work.spend();
    std::string_view type = view(attr(r, "Type"));
    // Testing only the start and the ending accepts the type under more than one namespace. The
    // target is joined to an empty folder because these relationships belong to the package root.
    // The first match wins.
    if (type.starts_with("http") && type.ends_with("/officeDocument")) return f_vdi_join(T(""), attr(r, "Target"));
  }
  rt::fail(no_main_part);
}

// ---- Writing -------------------------------------------------------------------------

Value f_vx_declaration() { return T("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"); }

Value f_vx_xml(const Value& text) {
  std::string_view s = view(text);
  // Text with none of these characters is returned unchanged, without building a copy. The
  // apostrophe can be left out because attributes here are written in double quotes.
  if (s.find_first_of("&<>\"") == std::string_view::npos) return text;
  return T(rt::xml_escaped(s));
}

// Tells whether XML 1.0 allows a code point. Below 32 only tab, line feed and carriage return
// pass; surrogates and the two noncharacters FFFE and FFFF do not. Escaping cannot make these
// legal, so f_vx_clean has to replace them.
bool f_vx_xml_char(int64_t p) {
  if (p < 32) return p == 9 || p == 10 || p == 13;
  if (p >= 0xD800 && p <= 0xDFFF) return false;
  return p != 0xFFFE && p != 0xFFFF;
}

// The first pass only finds out whether anything must change, so text without forbidden characters
// comes back as it was. Otherwise each forbidden character becomes one space, which keeps the
// number of characters the same.
Value f_vx_clean(const Value& text) {
  std::u32string points = rt::text_code_points(rt::r_text(text));
  bool clean = true;
  for (char32_t p : points) clean = clean && f_vx_xml_char(p);
  if (clean) return text;
  std::string out;
  for (char32_t p : points) rt::append_utf8(out, f_vx_xml_char(p) ? static_cast<uint32_t>(p) : ' ');
  return T(out);
}

// A key that starts with "#" names an extension, and any other key is a part name: "#png" gives a
// Default for png, "/word/document.xml" an Override. The rels and xml defaults are written here,
// so entries must not repeat them.
Value f_vx_content_types(const Value& entries) {
  std::string out(view(f_vx_declaration()));
  out += "<Types xmlns=\"";
  out += kContentTypes;
  out += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  out += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  const rt::ValueList& rows = rt::r_list(entries).items();
  // Two passes over the same rows put the defaults ahead of the overrides, whatever order the
  // entries come in. Within each group the given order is kept.
  for (bool defaults : {true, false}) {
    for (const Value& e : rows) {
      std::string_view key = view(records::content_type_entry::key(e));
      if (key.starts_with('#') != defaults) continue;
      out += defaults ? "<Default" : "<Override";
      append_attribute(out, defaults ? "Extension" : "PartName", defaults ? key.substr(1) : key);
      append_attribute(out, "ContentType", view(records::content_type_entry::type(e)));
      out += "/>";
    }
  }
  out += "</Types>";
  return T(out);
}

Value f_vx_relationships(const Value& rows) {
  std::string out(view(f_vx_declaration()));
  out += "<Relationships xmlns=\"";
  out += kPackageRelationships;
  out += "\">";
  for (const Value& r : rt::r_list(rows).items()) {
    std::string_view type = view(records::package_relationship::type(r));
    bool external = rt::r_bool(records::package_relationship::external(r)).as_bool();
    out += "<Relationship";
    append_attribute(out, "Id", view(records::package_relationship::id(r)));
    // A short type is completed with the office document namespace, so "styles" ends in
    // "/relationships/styles". Types from another namespace must be passed in full; the leading
    // "http" marks them as complete.
    append_attribute(out, "Type",
                     type.starts_with("http") ? std::string(type)
                                              : std::string(kDocumentRelationships) + "/" + std::string(type));
    // Targets are escaped because a web link often holds an ampersand between its query fields.
    append_attribute(out, "Target", view(f_vx_xml(records::package_relationship::target(r))));
    // Internal is the default target mode in the package format, so the attribute is written for
    // external targets only.
    if (external) append_attribute(out, "TargetMode", "External");
    out += "/>";
  }
  out += "</Relationships>";
  return T(out);
}

Value f_vx_core_properties(const Value& title, const Value& description) {
  std::string out(view(f_vx_declaration()));
  out +=
      "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  auto element = [&](const char* tag, const Value& text) {
    // An empty text leaves its element out altogether instead of writing an empty one.
    if (view(text).empty()) return;
    out += "<";
    out += tag;
    out += ">";
    // Cleaning removes what XML cannot hold in any form, and escaping then handles the markup
    // characters that remain.
    out += view(f_vx_xml(f_vx_clean(text)));
    out += "</";
    out += tag;
    out += ">";
  };
  element("dc:title", title);
  element("dc:description", description);
  out += "</cp:coreProperties>";
  return T(out);
}

// ---- Text helpers --------------------------------------------------------------------

Value f_vx_join(const Value& texts) {
  std::string out;
  for (const Value& t : rt::r_list(texts).items()) out += rt::r_text(t).text_view();
  return T(out);
}

bool f_vx_starts(const Value& text, const Value& prefix) { return view(text).starts_with(view(prefix)); }
bool f_vdi_ends(const Value& text, const Value& suffix) { return view(text).ends_with(view(suffix)); }

Value f_vdi_trim(const Value& text) { return T(trimmed(view(text))); }

// Trims the text and turns each inner run of blanks into one space. The space is held back until
// the next visible character arrives, so "a", two line breaks and "b" give "a b".
Value f_vdi_clean(const Value& text) {
  std::string out;
  bool blank = false;
  for (char c : trimmed(view(text))) {
    if (is_blank(c)) {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return T(out);
}

// Lowers ASCII letters only, so an accented capital stays as it is. The bytes of multi-byte
// characters lie outside A to Z and are not touched.
Value f_vdi_lower(const Value& text) {
  std::string out(view(text));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return T(out);
}

// Accepts an optional minus and then digits only. "+5", "1.5", a lone "-" and text with blanks
// around it give the fallback, so trim first where blanks may occur.
Value f_vdi_int(const Value& text, const Value& fallback) {
  std::string_view s = view(text);
  bool negative = s.starts_with('-');
  std::string_view digits = s.substr(negative ? 1 : 0);
  if (digits.empty()) return fallback;
  for (char c : digits)
    if (c < '0' || c > '9') return fallback;
  // Leading zeros are dropped before the conversion: "-007" becomes "-7". A text of zeros only,
  // "-0" included, returns 0 at once, as no digit would be left to convert.
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return Value::native(0);
  std::string canonical = (negative ? "-" : "") + std::string(digits.substr(first));
  return rt::r_decimal(T(canonical));
}

// Cuts at the last dot only: "a.b.docx" gives "a.b", and ".docx" gives an empty text. Folders in
// the name are kept.
Value f_vdi_stem(const Value& name) {
  std::string_view s = view(name);
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? name : T(s.substr(0, dot));
}

Value f_vdi_replace(const Value& text) {
  std::string out(view(text));
  for (char& c : out)
    if (c == ';') c = ',';
  return T(out);
}

// Writes the low 16 bits as four uppercase digits: 255 gives "00FF", and 65537 wraps round to
// "0001". A negative number fails before the remainder is taken.
Value f_vx_hex4(const Value& n) {
  if (rt::r_lt(n, Value::native(0)).as_bool()) rt::fail("division domain");
  Value low = rt::r_mod(n, Value::native(65536));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int64_t v = low.as_native();
  std::string out(4, '0');
  // Fills from the right, taking the lowest four bits each time, so the positions of small numbers
  // keep their leading zeros.
  for (int i = 3; i >= 0; --i, v >>= 4) out[i] = kDigits[v & 15];
  return T(out);
}

// Counts UTF-16 units, not characters or bytes. A code point above FFFF needs a surrogate pair and
// counts as two, so one letter and one emoji from that range give 3.
Value f_vx_utf16_length(const Value& text) {
  int64_t units = 0;
  for (char32_t p : rt::text_code_points(rt::r_text(text))) units += p > 0xFFFF ? 2 : 1;
  return Value::native(units);
}

}  // namespace velmar
