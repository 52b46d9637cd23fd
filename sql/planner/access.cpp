// Access path planning: for one table entry and a list of conjuncts, at
// most one B-tree index with the key values and bounds that narrow its
// scan. Each index scores from the shape of what it can use (4 per
// equality key, 1 per bound, 2 more for a unique index fully keyed); the
// first index of the highest score wins and a score of 0 means a full scan.
// No rows are read and no expression is evaluated here; every condition
// stays in the query. The executor applies each to every candidate but an
// integer equality that the path's own equality key answers
// (f_ex_path_implies).
#include <string>
#include <vector>

#include "sql/planner/planner.h"
#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

bool node_is(const Value& v) { return f_ex_is_node(v); }
std::string_view node_tag(const Value& node) { return rt::r_text(get(node, tree::kTagSlot)).text_view(); }

// Index qualifier: [column, operator, value] or [column, "in", values, type].
namespace qual {
inline constexpr size_t kColumn = 0, kOperator = 1, kValue = 2, kType = 3;
}

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

bool in_family(int64_t t, std::initializer_list<int64_t> family) {
  for (int64_t f : family) {
    if (f == t) return true;
  }
  return false;
}

bool compatible(const Value& column_type, const Value& compare_type) {
  if (!column_type.is_native() || !compare_type.is_native()) return false;
  int64_t a = column_type.as_native(), b = compare_type.as_native();
  if (a == b) return true;
  std::initializer_list<int64_t> integers = {oid::kInt8, oid::kInt2, oid::kInt4};
  std::initializer_list<int64_t> strings = {oid::kText, oid::kVarchar,  oid::kName,  oid::kUnknown,
                                            oid::kChar, oid::kBpchar, oid::kRegproc, oid::kRefcursor};
  return (in_family(a, integers) && in_family(b, integers)) || (in_family(a, strings) && in_family(b, strings));
}

bool contains(const Value& set, const Value& index) {
  for (const Value& v : record_items(set)) {
    if (v.is_native() && index.is_native() && v.as_native() == index.as_native()) return true;
  }
  return false;
}

bool volatile_call(const Value& name) {
  for (std::string_view n : {"nextval", "setval", "advisory", "advisory_unlock_all", "pg_notify"}) {
    if (text_is(name, n)) return true;
  }
  return false;
}

Value column_type(const Value& range_table, int64_t entry, int64_t column) {
  const rt::ValueList& types = list_items(get(range_table, size_t(entry)), bound::range_table_entry::kTypes);
  return column >= 0 && size_t(column) < types.size() ? types[size_t(column)] : Value();
}

bool is_gin(const Value& index) { return f_ca_index_method(index) == "gin"; }

bool is_unique(const Value& index) {
  const Value& kind = get(index, cons::kKind);
  return text_is(kind, "p") || text_is(kind, "u") || (text_is(kind, "i") && bool_at(index, cons::kUnique));
}

// The best path of one B-tree index over the qualifiers, with its score.
struct Candidate {
  Value path;
  int score = 0;
  // Breaks a tie of scores: a jsonb_path_ops path, whose entries are
  // fewer and narrower than jsonb_ops ones, before another GIN path.
  int prefer = 0;
};

