// The definition texts the catalogue shows: CREATE INDEX texts, constraint
// clauses, check and default expressions, view queries and the texts of
// user routines, with the small readers of constraint records they share
// with the catalogue rows. Expressions are printed by the binder's printer
// through the catalogue's re-entries, always in a scratch context, so nothing
// here records an error of the calling statement: what cannot be printed
// gives null.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

// A slot that is null or not text never equals the letter, so callers can test kind and mode slots
// without checking their type first.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
std::string text(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string ident(const Value& name) { return text(f_ca_quote_ident(name)); }

// Binding happens in a fresh probe context, so a tree that fails to bind leaves no error in ctx
// and simply gives null. A null tree returns before a probe is made.
Value expression_text(const Value& ctx, const Value& relation, const Value& tree, bool fold, bool pretty = false) {
  if (tree.is_null()) return Value();
  return f_ex_expression_display(f_ca_probe(ctx), relation, tree, fold, pretty);
}

// The quoted names of the columns at the positions, joined by ", "; false
// when a position names no column.
bool column_names(const Value& relation, const Value& positions, std::string& out) {
  // Names are appended to out, so callers pass an empty string. With columns a, b, c and positions
  // [0, 2] the result is "a, c". On a false return out may already hold the earlier names and must
  // not be used.
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (const Value& p : record_items(positions)) {
    // A position that is not a native integer becomes -1 and fails the range test below, just as
    // the negative position of an expression key does.
    int64_t i = p.is_native() ? p.as_native() : -1;
    if (i < 0 || size_t(i) >= columns.size()) return false;
    if (!out.empty()) out += ", ";
    out += ident(get(columns[size_t(i)], column::kName));
  }
  return true;
}

std::string type_text(const Value& ctx, const Value& type, const Value& typmod) {
  return text(f_ca_type_name(ctx, type, typmod));
}

std::string args_text(const Value& ctx, const Value& procedure, bool defaults) {
  std::string out;
  // Any kind other than "p" counts as a function here, which decides whether the mode IN is
  // written out.
  bool function = !text_is(get(procedure, proc::kKind), "p");
  for (const Value& a : list_items(procedure, proc::kArgs)) {
    std::string mode = text(get(a, arg::kMode));
    // Columns of a RETURNS TABLE are kept among the arguments with mode "t". They are left out
    // here because result_text prints them in the result clause.
    if (mode == "t") continue;
    std::string piece = type_text(ctx, get(a, arg::kType), get(a, arg::kTypmod));
    const Value& name = get(a, arg::kName);
    // The piece is built from the inside out: the type, then the name before it, then the mode
    // before both. An argument total of type integer with mode "o" goes from "integer" to "total
    // integer" to "OUT total integer".
    if (name.is_text() && !name.text_view().empty()) piece = ident(name) + " " + piece;
    if (mode == "o") piece = "OUT " + piece;
    if (mode == "b") piece = "INOUT " + piece;
    // A procedure names every mode, IN too, as DROP PROCEDURE would need it.
    if (mode == "i" && !function) piece = "IN " + piece;
    // The size test comes first because an argument record may end before its default slot. The
    // default is printed from its stored text and is not bound or deparsed.
    if (defaults && a.items().size() > arg::kDefaultText && get(a, arg::kDefaultText).is_text()) {
      piece += " DEFAULT " + text(get(a, arg::kDefaultText));
    }
    if (!out.empty()) out += ", ";
    out += piece;
  }
  return out;
}

Value result_text(const Value& ctx, const Value& procedure) {
  // A procedure has no result clause, so the answer is null, and f_ca_function_text omits RETURNS
  // for the same kind.
  if (text_is(get(procedure, proc::kKind), "p")) return Value();
  std::string columns;
  for (const Value& a : list_items(procedure, proc::kArgs)) {
    if (!text_is(get(a, arg::kMode), "t")) continue;
    if (!columns.empty()) columns += ", ";
    columns += ident(get(a, arg::kName)) + " " + type_text(ctx, get(a, arg::kType), get(a, arg::kTypmod));
  }
  // Any mode "t" argument settles the result as TABLE(...), and neither the return type nor the
  // set flag is then consulted. Columns id integer and name text give "TABLE(id integer, name
  // text)".
  if (!columns.empty()) return Value::text("TABLE(" + columns + ")");
  const Value& returns = get(procedure, proc::kReturns);
  // 2249 is the OID of PostgreSQL's record pseudo-type, named here directly without a type lookup.
  // Other types are printed with type modifier -1, meaning none, because a function's result type
  // carries no modifier.
  std::string name = int_of(returns) == 2249 ? "record" : type_text(ctx, returns, num(-1));
  return Value::text(bool_at(procedure, proc::kSet) ? "SETOF " + name : name);
}

}  // namespace

