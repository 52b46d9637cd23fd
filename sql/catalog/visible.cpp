// The catalogue as the current statement sees it: the relations, sequences
// and user types of its database whose stamps pass the statement's
// visibility test (the records themselves, in list order), the database's
// name and OID, and a scratch context in which a catalogue routine may bind
// or print without touching the calling statement's error and notices.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

// Walks one list slot of the database record and keeps what stamped_visible accepts. The result is
// a list even when the context has no database, so callers can iterate it without a null test. The
// budget is spent on hidden records too, since they cost a step as well.
Value visible_of(const Value& ctx, size_t slot, const StampSlots& stamps) {
  Value out = Value::list();
  const Value& database = get(ctx, ctx::kDatabase);
  if (!database.is_list()) return out;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& record : list_items(database, slot)) {
    budget.spend();
    if (stamped_visible(ctx, record, stamps)) out.items().push_back(record);
  }
  return out;
}

// Types never cross here: a text key matches only a text identity, and the integer 16384 does not
// match the text "16384".
bool same_key(const Value& identity, const Value& key) {
  int64_t a = 0, b = 0;
  if (key.is_text()) return identity.is_text() && identity.text_view() == key.text_view();
  return identity.is_int() && rt::to_int64(identity, a) && rt::to_int64(key, b) && a == b;
}

// Whether the relation has a row whose column `column` can equal the value.
bool meets(const Value& relation, int64_t column, const Value& value, const RelationKeyColumns& c) {
  // An equality this function cannot judge counts as met. A false answer therefore rules the
  // relation out, while true only means it may match, so other predicates still have to be applied
  // to the rows.
  if (!value.is_text() && !value.is_int()) return true;
  bool own = column == c.own, index = column == c.index, name = column == c.name, index_name = column == c.index_name;
  if (!own && !index && !name && !index_name) return true;
  if (own && same_key(get(relation, rel::kOid), value)) return true;
  if (name && same_key(get(relation, rel::kName), value)) return true;
  if (!index && !index_name) return false;
  // One relation yields several index rows, one for each index constraint, so a single matching
  // constraint is enough to keep it.
  for (const Value& constraint : list_items(relation, rel::kConstraints)) {
    if (!f_ca_is_index(constraint)) continue;
    if (index && same_key(get(constraint, cons::kIndexOid), value)) return true;
    if (index_name && same_key(get(constraint, cons::kName), value)) return true;
  }
  return false;
}

// The relation map of a database, in its relation_index slot: [relation
// list, its length then, buckets], each bucket the list positions of the
// records whose OID, constraint and index OIDs, name or index names hash
// into it. The
// relation list only grows, so the map serves while the slot holds the same
// list at the same length, and is built again in one pass otherwise.
namespace relation_map {
constexpr size_t kList = 0, kLength = 1, kBuckets = 2;
}

// The map's hash of an OID or a name; 0 for any other value.
size_t identity_hash(const Value& v) {
  int64_t n = 0;
  size_t h = 0;
  if (v.is_text()) {
    h = std::hash<std::string_view>{}(v.text_view());
  } else if (v.is_int() && rt::to_int64(v, n)) {
    // Callers keep only the low bits of the hash, so the high bits of the product are folded down
    // into them.
    uint64_t mixed = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull;
    h = static_cast<size_t>(mixed ^ (mixed >> 31));
  } else {
    return 0;
  }
  // Zero is reserved for values that have no hash, so a real hash of zero is moved to 1. Otherwise
  // add_identity would skip that identity and lookups would miss its relation.
  return h == 0 ? 1 : h;
}

// The mask stands in for a modulo and works only while the bucket count is a power of two. The
// same position may land in a bucket twice, for instance when a table and one of its indexes
// collide; f_ca_candidate_tables drops the repeats.
void add_identity(const rt::ValueList& buckets, const Value& identity, int64_t position) {
  size_t h = identity_hash(identity);
  if (h != 0) record_items(buckets[h & (buckets.size() - 1)]).push_back(num(position));
}

