// Partitioned tables: the key a CREATE TABLE ... PARTITION BY records, the
// bounds of PARTITION OF (made once from the statement's expressions and
// stored as values), the overlap checks between sibling bounds, and the
// membership of a row in a bound: range by key tuple, list by value, hash
// by PostgreSQL's seeded lookup3 row hash, so that a row lands in the
// partition PostgreSQL would choose. A partition has its parent's columns
// in the same order, so a column number means the same in both. Routing
// finds a range bound by halving over the partitions ordered once per
// statement; membership walks the bound values linearly.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace pb = tree::partition_by;
namespace cp = tree::create_partition;
namespace ip = image_partition;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
// Bounds, partition records and parsed nodes are tagged lists whose kind is the text in the tag
// slot. Code here tells them apart by comparing this text with a kTag constant, so a null value
// must be ruled out before calling it.
std::string_view form_of(const Value& v) { return rt::r_text(get(v, tree::kTagSlot)).text_view(); }

// Records an error under SQLSTATE 42P16, the invalid table definition class. It returns false for
// callers that answer with a bool; those that answer with a Value ignore the result and return
// null themselves.
bool fail16(const Value& ctx, std::string_view message) {
  ex_fail(ctx, "42P16", message);
  return false;
}

// The number is a position in the relation's full column list, which still contains dropped
// columns. It must therefore not be used as an index into the result of live_columns.
const Value& column_of(const Value& relation, const Value& number) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(number)));
}

// Where an expression starts: a cast or an operator starts at its first
// operand, as PostgreSQL points at a bound value.
int64_t start_position(Value item) {
  auto is = [&](std::string_view tag) {
    return item.is_list() && !item.items().empty() && item.items().front().is_text() &&
           item.items().front().text_view() == tag;
  };
  // Each turn steps into the first operand until a node is neither a cast nor an operator with a
  // left operand. CAST(1 + 2 AS int) goes from the cast to the operator and then to the 1, whose
  // position is returned. An operator whose left side is not a node ends the walk and gives its
  // own position.
  for (;;) {
    if (is(tree::cast::kTag)) {
      item = tree::cast::operand(item);
    } else if (is(tree::op::kTag) && tree::op::left(item).is_list()) {
      item = tree::op::left(item);
    } else {
      return f_ex_pos(item);
    }
  }
}

// The bound values of one side of a range or of a list; null after an error.
// side: "FROM" or "TO" of a range, null for a list.
Value bound_values(const Value& ctx, const Value& parent, const Value& items, const char* side) {
  bool range = side != nullptr;
  Value types = f_ex_part_key_types(parent);
  size_t keys = record_items(types).size();
  Value out = Value::list();
  // The scope has no tables and the environment no rows, so a bound expression can use constants,
  // functions and parameters but has no row to read from. That is what allows it to be evaluated
  // once, here, and kept as a value.
  Value scope = f_ex_scope(Value::list(), Value(), T("partition bound"), get(ctx, ctx::kParamTypes));
  Value env = f_ex_env(Value::list(), Value(), Value());
  // Only a range side has to match the key count: with two key columns, FROM (1) is refused before
  // any expression is bound. A list may have any number of values, since they are all alternatives
  // for its one key.
  if (side != nullptr && record_items(items).size() != keys) {
    fail16(ctx, std::string(side) + " must specify exactly one value per partitioning column");
    return Value();
  }
  for (size_t i = 0; i < record_items(items).size(); ++i) {
    const Value& item = rt::item_at(items, i);
    // An item that is not a tagged list gets an empty tag, which matches none of the tags below,
    // so it goes on to the binder like any other expression.
    std::string_view tag = item.is_list() && !item.items().empty() && item.items().front().is_text()
                               ? item.items().front().text_view()
                               : std::string_view();
    bool marker = tag == tree::bound_min::kTag || tag == tree::bound_max::kTag;
    // Outside a range MINVALUE and MAXVALUE are column names, as any name is.
    if ((marker && !range) || tag == tree::col::kTag) {
      ex_fail(ctx, "0A000", "cannot use column reference in partition bound expression");
      return Value();
    }
    // A marker is stored with the same two slots as a value, a tag and then a null, so code that
    // walks a range side can read the tag of each entry without first asking what it is. No
    // expression is bound for it.
    if (marker) {
      std::string_view rank = tag == tree::bound_min::kTag ? bound_datum::kTagMin : bound_datum::kTagMax;
      out.items().push_back(Value::list({T(rank), Value()}));
      continue;
    }
    // In a range the i-th value belongs to the i-th key column. A list has exactly one key column,
    // which f_dm_set_partitioning enforces, so all of its values are checked and converted against
    // key 0.
    size_t key = range ? i : 0;
    int64_t type = int_of(rt::item_at(types, key));
    Value node = f_ex_bind(ctx, scope, item);
    if (node.is_null() || f_ex_failed(ctx)) return Value();
    // A bound value takes its column's type as an assigned value does.
    const Value& column = column_of(parent, rt::item_at(get(get(parent, rel::kPartition), ip::kKeys), key));
    // This test comes before the conversion so that an unsuitable type is reported with the
    // column's name and the position of the value. What passes is then converted to the column's
    // type, and the stored bound compares directly with stored rows.
    if (!f_dm_assignable(int_of(get(node, bound::const_node::kType)), type)) {
      ex_fail(ctx, "42804", "specified value cannot be cast to type " + text_of(f_ex_type_label(ctx, type)) +
                                " for column " + quoted(get(column, column::kName)),
              start_position(item));
      return Value();
    }
    node = f_dm_assign_to(ctx, node, type, -1, get(column, column::kName), false, start_position(item));
    if (node.is_null() || f_ex_failed(ctx)) return Value();
    Value v = f_ex_eval(ctx, node, env);
    if (f_ex_failed(ctx)) return Value();
    // List values are stored bare, without a tag, and NULL is accepted among them because a list
    // partition may take null keys. Code that reads a stored list must not look for the tagged
    // form used by ranges.
    if (!range) {
      out.items().push_back(v);
      continue;
    }
    // Range bounds are compared by order and a null has no place in it, so it is refused here. The
    // comparison code can therefore count on a non-null value in every entry tagged as a value.
    if (v.is_null()) {
      fail16(ctx, "cannot specify NULL in range bound");
      return Value();
    }
    out.items().push_back(Value::list({T(bound_datum::kTagV), v}));
  }
  return out;
}

// Past a MINVALUE or MAXVALUE of a range side every value must be that
// marker too, as PostgreSQL requires.
bool unbounded_tail(const Value& ctx, const Value& values) {
  // The marker stays empty until the first MINVALUE or MAXVALUE. For (1, MINVALUE, 5) the 1 leaves
  // it empty, MINVALUE sets it, and the 5 differs from it and fails. (MINVALUE, MAXVALUE) fails in
  // the same way, because the later entry must be the same marker and not just any marker.
  std::string_view marker;
  for (const Value& v : record_items(values)) {
    std::string_view form = form_of(v);
    if (!marker.empty() && form != marker) {
      std::string word = marker == bound_datum::kTagMin ? "MINVALUE" : "MAXVALUE";
      ex_fail(ctx, "42804", "every bound following " + word + " must also be " + word);
      return false;
    }
    if (form != bound_datum::kTagV) marker = form;
  }
  return true;
}

