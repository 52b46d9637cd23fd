// The graphic scene model: reading and rebuilding graphic subjects and their
// marks on the exact grid of 0.0001 user units. Every coordinate, size and
// width is held as a count of quanta (10000 is one user unit); products are
// formed in 128 bits and every quotient rounds half away from zero, so no
// floating point touches geometry. Quanta are bounded to the native integer
// range of the value model (kMaxQuanta); a number beyond it is refused
// rather than wrapped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "document/kernel/kernel.h"
#include "document/limits.h"
#include "document/records/generated/values.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/value.h"

namespace velmar {

using Quanta = int64_t;

// Node tests for the per-mark paths: nodes carry the shared kind texts, so a
// kind is one pointer comparison; any other spelling takes the general test.
inline bool kind_is(const rt::Value& n, rt::node::NodeKind kind) {
  static const rt::Value* const kinds[] = {
      &rt::node::kind_text(rt::node::NodeKind::Null),   &rt::node::kind_text(rt::node::NodeKind::Bool),
      &rt::node::kind_text(rt::node::NodeKind::Int),    &rt::node::kind_text(rt::node::NodeKind::Float),
      &rt::node::kind_text(rt::node::NodeKind::Text),   &rt::node::kind_text(rt::node::NodeKind::Bytes),
      &rt::node::kind_text(rt::node::NodeKind::Seq),    &rt::node::kind_text(rt::node::NodeKind::Map),
      &rt::node::kind_text(rt::node::NodeKind::Tagged), &rt::node::kind_text(rt::node::NodeKind::Absent)};
  if (!n.is_list() || n.items().empty()) return false;
  if (kind != rt::node::NodeKind::Unknown && rt::node::kind_item(n).same(*kinds[static_cast<int>(kind)])) return true;
  const rt::Value& k = rt::node::kind_item(n);
  for (const rt::Value* shared : kinds) {
    if (k.same(*shared)) return false;
  }
  return rt::node::is(n, kind);
}

// The kind of a node, by the shared kind texts first.
inline rt::node::NodeKind kind_of_node(const rt::Value& n) {
  using rt::node::NodeKind;
  if (n.is_list() && !n.items().empty()) {
    const rt::Value& k = rt::node::kind_item(n);
    for (NodeKind kind : {NodeKind::Map, NodeKind::Tagged, NodeKind::Text, NodeKind::Seq, NodeKind::Int}) {
      if (k.same(rt::node::kind_text(kind))) return kind;
    }
  }
  return rt::node::kind_of(n);
}

// A tagged node with exactly this tag (canonical tag digits).
inline bool is_tag(const rt::Value& n, uint64_t tag) {
  if (!n.is_list() || n.items().size() != 3 || !kind_is(n, rt::node::NodeKind::Tagged)) return false;
  const rt::Value& t = rt::node::tag_text(n);
  if (!t.is_text()) return false;
  std::string_view s = t.text_view();
  if (s.empty() || s.size() > 19 || (s[0] == '0' && s.size() > 1)) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v == tag;
}

// The node with its annotation layers removed.
inline const rt::Value& strip(const rt::Value& n) {
  const rt::Value* at = &n;
  while (is_tag(*at, rt::node::kTagAnnotated) && is_annotation(*at)) {
    at = &velmar::rec::annotated::inner(rt::node::payload(rt::node::tag_content(*at)));
  }
  return *at;
}
// Over a temporary, readers copy out and what would point into it is refused.
inline rt::Value strip(const rt::Value&& n) { return strip(n); }

// Largest magnitude of a coordinate in quanta.
inline constexpr Quanta kMaxQuanta = 9007199254740991;  // 2^53 - 1
inline constexpr const char* kGraphicWorkMessage = "Graphic is too large to edit";

// A budget for one command or projection.
inline rt::Budget graphic_budget() { return rt::Budget(kGraphicWork, kGraphicWorkMessage); }

// n / d rounded half away from zero (d > 0); the result must lie within
// kMaxQuanta ("Graphic coordinate is out of range").
Quanta round_div(__int128 n, __int128 d);
// A 128-bit result brought back into range.
Quanta checked_quanta(__int128 v);

// A number node (int or decimal fraction) in quanta, rounded half away from
// zero; "Graphic coordinate must be an exact number" for anything else.
Quanta number_quanta(const rt::Value& number);
// Whether a number node is exactly `quanta` quanta (no rounding).
bool number_is_exactly(const rt::Value& number, Quanta quanta);

// Quanta as decimal text with exactly four fraction digits ("12.5000").
void quanta_into(std::string& out, Quanta q);
std::string quanta_text(Quanta q);

Quanta f_vg_q(const rt::Value& decimal_text);
Quanta vg_q(std::string_view decimal_text);
rt::Value f_vg_n(Quanta quanta);
Quanta f_vg_num(const rt::Value& map, std::string_view key, Quanta fallback);

// The value of the first option pair with the key, else the default.
rt::Value f_vg_opt(const rt::Value& options, std::string_view key, const rt::Value& fallback);
// The same for text options ("expected text" for another value).
rt::Value opt_text(const rt::Value& options, std::string_view key, std::string_view fallback);
bool has_opt(const rt::Value& options, std::string_view key);

// Items of a sequence node (annotations seen through), else none.
// f_vg_seq_at: the same for the value of a key of a map node, read in place.
const rt::ValueList& f_vg_seq(const rt::Value& node);
const rt::ValueList& f_vg_seq(const rt::Value&& node) = delete;
const rt::ValueList& f_vg_seq_at(const rt::Value& node, std::string_view key);
const rt::ValueList& f_vg_seq_at(const rt::Value&& node, std::string_view key) = delete;
// The display text of a mark's "name".
rt::Value f_vg_id(const rt::Value& mark);
std::string mark_id(const rt::Value& mark);
// The same from a mark's "name" field (nullptr when it has none).
std::string name_text(const rt::Value* name);
bool f_vg_tag(const rt::Value& node, uint64_t tag);
rt::Value f_vg_split(const rt::Value& text, const rt::Value& separator);
std::vector<std::string> split_text(std::string_view text, char separator);
rt::Value f_vg_paint(const rt::Value& text);
rt::Value paint_of(std::string_view text);
// The role word of a mark ("" when it has none); a view into the mark.
std::string_view role_of(const rt::Value& mark);
// The value under a text key of a map node (annotations seen through on the
// map and the value), or nullptr: the allocation-free form of vk_get that
// the per-mark paths use.
const rt::Value* field(const rt::Value& map, std::string_view key);
const rt::Value* field(const rt::Value&& map, std::string_view key) = delete;
// Several keys in one pass over the map: found[i] is set for keys[i] (the
// first entry of that key), and left as it is when the key is missing.
void fields_into(const rt::Value& map, std::initializer_list<std::string_view> keys, const rt::Value** found);
// The word of a symbol node, else "".
std::string_view symbol_word(const rt::Value& symbol);
// The same as a node: the value, or a shared ["absent"]. The reference lives
// as long as the map does.
const rt::Value& get(const rt::Value& map, std::string_view key);
inline rt::Value get(const rt::Value&& map, std::string_view key) { return get(map, key); }
// A map's text-node key/value pair.
rt::Value key_entry(std::string_view key, rt::Value value);

bool f_vg_has_id(const rt::Value& mark, std::string_view id);
rt::Value f_vg_next(const rt::Value& marks);

// The "v<n>" numbers taken by a list of marks and everything nested in them,
// collected once, so that successive new identifiers cost no scene walk.
class IdPool {
 public:
  explicit IdPool(const rt::ValueList& marks);
  // The smallest free "v<n>", taken at once.
  std::string take();
  // Marks the identifiers of a mark (and its nested marks) as used.
  void add(const rt::Value& mark);
  void add_id(std::string_view id);

 private:
  std::unordered_set<uint64_t> used_;
  uint64_t floor_ = 1;  // every n below it is taken
};

rt::Value f_vg_shape(std::string_view role, rt::ValueList pairs);
rt::Value f_vg_ink(const rt::Value& mark, std::string_view stroke, std::string_view fill, Quanta width);
// The first leaf (depth first) that is (text) or is not (!text) a text mark;
// absent when none.
rt::Value f_vg_first(const rt::Value& mark, bool text);
rt::Value f_vg_array(const std::vector<int64_t>& values, bool is_signed);
std::string f_vg_hex(int64_t value, int bytes);
// Decoded integer typed array (tags 64 to 79 except 76).
std::vector<int64_t> typed_array(const rt::Value& node);

// The precision of a subject in quanta (1 when absent).
Quanta subject_quantum(const rt::Value& subject);
std::string f_vg_gate(const rt::Value& subject);
std::string f_vg_gate_mark(const rt::Value& mark);
// The gate, also adding up the bytes a projection of the scene will about
// take (a share per mark and the stored picture texts).
std::string gate_and_size(const rt::Value& subject, size_t& bytes);

// A point node {x, y} and a point read from one.
rt::Value point_node(Quanta x, Quanta y);

}  // namespace velmar
