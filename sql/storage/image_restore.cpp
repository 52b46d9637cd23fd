// An image may come from another device or from sync, so nothing in it is
// trusted: every entry's keys, every field's kind and every tuple's arity
// are checked before a record is built, and a field that breaks them fails
// with "malformed database image: " and what it is. Restored records carry
// the frozen stamps (xmin 2); role records the empty stamping database and
// xmin 1.
//
// A binary image's rows, nearly all of its bytes, are read by the decoder
// straight into row versions rather than into value nodes that are then
// converted: the same rows and the same refusals, at a fraction of the
// memory and time.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "notation/text.h"
#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/storage/image.h"
#include "sql/storage/image_nodes.h"
#include "sql/base/base.h"
#include "sql/storage/storage.h"
#include "sql/storage/text_list.h"
#include "sql/storage/xid.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"

namespace pg_library {
namespace {

namespace node = rt::node;

namespace taken_array = rt::rec::taken_array;

[[noreturn]] void malformed(std::string_view what) { rt::fail("malformed database image: " + std::string(what)); }

enum class Want : uint8_t { Int, Text, Bool, List, IntOrNull, TextOrNull, ListOrNull, Any };

bool fits(const rt::Value& v, Want w) {
  switch (w) {
    case Want::Int: return v.is_int();
    case Want::Text: return v.is_text();
    case Want::Bool: return v.is_bool();
    case Want::List: return v.is_list();
    case Want::IntOrNull: return v.is_null() || v.is_int();
    case Want::TextOrNull: return v.is_null() || v.is_text();
    case Want::ListOrNull: return v.is_null() || v.is_list();
    case Want::Any: return true;
  }
  return false;
}

const rt::Value& want(const rt::Value& v, Want w, std::string_view what) {
  if (!fits(v, w)) malformed(what);
  return v;
}

// A positional tuple of exactly the listed kinds.
const rt::Value& want_tuple(const rt::Value& v, std::initializer_list<Want> kinds, std::string_view what) {
  if (!v.is_list() || v.items().size() != kinds.size()) malformed(what);
  size_t i = 0;
  for (Want w : kinds) want(v.items()[i++], w, what);
  return v;
}

// The fields then the frozen stamps; `room` more slots are kept for what
// the caller appends.
rt::Value frozen_record(rt::ValueList fields, size_t room = 0) {
  fields.reserve(fields.size() + 4 + room);
  for (int64_t stamp : {xact::kFrozen, int64_t{0}, int64_t{0}, int64_t{0}}) fields.push_back(num(stamp));
  return rt::Value::list(std::move(fields));
}

rt::Value role_stamped(const rt::Value& tuple) {
  rt::ValueList fields(tuple.items());
  fields.push_back(rt::Value::text(""));
  for (int64_t stamp : {int64_t{1}, int64_t{0}, int64_t{0}, int64_t{0}}) fields.push_back(num(stamp));
  return rt::Value::list(std::move(fields));
}

// The rows of a binary image's tables, made versions by the decoder as it
// reads them, so that no tuple [ctid, values] of the image stands beside its
// version: each item with the kinds of a row tuple becomes a version of its
// ctid and values, sharing its table's record of frozen stamps (one per
// taken array, by its place among them); any other item stays as it is,
// for the restore to refuse. A version of a shared record is one the
// decoder made, and its width is checked once the table's columns are read.
struct RowShapes {
  const rt::ValueList* taken = nullptr;
  std::vector<rt::Value> stamps;

  const rt::Value& stamps_of(size_t array) {
    while (stamps.size() <= array) stamps.push_back(f_mv_new_row_stamps(rt::Value::list(), num(xact::kFrozen), num(0)));
    return stamps[array];
  }
  bool shaped(const rt::Value& row, size_t array) const {
    if (array >= stamps.size() || !row.is_list()) return false;
    const rt::ValueList& items = row.items();
    return items.size() >= kRowFirstValue && items[row::kStampRecord].same(stamps[array]);
  }
  static void shape(rt::Value& item, void* context) {
    auto& s = *static_cast<RowShapes*>(context);
    if (!item.is_list()) return;
    rt::ValueList& tuple = item.items();
    if (tuple.size() != image_row::kSize || !tuple[image_row::kCtid].is_int() || !tuple[image_row::kValues].is_list()) {
      return;
    }
    rt::Value stamps = s.stamps_of(s.taken->size());
    item = f_mv_make_row(std::move(stamps), std::move(tuple[image_row::kCtid]), std::move(tuple[image_row::kValues]));
  }
};

struct Restorer {
  rt::Budget budget{limits::kCatalogueSteps, "database image too large"};
  // The relations' rows read straight into versions by the decoder, as
  // [placeholder node, rows] in the order of the relations.
  rt::ValueList* taken = nullptr;
  const RowShapes* shapes = nullptr;
  size_t next_taken = 0;
  // A catalogue record: a table whose "rows" is null keeps the rows of its
  // relation in `kept_from`, the database of the same name before the
  // record; indexes are built by the caller once the journal is applied.
  bool catalogue = false;
  rt::Value kept_from;

