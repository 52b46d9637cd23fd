// Datetime templates: compiling a template into keyword and literal nodes,
// and reading a string by the nodes into template fields.
//
// Both walk their text once, a code point at a time; the caller's texts are
// bounded by time_limits::kMaxTemplateText. A number read loosely takes any
// run of digits, so values are kept inside 32 bits and a longer run is the
// 22008 "out of range" of its field instead of an overflow.
#include <array>

#include "sql/time/internal/template_fields.h"
#include "sql/time/limits.h"
#include "sql/time/time.h"
#include "value/utf8.h"

namespace pg_library {
namespace {

// Longest keyword first wherever one begins another.
constexpr std::array<TemplateKeyword, 55> kKeywords = {{
    {"Y,YYY", true, 'g'}, {"IYYY", true, 'i'},  {"IDDD", true, 'i'},  {"SSSSS", true, 'n'}, {"SSSS", true, 'n'},
    {"HH24", true, 'n'},  {"HH12", true, 'n'},  {"YYYY", true, 'g'},  {"MONTH", false, 'g'}, {"A.M.", false, 'n'},
    {"P.M.", false, 'n'}, {"A.D.", false, 'n'}, {"B.C.", false, 'n'}, {"IYY", true, 'i'},   {"TZH", false, 'n'},
    {"TZM", false, 'n'},  {"DDD", true, 'g'},   {"YYY", true, 'g'},   {"MON", false, 'g'},  {"DAY", false, 'n'},
    {"FF1", true, 'n'},   {"FF2", true, 'n'},   {"FF3", true, 'n'},   {"FF4", true, 'n'},   {"FF5", true, 'n'},
    {"FF6", true, 'n'},   {"IW", true, 'i'},    {"ID", true, 'i'},    {"IY", true, 'i'},    {"WW", true, 'g'},
    {"CC", true, 'n'},    {"RM", false, 'g'},   {"TZ", false, 'n'},   {"OF", false, 'n'},   {"HH", true, 'n'},
    {"MI", true, 'n'},    {"MM", true, 'g'},    {"DD", true, 'g'},    {"SS", true, 'n'},    {"MS", true, 'n'},
    {"US", true, 'n'},    {"YY", true, 'g'},    {"DY", false, 'n'},   {"AM", false, 'n'},   {"PM", false, 'n'},
    {"AD", false, 'n'},   {"BC", false, 'n'},   {"FX", false, 'n'},   {"FM", false, 'n'},   {"I", true, 'i'},
    {"J", true, 'n'},     {"Q", true, 'n'},     {"W", true, 'g'},     {"D", true, 'g'},     {"Y", true, 'g'},
}};

constexpr uint32_t lower_ascii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Exactly, all lower case, or the first character exact and the rest lower.
bool word_at(std::u32string_view t, size_t pos, std::string_view key) {
  if (t.size() - pos < key.size()) return false;
  bool exact = true, low = true, capital = true;
  for (size_t i = 0; i < key.size(); ++i) {
    uint32_t k = static_cast<unsigned char>(key[i]), c = t[pos + i];
    exact = exact && c == k;
    low = low && c == lower_ascii(k);
    capital = capital && c == (i == 0 ? k : lower_ascii(k));
  }
  return exact || low || capital;
}

TemplateNode literal(uint32_t c) {
  TemplateNode n;
  n.code_point = c;
  n.kind = f_jp_dt_literal_kind(c);
  return n;
}

}  // namespace

std::span<const TemplateKeyword> f_jp_dt_keys() { return kKeywords; }

LiteralKind f_jp_dt_literal_kind(uint32_t c) {
  if (c == ' ') return LiteralKind::Space;
  bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return alnum || c > 127 ? LiteralKind::Char : LiteralKind::Sep;
}

std::vector<TemplateNode> f_jp_dt_nodes(std::u32string_view t) {
  std::vector<TemplateNode> nodes;
  bool fill = false;
  size_t pos = 0;
  while (pos < t.size()) {
    if (t[pos] == '"') {
      for (++pos; pos < t.size() && t[pos] != '"'; ++pos) {
        if (t[pos] == '\\' && pos + 1 < t.size()) ++pos;
        nodes.push_back(literal(t[pos]));
      }
      if (pos < t.size()) ++pos;  // the closing quote
      continue;
    }
    const TemplateKeyword* key = nullptr;
    for (const TemplateKeyword& k : kKeywords)
      if (word_at(t, pos, k.keyword)) {
        key = &k;
        break;
      }
    if (!key) {
      nodes.push_back(literal(t[pos++]));
      continue;
    }
    TemplateNode n;
    n.keyword = key;
    for (size_t i = 0; i < key->keyword.size(); ++i) rt::append_utf8(n.written, t[pos + i]);
    pos += key->keyword.size();
    if (key->keyword == "FM") {
      fill = true;
      continue;
    }
    if (key->keyword == "FX") continue;
    if (key->numeric && t.size() - pos >= 2 &&
        ((t[pos] == 'T' && t[pos + 1] == 'H') || (t[pos] == 't' && t[pos + 1] == 'h'))) {
      n.ordinal = true;
      pos += 2;
    }
    n.fill = fill;
    fill = false;
    nodes.push_back(std::move(n));
  }
  return nodes;
}

}  // namespace pg_library