Candidate btree_path(const Value& index, const Value& relation, const rt::ValueList& quals) {
  const rt::ValueList& columns = list_items(index, cons::kColumns);
  auto on_column = [&](size_t p, const Value& q) {
    const Value& c = get(q, qual::kColumn);
    return columns[p].is_native() && c.as_native() == columns[p].as_native();
  };
  Value keys = Value::list();
  size_t p = 0;
  bool took_in = false;
  for (; p < columns.size(); ++p) {
    const Value* equal = nullptr;
    for (const Value& q : quals) {
      if (on_column(p, q) && text_is(get(q, qual::kOperator), "=")) {
        equal = &q;
        break;
      }
    }
    if (equal) {
      keys.items().push_back(get(*equal, qual::kValue));
      continue;
    }
    for (const Value& q : quals) {
      if (on_column(p, q) && text_is(get(q, qual::kOperator), "in")) {
        keys.items().push_back(
            Value::list({Value::text(bound::in_key::kTag), get(q, qual::kValue), get(q, qual::kType)}));
        took_in = true;
        ++p;
        break;
      }
    }
    break;
  }
  Value lower, upper;
  bool lower_inclusive = true, upper_inclusive = true;
  if (p < columns.size() && !took_in) {
    for (const Value& q : quals) {
      if (!on_column(p, q)) continue;
      const Value& op = get(q, qual::kOperator);
      if (lower.is_null() && (text_is(op, ">") || text_is(op, ">="))) {
        lower = get(q, qual::kValue);
        lower_inclusive = text_is(op, ">=");
      } else if (upper.is_null() && (text_is(op, "<") || text_is(op, "<="))) {
        upper = get(q, qual::kValue);
        upper_inclusive = text_is(op, "<=");
      }
    }
  }
  size_t key_count = keys.items().size();
  int score = int(4 * key_count) + (lower.is_null() ? 0 : 1) + (upper.is_null() ? 0 : 1) +
              (key_count == columns.size() && is_unique(index) ? 2 : 0);
  return {Value::list({index, keys, lower, Value::boolean(lower_inclusive), upper, Value::boolean(upper_inclusive),
                       relation}),
          score};
}

// The conditions a GIN index answers: a jsonb operator (@>, @?, @@, ?, ?|,
// ?&; the key tests only under jsonb_ops) or an array operator (@>, <@, &&) between
// a key column of the index and a row-free operand, the column on either
// side (the operator is then turned around). Scores 3: below one equality
// key of a B-tree, above its bounds.
Candidate gin_path(const Value& index, const Value& relation, const Value& range_table, int64_t entry,
                   const Value& conjuncts, const Value& outer_set);

// The column of the entry that a plain column reference at this level
// reads, whatever the entry's kind (a catalogue's columns are not a
// table's, yet its key reads them alike); -1 for anything else.
int64_t entry_var(const Value& expression, int64_t entry) {
  Value e = expression;
  if (node_is(e) && node_tag(e) == bound::retype::kTag) e = get(e, bound::retype::kOperand);
  if (!node_is(e) || node_tag(e) != bound::var::kTag) return -1;
  if (int_at(e, bound::var::kRte) != entry || int_at(e, bound::var::kLevelsUp) != 0) return -1;
  int64_t column = int_at(e, bound::var::kColumn);
  return column >= 0 ? column : -1;
}

std::string_view turned(std::string_view op) {
  if (op == "@>") return "<@";
  if (op == "<@") return "@>";
  return op;
}

// `column @? path` or `column @@ path` on a jsonb key of either class.
Value jsonpath_condition(const Value& index, const Value& range_table, int64_t entry, const Value& c,
                         const Value& outer_set) {
  int64_t column = f_ex_index_var(bound::jpop::operand(c), entry);
  const Value& path = bound::jpop::path(c);
  Value type = column_type(range_table, entry, column);
  if (column < 0 || !f_ex_row_free(path, outer_set) || !type.is_native() || type.as_native() != oid::kJsonb) {
    return Value();
  }
  const rt::ValueList& columns = list_items(index, cons::kColumns);
  for (size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].is_native() && columns[k].as_native() == column) {
      return Value::list({num(int64_t(k)), bound::jpop::op(c), path});
    }
  }
  return Value();
}

