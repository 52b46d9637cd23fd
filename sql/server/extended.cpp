// The extended query protocol: Parse, Bind, Describe, Execute, Close and
// Sync, the session's prepared statements and portals, and the rule that
// after an error every message up to the next Sync is discarded. Planning
// at Parse, Bind and Describe may meet another session's lock just as
// Execute may: all four park the session and run the message again from its
// start once the lock is free, so no client ever sees a wait as an error.
#include <span>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/executor/executor.h"
#include "sql/dml/dml.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/server/internal/copy.h"
#include "sql/server/internal/wire.h"
#include "sql/server/internal/zone.h"
#include "sql/server/limits.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/list_moving.h"
#include "value/pool.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

Value error_of(std::string_view sqlstate, std::string message) {
  return Value::list({Value::text(sqlstate), Value::text(message), num(0), Value(), Value()});
}

void ext_error(const Value& state, const Value& session, std::string_view sqlstate, std::string message) {
  f_sv_ext_error(state, session, error_of(sqlstate, std::move(message)));
}

void bad_format(const Value& state, const Value& session) {
  f_sv_fatal(state, session, Value::text("08P01"), Value::text("invalid message format"));
}

std::string quoted(const Value& name) { return "\"" + std::string(name.text_view()) + "\""; }

const char* kAborted = "current transaction is aborted, commands ignored until end of transaction block";

bool blocked_by_failure(const Value& session, const Value& tree) {
  return bool_at(session, sess::kFailed) && !f_sv_txn_control(tree);
}

// After planning met a lock: parks the session with the message to run
// again, or leaves the 40P01 of a deadlock in the context. True when parked.
// A null mark is taken only now, for a statement whose planning changed
// nothing a mark notes.
bool park(const Value& state, const Value& session, const Value& ctx, const Value& mark, std::string_view kind,
          const MessageBody& body) {
  if (f_ex_waiting(ctx).is_null()) return false;
  if (!f_sv_start_wait(state, session, ctx, mark.is_null() ? f_sv_statement_mark(session, ctx) : mark)) return false;
  put(get(session, sess::kWait), wait_slot::kResume, Value::list({Value::text(kind), body.kept()}));
  return true;
}

bool binds_only(const Value& tree) { return f_sv_binds_only(tree); }

// Plans a statement for Parse, Bind or Describe; null after reporting the
// planner's error, or when the session parked (then `parked` is set).
Value plan_for(const Value& state, const Value& session, const Value& tree, const Value& types, bool checks_off,
               std::string_view kind, const MessageBody& body, bool& parked) {
  parked = false;
  if (f_sv_txn_statement(tree)) {
    // Its plan is the utility plan of its tree whoever asks, and planning
    // it reads no catalogue, snapshot or lock: no context is made for it.
    put(session, sess::kStatementStart, get(state, server::kClock));
    return Value::list({f_dm_plan(Value(), tree), types});
  }
  Value ctx = f_sv_statement_ctx(state, session, tree);
  put(ctx, ctx::kParamTypes, types);
  if (checks_off) put(ctx, ctx::kRoleOverride, num(-1));
  Value mark = binds_only(tree) ? Value() : f_sv_statement_mark(session, ctx);
  Value plan = f_dm_plan(ctx, tree);
  parked = park(state, session, ctx, mark, kind, body);
  if (parked) return Value();
  if (f_ex_failed(ctx)) {
    f_sv_ext_error(state, session, get(ctx, ctx::kError));
    return Value();
  }
  return Value::list({plan, get(ctx, ctx::kParamTypes)});
}

Value copy_list(const Value& list) { return Value::list(rt::ValueList(record_items(list))); }

// A copy of the list in the record's slot: into the list there when only
// the record holds it (a fresh context's empty one).
void copy_into(const Value& record, size_t slot, const Value& list) {
  const Value& held = get(record, slot);
  if (held.same(list)) return;
  if (!rt::is_sole_open_list(held)) {
    put(record, slot, copy_list(list));
    return;
  }
  const rt::ValueList& from = record_items(list);
  rt::ValueList& into = held.items();
  into.clear();
  into.reserve(from.size());
  for (const Value& v : from) into.push_back(v);
}

// The plan Bind would make, made at Parse for the Bind that follows it:
// the checks on, as the session's role, with the types the message gave.
// Null, reporting nothing, when that planning failed or met a lock: Parse
// then plans as it always does, with the checks off, so that it answers
// what it always answers (a privilege error belongs to Bind). Null too when
// planning found parameters the message gave no type for: their types are
// the statement's, which Parse's own planning gives it.
// `value_reads` tells whether planning chose by a literal's value.
Value bind_plan_at_parse(const Value& state, const Value& session, const Value& tree, const Value& types,
                         bool& value_reads) {
  Value ctx = f_sv_statement_ctx(state, session, tree);
  put(ctx, ctx::kParamTypes, copy_list(types));
  Value plan = f_dm_plan(ctx, tree);
  value_reads = f_ex_chose_by_value(ctx);
  if (!f_ex_waiting(ctx).is_null() || f_ex_failed(ctx)) return Value();
  if (list_items(ctx, ctx::kParamTypes).size() != record_items(types).size()) return Value();
  return plan;
}

// Whether planning gave every parameter a type.
bool known_types(const Value& types) {
  for (const Value& t : record_items(types)) {
    if (!t.is_native() || t.as_native() == 0) return false;
  }
  return true;
}

