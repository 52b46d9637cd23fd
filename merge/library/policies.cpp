// Merge policies: the reader that validates a policy document into
// PolicyBlock records and lowers the round's limits, and the questions the
// merges ask of the blocks for a path (a table's rule, whether the path is
// derived, which blocks govern a subject).
//
// Pattern matching and pattern overlap are decided over a table of
// (pattern position, path position) states filled once each, so an "any"
// segment costs a product of the two lengths, never a backtracking search.
#include <string>
#include <vector>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;
namespace np = rt::rec::node_pair;

// Turns policy documents into positional rows and answers path questions over them. f_dm_policies
// passes each entry to f_dm_policy_block, which hands its tables to row readers; a reader returns
// a pair of parsed pattern and value. Later lookups find tables and row fields by slot number, so
// the order inside these lists is part of the contract. Blocks share one limits list that reading
// lowers in place. Malformed policies end in rt::fail, while a missing optional field becomes an
// absent node, a null or an empty list.
enum class Seg : uint8_t { Exact, Key, Member, Any };

// The pattern value must outlive its segments, because an Exact segment holds a view and not a
// copy.
struct PatternSeg {
  Seg kind;
  std::string_view text;  // for Exact; points into the pattern's own text
};

// Decodes the rows built by f_dm_pattern. The last branch takes whatever is not exact, key or
// member as Any, so it relies on f_dm_pattern having rejected unknown names.
std::vector<PatternSeg> read_pattern(const rt::Value& pattern) {
  std::vector<PatternSeg> out;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& s : rt::r_list(pattern).items()) {
    budget.spend();
    const rt::Value& name = slot(s, rec::pattern_step::kKind);
    if (is_text_value(name, "exact")) {
      out.push_back({Seg::Exact, rt::r_text(slot(s, rec::pattern_step::kText)).text_view()});
    } else if (is_text_value(name, "key")) {
      out.push_back({Seg::Key, {}});
    } else if (is_text_value(name, "member")) {
      out.push_back({Seg::Member, {}});
    } else {
      out.push_back({Seg::Any, {}});
    }
  }
  return out;
}

// A text node in a path is a map key and a node of another kind is a member, so Member accepts
// whatever Key refuses.
bool segment_matches(const PatternSeg& s, const rt::Value& g) {
  const bool key = has_kind(g, "text");
  switch (s.kind) {
    case Seg::Exact: return key && is_text_value(slot(g, nd::kPayload), s.text);
    case Seg::Key: return key;
    case Seg::Member: return !key;
    case Seg::Any: return true;
  }
  return false;
}

// Tells whether one path segment could satisfy both sides: Exact "a" meets Key, but not Exact "b"
// or Member. Any must be handled by the caller first, since Any against Member gives false here.
bool segments_meet(const PatternSeg& a, const PatternSeg& b) {
  if (a.kind == Seg::Member || b.kind == Seg::Member) return a.kind == Seg::Member && b.kind == Seg::Member;
  if (a.kind == Seg::Exact && b.kind == Seg::Exact) return a.text == b.text;
  return true;
}

// A (rows + 1) x (columns + 1) table of booleans filled from the far end.
struct Table {
  // Row stride, one more than the columns asked for; the extra row and column stand for "end
  // reached". A 2 by 3 table has 12 cells, and get(1, 2) reads cell 6.
  size_t columns;
  std::vector<char> cells;
  Table(size_t rows, size_t cols) : columns(cols + 1), cells((rows + 1) * (cols + 1), 0) {}
  char& get(size_t i, size_t j) { return cells[i * columns + j]; }
};

// An absent node fails here too, which makes the field required. The result refers into the node,
// so a caller passing a temporary must copy it within the same statement.
const rt::Value& text_field(const rt::Value& node, std::string_view key, const char* message) {
  static_cast<void>(key);
  if (!has_kind(node, "text") || slot(node, nd::kPayload).text_view().empty()) rt::fail(message);
  return slot(node, nd::kPayload);
}

rt::Value reference_to_policy_vocabulary() {
  return rt::node::tagged(rt::node::kTagReference, rt::node::text("vocab/merge-policy/v0"));
}