std::string f_ca_relkind(const Value& relation) {
  // The view slot is tested first: views and materialized views take their letter from the view
  // record, and only a relation without one can be "p" or "r". A partition that is not itself a
  // parent is an ordinary "r".
  const Value& view_def = get(relation, rel::kView);
  if (view_def.is_list()) return text(get(view_def, view::kKind));
  const Value& partition = get(relation, rel::kPartition);
  if (partition.is_list() && text_is(get(partition, image_partition::kForm), "parent")) return "p";
  return "r";
}

Value f_ca_constraints(const Value& ctx, const Value& relation) {
  Value out = Value::list();
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    // Records whose stamps the statement cannot see are dropped here, so the lookups and texts
    // built on this list need no visibility test of their own. The order of the relation's list is
    // kept.
    if (stamped_visible(ctx, c, cons::kStamps)) out.items().push_back(c);
  }
  return out;
}

std::string f_ca_index_method(const Value& index) {
  const Value& method = get(index, cons::kMethod);
  // An index without a method record, with an empty one or with a name that is not text is
  // reported as btree, PostgreSQL's default access method.
  if (!method.is_list() || method.items().empty()) return "btree";
  const Value& name = get(method, index_method_slot::kName);
  return name.is_text() ? text(name) : "btree";
}

Value f_ca_gin_opclass(const Value& index, size_t k) {
  const Value& method = get(index, cons::kMethod);
  // The method record may be too short to hold operator classes, and the class list may be shorter
  // than the key list. Either case gives null, which f_ca_indexdef takes as no class to print.
  if (!method.is_list() || method.items().size() <= index_method_slot::kClasses) return Value();
  const Value& names = get(method, index_method_slot::kClasses);
  if (!names.is_list()) return Value();
  const rt::ValueList& classes = names.items();
  return k < classes.size() ? classes[k] : Value();
}

bool f_ca_is_unique(const Value& constraint) {
  const Value& kind = get(constraint, cons::kKind);
  // Primary keys and unique constraints are unique by their kind; the flag is read only for a
  // plain index, kind "i".
  return text_is(kind, "p") || text_is(kind, "u") || (text_is(kind, "i") && bool_at(constraint, cons::kUnique));
}

Value f_ca_index_expr_text(const Value& ctx, const Value& relation, const Value& index, size_t k, bool pretty) {
  // For an index, the check slot holds the list of expression trees instead of a check condition.
  // The list is addressed by key number, so k counts all keys and not just the expression keys.
  const Value& expressions = get(index, cons::kCheck);
  if (!expressions.is_list() || k >= expressions.items().size()) return Value();
  const Value& tree = expressions.items()[k];
  Value printed = expression_text(ctx, relation, tree, true, pretty);
  if (!printed.is_text()) return Value();
  // CREATE INDEX accepts a bare function call as a key but needs brackets around any other
  // expression. A tree headed "func" is therefore returned as printed, and every other one is
  // wrapped.
  bool call = tree.is_list() && !tree.items().empty() && text_is(tree.items().front(), "func");
  return call ? printed : Value::text("(" + text(printed) + ")");
}

Value f_ca_index_exprs(const Value& ctx, const Value& relation, const Value& index) {
  if (!text_is(get(index, cons::kKind), "i") || !get(index, cons::kCheck).is_list()) return Value();
  std::string out;
  size_t k = 0;
  for (const Value& p : list_items(index, cons::kColumns)) {
    // A negative column position marks an expression key. With columns [0, -1, 2] only the middle
    // key is printed, from expression slot 1.
    if (int_of(p) < 0) {
      Value e = f_ca_index_expr_text(ctx, relation, index, k);
      // One expression that does not print makes the whole answer null, so the caller never gets a
      // list with a key silently left out.
      if (!e.is_text()) return Value();
      if (!out.empty()) out += ", ";
      out += text(e);
    }
    // k advances for plain columns too, because the expression list is addressed by key number.
    // Moving this into the branch above would pair later expressions with the wrong trees.
    ++k;
  }
  return out.empty() ? Value() : Value::text(out);
}

