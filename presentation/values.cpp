// The value helpers. Every reader strips annotations the way its table
// says; malformed nodes fail through the runtime's checked list access.
#include "presentation/values.h"

#include <algorithm>

#include "value/bigint.h"

namespace presentation {

namespace nd = rt::node;

// A tagged node is a list of three: the word "tagged", the tag name and the content. The shape is
// tested before anything is read, so any other value gives false instead of failing. Annotations
// are not looked through.
bool has_tag(const Value& n, std::string_view tag) noexcept {
  if (!n.is_list()) return false;
  const ValueList& items = n.items();
  return items.size() == 3 && items[0].is_text() && items[0].text_view() == "tagged" && items[1].is_text() &&
         items[1].text_view() == tag;
}

const Value& null_node() { return nd::shared_null(); }
Value bool_node(bool b) { return nd::boolean(b); }
Value int_node(int64_t n) { return nd::integer(n); }
Value int_node(const Value& integer) { return nd::integer(integer); }
Value text_node(std::string_view utf8) { return nd::text(utf8); }
Value seq_node(ValueList&& items) { return nd::seq(std::move(items)); }
Value map_node() { return nd::map(ValueList()); }
Value symbol_node(std::string_view name) { return nd::symbol(name); }
Value reference_node(std::string_view name) { return tagged_node(kReference, nd::text(name)); }
Value tagged_node(std::string_view tag, Value content) {
  return nd::tagged(nd::interned(tag), std::move(content));
}
Value decimal_node(const Value& exponent, const Value& mantissa) { return nd::decimal(exponent, mantissa); }

ValueList& node_items(const Value& n) { return rt::r_list(rec::node::payload(n)).items(); }
const Value& tag_content(const Value& tagged) { return rec::tagged::content(tagged); }
const Value& annotation_list(const Value& annotated) {
  return rec::annotated::annotations(rec::node::payload(tag_content(annotated)));
}
const Value& annotated_inner(const Value& annotated) {
  return rec::annotated::inner(rec::node::payload(tag_content(annotated)));
}

// Peels nested annotation layers down to the bare node. The result refers into the argument, so it
// is valid only as long as that node is.
const Value& f_pr_strip(const Value& node) {
  const Value* n = &node;
  while (has_tag(*n, kAnnotated)) n = &annotated_inner(*n);
  return *n;
}

namespace {

// The text of a key node; a bare text key, the common case, is read directly.
std::string_view key_text(const Value& key) {
  if (key.is_list()) {
    const ValueList& items = key.items();
    if (items.size() == 2 && items[1].is_text() && items[0].is_text() && items[0].text_view() == "text") {
      return items[1].text_view();
    }
  }
  return f_pr_text(key);
}

// Scans in order, so the first of several equal keys wins. The map must already be stripped. Keys
// are compared by their text, so an integer key 1 is found under "1".
const Value* find_pair(const Value& map, std::string_view key) {
  for (const Value& pair : node_items(map)) {
    if (key_text(pair_key(pair)) == key) return &pair;
  }
  return nullptr;
}

}  // namespace

// A missing key, a key holding null and a node that is no map all give null here; f_pr_has tells
// the first two apart.
const Value& f_pr_get(const Value& node, std::string_view key) {
  const Value& m = f_pr_strip(node);
  if (!is_map(m)) return null_node();
  const Value* pair = find_pair(m, key);
  return pair ? pair_value(*pair) : null_node();
}

bool f_pr_has(const Value& node, std::string_view key) {
  const Value& m = f_pr_strip(node);
  return is_map(m) && find_pair(m, key) != nullptr;
}

// Changes the map in place, so other holders of the same pairs see the write; f_pr_copy exists to
// give fresh ones. An existing key keeps its position and key node. The map must be bare, since
// annotations are not stripped here.
void f_pr_set(const Value& map, std::string_view key, const Value& value) {
  if (const Value* pair = find_pair(map, key)) {
    pair->items()[rec::pair::kValue] = value;
    return;
  }
  node_items(map).push_back(nd::pair(text_node(key), value));
}

void f_pr_set(const Value& map, const Value& key_text_node, const Value& value) {
  std::string_view key = f_pr_text(key_text_node);
  if (const Value* pair = find_pair(map, key)) {
    pair->items()[rec::pair::kValue] = value;
    return;
  }
  node_items(map).push_back(nd::pair(key_text_node, value));
}

// Reads text, integers and a few tagged kinds as text; the rest gives an empty view, which a
// caller cannot tell from empty text. The view points into the node's storage, so the node must
// outlive it.
std::string_view f_pr_text(const Value& node) {
  const Value& n = f_pr_strip(node);
  switch (kind(n)) {
    case NodeKind::Text:
    case NodeKind::Int: return rt::r_text(rec::node::payload(n)).text_view();
    case NodeKind::Tagged: {
      std::string_view tag = rt::r_text(rec::tagged::number(n)).text_view();
      if (tag == kSymbol || tag == kIdentifier || tag == kReference || tag == kTemporal) {
        return f_pr_text(tag_content(n));
      }
      if (tag == kHash) {
        const ValueList& fields = f_pr_list(tag_content(n));
        if (fields.size() < 2) return {};
        const Value& digest = f_pr_strip(fields[1]);
        // A bytes node has no case in the switch above and would come out empty, so its payload is
        // read directly.
        if (kind(digest) == NodeKind::Bytes) return rt::r_text(rec::node::payload(digest)).text_view();
        return f_pr_text(digest);
      }
      return {};
    }
    default: return {};
  }
}

const ValueList& f_pr_list(const Value& node) {
  static const ValueList empty;
  const Value& n = f_pr_strip(node);
  return is_seq(n) ? node_items(n) : empty;
}

bool f_pr_tag(const Value& node, std::string_view tag) { return has_tag(f_pr_strip(node), tag); }

bool f_pr_prefix(std::string_view text, std::string_view prefix) noexcept {
  // UTF-8 is prefix-free per code point, so a byte prefix is a code-point prefix.
  return text.substr(0, prefix.size()) == prefix;
}

// The prefix is counted, not compared, so callers test it with f_pr_prefix where it matters. With
// "projections." twelve points are skipped and "projections.sales" gives "sales"; a text with
// fewer points than the prefix fails.
std::string_view f_pr_tail(std::string_view text, std::string_view prefix) {
  // Skips as many code points as the prefix has.
  size_t points = 0;
  for (unsigned char c : prefix) points += (c & 0xC0) != 0x80;
  size_t at = 0;
  while (points > 0) {
    if (at >= text.size()) rt::fail("slice out of bounds");
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    --points;
  }
  return text.substr(at);
}

// Gives at least one segment and keeps empty ones: "a..b" yields "a", "" and "b". The loop runs
// one step past the last byte to emit the final segment.
std::vector<std::string_view> f_pr_split(std::string_view text, char separator) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      segments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return segments;
}