  // The versions a relation's "rows" node stands for when the decoder took
  // them, given over: every item a version the decoder made, as wide as
  // the table.
  rt::Value taken_rows(const rt::Value& rows_node, size_t width) {
    if (!taken || next_taken >= taken->size()) return rt::Value();
    rt::ValueList& entry = (*taken)[next_taken].items();
    if (!entry[taken_array::kNode].same(rows_node)) return rt::Value();
    const size_t array = next_taken++;
    rt::Value rows = std::move(entry[taken_array::kData]);
    for (const rt::Value& row : rows.items()) {
      budget.spend();
      if (!shapes->shaped(row, array) || f_mv_values(row).size() != width) malformed("row tuple");
    }
    return rows;
  }

  // One row tuple [ctid, values] as a frozen version.
  void add_row(rt::Value& rows, const rt::Value& row, size_t width) {
    budget.spend();
    const rt::Value& tuple = want_tuple(row, {Want::Int, Want::List}, "row tuple");
    if (rt::item_at(tuple, image_row::kValues).items().size() != width) malformed("row tuple");
    rt::Value stamps = f_mv_new_row_stamps(rows, num(xact::kFrozen), num(0));
    rows.items().push_back(f_mv_make_row(std::move(stamps), rt::item_at(tuple, image_row::kCtid),
                                         rt::item_at(tuple, image_row::kValues)));
  }

  // Items of a list whose every item is of one kind.
  const rt::Value& list_of(const rt::Value& v, Want w, std::string_view what) {
    want(v, Want::List, what);
    for (const rt::Value& item : v.items()) {
      budget.spend();
      want(item, w, what);
    }
    return v;
  }
  // Storage parameters: a list of texts, or null when absent.
  rt::Value options(const rt::Value& map, std::string_view what) {
    rt::Value v = optional(map, "options", Want::ListOrNull, what);
    if (!v.is_null()) list_of(v, Want::Text, what);
    return v;
  }
  // Items of a list whose every item is a tuple of the listed kinds.
  const rt::Value& tuples_of(const rt::Value& v, std::initializer_list<Want> kinds, std::string_view what) {
    want(v, Want::List, what);
    for (const rt::Value& item : v.items()) {
      budget.spend();
      want_tuple(item, kinds, what);
    }
    return v;
  }

  static const rt::Value& entry(const rt::Value& n, std::string_view what) {
    if (!node::is(n, node::NodeKind::Map)) malformed(what);
    return n;
  }
  static rt::Value field(const rt::Value& map, const char* key, Want w, std::string_view what) {
    rt::Value v = f_im_value(f_im_get(map, rt::Value::text(key)));
    want(v, w, what);
    return v;
  }
  static rt::Value optional(const rt::Value& map, const char* key, Want w, std::string_view what) {
    rt::Value v = f_im_value(f_im_get_opt(map, rt::Value::text(key)));
    want(v, w, what);
    return v;
  }
  // The items of a sequence node; a required key must hold one.
  static const rt::ValueList& seq_of(const rt::Value& n, std::string_view what) {
    if (!node::is(n, node::NodeKind::Seq)) malformed(what);
    return node::seq_items(n);
  }
  // The value node of a required key, held by the map.
  static const rt::Value& required(const rt::Value& map, const char* key) {
    const rt::Value* found = node::map_find(map, key);
    if (!found) rt::fail(std::string("database image lacks ") + key);
    return *found;
  }
  static const rt::ValueList& required_seq(const rt::Value& map, const char* key, std::string_view what) {
    return seq_of(required(map, key), what);
  }
  // The items of an optional sequence: none when the key is absent or null.
  static const rt::ValueList* optional_seq(const rt::Value& map, const char* key, std::string_view what) {
    const rt::Value* found = node::map_find(map, key);
    if (!found || node::is(*found, node::NodeKind::Null)) return nullptr;
    return &seq_of(*found, what);
  }

