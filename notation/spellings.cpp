// Scalar spellings: every leaf's written form, chosen so that the parser reads
// it back to the same node. Texts are always quoted; keys and symbols stand
// bare only when the bare-word test allows; floats are written by the digits
// of their exact binary64 value with ".0" and "f" as needed.
//
// f_fx_scalar checks and spells; the formatter checks and spells a leaf in
// one call where it writes the leaf as soon as it has checked it, and
// otherwise writes with spell_checked_scalar, which keeps only the checks
// that the check leaves out (a boolean's payload, an integer's text). Both
// return the spelling's length in code points: the bytes written less the
// extra bytes of the one text each spelling embeds.
#include <array>
#include <cstring>

#include "notation/chars.h"
#include "notation/format.h"
#include "notation/numbers.h"
#include "notation/temporal.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

using rt::node::NodeKind;

const rt::Value& text_of(const rt::Value& node) {
  if (!node.is_list() || node.items().size() < 2 || !node.items()[1].is_text()) rt::fail("expected text");
  return node.items()[1];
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
  if (!seq.is_list() || seq.items().size() < 2 || !seq.items()[1].is_list()) rt::fail("expected list");
  const rt::ValueList& items = seq.items()[1].items();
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
  if (w == "f16") return 2;
  if (w == "f32") return 4;
  if (w == "f64") return 8;
  return 0;
}

// The float node's checks; true and the bits when they pass.
void float_bits(const rt::Value& node, uint64_t& bits, int& width) {
  if (node.items().size() != 3 || !node.items()[1].is_text() || !node.items()[2].is_text()) rt::fail("float node arity");
  width = float_width(node.items()[1].text_view());
  if (!width) rt::fail("unsupported float width");
  if (!hex_bits(node.items()[2].text_view(), width, bits)) rt::fail("float payload width");
}