// The bucket that may hold the relations with that identity, or null when
// the database record has no map slot.
const Value* relation_bucket(const Value& database, const Value& identity) {
  // Checked before the slot is read or written, since a shorter database record has no place to
  // keep the map.
  if (record_items(database).size() <= db::kRelationIndex) return nullptr;
  const Value& list = get(database, db::kRelations);
  const rt::ValueList& relations = record_items(list);
  const Value& map = get(database, db::kRelationIndex);
  // Both tests are needed: the identity test catches a replaced list, and the length test catches
  // records appended to the same list.
  bool current = map.is_list() && get(map, relation_map::kList).same(list) &&
                 int_of(get(map, relation_map::kLength)) == int64_t(relations.size());
  if (!current) {
    size_t count = 16;
    while (count < 4 * relations.size()) count *= 2;
    Value buckets = Value::list();
    buckets.items().reserve(count);
    for (size_t i = 0; i < count; ++i) buckets.items().push_back(Value::list());
    rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
    for (size_t i = 0; i < relations.size(); ++i) {
      const Value& relation = relations[i];
      add_identity(buckets.items(), get(relation, rel::kOid), int64_t(i));
      add_identity(buckets.items(), get(relation, rel::kName), int64_t(i));
      for (const Value& c : list_items(relation, rel::kConstraints)) {
        // The budget is charged for constraints, the inner loop, and not for relations that have
        // none.
        budget.spend();
        add_identity(buckets.items(), get(c, cons::kOid), int64_t(i));
        // Other constraints are entered by their own OID alone, which matches meets(): it looks at
        // index OIDs and names only where f_ca_is_index holds.
        if (!f_ca_is_index(c)) continue;
        add_identity(buckets.items(), get(c, cons::kIndexOid), int64_t(i));
        add_identity(buckets.items(), get(c, cons::kName), int64_t(i));
      }
    }
    // Storing the list itself beside its length is what lets the next call recognise the map as
    // current.
    put(database, db::kRelationIndex, Value::list({list, num(int64_t(relations.size())), buckets}));
  }
  const rt::ValueList& buckets = list_items(get(database, db::kRelationIndex), relation_map::kBuckets);
  // The pointer refers into the map held by the database record, so it should be used before
  // anything can rebuild that map. Unrelated identities can share the bucket, so its contents are
  // candidates and not matches.
  return &buckets[identity_hash(identity) & (buckets.size() - 1)];
}

// The first equality of the key that the map answers: on a column the
// relation's or its indexes' OIDs or names fill, with an OID or a name.
const Value* mapped_equality(const Value& key, const RelationKeyColumns& c) {
  // The returned pointer refers into the key, which must outlive it. One equality is enough to
  // choose a bucket; f_ca_keyed_tables then tests the candidates against the whole key.
  for (const Value& equality : record_items(key)) {
    int64_t column = int_at(equality, key_equality::kColumn);
    const Value& value = get(equality, key_equality::kValue);
    bool by_oid = value.is_int() && (column == c.own || column == c.index);
    bool by_name = value.is_text() && (column == c.name || column == c.index_name);
    if (by_oid || by_name) return &equality;
  }
  return nullptr;
}

}  // namespace

// Null means the map cannot answer and the caller must walk the full list; an empty list means the
// bucket held no visible relation. Hash collisions are not filtered out here, so callers still
// have to compare identities.
Value f_ca_candidate_tables(const Value& ctx, const Value& identity) {
  const Value& database = get(ctx, ctx::kDatabase);
  const Value* bucket = database.is_list() ? relation_bucket(database, identity) : nullptr;
  if (bucket == nullptr) return Value();
  std::vector<int64_t> positions;
  for (const Value& p : record_items(*bucket)) positions.push_back(int_of(p));
  // std::unique removes only neighbouring repeats, so the positions must be sorted first: 7, 3, 3
  // becomes 3, 7. The ascending order also gives the result the order of the relation list.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  const rt::ValueList& relations = list_items(database, db::kRelations);
  Value out = Value::list();
  for (int64_t p : positions) {
    const Value& relation = relations[size_t(p)];
    if (stamped_visible(ctx, relation, rel::kStamps)) out.items().push_back(relation);
  }
  return out;
}

// Only an integer below kFirstUserOid lets an empty map lookup stand as final. Names and larger
// OIDs send the caller on to the full walk.
bool f_ca_confirm_miss(const Value& identity) {
  int64_t n = 0;
  return !identity.is_int() || !rt::to_int64(identity, n) || n >= kFirstUserOid;
}

