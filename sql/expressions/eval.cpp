// f_ex_eval: one dispatcher over the bound node's tag. The tag finds its
// handler in a hash table built once (FNV-1a over the few tag bytes, one
// comparison to confirm), so a row pays no chain of string tests. The simple
// kinds (columns, constants, connectives, tests, CASE, IN lists, casts,
// rows) are evaluated here; the operator families have files of their own.
//
// Operands are evaluated in slot order before any null test, except where
// the result is known early (AND, OR, CASE, COALESCE, IN, geometric
// functions). Column reads return the stored value without copying.
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/generated/nodes.h"
#include "sql/catalog/catalog.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/expressions/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
using expr::eval;

// ---- The tag table ---------------------------------------------------------------------

struct Entry {
  // An empty tag marks a free slot, which is where a probe stops.
  std::string tag;
  expr::Handler handler = nullptr;
};

// The power of two lets a mask replace the modulo. The spare slots matter as well: the lookups run
// until they meet a free slot, so a full table would make a miss loop forever.
constexpr size_t kBuckets = 256;  // a power of two, well above the tags' count

// The cast to uint8_t keeps a byte above 127 from being sign-extended where char is signed, which
// would change the hash. Only the low eight bits pick the slot; place and find settle collisions
// by probing onwards.
size_t bucket_of(std::string_view tag) {
  uint32_t h = 2166136261u;
  for (char c : tag) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h & (kBuckets - 1);
}

// The binder's builders share one immortal text per tag, so a tag is first
// looked up by the address of its text; a tag read back from elsewhere (a
// stored view) falls back to its bytes.
size_t object_bucket(const void* object) {
  // Drops the low four address bits, which aligned objects tend to have in common. Addresses
  // 0x1000 and 0x1010 land in buckets 0 and 1 instead of sharing one.
  return (reinterpret_cast<uintptr_t>(object) >> 4) & (kBuckets - 1);
}

// Two open-addressed tables over the same entries: slots is keyed by the tag's bytes and owns the
// entries, by_object is keyed by the address of the tag's text and points at them. Both use linear
// probing and have no removal, so a free slot proves that a key is absent.
struct TagTable {
  std::array<Entry, kBuckets> slots{};
  std::array<std::pair<const void*, const Entry*>, kBuckets> by_object{};

  // Does not look for an address already present, so each tag object is to be placed once.
  void place_object(const Value& tag, const Entry& e) {
    size_t i = object_bucket(tag.object());
    while (by_object[i].first != nullptr) i = (i + 1) & (kBuckets - 1);
    by_object[i] = {tag.object(), &e};
  }
  // A null result means only that this address is unknown. The same tag may still be found by its
  // bytes, which is what eval_off_line tries next.
  [[gnu::always_inline]] const Entry* find_object(const void* object) const {
    for (size_t i = object_bucket(object);; i = (i + 1) & (kBuckets - 1)) {
      if (by_object[i].first == object) return by_object[i].second;
      if (by_object[i].first == nullptr) return nullptr;
    }
  }

  // Placing a tag that is already there returns its existing entry, so a second registration would
  // replace the handler. The handler is left for the caller to set.
  Entry& place(std::string_view tag) {
    size_t i = bucket_of(tag);
    while (!slots[i].tag.empty() && slots[i].tag != tag) i = (i + 1) & (kBuckets - 1);
    slots[i].tag = std::string(tag);
    return slots[i];
  }
  const Entry* find(std::string_view tag) const {
    for (size_t i = bucket_of(tag);; i = (i + 1) & (kBuckets - 1)) {
      const Entry& e = slots[i];
      // Tested before the comparison, so an empty name, as eval_off_line passes for an untagged
      // node, finds nothing instead of matching a free slot.
      if (e.tag.empty()) return nullptr;
      if (e.tag == tag) return &e;
    }
  }
};

Value eval_const(const Value&, const Value& node, const Value&, int) { return bound::const_node::value(node); }