// Keeps the plan Parse made: for a text of a shape, with the plan of the
// shape's probe, so that the other texts of the shape take it too.
void keep_parse_plan(const Value& state, const Value& session, const Value& text, const Value& types,
                     const Value& plan, bool value_reads) {
  Value probe_values;
  Value probe = value_reads || plan.is_null() ? Value() : f_sv_shape_probe(state, text, probe_values);
  if (probe.is_null()) {
    f_sv_keep_plan(state, session, text, types, plan);
    return;
  }
  bool probe_reads = false;
  Value probe_plan = bind_plan_at_parse(state, session, probe, types, probe_reads);
  if (!probe_reads) f_sv_keep_shaped_plan(state, session, text, types, plan, probe_plan, probe_values);
}

bool is_reg(int64_t oid) { return oid == 24 || oid == 2205 || oid == 2206 || oid == 4089 || oid == 4096; }

// A reg type's text is a number or a name the catalogue resolves, as the
// same text written as a literal is.
Value reg_value(const Value& ctx, const Value& type, const Value& text) {
  Value oid = f_ca_reg_oid(ctx, type, text);
  if (int_of(oid) < 0) return f_ca_reg_missing(ctx, type, text);
  return oid;
}

// The tree Bind opens a query's context for, made once.
const Value& query_tree() {
  static const Value tree = [] {
    Value t = Value::list({Value::text("select")});
    rt::make_immortal(t);
    return t;
  }();
  return tree;
}

// Bind's statement context, made only when a value needs it: to record a
// failure or to resolve a reg type's name. A statement that never fixes the
// transaction's modes opens its own context; any other, the context of a
// query.
struct BindCtx {
  const Value& state;
  const Value& session;
  const Value& tree;  // the statement's, or null
  Value ctx;
  const Value& get() {
    if (ctx.is_null()) {
      bool exempt = !tree.is_null() && !f_sv_fixes_txn_modes(tree);
      ctx = f_sv_statement_ctx(state, session, exempt ? tree : query_tree());
    }
    return ctx;
  }
  bool failed() const { return !ctx.is_null() && f_ex_failed(ctx); }
};

Value converted(BindCtx& ctx, const Value& conversion) {
  if (rt::truth(rt::item_at(conversion, conversion_slot::kOk))) return rt::item_at(conversion, conversion_slot::kValue);
  f_ex_fail_pair(ctx.get(), rt::item_at(conversion, conversion_slot::kError), num(0));
  return Value();
}

// The name at the reader: the shared empty text of the unnamed statement or
// portal read in line, any other through the reader.
[[gnu::always_inline]] inline Value read_name(wire::Reader& r) {
  if (!r.broken && r.pos < r.bytes.size() && r.bytes[r.pos] == '\0') {
    ++r.pos;
    return wire::empty_text();
  }
  return r.cstr();
}

// An int2, int4 or int8 written as plain digits with an optional sign, when
// its type holds it; else null, for any other type too (the general input
// reads it, or fails as it fails).
inline Value plain_integer(int64_t oid, std::string_view t) {
  if (oid != 20 && oid != 21 && oid != 23) return Value();
  size_t i = !t.empty() && (t[0] == '+' || t[0] == '-');
  if (i == t.size() || t.size() - i > 15) return Value();
  int64_t v = 0;
  for (size_t k = i; k < t.size(); ++k) {
    unsigned digit = unsigned(t[k]) - unsigned('0');
    if (digit > 9) return Value();
    v = v * 10 + int64_t(digit);
  }
  if (t[0] == '-') v = -v;
  if (oid == 23 && (v < INT32_MIN || v > INT32_MAX)) return Value();
  if (oid == 21 && (v < INT16_MIN || v > INT16_MAX)) return Value();
  return Value::integer(v);
}

// One parameter value in engine form, or null after recording the failure.
Value convert(BindCtx& ctx, const Value& type, int format, std::string_view bytes) {
  int64_t oid = int_of(type);
  if (oid >= 16384) {
    ex_fail(ctx.get(), "0A000", "input of user-defined types is not supported by this engine");
    return Value();
  }
  if (format == 1) return converted(ctx, f_ty_recv(type, num(-1), Value::bytes(bytes)));
  // Most parameters are integers in plain digits: read from the message.
  if (Value n = plain_integer(oid, bytes); !n.is_null()) return n;
  if (!rt::utf8_valid(bytes) || bytes.find('\0') != std::string_view::npos) {
    ex_fail(ctx.get(), "22021", "invalid byte sequence for encoding \"UTF8\"");
    return Value();
  }
  Value text = Value::text(bytes);
  if (is_reg(oid)) return reg_value(ctx.get(), type, text);
  Value zone = zone_free(oid) ? num(0) : f_sv_session_offset(ctx.state, ctx.session);
  return converted(ctx, f_ty_in_tz(type, num(-1), text, zone));
}

void complete(const Value& session, char type) { queue_message(session, type, ""); }


bool describes_rows(const Value& plan) {
  if (!list_items(plan, plan_slot::kColumns).empty()) return true;
  const Value& kind = get(plan, plan_slot::kKind);
  return kind.is_text() && kind.text_view().size() == 5 && (kind.text_view() == "query" || kind.text_view() == "fetch");
}

