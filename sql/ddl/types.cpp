// CREATE TYPE (shell, enum, composite and range; base types are refused)
// and ALTER TYPE ... RENAME, ADD VALUE and RENAME VALUE. A type is a
// versioned record of the database's type list: every change appends a new
// version with the same OID and ends the old one, so the transaction undoes
// it. Every test runs before anything is appended.
//
// OIDs follow the bands the type layer reads them by (sql/types/types.h):
// enums from 2^29, arrays of user types at +2^30, user ranges from 2^31 as
// 2^31 + 65536 x n + the subtype, so that every OID fits the wire
// protocol's 32 bits. A range's n is one more than the largest n that any
// range record of the database carries, not a count of records: records of
// dropped ranges are not written to images, so a count would shrink after a
// restart and hand out the OID of a range that is still alive.
//
// Enum labels order by exact decimal sort keys: a label added between two
// others takes their midpoint, so keys never run out and never change.
#include <string>
#include <vector>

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
namespace ct = tree::create_type;
namespace at = tree::alter_type;
namespace av = tree::add_value;
namespace rv = tree::rename_value;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
bool is_text(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

constexpr size_t kMaxLabelBytes = 63;
// Each range number owns a block of 65536 OIDs and the subtype's OID is the offset inside it, so a
// subtype accepted for a range has to stay below this step.
constexpr int64_t kRangeStep = 65536;

// A finished statement answers with an empty row list and its command tag. The runners below
// return a null Value instead once they have recorded an error, so callers tell success from
// failure by null alone.
Value done(std::string_view tag) { return Value::list({Value::list(), T(tag)}); }

// Builds a live version without appending it: xmin and cmin come from the running transaction and
// command, and zero in xmax and cmax means that nothing has ended it. The shape of `fields`
// follows the kind: [label, sort key, OID] entries for "e", [name, type OID, typmod] entries for
// "c", the flat list [subtype, multirange name, diff function] for "r", and an empty list for the
// shell kind "p".
Value new_record(const Value& ctx, const Value& oid, const Value& name, std::string_view kind, const Value& relid,
                 const Value& fields) {
  rt::ValueList slots(type::kSize);
  slots[type::kOid] = oid;
  slots[type::kName] = name;
  slots[type::kKind] = T(kind);
  slots[type::kRelid] = relid;
  slots[type::kFields] = fields;
  slots[type::kStamps.xmin] = f_mv_write_xid(ctx);
  slots[type::kStamps.cmin] = get(get(ctx, ctx::kSession), sess::kCommand);
  slots[type::kStamps.xmax] = num(0);
  slots[type::kStamps.cmax] = num(0);
  return Value::list(std::move(slots));
}

void append_type(const Value& ctx, const Value& record) {
  list_items(get(ctx, ctx::kDatabase), db::kTypes).push_back(record);
}

// [OID, typmod, serial kind] of a written type name, or null after its
// error at the type name's position.
Value resolve(const Value& ctx, const Value& type_name) {
  // Resolution can fail in two ways: with an error already recorded in the context, which must not
  // be overwritten, or with a result whose kOk is false and whose error still has to be recorded
  // here.
  Value resolved = f_ex_resolve_type(ctx, type_name);
  if (f_ex_failed(ctx)) return Value();
  if (!rt::truth(get(resolved, conversion_slot::kOk))) {
    f_ex_fail_pair(ctx, get(resolved, conversion_slot::kError), get(type_name, type_name_slot::kPosition));
    return Value();
  }
  return get(resolved, conversion_slot::kValue);
}

// The limit counts bytes, not characters: 63 ASCII letters pass, while 32 letters of two bytes
// each make 64 bytes and are refused. False means that the error is already recorded.
bool label_fits(const Value& ctx, const Value& label, const Value& position) {
  if (rt::r_text(label).text_view().size() <= kMaxLabelBytes) return true;
  f_ex_fail_full(ctx, T("42602"), T("invalid enum label " + quoted(label)), position,
                 T("Labels must be 63 bytes or less."), Value());
  return false;
}

Value create_enum(const Value& ctx, const Value& tree) {
  const Value& database = get(ctx, ctx::kDatabase);
  std::vector<Value> labels;
  for (const Value& item : record_items(ct::items(tree))) {
    const Value& label = get(item, tree::enum_label::kLabel);
    if (!label_fits(ctx, label, get(item, tree::enum_label::kPosition))) return Value();
    labels.push_back(label);
  }
  // The type's OID is drawn before the duplicate test because the error detail quotes it.
  Value oid = rt::r_add(num(oid::kEnumBase), f_mv_next_oid(database));
  // Each label is compared with the ones before it, so ('a', 'b', 'a') fails at i = 2 against j =
  // 0 and the detail names 'a'. Nothing has been appended by then.
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!rt::eq(labels[i], labels[j])) continue;
      f_ex_fail_full(ctx, T("23505"), T("duplicate key value violates unique constraint \"pg_enum_typid_label_index\""),
                     num(0),
                     T("Key (enumtypid, enumlabel)=(" + rt::integer_text(oid) + ", " + text_of(labels[i]) +
                       ") already exists."),
                     Value());
      return Value();
    }
  }
  Value fields = Value::list();
  // A sort key is a decimal written as [digits, scale], so three labels get [1,0], [2,0] and
  // [3,0], that is 1, 2 and 3. The list is stored in key order, which ALTER TYPE ... ADD VALUE
  // relies on when it looks at a label's neighbours.
  for (size_t i = 0; i < labels.size(); ++i) {
    Value key = Value::list({num(static_cast<int64_t>(i + 1)), num(0)});
    fields.items().push_back(Value::list({labels[i], key, f_mv_next_oid(database)}));
  }
  append_type(ctx, new_record(ctx, oid, ct::name(tree), "e", num(0), fields));
  return done("CREATE TYPE");
}