  // Each item's value of a sequence node, as a plain list, one call per item.
  template <typename Each>
  void values_of(const rt::ValueList* items, Each each) {
    if (!items) return;
    for (const rt::Value& n : *items) {
      budget.spend();
      each(f_im_value(n));
    }
  }

  void type_fields(const rt::Value& kind, const rt::Value& fields) {
    std::string_view k = kind.text_view();
    if (k == "p") {
      if (!fields.items().empty()) malformed("shell type fields");
    } else if (k == "e") {
      tuples_of(fields, {Want::Text, Want::List, Want::Int}, "enum label");
      for (const rt::Value& label : fields.items()) want_tuple(rt::item_at(label, enum_label::kOrder), {Want::Int, Want::Int}, "enum label");
    } else if (k == "c") {
      tuples_of(fields, {Want::Text, Want::Int, Want::Int}, "composite attribute");
    } else if (k == "d") {
      want_tuple(fields, {Want::Int, Want::Int, Want::Bool, Want::Any, Want::TextOrNull, Want::List}, "domain fields");
      tuples_of(rt::item_at(fields, domain::kChecks), {Want::Text, Want::Any, Want::Text, Want::Int}, "domain check");
    } else if (k == "r") {
      want_tuple(fields, {Want::Int, Want::Text, Want::Text}, "range fields");
    } else {
      malformed("type kind");
    }
  }

  rt::Value type_record(const rt::Value& n) {
    const rt::Value& e = entry(n, "type entry");
    rt::Value kind = field(e, "kind", Want::Text, "type kind");
    rt::Value fields = field(e, "fields", Want::List, "type fields");
    type_fields(kind, fields);
    return frozen_record({field(e, "oid", Want::Int, "type oid"), field(e, "name", Want::Text, "type name"), kind,
                          field(e, "relid", Want::Int, "type relid"), fields});
  }

  rt::Value sequence_record(const rt::Value& n) {
    const rt::Value& e = entry(n, "sequence entry");
    rt::Value out = frozen_record({field(e, "oid", Want::Int, "sequence oid"),
                                   field(e, "name", Want::Text, "sequence name"),
                                   field(e, "last", Want::Int, "sequence last"),
                                   field(e, "called", Want::Bool, "sequence called"),
                                   field(e, "increment", Want::Int, "sequence increment")});
    out.items().push_back(optional(e, "min", Want::IntOrNull, "sequence min"));
    out.items().push_back(optional(e, "max", Want::IntOrNull, "sequence max"));
    out.items().push_back(optional(e, "cycle", Want::Any, "sequence cycle"));
    out.items().push_back(optional(e, "start", Want::IntOrNull, "sequence start"));
    return out;
  }

  rt::Value trigger_record(const rt::Value& t) {
    // Eleven values, or fourteen with clone source, transitions and constraint settings.
    if (!t.is_list() || (t.items().size() != 11 && t.items().size() != 14)) malformed("trigger tuple");
    const rt::ValueList& v = t.items();
    std::initializer_list<Want> kinds = {Want::Int,  Want::Text,       Want::Int,  Want::Int,
                                         Want::Text, Want::List,       Want::ListOrNull, Want::Bool,
                                         Want::Any,  Want::ListOrNull, Want::Text};
    size_t i = 0;
    for (Want w : kinds) want(v[i++], w, "trigger tuple");
    list_of(v[5], Want::Text, "trigger events");
    rt::ValueList fields(v.begin(), v.begin() + 11);
    fields.push_back(rt::Value());
    if (v.size() == 14) {
      want(v[11], Want::Int, "trigger clone source");
      want(v[12], Want::ListOrNull, "trigger transition tables");
      if (!v[13].is_null()) want_tuple(v[13], {Want::Bool, Want::Bool, Want::Int, Want::Int}, "trigger constraint");
      fields.insert(fields.end(), v.begin() + 11, v.end());
    } else {
      fields.push_back(num(0));
      fields.push_back(rt::Value());
      fields.push_back(rt::Value());
    }
    return frozen_record(std::move(fields));
  }

  rt::Value argument(const rt::Value& a) {
    want_tuple(a, {Want::Text, Want::TextOrNull, Want::Int, Want::Int, Want::TextOrNull}, "function argument");
    const rt::ValueList& v = a.items();
    rt::Value tree;
    if (!v[4].is_null()) {
      tree = f_ps_expr_text(v[4]);
      if (tree.is_null()) malformed("function argument default " + std::string(v[4].text_view()));
    }
    return rt::Value::list({v[0], v[1], v[2], v[3], tree, v[4]});
  }