// The environment `levels` parents out.
const Value& outer_env(const Value& env, const Value& levels) {
  const Value* e = &env;
  // Walks by pointer and copies no environment. Zero levels give env itself, and the reference
  // returned lives only as long as the chain it points into.
  for (int64_t n = expr::small(levels); n > 0; --n) e = &get(*e, bound::row_environment::kParent);
  return *e;
}

// The entry of a range-table position in the environment's row, or null.
const Value& row_entry(const Value& env, const Value& rte) {
  // Gives the misses something to refer to, so callers can bind a reference whether or not the
  // position exists. A row that is no list, a negative position and one past the end all answer
  // with it.
  static const Value kNull;
  const Value& rows = get(env, bound::row_environment::kRow);
  if (!rows.is_list()) return kNull;
  int64_t i = expr::small(rte);
  if (i < 0 || static_cast<size_t>(i) >= rows.items().size()) return kNull;
  return rows.items()[static_cast<size_t>(i)];
}

// A column of a value list; a column past the list's end (a row stored
// before the column was added) reads as null.
inline Value column_of(const Value& values, int64_t column) {
  if (!values.is_list() || column < 0 || static_cast<size_t>(column) >= values.items().size()) return Value();
  return values.items()[static_cast<size_t>(column)];
}

// Runs for every column read, so it takes the node's slots once and checks their count up front
// instead of going through the checked accessors. A null entry gives null for system columns too.
Value eval_var(const Value&, const Value& node, const Value& env, int) {
  const rt::ValueList& slots = record_items(node);
  if (slots.size() < bound::var::kSize) rt::fail_index_out_of_bounds();
  const Value& levels = slots[bound::var::kLevelsUp];
  // A native zero, the column of the query's own row, skips the walk through the parents.
  const Value& entry = row_entry(levels.is_native() && levels.as_native() == 0 ? env : outer_env(env, levels),
                                 slots[bound::var::kRte]);
  if (entry.is_null()) return Value();
  int64_t column = expr::small(slots[bound::var::kColumn]);
  // A node long enough to have the relation slot answers a negative column from the node itself,
  // before the row is looked at.
  if (column < 0 && slots.size() > bound::var::kRelation) return slots[bound::var::kRelation];
  const Value& from_table = slots[bound::var::kFromTable];
  // An entry that is not from a table is a bare list of values, so the column number indexes it
  // directly. A table's entry is a row version whose values start at kRowFirstValue.
  if (!(from_table.is_bool() ? from_table.as_bool() : rt::truth(from_table))) return column_of(entry, column);
  if (column < 0) return f_ex_system_value(entry, slots[bound::var::kColumn]);
  const rt::ValueList& version = record_items(entry);
  const size_t at = kRowFirstValue + static_cast<size_t>(column);
  // Column 2 is read at kRowFirstValue + 2. The size is tested because a stored version can be
  // shorter than the table's present column list.
  if (at < version.size()) return version[at];
  // A row stored before the column was added with a constant default.
  return slots.size() > bound::var::kMissing ? slots[bound::var::kMissing] : Value();
}

Value eval_wholerow(const Value&, const Value& node, const Value& env, int) {
  const Value& entry = row_entry(outer_env(env, bound::wholerow::levels_up(node)), bound::wholerow::rte(node));
  if (entry.is_null()) return Value();
  const bool from_table = rt::truth(bound::wholerow::from_table(node));
  // An entry that is neither a table's nor a list leaves values empty, and its columns then read
  // as null.
  const bool listed = from_table || entry.is_list();
  std::span<const Value> values;
  if (from_table) {
    values = f_mv_values(entry);
  } else if (listed) {
    values = {entry.items().data(), entry.items().size()};
  }
  const rt::ValueList& columns = record_items(bound::wholerow::columns(node));
  // Nodes without the missing slot are accepted too; their absent columns become null in the loop
  // below.
  const bool narrow_reads = record_items(node).size() > bound::wholerow::kMissing;
  rt::ValueList collected;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int64_t c = expr::small(columns[i]);
    if (narrow_reads && listed && c >= 0 && static_cast<size_t>(c) >= values.size()) {
      // The missing values are indexed by i, the position in the node's column list, and not by
      // the column number c.
      collected.push_back(rt::item_at(get(node, bound::wholerow::kMissing), i));
      continue;
    }
    collected.push_back(c >= 0 && static_cast<size_t>(c) < values.size() ? values[static_cast<size_t>(c)] : Value());
  }
  return bound::record_value::make(bound::wholerow::types(node), Value::list(std::move(collected)),
                                   bound::wholerow::field_names(node));
}

