// Constraint definitions: primary keys, unique keys, checks and foreign keys
// as constraint_records of a relation, with their generated names. A key
// constraint gets its index structure at once (an empty tree: the tables
// this file serves are new). A foreign key is accepted only when each of its
// columns can be compared with the referenced key column, and it keeps both
// its ON DELETE and its ON UPDATE rule. A change of a referenced key always
// refuses while a child holds it, so only the ON UPDATE rules that refuse
// (NO ACTION, RESTRICT) are accepted.
#include <string>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace rf = tree::reference;
namespace ni = tree::name_item;

std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
Value T(std::string_view s) { return Value::text(s); }

// The view points into the constraint's own kind text, so it holds only while that record lives
// and keeps its kind. The letters used here are "p" and "u" for keys, "i" for a plain index, "c"
// for a check and "f" for a foreign key.
std::string_view kind_of(const Value& c) { return rt::r_text(get(c, cons::kKind)).text_view(); }

// Column numbers are zero-based positions in the relation's column list, and the number must not
// be negative. The reference is to the stored column itself, which is how add_key can set NOT NULL
// through it.
const Value& column_at(const Value& relation, const Value& number) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(number)));
}

// Whether values of the two column types compare as equal keys: the same
// type, both numbers, both texts, or an implicit cast from the referencing
// type to the referenced one.
bool comparable(int64_t referencing, int64_t referenced) {
  // The order of the arguments matters, because widening goes one way. An integer column may
  // reference a numeric key, but a numeric column may not reference an integer one: with numeric
  // first, the numeric branch below accepts nothing but a float.
  Value a = num(referencing), b = num(referenced);
  if (referencing == referenced) return true;
  // Numbers compare within their family (the integers, the floats) or after
  // the referencing one widens implicitly to the referenced type, as the
  // referenced key's equality takes them in PostgreSQL.
  if (f_ty_is_numberish(a) && f_ty_is_numberish(b)) {
    if (f_ty_is_int(a)) return f_ty_is_int(b) || referenced == oid::kNumeric || f_ty_is_float(b);
    if (f_ty_is_float(a)) return f_ty_is_float(b);
    return referencing == oid::kNumeric && f_ty_is_float(b);
  }
  if (f_ty_is_string(a) && f_ty_is_string(b)) return true;
  return f_ty_can_cast(a, b, Value::boolean(false));
}

// Appends a primary or unique key to the relation in place and answers the relation, or null once
// the error is recorded. The partitioning and operator class checks are done by
// f_dm_add_constraint before it comes here.
Value add_key(const Value& ctx, const Value& relation, const Value& def, bool primary) {
  const Value& columns = get(def, con_def::kColumns);
  Value name = get(def, con_def::kName);
  if (primary) {
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      // An xmax of 0 means that nothing has ended the constraint, so a primary key that was
      // dropped does not stand in the way of a new one.
      if (kind_of(c) == "p" && int_at(c, cons::kStamps.xmax) == 0) {
        ex_fail(ctx, "42P16", "multiple primary keys for table " + quoted(get(relation, rel::kName)) + " are not allowed",
                int_of(get(def, con_def::kPosition)));
        return Value();
      }
    }
    // The columns of a primary key become NOT NULL in the relation itself. Rows already stored are
    // not looked at here; not_null_rows does that during validation.
    for (const Value& n : record_items(columns)) put(column_at(relation, n), column::kNotNull, Value::boolean(true));
    // A primary key is named after the table alone, a unique key after its columns too: for table
    // t and columns a and b that gives "t_pkey" and "t_a_b_key".
    if (name.is_null()) name = f_dm_unique_con_name(ctx, relation, text_of(get(relation, rel::kName)), "", "pkey");
  } else if (name.is_null()) {
    name = f_dm_con_name(ctx, relation, columns, "key");
  }
  Value c = f_dm_new_con(ctx, primary ? "p" : "u", name, columns, Value(), Value(), true);
  // The empty tree also marks the key as indexed: validate_rows builds a filled tree only where
  // this slot is not null, then puts it in place of this one.
  put(c, cons::kIndex, f_bt_new(f_dm_con_types(relation, c)));
  list_items(relation, rel::kConstraints).push_back(c);
  return relation;
}