// The record of this name in a list of prepared statements or portals, or
// null; found where it lies.
const Value* find_named(const Value& list, std::string_view wanted) {
  for (const Value& r : record_items(list)) {
    const Value& held = get(r, prepared_slot::kName);
    if (held.is_text() && held.text_view() == wanted) return &r;
  }
  return nullptr;
}

const Value* find_named(const Value& list, const Value& name) {
  return name.is_text() ? find_named(list, name.text_view()) : nullptr;
}

const Value* find_portal(const Value& session, const Value& name) {
  return find_named(get(session, sess::kPortals), name);
}

Value zero_formats(size_t n) {
  Value out = Value::list();
  for (size_t i = 0; i < n; ++i) out.items().push_back(num(0));
  return out;
}

// The plan Parse made for an unnamed statement, for the Bind that comes
// right after it: no message between (each queues an answer, so the
// outbox has not changed since the ParseComplete, and it is flushed at the
// end of every step, before another session can run) leaves the
// catalogue, the snapshot's view, the settings, the role and the locks as
// Parse saw them, so the plan Parse made as Bind would make it (with the
// checks on) is the one Bind would make. Null otherwise.
Value plan_from_parse(const Value& session, const Value& statement) {
  const Value& plan = get(statement, prepared_slot::kParsePlan);
  if (plan.is_null()) return Value();
  const Value& answered = get(statement, prepared_slot::kParseAnswer);
  if (!answered.is_native() || answered.as_native() != outbox_serial(session)) return Value();
  return plan;
}

// The result columns of a plan that gives rows, or null.
Value result_of(const Value& plan) {
  if (!plan.is_list() || !describes_rows(plan)) return Value();
  return get(plan, plan_slot::kColumns);
}

bool same_columns(const Value& a, const Value& b) {
  if (a.same(b)) return true;
  const rt::ValueList &x = record_items(a), &y = record_items(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    for (size_t slot : {column_slot::kName, column_slot::kType, column_slot::kTypmod}) {
      if (!rt::eq(get(x[i], slot), get(y[i], slot))) return false;
    }
  }
  return true;
}

// A statement planned again gives rows of the columns its first plan gave,
// which the client may have been told: else 0A000 is reported. A statement
// first planned now notes its columns.
bool result_changed(const Value& state, const Value& session, const Value& statement, const Value& plan) {
  const Value& noted = get(statement, prepared_slot::kResult);
  // A kept plan gives the very columns noted when it was made.
  if (!noted.is_null() && plan.is_list() && noted.same(get(plan, plan_slot::kColumns))) return false;
  Value now = result_of(plan);
  if (noted.is_null()) {
    put(statement, prepared_slot::kResult, now);
    return false;
  }
  if (now.is_null() || same_columns(noted, now)) return false;
  ext_error(state, session, "0A000", std::string(kChangedResult));
  return true;
}

// Whether Bind makes its statement context before any value needs it:
// taking the statement snapshot fixes the transaction's snapshot
// (repeatable read and serializable, before its first statement).
bool bind_fixes_snapshot(const Value& session) {
  std::string_view isolation = rt::r_text(get(session, sess::kIsolation)).text_view();
  if (isolation == "read committed" || isolation == "read uncommitted") return false;
  return get(session, sess::kSnapshot).is_null();
}

// Puts a record of these items in the session's list in place of the one
// of its name (names are unique in the list), else at its end. The old
// record takes the items itself when nothing else holds it. The items are
// moved out of `fields`. The record.
Value replace_named(const Value& session, size_t slot, const Value& name, std::span<Value> fields) {
  rt::ValueList& items = list_items(session, slot);
  for (size_t i = 0; i < items.size(); ++i) {
    if (!rt::eq(get(items[i], prepared_slot::kName), name)) continue;
    if (rt::is_sole_open_list(items[i]) && record_items(items[i]).size() == fields.size()) {
      rt::ValueList& old = record_items(items[i]);
      for (size_t at = 0; at < fields.size(); ++at) old[at] = std::move(fields[at]);
      return items[i];
    }
    items.erase(items.begin() + int64_t(i));
    break;
  }
  items.push_back(rt::list_moving(fields.data(), fields.size()));
  return items.back();
}

// The views of a message's values: up to 16 on the stack, left unset until
// they are read, more on the heap.
class ValueViews {
 public:
  explicit ValueViews(size_t n) : n_(n) {
    if (n_ > kOnStack) more_.resize(n_);
  }
  std::span<std::string_view> span() {
    return n_ > kOnStack ? std::span<std::string_view>(more_) : std::span<std::string_view>(on_stack_, n_);
  }

 private:
  static constexpr size_t kOnStack = 16;
  size_t n_;
  union {
    std::string_view on_stack_[kOnStack];
  };
  std::vector<std::string_view> more_;
};