Value eval_param(const Value& ctx, const Value& node, const Value&, int) {
  return column_of(get(ctx, ctx::kParams), expr::small(get(node, bound::param::kIndex)));
}

// An aggregate of an enclosing query reads that query's group values.
Value eval_agg(const Value&, const Value& node, const Value& env, int) {
  // The levels slot is optional. A node too short to have it belongs to the current query, and
  // reading the slot there would go past its end.
  bool outer = record_items(node).size() > bound::agg::kLevelsUp;
  const Value& at = outer ? outer_env(env, bound::agg::levels_up(node)) : env;
  return column_of(bound::row_environment::aggregates(at), expr::small(bound::agg::index(node)));
}

Value eval_srfref(const Value&, const Value& node, const Value& env, int) {
  // Environments come in a short and a long form, and only the long one has the set-returning
  // values. With a short one the reference reads as null.
  if (record_items(env).size() < bound::row_environment::kLongSize) return Value();
  return column_of(bound::row_environment::srf_values(env), expr::small(bound::srfref::index(node)));
}

// True when the row at position 0 has the node's ctid or one of the further ctids listed in it. A
// missing row is false, not null.
Value eval_current(const Value&, const Value& node, const Value& env, int) {
  const Value& entry = row_entry(env, Value::integer(0));
  if (!entry.is_list()) return expr::boolean(false);
  const Value& ctid = get(entry, row::kCtid);
  if (rt::deep_equal(ctid, bound::current_of::ctid(node))) return expr::boolean(true);
  const rt::ValueList& slots = node.items();
  if (slots.size() <= bound::current_of::kOthers || !slots[bound::current_of::kOthers].is_list()) {
    return expr::boolean(false);
  }
  for (const Value& other : slots[bound::current_of::kOthers].items()) {
    if (rt::deep_equal(ctid, other)) return expr::boolean(true);
  }
  return expr::boolean(false);
}

// ---- Connectives and tests -------------------------------------------------------------------

// A connective of a long chain probes the statement's flag: testing
// thousands of operands takes long between the probes of a row loop.
void probe_long_chain(const Value& node) {
  if (record_items(node).size() > bound::and_node::kBalanced) rt::cancellation_point();
}

// The tests ask for a real boolean false because null does not decide an AND: NULL AND false is
// false, NULL AND true is NULL. So the right side is skipped only after a false on the left.
Value eval_and(const Value& ctx, const Value& node, const Value& env, int depth) {
  probe_long_chain(node);
  Value l = eval(ctx, bound::and_node::left(node), env, depth);
  if (l.is_bool() && !l.as_bool()) return l;
  Value r = eval(ctx, bound::and_node::right(node), env, depth);
  if (r.is_bool() && !r.as_bool()) return r;
  if (l.is_null() || r.is_null()) return Value();
  return expr::boolean(true);
}

// The mirror of eval_and: true decides and null does not, so NULL OR true is true and NULL OR
// false is NULL.
Value eval_or(const Value& ctx, const Value& node, const Value& env, int depth) {
  probe_long_chain(node);
  Value l = eval(ctx, bound::or_node::left(node), env, depth);
  if (l.is_bool() && l.as_bool()) return l;
  Value r = eval(ctx, bound::or_node::right(node), env, depth);
  if (r.is_bool() && r.as_bool()) return r;
  if (l.is_null() || r.is_null()) return Value();
  return expr::boolean(false);
}