Value gin_condition(const Value& index, const Value& range_table, int64_t entry, const Value& c,
                    const Value& outer_set) {
  if (node_is(c) && node_tag(c) == bound::jpop::kTag) {
    std::string_view op = rt::r_text(bound::jpop::op(c)).text_view();
    return op == "@?" || op == "@@" ? jsonpath_condition(index, range_table, entry, c, outer_set) : Value();
  }
  bool jsonb = node_is(c) && node_tag(c) == bound::jbop::kTag;
  if (!jsonb && !(node_is(c) && node_tag(c) == bound::arrset::kTag)) return Value();
  std::string_view op = rt::r_text(jsonb ? bound::jbop::op(c) : bound::arrset::op(c)).text_view();
  Value left = jsonb ? bound::jbop::left(c) : bound::arrset::left(c);
  Value right = jsonb ? bound::jbop::right(c) : bound::arrset::right(c);
  int64_t column = f_ex_index_var(left, entry);
  if (column < 0 && (op == "@>" || op == "<@" || op == "&&")) {
    column = f_ex_index_var(right, entry);
    std::swap(left, right);
    op = turned(op);
  }
  if (column < 0 || !f_ex_row_free(right, outer_set)) return Value();
  Value type = column_type(range_table, entry, column);
  bool jsonb_column = type.is_native() && type.as_native() == oid::kJsonb;
  if (jsonb != jsonb_column) return Value();
  if (jsonb && op != "@>" && op != "?" && op != "?|" && op != "?&") return Value();
  if (!jsonb && ((op != "@>" && op != "<@" && op != "&&") ||
                 !rt::eq(bound::arrset::element_type(c), f_ty_elem(type)))) {
    return Value();
  }
  const rt::ValueList& columns = list_items(index, cons::kColumns);
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!columns[k].is_native() || columns[k].as_native() != column) continue;
    if (op != "@>" && text_is(f_ca_gin_opclass(index, k), "jsonb_path_ops")) return Value();
    return Value::list({num(int64_t(k)), Value::text(op), right});
  }
  return Value();
}

Candidate gin_path(const Value& index, const Value& relation, const Value& range_table, int64_t entry,
                   const Value& conjuncts, const Value& outer_set) {
  rt::ValueList conditions;
  for (const Value& c : record_items(conjuncts)) {
    Value condition = gin_condition(index, range_table, entry, c, outer_set);
    if (!condition.is_null()) conditions.push_back(condition);
  }
  if (conditions.empty()) return {};
  int prefer = 0;
  for (const Value& c : conditions) {
    size_t k = size_t(int_of(bound::gin_condition::position(c)));
    if (text_is(f_ca_gin_opclass(index, k), "jsonb_path_ops")) prefer = 1;
  }
  return {Value::list({index, Value::list(), Value(), Value::boolean(true), Value(), Value::boolean(true), relation,
                       Value::list(std::move(conditions))}),
          3, prefer};
}

}  // namespace

int64_t f_ex_index_var(const Value& expression, int64_t entry) {
  int64_t column = entry_var(expression, entry);
  if (column < 0) return -1;
  const Value& e = node_tag(expression) == bound::retype::kTag ? get(expression, bound::retype::kOperand) : expression;
  return bool_at(e, bound::var::kFromTable) ? column : -1;
}

Value f_ex_mirror(const Value& op) {
  std::string_view o = rt::r_text(op).text_view();
  if (o == "<") return Value::text(">");
  if (o == ">") return Value::text("<");
  if (o == "<=") return Value::text(">=");
  if (o == ">=") return Value::text("<=");
  return op;
}

bool f_ex_row_free(const Value& expression, const Value& outer_set) {
  return walk_nodes(expression, [&](const Value& e) {
    std::string_view tag = node_tag(e);
    if (tag == bound::const_node::kTag) return Visit::kSkip;
    if (tag == bound::var::kTag || tag == bound::wholerow::kTag) {
      bool known = int_at(e, bound::var::kLevelsUp) != 0 || contains(outer_set, get(e, bound::var::kRte));
      return known ? Visit::kSkip : Visit::kStop;
    }
    if (tag == bound::sublink::kTag || tag == bound::agg::kTag) return Visit::kStop;
    if (tag == bound::func::kTag && volatile_call(get(e, bound::func::kName))) return Visit::kStop;
    if (tag == bound::quant::kTag && text_is(get(e, bound::quant::kSourceKind), "sub")) return Visit::kStop;
    return Visit::kDescend;
  });
}