  rt::Value proc_record(const rt::Value& n) {
    const rt::Value& e = entry(n, "function entry");
    rt::Value args = field(e, "args", Want::List, "function args");
    rt::Value restored = rt::Value::list();
    for (const rt::Value& a : args.items()) {
      budget.spend();
      restored.items().push_back(argument(a));
    }
    rt::Value language = optional(e, "language", Want::TextOrNull, "function language");
    if (language.is_null()) language = rt::Value::text("sql");
    rt::Value record =
        frozen_record({field(e, "oid", Want::Int, "function oid"), field(e, "name", Want::Text, "function name"),
                       field(e, "kind", Want::Text, "function kind"), restored,
                       field(e, "returns", Want::Int, "function returns"), field(e, "set", Want::Bool, "function set"),
                       tuples_of(field(e, "columns", Want::List, "function columns"), {Want::Text, Want::Int},
                                 "function column"),
                       field(e, "body", Want::Text, "function body"), rt::Value(),
                       field(e, "volatility", Want::Text, "function volatility"),
                       field(e, "strict", Want::Bool, "function strict"), language});
    // Images written before the planner's hints were kept have none: the
    // record stops at its stamps and reads as the defaults.
    rt::Value parallel = optional(e, "parallel", Want::TextOrNull, "function parallel");
    if (parallel.is_null()) return record;
    if (parallel.text_view() != "s" && parallel.text_view() != "r" && parallel.text_view() != "u") {
      malformed("function parallel " + std::string(parallel.text_view()));
    }
    record.items().push_back(parallel);
    for (const char* hint : {"cost", "rows"}) {
      rt::Value bits = field(e, hint, Want::Int, std::string("function ") + hint);
      if (!bits.is_native() || bits.as_native() < 0 || bits.as_native() > int64_t{0xFFFFFFFF}) {
        malformed(std::string("function ") + hint);
      }
      record.items().push_back(bits);
    }
    record.items().push_back(field(e, "leakproof", Want::Bool, "function leakproof"));
    // Images written before SECURITY DEFINER was kept have no secdef.
    rt::Value secdef = optional(e, "secdef", Want::Any, "function secdef");
    if (secdef.is_null()) return record;
    want(secdef, Want::Bool, "function secdef");
    record.items().push_back(secdef);
    return record;
  }

  rt::Value column_record(const rt::Value& n) {
    const rt::Value& e = entry(n, "column entry");
    rt::Value domain = optional(e, "domain", Want::IntOrNull, "column domain");
    if (domain.is_null()) domain = num(0);
    return rt::Value::list({field(e, "name", Want::Text, "column name"), field(e, "type", Want::Int, "column type"),
                            field(e, "typmod", Want::Int, "column typmod"),
                            field(e, "not-null", Want::Bool, "column not-null"),
                            field(e, "default", Want::Any, "column default"),
                            field(e, "dropped", Want::Bool, "column dropped"), domain,
                            optional(e, "identity", Want::TextOrNull, "column identity"),
                            optional(e, "default-text", Want::TextOrNull, "column default text"),
                            optional(e, "missing", Want::Any, "column missing value")});
  }

  rt::Value constraint_record(const rt::Value& n, size_t column_count) {
    const rt::Value& e = entry(n, "constraint entry");
    rt::Value kind = field(e, "kind", Want::Text, "constraint kind");
    std::string_view k = kind.text_view();
    bool indexed = k == "p" || k == "u" || k == "i";
    if (!indexed && k != "c" && k != "f") malformed("constraint kind");
    rt::Value columns = list_of(field(e, "columns", Want::List, "constraint columns"), Want::Int, "constraint columns");
    const rt::Value& check = field(e, "check", Want::Any, "constraint check");
    for (size_t i = 0; i < columns.items().size(); ++i) {
      int64_t at = 0;
      // An index key over an expression is -1, its parse tree in the check slot.
      bool expression = k == "i" && check.is_list() && i < check.items().size() && !check.items()[i].is_null();
      if (indexed && (!rt::to_int64(columns.items()[i], at) || (at < 0 && !(expression && at == -1)) ||
                      (at >= 0 && static_cast<uint64_t>(at) >= column_count))) {
        malformed("constraint columns");
      }
    }
    rt::ValueList fields{kind,
                         field(e, "name", Want::Text, "constraint name"),
                         columns,
                         check,
                         field(e, "references", Want::Any, "constraint references"),
                         field(e, "oid", Want::Int, "constraint oid"),
                         field(e, "index", Want::Int, "constraint index"),
                         field(e, "unique", Want::Bool, "constraint unique"),
                         field(e, "descending", Want::ListOrNull, "constraint descending")};
    for (int64_t stamp : {xact::kFrozen, int64_t{0}, int64_t{0}, int64_t{0}}) fields.push_back(num(stamp));
    fields.push_back(indexed ? rt::Value::list() : rt::Value());
    fields.push_back(rt::Value());
    fields.push_back(optional(e, "method", Want::Any, "constraint method"));
    fields.push_back(optional(e, "check-text", Want::TextOrNull, "constraint check text"));
    fields.push_back(options(e, "constraint options"));
    return rt::Value::list(std::move(fields));
  }