// Turns a parsed bound into its stored form: a tag alone for DEFAULT, lower and upper sides for a
// range, values for a list, modulus and remainder for a hash. The result is null after an error.
// It looks only at the bound itself; comparison with the siblings is left to bound_fits, which
// needs the stored form.
Value make_bound(const Value& ctx, const Value& parent, const Value& parsed) {
  std::string_view strategy = rt::r_text(get(get(parent, rel::kPartition), ip::kStrategy)).text_view();
  std::string_view form = form_of(parsed);
  // DEFAULT is handled before the strategy checks because it is valid for both range and list
  // tables. A hash table has no use for it, as a complete set of remainders already covers every
  // hash value.
  if (form == tree::bound_default::kTag) {
    if (strategy == "h") {
      fail16(ctx, "a hash-partitioned table may not have a default partition");
      return Value();
    }
    return Value::list({T(stored_default::kTag)});
  }
  if (strategy == "r" && form != tree::bound_range::kTag) return fail16(ctx, "invalid bound specification for a range partition"), Value();
  if (strategy == "l" && form != tree::bound_list::kTag) return fail16(ctx, "invalid bound specification for a list partition"), Value();
  if (strategy == "h" && form != tree::bound_hash::kTag) return fail16(ctx, "invalid bound specification for a hash partition"), Value();
  if (form == tree::bound_range::kTag) {
    Value lower = bound_values(ctx, parent, tree::bound_range::lower(parsed), "FROM");
    // The upper side is skipped once the lower side has failed. The failure test on the next line
    // must also stay first in its condition, because after an error a side is null and
    // unbounded_tail would be walking something that is not a list.
    Value upper = f_ex_failed(ctx) ? Value() : bound_values(ctx, parent, tree::bound_range::upper(parsed), "TO");
    if (f_ex_failed(ctx) || !unbounded_tail(ctx, lower) || !unbounded_tail(ctx, upper)) return Value();
    return Value::list({T(stored_range::kTag), lower, upper});
  }
  if (form == tree::bound_list::kTag) {
    Value values = bound_values(ctx, parent, tree::bound_list::values(parsed), nullptr);
    if (values.is_null()) return Value();
    return Value::list({T(stored_list::kTag), values});
  }
  // Only a hash bound is left here, the strategy checks having refused a form that does not match.
  // The modulus and remainder must be plain integers in the parsed tree; they are not bound or
  // evaluated as range and list values are.
  const Value& modulus = tree::bound_hash::modulus(parsed);
  const Value& remainder = tree::bound_hash::remainder(parsed);
  if (!modulus.is_int() || !remainder.is_int()) {
    fail16(ctx, "modulus and remainder for hash partition must be integer literals");
    return Value();
  }
  if (int_of(modulus) < 1) {
    fail16(ctx, "modulus for hash partition must be an integer value greater than zero");
    return Value();
  }
  // The remainder must lie from 0 up to modulus - 1. Modulus 4 takes remainders 0 to 3, and a
  // remainder of 4 could never be the result of a division by 4.
  if (int_of(remainder) < 0 || int_of(remainder) >= int_of(modulus)) {
    fail16(ctx, "remainder for hash partition must be less than modulus");
    return Value();
  }
  return Value::list({T(stored_hash::kTag), modulus, remainder});
}

// Writes one bound value as it would appear in SQL, for error details. With range set, the item is
// a tagged entry: rank 0 prints MINVALUE, rank 2 prints MAXVALUE, and otherwise the value is taken
// out of the entry. Without it, the item is the bare value.
std::string item_text(const Value& type, const Value& item, bool range) {
  Value v = item;
  if (range) {
    int r = f_ex_bound_rank(item);
    if (r == 0) return "MINVALUE";
    if (r == 2) return "MAXVALUE";
    v = get(item, bound_datum::kValue);
  }
  if (v.is_null()) return "NULL";
  std::string out = text_of(f_ty_out(type, v));
  int64_t t = int_of(type);
  // Numbers are printed bare. All other types are put in single quotes with inner quotes doubled,
  // so O'Brien becomes 'O''Brien'.
  if (t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8 || t == oid::kNumeric) return out;
  std::string quotedText = "'";
  for (char c : out) {
    quotedText += c;
    if (c == '\'') quotedText += '\'';
  }
  return quotedText + "'";
}

std::string list_text(const Value& types, const Value& items, bool range) {
  std::string out = "(";
  for (size_t i = 0; i < record_items(items).size(); ++i) {
    if (i > 0) out += ", ";
    // Range values pair up with the key types one to one. Items beyond the number of types fall
    // back to the first type, which suits a list, where many values share one key.
    size_t t = i < record_items(types).size() ? i : 0;
    out += item_text(rt::item_at(types, t), rt::item_at(items, i), range);
  }
  return out + ")";
}

// Tells whether two sibling bounds could both take one row, where a is the new bound and b the
// existing one. It can also record an error, for hash moduli that do not fit together, and then
// returns false. The caller must therefore look at f_ex_failed before it trusts a false result.
bool overlaps(const Value& ctx, const Value& types, const Value& a, const Value& b, const Value& b_name) {
  std::string_view fa = form_of(a), fb = form_of(b);
  // Siblings share their parent's strategy, so different forms here mean that one of them is
  // DEFAULT. A default partition takes what the others leave and so overlaps none of them; a
  // second DEFAULT is refused in bound_fits.
  if (fa != fb || fa == stored_default::kTag) return false;
  if (fa == stored_range::kTag) {
    // The upper bound is exclusive, hence the strict comparisons. For 1 to 10 against 10 to 20, 1
    // < 20 holds but 10 < 10 does not, so they may stand side by side. For 1 to 11 against 10 to
    // 20 both hold and the bounds overlap. With several key columns the sides are compared as
    // tuples.
    return f_ex_bound_tuple_cmp(types, get(a, stored_range::kLower), get(b, stored_range::kUpper)) < 0 &&
           f_ex_bound_tuple_cmp(types, get(b, stored_range::kLower), get(a, stored_range::kUpper)) < 0;
  }
  if (fa == stored_list::kTag) {
    // A list table has one key column, so its single type serves every comparison. One shared
    // value is enough for an overlap.
    const Value& type = record_items(types).front();
    for (const Value& x : list_items(a, stored_list::kValues)) {
      for (const Value& y : list_items(b, stored_list::kValues)) {
        if (f_ex_list_value_eq(type, x, y)) return true;
      }
    }
    return false;
  }
  int64_t ma = int_at(a, stored_hash::kModulus), mb = int_at(b, stored_hash::kModulus);
  int64_t small = ma < mb ? ma : mb, large = ma < mb ? mb : ma;
  // When one modulus divides the other, the remainders can be compared exactly. Moduli 4 and 8
  // pass, since 8 % 4 is 0, while 4 and 6 leave 2 and are refused. The wording follows which side
  // is smaller, so the message always speaks from the view of the new modulus.
  if (large % small != 0) {
    std::string relation = ma < mb ? " is not a factor of " : " is not divisible by ";
    f_ex_fail_full(ctx, T("42P17"), T("every hash partition modulus must be a factor of the next larger modulus"),
                   num(0),
                   T("The new modulus " + std::to_string(ma) + relation + std::to_string(mb) +
                     ", the modulus of existing partition " + quoted(b_name) + "."),
                   Value());
    return false;
  }
  // Both remainders are reduced to the smaller modulus. Modulus 4 remainder 1 overlaps modulus 8
  // remainder 5, because 5 % 4 is 1; modulus 8 remainder 6 gives 2 and does not overlap.
  return int_at(a, stored_hash::kRemainder) % small == int_at(b, stored_hash::kRemainder) % small;
}

// Whether the bound may join the parent's partitions; false after the error.
bool bound_fits(const Value& ctx, const Value& parent, const Value& name, const Value& bound) {
  Value types = f_ex_part_key_types(parent);
  // Equal bounds count as empty too, because the upper one is exclusive: FROM (5) TO (5) can hold
  // no row. This is tested before the siblings, as the overlap comparison only makes sense for a
  // range that runs upwards.
  if (form_of(bound) == stored_range::kTag &&
      f_ex_bound_tuple_cmp(types, get(bound, stored_range::kLower), get(bound, stored_range::kUpper)) >= 0) {
    f_ex_fail_full(ctx, T("42P17"), T("empty range bound specified for partition " + quoted(name)), num(0),
                   T("Specified lower bound " + list_text(types, get(bound, stored_range::kLower), true) +
                     " is greater than or equal to upper bound " +
                     list_text(types, get(bound, stored_range::kUpper), true) + "."),
                   Value());
    return false;
  }
  Value partitions = f_dm_partitions(ctx, parent);
  for (const Value& p : record_items(partitions)) {
    const Value& other = get(get(p, rel::kPartition), ip::kBound);
    // overlaps answers false whenever DEFAULT is involved, so a second default partition has to be
    // caught here. This keeps the rule that a parent has at most one, on which default_partition
    // relies.
    if (form_of(bound) == stored_default::kTag && form_of(other) == stored_default::kTag) {
      ex_fail(ctx, "42P17",
              "partition " + quoted(name) + " conflicts with existing default partition " + quoted(get(p, rel::kName)));
      return false;
    }
    bool hit = overlaps(ctx, types, bound, other, get(p, rel::kName));
    // A modulus mismatch has already been recorded as an error inside overlaps, with a false
    // result. Without this test the loop would go on to the next sibling and could end by
    // reporting that the bound fits.
    if (f_ex_failed(ctx)) return false;
    if (hit) {
      ex_fail(ctx, "42P17", "partition " + quoted(name) + " would overlap partition " + quoted(get(p, rel::kName)));
      return false;
    }
  }
  return true;
}