// A number indexes a sequence, while a name applied to a sequence is looked up in each item. With
// two rows named a and b, "rows.0.name" gives a and "rows.name" gives [a, b]. Items without the
// field yield null, so positions hold. A numeric step on a map gives null.
Value f_pr_path(const Value& node, std::string_view path) {
  Value current = node;
  for (std::string_view step : f_pr_split(path, '.')) {
    const Value& n = f_pr_strip(current);
    if (std::optional<int64_t> position = f_pr_number(step)) {
      if (!is_seq(n)) return null_node();
      const ValueList& items = node_items(n);
      if (*position < 0 || static_cast<uint64_t>(*position) >= items.size()) return null_node();
      current = f_pr_strip(items[static_cast<size_t>(*position)]);
      continue;
    }
    if (is_seq(n)) {
      ValueList mapped;
      for (const Value& item : node_items(n)) mapped.push_back(f_pr_get(item, step));
      current = seq_node(std::move(mapped));
    } else {
      current = f_pr_get(n, step);
    }
  }
  return current;
}

// Unlike f_pr_path, this follows map keys only: a number is looked up as a key, and a sequence on
// the way gives null. The "subject." prefix is optional.
Value f_pr_resolve(const Value& subject, std::string_view reference) {
  if (reference.empty()) return null_node();
  if (reference == "subject") return subject;
  if (f_pr_prefix(reference, "subject.")) reference.remove_prefix(8);
  Value current = subject;
  for (std::string_view segment : f_pr_split(reference, '.')) current = f_pr_get(current, segment);
  return current;
}

std::vector<std::string_view> f_pr_names(const Value& node) {
  std::vector<std::string_view> names;
  std::string_view own = f_pr_text(node);
  if (!own.empty()) {
    names.push_back(own);
    return names;
  }
  for (const Value& item : f_pr_list(node)) {
    std::string_view t = f_pr_text(item);
    if (!t.empty()) names.push_back(t);
  }
  return names;
}

std::vector<Value> f_pr_sorted_pairs(const Value& node) {
  const Value& m = f_pr_strip(node);
  std::vector<Value> pairs;
  for (const Value& pair : node_items(m)) {
    if (kind(pair_key(pair)) != NodeKind::Text) rt::fail("presentation requires text map keys");
    pairs.push_back(pair);
  }
  // Keys compare by bytes, which for UTF-8 is code-point order, and the stable sort leaves equal
  // keys in their original order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Value& a, const Value& b) {
    return f_pr_text(pair_key(a)) < f_pr_text(pair_key(b));
  });
  return pairs;
}