  rt::Value relation_record(const rt::Value& n, const rt::Value& database) {
    const rt::Value& e = entry(n, "relation entry");
    rt::Value columns = rt::Value::list();
    for (const rt::Value& c : required_seq(e, "columns", "relation columns")) {
      budget.spend();
      columns.items().push_back(column_record(c));
    }
    size_t width = columns.items().size();
    rt::Value constraints = rt::Value::list();
    for (const rt::Value& c : required_seq(e, "constraints", "relation constraints")) {
      budget.spend();
      constraints.items().push_back(constraint_record(c, width));
    }
    rt::Value rows = rt::Value::list();
    const rt::Value& rows_node = required(e, "rows");
    if (catalogue && node::is(rows_node, node::NodeKind::Null)) {
      rows = kept_rows(field(e, "oid", Want::Int, "relation oid"), width);
    } else if (rt::Value versions = taken_rows(rows_node, width); versions.is_list()) {
      rows = std::move(versions);
    } else {
      for (const rt::Value& r : seq_of(rows_node, "relation rows")) add_row(rows, f_im_value(r), width);
    }
    rt::Value types = optional(e, "types", Want::ListOrNull, "relation types");
    rt::Value row_type;
    if (types.is_null()) {
      row_type = get(database, db::kNextOid);
      put(database, db::kNextOid, rt::r_add(row_type, num(1)));
    } else {
      row_type = rt::item_at(want_tuple(types, {Want::Int, Want::Int}, "relation types"), image_types::kRowType);
    }
    rt::Value row_types = rt::Value::list({row_type, f_ty_array_of(row_type)});
    rt::Value view = optional(e, "view", Want::ListOrNull, "relation view");
    if (!view.is_null()) {
      want_tuple(view, {Want::Text, Want::Text, Want::Bool, Want::TextOrNull, Want::List}, "relation view");
      const rt::ValueList& v = view.items();
      list_of(v[4], Want::Int, "relation view");
      view = rt::Value::list({v[0], v[1], rt::Value(), v[2], v[3], v[4]});
    }
    rt::Value partition = optional(e, "partition", Want::ListOrNull, "relation partition");
    if (!partition.is_null()) {
      const rt::ValueList& p = partition.items();
      bool parent = p.size() == image_partition::kParentSize && p[image_partition::kForm].is_text() &&
                    p[image_partition::kForm].text_view() == "parent";
      if (parent) {
        want_tuple(partition, {Want::Text, Want::Text, Want::Any}, "relation partition");
      } else {
        want_tuple(partition, {Want::Text, Want::Int, Want::Any}, "relation partition");
        if (rt::item_at(partition, image_partition::kForm).text_view() != "child") malformed("relation partition");
      }
    }
    rt::Value security = optional(e, "row-security", Want::ListOrNull, "relation row-security");
    if (!security.is_null()) want_tuple(security, {Want::Bool, Want::Bool}, "relation row-security");
    rt::Value relation = frozen_record({field(e, "oid", Want::Int, "relation oid"),
                                        field(e, "name", Want::Text, "relation name"), columns, rows, constraints});
    rt::ValueList& slots = relation.items();
    slots.push_back(field(e, "next-ctid", Want::Int, "relation next-ctid"));
    slots.push_back(num(0));
    slots.push_back(row_types);
    slots.push_back(view);
    slots.push_back(partition);
    slots.push_back(security);
    slots.push_back(optional(e, "key-triggers", Want::TextOrNull, "relation key-triggers"));
    rt::Value kept = options(e, "relation options");
    if (!kept.is_null()) {
      while (slots.size() < rel::kOptions) slots.push_back(rt::Value());
      slots.push_back(kept);
    }
    return relation;
  }