// Returns the partition with the DEFAULT bound or null when there is none. The first one found is
// the only one, since bound_fits refuses a second.
Value default_partition(const Value& ctx, const Value& parent) {
  Value partitions = f_dm_partitions(ctx, parent);
  for (const Value& p : record_items(partitions)) {
    if (form_of(get(get(p, rel::kPartition), ip::kBound)) == stored_default::kTag) return p;
  }
  return Value();
}

// The default partition keeps no row that the new bound takes.
bool default_keeps_out(const Value& ctx, const Value& parent, const Value& bound) {
  // Nothing needs checking for a new DEFAULT bound, because bound_fits has already made sure that
  // no other default partition exists. For other bounds the rows are not moved out of the default
  // partition: one that belongs to the new bound makes the statement fail.
  if (form_of(bound) == stored_default::kTag) return true;
  Value d = default_partition(ctx, parent);
  if (d.is_null()) return true;
  Value live = f_dm_live_versions(ctx, d);
  for (const Value& v : record_items(live)) {
    if (!f_ex_bound_holds(parent, bound, f_mv_row_values(d, v))) continue;
    ex_fail(ctx, "23514",
            "updated partition constraint for default partition " + quoted(get(d, rel::kName)) +
                " would be violated by some row");
    return false;
  }
  return true;
}

// A partition leaves the keys of its partitioned table only when no row
// references one of its rows through them (its own rows included), whatever
// their ON DELETE rule: detaching deletes nothing.
bool keys_not_referenced(const Value& ctx, const Value& parent, const Value& partition) {
  Value pairs = f_dm_referencing(ctx, parent);
  // With no foreign key pointing at the partitioned table, the answer is known before the
  // partition's rows are read.
  if (record_items(pairs).empty()) return true;
  Value rows = f_dm_live_versions(ctx, partition);
  for (const Value& pair : record_items(pairs)) {
    const Value& child = get(pair, ref_pair::kChild);
    const Value& key = get(pair, ref_pair::kKey);
    // These are column numbers of the partitioned table, yet below they are used with the
    // partition and its rows. That works because a partition keeps its parent's columns at the
    // same numbers, which attachable checks for attached tables.
    const Value& referenced = get(get(key, cons::kReferences), fk_ref::kColumns);
    const Value& columns = get(key, cons::kColumns);
    for (const Value& v : record_items(rows)) {
      const Value values = f_mv_values_list(v);
      // A referenced key with a null in it is matched by no referencing row, so no candidates need
      // to be looked up for it.
      if (f_dm_key_has_null(partition, referenced, values)) continue;
      Value candidates = f_dm_candidates(child, columns, f_dm_key_of(partition, referenced, values));
      for (const Value& c : record_items(candidates)) {
        const Value state = f_mv_state(ctx, f_mv_xmin(c), f_mv_xmax(c));
        // A candidate is only a possible match: it may be a dead row version, or fail the exact
        // key comparison. Only one that passes both tests counts as a reference. Any state other
        // than dead blocks the removal.
        if (rt::r_text(state).text_view() == "dead" || !f_dm_fk_match(partition, referenced, values, child, columns, f_mv_values_list(c))) {
          continue;
        }
        // The referencing row may sit in a partition that has its key from a partitioned table of
        // its own. The error then names the table the key was declared on, which f_dm_key_table
        // finds, and not the partition.
        Value owner = f_dm_key_table(ctx, child, key);
        f_ex_fail_object(ctx, T("23503"),
                         T("removing partition " + quoted(get(partition, rel::kName)) +
                           " violates foreign key constraint " + quoted(get(key, cons::kName))),
                         T("Key " + text_of(f_dm_key_text(child, columns, f_mv_values_list(c))) +
                           " is still referenced from table " + quoted(get(owner, rel::kName)) + "."),
                         f_dm_violation_object(owner, Value(), get(key, cons::kName)));
        return false;
      }
    }
  }
  return true;
}

// A partition takes the foreign keys of its partitioned table; one that
// references the new partition itself would make it reference its own rows.
bool not_referenced_by(const Value& ctx, const Value& parent, const Value& table) {
  Value pairs = f_dm_referencing(ctx, table);
  for (const Value& pair : record_items(pairs)) {
    const Value& child = get(pair, ref_pair::kChild);
    // The table may be referenced by other tables and still be attached. Only a key held by the
    // future parent matters, and tables are compared by OID because names are not unique across
    // schemas.
    if (!rt::eq(get(child, rel::kOid), get(parent, rel::kOid))) continue;
    ex_fail(ctx, "0A000", "cannot attach table " + quoted(get(table, rel::kName)) +
                              " as a partition because it is referenced by foreign key " +
                              quoted(get(get(pair, ref_pair::kKey), cons::kName)));
    return false;
  }
  return true;
}

// DETACH ... CONCURRENTLY runs as its own transactions, so never inside a
// block, and not while a default partition could take the rows.
bool detach_concurrently_allowed(const Value& ctx, const Value& parent) {
  if (bool_at(get(ctx, ctx::kSession), sess::kBlock)) {
    ex_fail(ctx, "25001", "ALTER TABLE ... DETACH CONCURRENTLY cannot run inside a transaction block");
    return false;
  }
  if (!default_partition(ctx, parent).is_null()) {
    ex_fail(ctx, "55000", "cannot detach partitions concurrently when a default partition exists");
    return false;
  }
  return true;
}

// Shows the partition key of a row for an error detail, for example (region, day) = (eu, null).
// The values are a whole row indexed by column number, so each key is picked out by its number and
// not by its place in the key.
std::string key_text(const Value& parent, const Value& values) {
  std::string names = "(", shown = "(";
  const rt::ValueList& keys = list_items(get(parent, rel::kPartition), ip::kKeys);
  for (size_t i = 0; i < keys.size(); ++i) {
    const Value& column = column_of(parent, keys[i]);
    const Value& v = rt::item_at(values, static_cast<size_t>(int_of(keys[i])));
    if (i > 0) {
      names += ", ";
      shown += ", ";
    }
    names += text_of(get(column, column::kName));
    shown += v.is_null() ? std::string("null") : text_of(f_ty_out(get(column, column::kType), v));
  }
  return names + ") = " + shown + ")";
}

// The keys, checks, foreign keys and indexes of the parent carried over to
// a new partition, keys and indexes under the partition's own names; false
// after an error.
bool carry_constraints(const Value& ctx, const Value& parent, const Value& partition, const Value& position) {
  Value rte = f_ex_table_rte(partition, get(partition, rel::kName));
  Value constraints = f_dm_cons(ctx, parent);
  // Each kind of constraint is turned into a definition list with its fields at fixed places and
  // handed to f_dm_add_constraint after the branches. Foreign keys and plain indexes do not go
  // through a definition and so leave the loop with continue.
  for (const Value& c : record_items(constraints)) {
    std::string_view kind = rt::r_text(get(c, cons::kKind)).text_view();
    const Value& columns = get(c, cons::kColumns);
    Value def;
    if (kind == "p") {
      def = Value::list({T("pkey"), T(f_dm_object_name(text_of(get(partition, rel::kName)), "", "pkey")), columns,
                         Value(), Value(), position});
    } else if (kind == "u") {
      def = Value::list({T("unique"), f_dm_con_name(ctx, partition, columns, "key"), columns, Value(), Value(), position});
    } else if (kind == "c") {
      // A check keeps its parent's name, unlike keys, which get names of the partition's own.
      // attachable depends on the same convention when it pairs up the checks of parent and child
      // by name.
      def = Value::list({T("check"), get(c, cons::kName), columns, get(c, cons::kCheck), Value(), position,
                         late_slot(c, cons::kCheckText)});
    } else if (kind == "f") {
      // The partitions hold the rows, so each checks the parent's key.
      list_items(partition, rel::kConstraints)
          .push_back(f_dm_new_con(ctx, "f", get(c, cons::kName), columns, Value(), get(c, cons::kReferences), false));
      continue;
    } else if (kind == "i") {
      if (f_dm_clone_index(ctx, partition, c).is_null()) return false;
      continue;
    } else {
      continue;
    }
    // The partition is still being created and has no rows, so nothing has to be checked against
    // the constraint. A table that is attached may have rows and goes through add_missing_keys
    // instead.
    if (f_dm_add_constraint(ctx, partition, rte, def).is_null()) return false;
  }
  return true;
}