// Tries the map first and falls back to testing every visible relation. A null key selects all of
// them.
Value f_ca_keyed_tables(const Value& ctx, const Value& key, const RelationKeyColumns& columns) {
  const Value* equality = key.is_null() ? nullptr : mapped_equality(key, columns);
  // Without a mapped equality this falls back to the key itself, merely to have something to bind
  // to; candidates is then null and identity is not read.
  const Value& identity = equality ? get(*equality, key_equality::kValue) : key;
  Value candidates = equality ? f_ca_candidate_tables(ctx, identity) : Value();
  Value out = Value::list();
  if (candidates.is_list()) {
    for (const Value& relation : candidates.items()) {
      if (f_ca_key_meets(relation, key, columns)) out.items().push_back(relation);
    }
    // Going past this point means nothing has been added to out yet, so the full walk below cannot
    // list a relation twice.
    if (!out.items().empty() || !f_ca_confirm_miss(identity)) return out;
  }
  Value tables = f_ca_tables(ctx);
  if (key.is_null()) return tables;
  for (const Value& relation : tables.items()) {
    if (f_ca_key_meets(relation, key, columns)) out.items().push_back(relation);
  }
  return out;
}

// Counterpart of f_ca_key_meets for system relation records, which use a different slot layout. An
// equality on another column, or with a value of another type, does not exclude the relation.
bool f_ca_system_meets(const Value& relation, const Value& key, const RelationKeyColumns& columns) {
  if (key.is_null()) return true;
  for (const Value& equality : record_items(key)) {
    int64_t column = int_at(equality, key_equality::kColumn);
    const Value& value = get(equality, key_equality::kValue);
    bool own = column == columns.own, index = column == columns.index;
    bool name = column == columns.name, index_name = column == columns.index_name;
    // A system relation has no index rows of its own here.
    if (value.is_int() && (own || index) && !(own && same_key(get(relation, catalog_relation_slot::kOid), value))) {
      return false;
    }
    // The stored name goes through f_ca_base_name before the comparison, unlike user relations,
    // whose names are compared as stored. An equality on the index name alone rejects the
    // relation.
    if (value.is_text() && (name || index_name) &&
        !(name && same_key(f_ca_base_name(get(relation, catalog_relation_slot::kName)), value))) {
      return false;
    }
  }
  return true;
}

// Each equality is tested separately, so an index OID and an index name may be satisfied by two
// different indexes of one table. The result is a prefilter, not proof that a single row meets the
// whole key.
bool f_ca_key_meets(const Value& relation, const Value& key, const RelationKeyColumns& columns) {
  if (key.is_null()) return true;
  for (const Value& equality : record_items(key)) {
    if (!meets(relation, int_at(equality, key_equality::kColumn), get(equality, key_equality::kValue), columns)) return false;
  }
  return true;
}

// Each kind of record has its own stamp slots, so the list slot and the stamps argument must be
// changed together.
Value f_ca_tables(const Value& ctx) { return visible_of(ctx, db::kRelations, rel::kStamps); }
Value f_ca_sequences(const Value& ctx) { return visible_of(ctx, db::kSequences, seq::kStamps); }
Value f_ca_user_types(const Value& ctx) { return visible_of(ctx, db::kTypes, type::kStamps); }

// Gives pairs of schema and name for the sessions connected to this database that have a temporary
// namespace; a session with pid 42 gives the name pg_temp_42.
Value f_ca_temp_schemas(const Value& ctx) {
  Value out = Value::list();
  const Value& server = get(ctx, ctx::kServer);
  if (!server.is_list() || record_items(server).size() <= server::kSessions) return out;
  const Value& database = get(ctx, ctx::kDatabase);
  for (const Value& s : list_items(server, server::kSessions)) {
    const Value& schema = late_slot(s, sess::kTempNamespace);
    if (schema.is_null() || !rt::eq(get(s, sess::kDatabase), get(database, db::kName))) continue;
    std::string name = "pg_temp_" + std::string(rt::r_integer_text(get(s, sess::kPid)).text_view());
    out.items().push_back(Value::list({schema, Value::text(name)}));
  }
  return out;
}

Value f_ca_current_db(const Value& ctx) { return get(get(ctx, ctx::kDatabase), db::kName); }