namespace {

// An equality of an index column of the entry with a value that reads no
// row of it, as one arm of an OR gives it.
struct ArmKey {
  int64_t column;
  Value value, type;
};

std::vector<ArmKey> arm_keys(const Value& range_table, int64_t entry, const Value& arm, const Value& outer_set) {
  std::vector<ArmKey> keys;
  Value conjuncts = f_ex_conjuncts(arm);
  for (const Value& c : record_items(conjuncts)) {
    if (!node_is(c) || node_tag(c) != bound::cmp::kTag || !text_is(get(c, bound::cmp::kOp), "=")) continue;
    Value value = get(c, bound::cmp::kRight);
    int64_t column = f_ex_index_var(get(c, bound::cmp::kLeft), entry);
    if (column < 0) {
      column = f_ex_index_var(value, entry);
      value = get(c, bound::cmp::kLeft);
    }
    const Value& type = get(c, bound::cmp::kComparisonType);
    if (column >= 0 && f_ex_row_free(value, outer_set) && compatible(column_type(range_table, entry, column), type)) {
      keys.push_back({column, value, type});
    }
  }
  return keys;
}

// An OR each of whose arms holds an equality of one column with a value,
// alone or beside other conditions (k = 1 OR k = 2, or (k = 1 AND v = 3)
// OR ...): that column IN the values, which an index on it probes once per
// value. The OR itself is still tested on every row found.
Value or_in_qual(const Value& range_table, int64_t entry, const Value& condition, const Value& outer_set) {
  std::vector<Value> arms, pending{condition};
  while (!pending.empty()) {
    Value at = std::move(pending.back());
    pending.pop_back();
    if (node_is(at) && node_tag(at) == bound::or_node::kTag) {
      pending.push_back(get(at, bound::or_node::kRight));
      pending.push_back(get(at, bound::or_node::kLeft));
    } else {
      arms.push_back(std::move(at));
    }
  }
  std::vector<std::vector<ArmKey>> keys;
  for (const Value& arm : arms) {
    keys.push_back(arm_keys(range_table, entry, arm, outer_set));
    if (keys.back().empty()) return Value();
  }
  // A column of the first arm that every arm keys, by the same comparison type.
  for (const ArmKey& first : keys.front()) {
    rt::ValueList values;
    for (const std::vector<ArmKey>& arm : keys) {
      for (const ArmKey& k : arm) {
        if (k.column == first.column && rt::eq(k.type, first.type)) {
          values.push_back(k.value);
          break;
        }
      }
    }
    if (values.size() == keys.size()) {
      return Value::list({num(first.column), Value::text("in"), Value::list(std::move(values)), first.type});
    }
  }
  return Value();
}

}  // namespace

Value f_ex_index_quals(const Value& range_table, int64_t entry, const Value& conjuncts, const Value& outer_set) {
  rt::ValueList quals;
  for (const Value& c : record_items(conjuncts)) {
    if (!node_is(c)) continue;
    std::string_view tag = node_tag(c);
    if (tag == bound::cmp::kTag) {
      Value op = get(c, bound::cmp::kOp);
      if (!(text_is(op, "=") || text_is(op, "<") || text_is(op, "<=") || text_is(op, ">") || text_is(op, ">="))) {
        continue;
      }
      Value value = get(c, bound::cmp::kRight);
      int64_t column = f_ex_index_var(get(c, bound::cmp::kLeft), entry);
      if (column < 0) {
        column = f_ex_index_var(value, entry);
        value = get(c, bound::cmp::kLeft);
        op = f_ex_mirror(op);
      }
      if (column >= 0 && f_ex_row_free(value, outer_set) &&
          compatible(column_type(range_table, entry, column), get(c, bound::cmp::kComparisonType))) {
        quals.push_back(Value::list({num(column), op, value}));
      }
    } else if (tag == bound::in_list::kTag && !bool_at(c, bound::in_list::kNegated)) {
      int64_t column = f_ex_index_var(get(c, bound::in_list::kOperand), entry);
      const Value& items = get(c, bound::in_list::kItems);
      const Value& type = get(c, bound::in_list::kComparisonType);
      if (column >= 0 && f_ex_row_free(items, outer_set) && compatible(column_type(range_table, entry, column), type)) {
        quals.push_back(Value::list({num(column), Value::text("in"), items, type}));
      }    } else if (tag == bound::sublink::kTag && text_is(bound::sublink::kind(c), "in") &&
               !bool_at(c, bound::sublink::kNegated)) {
      // An IN subquery that reads no enclosing row gives one set of values
      // for the whole scan: the index is probed once per value.
      int64_t column = f_ex_index_var(bound::sublink::operand(c), entry);
      const Value& type = bound::sublink::comparison_type(c);
      if (column >= 0 && !f_ex_reads_enclosing(bound::sublink::query(c)) &&
          compatible(column_type(range_table, entry, column), type)) {
        quals.push_back(Value::list({num(column), Value::text("in"), c, type}));
      }
    } else if (tag == bound::or_node::kTag) {
      Value qual = or_in_qual(range_table, entry, c, outer_set);
      if (!qual.is_null()) quals.push_back(std::move(qual));
    }
  }
  return Value::list(std::move(quals));
}