// Puts Bind's portal in the session's list in place of the one of its name,
// else at its end. The old record takes the new items when nothing else
// holds it; they are moved out of the arguments.
void put_portal(const Value& session, const Value& name, Value& plan, Value& values, Value& formats,
                const Value& statement) {
  rt::ValueList& items = list_items(session, sess::kPortals);
  std::string_view wanted = name.text_view();
  for (Value& item : items) {
    const Value& held = get(item, portal_slot::kName);
    if (!held.is_text() || held.text_view() != wanted) continue;
    if (!rt::is_sole_open_list(item) || record_items(item).size() != portal_slot::kSize) break;
    rt::ValueList& old = record_items(item);
    // Slots already holding the very value are left: most often the plan,
    // the formats and the statement of a round's next portal are new, the
    // formats the shared empty list. The tag is read only once an Execute
    // set it (rows are null until then).
    old[portal_slot::kValues] = std::move(values);
    if (!old[portal_slot::kPlan].same(plan)) old[portal_slot::kPlan] = std::move(plan);
    if (!old[portal_slot::kFormats].same(formats)) old[portal_slot::kFormats] = std::move(formats);
    old[portal_slot::kRows] = Value();
    old[portal_slot::kNext] = num(0);
    if (!old[portal_slot::kStatement].same(statement)) old[portal_slot::kStatement] = statement;
    return;
  }
  Value fields[] = {name,    std::move(plan), std::move(values), std::move(formats), Value(), num(0), wire::empty_text(),
                    statement};
  replace_named(session, sess::kPortals, name, fields);
}

}  // namespace

bool f_sv_binds_only(const Value& tree) {
  std::string_view tag = rt::r_text(get(tree, tree::kTagSlot)).text_view();
  return tag == tree::select::kTag || tag == tree::values::kTag || tag == tree::setop::kTag ||
         tag == tree::insert::kTag || tag == tree::update::kTag || tag == tree::delete_::kTag;
}

Value f_sv_named(const Value& list, const Value& name) {
  const Value* found = find_named(list, name);
  return found == nullptr ? Value() : *found;
}

Value f_sv_without(const Value& list, const Value& name) {
  Value out = Value::list();
  for (const Value& r : record_items(list)) {
    if (!rt::eq(get(r, prepared_slot::kName), name)) out.items().push_back(r);
  }
  return out;
}

Value f_sv_ext_error(const Value& state, const Value& session, const Value& error) {
  f_sv_send_error(session, error);
  f_sv_fail_txn(state, session);
  put(session, sess::kSkipToSync, Value::boolean(true));
  return session;
}

namespace {

// The session's unnamed statement where it lies in its list, or null.
Value* unnamed_statement(const Value& session) {
  for (Value& item : list_items(session, sess::kPrepared)) {
    if (get(item, prepared_slot::kName).text_view().empty()) return &item;
  }
  return nullptr;
}

// The place the unnamed statement notes for the kept statement that
// followed it last time, or -1.
int64_t follower_guess(const Value* unnamed) {
  if (unnamed == nullptr) return -1;
  const Value& place = get(*unnamed, prepared_slot::kFollower);
  return place.is_native() ? place.as_native() : -1;
}

// A Parse of the unnamed statement whose text and types have a current
// kept statement: that record becomes the unnamed statement again, with
// the kept plan for the Bind that follows. False, having changed nothing
// but begun the transaction (as Parse does anyway), when there is none.
bool parse_kept(const Value& state, const Value& session, std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '\0') return false;
  size_t zero = bytes.find('\0', 1);
  if (zero == std::string_view::npos) return false;
  wire::Reader r{bytes, zero + 1};
  int64_t count = r.count16();
  constexpr size_t kHeldTypes = 16;
  int64_t types[kHeldTypes];
  if (r.broken || count < 0 || count > int64_t(kHeldTypes)) return false;
  for (int64_t i = 0; i < count; ++i) types[i] = r.i32();
  if (r.broken) return false;
  // Beginning the transaction and reading the cache leave the list of
  // statements as it is: the unnamed one stays where it lies.
  Value* unnamed = unnamed_statement(session);
  int64_t place = f_sv_kept_entry(state, session, bytes.substr(1, zero - 1), std::span(types, size_t(count)),
                                  follower_guess(unnamed));
  if (place < 0) return false;
  f_sv_begin_implicit(state, session);
  if (bool_at(session, sess::kFailed)) return false;
  Value entry = f_sv_kept_statement(state, session, place);
  if (entry.is_null()) return false;
  const Value& record = get(entry, kept_plan_slot::kStatement);
  // The statement it replaces notes where this one was found.
  if (unnamed != nullptr) {
    put(*unnamed, prepared_slot::kFollower, num(place));
    *unnamed = record;
  } else {
    list_items(session, sess::kPrepared).push_back(record);
  }
  complete(session, '1');
  // The plan a kept Parse noted last time is most often the entry's still.
  Value& parse_plan = ref(record, prepared_slot::kParsePlan);
  const Value& kept = get(entry, kept_plan_slot::kPlan);
  if (!parse_plan.same(kept)) parse_plan = kept;
  put(record, prepared_slot::kParseAnswer, num(outbox_serial(session)));
  return true;
}

}  // namespace