enum class Walk { Into, Over, Stop };

// Walks the list nodes of an expression parse tree in order, by an explicit
// stack; `visit` says whether to go into a node, over it, or to stop.
template <typename Visit>
void walk_tree(const Value& tree, const char* too_large, Visit visit) {
  std::vector<Value> stack{tree};
  // The step budget bounds the walk over a huge tree, and too_large is the message that goes with
  // it. The explicit stack keeps a deeply nested expression from using up the call stack.
  rt::Budget budget(limits::kCatalogueSteps, too_large);
  while (!stack.empty()) {
    budget.spend();
    // Taken by value, since pop_back destroys the stack's element while `items` below still refers
    // into the node.
    Value node = stack.back();
    stack.pop_back();
    // Leaves such as names and numbers are passed by here, so `visit` is called with lists only
    // and may read their items without a test.
    if (!node.is_list()) continue;
    const rt::ValueList& items = node.items();
    Walk next = visit(node);
    if (next == Walk::Stop) return;
    if (next == Walk::Over) continue;
    // Children are pushed last to first so that the first is popped next: [A, B, C] is pushed as
    // C, B, A and visited as A, B, C. The callers that report the first match or keep the order of
    // first mention depend on this.
    for (size_t i = items.size(); i > 0; --i) stack.push_back(items[i - 1]);
  }
}

// The tag is the leading text of a node. An empty list, or one that starts with something else,
// such as a list of nodes, gives an empty view, and the visitors then go into it.
std::string_view tag_of_node(const Value& node) {
  const rt::ValueList& items = node.items();
  return !items.empty() && items.front().is_text() ? items.front().text_view() : std::string_view();
}

}  // namespace

// Reports just the first subquery in tree order and then stops, so one error is recorded with that
// subquery's position.
bool f_dm_refuse_subquery(const Value& ctx, const Value& tree, std::string_view where) {
  bool refused = false;
  walk_tree(tree, "expression too large", [&](const Value& node) {
    const rt::ValueList& items = node.items();
    std::string_view tag = tag_of_node(node);
    Value position;
    // The three forms are read with the size and position slot of a plain subquery node. The size
    // is tested along with the tag because a list may begin with the same text without being such
    // a node, and the position slot must exist before it is read.
    if ((tag == tree::subquery::kTag || tag == tree::exists::kTag || tag == tree::arraysub::kTag) &&
        items.size() == tree::subquery::kSize) {
      position = items[tree::subquery::kPosition];
    } else if (tag == tree::insub::kTag && items.size() == tree::insub::kSize) {
      position = items[tree::insub::kPosition];
    }
    // The position doubles as the sign of a match: it stays null for other nodes, and the walk
    // goes on into their children.
    if (!position.is_int()) return Walk::Into;
    f_ex_fail(ctx, T("0A000"), T("cannot use subquery in " + std::string(where)), position);
    refused = true;
    return Walk::Stop;
  });
  return refused;
}

// `out` must already be a list; numbers it holds on entry are kept and not added again. For
// columns a (0) and b (1), an expression that mentions b, a and b again appends 1, then 0.
void f_dm_columns_used(const Value& relation, const Value& tree, Value& out) {
  walk_tree(tree, "check expression too large", [&](const Value& node) {
    if (tag_of_node(node) != tree::col::kTag) return Walk::Into;
    int64_t n = f_dm_column_index(relation, tree::col::name(node));
    bool seen = false;
    for (const Value& v : record_items(out)) seen = seen || int_of(v) == n;
    // A name the relation has no column for gives a negative number and is left out without an
    // error; reporting it is the binder's work.
    if (n >= 0 && !seen) out.items().push_back(num(n));
    return Walk::Over;
  });
}

