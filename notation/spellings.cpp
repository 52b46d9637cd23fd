// Scalar spellings: every leaf's written form, chosen so that the parser reads
// it back to the same node. Texts are always quoted; keys and symbols stand
// bare only when the bare-word test allows; floats are written by the digits
// of their exact binary64 value with ".0" and "f" as needed.
//
// One scalar speller serves both uses, by its checks policy: f_fx_scalar
// checks and spells; the formatter checks and spells a leaf in one call
// where it writes the leaf as soon as it has checked it, and otherwise
// writes with spell_checked_scalar, which keeps only the checks that the
// check leaves out (a boolean's payload, an integer's text). Both return the
// spelling's length in code points: the bytes written less the extra bytes
// of the one text each spelling embeds.
#include <array>
#include <cstring>

#include "notation/chars.h"
#include "notation/format.h"
#include "notation/nodes.h"
#include "notation/numbers.h"
#include "notation/temporal.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace text {

namespace {

using rt::node::NodeKind;

const rt::Value& text_of(const rt::Value& node) {
  if (!node.is_list() || node.items().size() < 2 || !node.items()[node_slot::kPayload].is_text())
    rt::fail("expected text");
  return node.items()[node_slot::kPayload];
}

std::string_view checked_text(const rt::Value& t) {
  rt::r_text(t);
  if (t.text_object().lone_surrogate) rt::fail("invalid Unicode scalar");
  return t.text_view();
}

// Bytes beyond one per code point in a text.
size_t extra_bytes(const rt::Value& t) { return t.text_object().length - t.text_object().points; }

const rt::ValueList& two_items(const rt::Value& node) {
  const rt::Value& seq = rt::node::tag_content(node);
  if (!seq.is_list() || seq.items().size() < 2 || !seq.items()[node_slot::kPayload].is_list())
    rt::fail("expected list");
  const rt::ValueList& items = seq.items()[node_slot::kPayload].items();
  if (items.size() < 2) rt::fail("index out of bounds");
  return items;
}

bool sigil_payload(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!kAsciiWord[c] && c != ':' && c != '=') return false;
      ++i;
      continue;
    }
    if (!f_tx_word(decode_at(s, i))) return false;
  }
  return true;
}

// Every code point is a word character.
bool all_word(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!kAsciiWord[c]) return false;
      ++i;
      continue;
    }
    if (!f_tx_word(decode_at(s, i))) return false;
  }
  return true;
}

int float_width(std::string_view w) {
  if (w.size() != 3 || w[0] != 'f') return 0;
  if (std::memcmp(w.data(), "f64", 3) == 0) return 8;
  if (std::memcmp(w.data(), "f32", 3) == 0) return 4;
  if (std::memcmp(w.data(), "f16", 3) == 0) return 2;
  return 0;
}

// The float node's checks; true and the bits when they pass.
void float_bits(const rt::Value& node, uint64_t& bits, int& width) {
  if (node.items().size() != 3 || !node.items()[node_slot::kWidth].is_text() ||
      !node.items()[node_slot::kBits].is_text())
    rt::fail("float node arity");
  width = float_width(node.items()[node_slot::kWidth].text_view());
  if (!width) rt::fail("unsupported float width");
  if (!hex_bits(node.items()[node_slot::kBits].text_view(), width, bits)) rt::fail("float payload width");
}

void spell_float(uint64_t bits, int width, TextBuffer& out) {
  if (float_is_finite(bits, width)) {
    bits = widen_to_binary64(bits, width);
    width = 8;
  }
  char buf[kFloatTextMax + 3];
  size_t n = float_text(bits, width, buf);
  // Only "nan", "inf" and "-inf" end in a letter other than a digit.
  if (buf[n - 1] != 'n' && buf[n - 1] != 'f') {
    if (!std::memchr(buf, '.', n) && !std::memchr(buf, 'e', n)) {
      buf[n++] = '.';
      buf[n++] = '0';
    }
    buf[n++] = 'f';
  }
  out.append(buf, n);
}

void check_temporal(std::string_view t) {
  if (t.empty()) rt::fail("empty temporal");
  if (t[0] < '0' || t[0] > '9') rt::fail("temporal must start with ASCII digit");
  if (f_tx_temporal(t, 0).bytes != t.size()) rt::fail("unspellable temporal");
}

void append_hex_of(std::string_view hex_text, TextBuffer& out) {
  std::string raw;
  if (!rt::unhex(hex_text, raw)) rt::fail("invalid hexadecimal bytes");
  out.append(rt::hex(raw));
}

void check_hex(std::string_view hex_text) {
  std::string raw;
  if (!rt::unhex(hex_text, raw)) rt::fail("invalid hexadecimal bytes");
}