Value f_ca_check_text(const Value& ctx, const Value& relation, const Value& constraint, bool pretty) {
  Value printed = expression_text(ctx, relation, get(constraint, cons::kCheck), true, pretty);
  // A tree the deparse cannot print shows the text it was defined with.
  if (!printed.is_text()) printed = late_slot(constraint, cons::kCheckText);
  // Null is the result only when the tree does not print and no definition text was stored either.
  if (!printed.is_text()) return Value();
  return Value::text("CHECK (" + text(printed) + ")");
}

Value f_ca_domain_check_text(const Value& ctx, const Value& domain, const Value& check, bool pretty) {
  Value printed = f_dm_domain_check_display(f_ca_probe(ctx), domain, check, pretty);
  // A domain check is bound over VALUE and not over a relation's columns, so it has its own
  // printer. The stored text takes over when that printer gives null.
  if (!printed.is_text()) printed = get(check, domain_constraint::kText);
  return Value::text("CHECK (" + text(printed) + ")");
}

Value f_ca_default_text(const Value& ctx, const Value& column, bool pretty) {
  // A column without a default stops here, before a probe context is set up. Otherwise the stored
  // text stands in for a default that does not print.
  if (get(column, column::kDefault).is_null()) return Value();
  Value printed = f_dm_default_display(f_ca_probe(ctx), column, pretty);
  return printed.is_text() ? printed : late_slot(column, column::kDefaultText);
}

Value f_ca_pretty_expr(const Value& ctx, const Value& expression, const Value& relation) {
  if (!expression.is_text()) return expression;
  Value tables = f_ca_tables(ctx);
  for (const Value& t : tables.items()) {
    if (!rt::eq(get(t, rel::kOid), relation)) continue;
    for (const Value& c : list_items(t, rel::kColumns)) {
      // The pretty form cannot be derived from the plain text itself, so the column is found by
      // printing each default plainly and comparing. If two columns share the same default text,
      // the first one whose pretty form prints supplies the answer.
      if (get(c, column::kDefault).is_null() || !rt::eq(f_ca_default_text(ctx, c), expression)) continue;
      Value pretty = f_ca_default_text(ctx, c, true);
      if (pretty.is_text()) return pretty;
    }
    break;
  }
  return Value();
}

Value f_ca_rule_text(const Value& action) {
  // A missing action is read as "a", so it gives NO ACTION, as does any letter not listed below.
  std::string_view a = action.is_text() ? action.text_view() : "a";
  if (a == "c") return Value::text("CASCADE");
  if (a == "n") return Value::text("SET NULL");
  if (a == "r") return Value::text("RESTRICT");
  if (a == "d") return Value::text("SET DEFAULT");
  return Value::text("NO ACTION");
}

Value f_ca_find_constraint(const Value& ctx, const Value& oid) {
  auto search = [&](const Value& tables) {
    for (const Value& t : tables.items()) {
      Value constraints = f_ca_constraints(ctx, t);
      for (const Value& c : constraints.items()) {
        // A constraint backed by an index has two OIDs, its own and that of its index, and either
        // one finds the record. The index OID is compared only for records that are indexes.
        if (rt::eq(get(c, cons::kOid), oid) || (f_ca_is_index(c) && rt::eq(get(c, cons::kIndexOid), oid))) {
          return Value::list({t, c});
        }
      }
    }
    return Value();
  };
  Value candidates = f_ca_candidate_tables(ctx, oid);
  Value found = candidates.is_list() ? search(candidates) : Value();
  // A null candidate list means there is no relation map to ask, so the full walk below runs. With
  // a map, a miss is final unless f_ca_confirm_miss wants it checked, which spares a walk of every
  // relation for OIDs that cannot belong to one.
  if (!found.is_null() || (candidates.is_list() && !f_ca_confirm_miss(oid))) return found;
  return search(f_ca_tables(ctx));
}

namespace {

// The text of the index's key k (position p in the relation, or an
// expression when p < 0); null when it does not print.
Value key_text(const Value& ctx, const Value& relation, const Value& index, size_t k, const Value& p, bool pretty) {
  // Only the key's name or expression is returned. The operator class and DESC are added by
  // f_ca_indexdef, so the single-column form of f_ca_indexdef_by_oid shows neither.
  if (int_of(p) < 0) return f_ca_index_expr_text(ctx, relation, index, k, pretty);
  std::string name;
  return column_names(relation, Value::list({p}), name) ? Value::text(name) : Value();
}

}  // namespace