// The value has two shapes that readers must tell apart: a text "id" gives the list ["field",
// "id"], while a symbol gives its bare name.
rt::Value identity_row(const rt::Value& row) {
  f_dm_closed(row, {"at", "by"}, "policy identity");
  rt::Value by = f_dm_field(row, "by");
  rt::Value value;
  if (has_kind(by, "text")) {
    if (rt::r_text(slot(by, nd::kPayload)).text_view().empty()) rt::fail("empty identity field");
    value = rt::Value::list({rt::node::interned("field"), slot(by, nd::kPayload)});
  } else {
    value = f_dm_symbol_name(by);
    std::string_view name = value.text_view();
    if (name != "identifier" && name != "reference" && name != "atomic") rt::fail("unknown identity scheme");
  }
  return rt::Value::list({f_dm_pattern(f_dm_field(row, "at")), value});
}

// A bare pattern is the short form; its null value tells f_dm_derived that the row holds without a
// condition.
rt::Value derived_row(const rt::Value& row) {
  if (!has_kind(row, "map")) return rt::Value::list({f_dm_pattern(row), rt::Value()});
  f_dm_closed(row, {"at", "when"}, "policy derived");
  rt::Value when = text_field(f_dm_field(row, "when"), "when", "derived when must be a key");
  return rt::Value::list({f_dm_pattern(f_dm_field(row, "at")), when});
}

rt::Value text_row(const rt::Value& row) {
  f_dm_closed(row, {"at", "by"}, "policy text");
  rt::Value name = f_dm_symbol_name(f_dm_field(row, "by"));
  if (name.text_view() != "whole" && name.text_view() != "hunks") rt::fail("unknown text policy");
  return rt::Value::list({f_dm_pattern(f_dm_field(row, "at")), name});
}

// A missing table and an empty one both give an empty list, so axis_row rejects either for vectors
// and accepts either for anchors.
rt::Value pattern_list(const rt::Value& table) {
  rt::Value out = rt::Value::list();
  if (f_dm_is_absent(table)) return out;
  if (!has_kind(table, "seq")) rt::fail("policy table must be a sequence");
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& p : payload_items(table)) {
    budget.spend();
    out.items().push_back(f_dm_pattern(p));
  }
  return out;
}

// The value is positional: identities, count, vectors, anchors. Count stays null when the row has
// none.
rt::Value axis_row(const rt::Value& row) {
  f_dm_closed(row, {"at", "identities", "count", "vectors", "anchors"}, "policy axis");
  rt::Value identities = text_field(f_dm_field(row, "identities"), "identities", "axis identities must be a key");
  rt::Value count_node = f_dm_field(row, "count");
  rt::Value count;
  if (!f_dm_is_absent(count_node)) count = text_field(count_node, "count", "axis count must be a key");
  rt::Value vectors = pattern_list(f_dm_field(row, "vectors"));
  if (vectors.items().empty()) rt::fail("an axis needs vectors");
  rt::Value anchors = pattern_list(f_dm_field(row, "anchors"));
  rt::Value value = rt::Value::list({identities, count, vectors, anchors});
  return rt::Value::list({f_dm_pattern(f_dm_field(row, "at")), value});
}

void read_limits(const rt::Value& node, const rt::Value& limits) {
  if (f_dm_is_absent(node)) return;
  f_dm_closed(node, {"depth", "members", "conflicts", "text"}, "policy limits");
  // The index of a key here is also its slot in limits, so the two orders must agree.
  const char* keys[] = {"depth", "members", "conflicts", "text"};
  for (size_t i = 0; i < 4; ++i) {
    rt::Value v = f_dm_field(node, keys[i]);
    if (f_dm_is_absent(v)) continue;
    if (!has_kind(v, "int")) rt::fail("policy limit must be an integer");
    rt::Value n = rt::r_decimal(slot(v, nd::kPayload));
    if (!rt::is_positive(n)) rt::fail("policy limit must be positive");
    // Limits can only go down, whatever the order of blocks: from 100, a policy asking 50 sets 50,
    // and a later one asking 80 changes nothing.
    if (rt::lt(n, rt::item_at(limits, i))) rt::r_put(limits, rt::Value::native(static_cast<int64_t>(i)), n);
  }
}

rt::Value read_rows(const rt::Value& policy, std::string_view key, rt::Value (*read)(const rt::Value&)) {
  rt::Value rows = rt::Value::list();
  rt::Budget budget = rt::Budget::unbounded();
  const rt::Value table = f_dm_rows(policy, key);  // may be a fresh list: hold it for the loop
  for (const rt::Value& row : table.items()) {
    budget.spend();
    rows.items().push_back(read(row));
  }
  return rows;
}

}  // namespace