// Attributes are resolved and checked one at a time, in written order, and the two OIDs are drawn
// only after all have passed. An empty attribute list is accepted and gives a record with no
// fields.
Value create_composite(const Value& ctx, const Value& tree) {
  Value fields = Value::list();
  for (const Value& item : record_items(ct::items(tree))) {
    const Value& name = get(item, tree::type_attribute::kName);
    const Value& type_name = get(item, tree::type_attribute::kType);
    Value type = resolve(ctx, type_name);
    if (type.is_null()) return Value();
    // The serial names do resolve, but with a serial kind set. They are shorthand for a column
    // definition and not types of their own, so here they are reported as types that do not exist.
    if (!get(type, resolved_slot::kSerial).is_null()) {
      f_ex_fail(ctx, T("42704"), T("type " + quoted(get(type_name, type_name_slot::kName)) + " does not exist"),
                get(type_name, type_name_slot::kPosition));
      return Value();
    }
    // The name is compared with the attributes accepted so far, after its own type was resolved.
    // For (a int, a nosuch) the unknown type is therefore reported, not the repeated name.
    for (const Value& earlier : record_items(fields)) {
      if (!rt::eq(get(earlier, composite_attribute::kName), name)) continue;
      ex_fail(ctx, "42701", "column " + quoted(name) + " specified more than once");
      return Value();
    }
    fields.items().push_back(Value::list({name, get(type, resolved_slot::kOid), get(type, resolved_slot::kTypmod)}));
  }
  const Value& database = get(ctx, ctx::kDatabase);
  Value relid = f_mv_next_oid(database);
  Value oid = f_mv_next_oid(database);
  append_type(ctx, new_record(ctx, oid, ct::name(tree), "c", relid, fields));
  return done("CREATE TYPE");
}