Value f_dm_system_column_used(const Value& relation, const Value& tree, bool tableoid) {
  Value found;
  walk_tree(tree, "expression too large", [&](const Value& node) {
    // Once a reference is found, the nodes still on the stack are passed over, so the first one in
    // tree order is kept.
    if (!found.is_null()) return Walk::Over;
    if (tag_of_node(node) != tree::col::kTag) return Walk::Into;
    const Value& name = tree::col::name(node);
    // The relation's own columns come first: a name that is a real column of the table is not
    // taken for a system column.
    if (f_dm_column_index(relation, name) < 0 && !f_ex_system_column(name).is_null() &&
        (tableoid || rt::r_text(name).text_view() != "tableoid")) {
      found = node;
    }
    return Walk::Over;
  });
  return found;
}

namespace {

// Refuses what a check may not hold, binds the expression to prove it valid, and only then names
// and appends the record, so a refused check leaves the constraint list untouched.
Value add_check(const Value& ctx, const Value& relation, const Value& rte, const Value& def) {
  const Value& expression = get(def, con_def::kCheck);
  if (f_dm_refuse_subquery(ctx, expression, "check constraint")) return Value();
  // A row's place and stamps change under it; only its table stays.
  Value system = f_dm_system_column_used(relation, expression, false);
  if (!system.is_null()) {
    f_ex_fail(ctx, T("42P10"),
              T("system column " + quoted(tree::col::name(system)) + " reference in check constraint is invalid"),
              tree::col::position(system));
    return Value();
  }
  // The scope holds this one table, so the expression can name no column of another.
  Value scope = f_ex_scope(Value::list({rte}), Value(), T("check constraints"), get(ctx, ctx::kParamTypes));
  // The bound form is dropped. The record keeps the parse tree, which check_rows binds again when
  // the table's rows are validated.
  f_ex_bind_bool(ctx, scope, expression, "CHECK");
  if (f_ex_failed(ctx)) return Value();
  Value columns = get(def, con_def::kColumns);
  Value name = get(def, con_def::kName);
  Value used = Value::list();
  f_dm_columns_used(relation, expression, used);
  // A check defined without columns of its own, as a table constraint may be, records the columns
  // its expression reads. The name below goes by `used`, whichever list is recorded.
  if (record_items(columns).empty()) columns = used;
  // On table items, a check that reads price alone becomes "items_price_check"; one that reads two
  // columns, or none, becomes "items_check".
  if (name.is_null()) {
    // Named after its column only when the expression reads exactly one.
    name = record_items(used).size() == 1
               ? f_dm_con_name(ctx, relation, used, "check")
               : f_dm_unique_con_name(ctx, relation, text_of(get(relation, rel::kName)), "", "check");
  }
  Value c = f_dm_new_con(ctx, "c", name, columns, expression, Value(), false);
  put(c, cons::kCheckText, late_slot(def, con_def::kSource));
  list_items(relation, rel::kConstraints).push_back(c);
  return relation;
}

// The referenced column numbers of a foreign key, or null after the error.
Value referenced_columns(const Value& ctx, const Value& target, const Value& candidates, const Value& ref) {
  const Value& position = rf::position(ref);
  const Value& written = rf::columns(ref);
  // REFERENCES without a column list means the primary key of the target, with its columns in key
  // order.
  if (written.is_null()) {
    Value key;
    for (const Value& c : record_items(candidates)) {
      if (kind_of(c) == "p") key = get(c, cons::kColumns);
    }
    if (key.is_null()) {
      f_ex_fail(ctx, T("42830"), T("there is no primary key for referenced table " + quoted(get(target, rel::kName))),
                position);
    }
    return key;
  }
  Value numbers = Value::list();
  for (const Value& item : record_items(written)) {
    int64_t n = f_dm_column_index(target, ni::name(item));
    if (n < 0) {
      f_ex_fail(ctx, T("42703"),
                T("column " + quoted(ni::name(item)) + " referenced in foreign key constraint does not exist"),
                ni::position(item));
      return Value();
    }
    numbers.items().push_back(num(n));
  }
  for (const Value& c : record_items(candidates)) {
    // The columns are compared as a set, but the numbers go back in the order written, because
    // add_foreign_key pairs them by place. With a key on (a, b), REFERENCES t (b, a) is accepted
    // and gives b, then a. A unique plain index serves as well as a key constraint.
    if (f_dm_is_unique(c) && f_ca_same_set(get(c, cons::kColumns), numbers)) return numbers;
  }
  f_ex_fail(ctx, T("42830"),
            T("there is no unique constraint matching given keys for referenced table " +
              quoted(get(target, rel::kName))),
            position);
  return Value();
}

// Checks the rule, the target, the lifetime of both tables, the referenced key and the column
// types in that order, and appends the record only when all of them pass. Rows are not looked at;
// validate_rows checks those.
Value add_foreign_key(const Value& ctx, const Value& relation, const Value& def) {
  const Value& ref = get(def, con_def::kReference);
  const Value& on_update = rf::on_update(ref);
  // "d" is SET DEFAULT, with the rule letters of pg_constraint. It is the one rule turned away at
  // this point; another letter is stored at the end as it was given.
  if (on_update.is_text() && on_update.text_view() == "d") {
    ex_fail(ctx, "0A000", "ON UPDATE " + text_of(f_ca_rule_text(on_update)) + " is not supported by this engine",
            int_of(rf::position(ref)));
    return Value();
  }
  const Value& table = rf::table(ref);
  // A table that references itself is taken from the record in hand rather than looked up by name,
  // so the columns and keys it has been given so far are the ones seen.
  bool self = rt::eq(table, get(relation, rel::kName));
  Value target = self ? relation : f_mv_find_table(ctx, table);
  if (target.is_null()) {
    f_ex_fail(ctx, T("42P01"), T("relation " + quoted(table) + " does not exist"), rf::position(ref));
    return Value();
  }
  // A key may not outlive what it references, nor reach past the session.
  bool temp = !late_slot(relation, rel::kTempNamespace).is_null();
  // Both tables must be temporary or both permanent; a mix is refused in either direction, with
  // the message worded for the referencing table.
  if (temp != !late_slot(target, rel::kTempNamespace).is_null()) {
    ex_fail(ctx, "42P16", temp ? "constraints on temporary tables may reference only temporary tables"
                               : "constraints on permanent tables may reference only permanent tables");
    return Value();
  }
  // Rows that a commit deletes may not be referenced from rows it keeps;
  // PostgreSQL finds this at the commit, here it is refused at once.
  auto action = [](const Value& r) {
    const Value& a = late_slot(r, rel::kOnCommit);
    // A table with no ON COMMIT setting counts as "p", which keeps its rows.
    return a.is_text() ? a.text_view() : std::string_view("p");
  };
  // Only a referencing table that keeps its rows clashes with a target that deletes them. When
  // both delete, no row is left behind with a missing parent.
  if (temp && action(target) == "d" && action(relation) == "p") {
    f_ex_fail_full(ctx, T("0A000"), T("unsupported ON COMMIT and foreign key combination"), num(0),
                   T("Table " + quoted(get(relation, rel::kName)) + " references " + quoted(get(target, rel::kName)) +
                     ", but they do not have the same ON COMMIT setting."),
                   Value());
    return Value();
  }
  // The self case reads the list directly instead of through the visibility filter of f_dm_cons,
  // so a key added earlier in the same statement can be referenced. Such a key has to be added
  // before the foreign key.
  Value candidates = self ? get(relation, rel::kConstraints) : f_dm_cons(ctx, target);
  Value keys = referenced_columns(ctx, target, candidates, ref);
  if (keys.is_null()) return Value();
  const Value& columns = get(def, con_def::kColumns);
  // The counts can differ even though a matching key was found, as when one column references a
  // table whose primary key has two. The loop below indexes both lists by the same i, so it needs
  // them equal.
  if (record_items(keys).size() != record_items(columns).size()) {
    f_ex_fail(ctx, T("42830"), T("number of referencing and referenced columns for foreign key disagree"),
              rf::position(ref));
    return Value();
  }
  Value name = get(def, con_def::kName);
  // The name is settled before the types are compared because the refusal for unfit types quotes
  // it.
  if (name.is_null()) name = f_dm_con_name(ctx, relation, columns, "fkey");
  for (size_t i = 0; i < record_items(keys).size(); ++i) {
    const Value& mine = column_at(relation, rt::item_at(columns, i));
    const Value& theirs = column_at(target, rt::item_at(keys, i));
    if (!f_dm_key_types_fit(ctx, name, mine, int_at(mine, column::kType), theirs, int_at(theirs, column::kType))) {
      return Value();
    }
  }
  // The layout is the target's OID, the referenced column numbers, the ON DELETE rule and the ON
  // UPDATE rule. An update rule left out is stored as "a", NO ACTION; the delete rule is stored as
  // the tree gives it.
  Value reference =
      Value::list({get(target, rel::kOid), keys, rf::on_delete(ref), on_update.is_null() ? T("a") : on_update});
  list_items(relation, rel::kConstraints).push_back(f_dm_new_con(ctx, "f", name, columns, Value(), reference, false));
  return relation;
}

}  // namespace