// The first pair with the key wins. A node that is not a map yields absent instead of failing, so
// lookups can be chained on optional nodes.
rt::Value f_dm_field(const rt::Value& node, std::string_view key) {
  if (!has_kind(node, "map")) return f_dm_absent();
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& pair : payload_items(node)) {
    budget.spend();
    const rt::Value& k = slot(pair, np::kKey);
    if (has_kind(k, "text") && is_text_value(slot(k, nd::kPayload), key)) return slot(pair, np::kValue);
  }
  return f_dm_absent();
}

// Checks only that no key falls outside the list; required keys are left to the readers of each
// field. A key that is not text is rejected as well.
const rt::Value& f_dm_closed(const rt::Value& node, std::initializer_list<std::string_view> keys,
                             std::string_view name) {
  if (!has_kind(node, "map")) rt::fail("expected " + std::string(name));
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& pair : payload_items(node)) {
    budget.spend();
    const rt::Value& k = slot(pair, np::kKey);
    bool allowed = false;
    if (has_kind(k, "text") && slot(k, nd::kPayload).is_text()) {
      for (std::string_view allowed_key : keys) allowed = allowed || slot(k, nd::kPayload).text_view() == allowed_key;
    }
    if (!allowed) rt::fail("unknown " + std::string(name) + " key");
  }
  return node;
}

bool f_dm_is_tag(const rt::Value& node, std::string_view tag) noexcept {
  return has_kind(node, "tagged") && node.items().size() > 1 && is_text_value(rt::node::tag_text(node), tag);
}

rt::Value f_dm_symbol_name(const rt::Value& node) {
  // The tag test proves just two items, so the size is checked again before the content is read.
  if (!f_dm_is_tag(node, "70100") || node.items().size() < 3 || !has_kind(rt::node::tag_content(node), "text") ||
      !slot(rt::node::tag_content(node), nd::kPayload).is_text()) {
    rt::fail("expected symbol");
  }
  return slot(rt::node::tag_content(node), nd::kPayload);
}

rt::Value f_dm_rows(const rt::Value& policy, std::string_view key) {
  rt::Value table = f_dm_field(policy, key);
  if (f_dm_is_absent(table)) return rt::Value::list();
  if (!has_kind(table, "seq")) rt::fail("policy table must be a sequence");
  return slot(table, nd::kPayload);
}

// Each step is a list led by its kind: the text "a" followed by the symbol any becomes [["exact",
// "a"], ["any"]]. An empty sequence gives an empty pattern, which matches only an empty remainder.
rt::Value f_dm_pattern(const rt::Value& node) {
  if (!has_kind(node, "seq")) rt::fail("policy pattern must be a sequence");
  rt::Value out = rt::Value::list();
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& item : payload_items(node)) {
    budget.spend();
    if (has_kind(item, "text")) {
      out.items().push_back(rt::Value::list({rt::node::interned("exact"), rt::r_text(slot(item, nd::kPayload))}));
      continue;
    }
    rt::Value name = f_dm_symbol_name(item);
    std::string_view n = name.text_view();
    if (n != "key" && n != "member" && n != "any") rt::fail("unknown policy pattern segment");
    out.items().push_back(rt::Value::list({rt::node::interned(n)}));
  }
  return out;
}

rt::Value f_dm_policy_block(const rt::Value& policy_node, const rt::Value& limits) {
  rt::Value policy = f_dp_inner(policy_node);
  f_dm_closed(policy, {"conforms", "title", "over", "identities", "derived", "text", "axes", "limits", "doc"},
              "policy");
  if (!f_dp_same(f_dm_field(policy, "conforms"), reference_to_policy_vocabulary())) {
    rt::fail("policy conforms to another vocabulary");
  }
  rt::Value over = f_dm_field(policy, "over");
  if (f_dm_is_absent(over)) {
    // Null, not an absent node, marks a block that governs every subject; the scope tests below
    // check is_null.
    over = rt::Value();
  } else if (!f_dm_is_tag(over, "70103")) {
    rt::fail("policy over must be a reference");
  }
  rt::Value identities = read_rows(policy, "identities", identity_row);
  rt::Value derived = read_rows(policy, "derived", derived_row);
  rt::Value texts = read_rows(policy, "text", text_row);
  read_limits(f_dm_field(policy, "limits"), limits);
  rt::Value axes = read_rows(policy, "axes", axis_row);
  // This order must match the block_slot constants used by the lookups.
  return rt::Value::list({over, identities, derived, texts, axes});
}