void spell_float(uint64_t bits, int width, TextBuffer& out) {
  if (float_is_finite(bits, width)) {
    bits = widen_to_binary64(bits, width);
    width = 8;
  }
  char buf[kFloatTextMax + 3];
  size_t n = float_text(bits, width, buf);
  std::string_view s(buf, n);
  if (s != "nan" && s != "inf" && s != "-inf") {
    if (s.find('.') == std::string_view::npos && s.find('e') == std::string_view::npos) {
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
  if (items[0].object() != shared_tagged && items[0].text_view() != "tagged") return Tag::None;
  std::string_view t = items[1].text_view();
  if (t.size() == 1) return t[0] == '4' ? Tag::Decimal : Tag::Other;
  if (t.size() != 5 || t.substr(0, 4) != "7010") return Tag::Other;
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

void f_fx_quote(std::string_view s, TextBuffer& out) {
  // The letter after the backslash for each byte that is escaped, else 0.
  static constexpr auto kEscape = [] {
    std::array<char, 256> t{};
    t[static_cast<unsigned char>('"')] = '"';
    t[static_cast<unsigned char>('\\')] = '\\';
    t[static_cast<unsigned char>('\t')] = 't';
    t[static_cast<unsigned char>('\r')] = 'r';
    return t;
  }();
  size_t i = 0;
  while (i < s.size() && !kEscape[static_cast<unsigned char>(s[i])]) ++i;
  if (i == s.size()) {
    char* p = out.extend(s.size() + 2);
    *p = '"';
    if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  size_t copied = 0;
  for (; i < s.size(); ++i) {
    char letter = kEscape[static_cast<unsigned char>(s[i])];
    if (!letter) continue;
    out.append(s.substr(copied, i - copied));
    const char escape[2] = {'\\', letter};
    out.append(escape, 2);
    copied = i + 1;
  }
  out.append(s.substr(copied));
  out.push_back('"');
}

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
  for (size_t i = 0; i < s.size(); ++i) {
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

size_t scalar_of_kind(const rt::Value& node, NodeKind kind, TextBuffer* out) {
  const size_t mark = out ? out->size() : 0;
  // Code points written: the bytes appended less the extra bytes of the one
  // text the spelling embeds (the only one that may be beyond ASCII).
  auto written = [&](const rt::Value* embedded) -> size_t {
    if (!out) return 0;
    return out->size() - mark - (embedded ? extra_bytes(*embedded) : 0);
  };
  switch (kind) {
    case NodeKind::Null:
      if (out) out->append("null");
      return written(nullptr);
    case NodeKind::Bool:
      if (out) out->append(rt::truth(rt::item_at(node, 1)) ? "true" : "false");
      return written(nullptr);
    case NodeKind::Int:
      if (!out) return 0;
      {
        const rt::Value& digits = rt::r_text(rt::item_at(node, 1));
        out->append(digits.text_view());
        return digits.text_object().points;
      }
    case NodeKind::Text: {
      const rt::Value& t = text_of(node);
      std::string_view s = checked_text(t);
      if (out) f_fx_quote(s, *out);
      return written(&t);
    }
    case NodeKind::Bytes: {
      std::string_view hex_text = rt::r_text(rt::item_at(node, 1)).text_view();
      if (!out) {
        check_hex(hex_text);
        return 0;
      }
      TextBuffer spelled;
      spelled.append("~hex:");
      append_hex_of(hex_text, spelled);
      out->append(spelled);
      return written(nullptr);
    }
    case NodeKind::Float: {
      uint64_t bits;
      int width;
      float_bits(node, bits, width);
      if (out) spell_float(bits, width, *out);
      return written(nullptr);
    }
    case NodeKind::Tagged: break;
    default: rt::fail("no scalar spelling");
  }
  TextBuffer scratch;
  TextBuffer& o = out ? *out : scratch;
  switch (tag_of(node)) {
    case Tag::Decimal: {
      const rt::ValueList& pair = two_items(node);
      const rt::Value& exponent = text_of(pair[0]);
      const rt::Value& mantissa = text_of(pair[1]);
      append_decimal(exponent.text_view(), mantissa.text_view(), o);
      return written(nullptr);
    }
    case Tag::Symbol: {
      const rt::Value& payload = text_of(rt::node::tag_content(node));
      f_fx_name(payload, ':', o);
      return written(&payload);
    }
    case Tag::Identifier: {
      const rt::Value& payload = text_of(rt::node::tag_content(node));
      f_fx_name(payload, '@', o);
      return written(&payload);
    }
    case Tag::Reference: {
      const rt::Value& name = text_of(rt::node::tag_content(node));
      TextBuffer spelled;
      spelled.append("-> ");
      f_fx_name(name, '@', spelled);
      o.append(spelled);
      return written(&name);
    }
    case Tag::Hash: {
      const rt::ValueList& pair = two_items(node);
      const rt::Value& algorithm = text_of(pair[0]);
      if (algorithm.text_view().find(':') != std::string_view::npos) rt::fail("colon in hash algorithm");
      TextBuffer spelled;
      f_fx_name(algorithm, '#', spelled);
      spelled.push_back(':');
      append_hex_of(text_of(pair[1]).text_view(), spelled);
      o.append(spelled);
      return written(&algorithm);
    }
    case Tag::Temporal: {
      const rt::Value& payload = text_of(rt::node::tag_content(node));
      std::string_view t = checked_text(payload);
      check_temporal(t);
      o.append(t);
      return written(&payload);
    }
    default: rt::fail("tag has no text spelling");
  }
}

size_t spell_checked_scalar(const rt::Value& node, TextBuffer& out) {
  return spell_checked_scalar(node, node_kind(node), out);
}

size_t spell_checked_scalar(const rt::Value& node, NodeKind kind, TextBuffer& out) {
  const size_t mark = out.size();
  switch (kind) {
    case NodeKind::Null: out.append("null"); return 4;
    case NodeKind::Bool:
      if (rt::truth(rt::item_at(node, 1))) {
        out.append("true");
        return 4;
      }
      out.append("false");
      return 5;
    case NodeKind::Int: {
      const rt::Value& digits = rt::r_text(rt::item_at(node, 1));
      out.append(digits.text_view());
      return digits.text_object().points;
    }
    case NodeKind::Text: {
      const rt::Value& t = node.items()[1];
      f_fx_quote(t.text_view(), out);
      return out.size() - mark - extra_bytes(t);
    }
    case NodeKind::Bytes:
      out.append("~hex:");
      append_hex_of(node.items()[1].text_view(), out);
      return out.size() - mark;
    case NodeKind::Float: {
      uint64_t bits;
      int width;
      float_bits(node, bits, width);
      spell_float(bits, width, out);
      return out.size() - mark;
    }
    case NodeKind::Tagged: break;
    default: rt::fail("no scalar spelling");
  }
  const Tag tag = tag_of(node);
  if (tag == Tag::None || tag == Tag::Other) rt::fail("tag has no text spelling");
  const rt::Value& content = rt::node::tag_content(node);
  switch (tag) {
    case Tag::Decimal: {
      const rt::ValueList& pair = content.items()[1].items();
      append_decimal(pair[0].items()[1].text_view(), pair[1].items()[1].text_view(), out);
      return out.size() - mark;
    }
    case Tag::Symbol: append_name(content.items()[1], ':', out); break;
    case Tag::Identifier: append_name(content.items()[1], '@', out); break;
    case Tag::Reference:
      out.append("-> ");
      append_name(content.items()[1], '@', out);
      break;
    case Tag::Hash: {
      const rt::ValueList& pair = content.items()[1].items();
      const rt::Value& algorithm = pair[0].items()[1];
      append_name(algorithm, '#', out);
      out.push_back(':');
      append_hex_of(pair[1].items()[1].text_view(), out);
      return out.size() - mark - extra_bytes(algorithm);
    }
    case Tag::Temporal: out.append(content.items()[1].text_view()); break;
    default: rt::fail("tag has no text spelling");
  }
  return out.size() - mark - extra_bytes(content.items()[1]);
}

bool scalar_has_line_feed(const rt::Value& node) { return scalar_has_line_feed(node, node_kind(node)); }

bool scalar_has_line_feed(const rt::Value& node, NodeKind kind) {
  if (kind == NodeKind::Text) return node.items()[1].text_view().find('\n') != std::string_view::npos;
  if (kind != NodeKind::Tagged) return false;
  if (tag_of(node) == Tag::Symbol) {
    const rt::Value& t = rt::node::tag_content(node);
    return t.items()[1].text_view().find('\n') != std::string_view::npos;
  }
  return false;
}

void append_spaces(TextBuffer& out, size_t n) { out.append(n, ' '); }

}  // namespace text