Value eval_not(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::not_node::operand(node), env, depth);
  return v.is_null() ? v : expr::boolean(!rt::truth(v));
}

Value eval_isnull(const Value& ctx, const Value& node, const Value& env, int depth) {
  const Value& operand = bound::isnull::operand(node);
  Value v = eval(ctx, operand, env, depth);
  bool negated = rt::truth(bound::isnull::negated(node));
  // A row value is judged by its fields, so the two tests are not opposites. ROW(1, NULL) has one
  // null of two: IS NULL is false and IS NOT NULL is false as well. A row that is null as a whole
  // takes the plain test below.
  if (!v.is_null() && f_ty_is_record(expr::node_type(operand)) && v.is_list()) {
    size_t nulls = 0;
    const rt::ValueList& fields = record_items(bound::record_value::values(v));
    for (const Value& f : fields) nulls += f.is_null();
    return expr::boolean(negated ? nulls == 0 : nulls == fields.size());
  }
  return expr::boolean(v.is_null() != negated);
}

Value eval_istruth(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::istruth::operand(node), env, depth);
  // Null never matches the wanted truth value, so the answer is never null: NULL IS TRUE is false
  // and NULL IS NOT TRUE is true.
  bool test = !v.is_null() && rt::truth(v) == rt::truth(bound::istruth::truth(node));
  return expr::boolean(test != rt::truth(bound::istruth::negated(node)));
}

Value eval_distinct(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value l = eval(ctx, bound::distinct::left(node), env, depth);
  Value r = eval(ctx, bound::distinct::right(node), env, depth);
  // Two nulls are the same and a null differs from any value, so the comparison sees only non-null
  // operands.
  bool same = l.is_null() || r.is_null() ? l.is_null() && r.is_null()
                                         : ex_compare_values(ctx, bound::distinct::comparison_type(node), l, r) == 0;
  // The comparison may have failed, and then its number means nothing; the error is checked before
  // the answer is built.
  if (f_ex_failed(ctx)) return Value();
  // For 1 and NULL, same is false. IS DISTINCT FROM has not_distinct false, so the two agree and
  // the result is true; IS NOT DISTINCT FROM gives false.
  return expr::boolean(same == rt::truth(bound::distinct::not_distinct(node)));
}

// ---- Conditional values and IN lists ------------------------------------------------------

Value eval_case(const Value& ctx, const Value& node, const Value& env, int depth) {
  for (const Value& pair : record_items(bound::case_node::pairs(node))) {
    Value c = eval(ctx, bound::case_pair::condition(pair), env, depth);
    // A null condition counts as not met. Only the chosen result is evaluated, so an error in
    // another branch, such as a division by zero, does not arise.
    if (c.is_bool() && c.as_bool()) return eval(ctx, bound::case_pair::result(pair), env, depth);
  }
  const Value& otherwise = bound::case_node::otherwise(node);
  return otherwise.is_null() ? Value() : eval(ctx, otherwise, env, depth);
}

Value eval_coalesce(const Value& ctx, const Value& node, const Value& env, int depth) {
  for (const Value& argument : record_items(bound::coalesce::arguments(node))) {
    Value v = eval(ctx, argument, env, depth);
    if (!v.is_null()) return v;
  }
  return Value();
}

Value eval_nullif(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::nullif::value(node), env, depth);
  Value equal = eval(ctx, bound::nullif::comparison(node), env, depth);
  // Only a true comparison gives null. A null comparison, as when one side is null, leaves the
  // value as it is.
  return equal.is_bool() && equal.as_bool() ? Value() : v;
}