void f_sv_parse(const Value& state, const Value& session, const MessageBody& body) {
  if (parse_kept(state, session, body.bytes)) return;
  wire::Reader r{body.bytes};
  Value name = r.cstr();
  Value text = r.cstr();
  if (r.broken || r.remaining() < 2) {
    bad_format(state, session);
    return;
  }
  int64_t count = r.count16();
  Value types = Value::list();
  bool typed = true;  // the message gives every parameter's type
  for (int64_t i = 0; i < count; ++i) {
    int64_t oid = r.i32();
    typed = typed && oid != 0;
    types.items().push_back(num(oid));
  }
  if (r.broken) {
    bad_format(state, session);
    return;
  }
  const Value& prepared = get(session, sess::kPrepared);
  if (!name.text_view().empty() && !f_sv_named(prepared, name).is_null()) {
    ext_error(state, session, "42P05", "prepared statement " + quoted(name) + " already exists");
    return;
  }
  Value script = f_sv_parse_cached(state, text);
  const Value& error = get(script, tree::script::kError);
  if (!error.is_null()) {
    f_sv_ext_error(state, session, error);
    return;
  }
  const rt::ValueList& statements = list_items(script, tree::script::kStatements);
  if (statements.size() > 1) {
    ext_error(state, session, "42601", "cannot insert multiple commands into a prepared statement");
    return;
  }
  Value tree, plan, planned;
  bool keepable = false;  // a plan made as Bind makes it is kept for the text
  Value asked;            // the message's types, when the statement is kept under them
  if (statements.size() == 1) {
    tree = get(statements[0], tree::statement::kTree);
    f_sv_begin_implicit(state, session);
    if (!blocked_by_failure(session, tree)) {
      // Only the unnamed statement keeps a plan, for the Bind that follows,
      // and only one made as Bind makes it: with the types the statement
      // keeps (the same as the message's only when it gave them all) and
      // the checks on, for any role.
      keepable = name.text_view().empty() && typed && binds_only(tree);
      if (keepable) {
        plan = f_sv_kept_plan(state, session, text, types);
        if (plan.is_null()) {
          bool value_reads = false;
          plan = bind_plan_at_parse(state, session, tree, types, value_reads);
          keep_parse_plan(state, session, text, types, plan, value_reads);
        }
      }
      if (plan.is_null()) {
        bool parked = false;
        bool open_types = name.text_view().empty() && !typed && binds_only(tree);
        Value message_types = open_types ? copy_list(types) : Value();
        planned = plan_for(state, session, tree, types, true, "parse", body, parked);
        if (planned.is_null()) return;
        types = rt::item_at(planned, planned_slot::kTypes);
        planned = rt::item_at(planned, planned_slot::kPlan);
        // A transaction statement's plan is its tree's whoever asks: the
        // Bind that follows takes it.
        if (f_sv_txn_statement(tree)) plan = planned;
        // Types the message left open are the statement's once planning
        // gave each one: the plan Bind makes with them is kept under the
        // message's types, so that a Parse of the same text and types finds
        // the statement again while what planning read holds.
        if (open_types && plan.is_null() && known_types(types)) {
          bool value_reads = false;
          plan = bind_plan_at_parse(state, session, tree, types, value_reads);
          if (!plan.is_null()) {
            asked = message_types;
            f_sv_keep_plan(state, session, text, asked, plan);
          }
        }
      }
    }
  }
  for (Value& t : types.items()) {
    if (t.is_native() && t.as_native() == 0) t = num(25);
  }
  // The text is what Bind shows as the session's query: a password in it
  // stays out.
  Value shown = f_sv_carries_password(script, text.text_view()) ? Value::text("") : text;
  Value result = plan.is_null() ? result_of(planned) : result_of(plan);
  Value fields[] = {name, tree, types, shown, Value(), Value(), Value(), result, Value(), get(state, server::kClock)};
  Value record = replace_named(session, sess::kPrepared, name, fields);
  complete(session, '1');
  if (!plan.is_null() && name.text_view().empty()) {
    put(record, prepared_slot::kParsePlan, plan);
    put(record, prepared_slot::kParseAnswer, num(outbox_serial(session)));
    if (keepable) f_sv_keep_statement(state, session, text, types, plan, record);
    if (!asked.is_null()) f_sv_keep_statement(state, session, text, asked, plan, record);
  }
  return;
}