// The text of a CHECK constraint's condition bound over its table.
Value check_text(const Value& ctx, const Value& relation, const Value& c) {
  // Two conditions are compared by the text printed from their bound form, each bound over its own
  // table, so differences in how they were typed do not count. The result is null when binding
  // fails, and callers have to test f_ex_failed before comparing.
  Value scope = f_ex_scope(Value::list({f_ex_table_rte(relation, get(relation, rel::kName))}), Value(), Value(),
                           get(ctx, ctx::kParamTypes));
  Value bound = f_ex_bind_bool(ctx, scope, get(c, cons::kCheck), "CHECK");
  if (bound.is_null()) return Value();
  Value names = Value::list();
  // The names of dropped columns are included on purpose: the list is indexed by column number,
  // and leaving one out would shift the names of all columns after it.
  for (const Value& column : list_items(relation, rel::kColumns)) names.items().push_back(get(column, column::kName));
  return f_ex_deparse(ctx, bound, names, false);
}

// Keeps the order of the columns but not their numbers. After a drop in the middle, a position in
// this list is no longer a column number, so the result serves only to compare two tables with
// each other.
Value live_columns(const Value& relation) {
  Value out = Value::list();
  for (const Value& c : list_items(relation, rel::kColumns)) {
    if (!bool_at(c, column::kDropped)) out.items().push_back(c);
  }
  return out;
}

// The table's columns and CHECK constraints match the parent's; false
// after the error.
bool attachable(const Value& ctx, const Value& parent, const Value& table) {
  const std::string name = quoted(get(table, rel::kName));
  // Despite the names, mine holds the parent's columns and theirs those of the table to be
  // attached. The references p and t below follow the same split: p for the parent, t for the
  // table.
  Value mine = live_columns(parent), theirs = live_columns(table);
  const rt::ValueList& p = record_items(mine);
  const rt::ValueList& t = record_items(theirs);
  auto named = [](const rt::ValueList& columns, const Value& name) -> const Value* {
    for (const Value& c : columns) {
      if (rt::eq(get(c, column::kName), name)) return &c;
    }
    return nullptr;
  };
  // First every column of the table must exist in the parent, then every parent column in the
  // table. Once both loops have passed, the two lists have the same names and the same length,
  // which is why the later loops may index t with a position from p.
  for (const Value& c : t) {
    if (named(p, get(c, column::kName)) != nullptr) continue;
    f_ex_fail_full(ctx, T("42804"),
                   T("table " + name + " contains column " + quoted(get(c, column::kName)) + " not found in parent " +
                     quoted(get(parent, rel::kName))),
                   num(0), T("The new partition may contain only the columns present in parent."), Value());
    return false;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    const Value* c = named(t, get(p[i], column::kName));
    if (c == nullptr) {
      ex_fail(ctx, "42804", "child table is missing column " + quoted(get(p[i], column::kName)));
      return false;
    }
    if (!rt::eq(get(p[i], column::kType), get(*c, column::kType))) {
      ex_fail(ctx, "42804", "child table " + name + " has different type for column " + quoted(get(p[i], column::kName)));
      return false;
    }
  }
  // A row's values are read by column number in the parent and the
  // partition alike, so the columns must stand in the same places.
  for (size_t i = 0; i < p.size(); ++i) {
    if (rt::eq(get(p[i], column::kName), get(t[i], column::kName))) continue;
    ex_fail(ctx, "0A000", "cannot attach table " + name + " whose columns stand in another order than its parent's");
    return false;
  }
  // The live columns can agree while the column numbers do not. A parent with a, a dropped column
  // and b has b at number 2, but a table created with just a and b has it at 1. The full lengths,
  // 3 and 2, show the difference.
  if (record_items(get(parent, rel::kColumns)).size() != record_items(get(table, rel::kColumns)).size()) {
    ex_fail(ctx, "0A000", "cannot attach table " + name + " whose dropped columns differ from its parent's");
    return false;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    // The rule works in one direction only: a table stricter than its parent may be attached, but
    // one that allows nulls where the parent forbids them may not.
    if (bool_at(p[i], column::kNotNull) && !bool_at(t[i], column::kNotNull)) {
      ex_fail(ctx, "42804", "column " + quoted(get(p[i], column::kName)) + " in child table must be marked NOT NULL");
      return false;
    }
  }
  // A parent's CHECK constraint needs one of the same name and condition.
  Value parents = f_dm_cons(ctx, parent), children = f_dm_cons(ctx, table);
  // The walk is over the parent's checks, so extra checks on the table are accepted. The table's
  // list is searched by name first and by printed condition second.
  for (const Value& c : record_items(parents)) {
    if (rt::r_text(get(c, cons::kKind)).text_view() != "c") continue;
    Value want = check_text(ctx, parent, c);
    if (f_ex_failed(ctx)) return false;
    bool found = false;
    for (const Value& d : record_items(children)) {
      if (rt::r_text(get(d, cons::kKind)).text_view() != "c" || !rt::eq(get(d, cons::kName), get(c, cons::kName))) continue;
      Value have = check_text(ctx, table, d);
      if (f_ex_failed(ctx)) return false;
      if (rt::eq(have, want)) found = true;
      // A check of the right name with another condition fails at once with its own message. When
      // no check has the name, the inner loop ends with found still false and the message about a
      // missing constraint follows.
      if (!found) {
        ex_fail(ctx, "42804", "child table " + name + " has different definition for check constraint " +
                                  quoted(get(c, cons::kName)));
        return false;
      }
    }
    if (!found) {
      ex_fail(ctx, "42804", "child table is missing constraint " + quoted(get(c, cons::kName)));
      return false;
    }
  }
  return true;
}

// Whether a row stored before some column was added reads another value
// for it in the table than in the parent.
bool reads_unlike(const Value& parent, const Value& table) {
  const size_t width = std::min(list_items(parent, rel::kColumns).size(), list_items(table, rel::kColumns).size());
  for (size_t n = 0; n < width; ++n) {
    // The value compared is what a row too short to have column n reads for it. If the table added
    // a column with default 7 and the parent added it with default 0, the same short row would
    // read 7 through one and 0 through the other.
    if (!rt::deep_equal(f_mv_missing(parent, n), f_mv_missing(table, n))) return true;
  }
  return false;
}

// A partitioned table's reads take its partitions' stored rows under its
// own columns, missing values included: an attached table (or each
// partition under an attached partitioned one) whose narrow rows would read
// other values is given rows as wide as its columns. False after a lock
// wait on another open transaction's writes to such a partition.
bool widen_unlike_rows(const Value& ctx, const Value& parent, const Value& attached) {
  // The stack stands in for recursion over the levels of partitions, and the budget bounds the
  // number of tables visited, ending the walk with an error when it runs out.
  std::vector<Value> stack{attached};
  rt::Budget budget(limits::kCatalogueSteps, "too many relations");
  while (!stack.empty()) {
    budget.spend();
    Value table = stack.back();
    stack.pop_back();
    if (f_dm_is_partitioned(table)) {
      Value parts = f_dm_partitions(ctx, table);
      for (const Value& p : record_items(parts)) stack.push_back(p);
      continue;
    }
    if (!reads_unlike(parent, table)) continue;
    // The attached table is already the copy made by this statement, so it can be changed
    // directly. A partition below it is still the stored version: it must first be checked for use
    // by others and then cloned before its rows are replaced.
    if (!table.same(attached)) {
      f_dm_table_in_use(ctx, table);
      if (f_ex_failed(ctx)) return false;
      table = f_dm_clone_table(ctx, table);
    }
    f_dm_own_rows(ctx, table);
  }
  return true;
}

// Every live row of the table fits the new bound: a DEFAULT bound, when no
// sibling's bound takes the row.
bool rows_fit(const Value& ctx, const Value& parent, const Value& table, const Value& bound) {
  Value live = f_dm_live_versions(ctx, table);
  // The table is not yet a partition of the parent at this point, so it does not appear among its
  // own siblings.
  Value siblings = f_dm_partitions(ctx, parent);
  for (const Value& v : record_items(live)) {
    const Value values = f_mv_row_values(table, v);
    bool fits = true;
    if (form_of(bound) != stored_default::kTag) {
      fits = f_ex_bound_holds(parent, bound, values);
    } else {
      // A default partition may hold only what no sibling takes. With a sibling from 0 to 10, a
      // row with key 5 keeps the table from being attached as DEFAULT, while a row with key 12
      // does not. A sibling's DEFAULT bound is skipped, as it has no condition of its own.
      for (const Value& p : record_items(siblings)) {
        const Value& other = get(get(p, rel::kPartition), ip::kBound);
        if (form_of(other) != stored_default::kTag && f_ex_bound_holds(parent, other, values)) fits = false;
      }
    }
    if (fits) continue;
    ex_fail(ctx, "23514", "partition constraint of relation " + quoted(get(table, rel::kName)) + " is violated by some row");
    return false;
  }
  return true;
}