// `a` belongs to the referencing column and `b` to the referenced one, and they must not be
// swapped, since the comparison is not symmetric. The types are passed apart from the column
// records, which serve here only to name the columns in the error.
bool f_dm_key_types_fit(const Value& ctx, const Value& name, const Value& mine, int64_t a, const Value& theirs,
                        int64_t b) {
  if (comparable(a, b)) return true;
  f_ex_fail_full(ctx, T("42804"), T("foreign key constraint " + quoted(name) + " cannot be implemented"), num(0),
                 T("Key columns " + quoted(get(mine, column::kName)) + " and " + quoted(get(theirs, column::kName)) +
                   " are of incompatible types: " + text_of(f_ex_type_label(ctx, a)) + " and " +
                   text_of(f_ex_type_label(ctx, b)) + "."),
                 Value());
  return false;
}

// Makes a constraint record stamped as created by the current transaction and command. It is not
// yet part of the relation: the caller fills the index or check text slot where one is needed and
// appends it.
Value f_dm_new_con(const Value& ctx, std::string_view kind, const Value& name, const Value& columns,
                   const Value& check, const Value& reference, bool unique) {
  Value xid = f_mv_write_xid(ctx);
  const Value& database = get(ctx, ctx::kDatabase);
  Value c = blank_record(cons::kSize);
  put(c, cons::kKind, T(kind));
  put(c, cons::kName, name);
  put(c, cons::kColumns, columns);
  put(c, cons::kCheck, check);
  put(c, cons::kReferences, reference);
  Value oid = f_mv_next_oid(database);
  put(c, cons::kOid, oid);
  // Every index is a pg_class relation of its own: a plain one needs its OID too.
  put(c, cons::kIndexOid, unique || kind == "i" ? f_mv_next_oid(database) : num(0));
  put(c, cons::kUnique, Value::boolean(unique));
  put(c, cons::kDescending, Value::list());
  put(c, cons::kStamps.xmin, xid);
  put(c, cons::kStamps.cmin, get(get(ctx, ctx::kSession), sess::kCommand));
  // A zero xmax marks the record as not ended, which is what add_key looks for when it searches
  // for an existing primary key.
  put(c, cons::kStamps.xmax, num(0));
  put(c, cons::kStamps.cmax, num(0));
  return c;
}