Value f_ex_visible_constraints(const Value& ctx, const Value& relation) {
  rt::ValueList out;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (stamped_visible(ctx, c, cons::kStamps)) out.push_back(c);
  }
  return Value::list(std::move(out));
}

namespace {

bool same_type(const Value& a, const Value& b) { return a.is_native() && b.is_native() && a.as_native() == b.as_native(); }

// Whether `c` is an equality of a column of the entry with a row-free value
// under a comparison whose equal values are equal records (blank-padded
// texts are not); sets the column and the value.
bool fixes_column(const Value& range_table, int64_t entry, const Value& c, int64_t& column, Value& value,
                  const Value& outer_set) {
  if (!node_is(c) || node_tag(c) != bound::cmp::kTag || !text_is(get(c, bound::cmp::kOp), "=")) return false;
  const Value& type = get(c, bound::cmp::kComparisonType);
  if (!type.is_native() || in_family(type.as_native(), {oid::kChar, oid::kBpchar})) return false;
  value = get(c, bound::cmp::kRight);
  column = entry_var(get(c, bound::cmp::kLeft), entry);
  if (column < 0) {
    value = get(c, bound::cmp::kLeft);
    column = entry_var(get(c, bound::cmp::kRight), entry);
  }
  if (column < 0 || !f_ex_row_free(value, outer_set)) return false;
  // An OID column compared with an integer compares numbers.
  Value column_type_oid = column_type(range_table, entry, column);
  return compatible(column_type_oid, type) ||
         (same_type(column_type_oid, num(oid::kOid)) && in_family(type.as_native(), {oid::kInt2, oid::kInt4, oid::kInt8}));
}

// The name a `column ~ '^(name)$'` condition asks for, as psql writes a
// plain name: true and the name when the pattern has no operator inside.
bool exact_pattern(const Value& c, int64_t entry, int64_t& column, Value& name) {
  if (!node_is(c) || node_tag(c) != bound::regexop::kTag || !text_is(get(c, bound::regexop::kOp), "~")) return false;
  // A name column reaches ~ through its cast to text, which keeps every name.
  const Value& subject = get(c, bound::regexop::kSubject);
  bool name_cast = node_is(subject) && node_tag(subject) == bound::cast::kTag &&
                   same_type(get(subject, bound::cast::kSourceType), num(oid::kName)) &&
                   same_type(get(subject, bound::cast::kType), num(oid::kText));
  column = entry_var(name_cast ? get(subject, bound::cast::kOperand) : subject, entry);
  const Value& pattern = get(c, bound::regexop::kPattern);
  if (column < 0 || !node_is(pattern) || node_tag(pattern) != bound::const_node::kTag) return false;
  const Value& text = get(pattern, bound::const_node::kValue);
  if (!text.is_text()) return false;
  std::string_view p = text.text_view();
  if (p.size() < 5 || !p.starts_with("^(") || !p.ends_with(")$")) return false;
  std::string_view inner = p.substr(2, p.size() - 4);
  if (inner.empty() || inner.find_first_of("\\.^$*+?()[]{}|") != std::string_view::npos) return false;
  name = Value::list({Value::text(bound::const_node::kTag), num(oid::kText), Value::text(inner)});
  return true;
}

// The equalities of a catalogue entry's columns with values free of its own
// row (and of any entry outside `outer_set`), from its own conditions and,
// for a WHERE scan, from `a.x = b.y` where another condition fixes b.y (what
// psql's joins of pg_class, pg_index and pg_constraint by OID lean on):
// ["catalog", [[column, value], ...]], or null.
Value catalog_key(const Value& range_table, int64_t entry, const Value& conjuncts, const Value& outer_set) {
  bool where = record_items(outer_set).empty();
  rt::ValueList key;
  int64_t column = -1;
  Value value;
  for (const Value& c : record_items(conjuncts)) {
    if (fixes_column(range_table, entry, c, column, value, outer_set) || exact_pattern(c, entry, column, value)) {
      key.push_back(Value::list({num(column), value}));
      continue;
    }
    if (!where || !node_is(c) || node_tag(c) != bound::cmp::kTag || !text_is(get(c, bound::cmp::kOp), "=")) continue;
    const Value& type = get(c, bound::cmp::kComparisonType);
    if (!type.is_native() || in_family(type.as_native(), {oid::kChar, oid::kBpchar})) continue;
    const Value& left = get(c, bound::cmp::kLeft);
    const Value& right = get(c, bound::cmp::kRight);
    column = entry_var(left, entry);
    Value other = column >= 0 ? right : left;
    if (column < 0) column = entry_var(right, entry);
    if (column < 0 || !node_is(other) || node_tag(other) != bound::var::kTag) continue;
    int64_t other_entry = int_at(other, bound::var::kRte);
    int64_t other_column = entry_var(other, other_entry);
    if (other_entry == entry || other_column < 0 || !same_type(type, column_type(range_table, entry, column)) ||
        !same_type(type, column_type(range_table, other_entry, other_column))) {
      continue;
    }
    for (const Value& d : record_items(conjuncts)) {
      int64_t fixed = -1;
      if (fixes_column(range_table, other_entry, d, fixed, value, outer_set) && fixed == other_column &&
          same_type(type, get(d, bound::cmp::kComparisonType))) {
        key.push_back(Value::list({num(column), value}));
        break;
      }
    }
  }
  if (key.empty()) return Value();
  return Value::list({Value::text("catalog"), Value::list(std::move(key))});
}

}  // namespace