// The partitions hold the rows, so an attached table checks each foreign key
// of its partitioned table, against its rows first.
bool add_parent_reference(const Value& ctx, const Value& table, const Value& key) {
  for (const Value& d : list_items(table, rel::kConstraints)) {
    // An xmax of 0 marks a constraint that has not been dropped. A dropped one stays in the list
    // with its stamp, so the name alone would not show that the key is still in force.
    if (int_at(d, cons::kStamps.xmax) == 0 && rt::r_text(get(d, cons::kKind)).text_view() == "f" &&
        rt::eq(get(d, cons::kName), get(key, cons::kName))) {
      return true;
    }
  }
  Value copy = f_dm_new_con(ctx, "f", get(key, cons::kName), get(key, cons::kColumns), Value(),
                            get(key, cons::kReferences), false);
  list_items(table, rel::kConstraints).push_back(copy);
  // The table may come with rows that were never checked against this key, so the copy is
  // validated now. carry_constraints has no such step, because a partition that was just created
  // is empty.
  return f_dm_validate_constraint(ctx, table, copy);
}

// The parent's keys and indexes the attached table lacks, matched as
// PostgreSQL matches them: a key by a key of the same kind over the same
// columns, an index by a plain index over them with the same uniqueness,
// method and orders; the missing ones added, an index as a copy, and the
// foreign keys added to those of the table.
bool add_missing_keys(const Value& ctx, const Value& parent, const Value& table) {
  Value rte = f_ex_table_rte(table, get(table, rel::kName));
  Value constraints = f_dm_cons(ctx, parent);
  for (const Value& c : record_items(constraints)) {
    std::string_view kind = rt::r_text(get(c, cons::kKind)).text_view();
    if (kind == "f") {
      if (!add_parent_reference(ctx, table, c)) return false;
      continue;
    }
    if (kind != "p" && kind != "u" && kind != "i") continue;
    bool matched = false;
    for (const Value& d : list_items(table, rel::kConstraints)) {
      // Dropped constraints are passed over before anything is compared. The same columns are
      // required for every kind; the branches below add what else must agree.
      if (int_at(d, cons::kStamps.xmax) != 0 || !f_ca_same_key(d, c)) continue;
      std::string_view k = rt::r_text(get(d, cons::kKind)).text_view();
      // A primary key is matched only by a primary key and a unique constraint only by a unique
      // constraint. A plain index is not matched by the constraint kinds either, even over the
      // same columns.
      if (kind != "i") {
        matched = matched || k == kind;
      } else {
        matched = matched || (k == "i" && f_dm_is_unique(d) == f_dm_is_unique(c) &&
                              rt::deep_equal(get(d, cons::kMethod), get(c, cons::kMethod)) &&
                              rt::deep_equal(get(d, cons::kDescending), get(c, cons::kDescending)));
      }
    }
    if (matched) continue;
    if (kind == "i") {
      if (f_dm_clone_index(ctx, table, c).is_null()) return false;
      continue;
    }
    const Value& columns = get(c, cons::kColumns);
    Value def = kind == "p" ? Value::list({T("pkey"), T(f_dm_object_name(text_of(get(table, rel::kName)), "", "pkey")),
                                           columns, Value(), Value(), num(0)})
                            : Value::list({T("unique"), Value(), columns, Value(), Value(), num(0)});
    // The validated form of adding a constraint is used because the table can already have rows,
    // and duplicates among them must make the attach fail.
    if (f_dm_add_validated(ctx, table, rte, def).is_null()) return false;
  }
  return true;
}

}  // namespace

// ---- Row triggers of a partitioned table on its partitions ----------------------------------

namespace {

namespace ts = trigger_slot;

// The visible triggers that pass the test, collected before any is added
// to the list they come from.
template <typename Test>
std::vector<Value> triggers_where(const Value& ctx, Test test) {
  std::vector<Value> out;
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
    if (test(t) && stamped_visible(ctx, t, trigger::kStamps)) out.push_back(t);
  }
  return out;
}

// Looks among the visible triggers only, so an ended version of the same name is not found.
// Returns null when the table has no such trigger.
Value trigger_named(const Value& ctx, const Value& table, const Value& name) {
  std::vector<Value> found = triggers_where(ctx, [&](const Value& t) {
    return rt::eq(get(t, ts::kTable), get(table, rel::kOid)) && rt::eq(get(t, ts::kName), name);
  });
  return found.empty() ? Value() : found.front();
}

}  // namespace

// A trigger is not taken out of the list when it goes; its current version is stamped with the
// ending transaction and command, and stamped_visible decides from the stamps who still sees it.
// The session flag must be set along with the stamps, as the catalogue has changed.
void f_tg_end_version(const Value& ctx, const Value& trigger) {
  const Value& session = get(ctx, ctx::kSession);
  put(trigger, ts::kXmax, f_mv_write_xid(ctx));
  put(trigger, ts::kCmax, get(session, sess::kCommand));
  put(session, sess::kCatalogueChanged, Value::boolean(true));
}

// Puts a copy of the source trigger on the target table and returns it, or null after an error. It
// appends to the database's trigger list, so a caller must not be iterating over that list;
// triggers_where hands out a separate vector for this reason.
Value f_tg_clone_into(const Value& ctx, const Value& source, const Value& target) {
  Value existing = trigger_named(ctx, target, get(source, ts::kName));
  Value oid;
  if (!existing.is_null()) {
    // Only an earlier clone of the same trigger gives way (CREATE OR
    // REPLACE TRIGGER on the parent keeps the trigger's OID).
    if (!rt::eq(get(existing, ts::kParent), get(source, ts::kOid))) {
      ex_fail(ctx, "42710", "trigger " + quoted(get(source, ts::kName)) + " for relation " +
                                quoted(get(target, rel::kName)) + " already exists");
      return Value();
    }
    // The new version takes over the OID of the clone it replaces, and the old version is ended
    // rather than overwritten. Only a clone without a predecessor draws a fresh OID.
    oid = get(existing, ts::kOid);
    f_tg_end_version(ctx, existing);
  } else {
    oid = f_mv_next_oid(get(ctx, ctx::kDatabase));
  }
  // The slot list is copied before it is changed, so the puts below alter the clone and leave the
  // source trigger as it was.
  Value clone = Value::list(rt::ValueList(record_items(source)));
  put(clone, ts::kOid, oid);
  put(clone, ts::kTable, get(target, rel::kOid));
  // What is cached for the WHEN condition belongs to the source trigger and its table, so the
  // clone starts without it.
  put(clone, ts::kWhenCache, Value());
  // This link to the source is what later identifies the clone: a repeated clone may replace it,
  // and f_tg_detach_clones finds it by this OID. A trigger created directly on a table has 0 here.
  put(clone, ts::kParent, get(source, ts::kOid));
  // The stamps make this a new version created by the current command, with an xmax of 0 for not
  // ended. Copied unchanged, they would be those of the source trigger.
  put(clone, ts::kXmin, f_mv_write_xid(ctx));
  put(clone, ts::kCmin, get(get(ctx, ctx::kSession), sess::kCommand));
  put(clone, ts::kXmax, num(0));
  put(clone, ts::kCmax, num(0));
  list_items(get(ctx, ctx::kDatabase), db::kTriggers).push_back(clone);
  put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
  return clone;
}

// Gives a partition its own copy of each visible row trigger of the partitioned table. It stops at
// the first name already taken by a trigger that is not a clone of the same source.
bool f_tg_clone_to_partition(const Value& ctx, const Value& parent, const Value& partition) {
  // Statement triggers fire for the partitioned table alone.
  std::vector<Value> sources = triggers_where(ctx, [&](const Value& t) {
    return rt::eq(get(t, ts::kTable), get(parent, rel::kOid)) && rt::truth(get(t, ts::kRowLevel));
  });
  for (const Value& s : sources) {
    if (f_tg_clone_into(ctx, s, partition).is_null()) return false;
  }
  return true;
}