// Folds ASCII letters only and leaves other bytes alone, so multibyte text stays intact and the
// result does not depend on the process locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// A range may name only the collations text is ordered by (as COLLATE);
// any other would be ignored and the range would order its bounds
// otherwise than asked.
bool range_collation_ok(const Value& ctx, const Value& collation, int64_t subtype) {
  // The subtype is tested before the name: an unknown collation on an integer range is reported as
  // a subtype without collation support, not as a missing collation.
  if (f_ca_collation(subtype) == 0) {
    f_ex_fail(ctx, T("42809"), T("range collation specified but subtype does not support collation"), num(0));
    return false;
  }
  std::string name = text_of(collation);
  if (!f_ps_known_collation(name)) {
    f_ex_fail(ctx, T("42704"), T(f_ps_collation_missing(name)), num(0));
    return false;
  }
  return true;
}

// Lets through only built-in scalar subtypes outside the refused groups. Anyone widening this list
// must keep the subtype's OID below kRangeStep, or it would spill into the block of the next range
// number.
bool range_subtype_ok(const Value& ctx, int64_t subtype, const Value& position) {
  Value s = num(subtype);
  bool refused = subtype >= oid::kFirstUser || f_ty_is_array(s) || f_ty_is_range(s) || f_ty_is_multirange(s) ||
                 f_ty_is_geo(s) || subtype == oid::kJson || subtype == oid::kJsonb || subtype == oid::kRecord;
  if (!refused) return true;
  f_ex_fail(ctx, T("0A000"),
            T("a range over " + text_of(f_ex_type_label(ctx, subtype)) + " is not supported by this engine"), position);
  return false;
}

// 1 + the largest range number that any range record of the database
// carries, whatever its state; or -1 when no number is left below 2^32.
int64_t next_range_number(const Value& ctx) {
  // Starting from 0 makes the first range number 1. The division drops the subtype part: a range
  // over int4 (OID 23) with number 1 lies 65536 + 23 = 65559 above the base, 65559 / 65536 is 1,
  // and the next number is 2.
  int64_t top = 0;
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTypes)) {
    if (!is_text(get(t, type::kKind), "r")) continue;
    top = std::max(top, (int_of(get(t, type::kOid)) - oid::kUserRangeBase) / kRangeStep);
  }
  int64_t n = top + 1;
  // Tests the last OID of the block and not just its first, so that any subtype fits. With the
  // base at 2^31, number 32767 ends exactly at 2^32 - 1 and is the last one given out; 32768
  // yields -1.
  if (oid::kUserRangeBase + kRangeStep * n + (kRangeStep - 1) >= (int64_t{1} << 32)) return -1;
  return n;
}

// Only a trailing lower-case "range" is replaced: "floatrange" becomes "floatmultirange" and
// "range" becomes "multirange", while "span" becomes "span_multirange".
std::string multirange_name(const std::string& name) {
  const std::string tail = "range";
  if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
    return name.substr(0, name.size() - tail.size()) + "multirange";
  }
  return name + "_multirange";
}

}  // namespace

// A name is taken by a type in any state but "dead", by a relation still pending, or by a live
// relation that f_mv_find_table finds. Counting pending relations keeps a name from being claimed
// while another transaction's use of it is undecided. False means that the error is recorded.
bool f_dm_type_name_free(const Value& ctx, const Value& name, const Value& position) {
  bool taken = !is_text(f_mv_type_state(ctx, name), "dead");
  if (!taken) {
    Value state = f_mv_relation_state(ctx, name);
    taken = is_text(state, "pending") || (is_text(state, "live") && !f_mv_find_table(ctx, name).is_null());
  }
  if (!taken) return true;
  f_ex_fail(ctx, T("42710"), T("type " + quoted(name) + " already exists"), position);
  return false;
}

// Appends without testing the name or the OID; both must be settled before the call. The record is
// returned so that the caller can go on working with the version just added.
Value f_dm_append_type(const Value& ctx, const Value& oid, const Value& name, std::string_view kind, const Value& relid,
                       const Value& fields) {
  Value record = new_record(ctx, oid, name, kind, relid, fields);
  append_type(ctx, record);
  return record;
}