Value eval_in(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value left = eval(ctx, bound::in_list::operand(node), env, depth);
  if (left.is_null()) return Value();
  const Value& type = bound::in_list::comparison_type(node);
  // Strings are compared by their bytes without the general comparison. Type bpchar is left out
  // because its trailing blanks do not count in a comparison.
  bool as_text = f_ty_is_string(type) && expr::small(type) != oid::kBpchar;
  bool negated = rt::truth(bound::in_list::negated(node));
  Value any;
  // True means the list was answered through any, which holds the result before negation or null.
  // False means either that the items must be tested one by one or that an error was set, so the
  // failure check follows.
  if (expr::sorted_in_list(ctx, node, type, left, env, depth, any)) {
    return any.is_null() ? any : expr::boolean(any.as_bool() != negated);
  }
  if (f_ex_failed(ctx)) return Value();
  bool saw_null = false;
  for (const Value& item : record_items(bound::in_list::items(node))) {
    Value v = eval(ctx, item, env, depth);
    if (v.is_null()) {
      saw_null = true;
      continue;
    }
    bool equal = as_text ? v.is_text() && rt::r_text(left).text_view() == v.text_view()
                         : ex_compare_values(ctx, type, left, v) == 0;
    if (f_ex_failed(ctx)) return Value();
    // The first match ends the loop and later items are not evaluated. A null item only sets
    // saw_null, since a later item may still match.
    if (equal) return f_ex_in_result(true, saw_null, negated);
  }
  return f_ex_in_result(false, saw_null, negated);
}

// ---- Conversions -------------------------------------------------------------------------------

Value eval_retype(const Value& ctx, const Value& node, const Value& env, int depth) {
  return eval(ctx, bound::retype::operand(node), env, depth);
}

Value eval_cast(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::cast::operand(node), env, depth);
  if (v.is_null()) return v;
  const Value& source = bound::cast::source_type(node);
  const Value& target = bound::cast::type(node);
  // A native integer (within 2^53) is a double exactly, and a numeric of
  // scale 0 without a typmod: both are made as the general cast makes
  // them, without its dispatch and its result record.
  const int64_t s = expr::small(source);
  if (v.is_native() && (s == oid::kInt2 || s == oid::kInt4 || s == oid::kInt8)) {
    const int64_t t = expr::small(target);
    // A float8 is carried as the integer of its IEEE 754 bits, so 1 becomes 0x3FF0000000000000 and
    // not the integer 1.
    if (t == oid::kFloat8) return rt::unsigned_integer(std::bit_cast<uint64_t>(static_cast<double>(v.as_native())));
    // A negative typmod means no precision or scale was given. With one, the general cast has to
    // apply it.
    if (t == oid::kNumeric && expr::small(bound::cast::typmod(node)) < 0) return f_ty_num_from_int(v);
  }
  bool zoned = expr::small(source) == oid::kTimestamptz || expr::small(target) == oid::kTimestamptz;
  // The session's offset is fetched only when one side is a timestamptz; other casts get 0 and
  // skip the lookup.
  Value zone = zoned ? f_ex_offset(ctx) : Value::integer(0);
  return ex_take(ctx, f_ty_cast_tz(v, source, target, bound::cast::typmod(node), bound::cast::is_explicit(node), zone));
}

Value call_usercast(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::usercast::operand(node), env, depth);
  if (v.is_null()) return v;
  return ex_take(ctx, f_ex_type_in(ctx, bound::usercast::type(node), bound::usercast::typmod(node), v));
}

Value eval_usercast(const Value& ctx, const Value& node, const Value& env, int depth) {
  // An enum cast goes through eval_enum_constant, which gets call_usercast as the way to do the
  // conversion. Other types call it directly.
  if (f_ty_is_enum(bound::usercast::type(node))) return expr::eval_enum_constant(ctx, node, env, depth, call_usercast);
  return call_usercast(ctx, node, env, depth);
}

Value eval_regin(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::regin::operand(node), env, depth);
  if (v.is_null()) return v;
  const Value& type = bound::regin::type(node);
  Value found = f_ca_reg_oid(ctx, type, v);
  // A negative result stands for a name that was not found. It then goes to f_ca_reg_missing, and
  // the caller gets null instead of the negative number.
  if (!rt::is_negative(found)) return found;
  f_ca_reg_missing(ctx, type, v);
  return Value();
}