rt::Value f_dm_policies(const rt::Value& document, const rt::Value& limits) {
  rt::Value blocks = rt::Value::list();
  if (f_dm_is_absent(document)) return blocks;
  if (!has_kind(document, "map")) rt::fail("expected policy document");
  const rt::ValueList& entries = payload_items(document);
  // An absent document means no policies, but a document that is present must hold at least one.
  if (entries.empty()) rt::fail("policy document has no policy");
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& entry : entries) {
    budget.spend();
    blocks.items().push_back(f_dm_policy_block(slot(entry, np::kValue), limits));
  }
  // Runs after the last block is read, because rows of different blocks can clash. Derived rows
  // are left out: they give a yes or no, so overlapping rows cannot disagree on a value. Blocks
  // with different scopes are compared later, by f_dm_subjects_unambiguous.
  for (size_t table : {block_slot::kIdentities, block_slot::kText, block_slot::kAxes}) {
    f_dm_unambiguous(blocks, table, false);
  }
  return blocks;
}

// Cell (a, b) tells whether the pattern from i + a matches the whole path from j + b. For [any,
// "x"] on a/x, cell (1, 1) is true because "x" matches and both then end; any swallows "a" to
// reach it, so (0, 0) is true.
bool f_dm_match_from(const rt::Value& pattern, size_t i, const rt::Value& path, size_t j) {
  std::vector<PatternSeg> p = read_pattern(pattern);
  const rt::ValueList& g = rt::r_list(path).items();
  // A start equal to the length is a valid empty tail. A larger one must stop here, before the
  // unsigned subtraction wraps.
  if (i > p.size() || j > g.size()) return false;
  const size_t rows = p.size() - i, cols = g.size() - j;
  Table t(rows, cols);
  rt::Budget budget = rt::Budget::unbounded();
  // Counting down fills the cells at a + 1 and b + 1 before they are read.
  for (size_t a = rows + 1; a-- > 0;) {
    for (size_t b = cols + 1; b-- > 0;) {
      budget.spend();
      char& cell = t.get(a, b);
      if (a == rows) {
        // A finished pattern needs a finished path, so a mere prefix does not match.
        cell = b == cols;
      } else if (p[i + a].kind == Seg::Any) {
        // Any either ends here, taking nothing, or swallows one segment and stays, so it covers
        // zero or more segments.
        cell = t.get(a + 1, b) || (b < cols && t.get(a, b + 1));
      } else {
        cell = b < cols && segment_matches(p[i + a], g[j + b]) && t.get(a + 1, b + 1);
      }
    }
  }
  return t.get(0, 0);
}

// Cell (x, y) tells whether some path matches both remaining patterns. [any, "x"] and ["a", key]
// meet, since a/x fits both.
bool f_dm_meet_from(const rt::Value& a_pattern, size_t i, const rt::Value& b_pattern, size_t j) {
  std::vector<PatternSeg> a = read_pattern(a_pattern), b = read_pattern(b_pattern);
  if (i > a.size() || j > b.size()) return false;
  const size_t rows = a.size() - i, cols = b.size() - j;
  Table t(rows, cols);
  rt::Budget budget = rt::Budget::unbounded();
  for (size_t x = rows + 1; x-- > 0;) {
    for (size_t y = cols + 1; y-- > 0;) {
      budget.spend();
      const bool a_end = x == rows, b_end = y == cols;
      char& cell = t.get(x, y);
      if (a_end && b_end) {
        cell = 1;
      } else if (!a_end && a[i + x].kind == Seg::Any) {
        cell = t.get(x + 1, y) || (!b_end && t.get(x, y + 1));
      } else if (!b_end && b[j + y].kind == Seg::Any) {
        cell = t.get(x, y + 1) || (!a_end && t.get(x + 1, y));
      } else if (a_end || b_end) {
        // The Any cases are already gone, so the longer pattern still needs a segment that the
        // finished one cannot supply.
        cell = 0;
      } else {
        cell = segments_meet(a[i + x], b[j + y]) && t.get(x + 1, y + 1);
      }
    }
  }
  return t.get(0, 0);
}