namespace {

// A read of a partitioned table whose key columns each equal a constant of
// their own type reads only the partition that can hold such a row.
void prune(const Value& ctx, const Value& range_table, int64_t entry, const Value& quals) {
  Value equalities = Value::list();
  for (const Value& q : record_items(quals)) {
    const Value& value = get(q, qual::kValue);
    if (!text_is(get(q, qual::kOperator), "=") || !node_is(value) || node_tag(value) != bound::const_node::kTag) {
      continue;
    }
    int64_t column = int_at(q, qual::kColumn);
    if (!rt::eq(get(value, bound::const_node::kType), column_type(range_table, entry, column))) continue;
    equalities.items().push_back(Value::list({num(column), get(value, bound::const_node::kValue)}));
  }
  if (record_items(equalities).empty()) return;
  f_ex_note_value_read(ctx);
  f_ex_prune_proxy(ctx, get(range_table, size_t(entry)), equalities);
}

}  // namespace

Value f_ex_plan_access(const Value& ctx, const Value& range_table, int64_t entry, const Value& conjuncts,
                       const Value& outer_set) {
  const Value& rte = get(range_table, size_t(entry));
  if (text_is(get(rte, bound::range_table_entry::kKind), "virtual")) {
    return catalog_key(range_table, entry, conjuncts, outer_set);
  }
  if (!text_is(get(rte, bound::range_table_entry::kKind), "table")) return Value();
  Value quals = f_ex_index_quals(range_table, entry, conjuncts, outer_set);
  if (f_ex_is_proxy(get(rte, bound::range_table_entry::kSource))) {
    prune(ctx, range_table, entry, quals);
    if (f_ex_is_proxy(get(rte, bound::range_table_entry::kSource))) return Value();
  }
  const Value& relation = get(rte, bound::range_table_entry::kSource);
  Candidate best;
  Value indexes = f_ex_visible_constraints(ctx, relation);
  for (const Value& index : record_items(indexes)) {
    if (get(index, cons::kIndex).is_null()) continue;
    Candidate c = is_gin(index) ? gin_path(index, relation, range_table, entry, conjuncts, outer_set)
                                : btree_path(index, relation, record_items(quals));
    if (c.score > best.score || (c.score > 0 && c.score == best.score && c.prefer > best.prefer)) best = c;
  }
  return best.path;
}

}  // namespace pg_library