Value eval_regout(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::regout::operand(node), env, depth);
  if (v.is_null()) return v;
  return f_ca_reg_name(ctx, bound::regout::reg_type(node), v);
}

// ---- Texts, bytes and rows ------------------------------------------------------------------

Value eval_concat(const Value& ctx, const Value& node, const Value& env, int depth) {
  // Both operands stay registered with held while the result is built. A refused hold ends the
  // evaluation with null, and the left side is held before the right one is evaluated.
  HeldValues held(ctx);
  Value l = eval(ctx, bound::concat::left(node), env, depth);
  if (!held.hold(l)) return Value();
  Value r = eval(ctx, bound::concat::right(node), env, depth);
  // The null test waits until both sides have been evaluated, so an error on the right still shows
  // when the left is null.
  if (l.is_null() || r.is_null() || !held.hold(r)) return Value();
  // PostgreSQL allocates the result with its four-byte header at once.
  if (!f_ex_alloc_fits(ctx, int64_t(rt::r_text(l).text_view().size() + rt::r_text(r).text_view().size()) + 4)) {
    return Value();
  }
  return rt::text_concat(l, r);
}

Value eval_bconcat(const Value& ctx, const Value& node, const Value& env, int depth) {
  HeldValues held(ctx);
  Value l = eval(ctx, bound::bconcat::left(node), env, depth);
  if (!held.hold(l)) return Value();
  Value r = eval(ctx, bound::bconcat::right(node), env, depth);
  if (l.is_null() || r.is_null() || !held.hold(r)) return Value();
  // The same sequence as eval_concat, on bytes: hold, null test, size check with the four-byte
  // header, and only then the copy.
  if (!f_ex_alloc_fits(ctx, int64_t(rt::r_bytes(l).bytes_view().size() + rt::r_bytes(r).bytes_view().size()) + 4)) {
    return Value();
  }
  std::string joined(rt::r_bytes(l).bytes_view());
  joined += rt::r_bytes(r).bytes_view();
  return Value::bytes(std::move(joined));
}

Value eval_rowmake(const Value& ctx, const Value& node, const Value& env, int depth) {
  rt::ValueList values;
  HeldValues held(ctx);
  for (const Value& item : record_items(bound::rowmake::items(node))) {
    values.push_back(eval(ctx, item, env, depth));
    // Each field is held as soon as it is made, so a wide row is stopped at the field that is
    // refused and not after all of them.
    if (!held.hold(values.back())) return Value();
  }
  return bound::record_value::make(bound::rowmake::types(node), Value::list(std::move(values)),
                                   bound::rowmake::names(node));
}

Value eval_fieldsel(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value v = eval(ctx, bound::fieldsel::operand(node), env, depth);
  if (v.is_null()) return v;
  // A null record gives null above, and a field number outside the record gives null through
  // column_of.
  return column_of(bound::record_value::values(v), expr::small(bound::fieldsel::field(node)));
}