// Ends the triggers that a partition has only because of its parent. A trigger counts as such when
// its parent slot names a trigger now on the parent; one declared on the partition itself has 0
// there and stays.
void f_tg_detach_clones(const Value& ctx, const Value& parent, const Value& partition) {
  std::vector<Value> sources = triggers_where(ctx, [&](const Value& t) {
    return rt::eq(get(t, ts::kTable), get(parent, rel::kOid));
  });
  std::vector<Value> clones = triggers_where(ctx, [&](const Value& t) {
    if (!rt::eq(get(t, ts::kTable), get(partition, rel::kOid)) || int_of(get(t, ts::kParent)) == 0) return false;
    for (const Value& s : sources) {
      if (rt::eq(get(s, ts::kOid), get(t, ts::kParent))) return true;
    }
    return false;
  });
  // A partition is never partitioned itself, so the clones have no clones.
  for (const Value& c : clones) f_tg_end_version(ctx, c);
}

// Handles both ATTACH and DETACH, told apart by the tag of the tree. In both, the refusals come
// first and changes are made only afterwards, on a clone of the table. Returns an empty row list
// with the command tag, or null after an error.
Value f_dm_attach_partition(const Value& ctx, const Value& tree) {
  bool attach = form_of(tree) == tree::attach_partition::kTag;
  const Value& parent_name = attach ? tree::attach_partition::name(tree) : tree::detach_partition::name(tree);
  const Value& table_name = attach ? tree::attach_partition::partition(tree) : tree::detach_partition::partition(tree);
  Value parent = f_dm_find_table(ctx, parent_name, num(0));
  if (parent.is_null()) return Value();
  if (!f_dm_is_partitioned(parent)) {
    ex_fail(ctx, "42809", "table " + quoted(get(parent, rel::kName)) + " is not partitioned");
    return Value();
  }
  Value table = f_dm_find_table(ctx, table_name, num(0));
  if (table.is_null()) return Value();
  Value done = Value::list({Value::list(), T("ALTER TABLE")});
  if (!attach) {
    const Value& info = get(table, rel::kPartition);
    // Being a partition is not enough; the recorded parent must be the table named in the
    // statement, compared by OID.
    if (!f_dm_is_partition(table) || !rt::eq(get(info, ip::kParent), get(parent, rel::kOid))) {
      ex_fail(ctx, "42P01", "relation " + quoted(get(table, rel::kName)) + " is not a partition of relation " +
                                quoted(get(parent, rel::kName)));
      return Value();
    }
    if (rt::truth(tree::detach_partition::concurrently(tree)) && !detach_concurrently_allowed(ctx, parent)) {
      return Value();
    }
    if (!keys_not_referenced(ctx, parent, table)) return Value();
    f_dm_table_in_use(ctx, table);
    if (f_ex_failed(ctx)) return Value();
    // The change is made on a new version of the table, after f_dm_table_in_use has agreed to it.
    // Clearing the partition slot makes it an ordinary table. Its columns, constraints and indexes
    // are not touched here, so it keeps those it got from the parent, while the cloned triggers
    // are ended.
    Value fresh = f_dm_clone_table(ctx, table);
    put(fresh, rel::kPartition, Value());
    f_tg_detach_clones(ctx, parent, fresh);
    return done;
  }
  if (f_dm_is_partition(table)) {
    ex_fail(ctx, "42P17", quoted(get(table, rel::kName)) + " is already a partition");
    return Value();
  }
  // Partitions were ruled out just above, so partition information that is still present means a
  // partitioned table. It is refused together with views.
  if (get(table, rel::kPartition).is_list() || !get(table, rel::kView).is_null()) {
    ex_fail(ctx, "42809", quoted(get(table, rel::kName)) + " is already a partition or is not a table");
    return Value();
  }
  // A partition lives as long as its parent: both temporary or neither.
  bool temp_parent = !late_slot(parent, rel::kTempNamespace).is_null();
  if (temp_parent != !late_slot(table, rel::kTempNamespace).is_null()) {
    ex_fail(ctx, "42809",
            std::string(temp_parent ? "cannot attach a permanent relation as partition of temporary relation "
                                    : "cannot attach a temporary relation as partition of permanent relation ") +
                quoted(get(parent, rel::kName)));
    return Value();
  }
  // The column check must come before anything that reads rows: rows_fit tests the table's rows
  // against key numbers of the parent, which only mean the same column once attachable has passed.
  if (!attachable(ctx, parent, table) || !not_referenced_by(ctx, parent, table)) return Value();
  Value bound = make_bound(ctx, parent, tree::attach_partition::bound(tree));
  if (bound.is_null() || !bound_fits(ctx, parent, get(table, rel::kName), bound)) return Value();
  // Two sets of rows are checked. The table's own rows must fit the bound, and the rows in the
  // parent's default partition must not, or the same key would belong to two partitions.
  if (!rows_fit(ctx, parent, table, bound) || !default_keeps_out(ctx, parent, bound)) return Value();
  f_dm_table_in_use(ctx, table);
  if (f_ex_failed(ctx)) return Value();
  Value fresh = f_dm_clone_table(ctx, table);
  // The record is a tag, the parent's OID and the bound, the same as f_dm_create_partition writes.
  // It is set before keys and triggers are added, so those steps already see the table as a
  // partition.
  put(fresh, rel::kPartition, Value::list({T("child"), get(parent, rel::kOid), bound}));
  if (!add_missing_keys(ctx, parent, fresh) || !f_tg_clone_to_partition(ctx, parent, fresh)) return Value();
  if (!widen_unlike_rows(ctx, parent, fresh)) return Value();
  return done;
}

// The partition slot has three states: a list tagged parent for a partitioned table, a list tagged
// child for a partition, and no list for any other table. The list test must come first, since the
// tag can only be read from a list.
bool f_dm_is_partitioned(const Value& relation) {
  const Value& info = get(relation, rel::kPartition);
  return info.is_list() && form_of(info) == "parent";
}

bool f_dm_is_partition(const Value& relation) {
  const Value& info = get(relation, rel::kPartition);
  return info.is_list() && form_of(info) == "child";
}

// Finds the table on which a foreign key was declared. Copies on partitions keep the name of the
// parent's key, so a foreign key of that name on the parent means that the key came from there;
// otherwise the key is the table's own.
Value f_dm_key_table(const Value& ctx, const Value& table, const Value& key) {
  Value up = f_dm_partition_parent(ctx, table);
  if (up.is_null()) return table;
  for (const Value& c : list_items(up, rel::kConstraints)) {
    if (rt::r_text(get(c, cons::kKind)).text_view() == "f" && rt::eq(get(c, cons::kName), get(key, cons::kName))) {
      return up;
    }
  }
  return table;
}

// Goes up one level and gives null for a table that is not a partition, which the callers use as
// their test for it.
Value f_dm_partition_parent(const Value& ctx, const Value& partition) {
  if (!f_dm_is_partition(partition)) return Value();
  return f_mv_table_by_oid(ctx, get(get(partition, rel::kPartition), ip::kParent));
}

namespace {

bool own_key_triggers_off(const Value& relation) {
  // A relation record can be too short to have this slot, so the length is tested before the slot
  // is read. A short record counts as not switched off.
  const rt::ValueList& slots = record_items(relation);
  return slots.size() > rel::kKeyTriggers && slots[rel::kKeyTriggers].is_text() &&
         slots[rel::kKeyTriggers].text_view() == "D";
}

}  // namespace

// A partition is covered by the setting of its partitioned table as well as by its own, so either
// one being off is enough.
bool f_dm_key_triggers_off(const Value& ctx, const Value& relation) {
  if (own_key_triggers_off(relation)) return true;
  Value parent = f_dm_partition_parent(ctx, relation);
  return !parent.is_null() && own_key_triggers_off(parent);
}

// Collects the foreign keys that may point at rows of this relation. A row in a partition can be
// referenced through the partition itself or through its partitioned table, so both sets are
// joined. With the key triggers off the list is empty and nothing is left to check.
Value f_dm_referencing_rows(const Value& ctx, const Value& relation) {
  if (f_dm_key_triggers_off(ctx, relation)) return f_u_shared_empty();
  Value keys = f_dm_referencing(ctx, relation);
  Value parent = f_dm_partition_parent(ctx, relation);
  if (parent.is_null()) return keys;
  Value inherited = f_dm_referencing(ctx, parent);
  if (record_items(inherited).empty()) return keys;
  // The parent's keys are appended to a copy, so the list returned for the relation itself is not
  // extended.
  Value all = Value::list(rt::ValueList(record_items(keys)));
  for (const Value& k : record_items(inherited)) all.items().push_back(k);
  return all;
}

