// Scalar spellings: every leaf's written form, chosen so that the parser reads
// it back to the same node. Texts are always quoted; keys and symbols stand
// bare only when the bare-word test allows; floats are written by the digits
// of their exact binary64 value with ".0" and "f" as needed.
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
    char32_t c = decode_at(s, i);
    if (!f_tx_word(c) && c != ':' && c != '=') return false;
  }
  return true;
}

int float_width(std::string_view w) {
  if (w == "f16") return 2;
  if (w == "f32") return 4;
  if (w == "f64") return 8;
  return 0;
}

void spell_float(const rt::Value& node, std::string* out) {
  if (node.items().size() != 3 || !node.items()[1].is_text() || !node.items()[2].is_text()) rt::fail("float node arity");
  int width = float_width(node.items()[1].text_view());
  if (!width) rt::fail("unsupported float width");
  uint64_t bits;
  if (!hex_bits(node.items()[2].text_view(), width, bits)) rt::fail("float payload width");
  if (!out) return;
  if (float_is_finite(bits, width)) {
    bits = widen_to_binary64(bits, width);
    width = 8;
  }
  std::string s = f_fx_float(bits, width);
  out->append(s);
  if (s == "nan" || s == "inf" || s == "-inf") return;
  if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) out->append(".0");
  out->push_back('f');
}

void spell_temporal(const rt::Value& node, std::string* out) {
  std::string_view t = checked_text(text_of(rt::node::tag_content(node)));
  if (t.empty()) rt::fail("empty temporal");
  if (t[0] < '0' || t[0] > '9') rt::fail("temporal must start with ASCII digit");
  if (f_tx_temporal(t, 0).bytes != t.size()) rt::fail("unspellable temporal");
  if (out) out->append(t);
}

}  // namespace

bool f_fx_bare(std::string_view s) {
  if (s.empty() || f_tx_reserved(s)) return false;
  for (size_t i = 0; i < s.size();) {
    if (!f_tx_word(decode_at(s, i))) return false;
  }
  if (s[0] >= '0' && s[0] <= '9') return false;
  if (s[0] == '-' && s.size() > 1 && (s[1] == '-' || s[1] == '>' || (s[1] >= '0' && s[1] <= '9'))) return false;
  return true;
}

void f_fx_quote(std::string_view s, std::string& out) {
  out.push_back('"');
  size_t copied = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* escape = nullptr;
    switch (s[i]) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\t': escape = "\\t"; break;
      case '\r': escape = "\\r"; break;
      default: continue;
    }
    out.append(s.substr(copied, i - copied));
    out.append(escape);
    copied = i + 1;
  }
  out.append(s.substr(copied));
  out.push_back('"');
}

void f_fx_key(const rt::Value& key, std::string& out) {
  std::string_view s = checked_text(key);
  if (f_fx_bare(s)) {
    out.append(s);
  } else {
    f_fx_quote(s, out);
  }
}

void f_fx_name(const rt::Value& payload, char sigil, std::string& out) {
  std::string_view s = checked_text(payload);
  if (sigil == ':') {
    bool bare = !s.empty() && !f_tx_reserved(s);
    for (size_t i = 0; bare && i < s.size();) bare = f_tx_word(decode_at(s, i));
    out.push_back(':');
    if (bare) {
      out.append(s);
    } else {
      f_fx_quote(s, out);
    }
    return;
  }
  if (!sigil_payload(s)) rt::fail("unspellable sigil payload");
  out.push_back(sigil);
  out.append(s);
}

void f_fx_ann(const rt::Value& annotations, std::string* out) {
  std::string scratch;
  std::string& o = out ? *out : scratch;
  for (const rt::Value& a : list_items(annotations)) {
    if (node_kind(a) != NodeKind::Tagged || a.items().size() < 3) rt::fail("invalid annotation");
    if (has_tag(a, "70100")) {
      std::string_view s = checked_text(text_of(rt::node::tag_content(a)));
      if (!f_fx_bare(s)) rt::fail("unspellable annotation");
      o.append(s);
    } else if (has_tag(a, "70102")) {
      f_fx_name(text_of(rt::node::tag_content(a)), '@', o);
    } else {
      rt::fail("invalid annotation tag");
    }
    o.push_back(' ');
  }
}

void f_fx_scalar(const rt::Value& node, std::string* out) {
  switch (node_kind(node)) {
    case NodeKind::Null:
      if (out) out->append("null");
      return;
    case NodeKind::Bool:
      if (out) out->append(rt::truth(node.items().at(1)) ? "true" : "false");
      return;
    case NodeKind::Int:
      if (out) out->append(rt::r_text(node.items().at(1)).text_view());
      return;
    case NodeKind::Text: {
      std::string_view s = checked_text(text_of(node));
      if (out) f_fx_quote(s, *out);
      return;
    }
    case NodeKind::Bytes: {
      std::string bytes;
      if (!rt::unhex(rt::r_text(node.items().at(1)).text_view(), bytes)) rt::fail("invalid hexadecimal bytes");
      if (out) {
        out->append("~hex:");
        out->append(rt::hex(bytes));
      }
      return;
    }
    case NodeKind::Float: spell_float(node, out); return;
    case NodeKind::Tagged: break;
    default: rt::fail("no scalar spelling");
  }
  const rt::Value& content = rt::node::tag_content(node);
  if (has_tag(node, "4")) {
    const rt::ValueList& pair = two_items(node);
    std::string s = f_fx_decimal(rt::r_text(text_of(pair[0])).text_view(), rt::r_text(text_of(pair[1])).text_view());
    if (out) out->append(s);
  } else if (has_tag(node, "70100")) {
    std::string scratch;
    f_fx_name(text_of(content), ':', out ? *out : scratch);
  } else if (has_tag(node, "70102")) {
    std::string scratch;
    f_fx_name(text_of(content), '@', out ? *out : scratch);
  } else if (has_tag(node, "70103")) {
    std::string scratch;
    std::string& o = out ? *out : scratch;
    o.append("-> ");
    f_fx_name(text_of(content), '@', o);
  } else if (has_tag(node, "70104")) {
    const rt::ValueList& pair = two_items(node);
    const rt::Value& algorithm = text_of(pair[0]);
    if (rt::r_text(algorithm).text_view().find(':') != std::string_view::npos) rt::fail("colon in hash algorithm");
    std::string scratch;
    std::string& o = out ? *out : scratch;
    f_fx_name(algorithm, '#', o);
    std::string digest;
    if (!rt::unhex(rt::r_text(text_of(pair[1])).text_view(), digest)) rt::fail("invalid hexadecimal bytes");
    o.push_back(':');
    o.append(rt::hex(digest));
  } else if (has_tag(node, "70106")) {
    spell_temporal(node, out);
  } else {
    rt::fail("tag has no text spelling");
  }
}

bool scalar_has_line_feed(const rt::Value& node) {
  if (node_kind(node) == NodeKind::Text) return node.items()[1].text_view().find('\n') != std::string_view::npos;
  if (has_tag(node, "70100")) {
    const rt::Value& t = rt::node::tag_content(node);
    return t.items()[1].text_view().find('\n') != std::string_view::npos;
  }
  return false;
}

void append_spaces(std::string& out, size_t n) { out.append(n, ' '); }

}  // namespace text