// False means the error is already recorded. Definitions use the words "pkey", "unique" and
// "check", while the stored records use single letters, so the two kinds compared below are
// spelled differently.
bool f_dm_constraint_name_free(const Value& ctx, const Value& relation, const Value& def, bool creating) {
  const Value& name = get(def, con_def::kName);
  // A definition without a name cannot clash, as its generated name is numbered until it is free.
  if (name.is_null()) return true;
  std::string_view kind = rt::r_text(get(def, con_def::kKind)).text_view();
  bool key = kind == "pkey" || kind == "unique";
  // A key's index is a relation of its own, so its name must be free among relations as well as
  // among this table's constraints.
  if (key && !f_dm_name_free(ctx, f_dm_scoped_name(relation, name), false, 0)) return false;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    // A plain index is no constraint: its name meets only relations.
    if (kind_of(c) == "i" || !rt::eq(get(c, cons::kName), name)) continue;
    // A constraint whose drop has taken effect no longer holds its name.
    if (stamped_state(ctx, c, cons::kStamps).text_view() == "dead") continue;
    if (creating && kind == "check" && kind_of(c) == "c") {
      ex_fail(ctx, "42710", "check constraint " + quoted(name) + " already exists");
    } else {
      ex_fail(ctx, "42710",
              "constraint " + quoted(name) + " for relation " + quoted(get(relation, rel::kName)) + " already exists");
    }
    return false;
  }
  return true;
}