// f_fx_name's writing for a payload that passed checked_text; the caller
// has run the sigil check for sigils other than ":".
void append_name(const rt::Value& payload, char sigil, TextBuffer& out) {
  std::string_view s = payload.text_view();
  out.push_back(sigil);
  if (sigil == ':' && (s.empty() || f_tx_reserved(s) || !all_word(s))) {
    f_fx_quote(s, out);
  } else {
    out.append(s);
  }
}

}  // namespace

Tag tag_of(const rt::Value& node) {
  static const rt::Object* const shared_tagged = rt::node::kind_text(NodeKind::Tagged).object();
  if (!node.is_list()) return Tag::None;
  const rt::ValueList& items = node.items();
  if (items.size() != 3 || !items[0].is_text() || !items[1].is_text()) return Tag::None;
  if (items[0].object() != shared_tagged) {
    std::string_view k = items[0].text_view();
    if (k.size() != 6 || std::memcmp(k.data(), "tagged", 6) != 0) return Tag::None;
  }
  std::string_view t = items[1].text_view();
  if (t.size() == 1) return t[0] == '4' ? Tag::Decimal : Tag::Other;
  if (t.size() != 5 || std::memcmp(t.data(), "7010", 4) != 0) return Tag::Other;
  switch (t[4]) {
    case '0': return Tag::Symbol;
    case '1': return Tag::Annotated;
    case '2': return Tag::Identifier;
    case '3': return Tag::Reference;
    case '4': return Tag::Hash;
    case '5': return Tag::Extension;
    case '6': return Tag::Temporal;
    default: return Tag::Other;
  }
}

bool f_fx_bare(std::string_view s) {
  if (s.empty() || f_tx_reserved(s)) return false;
  if (!all_word(s)) return false;
  if (s[0] >= '0' && s[0] <= '9') return false;
  if (s[0] == '-' && s.size() > 1 && (s[1] == '-' || s[1] == '>' || (s[1] >= '0' && s[1] <= '9'))) return false;
  return true;
}

