/*
 * Reads notation nodes without ever failing on their shape. The small helpers at the top turn a
 * missing item, a wrong kind or a short list into nullptr or an empty view, and the reads are
 * built from them. All reads but the identifier first go through `bareOf`, which steps past the
 * annotation layers, and then look at the kind word. Text comes from `textOf`, which hands decimal
 * fractions to `decimalText`; `plainOf` recurses over sequences and maps to join the text of whole
 * runs.
 */
#include "viewer/prose_node.h"

#include <charconv>

#include "value/generated/records.h"
#include "value/node.h"
#include "viewer/limits.h"

namespace velmar::viewer {

namespace {

namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;
namespace np = rt::rec::node_pair;

// Item i of a list value, or nullptr.
const rt::Value* slot(const rt::Value& v, size_t i) {
  // The pointer aims into the list of `v`, so it is good only while that list lives.
  if (!v.is_list()) return nullptr;
  const rt::ValueList& items = v.items();
  return i < items.size() ? &items[i] : nullptr;
}

std::string_view textAt(const rt::Value& v, size_t i) {
  const rt::Value* s = slot(v, i);
  return s && s->is_text() ? s->text_view() : std::string_view();
}

std::string_view kindOf(const rt::Value& v) { return textAt(v, nd::kKind); }

std::string wideText(__int128 v) {
  const bool negative = v < 0;
  // The lowest 128-bit value has no positive counterpart, so 1 is added before negating and given
  // back in unsigned arithmetic.
  unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  // The loop runs at least once, which gives "0" for zero.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  } while (u != 0);
  return negative ? "-" + digits : digits;
}

bool isTagged(const rt::Value& v, std::string_view tag) { return kindOf(v) == "tagged" && textAt(v, tg::kTag) == tag; }

// The items of a seq node, or nullptr.
const rt::ValueList* seqItems(const rt::Value& v) {
  if (kindOf(v) != "seq") return nullptr;
  const rt::Value* p = slot(v, nd::kPayload);
  return p && p->is_list() ? &p->items() : nullptr;
}

// The [annotations, value] sequence of an annotated node, or nullptr.
const rt::ValueList* annotatedParts(const rt::Value& v) {
  if (!isTagged(v, "70101")) return nullptr;
  const rt::Value* content = slot(v, tg::kContent);
  const rt::ValueList* parts = content ? seqItems(*content) : nullptr;
  return parts && parts->size() == 2 ? parts : nullptr;
}

// The immortal null node: shared by every thread without touching a count.
const rt::Value& nullNode() { return rt::node::shared_null(); }

// Follows the layers by pointer, without copying a node, so the result refers into `v`. Only a
// value under fewer than kAnnotationLayerLimit layers is reached; with a limit of 4, three layers
// are looked through and a fourth makes the value read as null.
const rt::Value& bareOf(const rt::Value& v) {
  const rt::Value* n = &v;
  for (int layer = 0; layer < kAnnotationLayerLimit; ++layer) {
    const rt::ValueList* parts = annotatedParts(*n);
    if (!parts) return *n;
    n = &parts->back();
  }
  return nullNode();
}

std::string textOf(const rt::Value& v) {
  const rt::Value& b = bareOf(v);
  std::string_view kind = kindOf(b);
  // An int node carries its digits as text, so both kinds are read alike.
  if (kind == "text" || kind == "int") return std::string(textAt(b, nd::kPayload));
  if (kind != "tagged") return "";
  std::string_view tag = textAt(b, tg::kTag);
  const rt::Value* inner = slot(b, tg::kContent);
  if (!inner) return "";
  if (tag == "70100" || tag == "70102" || tag == "70103" || tag == "70106") {
    return std::string(textAt(*inner, nd::kPayload));
  }
  if (tag == "4") return ProseNode::decimalText(*inner);
  return "";
}

std::string plainOf(const rt::Value& v, int depth) {
  // Only the part below the limit is dropped; the text joined from shallower nodes stays.
  if (depth > kPlainDepthLimit) return "";
  const rt::Value& b = bareOf(v);
  std::string_view kind = kindOf(b);
  if (kind == "seq") {
    std::string joined;
    if (const rt::ValueList* items = seqItems(b))
      for (const rt::Value& item : *items) joined += plainOf(item, depth + 1);
    return joined;
  }
  if (kind == "map") {
    ProseNode node(b);
    ProseNode text = node.field("text");
    // A map with "text" gives that text, and one without it is followed into "content". The
    // temporary node lives until the call returns, so the reference to its value holds during the
    // recursion.
    if (text.isNull()) return plainOf(node.field("content").value(), depth + 1);
    return text.text();
  }
  return textOf(b);
}

}  // namespace

ProseNode::ProseNode() : value_(nullNode()) {}

rt::Value ProseNode::bare() const { return bareOf(value_); }

std::string ProseNode::kind() const { return std::string(kindOf(bareOf(value_))); }

bool ProseNode::isNull() const { return kindOf(bareOf(value_)) == "null"; }

bool ProseNode::tagged(std::string_view tag) const { return isTagged(bareOf(value_), tag); }

std::string ProseNode::text() const { return textOf(value_); }

std::vector<std::pair<std::string, ProseNode>> ProseNode::pairs() const {
  std::vector<std::pair<std::string, ProseNode>> out;
  const rt::Value& b = bareOf(value_);
  if (kindOf(b) != "map") return out;
  const rt::Value* p = slot(b, nd::kPayload);
  if (!p || !p->is_list()) return out;
  for (const rt::Value& pair : p->items()) {
    const rt::Value* key = slot(pair, np::kKey);
    const rt::Value* value = slot(pair, np::kValue);
    // A malformed pair is left out, and the pairs after it are still read.
    if (!key || !value) continue;
    out.emplace_back(textOf(*key), ProseNode(*value));
  }
  return out;
}

std::vector<std::pair<std::string, ProseNode>> ProseNode::fields() const {
  std::vector<std::pair<std::string, ProseNode>> out;
  for (auto& [key, value] : pairs()) {
    bool replaced = false;
    for (auto& existing : out) {
      if (existing.first == key) {
        // The last value wins but keeps the first place: a=1, b=2, a=3 gives a=3, b=2.
        existing.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

ProseNode ProseNode::field(std::string_view name) const {
  // The last pair with the key text, as `fields` keeps it.
  const rt::Value& b = bareOf(value_);
  if (kindOf(b) != "map") return ProseNode();
  const rt::Value* p = slot(b, nd::kPayload);
  if (!p || !p->is_list()) return ProseNode();
  const rt::Value* found = nullptr;
  for (const rt::Value& pair : p->items()) {
    const rt::Value* key = slot(pair, np::kKey);
    const rt::Value* value = slot(pair, np::kValue);
    // No early exit: a later pair with the same key must replace an earlier one.
    if (key && value && textOf(*key) == name) found = value;
  }
  return found ? ProseNode(*found) : ProseNode();
}

std::vector<ProseNode> ProseNode::items() const {
  std::vector<ProseNode> out;
  if (const rt::ValueList* items = seqItems(bareOf(value_))) {
    out.reserve(items->size());
    for (const rt::Value& item : *items) out.emplace_back(item);
  }
  return out;
}

std::string ProseNode::plain() const { return plainOf(value_, 0); }

std::optional<std::string> ProseNode::identifier() const {
  // Reads the outermost annotation layer of the node as it was given. After `bare` that layer is
  // gone, so ask for the identifier first.
  const rt::ValueList* parts = annotatedParts(value_);
  if (!parts) return std::nullopt;
  const rt::ValueList* annotations = seqItems(parts->front());
  if (!annotations) return std::nullopt;
  for (const rt::Value& a : *annotations) {
    if (isTagged(a, "70102")) {
      const rt::Value* inner = slot(a, tg::kContent);
      // The first 70102 annotation that has content answers, with "" when that content holds no
      // text.
      if (inner) return std::string(textAt(*inner, nd::kPayload));
    }
  }
  return std::nullopt;
}

std::string ProseNode::decimalText(const rt::Value& inner) {
  const rt::ValueList* parts = seqItems(inner);
  if (!parts || parts->size() != 2 || kindOf(parts->front()) != "int" || kindOf(parts->back()) != "int") return "";
  std::string_view exponentText = textAt(parts->front(), nd::kPayload);
  std::string_view mantissa = textAt(parts->back(), nd::kPayload);
  int64_t e = 0;
  auto [end, error] = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), e);
  // The whole exponent must be a 64-bit integer; trailing characters or an overflow give "".
  if (error != std::errc() || end != exponentText.data() + exponentText.size()) return "";
  std::string s;
  if (!mantissa.empty() && mantissa.front() == '-') {
    s = "-";
    mantissa.remove_prefix(1);
  }
  if (mantissa.empty()) return "";
  const std::string d(mantissa);
  const int64_t n = static_cast<int64_t>(d.size());
  // Mantissa 12 with exponent 0 gives "12e0", which differs from the text "12" of the int.
  if (e == 0) return s + d + "e0";
  // c = e + n is computed in 128 bits: e may be any 64-bit integer.
  const __int128 c = static_cast<__int128>(e) + n;
  // The exponent form, with one digit before the point: 12 with exponent 3 has c = 5 and gives
  // "1.2e4"; 12 with exponent -8 has c = -6 and gives "1.2e-7".
  if (e > 0 || c < -5) {
    std::string out = s + d.substr(0, 1);
    if (n > 1) out += "." + d.substr(1);
    return out + "e" + wideText(c - 1);
  }
  // Here c is from -5 to 0 and counts the zeros after the point: 12 with exponent -5 has c = -3
  // and gives "0.00012".
  if (c <= 0) return s + "0." + std::string(static_cast<size_t>(-c), '0') + d;
  // The point falls inside the digits: 314 with exponent -2 has c = 1 and gives "3.14". As the
  // exponent is negative here, c is below the digit count and both halves have digits.
  return s + d.substr(0, static_cast<size_t>(c)) + "." + d.substr(static_cast<size_t>(c));
}

}  // namespace velmar::viewer