void f_sv_bind(const Value& state, const Value& session, const MessageBody& body) {
  wire::Reader r{body.bytes};
  Value portal = read_name(r);
  Value name = read_name(r);
  if (r.broken) {
    bad_format(state, session);
    return;
  }
  // The format codes and values are read where they lie in the message.
  int64_t nformats = r.count16();
  size_t formats_at = r.pos;
  for (int64_t i = 0; i < nformats; ++i) r.i16();
  auto param_format = [&](size_t i) {
    if (nformats <= 0) return 0;
    size_t at = formats_at + 2 * (nformats == 1 ? 0 : i);
    return int(int16_t(wire::u16_at(r.bytes, at)));
  };
  int64_t nvalues = r.count16();
  // A null value has a null data pointer; the few values of most messages
  // are held on the stack.
  ValueViews held_values(nvalues > 0 ? static_cast<size_t>(nvalues) : 0);
  const std::span<std::string_view> values = held_values.span();
  for (size_t i = 0; i < values.size() && !r.broken; ++i) {
    int64_t length = r.i32();
    values[i] = length < 0 ? std::string_view() : r.take(static_cast<size_t>(length));
  }
  int64_t nresults = r.count16();
  // The portal's formats are only read: none is the shared empty list.
  Value result_formats = nresults > 0 ? Value::list() : f_u_shared_empty();
  for (int64_t i = 0; i < nresults; ++i) result_formats.items().push_back(num(r.i16()));
  if (r.broken) {
    bad_format(state, session);
    return;
  }
  const Value* found = find_named(get(session, sess::kPrepared), name);
  if (found == nullptr) {
    ext_error(state, session, "26000", "prepared statement " + quoted(name) + " does not exist");
    return;
  }
  const Value statement = *found;
  put(session, sess::kQueryText, get(statement, prepared_slot::kText));
  const Value& types = get(statement, prepared_slot::kTypes);
  size_t ntypes = record_items(types).size();
  if (static_cast<size_t>(nvalues < 0 ? 0 : nvalues) != ntypes) {
    ext_error(state, session, "08P01",
              "bind message supplies " + std::to_string(nvalues < 0 ? 0 : nvalues) +
                  " parameters, but prepared statement " + quoted(name) + " requires " + std::to_string(ntypes));
    return;
  }
  if (nformats > 1 && nformats != nvalues) {
    ext_error(state, session, "08P01", "bind message has an invalid number of parameter formats");
    return;
  }
  const Value& portals = get(session, sess::kPortals);
  if (!portal.text_view().empty() && !f_sv_named(portals, portal).is_null()) {
    ext_error(state, session, "42P03", "cursor " + quoted(portal) + " already exists");
    return;
  }
  const Value& tree = get(statement, prepared_slot::kTree);
  // The plan of the Parse right before: that Parse began the transaction
  // and found it not failed (or the statement transaction control), and no
  // message since has changed either.
  Value plan = tree.is_null() ? Value() : plan_from_parse(session, statement);
  // The statement noted its result columns from that very plan.
  const bool from_parse = !plan.is_null();
  if (plan.is_null()) {
    f_sv_begin_implicit(state, session);
    if (!tree.is_null() && blocked_by_failure(session, tree)) {
      ext_error(state, session, "25P02", kAborted);
      return;
    }
  }
  put(session, sess::kStatementStart, get(state, server::kClock));
  BindCtx ctx{state, session, tree, Value()};
  if (bind_fixes_snapshot(session)) ctx.get();
  Value converted_list = rt::list_of_nulls(values.size());
  rt::ValueList& converted_values = converted_list.items();
  const rt::ValueList& type_items = record_items(types);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].data() == nullptr) continue;
    const Value& type = type_items[i];
    const int format = param_format(i);
    if (format == 0 && type.is_native()) {
      if (Value n = plain_integer(type.as_native(), values[i]); !n.is_null()) {
        converted_values[i] = std::move(n);
        continue;
      }
    }
    converted_values[i] = convert(ctx, type, format, values[i]);
    if (ctx.failed()) {
      f_sv_ext_error(state, session, get(ctx.ctx, ctx::kError));
      return;
    }
  }
  // The parse plan serves this Bind alone without being cleared: its answer
  // (or any other) moves the outbox's serial on from the one Parse noted.
  // A plan kept for the statement's text serves while what it was made
  // under holds; else Bind plans, and keeps that plan.
  if (!tree.is_null() && plan.is_null()) {
    const bool keepable = binds_only(tree);
    const Value& text = get(statement, prepared_slot::kText);
    if (keepable) plan = f_sv_kept_plan(state, session, text, types);
    if (plan.is_null()) {
      bool parked = false;
      Value planned = plan_for(state, session, tree, copy_list(types), false, "bind", body, parked);
      if (planned.is_null()) return;
      plan = rt::item_at(planned, planned_slot::kPlan);
      if (keepable) f_sv_keep_plan(state, session, text, types, plan);
    }
  }
  if (!tree.is_null()) {
    if (!from_parse && result_changed(state, session, statement, plan)) return;
    // An encoder reading a format code per column must find one for each.
    if (nresults > 1) {
      size_t ncolumns = list_items(plan, plan_slot::kColumns).size();
      if (static_cast<size_t>(nresults) != ncolumns) {
        ext_error(state, session, "08P01",
                  "bind message has " + std::to_string(nresults) + " result formats but query has " +
                      std::to_string(ncolumns) + " columns");
        return;
      }
    }
  }
  put_portal(session, portal, plan, converted_list, result_formats, statement);
  complete(session, '2');
  return;
}

namespace {

// A cursor that DECLARE opened is a portal too: drivers describe it by
// name before they FETCH from it.
Value describe_cursor(const Value& state, const Value& session, const Value& name) {
  Value cursor = name.text_view().empty() ? Value() : f_cu_find(session, name);
  if (cursor.is_null()) {
    ext_error(state, session, "34000", "portal " + quoted(name) + " does not exist");
    return session;
  }
  Value columns = f_cu_columns(cursor);
  size_t n = record_items(columns).size();
  Value formats = bool_at(cursor, bound::cursor_record::kBinary) ? Value::list(rt::ValueList(n, num(1))) : zero_formats(n);
  f_sv_row_description(session, columns, formats);
  return session;
}

// The RowDescription of a portal's rows: the one its statement sent last
// when that was of the same columns and formats, else made (and noted).
void describe_rows(const Value& session, const Value& portal, const Value& columns) {
  const Value& formats = get(portal, portal_slot::kFormats);
  const Value& statement = get(portal, portal_slot::kStatement);
  if (statement.is_list()) {
    const Value& last = get(statement, prepared_slot::kDescribed);
    if (last.is_list() && get(last, described_slot::kColumns).same(columns)) {
      const Value& held = get(last, described_slot::kFormats);
      if (held.same(formats) || rt::deep_equal(held, formats)) {
        queue_bytes(session, get(last, described_slot::kMessage).bytes_view());
        return;
      }
    }
  }
  size_t from = outbox_size(session);
  f_sv_row_description(session, columns, formats);
  if (statement.is_list()) {
    put(statement, prepared_slot::kDescribed,
        Value::list({columns, formats, Value::bytes(outbox_since(session, from))}));
  }
}

}  // namespace