Value f_ca_indexdef(const Value& ctx, const Value& relation, const Value& index, bool pretty) {
  std::string keys;
  const Value& descending = get(index, cons::kDescending);
  size_t k = 0;
  for (const Value& p : list_items(index, cons::kColumns)) {
    Value key = key_text(ctx, relation, index, k, p, pretty);
    // A key that cannot be printed makes the whole definition null, because a CREATE INDEX text
    // with a key missing would describe a different index.
    if (!key.is_text()) return Value();
    if (!keys.empty()) keys += ", ";
    keys += text(key);
    // The suffix order follows the CREATE INDEX grammar: key, operator class, then direction.
    // Ascending keys get no word because ASC is the default.
    Value opclass = f_ca_gin_opclass(index, k);
    if (opclass.is_text()) keys += " " + text(opclass);
    if (descending.is_list() && k < descending.items().size() && rt::truth(descending.items()[k])) keys += " DESC";
    ++k;
  }
  // ONLY appears for a partitioned parent, since the text describes the parent's index alone and
  // not those of its partitions. The table is always written with "public.", whatever the search
  // path is, unlike the referenced table in f_ca_constraintdef.
  return Value::text(std::string("CREATE ") + (f_ca_is_unique(index) ? "UNIQUE " : "") + "INDEX " +
                     ident(get(index, cons::kName)) + " ON " + (f_ca_relkind(relation) == "p" ? "ONLY " : "") + "public." +
                     ident(get(relation, rel::kName)) + " USING " +
                     f_ca_index_method(index) + " (" + keys + ")");
}

Value f_ca_indexdef_by_oid(const Value& ctx, const Value& oid, int64_t column, bool pretty) {
  Value found = f_ca_find_constraint(ctx, oid);
  if (found.is_null()) return Value();
  const Value& index = get(found, found_constraint_slot::kConstraint);
  // The lookup also finds checks and foreign keys by OID, so a record that is not an index is
  // turned away with null.
  if (!f_ca_is_index(index)) return Value();
  const Value& relation = get(found, found_constraint_slot::kRelation);
  if (column <= 0) return f_ca_indexdef(ctx, relation, index, pretty);
  const rt::ValueList& keys = list_items(index, cons::kColumns);
  // Column numbers start at 1, so column 2 reads keys[1]. A number past the last key gives empty
  // text and not null, which stays reserved for an unknown index or a key that does not print.
  if (size_t(column) > keys.size()) return Value::text("");
  return key_text(ctx, relation, index, size_t(column - 1), keys[size_t(column - 1)], pretty);
}

Value f_ca_constraintdef(const Value& ctx, const Value& oid, bool pretty) {
  // Domain checks belong to types and not to relations, so f_ca_find_constraint cannot reach them.
  // They are searched first, among the user types of kind "d".
  Value types = f_ca_user_types(ctx);
  for (const Value& t : types.items()) {
    if (!text_is(get(t, type::kKind), "d")) continue;
    for (const Value& check : record_items(get(get(t, type::kFields), domain::kChecks))) {
      if (rt::eq(get(check, domain_constraint::kOid), oid)) return f_ca_domain_check_text(ctx, t, check, pretty);
    }
  }
  Value found = f_ca_find_constraint(ctx, oid);
  if (found.is_null()) return Value();
  const Value& relation = get(found, found_constraint_slot::kRelation);
  const Value& c = get(found, found_constraint_slot::kConstraint);
  std::string kind = text(get(c, cons::kKind));
  // A check is printed from its expression alone, so it is handled before column positions are
  // resolved. The kinds after it need every position to name a column.
  if (kind == "c") return f_ca_check_text(ctx, relation, c, pretty);
  std::string columns;
  if (!column_names(relation, get(c, cons::kColumns), columns)) return Value();
  if (kind == "p") return Value::text("PRIMARY KEY (" + columns + ")");
  if (kind == "u") return Value::text("UNIQUE (" + columns + ")");
  // A plain index, kind "i", is found by the lookup but is not a constraint, so it has no
  // constraint text.
  if (kind != "f") return Value();
  const Value& reference = get(c, cons::kReferences);
  // The referenced table is stored by OID and read as it is now, so a renamed table or column
  // shows its current name. If the table is not found there is no text at all.
  Value target = f_mv_table_by_oid(ctx, get(reference, fk_ref::kTable));
  if (!target.is_list()) return Value();
  std::string referenced;
  if (!column_names(target, get(reference, fk_ref::kColumns), referenced)) return Value();
  std::string out = "FOREIGN KEY (" + columns + ") REFERENCES " + text(f_ca_public_name(ctx, get(target, rel::kName))) + "(" +
                    referenced + ")";
  // A reference record may end before the update slot, in which case the action counts as absent.
  // The action "a" (NO ACTION) is also left unwritten because it is the default.
  const Value& on_update = reference.items().size() > fk_ref::kOnUpdate ? get(reference, fk_ref::kOnUpdate) : Value();
  if (on_update.is_text() && on_update.text_view() != "a") out += " ON UPDATE " + text(f_ca_rule_text(on_update));
  const Value& on_delete = get(reference, fk_ref::kOnDelete);
  if (on_delete.is_text() && on_delete.text_view() != "a") out += " ON DELETE " + text(f_ca_rule_text(on_delete));
  return Value::text(out);
}