TagTable build_table() {
  TagTable t;
  struct Builtin {
    const Value& tag;
    expr::Handler handler;
  };
  const Builtin builtins[] = {
      {bound::const_node::tag_value(), eval_const},     {bound::var::tag_value(), eval_var},
      {bound::wholerow::tag_value(), eval_wholerow},    {bound::param::tag_value(), eval_param},
      {bound::agg::tag_value(), eval_agg},              {bound::srfref::tag_value(), eval_srfref},
      {bound::current_of::tag_value(), eval_current},   {bound::and_node::tag_value(), eval_and},
      {bound::or_node::tag_value(), eval_or},           {bound::not_node::tag_value(), eval_not},
      {bound::isnull::tag_value(), eval_isnull},        {bound::istruth::tag_value(), eval_istruth},
      {bound::distinct::tag_value(), eval_distinct},    {bound::case_node::tag_value(), eval_case},
      {bound::coalesce::tag_value(), eval_coalesce},    {bound::nullif::tag_value(), eval_nullif},
      {bound::in_list::tag_value(), eval_in},           {bound::retype::tag_value(), eval_retype},
      {bound::cast::tag_value(), eval_cast},            {bound::usercast::tag_value(), eval_usercast},
      {bound::regin::tag_value(), eval_regin},          {bound::regout::tag_value(), eval_regout},
      {bound::neg::tag_value(), expr::eval_neg},        {bound::concat::tag_value(), eval_concat},
      {bound::bconcat::tag_value(), eval_bconcat},      {bound::rowmake::tag_value(), eval_rowmake},
      {bound::fieldsel::tag_value(), eval_fieldsel},    {bound::domcheck::tag_value(), expr::eval_domcheck},
      {bound::geoop::tag_value(), expr::eval_geoop},    {bound::geofn::tag_value(), expr::eval_geofn},
      {bound::geosub::tag_value(), expr::eval_geosub},  {bound::rangeop::tag_value(), expr::eval_rangeop},
      {bound::mrop::tag_value(), expr::eval_mrop},      {bound::mrwrap::tag_value(), expr::eval_mrwrap},
      {bound::arith::tag_value(), expr::eval_arith},    {bound::farith::tag_value(), expr::eval_farith},
      {bound::cmp::tag_value(), expr::eval_cmp},        {bound::rowcmp::tag_value(), expr::eval_rowcmp},
      {bound::quant::tag_value(), expr::eval_quant},    {bound::tarith::tag_value(), expr::eval_tarith},
      {bound::atzone::tag_value(), expr::eval_atzone},  {bound::like::tag_value(), expr::eval_like},
      {bound::sublink::tag_value(), expr::eval_sublink}, {bound::ufunc::tag_value(), expr::eval_ufunc},
      {bound::regexop::tag_value(), expr::eval_regexop}, {bound::similar::tag_value(), expr::eval_similar},
      {bound::func::tag_value(), expr::eval_func},       {bound::arrmake::tag_value(), expr::eval_arrmake},
      {bound::subscript::tag_value(), expr::eval_subscript}, {bound::subassign::tag_value(), expr::eval_subassign},
      {bound::arrcat::tag_value(), expr::eval_arrcat},   {bound::arrset::tag_value(), expr::eval_arrset},
      {bound::isjson::tag_value(), expr::eval_isjson},   {bound::jsonop::tag_value(), expr::eval_jsonop},
      {bound::jbop::tag_value(), expr::eval_jbop},       {bound::jpop::tag_value(), expr::eval_jpop},
  };
  // Each tag goes into both tables with one entry, so a lookup by address and one by bytes reach
  // the same handler. A new node kind needs only a line in the list above.
  for (const Builtin& b : builtins) {
    Entry& e = t.place(b.tag.text_view());
    e.handler = b.handler;
    t.place_object(b.tag, e);
  }
  return t;
}

// Made before the first statement, so that the evaluator's line tests no
// guard of a first use.
const TagTable kTags = build_table();

[[gnu::always_inline]] inline const TagTable& table() { return kTags; }

}  // namespace