// Ends the old version by stamping its xmax and cmax, then appends one with the same OID, kind and
// relid. It overwrites xmax without looking at it, so f_dm_may_end must have agreed first, as
// enum_lock arranges for the callers below. The old record's name and fields stay untouched for
// snapshots that still see it.
Value f_dm_new_type_version(const Value& ctx, const Value& record, const Value& name, const Value& fields) {
  put(record, type::kStamps.xmax, f_mv_write_xid(ctx));
  put(record, type::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
  Value fresh = new_record(ctx, get(record, type::kOid), name, rt::r_text(get(record, type::kKind)).text_view(),
                           get(record, type::kRelid), fields);
  append_type(ctx, fresh);
  return fresh;
}

// Every path records an error and returns null; the tests only choose which one. No type of that
// name asks for a shell first, a type that is not a shell already exists, and for a shell the
// first INPUT option is reported as a missing function, or the lack of one as a missing attribute.
Value f_dm_create_base_type(const Value& ctx, const Value& tree) {
  const Value& name = ct::name(tree);
  const Value& position = ct::position(tree);
  Value existing = f_mv_find_type(ctx, name);
  if (existing.is_null()) {
    f_ex_fail_full(ctx, T("42710"), T("type " + quoted(name) + " does not exist"), position, Value(),
                   T("Create the type as a shell type, then create its I/O functions, then do a full CREATE TYPE."));
    return Value();
  }
  if (!is_text(get(existing, type::kKind), "p")) {
    f_ex_fail(ctx, T("42710"), T("type " + quoted(name) + " already exists"), position);
    return Value();
  }
  for (const Value& option : record_items(ct::items(tree))) {
    if (lower(text_of(get(option, tree::type_option::kName))) != "input") continue;
    f_ex_fail(ctx, T("42883"), T("function " + text_of(get(option, tree::type_option::kValue)) + "(cstring) does not exist"),
              position);
    return Value();
  }
  f_ex_fail(ctx, T("42P17"), T("type input function must be specified"), position);
  return Value();
}

// PostgreSQL's immutable built-in functions of two arguments of one range
// subtype that return double precision, by that subtype: what SUBTYPE_DIFF
// may name without the function table listing it.
struct BuiltinDiff {
  const char* name;
  int64_t subtype;
};
constexpr BuiltinDiff kBuiltinDiffs[] = {
    {"float8mi", oid::kFloat8},          {"float8pl", oid::kFloat8},          {"float8mul", oid::kFloat8},
    {"float8div", oid::kFloat8},         {"float8larger", oid::kFloat8},      {"float8smaller", oid::kFloat8},
    {"atan2", oid::kFloat8},             {"atan2d", oid::kFloat8},            {"dpow", oid::kFloat8},
    {"pow", oid::kFloat8},               {"power", oid::kFloat8},             {"int4range_subdiff", oid::kInt4},
    {"int8range_subdiff", oid::kInt8},   {"numrange_subdiff", oid::kNumeric}, {"daterange_subdiff", oid::kDate},
    {"tsrange_subdiff", oid::kTimestamp}, {"tstzrange_subdiff", oid::kTimestamptz}};

// SUBTYPE_DIFF names a function of two arguments of the subtype that
// returns double precision and is immutable, as PostgreSQL requires.
bool subtype_diff_ok(const Value& ctx, const Value& name, int64_t subtype) {
  // Looks for a function of signature (subtype, subtype) in three places: the database's own
  // functions, the built-in function table, then kBuiltinDiffs. A negative result means not found
  // yet, so a later place is consulted only when the earlier ones had no match.
  Value sub = num(subtype);
  Value args = Value::list({sub, sub});
  std::string signature = text_of(name) + "(" + text_of(f_ty_name(sub)) + ", " + text_of(f_ty_name(sub)) + ")";
  int64_t result = -1;
  std::string volatility;
  const Value procs = f_mv_procs(ctx, name);
  for (const Value& proc : record_items(procs)) {
    if (!f_u_int_lists_equal(f_ex_proc_in_types(proc), args)) continue;
    result = int_of(get(proc, proc::kReturns));
    volatility = text_of(get(proc, proc::kVolatility));
  }
  if (result < 0) {
    namespace bf = builtin_function_slot;
    Value builtins = f_ca_builtin_functions();
    for (const Value& f : record_items(builtins)) {
      if (!rt::eq(get(f, bf::kName), name) || !f_u_int_lists_equal(get(f, bf::kArgs), args)) continue;
      result = int_of(get(f, bf::kResult));
      volatility = text_of(get(f, bf::kVolatility));
    }
  }
  // The name and the subtype must both match: float8mi serves a range over float8, but over int4
  // it stays unfound and the error says that no such function exists. Functions in this table
  // count as immutable and returning double precision.
  for (const BuiltinDiff& d : kBuiltinDiffs) {
    if (result < 0 && d.subtype == subtype && is_text(name, d.name)) {
      result = oid::kFloat8;
      volatility = "i";
    }
  }
  if (result < 0) {
    f_ex_fail(ctx, T("42883"), T("function " + signature + " does not exist"), num(0));
    return false;
  }
  // Existence, return type and volatility are tested in that order, so a volatile function
  // returning an integer is refused for its return type.
  if (result != oid::kFloat8) {
    f_ex_fail(ctx, T("42P17"), T("range subtype diff function " + signature + " must return type double precision"),
              num(0));
    return false;
  }
  if (volatility != "i") {
    f_ex_fail(ctx, T("42P17"), T("range subtype diff function " + signature + " must be immutable"), num(0));
    return false;
  }
  return true;
}

Value f_dm_create_range_type(const Value& ctx, const Value& tree) {
  const Value& name = ct::name(tree);
  const Value& position = ct::position(tree);
  // "-" stands for no diff function. It is stored in the record as it is, and it skips the
  // function test below.
  Value subtype_name, diff = T("-"), multirange, collation;
  for (const Value& option : record_items(ct::items(tree))) {
    const Value& written = get(option, tree::type_option::kName);
    const Value& value = get(option, tree::type_option::kValue);
    std::string key = lower(text_of(written));
    if (key == "subtype") {
      subtype_name = value;
    } else if (key == "subtype_diff") {
      diff = value;
    } else if (key == "multirange_type_name") {
      multirange = value;
    } else if (key == "canonical") {
      f_ex_fail(ctx, T("42883"), T("function " + text_of(value) + "(" + text_of(name) + ") does not exist"), position);
      return Value();
    } else if (key == "collation") {
      collation = value;
    } else if (key != "subtype_opclass") {
      f_ex_fail(ctx, T("42601"), T("type attribute " + quoted(written) + " not recognized"), position);
      return Value();
    }
  }
  if (subtype_name.is_null()) {
    f_ex_fail(ctx, T("42P17"), T("type attribute \"subtype\" is required"), position);
    return Value();
  }
  // The subtype is settled first because the collation and diff tests both need its OID. The range
  // number is taken last, right before the append, so a refused statement leaves the type list as
  // it was.
  Value subtype = resolve(ctx, subtype_name);
  if (subtype.is_null()) return Value();
  int64_t sub = int_of(get(subtype, resolved_slot::kOid));
  if (!range_subtype_ok(ctx, sub, position)) return Value();
  if (!collation.is_null() && !range_collation_ok(ctx, collation, sub)) return Value();
  if (!is_text(diff, "-") && !subtype_diff_ok(ctx, diff, sub)) return Value();
  // Without MULTIRANGE_TYPE_NAME the name is derived from the range's own. Derived or written, it
  // must be free just like the range's name, which f_dm_create_type has already tested.
  if (multirange.is_null()) multirange = T(multirange_name(text_of(name)));
  if (!f_dm_type_name_free(ctx, multirange, position)) return Value();
  int64_t n = next_range_number(ctx);
  if (n < 0) {
    f_ex_fail(ctx, T("54000"), T("too many range types in this database"), position);
    return Value();
  }
  // The OID carries both the range number and the subtype: number 2 over numeric (OID 1700) gives
  // 2147483648 + 131072 + 1700 = 2147616420.
  Value oid = f_ty_ur_oid(num(n), num(sub));
  append_type(ctx, new_record(ctx, oid, name, "r", num(0), Value::list({num(sub), multirange, diff})));
  return done("CREATE TYPE");
}

// The base form branches off before the name test because it expects a shell of that name to
// exist. The other forms share the test made here, so their runners do not repeat it for the
// type's own name. A form that is none of the four makes a shell, of kind "p" with no fields.
Value f_dm_create_type(const Value& ctx, const Value& tree) {
  const Value& form = ct::form(tree);
  if (is_text(form, "base")) return f_dm_create_base_type(ctx, tree);
  if (!f_dm_type_name_free(ctx, ct::name(tree), ct::position(tree))) return Value();
  if (is_text(form, "range")) return f_dm_create_range_type(ctx, tree);
  if (is_text(form, "enum")) return create_enum(ctx, tree);
  if (is_text(form, "composite")) return create_composite(ctx, tree);
  Value oid = f_mv_next_oid(get(ctx, ctx::kDatabase));
  append_type(ctx, new_record(ctx, oid, ct::name(tree), "p", num(0), Value::list()));
  return done("CREATE TYPE");
}

// ---- ALTER TYPE ------------------------------------------------------------------------------

namespace {

// Asks whether this transaction may end the type's current version. Despite its name it also
// guards RENAME of types that are not enums. It has to succeed before f_dm_new_type_version writes
// xmax.
bool enum_lock(const Value& ctx, const Value& type) {
  return f_dm_may_end(ctx, type, type::kStamps.xmax, "type " + quoted(get(type, type::kName)));
}

// Returns the label's place in the stored list, which is also its rank in sort order, or -1 when
// the enum has no such label.
int64_t label_index(const rt::ValueList& labels, const Value& label) {
  for (size_t i = 0; i < labels.size(); ++i) {
    if (rt::eq(get(labels[i], enum_label::kLabel), label)) return static_cast<int64_t>(i);
  }
  return -1;
}

// Picks the new label's sort key and its place in the list, then writes a new version of the type.
// Existing labels keep their keys, so no stored row has to change.
Value add_value(const Value& ctx, const Value& type, const Value& action) {
  const rt::ValueList& labels = list_items(type, type::kFields);
  const Value& label = av::label(action);
  if (label_index(labels, label) >= 0) {
    std::string message = "enum label " + quoted(label) + " already exists";
    // This comes before the length and neighbour tests: with IF NOT EXISTS an existing label
    // succeeds with a notice, even if the named neighbour does not exist, and no new version is
    // written.
    if (rt::truth(av::if_not_exists(action))) {
      ex_notice(ctx, "NOTICE", "42710", message + ", skipping");
      return done("ALTER TYPE");
    }
    ex_fail(ctx, "42710", message);
    return Value();
  }
  if (!label_fits(ctx, label, num(0))) return Value();
  const Value& where = av::where(action);
  // The decimal 0.5 as digits 5 with scale 1. Multiplying by it halves exactly, with no division
  // that would have to round.
  Value half = Value::list({num(5), num(1)});
  Value key;
  size_t at = labels.size();
  auto key_of = [&](size_t i) { return get(labels[i], enum_label::kOrder); };
  if (where.is_null()) {
    // Without a position the label goes last, one above the highest key. An enum without labels
    // starts at 1, as CREATE TYPE does.
    key = labels.empty() ? Value::list({num(1), num(0)}) : f_ty_num_add(key_of(labels.size() - 1), Value::list({num(1), num(0)}));
  } else {
    int64_t i = label_index(labels, av::neighbour(action));
    if (i < 0) {
      ex_fail(ctx, "22023", quoted(av::neighbour(action)) + " is not an existing enum label");
      return Value();
    }
    size_t k = static_cast<size_t>(i);
    if (is_text(where, "before")) {
      // With keys 1, 2, 3 for a, b, c, BEFORE b gives (1 + 2) x 0.5 = 1.5 at index 1. BEFORE a has
      // no left neighbour and takes 1 - 1 = 0, so keys may reach zero and go below it.
      key = k == 0 ? f_ty_num_sub(key_of(0), Value::list({num(1), num(0)}))
                   : f_ty_num_mul(f_ty_num_add(key_of(k - 1), key_of(k)), half);
      at = k;
    } else {
      // With the same keys, AFTER b gives (2 + 3) x 0.5 = 2.5 at index 2, and AFTER c takes 3 + 1
      // = 4 at the end.
      key = k + 1 == labels.size() ? f_ty_num_add(key_of(k), Value::list({num(1), num(0)}))
                                   : f_ty_num_mul(f_ty_num_add(key_of(k), key_of(k + 1)), half);
      at = k + 1;
    }
  }
  if (!enum_lock(ctx, type)) return Value();
  // The labels are copied because the old version keeps its own list. Inserting at `at` keeps the
  // new list in key order; appending instead would make later midpoints use the wrong neighbours.
  rt::ValueList fields(labels.begin(), labels.end());
  fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at),
                Value::list({label, key, f_mv_next_oid(get(ctx, ctx::kDatabase))}));
  f_dm_new_type_version(ctx, type, get(type, type::kName), Value::list(std::move(fields)));
  return done("ALTER TYPE");
}