// Compares each pair of rows once, so 4 rows cost 6 comparisons. Overlapping rows with equal
// values are accepted; a clash ends in rt::fail, not in a false result.
bool f_dm_unambiguous(const rt::Value& blocks, size_t table, bool same_scope) {
  struct Rule {
    rt::Value over, pattern, value;
  };
  std::vector<Rule> rules;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& block : rt::r_list(blocks).items()) {
    for (const rt::Value& row : rt::r_list(rt::item_at(block, table)).items()) {
      budget.spend();
      rules.push_back({rt::item_at(block, block_slot::kOver), slot(row, rec::policy_row::kPattern),
                       slot(row, rec::policy_row::kValue)});
    }
  }
  for (size_t x = 0; x < rules.size(); ++x) {
    for (size_t y = x + 1; y < rules.size(); ++y) {
      budget.spend();
      const Rule& r = rules[x];
      const Rule& s = rules[y];
      // A block without a scope can share a subject with any other block, so its rows are compared
      // with theirs.
      const bool scope = same_scope || r.over.is_null() || s.over.is_null() || f_dp_same(r.over, s.over);
      if (scope && f_dm_meet_from(r.pattern, 0, s.pattern, 0) && !f_dp_same(r.value, s.value)) {
        rt::fail("policy pattern ambiguous");
      }
    }
  }
  return true;
}

rt::Value f_dm_rule(const rt::Value& blocks, const rt::Value& path, size_t table, const rt::Value& fallback) {
  rt::Value found;
  bool any = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& block : rt::r_list(blocks).items()) {
    for (const rt::Value& row : rt::r_list(rt::item_at(block, table)).items()) {
      budget.spend();
      // Matching skips the first path segment, so patterns describe what lies below it. An empty
      // path matches nothing, and a path of one segment matches an empty pattern or one made of
      // any steps.
      if (!f_dm_match_from(slot(row, rec::policy_row::kPattern), 0, path, 1)) continue;
      if (!any) {
        found = slot(row, rec::policy_row::kValue);
        any = true;
      } else if (!f_dp_same(found, slot(row, rec::policy_row::kValue))) {
        rt::fail("policy pattern ambiguous");
      }
    }
  }
  // The flag decides, not the value, so a matching row whose value is null would still beat the
  // fallback.
  return any ? found : fallback;
}

// One satisfied row is enough. A conditional row holds when at least one present parent has the
// key it names; if none has, later rows are still tried.
bool f_dm_derived(const rt::Value& blocks, const rt::Value& path, const rt::Value& parents) {
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& block : rt::r_list(blocks).items()) {
    for (const rt::Value& row : rt::r_list(rt::item_at(block, block_slot::kDerived)).items()) {
      budget.spend();
      if (!f_dm_match_from(slot(row, rec::policy_row::kPattern), 0, path, 1)) continue;
      const rt::Value& when = slot(row, rec::policy_row::kValue);
      if (when.is_null()) return true;
      for (const rt::Value& parent : rt::r_list(parents).items()) {
        if (f_dm_is_absent(parent)) continue;
        if (!f_dm_is_absent(f_dm_field(f_dp_inner(parent), rt::r_text(when).text_view()))) return true;
      }
    }
  }
  return false;
}

// A block applies when its scope equals what at least one present version conforms to. If base
// conforms to X and ours to Y, the blocks for both are returned, in their original order.
rt::Value f_dm_subject_policies(const Context& context, const rt::Value& versions) {
  std::vector<rt::Value> conforms;
  for (const rt::Value& v : rt::r_list(versions).items()) {
    if (f_dm_is_absent(v)) continue;
    rt::Value c = f_dm_field(f_dp_inner(v), "conforms");
    if (!f_dm_is_absent(c)) conforms.push_back(c);
  }
  rt::Value out = rt::Value::list();
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& block : rt::r_list(context.get(context_slot::kPolicies)).items()) {
    budget.spend();
    const rt::Value& over = rt::item_at(block, block_slot::kOver);
    bool applies = over.is_null();
    // An unscoped block is already true here, so the short circuit keeps its null scope out of the
    // comparison.
    for (const rt::Value& c : conforms) applies = applies || f_dp_same(over, c);
    if (applies) out.items().push_back(block);
  }
  return out;
}

}  // namespace document_merge