// Returns 0 when no database has that name.
Value f_ca_db_oid(const Value& server, const Value& name) {
  for (const Value& database : list_items(server, server::kDatabases)) {
    if (rt::eq(get(database, db::kName), name)) return get(database, db::kOid);
  }
  return num(0);
}

// Decides which constraints have their index OID and name entered in the relation map and compared
// in meets(). Both rely on this one test, so a new index kind added here reaches the two together.
bool f_ca_is_index(const Value& constraint) {
  const Value& kind = get(constraint, cons::kKind);
  if (!kind.is_text()) return false;
  std::string_view k = kind.text_view();
  return k == "p" || k == "u" || k == "i";
}

bool f_ca_same_key(const Value& a, const Value& b) {
  const rt::ValueList& x = list_items(a, cons::kColumns);
  const rt::ValueList& y = list_items(b, cons::kColumns);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    // Order matters, so columns 1, 2 and 2, 1 differ. A negative entry never matches, not even
    // itself, so a list holding one is unequal to its own copy. Testing one side suffices because
    // the entries must also be equal.
    if (int_of(x[i]) < 0 || !rt::eq(x[i], y[i])) return false;
  }
  return true;
}

Value f_ca_probe(const Value& ctx) {
  Value probe = blank_record(ctx::kSize);
  // Slots neither named here nor set below stay as blank_record leaves them, so a routine that
  // needs more of the caller's context needs its slot added to this list.
  for (size_t shared : {ctx::kServer, ctx::kDatabase, ctx::kSession, ctx::kParams, ctx::kSnapshot, ctx::kWith,
                        ctx::kRoleOverride}) {
    put(probe, shared, get(ctx, shared));
  }
  put(probe, ctx::kNotices, Value::list());
  put(probe, ctx::kParamTypes, Value::list());
  put(probe, ctx::kReported, Value::list());
  // What is bound here is only printed: SQL functions stay calls.
  put(probe, ctx::kDisplay, Value::boolean(true));
  return probe;
}

// Turns a flat list a, b, c, d into the pairs a, b and c, d. An odd last item is dropped.
Value f_ca_pairs(const Value& list) {
  const rt::ValueList& items = record_items(list);
  Value out = Value::list();
  // Written as i + 1 < size because size - 1 would wrap around on an empty list.
  for (size_t i = 0; i + 1 < items.size(); i += 2) out.items().push_back(Value::list({items[i], items[i + 1]}));
  return out;
}

// Null covers three cases alike: a record too short to have the slot, a value that is not text,
// and empty text.
Value f_ca_identity(const Value& column) {
  if (record_items(column).size() <= column::kIdentity) return Value();
  const Value& kind = get(column, column::kIdentity);
  return kind.is_text() && !kind.text_view().empty() ? kind : Value();
}

// Recognises the sequence by the shape of the default: a nextval call whose position is 0, with
// the sequence taken from its first argument. A nextval call at any other position gives null.
Value f_ca_owned_sequence(const Value& column) {
  const Value& d = get(column, column::kDefault);
  // The size and tag are checked before the tree::func accessors are used, since a default may be
  // some other kind of node.
  if (!d.is_list() || record_items(d).size() < tree::func::kSize) return Value();
  const Value& tag = get(d, tree::kTagSlot);
  if (!tag.is_text() || tag.text_view() != tree::func::kTag) return Value();
  if (!rt::eq(tree::func::name(d), Value::text("nextval")) || int_of(tree::func::position(d)) != 0) return Value();
  const rt::ValueList& args = record_items(tree::func::arguments(d));
  if (args.empty()) return Value();
  return tree::lit::value(args.front());
}

Value f_ca_serial_sequence(const Value& ctx, const Value& table, const Value& column) {
  Value name = f_ca_strip_schema(f_ca_ident_input(table));
  Value wanted = f_u_lower(column);
  Value tables = f_ca_tables(ctx);
  for (const Value& relation : record_items(tables)) {
    if (!rt::eq(get(relation, rel::kName), name)) continue;
    for (const Value& c : list_items(relation, rel::kColumns)) {
      // Dropped columns are passed over so that a live column of the same name can still be found.
      if (rt::truth(get(c, column::kDropped)) || !rt::eq(get(c, column::kName), wanted)) continue;
      Value sequence = f_ca_owned_sequence(c);
      return sequence.is_text() ? Value::text("public." + std::string(sequence.text_view())) : Value();
    }
    // The first visible relation of that name decides; if it lacks the column the answer is null
    // and the search stops.
    return Value();
  }
  return Value();
}