// The value with an enum value of that sort key relabelled; arrays element
// by element.
Value relabel(const Value& value, const Value& key, const Value& label, bool array) {
  // A stored enum value is the pair [sort key, label], so a rename has to reach the rows as well.
  // Matching is by key, which the rename leaves alone. Nulls and other labels come back as they
  // are, and an array is rebuilt in a copy, so the value passed in is never modified.
  if (value.is_null()) return value;
  if (!array) {
    bool same = int_of(f_ty_num_cmp(get(value, rec::enum_value::kOrder), key)) == 0;
    return same ? Value::list({key, label}) : value;
  }
  Value copy = Value::list(rt::ValueList(record_items(value)));
  Value elements = Value::list();
  for (const Value& e : list_items(value, array_slot::kElements)) elements.items().push_back(relabel(e, key, label, false));
  put(copy, array_slot::kElements, elements);
  return copy;
}

// Visits the tables and relabels the columns whose type is the enum or its array. False means that
// a lock was not granted or that the statement has to wait, and the rename then returns null.
bool rewrite_enum_columns(const Value& ctx, const Value& type, const Value& key, const Value& label) {
  const Value& oid = get(type, type::kOid);
  Value array_oid = f_ty_array_of(oid);
  const Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    std::vector<std::pair<size_t, bool>> targets;
    const rt::ValueList& columns = list_items(relation, rel::kColumns);
    for (size_t i = 0; i < columns.size(); ++i) {
      if (rt::truth(get(columns[i], column::kDropped))) continue;
      const Value& t = get(columns[i], column::kType);
      if (rt::eq(t, oid) || rt::eq(t, array_oid)) targets.push_back({i, rt::eq(t, array_oid)});
    }
    // Tables without such a column are neither locked nor cloned.
    if (targets.empty()) continue;
    if (!f_dm_relation_lock(ctx, relation, get(relation, rel::kName), num(0))) return false;
    f_dm_table_in_use(ctx, relation);
    if (!f_ex_waiting(ctx).is_null()) return false;
    // Values are overwritten in place below, so the table is cloned and given its own rows first.
    // Without that order the writes could show through in the table version that other snapshots
    // read.
    Value fresh = f_dm_clone_table(ctx, relation);
    f_dm_own_rows(ctx, fresh);
    // Goes through all row versions the clone holds, without a visibility test, so none keeps the
    // old label.
    for (const Value& version : list_items(fresh, rel::kRows)) {
      std::span<Value> values = f_mv_values_in_place(version);
      for (const auto& [i, array] : targets) {
        // A row version may hold fewer values than the table has columns; there is nothing to
        // relabel past its end.
        if (i >= values.size()) continue;
        values[i] = relabel(values[i], key, label, array);
      }
    }
  }
  return true;
}