Value f_ca_viewdef(const Value& ctx, const Value& view, bool pretty) {
  const Value& view_def = get(view, rel::kView);
  if (!view_def.is_list()) return Value();
  // The view is printed from its query analysed again in a probe context. Only if that fails is
  // the stored query text shown, with a leading space, and both forms end in a semicolon.
  Value printed = f_ex_view_text(f_ca_probe(ctx), view, pretty);
  if (printed.is_text()) return Value::text(text(printed) + ";");
  return Value::text(" " + text(get(view_def, view::kQuery)) + ";");
}

namespace {

// A relation name written as text, as PostgreSQL reads one: an unquoted
// name folds to lower case, a quoted one keeps its case, and public or
// pg_catalog before a dot is dropped.
std::string written_relation(std::string_view text) {
  // A fully quoted name is taken whole before any schema is stripped, so a dot inside the quotes
  // stays part of the name. The test is repeated after stripping: public."Foo" becomes "Foo" in
  // quotes and then Foo, while public.Orders becomes orders.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return std::string(text.substr(1, text.size() - 2));
  for (std::string_view schema : {"public.", "pg_catalog."}) {
    if (text.starts_with(schema)) text.remove_prefix(schema.size());
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return std::string(text.substr(1, text.size() - 2));
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Value f_ca_viewdef_of(const Value& ctx, const Value& argument, bool pretty) {
  Value tables = f_ca_tables(ctx);
  Value name = argument.is_text() ? Value::text(written_relation(argument.text_view())) : Value();
  bool named = false;
  for (const Value& t : tables.items()) {
    bool match = argument.is_text() ? rt::eq(get(t, rel::kName), name) : rt::eq(get(t, rel::kOid), argument);
    // named records that some relation matched even if it is no view. Asking for the definition of
    // an ordinary table then gives null and not the "does not exist" error below.
    named = named || match;
    if (match && get(t, rel::kView).is_list()) return f_ca_viewdef(ctx, t, pretty);
  }
  // An OID that matches nothing is never an error; only a name can be reported as missing.
  if (!argument.is_text() || named) return Value();
  // A name no relation has is an error, as its regclass would be.
  Value catalogs = f_ca_relations();
  // System relations are not in the list walked above, so a name such as pg_class is looked up in
  // the registry before it is refused.
  for (const Value& r : record_items(catalogs)) {
    if (rt::eq(get(r, catalog_relation_slot::kName), name)) return Value();
  }
  // The error is recorded in the statement's own context and not in a probe, so the calling
  // statement sees it. 42P01 is PostgreSQL's code for an undefined table.
  ex_fail(ctx, "42P01", "relation \"" + std::string(name.text_view()) + "\" does not exist");
  return Value();
}

Value f_ca_partkeydef(const Value& ctx, const Value& oid) {
  Value tables = f_ca_tables(ctx);
  for (const Value& t : tables.items()) {
    // Requiring relkind "p" guarantees that the partition slot holds a list in parent form before
    // its strategy and keys are read.
    if (!rt::eq(get(t, rel::kOid), oid) || f_ca_relkind(t) != "p") continue;
    const Value& partition = get(t, rel::kPartition);
    std::string_view strategy = get(partition, image_partition::kStrategy).text_view();
    std::string out = strategy == "h" ? "HASH (" : strategy == "l" ? "LIST (" : "RANGE (";
    const rt::ValueList& columns = list_items(t, rel::kColumns);
    bool first = true;
    for (const Value& k : record_items(get(partition, image_partition::kKeys))) {
      int64_t i = int_of(k);
      // A key that is not a plain column position makes the whole text null. Names follow key
      // order and not table order: keys [1, 0] over columns a, b give "RANGE (b, a)".
      if (i < 0 || size_t(i) >= columns.size()) return Value();
      out += (first ? "" : ", ") + ident(get(columns[size_t(i)], column::kName));
      first = false;
    }
    return Value::text(out + ")");
  }
  return Value();
}

namespace {

// A routine's cost or rows, kept as float4 bits.
float float4_at(const Value& procedure, size_t slot) {
  // The slot holds the bit pattern of a float4 as an integer, so it is reinterpreted and not
  // converted. The stored value 1120403456 is 0x42C80000, which reads back as 100.
  return std::bit_cast<float>(static_cast<uint32_t>(int_of(f_mv_proc_option(procedure, slot))));
}

// A float in printf's %g form, as the definition shows COST and ROWS.
std::string general_number(float value) {
  // printf would write "inf" here, while PostgreSQL spells the value Infinity. Finite values keep
  // six significant digits, so 0.5 stays "0.5" and 1000000 becomes "1e+06".
  if (std::isinf(value)) return "Infinity";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

}  // namespace

Value f_ca_function_text(const Value& ctx, std::string_view name, const Value& oid) {
  Value procedure;
  Value procs = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(procs)) {
    if (rt::eq(get(p, proc::kOid), oid)) procedure = p;
  }
  // Each sibling function is answered by name below, and any name not tested falls through to the
  // full CREATE OR REPLACE text.
  if (procedure.is_null()) return Value();
  if (name == "pg_get_function_arguments") return Value::text(args_text(ctx, procedure, true));
  if (name == "pg_get_function_identity_arguments") return Value::text(args_text(ctx, procedure, false));
  if (name == "pg_get_function_result") return result_text(ctx, procedure);
  // Bodies are kept as source text (prosrc); none is a parsed SQL-standard body.
  if (name == "pg_get_function_sqlbody") return Value();
  bool is_procedure = text_is(get(procedure, proc::kKind), "p");
  std::string out = std::string("CREATE OR REPLACE ") + (is_procedure ? "PROCEDURE" : "FUNCTION") + " public." +
                    ident(get(procedure, proc::kName)) + "(" + args_text(ctx, procedure, true) + ")\n";
  if (!is_procedure) out += " RETURNS " + text(result_text(ctx, procedure)) + "\n";
  const Value& language = get(procedure, proc::kLanguage);
  out += " LANGUAGE " + (language.is_text() ? ident(language) : std::string("sql")) + "\n";
  std::string attributes;
  const Value& volatility = get(procedure, proc::kVolatility);
  // Volatility is assigned directly because it is always the first word. The default, VOLATILE, is
  // not written, and neither is a parallel setting other than "s" or "r".
  if (text_is(volatility, "i")) attributes = "IMMUTABLE";
  if (text_is(volatility, "s")) attributes = "STABLE";
  auto add = [&attributes](const std::string& word) { attributes += (attributes.empty() ? "" : " ") + word; };
  const Value parallel = f_mv_proc_option(procedure, proc::kParallel);
  if (text_is(parallel, "s")) add("PARALLEL SAFE");
  if (text_is(parallel, "r")) add("PARALLEL RESTRICTED");
  if (bool_at(procedure, proc::kStrict)) add("STRICT");
  if (rt::truth(f_mv_proc_option(procedure, proc::kSecdef))) add("SECURITY DEFINER");
  if (rt::truth(f_mv_proc_option(procedure, proc::kLeakproof))) add("LEAKPROOF");
  float cost = float4_at(procedure, proc::kCost), rows = float4_at(procedure, proc::kRows);
  // COST and ROWS appear only when they differ from 100 and 1000. Rows of 0 is also left out, as
  // for a routine that returns no set.
  if (cost != 100) add("COST " + general_number(cost));
  if (rows > 0 && rows != 1000) add("ROWS " + general_number(rows));
  if (!attributes.empty()) out += " " + attributes + "\n";
  std::string tag = is_procedure ? "$procedure$" : "$function$";
  out += "AS " + tag + text(get(procedure, proc::kBody)) + tag + "\n";
  return Value::text(out);
}

}  // namespace pg_library