// Adds one constraint definition to the relation in place, answering the relation or null after an
// error. It does not check names given by the user or rows already stored;
// f_dm_constraint_name_free and f_dm_validate_constraint do.
Value f_dm_add_constraint(const Value& ctx, const Value& relation, const Value& rte, const Value& def) {
  // An error recorded earlier in the statement ends the work here, before the relation is changed.
  if (f_ex_failed(ctx)) return Value();
  std::string_view kind = rt::r_text(get(def, con_def::kKind)).text_view();
  if ((kind == "pkey" || kind == "unique") &&
      !f_dm_key_covers_partitioning(ctx, relation, kind == "pkey" ? "PRIMARY KEY" : "UNIQUE",
                                    get(def, con_def::kColumns), get(def, con_def::kPosition))) {
    return Value();
  }
  for (const Value& n : record_items(get(def, con_def::kColumns))) {
    if (kind != "pkey" && kind != "unique") break;
    const Value& column = rt::item_at(get(relation, rel::kColumns), size_t(int_of(n)));
    // A key needs an ordering for its tree, so each key column's type must have a default btree
    // class. This comes before add_key, which builds the tree and sets NOT NULL.
    if (f_dm_has_btree_class(int_at(column, column::kType))) continue;
    int64_t domain = int_at(column, column::kDomain);
    // The test goes by the column's stored type, but the message names the domain when the column
    // was declared with one.
    f_ex_fail_full(ctx, T("42704"),
                   T("data type " + text_of(f_ex_type_label(ctx, domain > 0 ? domain : int_at(column, column::kType))) +
                     " has no default operator class for access method \"btree\""),
                   num(0), Value(),
                   T("You must specify an operator class for the index or define a default operator class for the "
                     "data type."));
    return Value();
  }
  if (kind == "pkey") return add_key(ctx, relation, def, true);
  if (kind == "unique") return add_key(ctx, relation, def, false);
  if (kind == "check") return add_check(ctx, relation, rte, def);
  // Whatever is not a primary key, unique key or check is handled as a foreign key, so a new kind
  // of definition needs its own branch above.
  return add_foreign_key(ctx, relation, def);
}


std::string f_dm_object_name(std::string_view first, std::string_view second, std::string_view label) {
  const size_t overhead = label.size() + 1 + (second.empty() ? 0 : 1);
  // The sizes are unsigned, so a label longer than the limit would wrap round to a huge room; it
  // gives 0 instead.
  const size_t room = size_t(limits::kNameBytes) > overhead ? size_t(limits::kNameBytes) - overhead : 0;
  // Bytes are taken from the longer part until both fit. With 63 bytes and the label "fkey", the
  // overhead is 6 and the room 57; parts of 40 and 30 bytes shrink to 29 and 28, and 29 + 1 + 28 +
  // 1 + 4 is 63 again.
  size_t a = first.size(), b = second.size();
  while (a + b > room) (a > b ? a : b) -= 1;
  // Cut before a byte that continues a character.
  auto clip = [](std::string_view s, size_t n) {
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    // Stepping back may leave the name shorter than the room allows. The bytes 6E C3 A9 ("né") cut
    // to 2 would split the second character, so 1 byte is kept.
    return s.substr(0, n);
  };
  std::string name(clip(first, a));
  if (!second.empty()) name += "_" + std::string(clip(second, b));
  name += "_";
  name += label;
  return name;
}