Value rename_value(const Value& ctx, const Value& type, const Value& action) {
  const rt::ValueList& labels = list_items(type, type::kFields);
  const Value& old_label = rv::old_label(action);
  const Value& new_label = rv::new_label(action);
  int64_t found = -1;
  // One pass both finds the old label and rules out the new one. The new label is tested first, so
  // renaming 'a' to 'a' fails as already existing, and so does renaming a missing label to one in
  // use.
  for (size_t i = 0; i < labels.size(); ++i) {
    const Value& l = get(labels[i], enum_label::kLabel);
    if (rt::eq(l, new_label)) {
      ex_fail(ctx, "42710", "enum label " + quoted(new_label) + " already exists");
      return Value();
    }
    if (rt::eq(l, old_label)) found = static_cast<int64_t>(i);
  }
  if (found < 0) {
    ex_fail(ctx, "22023", quoted(old_label) + " is not an existing enum label");
    return Value();
  }
  if (!label_fits(ctx, new_label, num(0))) return Value();
  if (!enum_lock(ctx, type)) return Value();
  rt::ValueList fields(labels.begin(), labels.end());
  size_t k = static_cast<size_t>(found);
  // The entry is copied before its label changes, since the copied list would otherwise go on
  // sharing it with the old version. Key and OID carry over, so the label keeps its place in the
  // order.
  Value renamed = Value::list(rt::ValueList(record_items(fields[k])));
  put(renamed, enum_label::kLabel, new_label);
  fields[k] = renamed;
  Value key = get(renamed, enum_label::kOrder);
  f_dm_new_type_version(ctx, type, get(type, type::kName), Value::list(std::move(fields)));
  if (!rewrite_enum_columns(ctx, type, key, new_label)) return Value();
  return done("ALTER TYPE");
}

}  // namespace

