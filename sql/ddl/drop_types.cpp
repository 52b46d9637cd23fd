// DROP TYPE and DROP DOMAIN with their dependents: columns of the type (or
// of its array type, or of the domain), composite attributes, domains over
// the type or its array type and routines that take or return it. RESTRICT refuses with every
// direct dependent in the detail; CASCADE drops columns through ALTER TABLE
// DROP COLUMN, domains depth first with their own dependents, and routines.
// Every type is ended only after every name passed its tests, and a failure
// leaves the rest to the statement's undo. The walk through domains over
// domains runs on an explicit stack.
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace dr = tree::drop;
namespace on = tree::object_name;

// Finds what depends on a type and either lists it for a refusal or drops it. One catalogue search
// yields the direct dependents as entries; a filter removes those the same statement drops anyway,
// and two stack walks use the result, one to describe and one to drop. The row type functions feed
// the same walks with a type record made up from a relation. Ending a record only stamps it and
// leaves it in its list. Errors are left in ctx, while a false or null result tells the caller to
// stop.
Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
bool is_text(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

// A dependent of a type: [kind, description, target].
constexpr size_t kKind = 0, kDescription = 1, kTarget = 2;
// A column target: [relation, column index].
constexpr size_t kRelation = 0, kColumn = 1;

Value entry(std::string_view kind, const std::string& description, const Value& target) {
  return Value::list({T(kind), T(description), target});
}

bool visible(const Value& ctx, const Value& record, const StampSlots& at) {
  return f_mv_visible(ctx, get(record, at.xmin), get(record, at.cmin), get(record, at.xmax), get(record, at.cmax));
}

// Stamps the record in place with the writing transaction and the session's current command
// number. Callers that need a distinct number must call next_command first.
void end(const Value& ctx, const Value& record, const StampSlots& at) {
  put(record, at.xmax, f_mv_write_xid(ctx));
  put(record, at.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
}

void next_command(const Value& ctx) {
  Value session = get(ctx, ctx::kSession);
  put(session, sess::kCommand, rt::r_add(get(session, sess::kCommand), num(1)));
}

// Turns a refusal line into a notice line: "column a of table t depends on type mood" becomes
// "column a of table t". Text without the phrase comes back whole.
std::string before_depends(const Value& description) {
  std::string d = text_of(description);
  size_t at = d.find(" depends on ");
  return at == std::string::npos ? d : d.substr(0, at);
}

// Drops one column of a relation as ALTER TABLE ... DROP COLUMN ... CASCADE.
bool drop_column(const Value& ctx, const Value& target) {
  // The target holds the relation as it was when the dependents were searched, and an earlier drop
  // of the same cascade may have altered the table since, so the record is read again by OID.
  Value relation = f_mv_table_by_oid(ctx, get(get(target, kRelation), rel::kOid));
  // A partition's column goes with its parent's, which depends on the type too.
  if (relation.is_null() || f_dm_is_partition(relation)) return true;
  // The index was taken from the older record, so it relies on columns keeping their positions.
  // Dropped columns stay in the list, marked kDropped.
  const Value& column = rt::item_at(get(relation, rel::kColumns), size_t(int_at(target, kColumn)));
  Value action = Value::list({T("drop_column"), get(column, column::kName), Value::boolean(false),
                              Value::boolean(true), num(0)});
  Value alter = Value::list({T("alter_table"), get(relation, rel::kName), Value::boolean(false),
                             Value::list({action}), Value::boolean(false), num(0)});
  f_dm_alter_table(ctx, alter);
  // The result of the ALTER is not used; an error left in ctx decides the answer.
  return !f_ex_failed(ctx);
}

// What the statement drops besides the type at hand: the named types, and
// the relations whose columns go with them.
struct Dropping {
  // Both lists are matched by OID, types for composite and domain entries, relations for column
  // entries. An empty Dropping filters nothing out.
  std::vector<Value> types, relations;
};

// Whether a dependent is a type or a column of a relation that the same
// statement drops as well.
bool dropped_too(const Value& e, const Dropping& dropping) {
  std::string_view kind = rt::r_text(get(e, kKind)).text_view();
  if (kind == "column") {
    for (const Value& r : dropping.relations) {
      if (rt::eq(get(r, rel::kOid), get(get(get(e, kTarget), kRelation), rel::kOid))) return true;
    }
    return false;
  }
  // A function entry is never filtered out, since no list here names functions. For the other two
  // kinds the target is the type record itself, not a pair as for a column.
  if (kind != "composite" && kind != "domain") return false;
  for (const Value& t : dropping.types) {
    if (rt::eq(get(t, type::kOid), get(get(e, kTarget), type::kOid))) return true;
  }
  return false;
}

Value dependents_outside(const Value& ctx, const Value& type, const Dropping& dropping) {
  Value found = f_dm_type_dependent_objects(ctx, type);
  Value kept = Value::list();
  for (const Value& e : record_items(found)) {
    if (!dropped_too(e, dropping)) kept.items().push_back(e);
  }
  return kept;
}

// The descriptions of the dependents, and after each domain those of its
// own dependents, as PostgreSQL's refusal lists everything a cascade would
// take.
Value descriptions(const Value& ctx, const Value& type, const Dropping& dropping) {
  Value out = Value::list();
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  std::vector<Value> stack;
  // Pushes in reverse so that entries pop in the order found. With A and B found, B goes in first
  // and A comes out first; if A is a domain, its own dependents then land above B, giving A, A's
  // dependents, B.
  auto push_found = [&](const Value& t) {
    Value found = dependents_outside(ctx, t, dropping);
    const rt::ValueList& items = record_items(found);
    for (size_t i = items.size(); i > 0; --i) stack.push_back(items[i - 1]);
  };
  push_found(type);
  while (!stack.empty()) {
    budget.spend();
    Value e = stack.back();
    stack.pop_back();
    out.items().push_back(get(e, kDescription));
    // Only a domain leads further; a column, composite or function adds its own line and ends
    // there.
    if (is_text(get(e, kKind), "domain")) push_found(get(e, kTarget));
  }
  return out;
}

// Declared ahead because the notice function calls it before its definition. It appends to lines
// through the shared list, so lines serves as output despite the const reference.
bool cascade_outside(const Value& ctx, const Value& type, const Value& lines, const Dropping& dropping);

// Reports only after the whole cascade succeeded. One dropped object is named in the notice
// itself; three give "drop cascades to 3 other objects" with one detail line each; none gives no
// notice. The type itself is left for the caller to end.
bool cascade_with_notice(const Value& ctx, const Value& type, const Dropping& dropping) {
  Value lines = Value::list();
  if (!cascade_outside(ctx, type, lines, dropping)) return false;
  const rt::ValueList& all = record_items(lines);
  if (all.size() == 1) {
    ex_notice(ctx, "NOTICE", "00000", "drop cascades to " + text_of(all.front()));
  } else if (all.size() > 1) {
    std::string detail;
    for (const Value& l : all) detail += (detail.empty() ? "" : "\n") + ("drop cascades to " + text_of(l));
    f_ex_notice_detail(ctx, T("NOTICE"), T("00000"), T("drop cascades to " + std::to_string(all.size()) + " other objects"),
                       T(detail));
  }
  return true;
}

}  // namespace

// Returns direct dependents only, in a fixed order that both walks and their messages inherit:
// columns of the array type, columns of the type, composite attributes, domains, functions.
Value f_dm_type_dependent_objects(const Value& ctx, const Value& type) {
  const Value& oid = get(type, type::kOid);
  Value array = f_ty_array_of(oid);
  std::string name = text_of(get(type, type::kName));
  Value database = get(ctx, ctx::kDatabase);
  Value out = Value::list();
  Value tables = f_ca_tables(ctx);
  // Two passes over the tables put all array columns before the first plain one, whichever table
  // they are in.
  for (bool of_array : {true, false}) {
    for (const Value& relation : record_items(tables)) {
      const rt::ValueList& columns = list_items(relation, rel::kColumns);
      for (size_t i = 0; i < columns.size(); ++i) {
        const Value& c = columns[i];
        if (bool_at(c, column::kDropped)) continue;
        // A column declared with a domain counts for the domain and not for the type beneath. With
        // kType 500 and kDomain 900, a search for 500 passes it by and a search for 900 finds it;
        // with kDomain 0 the search for 500 finds it. The walk from 500 still reaches the first
        // column through the domain's entry.
        bool plain = int_at(c, column::kDomain) <= 0;
        bool hit = of_array ? plain && rt::eq(get(c, column::kType), array)
                            : (plain && rt::eq(get(c, column::kType), oid)) || rt::eq(get(c, column::kDomain), oid);
        if (!hit) continue;
        out.items().push_back(entry("column",
                                    "column " + text_of(get(c, column::kName)) + " of table " +
                                        text_of(get(relation, rel::kName)) + " depends on type " + name +
                                        (of_array ? "[]" : ""),
                                    Value::list({relation, num(int64_t(i))})));
      }
    }
  }
  const rt::ValueList& types = list_items(database, db::kTypes);
  for (const Value& t : types) {
    // The type's own record is passed over, so a composite is not reported as depending on itself.
    if (!visible(ctx, t, type::kStamps) || rt::eq(get(t, type::kOid), oid) || !is_text(get(t, type::kKind), "c")) continue;
    for (const Value& a : list_items(t, type::kFields)) {
      const Value& at = get(a, composite_attribute::kType);
      if (!rt::eq(at, oid) && !rt::eq(at, array)) continue;
      // Made per attribute, so a composite with two matching attributes yields two entries with
      // the same target.
      out.items().push_back(entry("composite",
                                  "column " + text_of(get(a, composite_attribute::kName)) + " of composite type " +
                                      text_of(get(t, type::kName)) + " depends on type " + name,
                                  t));
    }
  }
  for (const Value& t : types) {
    if (!visible(ctx, t, type::kStamps) || !is_text(get(t, type::kKind), "d")) continue;
    // For kind "d" the kFields slot holds the domain's record rather than a list of attributes, so
    // the kind must be tested before this read.
    const Value& base = get(get(t, type::kFields), domain::kBaseType);
    bool of_array = rt::eq(base, array);
    if (!of_array && !rt::eq(base, oid)) continue;
    out.items().push_back(entry(
        "domain", "type " + text_of(get(t, type::kName)) + " depends on type " + name + (of_array ? "[]" : ""), t));
  }
  for (const Value& p : list_items(database, db::kProcs)) {
    if (!visible(ctx, p, proc::kStamps)) continue;
    // Gathered over the return type and all arguments before an entry is made, so a function that
    // uses the type several times appears once per search.
    bool uses = rt::eq(get(p, proc::kReturns), oid) || rt::eq(get(p, proc::kReturns), array);
    for (const Value& a : list_items(p, proc::kArgs)) {
      uses = uses || rt::eq(get(a, arg::kType), oid) || rt::eq(get(a, arg::kType), array);
    }
    if (!uses) continue;
    out.items().push_back(
        entry("function", "function " + text_of(f_dm_func_signature(ctx, p)) + " depends on type " + name, p));
  }
  return out;
}

Value f_dm_type_dependents(const Value& ctx, const Value& type) { return descriptions(ctx, type, {}); }

// Appends the dropped objects to lines and sends no notice, leaving the report to the caller. The
// type itself is not ended either.
bool f_dm_cascade_type(const Value& ctx, const Value& type, const Value& lines) {
  return cascade_outside(ctx, type, lines, {});
}

bool f_dm_drop_type_cascade(const Value& ctx, const Value& type) { return cascade_with_notice(ctx, type, {}); }

namespace {

// A relation's row type as the type record the walk reads: its OID and the
// relation's name.
Value row_type_of(const Value& relation) {
  Value t = Value::list();
  // Every slot must exist before put can fill one. The slots not set below, stamps included, stay
  // null, so this record serves for searching and must not be ended; the cascade never ends the
  // type it starts from.
  for (size_t i = 0; i < type::kSize; ++i) t.items().push_back(Value());
  put(t, type::kOid, get(get(relation, rel::kRowTypes), image_types::kRowType));
  put(t, type::kName, get(relation, rel::kName));
  put(t, type::kKind, T("c"));
  return t;
}

}  // namespace

// A relation without row types has no dependents of this sort. The relations in dropping take
// their columns with them, so those columns are not listed.
Value f_dm_row_type_dependents(const Value& ctx, const Value& relation, const std::vector<Value>& dropping) {
  if (get(relation, rel::kRowTypes).is_null()) return Value::list();
  return descriptions(ctx, row_type_of(relation), {{}, dropping});
}

// Gives the first direct column as "table.column", or null when there is none. Domains are not
// followed and nothing is filtered out.
Value f_dm_row_type_column(const Value& ctx, const Value& relation) {
  if (get(relation, rel::kRowTypes).is_null()) return Value();
  Value found = f_dm_type_dependent_objects(ctx, row_type_of(relation));
  for (const Value& e : record_items(found)) {
    if (!is_text(get(e, kKind), "column")) continue;
    const Value& table = get(get(e, kTarget), kRelation);
    const Value& column = rt::item_at(get(table, rel::kColumns), size_t(int_at(get(e, kTarget), kColumn)));
    return T(text_of(get(table, rel::kName)) + "." + text_of(get(column, column::kName)));
  }
  return Value();
}

bool f_dm_cascade_row_type(const Value& ctx, const Value& relation, const Value& lines,
                           const std::vector<Value>& dropping) {
  if (get(relation, rel::kRowTypes).is_null()) return true;
  return cascade_outside(ctx, row_type_of(relation), lines, {{}, dropping});
}

namespace {

bool cascade_outside(const Value& ctx, const Value& type, const Value& lines, const Dropping& dropping) {
  // Each frame: the dependents of one type and the next one to end; a
  // domain's frame ends the domain once its own dependents are gone.
  struct Frame {
    Value type, found;
    size_t next = 0;
  };
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  std::vector<Frame> stack;
  // Refuses a composite dependent before the frame is pushed, so nothing that depends on this type
  // is touched. Under a nested domain, earlier dependents may already be ended by then, and the
  // statement's undo covers them.
  auto open = [&](const Value& t) {
    Value found = dependents_outside(ctx, t, dropping);
    for (const Value& e : record_items(found)) {
      if (!is_text(get(e, kKind), "composite")) continue;
      ex_fail(ctx, "0A000", "DROP TYPE ... CASCADE through a composite type's attribute is not supported by this engine");
      return false;
    }
    stack.push_back({t, found, 0});
    return true;
  };
  if (!open(type)) return false;
  while (!stack.empty()) {
    budget.spend();
    Frame& top = stack.back();
    const rt::ValueList& found = record_items(top.found);
    if (top.next == found.size()) {
      // Copied because pop_back destroys the frame that top refers to.
      Value finished = top.type;
      stack.pop_back();
      // The bottom frame belongs to the starting type, which the caller ends. With t and a domain
      // d over it, d's frame pops while t's remains, so d is ended; t's pops last and is not.
      if (!stack.empty()) end(ctx, finished, type::kStamps);
      continue;
    }
    // The position advances first, so the frame resumes at the following dependent after a nested
    // domain. The entry is copied because open may grow the stack and leave top dangling.
    Value e = found[top.next++];
    lines.items().push_back(T(before_depends(get(e, kDescription))));
    // From command 5, a domain entry moves to 6 and its one function to 7. The function is stamped
    // 7, and so is the domain, which is ended when its frame finishes.
    next_command(ctx);
    std::string_view kind = rt::r_text(get(e, kKind)).text_view();
    const Value& target = get(e, kTarget);
    if (kind == "column" && !drop_column(ctx, target)) return false;
    if (kind == "domain") {
      // Tested before descending, so a domain that may not end stops the cascade before its
      // dependents are dropped.
      if (!f_dm_may_end(ctx, target, type::kStamps.xmax, "type " + quoted(get(target, type::kName)), num(0))) return false;
      if (!open(target)) return false;
      continue;
    }
    if (kind == "function") {
      if (!f_dm_may_end(ctx, target, proc::kStamps.xmax, "function " + text_of(get(target, proc::kName)), num(0))) {
        return false;
      }
      end(ctx, target, proc::kStamps);
    }
    if (f_ex_failed(ctx)) return false;
  }
  return !f_ex_failed(ctx);
}

}  // namespace

Value f_dm_drop_type(const Value& ctx, const Value& tree) {
  bool domain_only = is_text(dr::kind(tree), "domain");
  bool if_exists = rt::truth(dr::if_exists(tree)), cascade = rt::truth(dr::cascade(tree));
  Dropping ending;
  for (const Value& object : record_items(dr::objects(tree))) {
    const Value& name = on::name(object);
    const Value& position = on::position(object);
    Value type = f_mv_find_type(ctx, name);
    // The lookup can itself fail, so the error is checked before a null is read as a missing type.
    if (f_ex_failed(ctx)) return Value();
    if (type.is_null()) {
      // Tested before IF EXISTS, so a table's name is refused even with that clause.
      if (!f_mv_find_table(ctx, name).is_null()) {
        if (domain_only) {
          f_ex_fail(ctx, T("42809"), T(quoted(name) + " is not a domain"), position);
        } else {
          f_ex_fail_full(ctx, T("2BP01"),
                         T("cannot drop type " + text_of(name) + " because table " + text_of(name) + " requires it"),
                         num(0), Value(), T("You can drop table " + text_of(name) + " instead."));
        }
        return Value();
      }
      if (!if_exists) {
        f_ex_fail(ctx, T("42704"), T("type " + quoted(name) + " does not exist"), position);
        return Value();
      }
      ex_notice(ctx, "NOTICE", "00000", "type " + quoted(name) + " does not exist, skipping");
      // A skipped name never enters ending.types; the remaining names are still handled, and the
      // usual command tag is returned.
      continue;
    }
    if (domain_only && !is_text(get(type, type::kKind), "d")) {
      f_ex_fail(ctx, T("42809"), T(quoted(get(type, type::kName)) + " is not a domain"), position);
      return Value();
    }
    if (!f_dm_may_end(ctx, type, type::kStamps.xmax, "type " + quoted(get(type, type::kName)), position)) {
      return Value();
    }
    // The list must be complete before the first search below. With a domain b over a, dropping
    // both finds b in the list and does not hold it against a.
    ending.types.push_back(type);
  }
  // Types that the statement drops together do not hold each other.
  for (const Value& type : ending.types) {
    // Searched afresh in each turn, after any cascades of earlier turns have run.
    Value dependents = descriptions(ctx, type, ending);
    if (!record_items(dependents).empty()) {
      // Without CASCADE the first type that still has dependents ends the statement, so the detail
      // covers that type alone.
      if (!cascade) {
        std::string detail;
        for (const Value& d : record_items(dependents)) detail += (detail.empty() ? "" : "\n") + text_of(d);
        f_ex_fail_full(ctx, T("2BP01"),
                       T("cannot drop type " + text_of(get(type, type::kName)) + " because other objects depend on it"),
                       num(0), T(detail), T("Use DROP ... CASCADE to drop the dependent objects too."));
        return Value();
      }
      if (!cascade_with_notice(ctx, type, ending)) return Value();
    }
  }
  // No command step lies between these, so the named types all carry the same command number.
  for (const Value& type : ending.types) end(ctx, type, type::kStamps);
  return Value::list({Value::list(), T(domain_only ? "DROP DOMAIN" : "DROP TYPE")});
}

}  // namespace pg_library
