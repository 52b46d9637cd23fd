// The value helpers of the presentation library: every other file reads and
// builds value nodes through these. They settle what a missing key gives
// (the shared null node, never the absent node), which nodes have a text,
// how a dotted path walks maps and sequences, and how integers are read.
//
// Readers return references into the node they were given (or to shared
// immortal constants), and texts as views into the node's own storage, so
// a reader's result lives as long as the node it came from. Only f_pr_set
// changes its argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "value/node.h"
#include "value/runtime.h"
#include "presentation/generated/records.h"
#include "value/value.h"

namespace presentation {

using rt::Value;
using rt::ValueList;
using rt::node::NodeKind;
namespace rec = records;

// Node kinds and tags.
inline NodeKind kind(const Value& n) noexcept { return rt::node::kind_of(n); }
inline bool is_map(const Value& n) noexcept { return kind(n) == NodeKind::Map; }
inline bool is_seq(const Value& n) noexcept { return kind(n) == NodeKind::Seq; }
inline bool is_null(const Value& n) noexcept { return kind(n) == NodeKind::Null; }
bool has_tag(const Value& n, std::string_view tag) noexcept;  // a tagged node with exactly that tag text
inline constexpr std::string_view kSymbol = "70100";
inline constexpr std::string_view kAnnotated = "70101";
inline constexpr std::string_view kIdentifier = "70102";
inline constexpr std::string_view kReference = "70103";
inline constexpr std::string_view kHash = "70104";
inline constexpr std::string_view kTemporal = "70106";
inline constexpr std::string_view kDecimalTag = "4";

// Builders.
const Value& null_node();  // the shared null node
Value bool_node(bool b);
Value int_node(int64_t n);
Value int_node(const Value& integer);
Value text_node(std::string_view utf8);
Value seq_node(ValueList&& items);
Value map_node();  // a new empty map node
Value symbol_node(std::string_view name);
Value reference_node(std::string_view name);
Value tagged_node(std::string_view tag, Value content);
Value decimal_node(const Value& exponent, const Value& mantissa);

// The list of a seq node's items or a map node's pairs (unchecked kind).
ValueList& node_items(const Value& seq_or_map);
const Value& tag_content(const Value& tagged);
// An annotated node's annotation list and the node under them (one layer).
const Value& annotation_list(const Value& annotated);
const Value& annotated_inner(const Value& annotated);

const Value& f_pr_strip(const Value& node);
const Value& f_pr_get(const Value& node, std::string_view key);
bool f_pr_has(const Value& node, std::string_view key);
void f_pr_set(const Value& map, std::string_view key, const Value& value);
void f_pr_set(const Value& map, const Value& key_text_node, const Value& value);
std::string_view f_pr_text(const Value& node);
// The items of a seq node (its own list), else an empty list.
const ValueList& f_pr_list(const Value& node);
bool f_pr_tag(const Value& node, std::string_view tag);
bool f_pr_prefix(std::string_view text, std::string_view prefix) noexcept;
std::string_view f_pr_tail(std::string_view text, std::string_view prefix);
Value f_pr_path(const Value& node, std::string_view path);
Value f_pr_resolve(const Value& subject, std::string_view reference);
std::vector<std::string_view> f_pr_names(const Value& node);
// The map's pairs ordered by the UTF-8 bytes of their keys, stable;
// "presentation requires text map keys" for a key that is not a bare text.
std::vector<Value> f_pr_sorted_pairs(const Value& node);
Value f_pr_copy(const Value& node);
// Whether some item of the list equals the probe by scalar equality.
bool f_pr_in(const Value& probe, const Value& list);
std::vector<std::string_view> f_pr_split(std::string_view text, char separator);
std::optional<int64_t> f_pr_number(std::string_view text) noexcept;
int64_t f_pr_int(const Value& node);
int64_t f_pr_i64(const Value& integer);
Value f_tx_abs(const Value& integer);
Value f_pr_anns(const Value& old_node, const Value& new_node, bool drop_bound);
Value f_pr_row_field(const Value& row, std::string_view field);

// Pair slots.
inline const Value& pair_key(const Value& pair) { return rec::pair::key(pair); }
inline const Value& pair_value(const Value& pair) { return rec::pair::value(pair); }

// Whether rebuilding a node would give it back as it is, so that a rebuild
// whose members all come back unchanged may return the node itself and share
// it: a map whose keys are bare texts, each once; a node with at most one
// annotation layer around a bare value.
bool text_keyed(const Value& map);
bool single_layer(const Value& node);

// f_pr_get and f_pr_has over one map, answered from a table built once: the
// first pair of each key text, as f_pr_get finds it. The map must outlive
// the index and stay unchanged while it is used.
class KeyIndex {
 public:
  explicit KeyIndex(const Value& node);
  const Value& get(std::string_view key) const;
  bool has(std::string_view key) const { return table_.count(key) != 0; }

 private:
  std::unordered_map<std::string_view, const Value*> table_;
};

// The UTF-8 byte order of two texts.
inline bool bytes_less(std::string_view a, std::string_view b) noexcept { return a < b; }

}  // namespace presentation