// Returns type, minimum, maximum, cycle flag and start, with defaults filled in for slots that are
// absent or not integers.
Value f_ca_sequence_range(const Value& sequence) {
  // Records may be shorter than the full layout, so the length is checked before each read.
  auto slot = [&](size_t at) { return record_items(sequence).size() > at ? get(sequence, at) : Value(); };
  Value min = slot(seq::kMin), max = slot(seq::kMax), cycle = slot(seq::kCycle);
  if (!min.is_int()) min = num(1);
  if (!max.is_int()) max = num(INT64_MAX);
  int64_t type = oid::kInt8;
  // The type is inferred from the maximum alone: 32767 gives int2, 2147483647 gives int4, and
  // anything else, such as 100 or a missing maximum, gives int8.
  if (max.is_native() && max.as_native() == INT16_MAX) type = oid::kInt2;
  if (max.is_native() && max.as_native() == INT32_MAX) type = oid::kInt4;
  return Value::list(
      {num(type), min, max, Value::boolean(cycle.is_bool() && cycle.as_bool()), f_ca_sequence_start(sequence)});
}

Value f_ca_sequence_start(const Value& sequence) {
  const rt::ValueList& slots = record_items(sequence);
  if (slots.size() > seq::kStart && get(sequence, seq::kStart).is_int()) return get(sequence, seq::kStart);
  // Without a stored start, an ascending sequence begins at its minimum and a descending one at
  // its maximum: increment -2 with maximum 100 starts at 100. If that bound is missing too, the
  // start is 1 or -1.
  bool up = rt::compare_integers(get(sequence, seq::kIncrement), num(0)) > 0;
  size_t end = up ? seq::kMin : seq::kMax;
  if (slots.size() > end && get(sequence, end).is_int()) return get(sequence, end);
  return num(up ? 1 : -1);
}

namespace {
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }
}  // namespace

Value f_ca_search_path(const Value& ctx) {
  std::string path = "\"$user\", public";
  const Value& session = get(ctx, ctx::kSession);
  if (session.is_list()) {
    for (const Value& pair : record_items(get(session, sess::kSettings))) {
      const Value& name = get(pair, setting_pair::kName);
      const Value& value = get(pair, setting_pair::kValue);
      // There is no break, so the last search_path setting in the list wins.
      if (text_is(name, "search_path") && value.is_text()) path = std::string(value.text_view());
    }
  }
  Value out = Value::list();
  size_t at = 0;
  // The bound is inclusive so that an empty item after a trailing comma is still read; the last
  // item sets at to size + 1, which ends the loop.
  while (at <= path.size()) {
    size_t comma = path.find(',', at);
    std::string item = path.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? path.size() + 1 : comma + 1;
    size_t first = item.find_first_not_of(' '), last = item.find_last_not_of(' ');
    item = first == std::string::npos ? "" : item.substr(first, last - first + 1);
    // Spaces are trimmed first, so the quotes sit at the ends when tested. The default path thus
    // splits into $user and public.
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    // Items for which f_ca_nsp_oid gives a negative number are left out of the path.
    if (int_of(f_ca_nsp_oid(Value::text(item))) < 0) continue;
    // A repeated schema keeps its first place, since order on the path is significant.
    bool seen = false;
    for (const Value& s : out.items()) seen = seen || text_is(s, item);
    if (!seen) out.items().push_back(Value::text(item));
  }
  return out;
}

bool f_ca_public_on_path(const Value& ctx) {
  Value path = f_ca_search_path(ctx);
  for (const Value& s : path.items()) {
    if (text_is(s, "public")) return true;
  }
  return false;
}

// Qualifies the quoted name only when public is off the path: t stays t with the default path's
// public in effect, and becomes public.t without it.
Value f_ca_public_name(const Value& ctx, const Value& name) {
  Value quoted = f_ca_quote_ident(name);
  if (f_ca_public_on_path(ctx)) return quoted;
  return Value::text("public." + std::string(quoted.text_view()));
}

}  // namespace pg_library