// The values are shared but the pairs are new, because f_pr_set writes into pairs and would
// otherwise alter the source. Annotations on the node itself are dropped, and a node that is no
// map gives an empty map.
Value f_pr_copy(const Value& node) {
  const Value& m = f_pr_strip(node);
  Value out = map_node();
  if (!is_map(m)) return out;
  ValueList& pairs = node_items(out);
  for (const Value& pair : node_items(m)) pairs.push_back(nd::pair(pair_key(pair), pair_value(pair)));
  return out;
}

bool f_pr_in(const Value& probe, const Value& list) {
  for (const Value& item : rt::r_list(list).items()) {
    if (rt::eq(item, probe)) return true;
  }
  return false;
}

std::optional<int64_t> f_pr_number(std::string_view text) noexcept {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Magnitude up to 2^63 is read in an unsigned word; past it the text is out of range.
  uint64_t magnitude = 0;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the word cannot overflow. After 922337203685477580 a digit 8
    // passes and reaches exactly 2^63, while a 9 lowers the bound to 922337203685477579 and is
    // refused.
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  // 2^63 has no positive int64_t, so INT64_MIN is returned directly instead of being negated.
  if (negative) return magnitude == kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

// Missing, malformed and out-of-range numbers all read as 0, the same as a real 0.
int64_t f_pr_int(const Value& node) { return f_pr_number(f_pr_text(node)).value_or(0); }

// Integers outside the 64-bit range wrap instead of failing: 2^64 + 5 gives 5, and -(2^63 + 1)
// gives 2^63 - 1.
int64_t f_pr_i64(const Value& integer) {
  int64_t n;
  if (rt::to_int64(rt::r_int(integer), n)) return n;
  // Two's complement of the low 64 bits: the octets of |x| mod 2^64, negated for x < 0.
  Value magnitude = rt::integer_abs(integer);
  Value low = rt::r_mod(magnitude, rt::r_shift_left(Value::integer(1), Value::integer(64)));
  uint64_t word = 0;
  rt::to_uint64(low, word);
  if (rt::is_negative(integer)) word = ~word + 1;
  return static_cast<int64_t>(word);
}

Value f_tx_abs(const Value& integer) { return rt::integer_abs(rt::r_int(integer)); }

// Wraps new_node in the outermost annotations of old_node, minus "bound" when asked. If none
// remain, new_node is returned without a wrapper, so no empty annotation list is created.
Value f_pr_anns(const Value& old_node, const Value& new_node, bool drop_bound) {
  if (!has_tag(old_node, kAnnotated)) return new_node;
  const Value& annotations = annotation_list(old_node);
  ValueList carried;
  for (const Value& a : f_pr_list(annotations)) {
    if (drop_bound && f_pr_text(a) == "bound") continue;
    carried.push_back(a);
  }
  if (carried.empty()) return new_node;
  return tagged_node(kAnnotated, nd::seq({seq_node(std::move(carried)), new_node}));
}

// A key equal to the whole field name wins over a path, so a row with the key "a.b" answers with
// it before a is searched for b. A key that holds null also counts as found.
Value f_pr_row_field(const Value& row, std::string_view field) {
  if (f_pr_has(row, field)) return f_pr_get(row, field);
  return f_pr_path(row, field);
}

bool text_keyed(const Value& map) {
  const ValueList& pairs = node_items(map);
  std::vector<std::string_view> keys;
  for (const Value& pair : pairs) {
    if (kind(pair_key(pair)) != NodeKind::Text) return false;
    keys.push_back(f_pr_text(pair_key(pair)));
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// True when stripping the node and passing it through f_pr_anns would give an equal wrapper.
// Several layers or an empty annotation list would not survive that, so such nodes have to be
// rebuilt even if their members are unchanged.
bool single_layer(const Value& node) {
  if (!has_tag(node, kAnnotated)) return true;
  const Value& inner = annotated_inner(node);
  return !has_tag(inner, kAnnotated) && !f_pr_list(annotation_list(node)).empty();
}

// Stores views of the keys and pointers to the values, not copies, so the node must outlive the
// index and its pairs must stay in place.
KeyIndex::KeyIndex(const Value& node) {
  const Value& m = f_pr_strip(node);
  if (!is_map(m)) return;
  for (const Value& pair : node_items(m)) table_.emplace(f_pr_text(pair_key(pair)), &pair_value(pair));
}

const Value& KeyIndex::get(std::string_view key) const {
  auto found = table_.find(key);
  return found == table_.end() ? null_node() : *found->second;
}

}  // namespace presentation