void f_sv_describe(const Value& state, const Value& session, const MessageBody& body) {
  // The unnamed portal, read in place: what a client describes before
  // every Execute.
  if (body.bytes.size() == 2 && body.bytes[0] == 'P' && body.bytes[1] == '\0') {
    if (const Value* found = find_named(get(session, sess::kPortals), std::string_view())) {
      const Value& plan = get(*found, portal_slot::kPlan);
      if (!plan.is_null() && describes_rows(plan)) {
        describe_rows(session, *found, get(plan, plan_slot::kColumns));
      } else {
        static constexpr char kNoData[] = {'n', 0, 0, 0, 4};
        queue_bytes(session, std::string_view(kNoData, 5));
      }
      return;
    }
  }
  wire::Reader r{body.bytes};
  int kind = r.u8();
  Value name = read_name(r);
  if (r.broken) {
    bad_format(state, session);
    return;
  }
  if (kind == 'S') {
    Value statement = f_sv_named(get(session, sess::kPrepared), name);
    if (statement.is_null()) {
      ext_error(state, session, "26000", "prepared statement " + quoted(name) + " does not exist");
      return;
    }
    const Value& types = get(statement, prepared_slot::kTypes);
    size_t queued = outbox_size(session);
    std::string params;
    wire::i16(params, static_cast<int64_t>(record_items(types).size()));
    for (const Value& t : record_items(types)) wire::i32(params, int_of(t));
    queue_message(session, 't', params);
    const Value& tree = get(statement, prepared_slot::kTree);
    if (tree.is_null()) {
      complete(session, 'n');
      return;
    }
    f_sv_begin_implicit(state, session);
    bool parked = false;
    Value planned = plan_for(state, session, tree, copy_list(types), true, "describe", body, parked);
    // A parked Describe runs again whole: its ParameterDescription with it.
    if (parked) outbox_truncate(session, queued);
    if (planned.is_null()) return;
    const Value& plan = rt::item_at(planned, planned_slot::kPlan);
    if (result_changed(state, session, statement, plan)) return;
    if (describes_rows(plan)) {
      const Value& columns = get(plan, plan_slot::kColumns);
      f_sv_row_description(session, columns, zero_formats(record_items(columns).size()));
    } else {
      complete(session, 'n');
    }
    return;
  }
  if (kind == 'P') {
    const Value* found = find_portal(session, name);
    if (found == nullptr) {
      describe_cursor(state, session, name);
      return;
    }
    const Value& portal = *found;
    const Value& plan = get(portal, portal_slot::kPlan);
    if (!plan.is_null() && describes_rows(plan)) {
      describe_rows(session, portal, get(plan, plan_slot::kColumns));
    } else {
      complete(session, 'n');
    }
    return;
  }
  f_sv_fatal(state, session, Value::text("08P01"), Value::text("invalid DESCRIBE message subtype"));
  return;
}

namespace {

// A command tag with its count (the last number of a counted tag) in
// place of the one it had; other tags as they are.
std::string recounted(std::string_view tag, size_t count) {
  static constexpr std::string_view kCounted[] = {"SELECT ", "INSERT ", "UPDATE ", "DELETE ", "MOVE ", "FETCH ", "COPY "};
  for (std::string_view prefix : kCounted) {
    if (tag.starts_with(prefix)) return std::string(tag.substr(0, tag.rfind(' ') + 1)) + std::to_string(count);
  }
  return std::string(tag);
}

}  // namespace