namespace {

// The letter after the backslash for each byte that is escaped, else 0.
constexpr auto kQuoteEscape = [] {
  std::array<char, 256> t{};
  t[static_cast<unsigned char>('"')] = '"';
  t[static_cast<unsigned char>('\\')] = '\\';
  t[static_cast<unsigned char>('\t')] = 't';
  t[static_cast<unsigned char>('\r')] = 'r';
  return t;
}();

// The first byte at or past i that is escaped, or s.size(). Every such byte
// is one JSON escapes too, so whole words without those are passed at once;
// the last few bytes, and a short text, one by one.
size_t next_quote_escape(std::string_view s, size_t i) {
  while (true) {
    i = rt::speed::find_json_escape_in_words(s, i);
    if (s.size() - i < 8) break;
    if (kQuoteEscape[static_cast<unsigned char>(s[i])]) return i;
    ++i;  // a line feed or another control byte that stays as it is
  }
  while (i < s.size() && !kQuoteEscape[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

template <typename Out>
void escape_into(std::string_view s, Out& out) {
  size_t copied = 0;
  for (size_t i = next_quote_escape(s, 0); i < s.size(); i = next_quote_escape(s, copied)) {
    out.append(s.substr(copied, i - copied));
    const char escape[2] = {'\\', kQuoteEscape[static_cast<unsigned char>(s[i])]};
    out.append(escape, 2);
    copied = i + 1;
  }
  out.append(s.substr(copied));
}

}  // namespace

void f_fx_quote(std::string_view s, TextBuffer& out) {
  out.push_back('"');
  escape_into(s, out);
  out.push_back('"');
}

void f_fx_quote(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  escape_into(s, out);
  out.push_back('"');
}

void f_fx_escape(std::string_view s, std::string& out) { escape_into(s, out); }

bool quote_line(const rt::Value& t, TextBuffer& out, size_t& points) {
  // For each byte: 1 when it is escaped, 2 for the line feed, else 0.
  static constexpr auto kClass = [] {
    std::array<uint8_t, 256> c{};
    c[static_cast<unsigned char>('"')] = 1;
    c[static_cast<unsigned char>('\\')] = 1;
    c[static_cast<unsigned char>('\t')] = 1;
    c[static_cast<unsigned char>('\r')] = 1;
    c[static_cast<unsigned char>('\n')] = 2;
    return c;
  }();
  const std::string_view s = t.text_view();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  unsigned seen = 0;
  size_t escapes = 0;
  // Every byte that is escaped or a line feed is one that JSON escapes too:
  // the words before the first of those hold none.
  for (size_t i = rt::speed::find_json_escape_in_words(s, 0); i < s.size(); ++i) {
    const unsigned c = kClass[bytes[i]];
    seen |= c;
    escapes += c & 1;
  }
  if (seen & 2) return false;
  points = t.text_object().points + 2 + escapes;
  if (!escapes) {
    char* p = out.extend(s.size() + 2);
    *p = '"';
    if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    return true;
  }
  f_fx_quote(s, out);
  return true;
}

const rt::Value& checked_text_node(const rt::Value& node) {
  const rt::Value& t = text_of(node);
  checked_text(t);
  return t;
}

void check_key(const rt::Value& key) { checked_text(key); }

void f_fx_key(const rt::Value& key, TextBuffer& out) {
  std::string_view s = checked_text(key);
  if (f_fx_bare(s)) {
    out.append(s);
  } else {
    f_fx_quote(s, out);
  }
}

size_t spell_checked_key(const rt::Value& key, TextBuffer& out) {
  size_t mark = out.size();
  std::string_view s = key.text_view();
  if (f_fx_bare(s)) {
    out.append(s);
  } else {
    f_fx_quote(s, out);
  }
  return out.size() - mark - extra_bytes(key);
}

void f_fx_name(const rt::Value& payload, char sigil, TextBuffer& out) {
  std::string_view s = checked_text(payload);
  if (sigil != ':' && !sigil_payload(s)) rt::fail("unspellable sigil payload");
  append_name(payload, sigil, out);
}

void f_fx_ann(const rt::Value& annotations, TextBuffer* out) {
  TextBuffer scratch;
  TextBuffer& o = out ? *out : scratch;
  for (const rt::Value& a : list_items(annotations)) {
    if (node_kind(a) != NodeKind::Tagged || a.items().size() < 3) rt::fail("invalid annotation");
    Tag tag = tag_of(a);
    if (tag == Tag::Symbol) {
      std::string_view s = checked_text(text_of(rt::node::tag_content(a)));
      if (!f_fx_bare(s)) rt::fail("unspellable annotation");
      o.append(s);
    } else if (tag == Tag::Identifier) {
      f_fx_name(text_of(rt::node::tag_content(a)), '@', o);
    } else {
      rt::fail("invalid annotation tag");
    }
    o.push_back(' ');
  }
}

void f_fx_scalar(const rt::Value& node, TextBuffer* out) { scalar_of_kind(node, node_kind(node), out); }

// The same three for a std::string.
void f_fx_key(const rt::Value& key, std::string& out) {
  TextBuffer b;
  f_fx_key(key, b);
  out.append(b);
}

void f_fx_ann(const rt::Value& annotations, std::string* out) {
  TextBuffer b;
  f_fx_ann(annotations, out ? &b : nullptr);
  if (out) out->append(b);
}

void f_fx_scalar(const rt::Value& node, std::string* out) {
  TextBuffer b;
  f_fx_scalar(node, out ? &b : nullptr);
  if (out) out->append(b);
}

namespace {

// What a scalar spelling checks. Full: every check of f_fx_scalar, with out
// null for the checks alone, and nothing of a spelling that fails written.
// Made: the leaf has passed the check walk, so only the checks that the walk
// leaves out run (a boolean's payload, an integer's text).
enum class Checks : bool { Made, Full };

// The text payload of a node: item 1.
template <Checks C>
const rt::Value& payload_text(const rt::Value& node) {
  if constexpr (C == Checks::Full) {
    return text_of(node);
  } else {
    return node.items()[node_slot::kPayload];
  }
}

// The two items of the sequence inside a tagged node (a decimal, a hash).
template <Checks C>
const rt::ValueList& pair_items(const rt::Value& node) {
  if constexpr (C == Checks::Full) {
    return two_items(node);
  } else {
    return rt::node::tag_content(node).items()[node_slot::kPayload].items();
  }
}

template <Checks C>
void write_name(const rt::Value& payload, char sigil, TextBuffer& out) {
  if constexpr (C == Checks::Full) {
    f_fx_name(payload, sigil, out);
  } else {
    append_name(payload, sigil, out);
  }
}

// Runs write on out, or under Full on a scratch buffer appended once whole.
template <Checks C, typename Write>
void write_whole(TextBuffer& out, Write write) {
  if constexpr (C == Checks::Full) {
    TextBuffer spelled;
    write(spelled);
    out.append(spelled);
  } else {
    write(out);
  }
}

// A tagged leaf's spelling; returns the one text it embeds, or null.
template <Checks C>
const rt::Value* spell_tagged(const rt::Value& node, TextBuffer& out) {
  switch (tag_of(node)) {
    case Tag::Decimal: {
      const rt::ValueList& pair = pair_items<C>(node);
      append_decimal(payload_text<C>(pair[0]).text_view(), payload_text<C>(pair[1]).text_view(), out);
      return nullptr;
    }
    case Tag::Symbol:
    case Tag::Identifier: {
      const rt::Value& payload = payload_text<C>(rt::node::tag_content(node));
      write_name<C>(payload, tag_of(node) == Tag::Symbol ? ':' : '@', out);
      return &payload;
    }
    case Tag::Reference: {
      const rt::Value& name = payload_text<C>(rt::node::tag_content(node));
      write_whole<C>(out, [&](TextBuffer& o) {
        o.append("-> ");
        write_name<C>(name, '@', o);
      });
      return &name;
    }
    case Tag::Hash: {
      const rt::ValueList& pair = pair_items<C>(node);
      const rt::Value& algorithm = payload_text<C>(pair[0]);
      if constexpr (C == Checks::Full) {
        if (algorithm.text_view().find(':') != std::string_view::npos) rt::fail("colon in hash algorithm");
      }
      write_whole<C>(out, [&](TextBuffer& o) {
        write_name<C>(algorithm, '#', o);
        o.push_back(':');
        append_hex_of(payload_text<C>(pair[1]).text_view(), o);
      });
      return &algorithm;
    }
    case Tag::Temporal: {
      const rt::Value& payload = payload_text<C>(rt::node::tag_content(node));
      if constexpr (C == Checks::Full) check_temporal(checked_text(payload));
      out.append(payload.text_view());
      return &payload;
    }
    default: rt::fail("tag has no text spelling");
  }
}

// The one scalar speller: the spelling's length in code points is the bytes
// written less the extra bytes of the one text it embeds (the only one that
// may be beyond ASCII). Under Made, out is never null.
template <Checks C>
size_t spell_scalar(const rt::Value& node, NodeKind kind, TextBuffer* out) {
  constexpr bool full = C == Checks::Full;
  const bool writing = !full || out != nullptr;
  const size_t mark = writing ? out->size() : 0;
  auto written = [&](const rt::Value* embedded) -> size_t {
    if (!writing) return 0;
    return out->size() - mark - (embedded ? extra_bytes(*embedded) : 0);
  };
  switch (kind) {
    case NodeKind::Null:
      if (writing) out->append("null");
      return written(nullptr);
    case NodeKind::Bool: {
      const bool b = rt::truth(rt::item_at(node, node_slot::kPayload));
      if (writing) out->append(b ? "true" : "false");
      return written(nullptr);
    }
    case NodeKind::Int: {
      if (!writing) return 0;
      const rt::Value& digits = rt::r_text(rt::item_at(node, node_slot::kPayload));
      out->append(digits.text_view());
      return digits.text_object().points;
    }
    case NodeKind::Text: {
      const rt::Value& t = payload_text<C>(node);
      if constexpr (full) checked_text(t);
      if (writing) f_fx_quote(t.text_view(), *out);
      return written(&t);
    }
    case NodeKind::Bytes: {
      std::string_view hex_text = full ? rt::r_text(rt::item_at(node, node_slot::kPayload)).text_view()
                                       : node.items()[node_slot::kPayload].text_view();
      if (!writing) {
        check_hex(hex_text);
        return 0;
      }
      write_whole<C>(*out, [&](TextBuffer& o) {
        o.append("~hex:");
        append_hex_of(hex_text, o);
      });
      return written(nullptr);
    }
    case NodeKind::Float: {
      uint64_t bits;
      int width;
      float_bits(node, bits, width);
      if (writing) spell_float(bits, width, *out);
      return written(nullptr);
    }
    case NodeKind::Tagged: break;
    default: rt::fail("no scalar spelling");
  }
  if (writing) return written(spell_tagged<C>(node, *out));
  TextBuffer scratch;
  spell_tagged<C>(node, scratch);
  return 0;
}

}  // namespace

size_t scalar_of_kind(const rt::Value& node, NodeKind kind, TextBuffer* out) {
  return spell_scalar<Checks::Full>(node, kind, out);
}

size_t spell_checked_scalar(const rt::Value& node, TextBuffer& out) {
  return spell_checked_scalar(node, node_kind(node), out);
}

size_t spell_checked_scalar(const rt::Value& node, NodeKind kind, TextBuffer& out) {
  return spell_scalar<Checks::Made>(node, kind, &out);
}

bool scalar_has_line_feed(const rt::Value& node) { return scalar_has_line_feed(node, node_kind(node)); }

bool scalar_has_line_feed(const rt::Value& node, NodeKind kind) {
  if (kind == NodeKind::Text) return node.items()[node_slot::kPayload].text_view().find('\n') != std::string_view::npos;
  if (kind != NodeKind::Tagged) return false;
  if (tag_of(node) == Tag::Symbol) {
    const rt::Value& t = rt::node::tag_content(node);
    return t.items()[node_slot::kPayload].text_view().find('\n') != std::string_view::npos;
  }
  return false;
}

void append_spaces(TextBuffer& out, size_t n) { out.append(n, ' '); }

}  // namespace text