  // The row versions of the relation with that OID in `kept_from`, taken
  // from it so that no second table holds them; none when it has no such
  // relation. No version may be wider than the table; one stored before a
  // column was added is narrower.
  rt::Value kept_rows(const rt::Value& oid, size_t width) {
    if (!kept_from.is_list()) return rt::Value::list();
    for (const rt::Value& relation : list_items(kept_from, db::kRelations)) {
      budget.spend();
      if (!rt::eq(get(relation, rel::kOid), oid) || int_at(relation, rel::kStamps.xmax) != 0) continue;
      rt::Value rows = get(relation, rel::kRows);
      put(relation, rel::kRows, rt::Value::list());
      for (const rt::Value& v : rt::r_list(rows).items()) {
        budget.spend();
        if (f_mv_values(v).size() > width) malformed("kept row width");
      }
      return rows;
    }
    return rt::Value::list();
  }

  rt::Value database(const rt::Value& n) {
    const rt::Value& e = entry(n, "database entry");
    rt::Value name = field(e, "name", Want::Text, "database name");
    rt::Value database = f_mv_new_db(name);
    put(database, db::kNextOid, field(e, "next-oid", Want::Int, "database next-oid"));
    put(database, db::kOid, optional(e, "oid", Want::IntOrNull, "database oid"));
    rt::ValueList& types = list_items(database, db::kTypes);
    if (const rt::ValueList* items = optional_seq(e, "types", "database types")) {
      for (const rt::Value& t : *items) {
        budget.spend();
        types.push_back(type_record(t));
      }
    }
    rt::ValueList& sequences = list_items(database, db::kSequences);
    for (const rt::Value& s : required_seq(e, "sequences", "database sequences")) {
      budget.spend();
      sequences.push_back(sequence_record(s));
    }
    values_of(optional_seq(e, "triggers", "database triggers"),
              [&](const rt::Value& t) { list_items(database, db::kTriggers).push_back(trigger_record(t)); });
    values_of(optional_seq(e, "event-triggers", "database event-triggers"), [&](const rt::Value& t) {
      want_tuple(t, {Want::Int, Want::Text, Want::Text, Want::Int, Want::Int, Want::Text, Want::ListOrNull},
                 "event-trigger tuple");
      const rt::Value& tags = rt::item_at(t, event_trigger::kTags);
      if (!tags.is_null()) list_of(tags, Want::Text, "event-trigger tuple");
      list_items(database, db::kEventTriggers).push_back(frozen_record(t.items()));
    });
    values_of(optional_seq(e, "policies", "database policies"), [&](const rt::Value& t) {
      want_tuple(t, {Want::Int, Want::Text, Want::Int, Want::Text, Want::Bool, Want::List, Want::Any, Want::Any},
                 "policy tuple");
      list_of(rt::item_at(t, policy::kRoles), Want::Int, "policy tuple");
      list_items(database, db::kPolicies).push_back(frozen_record(t.items()));
    });
    values_of(optional_seq(e, "privileges", "database privileges"), [&](const rt::Value& t) {
      // Items are null (the owner's defaults) or ACL items [grantee,
      // grantor, letters, grant-option letters].
      want_tuple(t, {Want::Text, Want::Int, Want::Int, Want::ListOrNull}, "privilege tuple");
      const rt::Value& items = rt::item_at(t, privilege::kAccess);
      if (items.is_list()) {
        for (const rt::Value& item : items.items()) {
          want_tuple(item, {Want::Int, Want::Int, Want::List, Want::List}, "privilege item");
          list_of(rt::item_at(item, acl_item_slot::kLetters), Want::Text, "privilege item");
          list_of(rt::item_at(item, acl_item_slot::kGrantLetters), Want::Text, "privilege item");
        }
      }
      list_items(database, db::kPrivileges).push_back(frozen_record(t.items()));
    });
    if (const rt::ValueList* items = optional_seq(e, "extensions", "database extensions")) {
      for (const rt::Value& x : *items) {
        budget.spend();
        const rt::Value& m = entry(x, "extension entry");
        list_items(database, db::kExtensions)
            .push_back(frozen_record({field(m, "oid", Want::Int, "extension oid"),
                                      field(m, "name", Want::Text, "extension name"),
                                      field(m, "version", Want::Text, "extension version")}));
      }
    }
    if (const rt::ValueList* items = optional_seq(e, "procs", "database procs")) {
      for (const rt::Value& p : *items) {
        budget.spend();
        list_items(database, db::kProcs).push_back(proc_record(p));
      }
    }
    for (const rt::Value& r : required_seq(e, "tables", "database tables")) {
      budget.spend();
      rt::Value relation = relation_record(r, database);
      if (!catalogue) f_dm_rebuild_indexes(database, relation);
      list_items(database, db::kRelations).push_back(relation);
    }
    return database;
  }