void f_sv_execute(const Value& state, const Value& session, const MessageBody& body) {
  wire::Reader r{body.bytes};
  Value name = read_name(r);
  int64_t limit = r.i32();
  if (r.broken) {
    bad_format(state, session);
    return;
  }
  const Value* found = find_portal(session, name);
  if (found == nullptr) {
    ext_error(state, session, "34000", "portal " + quoted(name) + " does not exist");
    return;
  }
  // Held here: the statement may close the portals (its transaction's end).
  const Value portal = *found;
  const Value& plan = get(portal, portal_slot::kPlan);
  if (plan.is_null()) {
    complete(session, 'I');
    return;
  }
  // A portal that ran in an earlier Execute is refused in a failed block
  // too: its rows are not sent there.
  const Value& statement = get(portal, portal_slot::kStatement);
  const Value& tree = get(statement, prepared_slot::kTree);
  if (blocked_by_failure(session, tree)) {
    ext_error(state, session, "25P02", kAborted);
    return;
  }
  const bool ran = !get(portal, portal_slot::kRows).is_null();
  if (!ran) {
    f_sv_begin_implicit(state, session);
    Value ctx = f_sv_statement_ctx(state, session, tree);
    put(ctx, ctx::kParams, get(portal, portal_slot::kValues));
    // The types of a statement that binds whole at Parse are each known and
    // cover every parameter its tree has: binding only ever reads them, so
    // the context shares the statement's list (its own empty one is put
    // back for the spare). A statement bound at Execute takes a copy.
    Value own_types;
    const Value& types = get(statement, prepared_slot::kTypes);
    if (binds_only(tree)) {
      Value& slot = ref(ctx, ctx::kParamTypes);
      own_types = std::move(slot);
      slot = types;
    } else {
      copy_into(ctx, ctx::kParamTypes, types);
    }
    MarkFields mark;
    f_sv_take_mark(session, ctx, mark);
    bool copy = rt::r_text(get(tree, tree::kTagSlot)).text_view() == tree::copy::kTag;
    Value result;
    if (copy) {
      Value tag = f_sv_copy_begin(state, session, ctx, tree);
      if (!get(session, sess::kCopyIn).is_null()) return;
      if (!tag.is_null()) result = Value::list({Value::list(), tag});
    } else {
      result = f_dm_execute(ctx, plan);
    }
    if (!f_ex_waiting(ctx).is_null() &&
        park(state, session, ctx, f_sv_mark_record(mark), "execute", body)) {
      return;
    }
    f_sv_after_statement(session, ctx);
    if (f_ex_failed(ctx)) {
      if (text_is(get(ctx, ctx::kEndAction), "rollback")) f_sv_finish_statement(state, session, ctx);
      f_sv_ext_error(state, session, get(ctx, ctx::kError));
      return;
    }
    // A result only this holds gives its rows and tag over.
    if (rt::is_sole_open_list(result) && result.items().size() == result_slot::kSize) {
      rt::ValueList& got = result.items();
      ref(portal, portal_slot::kRows) = std::move(got[result_slot::kRows]);
      ref(portal, portal_slot::kTag) = std::move(got[result_slot::kTag]);
    } else {
      put(portal, portal_slot::kRows, get(result, result_slot::kRows));
      put(portal, portal_slot::kTag, get(result, result_slot::kTag));
    }
    if (!get(ctx, ctx::kEndAction).is_null()) f_sv_finish_statement(state, session, ctx);
    if (!own_types.is_null()) ref(ctx, ctx::kParamTypes) = std::move(own_types);
    f_sv_spare_ctx(session, ctx);
  }
  const rt::ValueList& rows = list_items(portal, portal_slot::kRows);
  size_t n = rows.size();
  size_t p = static_cast<size_t>(int_at(portal, portal_slot::kNext));
  // A statement that sends no rows runs once: its portal cannot run again.
  if (ran && p == n && !describes_rows(plan)) {
    ext_error(state, session, "55000", "portal " + quoted(name) + " cannot be run");
    return;
  }
  size_t e = limit > 0 && p + static_cast<size_t>(limit) < n ? p + static_cast<size_t>(limit) : n;
  const Value& columns = get(plan, plan_slot::kColumns);
  const Value& formats = get(portal, portal_slot::kFormats);
  f_sv_data_rows(state, session, columns, formats, rows, p, e);
  put(portal, portal_slot::kNext, num(static_cast<int64_t>(e)));
  if (e < n) {
    complete(session, 's');
  } else {
    // An Execute that goes on with a portal counts the rows it sends.
    std::string_view whole = rt::r_text(get(portal, portal_slot::kTag)).text_view();
    queue_cstr_message(session, 'C', ran ? std::string_view(recounted(whole, e - p)) : whole);
  }
  return;
}

void f_sv_close_object(const Value& session, const Value& body) {
  wire::Reader r{body.bytes_view()};
  int kind = r.u8();
  Value name = r.cstr();
  if (r.broken) return;
  size_t slot = kind == 'S' ? sess::kPrepared : sess::kPortals;
  put(session, slot, f_sv_without(get(session, slot), name));
  complete(session, '3');
  return;
}

Value f_sv_prepared_rows(const Value& session) {
  Value out = Value::list();
  if (!session.is_list()) return out;
  for (const Value& r : list_items(session, sess::kPrepared)) {
    const Value& name = get(r, prepared_slot::kName);
    if (name.text_view().empty()) continue;
    // No statement here comes from SQL's PREPARE, and none counts its plans.
    out.items().push_back(Value::list({name, get(r, prepared_slot::kText), get(r, prepared_slot::kPreparedAt),
                                       f_ty_arr1(copy_list(get(r, prepared_slot::kTypes))), Value::boolean(false),
                                       num(0), num(0)}));
  }
  return out;
}

bool f_sv_deallocate(const Value& session, const Value& name) {
  const Value& prepared = get(session, sess::kPrepared);
  if (name.is_null()) {
    // The unnamed statement stays: it is the one running DEALLOCATE ALL.
    Value kept = Value::list();
    for (const Value& r : record_items(prepared)) {
      if (get(r, prepared_slot::kName).text_view().empty()) kept.items().push_back(r);
    }
    put(session, sess::kPrepared, kept);
    return true;
  }
  if (find_named(prepared, name) == nullptr) return false;
  put(session, sess::kPrepared, f_sv_without(prepared, name));
  return true;
}

void f_sv_sync(const Value& state, const Value& session) {
  Value& skip = ref(session, sess::kSkipToSync);
  if (!skip.is_bool() || skip.as_bool()) skip = Value::boolean(false);
  // Inside a block nothing ends at a Sync and no held notification is sent:
  // the answer is the status alone.
  if (bool_at(session, sess::kBlock)) {
    static constexpr char kInBlock[] = {'Z', 0, 0, 0, 5, 'T'};
    static constexpr char kFailedBlock[] = {'Z', 0, 0, 0, 5, 'E'};
    queue_bytes(session, std::string_view(bool_at(session, sess::kFailed) ? kFailedBlock : kInBlock, 6));
    rt::pool::trim(server_limits::kKeptFreeBytes);
    return;
  }
  f_sv_end_implicit(state, session);
  f_sv_ready(session);
  return;
}

}  // namespace pg_library