// Gives the tables that actually hold the rows a key is about: the partitions of a partitioned
// table, or the table itself.
Value f_dm_key_holders(const Value& ctx, const Value& table) {
  return f_dm_is_partitioned(table) ? f_dm_partitions(ctx, table) : Value::list({table});
}

// Records the partition key on a table that is being created, with columns stored by number, and
// returns false after an error. The strategies have different demands: list and range need an
// ordering for each key type, hash needs a supported row hash, and list takes a single column.
bool f_dm_set_partitioning(const Value& ctx, const Value& relation, const Value& by, const Value& position) {
  Value keys = Value::list();
  for (const Value& item : record_items(pb::columns(by))) {
    int64_t n = f_dm_column_index(relation, tree::name_item::name(item));
    if (n < 0) {
      ex_fail(ctx, "42703", "column " + quoted(tree::name_item::name(item)) + " named in partition key does not exist",
              int_of(tree::name_item::position(item)));
      return false;
    }
    keys.items().push_back(num(n));
  }
  std::string_view strategy = rt::r_text(pb::strategy(by)).text_view();
  // List and range bounds are ordered and compared by the btree class.
  for (size_t i = 0; strategy != "h" && i < record_items(keys).size(); ++i) {
    const Value& column = list_items(relation, rel::kColumns)[size_t(int_of(rt::item_at(keys, i)))];
    if (f_dm_has_btree_class(int_at(column, column::kType))) continue;
    // A column of a domain type is reported under the domain's name, although the test for an
    // ordering was made on the column's type.
    int64_t domain = int_at(column, column::kDomain);
    f_ex_fail_full(ctx, T("42704"),
                   T("data type " + text_of(f_ex_type_label(ctx, domain > 0 ? domain : int_at(column, column::kType))) +
                     " has no default operator class for access method \"btree\""),
                   tree::name_item::position(rt::item_at(pb::columns(by), i)), Value(),
                   T("You must specify a btree operator class or define a default btree operator class for the "
                     "data type."));
    return false;
  }
  // Hash routing has a row hash for these key types only.
  static constexpr int64_t kHashable[] = {20, 21, 23, 25, 1043, 19, 705, 18, 1042, 24, 1790, 1082, 2950, 16};
  for (size_t i = 0; strategy == "h" && i < record_items(keys).size(); ++i) {
    Value type = get(list_items(relation, rel::kColumns)[size_t(int_of(rt::item_at(keys, i)))], column::kType);
    if (std::find(std::begin(kHashable), std::end(kHashable), int_of(type)) != std::end(kHashable)) continue;
    ex_fail(ctx, "0A000", "hash partitioning on type " + text_of(f_ex_type_label(ctx, int_of(type))) +
                             " is not supported by this engine",
            int_of(tree::name_item::position(rt::item_at(pb::columns(by), i))));
    return false;
  }
  if (strategy == "l" && record_items(keys).size() > 1) {
    ex_fail(ctx, "42P16", "cannot use \"list\" partition strategy with more than one column", int_of(position));
    return false;
  }
  // The slot has to be filled before the loop, because f_dm_key_covers_partitioning accepts
  // everything on a table that is not partitioned. If a key then fails the test, the slot is
  // cleared again.
  put(relation, rel::kPartition, Value::list({T("parent"), pb::strategy(by), keys}));
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    std::string_view kind = rt::r_text(get(c, cons::kKind)).text_view();
    if (kind != "p" && kind != "u") continue;
    if (!f_dm_key_covers_partitioning(ctx, relation, kind == "p" ? "PRIMARY KEY" : "UNIQUE", get(c, cons::kColumns),
                                      position)) {
      put(relation, rel::kPartition, Value());
      return false;
    }
  }
  return true;
}

namespace {

// Whether a partition's index and its parent's have one key: the same
// column at each plain position and, at each expression position, an
// expression that prints the same over each index's own table (a copy's
// expression is its source's).
bool same_index_key(const Value& ctx, const Value& table, const Value& index, const Value& other_table,
                    const Value& other) {
  if (f_ca_same_key(index, other)) return true;
  const rt::ValueList& x = list_items(index, cons::kColumns);
  const rt::ValueList& y = list_items(other, cons::kColumns);
  if (x.size() != y.size()) return false;
  for (size_t k = 0; k < x.size(); ++k) {
    if (!rt::eq(x[k], y[k])) return false;
    // Expression positions are negative numbers, and equal numbers do not prove equal expressions,
    // so those positions are compared by printed text. Plain columns are settled by the number
    // alone.
    if (int_of(x[k]) >= 0) continue;
    Value a = f_ca_index_expr_text(ctx, table, index, k);
    Value b = f_ca_index_expr_text(ctx, other_table, other, k);
    if (!a.is_text() || !b.is_text() || a.text_view() != b.text_view()) return false;
  }
  return true;
}

}  // namespace

// Finds the index of the partitioned table that an index on a partition corresponds to. There is
// no stored link between the two; they are matched by their keys. Null means that the table is not
// a partition or that the index is its own.
Value f_dm_parent_index(const Value& ctx, const Value& relation, const Value& index) {
  Value parent = f_dm_partition_parent(ctx, relation);
  if (parent.is_null()) return Value();
  Value constraints = f_dm_cons(ctx, parent);
  for (const Value& c : record_items(constraints)) {
    if (rt::r_text(get(c, cons::kKind)).text_view() == "i" && same_index_key(ctx, parent, c, relation, index)) return c;
  }
  return Value();
}