std::string f_dm_free_object_name(std::string_view first, std::string_view second, std::string_view label,
                                  const std::function<bool(const std::string&)>& taken) {
  std::string name = f_dm_object_name(first, second, label);
  rt::Budget budget(limits::kCatalogueSteps, "too many generated names");
  for (int64_t i = 1; taken(name); ++i) {
    budget.spend();
    // The name is built again from the whole parts, not extended, because a longer label leaves
    // them less room; the number is thus never what gets cut. The tries run "t_a_key", "t_a_key1",
    // "t_a_key2".
    name = f_dm_object_name(first, second, std::string(label) + std::to_string(i));
  }
  return name;
}

// The column numbers must be those of real columns; the negative number that f_dm_con_types
// accepts in a key has no name to join.
Value f_dm_con_name(const Value& ctx, const Value& relation, const Value& columns, std::string_view label) {
  std::string joined;
  for (const Value& n : record_items(columns)) {
    if (!joined.empty()) joined += "_";
    joined += text_of(get(column_at(relation, n), column::kName));
  }
  return f_dm_unique_con_name(ctx, relation, text_of(get(relation, rel::kName)), joined, label);
}

Value f_dm_unique_con_name(const Value& ctx, const Value& relation, std::string_view first, std::string_view second,
                           std::string_view label) {
  // A dropped constraint's version frees its name; one still pending keeps it.
  auto taken = [&](const std::string& name) {
    // The search covers the constraint list of this relation, plain indexes included, and not the
    // names of other relations.
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (rt::r_text(get(c, cons::kName)).text_view() == name &&
          stamped_state(ctx, c, cons::kStamps).text_view() != "dead") {
        return true;
      }
    }
    return false;
  };
  return T(f_dm_free_object_name(first, second, label, taken));
}

Value f_dm_cons(const Value& ctx, const Value& relation) { return f_ex_visible_constraints(ctx, relation); }

// Tells which constraints guarantee distinct keys and so can be the target of a foreign key.
bool f_dm_is_unique(const Value& constraint) {
  std::string_view k = kind_of(constraint);
  return k == "p" || k == "u" || (k == "i" && bool_at(constraint, cons::kUnique));
}

Value f_dm_con_types(const Value& relation, const Value& constraint) {
  Value types = Value::list();
  for (const Value& n : list_items(constraint, cons::kColumns)) {
    // A negative number stands for a key that is not a plain column. It is given the text type
    // here, while f_dm_key_types finds the bound type of an expression.
    types.items().push_back(int_of(n) < 0 ? num(oid::kText) : get(column_at(relation, n), column::kType));
  }
  return types;
}

}  // namespace pg_library

namespace pg_library {
namespace {

using rt::Value;

std::string name_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// The key's columns form the outer loop, so the error names the first key column that holds a null
// in any live row, not the column of the first bad row.
bool not_null_rows(const Value& ctx, const Value& relation, const Value& c, const Value& live) {
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& n : list_items(c, cons::kColumns)) {
    for (const Value& v : record_items(live)) {
      probes.spend();
      if (!f_mv_column_value(relation, f_mv_values(v), static_cast<size_t>(int_of(n))).is_null()) continue;
      const Value& column = rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(int_of(n)));
      ex_fail(ctx, "23502",
              "column \"" + name_of(get(column, column::kName)) + "\" of relation \"" +
                  name_of(get(relation, rel::kName)) + "\" contains null values");
      return false;
    }
  }
  return true;
}