Value f_dm_alter_user_type(const Value& ctx, const Value& tree) {
  const Value& name = at::name(tree);
  Value type = f_mv_find_type(ctx, name);
  if (type.is_null()) {
    f_ex_fail(ctx, T("42704"), T("type " + quoted(name) + " does not exist"), at::position(tree));
    return Value();
  }
  const Value& action = at::action(tree);
  const Value& tag = get(action, tree::kTagSlot);
  // RENAME is handled before the enum test because it applies to types of every kind. Table
  // columns refer to a type by its OID, which the new version keeps, so no table needs rewriting.
  if (is_text(tag, "rename")) {
    const Value& new_name = get(action, tree::rename::kNewName);
    if (!f_dm_type_name_free(ctx, new_name, num(0))) return Value();
    if (!enum_lock(ctx, type)) return Value();
    f_dm_new_type_version(ctx, type, new_name, get(type, type::kFields));
    return done("ALTER TYPE");
  }
  if (!is_text(get(type, type::kKind), "e")) {
    ex_fail(ctx, "42809", quoted(name) + " is not an enum");
    return Value();
  }
  // A tag that is neither RENAME nor ADD VALUE is taken as RENAME VALUE, so a new kind of action
  // needs its own branch above the last line.
  if (is_text(tag, av::kTag)) return add_value(ctx, type, action);
  return rename_value(ctx, type, action);
}

}  // namespace pg_library