// When an index of a partitioned table is dropped, this ends the matching copy in each partition.
// The copies are stamped with the current transaction and command rather than removed, as with
// triggers.
void f_dm_drop_partition_indexes(const Value& ctx, const Value& relation, const Value& index) {
  if (!f_dm_is_partitioned(relation)) return;
  Value parts = f_dm_partitions(ctx, relation);
  for (const Value& part : record_items(parts)) {
    // One copy per parent index: another index of the parent over the
    // same columns keeps its own.
    Value constraints = f_dm_cons(ctx, part);
    for (const Value& c : record_items(constraints)) {
      if (rt::r_text(get(c, cons::kKind)).text_view() != "i" || !same_index_key(ctx, part, c, relation, index)) continue;
      put(c, cons::kStamps.xmax, f_mv_write_xid(ctx));
      put(c, cons::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
      break;
    }
  }
}

bool f_dm_partition_key_column(const Value& relation, int64_t column) {
  if (!f_dm_is_partitioned(relation)) return false;
  for (const Value& k : list_items(get(relation, rel::kPartition), ip::kKeys)) {
    if (int_of(k) == column) return true;
  }
  return false;
}

// Refuses a unique or primary key that leaves out a partition key column. With PARTITION BY
// (region), a key on (id) fails, since two partitions could each accept the same id, while (id,
// region) passes. The order of the columns does not matter.
bool f_dm_key_covers_partitioning(const Value& ctx, const Value& relation, std::string_view what,
                                  const Value& columns, const Value& position) {
  if (!f_dm_is_partitioned(relation)) return true;
  // Each partition checks the key alone: it holds across partitions only
  // when every partition key column is part of it.
  for (const Value& k : list_items(get(relation, rel::kPartition), ip::kKeys)) {
    bool held = false;
    for (const Value& n : record_items(columns)) held = held || rt::eq(n, k);
    if (held) continue;
    f_ex_fail_full(ctx, T("0A000"), T("unique constraint on partitioned table must include all partitioning columns"),
                   position,
                   T(std::string(what) + " constraint on table " + quoted(get(relation, rel::kName)) +
                     " lacks column " + quoted(get(column_of(relation, k), column::kName)) +
                     " which is part of the partition key."),
                   Value());
    return false;
  }
  return true;
}

// Builds a partition from its parent: it checks the statement, makes and checks the bound, and
// then copies columns, constraints and triggers. Returns the command tag, or null after an error.
Value f_dm_create_partition(const Value& ctx, const Value& tree) {
  const Value& position = cp::position(tree);
  Value done = Value::list({Value::list(), T("CREATE TABLE")});
  Value parent = f_dm_find_table(ctx, cp::parent(tree), position);
  if (parent.is_null()) return Value();
  if (!f_dm_is_partitioned(parent)) {
    ex_fail(ctx, "42P17", quoted(get(parent, rel::kName)) + " is not partitioned", int_of(position));
    return Value();
  }
  // A partition lives in its parent's schema.
  const Value& persistence = cp::persistence(tree);
  bool temp = persistence.is_text() && persistence.text_view() == "t";
  const Value& schema = late_slot(parent, rel::kTempNamespace);
  // A null schema means a permanent parent. The two flags are equal exactly when the kinds differ:
  // a temporary partition of a permanent parent, or a permanent partition of a temporary one.
  if (temp == schema.is_null()) {
    ex_fail(ctx, "42809",
            std::string(temp ? "cannot create a temporary relation as partition of permanent relation "
                             : "cannot create a permanent relation as partition of temporary relation ") +
                quoted(get(parent, rel::kName)),
            int_of(position));
    return Value();
  }
  const Value& on_commit = late_slot(tree, cp::kOnCommit);
  if (!temp && !on_commit.is_null()) {
    ex_fail(ctx, "42P16", "ON COMMIT can only be used on temporary tables", int_of(position));
    return Value();
  }
  const Value& name = cp::name(tree);
  if (!f_dm_name_free(ctx, f_dm_scoped_name(parent, name), rt::truth(cp::if_not_exists(tree)), int_of(position))) {
    // A name that is taken without an error having been recorded is the IF NOT EXISTS case, which
    // ends the statement successfully with nothing created.
    return f_ex_failed(ctx) ? Value() : done;
  }
  Value options;
  if (const Value& written = late_slot(tree, cp::kOptions); !written.is_null()) {
    options = f_dm_table_options(ctx, written, "heap");
    if (f_ex_failed(ctx)) return Value();
  }
  Value bound = make_bound(ctx, parent, cp::bound(tree));
  if (bound.is_null() || !bound_fits(ctx, parent, name, bound)) return Value();
  Value partition = f_dm_new_table(ctx, name);
  put(partition, rel::kOptions, options);
  if (temp) {
    put(partition, rel::kTempNamespace, schema);
    put(partition, rel::kOnCommit, on_commit.is_null() ? T("p") : on_commit);
  }
  for (const Value& c : list_items(parent, rel::kColumns)) {
    // Each column record is copied, so a later change to a column of the partition does not reach
    // the parent's column, or the other way round. The whole list is taken, dropped columns
    // included, which keeps the column numbers equal.
    list_items(partition, rel::kColumns).push_back(Value::list(rt::ValueList(record_items(c))));
  }
  put(partition, rel::kPartition, Value::list({T("child"), get(parent, rel::kOid), bound}));
  // The parent's constraints go in before those written in the statement, and both after the
  // partition record has been set.
  if (!carry_constraints(ctx, parent, partition, position)) return Value();
  Value rte = f_ex_table_rte(partition, name);
  for (const Value& c : record_items(cp::constraints(tree))) {
    Value def = f_dm_constraint_def(ctx, partition, c, position);
    if (def.is_null() || f_dm_add_constraint(ctx, partition, rte, def).is_null()) return Value();
  }
  if (!default_keeps_out(ctx, parent, bound) || !f_tg_clone_to_partition(ctx, parent, partition)) return Value();
  // The partition joins the database's relations as the last step, so an error in any step above
  // leaves no unfinished table in that list.
  list_items(get(ctx, ctx::kDatabase), db::kRelations).push_back(partition);
  return done;
}

// Prepares what f_dm_route needs, so that a statement with many rows does not collect and sort the
// partitions for each one. The result is the list of all partitions and, for range tables only,
// the range partitions sorted by lower bound; for other strategies the second part is null.
Value f_dm_routing(const Value& ctx, const Value& parent) {
  Value partitions = f_dm_partitions(ctx, parent);
  Value ordered;
  if (rt::r_text(get(get(parent, rel::kPartition), ip::kStrategy)).text_view() == "r") {
    std::vector<Value> ranges;
    for (const Value& p : record_items(partitions)) {
      const Value& bound = get(get(p, rel::kPartition), ip::kBound);
      // The default partition has no lower bound to sort by. It stays in the full list, where
      // f_dm_route looks for it when no range takes the row.
      if (form_of(bound) == stored_range::kTag) ranges.push_back(p);
    }
    Value types = f_ex_part_key_types(parent);
    auto lower = [](const Value& p) -> const Value& {
      return get(get(get(p, rel::kPartition), ip::kBound), stored_range::kLower);
    };
    std::stable_sort(ranges.begin(), ranges.end(), [&](const Value& a, const Value& b) {
      return f_ex_bound_tuple_cmp(types, lower(a), lower(b)) < 0;
    });
    ordered = Value::list(rt::ValueList(ranges.begin(), ranges.end()));
  }
  return Value::list({partitions, ordered});
}

namespace {

// The range partition whose bound holds the row, by halving over the
// partitions ordered by lower bound (sibling ranges never overlap, so only
// the last one starting at or below the key can hold it), or null.
Value range_holder(const Value& parent, const rt::ValueList& ordered, const Value& values) {
  // A null in any key column places the row in no range, so the search is skipped and only the
  // default partition can take it.
  for (const Value& n : list_items(get(parent, rel::kPartition), ip::kKeys)) {
    if (rt::item_at(values, static_cast<size_t>(int_of(n))).is_null()) return Value();
  }
  // After the loop, lo is the number of partitions that start at or below the key. With lower
  // bounds 0, 10 and 20 and key 15, mid 1 moves lo to 2, then mid 2 moves hi to 2, and the
  // candidate is the partition starting at 10.
  size_t lo = 0, hi = ordered.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    const Value& bound = get(get(ordered[mid], rel::kPartition), ip::kBound);
    if (f_ex_range_lower_vs_key(parent, bound, values) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // The key lies below every lower bound, or there are no range partitions at all, so there is no
  // candidate and lo - 1 would run out of range.
  if (lo == 0) return Value();
  const Value& p = ordered[lo - 1];
  // The search looked at lower bounds only, and ranges may have gaps. With 0 to 10 and 20 to 30,
  // key 15 leads to the first partition, which does not hold it, so the result is null.
  return f_ex_bound_holds(parent, get(get(p, rel::kPartition), ip::kBound), values) ? p : Value();
}

}  // namespace

// Chooses the partition for a row, or records an error and returns null when none takes it. The
// routing argument may be null, in which case the partitions are collected here and tested one
// after the other.
Value f_dm_route(const Value& ctx, const Value& parent, const Value& values, const Value& routing) {
  Value fallback;
  Value held;
  Value partitions = routing.is_null() ? f_dm_partitions(ctx, parent) : get(routing, partition_routing::kPartitions);
  const Value& ordered = routing.is_null() ? routing : get(routing, partition_routing::kOrdered);
  if (ordered.is_list()) held = range_holder(parent, ordered.items(), values);
  // With sorted ranges this loop only has to find the default partition, and it ends at once if a
  // range was found. Without them it tests each bound. The default is merely remembered, because a
  // partition later in the list may still take the row.
  for (const Value& p : record_items(partitions)) {
    if (!held.is_null()) break;
    const Value& bound = get(get(p, rel::kPartition), ip::kBound);
    if (form_of(bound) == stored_default::kTag) {
      fallback = p;
    } else if (!ordered.is_list() && f_ex_bound_holds(parent, bound, values)) {
      return p;
    }
  }
  if (!held.is_null()) return held;
  if (!fallback.is_null()) return fallback;
  f_ex_fail_full(ctx, T("23514"), T("no partition of relation " + quoted(get(parent, rel::kName)) + " found for row"),
                 num(0), T("Partition key of the failing row contains " + key_text(parent, values) + "."), Value());
  return Value();
}

// Tells whether a row may stay in the partition it is in. A table that is not a partition takes
// any row. For a default partition the answer depends on its siblings: it holds the row only if
// none of their bounds does, the same rule rows_fit uses when a table is attached.
bool f_dm_partition_holds(const Value& ctx, const Value& partition, const Value& values) {
  Value parent = f_dm_partition_parent(ctx, partition);
  if (parent.is_null()) return true;
  const Value& bound = get(get(partition, rel::kPartition), ip::kBound);
  if (form_of(bound) != stored_default::kTag) return f_ex_bound_holds(parent, bound, values);
  Value partitions = f_dm_partitions(ctx, parent);
  for (const Value& p : record_items(partitions)) {
    const Value& other = get(get(p, rel::kPartition), ip::kBound);
    if (form_of(other) != stored_default::kTag && f_ex_bound_holds(parent, other, values)) return false;
  }
  return true;
}

}  // namespace pg_library