// Binds the stored check once against the table alone, then evaluates it for each live row and
// stops at the first that fails.
bool check_rows(const Value& ctx, const Value& relation, const Value& c, const Value& live) {
  Value scope = f_ex_scope(Value::list({f_ex_table_rte(relation, get(relation, rel::kName))}), Value(), Value(),
                           get(ctx, ctx::kParamTypes));
  Value condition = f_ex_bind_bool(ctx, scope, get(c, cons::kCheck), "CHECK");
  if (condition.is_null()) return false;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : record_items(live)) {
    probes.spend();
    // The environment holds a single row version, in step with the single table of the scope the
    // condition was bound in.
    Value result = f_ex_eval(ctx, condition, f_ex_env(Value::list({v}), Value(), Value()));
    if (f_ex_failed(ctx)) return false;
    // A check is violated only by false. For price > 0 and a null price the result is null, not a
    // boolean, and the row passes.
    if (!result.is_bool() || result.as_bool()) continue;
    ex_fail(ctx, "23514",
            "check constraint \"" + name_of(get(c, cons::kName)) + "\" of relation \"" +
                name_of(get(relation, rel::kName)) + "\" is violated by some row");
    return false;
  }
  return true;
}

// Checks the live rows by the kind of constraint and, for keys and indexes, replaces the index
// structure with one built over the rows. False means the error is recorded.
bool validate_rows(const Value& ctx, const Value& relation, const Value& c, const Value& live) {
  std::string_view kind = rt::r_text(get(c, cons::kKind)).text_view();
  if (kind == "p" || kind == "u" || kind == "i") {
    bool unique = bool_at(c, cons::kUnique), indexed = !get(c, cons::kIndex).is_null();
    if (unique && indexed) {
      // The check and the build share the keys' sort; a null in a primary
      // key is reported only when no key repeats, as the check comes first.
      Value tree = f_dm_build_unique_index(ctx, relation, c);
      if (tree.is_null()) return false;
      if (kind == "p" && !not_null_rows(ctx, relation, c, live)) return false;
      // The tree is stored only after both checks have passed; a refused key keeps the structure
      // it had.
      put(c, cons::kIndex, tree);
      return true;
    }
    // Reached by a unique key without an index structure, which has its rows compared but gets no
    // tree, and by plain indexes that are not unique.
    if (unique && !f_dm_rows_unique(ctx, relation, c)) return false;
    if (kind == "p" && !not_null_rows(ctx, relation, c, live)) return false;
    if (!indexed) return true;
    Value tree = f_dm_build_index(ctx, relation, c);
    if (tree.is_null()) return false;
    put(c, cons::kIndex, tree);
    return true;
  }
  if (kind == "c") return check_rows(ctx, relation, c, live);
  if (kind == "f") {
    rt::Budget probes = rt::Budget::unbounded();
    for (const Value& v : record_items(live)) {
      probes.spend();
      // The check answers null once it has recorded an error, and the first row without a parent
      // ends the loop.
      if (f_dm_check_fk(ctx, relation, c, f_mv_values_list(v)).is_null()) return false;
    }
  }
  return true;
}

}  // namespace

bool f_dm_validate_constraint(const Value& ctx, const Value& relation, const Value& c) {
  Value live = f_dm_live_versions(ctx, relation);
  // The result is held back so that the list of live versions is released whether or not the rows
  // passed.
  const bool valid = validate_rows(ctx, relation, c, live);
  release_probing(live);  // millions of versions' counts
  return valid;
}

Value f_dm_add_validated(const Value& ctx, const Value& relation, const Value& rte, const Value& definition) {
  // New constraints are appended at the end of the list, so those from this count on are the ones
  // to validate; the older ones are not checked again.
  size_t before = list_items(relation, rel::kConstraints).size();
  if (f_dm_add_constraint(ctx, relation, rte, definition).is_null()) return Value();
  const rt::ValueList& all = list_items(relation, rel::kConstraints);
  for (size_t i = before; i < all.size(); ++i) {
    // When validation fails, the new record is still in the relation's list. The null answer is
    // what tells the caller not to carry on with this relation.
    if (!f_dm_validate_constraint(ctx, relation, all[i])) return Value();
  }
  return relation;
}

}  // namespace pg_library