namespace expr {

namespace {

// Any node the evaluator's line does not dispatch: too deep a walk, a short
// or untagged node, or one whose tag text is not the builders' shared one
// (a stored view's tree, say), found by the tag's bytes.
[[gnu::noinline]] Value eval_off_line(const Value& ctx, const Value& node, const Value& env, int depth) {
  // The depth is tested first, so a tree nested too deeply gets the nesting error even if its node
  // is malformed as well.
  if (depth >= expr_limits::kEvalDepth) {
    fail(ctx, limits::kNestingSqlstate, limits::kNestingMessage);
    return Value();
  }
  const rt::ValueList& slots = record_items(node);
  const Value* tag = slots.empty() ? nullptr : &slots.front();
  const TagTable& tags = table();
  // The address is tried again because eval also comes here when the depth limit or the node's
  // shape stopped it. Bytes are compared only after that misses.
  const Entry* e = tag && tag->is_text() ? tags.find_object(tag->object()) : nullptr;
  std::string_view name = tag && tag->is_text() ? tag->text_view() : std::string_view();
  if (e == nullptr) e = tags.find(name);
  if (e == nullptr) {
    fail(ctx, "XX000", "unrecognized bound node " + std::string(name));
    return Value();
  }
  // Handlers pass the depth they receive on to their operands, so adding one here and in eval
  // counts each level of the tree once.
  return e->handler(ctx, node, env, depth + 1);
}

}  // namespace

Value eval(const Value& ctx, const Value& node, const Value& env, int depth) {
  // The usual case: depth within the limit and a non-empty list as node. An unmet condition or an
  // unknown tag address falls through to eval_off_line, which sorts out the reason and sets the
  // errors.
  if (__builtin_expect(depth < expr_limits::kEvalDepth && node.is_list() && !node.items().empty(), 1)) {
    const Value& tag = node.items().front();
    if (tag.is_text()) {
      if (const Entry* e = table().find_object(tag.object())) return e->handler(ctx, node, env, depth + 1);
    }
  }
  return eval_off_line(ctx, node, env, depth);
}

// Looks up by bytes, so it works for any spelling of the tag's text object. An unknown tag gives
// nullptr, which the caller must test.
Handler handler_of(std::string_view tag) {
  const Entry* e = table().find(tag);
  return e ? e->handler : nullptr;
}

int64_t small_off_line(const Value& v) {
  int64_t n = -1;
  // Anything that is no integer, or is too wide for 64 bits, becomes -1. A real -1 looks the same,
  // so callers cannot use it to detect an error.
  if (v.is_int() && rt::to_int64(v, n)) return n;
  return -1;
}

}  // namespace expr

// Entry point for a whole expression: the depth starts at 0. Code already inside a handler calls
// eval with its own depth, or the nesting limit would start over.
Value f_ex_eval(const Value& ctx, const Value& node, const Value& env) { return eval(ctx, node, env, 0); }

Value f_ex_eval_args(const Value& ctx, const Value& nodes, const Value& env) {
  rt::ValueList values;
  // All nodes are evaluated, left to right, and the list has one value per node. It does not stop
  // at an error, so the caller checks ctx afterwards.
  for (const Value& n : record_items(nodes)) values.push_back(f_ex_eval(ctx, n, env));
  return Value::list(std::move(values));
}

Value f_ex_system_value(const Value& version, const Value& column) {
  switch (expr::small(column)) {
    case -1: {
      const Value& ctid = get(version, row::kCtid);
      // The ctid is stored as one integer, block * 256 + slot, and shown as a pair whose second
      // part counts from 1. A stored 515 is 2 * 256 + 3 and gives [2, 4].
      return Value::list({rt::r_div(ctid, Value::integer(256)),
                          rt::r_add(rt::r_mod(ctid, Value::integer(256)), Value::integer(1))});
    }
    case -2: return f_mv_xmin(version);
    case -3: return f_mv_xmax(version);
    case -4: return f_mv_cmin(version);
    case -5: return f_mv_cmax(version);
    default: return Value::integer(0);
  }
}

// The three-valued end of IN. A match decides even if a null was seen; without a match a null
// leaves the answer open. So 1 IN (1, NULL) is true, 2 IN (1, NULL) and 2 NOT IN (1, NULL) are
// both null, and 2 NOT IN (1) is true.
Value f_ex_in_result(bool found, bool saw_null, bool negated) {
  if (found) return expr::boolean(!negated);
  if (saw_null) return Value();
  return expr::boolean(negated);
}

// Builds an environment without set-returning values. The parent is what outer_env follows when a
// subquery reads a column of an enclosing query.
Value f_ex_env(const Value& rows, const Value& parent, const Value& aggregates) {
  return bound::row_environment::make(rows, parent, aggregates);
}

}  // namespace pg_library