  // `keep_fresh`: the roles of the server that the image does not name stay,
  // as a restore into a freshly seeded server wants; a catalogue record
  // names every role there is.
  void roles(const rt::Value& server, const rt::Value& image, const rt::Value& roles_node, bool keep_fresh) {
    rt::Value restored = rt::Value::list();
    values_of(&seq_of(roles_node, "roles"), [&](const rt::Value& t) {
      want_tuple(t, {Want::Int, Want::Text, Want::List, Want::Int, Want::TextOrNull, Want::IntOrNull, Want::List},
                 "role tuple");
      if (rt::item_at(t, role::kFlags).items().size() != role::kFlagCount) malformed("role tuple");
      list_of(rt::item_at(t, role::kFlags), Want::Bool, "role tuple");
      list_of(rt::item_at(t, role::kSettings), Want::Text, "role tuple");
      restored.items().push_back(role_stamped(t));
    });
    // A fresh role survives only when neither its OID nor its name is restored.
    for (const rt::Value& fresh : list_items(server, server::kRoles)) {
      if (!keep_fresh) break;
      bool clash = false;
      for (const rt::Value& r : restored.items()) {
        budget.spend();
        if (rt::eq(get(r, role::kOid), get(fresh, role::kOid)) || rt::eq(get(r, role::kName), get(fresh, role::kName))) {
          clash = true;
        }
      }
      if (!clash) restored.items().push_back(fresh);
    }
    rt::Value settings = rt::Value::list();
    values_of(optional_seq(image, "role-settings", "role-settings"), [&](const rt::Value& t) {
      want_tuple(t, {Want::Text, Want::Int, Want::List}, "role-setting tuple");
      list_of(rt::item_at(t, role_setting::kSettings), Want::Text, "role-setting tuple");
      settings.items().push_back(role_stamped(t));
    });
    // Written whenever roles are: an image without it is not one the writer made.
    rt::Value members = rt::Value::list();
    values_of(&required_seq(image, "role-members", "role-members"), [&](const rt::Value& t) {
      want_tuple(t, {Want::Int, Want::Int, Want::Int, Want::Bool, Want::Bool, Want::Bool}, "membership tuple");
      members.items().push_back(role_stamped(t));
    });
    put(server, server::kRoles, restored);
    put(server, server::kRoleSettings, settings);
    put(server, server::kRoleMembers, members);
  }
};

// Whether every taken array is the "rows" of a relation, in the order the
// restore reads the relations; the walk only looks, and fails nothing.
bool taken_at_rows(const rt::Value& root, const rt::ValueList& taken) {
  auto find = [](const rt::Value* map, const char* key) -> const rt::Value* {
    return map && node::is(*map, node::NodeKind::Map) ? node::map_find(*map, key) : nullptr;
  };
  auto seq = [](const rt::Value* n) -> const rt::ValueList* {
    return n && node::is(*n, node::NodeKind::Seq) ? &node::seq_items(*n) : nullptr;
  };
  const rt::ValueList* databases = seq(find(find(&root, "image"), "databases"));
  if (!databases) return false;
  size_t next = 0;
  for (const rt::Value& database : *databases) {
    const rt::ValueList* tables = seq(find(&database, "tables"));
    if (!tables) return false;
    for (const rt::Value& table : *tables) {
      const rt::Value* rows = find(&table, "rows");
      if (next < taken.size() && rows && rows->same(taken_array::node(taken[next]))) ++next;
    }
  }
  return next == taken.size();
}

// The binary image decoded with the relations' rows read straight into data
// (`taken`), unless some taken array lies elsewhere: then as plain nodes.
rt::Value binary_root(std::string_view bytes, rt::ValueList& taken, RowShapes& shapes) {
  shapes.taken = &taken;
  rt::Value root = rt::decode_taking(bytes, "rows", taken, &RowShapes::shape, &shapes);
  if (taken.empty() || taken_at_rows(root, taken)) return root;
  taken.clear();
  return rt::decode(bytes);
}

rt::Value image_root(const rt::Value& bytes, rt::ValueList& taken, RowShapes& shapes) {
  std::string_view b = rt::r_bytes(bytes).bytes_view();
  if (b.empty() || b[0] != '%') return binary_root(b, taken, shapes);
  rt::Value text = f_u_text_of(bytes);
  if (text.is_null()) rt::fail("database image is not UTF-8");
  rt::Value document = text::parse(text.text_view());
  const rt::Value& schema = rt::item_at(document, text::document_slot::kSchema);
  if (!schema.is_text() || schema.text_view() != kImageFormat) rt::fail("not a brastel PostgreSQL database image");
  return rt::item_at(rt::item_at(document, text::document_slot::kRoot), text::root_slot::kNode);
}

}  // namespace

rt::Value f_im_restore_db(const rt::Value& entry) {
  Restorer r;
  return r.database(entry);
}

rt::Value f_im_restore(const rt::Value& server, const rt::Value& bytes) {
  rt::ValueList taken;
  RowShapes shapes;
  rt::Value root = image_root(bytes, taken, shapes);
  Restorer r;
  r.taken = &taken;
  r.shapes = &shapes;
  const rt::Value& image = Restorer::entry(Restorer::required(Restorer::entry(root, "root"), "image"), "image");
  rt::Value format = f_im_value(f_im_get(image, rt::Value::text("format")));
  if (!format.is_text() || format.text_view() != kImageFormat) rt::fail("unknown database image format");
  rt::Value seq = Restorer::field(image, "journal-seq", Want::Int, "journal-seq");
  const rt::ValueList& entries = Restorer::required_seq(image, "databases", "databases");
  put(server, server::kJournalSeq, seq);
  const rt::Value* roles = node::map_find(image, "roles");
  if (roles && !node::is(*roles, node::NodeKind::Null)) r.roles(server, image, *roles, true);
  rt::Value databases = rt::Value::list();
  for (const rt::Value& e : entries) {
    r.budget.spend();
    databases.items().push_back(r.database(e));
    // Images written before databases kept their OID number them by position.
    if (get(databases.items().back(), db::kOid).is_null()) f_mv_number_db(databases, databases.items().back());
  }
  // A configured database the image does not hold stays, after the image's.
  for (const rt::Value& fresh : list_items(server, server::kDatabases)) {
    bool restored = false;
    for (const rt::Value& d : databases.items()) {
      r.budget.spend();
      if (rt::eq(get(d, db::kName), get(fresh, db::kName))) restored = true;
    }
    if (restored) continue;
    databases.items().push_back(fresh);
    f_mv_number_db(databases, fresh);
  }
  put(server, server::kDatabases, databases);
  return server;
}

rt::Value f_im_restore_catalogue(const rt::Value& server, const rt::Value& catalogue, const rt::Value& touched) {
  Restorer r;
  r.catalogue = true;
  const rt::Value& c = Restorer::entry(catalogue, "catalogue");
  const rt::ValueList& entries = Restorer::required_seq(c, "databases", "databases");
  const rt::Value& roles = Restorer::required(c, "roles");
  rt::Value carried = rt::Value::list();
  rt::Value databases = rt::Value::list();
  for (const rt::Value& e : entries) {
    r.budget.spend();
    rt::Value name = Restorer::field(Restorer::entry(e, "database entry"), "name", Want::Text, "database name");
    r.kept_from = rt::Value();
    for (const rt::Value& old : list_items(server, server::kDatabases)) {
      r.budget.spend();
      if (rt::eq(get(old, db::kName), name)) r.kept_from = old;
    }
    databases.items().push_back(r.database(e));
    const rt::Value& database = databases.items().back();
    if (get(database, db::kOid).is_null()) f_mv_number_db(databases, database);
    for (const rt::Value& t : Restorer::required_seq(e, "tables", "database tables")) {
      r.budget.spend();
      if (node::is(Restorer::required(t, "rows"), node::NodeKind::Null)) continue;
      carried.items().push_back(rt::Value::list({name, Restorer::field(t, "oid", Want::Int, "relation oid")}));
    }
  }
  r.roles(server, c, roles, false);
  put(server, server::kDatabases, databases);
  rt::ValueList& found = rt::r_list(touched).items();
  found.clear();
  for (const rt::Value& database : databases.items()) {
    for (const rt::Value& relation : list_items(database, db::kRelations)) {
      r.budget.spend();
      found.push_back(rt::Value::list({database, relation}));
    }
  }
  return carried;
}

}  // namespace pg_library
