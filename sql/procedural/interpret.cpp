// The interpreter of procedural bodies: runs the tree of parse.cpp for a
// function or procedure call (f_pl_call) and a DO block (f_pl_do).
//
// Every expression and SQL statement of a body runs through the engine's
// own parser, planner and executor in a child statement context whose
// parameters are the body's variables, in the order the binder numbers
// them: the routine's inputs first, then every other variable, newest
// first; a shadowed variable is passed as "#hidden" and cannot be named.
// The parse of each text is kept in its "expr" node for the life of the
// tree, so a loop step costs a plan and an execution, never a parse.
//
// Bounds: statements nest on the C++ stack only as deep as the parsed tree
// (itself bounded by the body's nesting budget, pl_limits::kNestingSteps),
// and each nested list of statements checks the stack the thread has left,
// so a thread smaller than that budget assumes answers 54001; calls of
// routines spend the engine-wide nesting budget (NestingLevel), and every
// loop iteration and statement run spends the run's step budget, whose
// probe answers the thread's cancellation flag.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/builders.h"
#include "sql/expressions/generated/records.h"
#include "sql/parser/parser.h"
#include "sql/procedural/generated/tree.h"
#include "sql/procedural/internal/generated/builders.h"
#include "sql/procedural/limits.h"
#include "sql/procedural/procedural.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr int64_t kBool = 16, kName = 19, kInt4 = 23, kText = 25, kOid = 26, kTextArray = 1009, kRecord = 2249, kVoid = 2278, kTrigger = 2279,
                  kEventTrigger = 3838, kUnknown = 705;

Value T(std::string_view s) { return Value::text(s); }
bool failed(const Value& ctx) { return f_ex_failed(ctx); }
std::string str(const Value& v) { return std::string(v.text_view()); }
std::string_view tag_of(const Value& node) {
  if (!node.is_list()) return {};
  const rt::ValueList& items = node.items();
  if (items.empty() || !items.front().is_text()) return {};
  return items.front().text_view();
}
bool tag_is(const Value& node, std::string_view tag) { return tag_of(node) == tag; }
std::string trimmed(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(text.substr(b, e - b + 1));
}

// A record or composite variable holds a record_value [types, values,
// names] or null, and its shape [names, types] once its fields are known
// (a composite's from its declaration, a record's from the last row it
// took). A bound cursor keeps its declaration in `cursor`.
struct Variable {
  Value name, type, typmod, value;
  Value shape = Value();
  // A variable declared with a domain holds its base type (type, typmod);
  // every value stored is checked against the domain.
  Value domain = Value();
  bool constant = false, not_null = false;
  Value cursor = Value(), cursor_query = Value();
};

// The variable stack. Its epoch moves whenever the stack's layout (names,
// types, shapes) may change: each push and cut, and each new shape of a
// record (reshape); a plan checked against the layout at one epoch stays
// checked until the next (State::checked).
class Vars {
 public:
  Vars() { items_.reserve(8); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Variable& operator[](size_t i) { return items_[i]; }
  const Variable& operator[](size_t i) const { return items_[i]; }
  Variable& back() { return items_.back(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void push_back(Variable v) {
    items_.push_back(std::move(v));
    ++epoch_;
  }
  // A plain variable made in its place.
  void add(const Value& name, Value type, Value typmod, const Value& value) {
    Variable& v = items_.emplace_back();
    v.name = name;
    v.type = std::move(type);
    v.typmod = std::move(typmod);
    v.value = value;
    ++epoch_;
  }
  void resize(size_t n) {
    if (n == items_.size()) return;
    items_.resize(n);
    ++epoch_;
  }
  void reshape(Variable& v, Value shape) {
    v.shape = std::move(shape);
    ++epoch_;
  }
  uint64_t epoch() const { return epoch_; }

 private:
  std::vector<Variable> items_;
  uint64_t epoch_ = 0;
};

// A kept plan of an "expr" found to hold for this run: checked in full at
// a world (State::world) and a layout epoch (Vars::epoch). While neither
// moves, nothing it was checked against can have changed. pure: its
// expression computes a value and changes nothing (changes_nothing).
// A pure expression over integers and booleans, flattened for computing
// straight from the variables (fast_eval): constants, variables, integer
// arithmetic and comparisons, AND, OR, NOT and IS [NOT] NULL. Operands
// come before the node that reads them; the last node is the result. The
// nodes are plain data, kept as the bytes of the kept plan's "fast" slot.
struct FastNode {
  enum Kind : uint8_t { kConst, kParam, kArith, kCmp, kAnd, kOr, kNot, kIsNull };
  enum Held : uint8_t { kNull, kInt, kBool };
  Kind kind = kConst;
  Held held = kNull;  // kConst: what `number` holds
  char op = 0;  // kArith: + - * / %; kCmp: = ! < l > g (<> <= >=)
  uint8_t range = 0;  // kArith: the result's type (int_range); kIsNull: 1 for IS NOT NULL
  int16_t a = -1, b = -1;  // operand nodes
  int64_t number = 0;  // kParam: the binder's position; kConst: the integer or truth
};

struct Checked {
  Value node, kept;  // held, so that no other node or plan takes their addresses
  Value output, type;  // the kept plan's expression and its type
  uint64_t epoch = 0, world = 0;
  bool pure = false;
  Value fast;  // the kept plan's flattened expression (FastNode bytes), or null
};

// A run keeps this many checked plans; past them, plans are checked in
// full at each run.
constexpr size_t kCheckedPlans = 8;

// The first kCheckedPlans checked plans of a run, made only as they are
// found: a call that checks one plan pays for one.
class CheckedPlans {
 public:
  CheckedPlans() = default;
  CheckedPlans(CheckedPlans&& other) noexcept {
    for (size_t i = 0; i < other.count_; ++i) new (slot(i)) Checked(std::move(other[i]));
    count_ = other.count_;
    other.clear();
  }
  CheckedPlans(const CheckedPlans&) = delete;
  CheckedPlans& operator=(const CheckedPlans&) = delete;
  CheckedPlans& operator=(CheckedPlans&&) = delete;
  ~CheckedPlans() { clear(); }

  size_t size() const { return count_; }
  Checked& operator[](size_t i) { return *std::launder(reinterpret_cast<Checked*>(slot(i))); }
  // A new entry, or null when all are taken.
  Checked* add() {
    if (count_ == kCheckedPlans) return nullptr;
    return new (slot(count_++)) Checked();
  }

 private:
  void* slot(size_t i) { return storage_ + i * sizeof(Checked); }
  void clear() {
    while (count_ > 0) (*this)[--count_].~Checked();
  }
  alignas(Checked) unsigned char storage_[kCheckedPlans * sizeof(Checked)];
  size_t count_ = 0;
};

struct Signal {
  bool pending = false;
  bool exit = false;
  Value label;
};

// One run of procedural code: its variables (a stack that blocks cut back
// on the way out), its result and the EXIT or CONTINUE travelling outwards.
struct State {
  Vars vars;
  Value routine_name;
  size_t params = 0;
  int64_t row_count = 0;
  Value return_value, return_type;
  bool returned = false;
  Value result_rows;  // a set-returning function's rows (rows_of), null before the first
  int64_t result_type = kVoid;
  bool set_returning = false;
  // CONTEXT: the body (its lines), "PL/pgSQL function f(integer)", and
  // whether this run has added its line to the error now travelling out.
  Value body;
  std::string signature;  // made from `proc` when first needed (signature_of)
  Value proc;
  bool context_added = false;
  std::vector<size_t> outputs;
  Signal signal;
  Value current_exception;
  int64_t savepoints = 0;  // blocks with handlers now running
  rt::Budget budget{0, nullptr};
  Value with;  // a trigger's transition tables, or null for none
  Value params_list;  // the parameter values lent to the last kept expression (Lent)
  CheckedPlans checked;  // kept plans found to hold (kept_plan_of)
  // A call of a routine: its oid and the layout epoch its variables
  // started at (kept_plan_of); -1 for any other run.
  int64_t entry_oid = -1;
  uint64_t entry_epoch = 0;
  // The variable each recent assignment statement's target named, while
  // the layout stays (assign_target).
  struct TargetSeen {
    const void* node = nullptr;
    uint64_t epoch = 0;
    size_t index = 0;
  };
  std::array<TargetSeen, 8> targets{};
  // Moves before anything runs that may change what a kept plan was
  // checked against (definitions, transaction level, settings, role): any
  // SQL statement, any expression that is not pure, any savepoint.
  uint64_t world = 0;
};

// The name of FOUND, one shared text, so that finding it and comparing
// kept plans' names meet the same object.
const Value& found_name() {
  static const Value made = [] {
    Value v = T("found");
    rt::make_immortal(v);
    return v;
  }();
  return made;
}

rt::ValueList& rows_of(State& st) {
  if (!st.result_rows.is_list()) st.result_rows = Value::list();
  return st.result_rows.items();
}

// Equal names: most are the same text, else texts of the same bytes.
bool same_name(const Value& a, const Value& b) {
  if (a.same(b)) return true;
  if (a.is_text() && b.is_text()) return a.text_view() == b.text_view();
  return rt::eq(a, b);
}

Variable* find_var(State& st, const Value& name) {
  for (size_t i = st.vars.size(); i-- > 0;) {
    if (same_name(st.vars[i].name, name)) return &st.vars[i];
  }
  return nullptr;
}

void declare(State& st, const Value& name, int64_t type, int64_t typmod, const Value& value) {
  st.vars.add(name, num(type), num(typmod), value);
}

Value composite_shape(const Value& ctx, const Value& type_oid);

// A parameter's variable, made as a declared variable of its type is: one
// of a composite type has the type's fields, one of a domain type holds the
// domain's base type and what is assigned to it is checked against the
// domain; false after the domain's error.
bool declare_param(const Value& ctx, State& st, const Value& name, int64_t type, const Value& value) {
  if (!f_ty_is_domain(num(type))) {
    declare(st, name, type, -1, value);
    st.vars.back().shape = composite_shape(ctx, num(type));
    return true;
  }
  Value base = f_ex_domain_base(ctx, type);
  if (base.is_null()) return false;
  declare(st, name, int_of(bound::resolved_type::oid(base)), int_of(bound::resolved_type::typmod(base)), value);
  st.vars.back().domain = num(type);
  return true;
}

// ---- Child statements ----------------------------------------------------------------------

// Whether the variable at index i is hidden by a later one of its name.
bool hidden_var(const State& st, size_t i) {
  for (size_t later = i + 1; later < st.vars.size(); ++later) {
    if (rt::eq(st.vars[later].name, st.vars[i].name)) return true;
  }
  return false;
}

// Calls visit(index) for each variable in the binder's numbering: the
// routine's inputs in order, then every other variable, newest first.
template <class Visit>
bool each_numbered(const State& st, Visit visit) {
  for (size_t i = 0; i < st.params && i < st.vars.size(); ++i) {
    if (!visit(i)) return false;
  }
  for (size_t i = st.vars.size(); i-- > st.params;) {
    if (!visit(i)) return false;
  }
  return true;
}

// The child context of a statement run from the body. A kept plan gives
// the parameter types and the routine scope it was made under, which it
// has just been found to match; otherwise they are made from the variables.
Value child_ctx(const Value& ctx, const State& st, const Value& kept = Value()) {
  rt::ValueList slots(ctx::kSize);
  for (size_t s : {ctx::kServer, ctx::kDatabase, ctx::kSession, ctx::kNotices, ctx::kSnapshot, ctx::kReported,
                   ctx::kEndAction, ctx::kRoleOverride, ctx::kMemory, ctx::kCommand, ctx::kDefiner}) {
    slots[s] = get(ctx, s);
  }
  rt::ValueList values, types, names, shapes;
  values.reserve(st.vars.size());
  bool make_scope = !kept.is_list();
  each_numbered(st, [&](size_t i) {
    values.push_back(st.vars[i].value);
    if (make_scope) {
      types.push_back(st.vars[i].type);
      names.push_back(hidden_var(st, i) ? T("#hidden") : st.vars[i].name);
      shapes.push_back(st.vars[i].shape);
    }
    return true;
  });
  slots[ctx::kParams] = Value::list(std::move(values));
  slots[ctx::kWith] = st.with.is_list() ? Value::list(rt::ValueList(st.with.items())) : Value::list();
  if (make_scope) {
    slots[ctx::kParamTypes] = Value::list(std::move(types));
    slots[ctx::kFunctionScope] =
        bound::routine_scope::make_long(st.routine_name, Value::list(std::move(names)), Value::list(std::move(shapes)));
  } else {
    slots[ctx::kParamTypes] = pl::kept_plan::types(kept);
    slots[ctx::kFunctionScope] = pl::kept_plan::scope(kept);
  }
  return Value::list(std::move(slots));
}

// One more line of the recorded error's CONTEXT, below those already there
// (innermost first, as PostgreSQL writes them).
void add_context(const Value& ctx, std::string_view line) {
  const Value& error = get(ctx, ctx::kError);
  if (!error.is_list()) return;
  rt::ValueList items = error.items();
  if (items.size() <= sql_error::kContext) items.resize(sql_error::kContext + 1);
  const Value& had = items[sql_error::kContext];
  items[sql_error::kContext] = T(had.is_text() && !had.text_view().empty() ? str(had) + "\n" + std::string(line)
                                                                          : std::string(line));
  put(ctx, ctx::kError, Value::list(std::move(items)));
}

// A child's failure becomes the caller's: a lock wait stays a wait, out of
// band, never an error a handler could catch.
void pass_failure(const Value& ctx, const Value& child) {
  const Value& waiting = f_ex_waiting(child);
  if (!waiting.is_null()) {
    f_ex_wait(ctx, waiting);
    return;
  }
  f_ex_fail_record(ctx, get(child, ctx::kError));
}

// The parsed statement of an "expr", parsed once and kept in the node.
Value parsed(const Value& ctx, const Value& node, std::string_view prefix) {
  const Value& cached = pl::expr::parsed(node);
  if (!cached.is_null()) return cached;
  const Value& text = pl::expr::text(node);
  Value script = f_ps_parse_script(T(std::string(prefix) + str(text)));
  const Value& error = tree::script::error(script);
  if (!error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(error), tree::error::message(error), num(0));
    return Value();
  }
  const Value& statements = tree::script::statements(script);
  if (statements.items().size() != 1) {
    ex_fail(ctx, "42601", "syntax error at or near \"" + str(text) + "\"");
    return Value();
  }
  Value statement = tree::statement::tree(statements.items().front());
  put(node, pl::expr::kParsed, statement);
  return statement;
}

struct Outcome {
  bool ok = false;
  Value rows, types, names, tag, plan;
};

// ---- Kept plans -----------------------------------------------------------------------------

// The settings a plan's binding reads besides the catalogue: who the
// statement runs as and where unqualified names are looked for.
constexpr std::string_view kKeptSettings[] = {"role", "session_authorization", "search_path"};
constexpr size_t kKeptUser = std::size(kKeptSettings);

// Equal values, tested cheaply first: most are the same object or small.
inline bool same_value(const Value& a, const Value& b) {
  if (a.same(b) || (a.is_null() && b.is_null())) return true;
  if (a.is_native() && b.is_native()) return a.as_native() == b.as_native();
  if (a.is_text() && b.is_text()) return a.text_view() == b.text_view();
  return rt::deep_equal(a, b);
}

// Calls visit(slot, value) for each kept setting the session has set, then
// for the session's user (slot kKeptUser).
template <class Visit>
void each_kept_setting(const Value& session, Visit visit) {
  for (const Value& pair : list_items(session, sess::kSettings)) {
    if (!pair.is_list() || pair.items().size() < erec::setting_entry::kSize) continue;
    const Value& name = erec::setting_entry::name(pair);
    if (!name.is_text()) continue;
    std::string_view n = name.text_view();
    for (size_t i = 0; i < std::size(kKeptSettings); ++i) {
      if (n.size() == kKeptSettings[i].size() && n == kKeptSettings[i]) visit(i, erec::setting_entry::value(pair));
    }
  }
  visit(kKeptUser, get(session, sess::kUser));
}

Value kept_settings(const Value& session) {
  rt::ValueList out(kKeptUser + 1);
  each_kept_setting(session, [&](size_t i, const Value& v) { out[i] = v; });
  return Value::list(std::move(out));
}

bool settings_match(const Value& kept, const Value& session) {
  const rt::ValueList& had = record_items(kept);
  size_t seen = 0;
  bool same = had.size() == kKeptUser + 1;
  if (same) {
    each_kept_setting(session, [&](size_t i, const Value& v) {
      seen |= size_t(1) << i;
      same = same && same_value(had[i], v);
    });
  }
  // A setting the plan saw set and the session no longer has.
  for (size_t i = 0; same && i < kKeptUser; ++i) same = (seen >> i & 1) != 0 || had[i].is_null();
  return same;
}

// The innermost transaction level of the session, whose locks a kept plan
// relies on, or null outside a transaction (nothing is kept then).
const Value& no_value() {
  static const Value none;
  return none;
}

const Value& current_level(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return no_value();
  const rt::ValueList& levels = list_items(session, sess::kLevels);
  return levels.empty() ? no_value() : levels.back();
}

const Value& catalogue_stamp(const Value& ctx) {
  const Value& server = get(ctx, ctx::kServer);
  return server.is_list() ? get(server, server::kCatalogueStamp) : no_value();
}

// Whether the variables are numbered, typed, named and shaped as the kept
// plan's binder saw them. Equal names in declaration order hide the same
// variables, so the names the binder saw need not be made again.
bool scope_matches(const State& st, const Value& kept) {
  const rt::ValueList& types = record_items(pl::kept_plan::types(kept));
  const rt::ValueList& declared = record_items(pl::kept_plan::declared(kept));
  const Value& scope = pl::kept_plan::scope(kept);
  const rt::ValueList& shapes = record_items(bound::routine_scope::shapes(scope));
  size_t n = st.vars.size();
  if (types.size() != n || declared.size() != n || shapes.size() != n ||
      !same_value(bound::routine_scope::name(scope), st.routine_name)) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!same_value(declared[i], st.vars[i].name)) return false;
  }
  size_t at = 0;
  return each_numbered(st, [&](size_t i) {
    const Variable& v = st.vars[i];
    bool ok = same_value(types[at], v.type) && same_value(shapes[at], v.shape);
    ++at;
    return ok;
  });
}

// Bound expression kinds that compute a value from their operands and
// change nothing: no call of a function, which could set a setting or
// change a definition. A record's field (r.f) is read by the position its
// shape gave, and a new shape moves the layout epoch, so the plan is
// checked again.
constexpr std::string_view kPureKinds[] = {
    bound::const_node::kTag, bound::param::kTag,   bound::arith::kTag,   bound::farith::kTag,
    bound::cmp::kTag,        bound::and_node::kTag, bound::or_node::kTag, bound::not_node::kTag,
    bound::isnull::kTag,     bound::istruth::kTag, bound::distinct::kTag, bound::case_node::kTag,
    bound::coalesce::kTag,   bound::nullif::kTag,  bound::in_list::kTag,  bound::retype::kTag,
    bound::cast::kTag,       bound::neg::kTag,     bound::concat::kTag,  bound::arrcat::kTag,
    bound::fieldsel::kTag,
};

// A bound expression of pure kinds only. The walk reads every list inside
// it as a node, constants too: a constant that looks like another node
// only makes the expression impure.
bool changes_nothing(const Value& expression) {
  const Value* stack[pl_limits::kPureWalk];
  size_t depth = 0;
  stack[depth++] = &expression;
  for (size_t seen = 0; depth > 0; ++seen) {
    if (seen == pl_limits::kPureNodes) return false;
    const Value& node = *stack[--depth];
    if (!node.is_list()) continue;
    const rt::ValueList& items = node.items();
    if (items.empty()) continue;
    if (items.front().is_text()) {
      std::string_view tag = items.front().text_view();
      bool known = false;
      for (std::string_view k : kPureKinds) known = known || k == tag;
      if (!known) return false;
    }
    for (const Value& item : items) {
      if (!item.is_list()) continue;
      if (depth == pl_limits::kPureWalk) return false;
      stack[depth++] = &item;
    }
  }
  return true;
}

// ---- Fast pure expressions ------------------------------------------------------------------

constexpr int64_t kInt2 = 21, kInt8Type = 20;

// The integer types' ranges: 1 smallint, 2 integer, 3 bigint; 0 for other types.
uint8_t int_range(const Value& type) {
  switch (int_of(type)) {
    case kInt2: return 1;
    case kInt4: return 2;
    case kInt8Type: return 3;
    default: return 0;
  }
}

bool in_range(uint8_t range, int64_t v) {
  switch (range) {
    case 1: return v >= -32768 && v <= 32767;
    case 2: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

char comparison_letter(std::string_view op) {
  if (op == "=") return '=';
  if (op == "<>" || op == "!=") return '!';
  if (op == "<") return '<';
  if (op == "<=") return 'l';
  if (op == ">") return '>';
  if (op == ">=") return 'g';
  return 0;
}

char arith_letter(std::string_view op) { return op.size() == 1 && std::string_view("+-*/%").find(op[0]) != std::string_view::npos ? op[0] : 0; }

// Appends the nodes of a bound expression to `out` and returns the index
// of its result, or -1 when it holds a kind fast_eval does not compute.
int32_t flatten(const Value& node, std::vector<FastNode>& out, size_t depth) {
  if (depth > pl_limits::kFastDepth || out.size() >= pl_limits::kFastNodes || !node.is_list()) return -1;
  std::string_view tag = tag_of(node);
  FastNode f;
  auto operand = [&](const Value& sub) { return int16_t(flatten(sub, out, depth + 1)); };
  if (tag == bound::const_node::kTag) {
    const Value& v = bound::const_node::value(node);
    f.kind = FastNode::kConst;
    if (v.is_native()) f.held = FastNode::kInt, f.number = v.as_native();
    else if (v.is_bool()) f.held = FastNode::kBool, f.number = rt::truth(v);
    else if (!v.is_null()) return -1;
  } else if (tag == bound::param::kTag) {
    f.kind = FastNode::kParam;
    f.number = int_of(bound::param::index(node));
    if (f.number < 0) return -1;
  } else if (tag == bound::retype::kTag) {
    return operand(bound::retype::operand(node));
  } else if (tag == bound::cast::kTag) {
    // An integer into another integer type: the value, within the target's range.
    f.kind = FastNode::kArith;
    f.op = '+';
    f.range = int_range(bound::cast::type(node));
    if (int_range(bound::cast::source_type(node)) == 0 || f.range == 0) return -1;
    f.a = operand(bound::cast::operand(node));
    FastNode zero;
    zero.held = FastNode::kInt;
    if (f.a < 0 || out.size() >= pl_limits::kFastNodes) return -1;
    out.push_back(zero);
    f.b = int16_t(out.size() - 1);
  } else if (tag == bound::arith::kTag) {
    const Value& op = bound::arith::op(node);
    f.kind = FastNode::kArith;
    f.op = op.is_text() ? arith_letter(op.text_view()) : 0;
    f.range = int_range(bound::arith::type(node));
    if (f.op == 0 || f.range == 0) return -1;
    f.a = operand(bound::arith::left(node));
    f.b = f.a < 0 ? -1 : operand(bound::arith::right(node));
  } else if (tag == bound::cmp::kTag) {
    const Value& op = bound::cmp::op(node);
    f.kind = FastNode::kCmp;
    f.op = op.is_text() ? comparison_letter(op.text_view()) : 0;
    if (f.op == 0 || int_range(bound::cmp::comparison_type(node)) == 0) return -1;
    f.a = operand(bound::cmp::left(node));
    f.b = f.a < 0 ? -1 : operand(bound::cmp::right(node));
  } else if (tag == bound::and_node::kTag || tag == bound::or_node::kTag) {
    bool is_and = tag == bound::and_node::kTag;
    f.kind = is_and ? FastNode::kAnd : FastNode::kOr;
    f.a = operand(is_and ? bound::and_node::left(node) : bound::or_node::left(node));
    f.b = f.a < 0 ? -1 : operand(is_and ? bound::and_node::right(node) : bound::or_node::right(node));
  } else if (tag == bound::not_node::kTag) {
    f.kind = FastNode::kNot;
    f.a = f.b = operand(bound::not_node::operand(node));
  } else if (tag == bound::isnull::kTag) {
    f.kind = FastNode::kIsNull;
    f.range = rt::truth(bound::isnull::negated(node)) ? 1 : 0;
    f.a = f.b = operand(bound::isnull::operand(node));
  } else {
    return -1;
  }
  if ((f.kind != FastNode::kConst && f.kind != FastNode::kParam && (f.a < 0 || f.b < 0)) ||
      out.size() >= pl_limits::kFastNodes) {
    return -1;
  }
  out.push_back(f);
  return int16_t(out.size() - 1);
}

// The bytes of the flattened expression, or null when it has other kinds.
Value flattened(const Value& expression) {
  std::vector<FastNode> out;
  if (flatten(expression, out, 0) < 0) return Value();
  return Value::bytes(std::string_view(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(FastNode)));
}

// A value inside fast_eval: null, an integer or a boolean.
struct FastValue {
  FastNode::Held kind = FastNode::kNull;
  int64_t i = 0;
};

// The value of the parameter at the binder's position (each_numbered).
const Value* param_at(const State& st, int64_t position) {
  size_t n = st.vars.size(), k = size_t(position);
  if (k >= n) return nullptr;
  return &st.vars[k < st.params ? k : n - 1 - (k - st.params)].value;
}

bool fast_value(const Value& v, FastValue& out) {
  if (v.is_null()) out.kind = FastNode::kNull;
  else if (v.is_native()) out.kind = FastNode::kInt, out.i = v.as_native();
  else if (v.is_bool()) out.kind = FastNode::kBool, out.i = rt::truth(v) ? 1 : 0;
  else return false;
  return true;
}

FastNode node_at(const char* bytes, int32_t i) {
  FastNode f;
  std::memcpy(&f, bytes + size_t(i) * sizeof(FastNode), sizeof(FastNode));
  return f;
}

// Node i computed as the bound expression would compute it. False when
// the values leave what it computes (an operand that is no native integer,
// an overflow, a division by zero): the expression is then computed as
// before, which gives any error.
bool fast_at(const State& st, const char* bytes, int32_t i, FastValue& out) {
  const FastNode f = node_at(bytes, i);
  switch (f.kind) {
    case FastNode::kConst:
      out.kind = f.held, out.i = f.number;
      return true;
    case FastNode::kParam: {
      const Value* v = param_at(st, f.number);
      return v != nullptr && fast_value(*v, out);
    }
    default: break;
  }
  FastValue l, r;
  if (!fast_at(st, bytes, f.a, l)) return false;
  if (f.kind == FastNode::kIsNull) {
    out.kind = FastNode::kBool, out.i = (l.kind == FastNode::kNull) != (f.range != 0);
    return true;
  }
  if (f.kind == FastNode::kNot) {
    if (l.kind == FastNode::kInt) return false;
    out = l;
    out.i = !l.i;
    return true;
  }
  if (!fast_at(st, bytes, f.b, r)) return false;
  if (f.kind == FastNode::kAnd || f.kind == FastNode::kOr) {
    if (l.kind == FastNode::kInt || r.kind == FastNode::kInt) return false;
    bool is_and = f.kind == FastNode::kAnd;
    // The value that decides (false for AND, true for OR) wins over null.
    if ((l.kind == FastNode::kBool && l.i == !is_and) || (r.kind == FastNode::kBool && r.i == !is_and)) {
      out.kind = FastNode::kBool, out.i = !is_and;
    } else if (l.kind == FastNode::kNull || r.kind == FastNode::kNull) {
      out.kind = FastNode::kNull;
    } else {
      out.kind = FastNode::kBool, out.i = is_and;
    }
    return true;
  }
  if (l.kind == FastNode::kNull || r.kind == FastNode::kNull) {
    out.kind = FastNode::kNull;
    return true;
  }
  if (l.kind != FastNode::kInt || r.kind != FastNode::kInt) return false;
  int64_t x = l.i, y = r.i, v = 0;
  if (f.kind == FastNode::kCmp) {
    bool b = false;
    switch (f.op) {
      case '=': b = x == y; break;
      case '!': b = x != y; break;
      case '<': b = x < y; break;
      case 'l': b = x <= y; break;
      case '>': b = x > y; break;
      default: b = x >= y; break;
    }
    out.kind = FastNode::kBool, out.i = b;
    return true;
  }
  // Native integers lie within +-2^53: sums and differences cannot overflow.
  switch (f.op) {
    case '+': v = x + y; break;
    case '-': v = x - y; break;
    case '*':
      if (__builtin_mul_overflow(x, y, &v)) return false;
      break;
    case '/':
      if (y == 0) return false;
      v = x / y;
      break;
    default:
      if (y == 0) return false;
      v = x % y;
      break;
  }
  if (!in_range(f.range, v)) return false;
  out.kind = FastNode::kInt, out.i = v;
  return true;
}

bool fast_eval(const State& st, const Value& fast, Value& out) {
  if (!fast.is_bytes()) return false;
  std::string_view bytes = fast.bytes_view();
  int32_t n = int32_t(bytes.size() / sizeof(FastNode));
  if (n == 0) return false;
  const FastNode root = node_at(bytes.data(), n - 1);
  if (n == 1 && root.kind == FastNode::kParam) {
    const Value* v = param_at(st, root.number);
    if (v == nullptr) return false;
    out = *v;
    return true;
  }
  FastValue v;
  if (!fast_at(st, bytes.data(), n - 1, v)) return false;
  switch (v.kind) {
    case FastNode::kNull: out = Value(); break;
    case FastNode::kInt: out = Value::integer(v.i); break;
    case FastNode::kBool: out = Value::boolean(v.i != 0); break;
  }
  return true;
}

Checked* checked_entry(State& st, const Value& node) {
  for (size_t i = 0; i < st.checked.size(); ++i) {
    if (st.checked[i].node.same(node)) return &st.checked[i];
  }
  return nullptr;
}

void mark_checked(State& st, const Value& node, const Value& kept) {
  Checked* c = checked_entry(st, node);
  if (c == nullptr) {
    c = st.checked.add();
    if (c == nullptr) return;
    c->node = node;
  }
  if (!c->kept.same(kept)) {
    c->kept = kept;
    c->output = pl::kept_plan::output(kept);
    c->type = pl::kept_plan::type(kept);
    c->pure = rt::truth(pl::kept_plan::pure(kept));
    c->fast = c->pure ? pl::kept_plan::fast(kept) : Value();
  }
  c->epoch = st.vars.epoch();
  c->world = st.world;
}

// The kept plan of a pure expression when nothing has moved since it was
// checked, else null.
const Checked* still_checked(State& st, const Value& node) {
  Checked* c = checked_entry(st, node);
  if (c == nullptr || !c->pure || c->world != st.world || c->epoch != st.vars.epoch()) return nullptr;
  return c;
}

// The plan kept in an "expr" when it was made under what holds now: the
// same definitions (stamp), the same transaction level, the same role and
// search_path, and variables of the same types, names and shapes; else
// null, and the statement is bound and planned again.
Value kept_plan_of(const Value& ctx, State& st, const Value& keep) {
  if (!keep.is_list() || keep.items().size() <= pl::expr::kPlan) return Value();
  const Value& kept = pl::expr::plan(keep);
  if (!kept.is_list()) return Value();
  const Value& level = current_level(ctx);
  if (level.is_null() || !pl::kept_plan::level(kept).same(level) ||
      !same_value(pl::kept_plan::stamp(kept), catalogue_stamp(ctx)) ||
      !same_value(pl::kept_plan::role_override(kept), get(ctx, ctx::kRoleOverride)) ||
      !settings_match(pl::kept_plan::settings(kept), get(ctx, ctx::kSession))) {
    return Value();
  }
  // A call's variables as it starts are those of its routine's
  // parameters, the same for every call while the definitions stay (stamp).
  bool at_entry = st.entry_oid >= 0 && st.vars.epoch() == st.entry_epoch;
  const Value& entry = pl::kept_plan::entry(kept);
  if (!(at_entry && entry.is_native() && entry.as_native() == st.entry_oid)) {
    if (!scope_matches(st, kept)) return Value();
    if (at_entry && !rt::is_frozen(kept)) put(kept, pl::kept_plan::kEntry, num(st.entry_oid));
  }
  mark_checked(st, keep, kept);
  return kept;
}

// Queries and row writes are kept; a utility statement is run from its
// tree each time.
bool keepable(const Value& plan) {
  const Value& kind = erec::statement_plan::kind(plan);
  if (!kind.is_text()) return false;
  std::string_view k = kind.text_view();
  return (k == "query" || k == "insert" || k == "update" || k == "delete") && !f_dm_reads_cursor(plan);
}

void keep_plan(const Value& ctx, const State& st, const Value& child, const Value& keep, const Value& param_types,
               const Value& plan, size_t named) {
  const Value& level = current_level(ctx);
  if (!keep.is_list() || rt::is_frozen(keep) || level.is_null() || !keepable(plan)) return;
  // A plan over a trigger's transition tables holds that firing's rows: the
  // same function fired for another trigger of the statement plans afresh.
  if (st.with.is_list() && !st.with.items().empty()) return;
  Value output = f_dm_simple_output(plan);
  Value type = output.is_null() ? Value()
                                : erec::column_descriptor::type(record_items(erec::statement_plan::columns(plan)).front());
  bool pure = !output.is_null() && changes_nothing(output);
  rt::ValueList declared;
  declared.reserve(st.vars.size());
  for (const Variable& v : st.vars) declared.push_back(v.name);
  Value kept = pl::kept_plan::make(catalogue_stamp(ctx), level, get(ctx, ctx::kRoleOverride),
                                   kept_settings(get(ctx, ctx::kSession)), param_types,
                                   get(child, ctx::kFunctionScope), Value::list(std::move(declared)), plan,
                                   num(int64_t(named)), output, type,
                                   Value::boolean(pure), Value(), pure ? flattened(output) : Value());
  if (keep.items().size() <= pl::expr::kPlan) keep.items().resize(pl::expr::kLongSize);
  put(keep, pl::expr::kPlan, kept);
}

// fixed_params: the statement may name no $n past the state's parameters
// (the binder makes room for any $n it meets, as a prepared statement
// infers its parameters).
// unit: the CONTEXT line of the SQL run, added to an error from running
// it. An error found while binding it goes without, as PostgreSQL gives
// those the query instead.
// keep: the "expr" whose plan is kept for the next run (null: none). A
// kept one-row expression is computed without the executor's road.
Outcome run_query(const Value& ctx, State& st, const Value& statement, bool fixed_params = false,
                  std::string_view unit = {}, const Value& keep = Value()) {
  Outcome out;
  Value kept = kept_plan_of(ctx, st, keep);
  ++st.world;
  Value child = child_ctx(ctx, st, kept);
  const Value& session = get(ctx, ctx::kSession);
  put(session, sess::kCommand, rt::r_add(get(session, sess::kCommand), num(1)));
  Value plan;
  size_t named = 0;
  if (kept.is_list()) {
    plan = pl::kept_plan::plan(kept);
    named = size_t(int_of(pl::kept_plan::named(kept)));
  } else {
    // The binder lengthens the parameter types in place: the key takes
    // them as they were given.
    Value param_types = Value::list(rt::ValueList(get(child, ctx::kParamTypes).items()));
    plan = f_dm_plan(child, statement);
    if (failed(child)) {
      pass_failure(ctx, child);
      return out;
    }
    named = get(child, ctx::kParamTypes).items().size();
    keep_plan(ctx, st, child, keep, param_types, plan, named);
  }
  if (fixed_params && named > st.params) {
    ex_fail(ctx, "42P02", "there is no parameter $" + std::to_string(named));
    return out;
  }
  const Value& output = kept.is_list() ? pl::kept_plan::output(kept) : Value();
  Value result;
  if (!output.is_null()) {
    Value value = f_dm_eval_simple(child, output);
    if (!failed(child)) result = erec::execution_result::make(Value::list({Value::list({value})}), T("SELECT 1"));
  } else {
    result = f_dm_execute_in_routine(child, plan);
  }
  if (failed(child)) {
    pass_failure(ctx, child);
    if (!unit.empty() && f_ex_waiting(ctx).is_null()) add_context(ctx, unit);
    return out;
  }
  rt::ValueList types, names;
  for (const Value& column : record_items(erec::statement_plan::columns(plan))) {
    types.push_back(erec::column_descriptor::type(column));
    names.push_back(erec::column_descriptor::name(column));
  }
  out.ok = true;
  out.rows = erec::execution_result::rows(result);
  out.types = Value::list(std::move(types));
  out.names = Value::list(std::move(names));
  out.tag = erec::execution_result::tag(result);
  out.plan = plan;
  return out;
}

struct Evaluated {
  bool ok = false;
  Value value, type;
};

// The variables' values in the binder's numbering (each_numbered),
// written over the run's own parameter list when nothing else holds it.
Value parameter_values(State& st) {
  Value values = std::move(st.params_list);
  if (!rt::is_sole_open_list(values)) values = Value::list();
  rt::ValueList& items = values.items();
  size_t n = st.vars.size(), inputs = std::min(st.params, n);
  if (items.size() != n) {
    items.clear();
    items.reserve(n);
    each_numbered(st, [&](size_t i) {
      items.push_back(st.vars[i].value);
      return true;
    });
    return values;
  }
  auto put_value = [](Value& slot, const Value& value) {
    if (!slot.same(value)) slot = value;
  };
  for (size_t i = 0; i < inputs; ++i) put_value(items[i], st.vars[i].value);
  size_t at = inputs;
  for (size_t i = n; i-- > inputs;) put_value(items[at++], st.vars[i].value);
  return values;
}

// The caller's context lent to a kept one-row expression that is not
// pure: for the time of its computation the slots a child context would
// have of its own (parameters, their types and names, the run's WITH
// queries, empty slots for what a run writes) are the expression's, and
// the caller's are back afterwards. An error, or a lock wait, stays in the caller's
// context, where passing the child's would have put it. Saves making a
// child context per loop step.
class Lent {
 public:
  Lent(const Value& ctx, State& st, const Value& kept) : ctx_(ctx) {
    lend(ctx::kParams, parameter_values(st));
    lend(ctx::kParamTypes, pl::kept_plan::types(kept));
    lend(ctx::kFunctionScope, pl::kept_plan::scope(kept));
    lend(ctx::kWith, st.with.is_list() ? st.with : Value::list());
    for (size_t s : kCleared) lend(s, Value());
  }
  // Gives the caller's slots back and keeps the parameter list for the
  // run's next expression.
  void release(State& st) {
    Value values = std::move(ref(ctx_, ctx::kParams));
    restore();
    st.params_list = std::move(values);
  }
  ~Lent() { restore(); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

 private:
  static constexpr size_t kCleared[] = {ctx::kViewDeps, ctx::kAfterRowEvents, ctx::kAccessRequests};
  static constexpr size_t kLent = 4 + std::size(kCleared);

  void lend(size_t slot, Value value) {
    Value& at = ref(ctx_, slot);
    saved_[count_++] = Saved{slot, std::move(at)};
    at = std::move(value);
  }
  void restore() {
    while (count_ > 0) {
      Saved& s = saved_[--count_];
      ref(ctx_, s.slot) = std::move(s.value);
    }
  }

  struct Saved {
    size_t slot = 0;
    Value value;
  };
  const Value& ctx_;
  Saved saved_[kLent];
  size_t count_ = 0;
};

// The row environment of an expression without rows, which no
// evaluation writes (frozen) and every run shares (immortal).
const Value& empty_env() {
  static const Value made = [] {
    Value env = f_ex_env(Value::list(), Value(), Value());
    rt::freeze(env);
    rt::make_immortal(env);
    return env;
  }();
  return made;
}

// The caller's parameters lent to a pure expression: the only slot of
// the context it reads that a child context would have of its own.
class LentParams {
 public:
  LentParams(const Value& ctx, State& st) : slot_(ref(ctx, ctx::kParams)), st_(st) {
    saved_ = std::move(slot_);
    slot_ = parameter_values(st);
  }
  ~LentParams() {
    st_.params_list = std::move(slot_);
    slot_ = std::move(saved_);
  }
  LentParams(const LentParams&) = delete;
  LentParams& operator=(const LentParams&) = delete;

 private:
  Value& slot_;
  State& st_;
  Value saved_;
};

// A kept one-row expression: its value computed straight from the bound
// expression, as its plan would make its one row. A pure one reads no
// table, calls nothing and cannot be cancelled midway, so it takes
// neither a command number nor the statement road's guards.
Evaluated eval_kept(const Value& ctx, State& st, const Value& kept, bool pure) {
  Evaluated out;
  const Value& output = pl::kept_plan::output(kept);
  Value value;
  if (pure && fast_eval(st, pl::kept_plan::fast(kept), value)) {
    out.ok = true;
    out.value = std::move(value);
    out.type = pl::kept_plan::type(kept);
    return out;
  }
  if (pure) {
    LentParams lent(ctx, st);
    value = f_ex_eval(ctx, output, empty_env());
  } else {
    const Value& session = get(ctx, ctx::kSession);
    put(session, sess::kCommand, rt::r_add(get(session, sess::kCommand), num(1)));
    Lent lent(ctx, st, kept);
    value = f_dm_eval_simple(ctx, output);
    lent.release(st);
  }
  if (failed(ctx)) return out;
  out.ok = true;
  out.value = std::move(value);
  out.type = pl::kept_plan::type(kept);
  return out;
}

Evaluated eval(const Value& ctx, State& st, const Value& node) {
  Evaluated out;
  if (node.is_null()) return out;
  if (const Checked* c = still_checked(st, node)) {
    const Value& output = c->output;
    if (fast_eval(st, c->fast, out.value)) {
      out.ok = true;
      out.type = c->type;
      return out;
    }
    {
      LentParams lent(ctx, st);
      out.value = f_ex_eval(ctx, output, empty_env());
    }
    if (failed(ctx)) {
      out.value = Value();
      return out;
    }
    out.ok = true;
    out.type = c->type;
    return out;
  }
  Value statement = parsed(ctx, node, "SELECT ");
  if (failed(ctx)) return out;
  Value kept = kept_plan_of(ctx, st, node);
  if (kept.is_list() && !pl::kept_plan::output(kept).is_null()) {
    const Checked* c = checked_entry(st, node);
    bool pure = c != nullptr && c->pure && c->kept.same(kept);
    if (!pure) ++st.world;
    return eval_kept(ctx, st, kept, pure);
  }
  Outcome q = run_query(ctx, st, statement, false, {}, node);
  if (!q.ok) return out;
  size_t columns = q.types.items().size();
  if (columns != 1) {
    ex_fail(ctx, "42601", "query \"SELECT " + str(pl::expr::text(node)) + "\" returned " + std::to_string(columns) +
                              " columns");
    return out;
  }
  const rt::ValueList& rows = q.rows.items();
  if (rows.size() > 1) {
    ex_fail(ctx, "21000", "query \"SELECT " + str(pl::expr::text(node)) + "\" returned more than one row");
    return out;
  }
  out.ok = true;
  out.type = q.types.items().front();
  if (!rows.empty()) out.value = rows.front().items().front();
  return out;
}

bool eval_bool(const Value& ctx, State& st, const Value& node) {
  Evaluated e = eval(ctx, st, node);
  return e.ok && e.value.is_bool() && rt::truth(e.value);
}

// The text form of a value of the type, or null for null.
// regclass and its kin print the object's name, as the session sees it.
Value as_text(const Value& ctx, const Value& type, const Value& value) {
  if (value.is_null()) return Value();
  if (value.is_text() && rt::eq(type, num(kText))) return value;
  if (f_ty_is_reg(type)) return f_ca_reg_name(ctx, type, value);
  return f_ty_out(type, value);
}

Value eval_text(const Value& ctx, State& st, const Value& node) {
  Evaluated e = eval(ctx, st, node);
  if (!e.ok) return Value();
  return as_text(ctx, e.type, e.value);
}

// The value converted as an explicit cast would, for storing into a
// variable or a result; null after the conversion's error.
Value cast(const Value& ctx, const Value& value, const Value& from, const Value& to) {
  if (value.is_null() || (from.is_native() && to.is_native() && from.as_native() == to.as_native()) ||
      rt::eq(from, to) || int_of(to) == kRecord || int_of(to) == kUnknown) {
    return value;
  }
  return f_ex_proc_value(ctx, value, from, to);
}

// A value converted for storing in a variable: to its type, then to its
// typmod as an assignment does (a numeric rounds or overflows, a text too
// long fails), then through its domain's checks. Null after the error.
Value stored_value(const Value& ctx, const Variable& v, const Value& value, const Value& from) {
  Value out = cast(ctx, value, from, v.type);
  if (!failed(ctx) && !out.is_null() && v.typmod.is_int() && int_of(v.typmod) >= 0) {
    out = ex_take(ctx, f_ty_cast_tz(out, v.type, v.type, v.typmod, Value::boolean(false), f_ex_offset(ctx)));
  }
  if (failed(ctx)) return Value();
  if (!v.domain.is_int()) return out;
  Value checked = f_ex_domain_wrap(ctx, f_ex_const(int_of(v.type), out), int_of(v.domain));
  if (!failed(ctx)) f_ex_eval(ctx, checked, bound::row_environment::make(Value::list(), Value(), Value()));
  return failed(ctx) ? Value() : out;
}

// ---- Records ---------------------------------------------------------------------------------------

// A value converted for a record field declared as `to`. A domain's field
// holds the base type's value that the domain accepts: its NOT NULL and
// checks apply to a null too, which a cast passes through. A value already
// of the domain was checked when it took it. Null after the error.
Value fit_row(const Value& ctx, const Value& shape, const Value& row);

Value to_field(const Value& ctx, const Value& value, const Value& from, const Value& to) {
  // A row made without a type takes a composite field's fields by position,
  // as a row variable does; the catalogue keeps composites acyclic, so this
  // descends no deeper than the field's type nests.
  if (value.is_list() && int_of(from) == kRecord && f_ty_is_record(to) && int_of(to) != kRecord) {
    Value shape = composite_shape(ctx, to);
    if (shape.is_list()) return fit_row(ctx, shape, value);
  }
  if (!f_ty_is_domain(to) || rt::eq(from, to)) return cast(ctx, value, from, to);
  Value base = f_ex_domain_base(ctx, int_of(to));
  if (base.is_null()) return Value();
  int64_t held = int_of(bound::resolved_type::oid(base));
  Value out = cast(ctx, value, from, num(held));
  if (failed(ctx)) return Value();
  Value checked = f_ex_domain_wrap(ctx, f_ex_const(held, out), int_of(to));
  if (!failed(ctx)) f_ex_eval(ctx, checked, bound::row_environment::make(Value::list(), Value(), Value()));
  return failed(ctx) ? Value() : out;
}

// A result row's values as fields of the declared types: a domain's
// field must meet the domain. False after the error.
bool check_fields(const Value& ctx, rt::ValueList& values, const rt::ValueList& from, const rt::ValueList& declared) {
  for (size_t i = 0; i < values.size() && i < declared.size(); ++i) {
    if (!f_ty_is_domain(declared[i])) continue;
    values[i] = to_field(ctx, values[i], i < from.size() ? from[i] : declared[i], declared[i]);
    if (failed(ctx)) return false;
  }
  return true;
}

Value copy_list(const Value& list) { return Value::list(rt::ValueList(list.items())); }

bool is_row(const Value& value, const Value& type) { return value.is_list() && f_ty_is_record(type); }

// The fields [names, types] of a composite type, a user row type or a
// table's, or null for record and every other type.
Value composite_shape(const Value& ctx, const Value& type_oid) {
  if (int_of(type_oid) == kRecord || !f_ty_is_record(type_oid)) return Value();
  rt::ValueList names, types;
  Value user = f_mv_type_by_oid(ctx, type_oid);
  const Value& kind = user.is_list() ? get(user, type::kKind) : Value();
  if (kind.is_text() && kind.text_view() == "c") {
    for (const Value& a : record_items(get(user, type::kFields))) {
      names.push_back(get(a, composite_attribute::kName));
      types.push_back(get(a, composite_attribute::kType));
    }
  } else {
    Value relation = f_ca_table_of_type(ctx, type_oid);
    if (relation.is_null()) return Value();
    for (const Value& c : record_items(get(relation, rel::kColumns))) {
      if (rt::truth(get(c, column::kDropped))) continue;
      names.push_back(get(c, column::kName));
      // A column of a domain type declares the domain, which its field checks.
      const Value& domain = late_slot(c, column::kDomain);
      types.push_back(domain.is_int() && int_of(domain) != 0 ? domain : get(c, column::kType));
    }
  }
  return bound::routine_shape::make(Value::list(std::move(names)), Value::list(std::move(types)));
}

// The types a record of the shape's fields carries: a domain's field holds
// its base type, as every record value does (the domain checks what the
// field takes). Null after the domain's error.
Value held_types(const Value& ctx, const Value& shape) {
  rt::ValueList out;
  for (const Value& type : record_items(bound::routine_shape::types(shape))) {
    Value held = f_ex_held_type(ctx, type);
    if (held.is_null()) return Value();
    out.push_back(held);
  }
  return Value::list(std::move(out));
}

// The row's values converted by position to the fields of a shape: a
// missing value is null and surplus ones are dropped, as PostgreSQL fills a
// row variable. Null after a failed conversion.
Value fit_row(const Value& ctx, const Value& shape, const Value& row) {
  const rt::ValueList& names = record_items(bound::routine_shape::names(shape));
  const rt::ValueList& types = record_items(bound::routine_shape::types(shape));
  const rt::ValueList& from_types = record_items(bound::record_value::types(row));
  const rt::ValueList& values = record_items(bound::record_value::values(row));
  rt::ValueList out;
  for (size_t i = 0; i < names.size(); ++i) {
    Value v = i < values.size() ? values[i] : Value();
    if (i < values.size() && i < from_types.size()) {
      v = to_field(ctx, v, from_types[i], types[i]);
    } else if (f_ty_is_domain(types[i])) {
      v = to_field(ctx, v, Value(), types[i]);
    }
    if (failed(ctx)) return Value();
    out.push_back(v);
  }
  Value held = held_types(ctx, shape);
  if (held.is_null()) return Value();
  return bound::record_value::make(held, Value::list(std::move(out)), copy_list(bound::routine_shape::names(shape)));
}

// A whole value into a record or composite variable: a record takes the
// row's own fields, a composite converts them to its own; false after an
// error.
bool store_row(const Value& ctx, State& st, Variable& v, const Evaluated& e) {
  if (e.value.is_null()) {
    v.value = Value();
    return true;
  }
  if (!is_row(e.value, e.type)) {
    ex_fail(ctx, "42804", int_of(v.type) == kRecord ? "cannot assign non-composite value to a record variable"
                                                    : "cannot assign non-composite value to a row variable");
    return false;
  }
  if (int_of(v.type) == kRecord) {
    v.value = e.value;
    st.vars.reshape(v, bound::routine_shape::make(copy_list(bound::record_value::names(e.value)),
                                                  copy_list(bound::record_value::types(e.value))));
    return true;
  }
  if (!v.shape.is_list()) {
    ex_fail(ctx, "42704", "type " + str(f_ty_name(v.type)) + " has no fields");
    return false;
  }
  Value fitted = fit_row(ctx, v.shape, e.value);
  if (failed(ctx)) return false;
  v.value = fitted;
  return true;
}

// ---- Declarations ------------------------------------------------------------------------------

// The text trimmed and lower-cased, as a declaration's words compare.
std::string lowered(std::string_view text) {
  std::string out = trimmed(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// The oid and typmod of a declared type text; false after its error.
bool resolve_type(const Value& ctx, const Value& text, int64_t& oid, int64_t& typmod) {
  if (lowered(text.text_view()) == "record") {
    oid = kRecord;
    typmod = -1;
    return true;
  }
  LexResult lexed = lex(text);
  if (!lexed.error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(lexed.error), tree::error::message(lexed.error), num(0));
    return false;
  }
  ParserState s = f_ps_new(std::move(lexed.tokens), text);
  Value written = f_ps_typename(s);
  if (f_ps_has_error(s)) {
    f_ex_fail(ctx, tree::error::sqlstate(s.error), tree::error::message(s.error), num(0));
    return false;
  }
  Value resolved = f_ex_resolve_type(ctx, written);
  if (failed(ctx)) return false;
  if (!rt::truth(rec::conversion::ok(resolved))) {
    f_ex_fail_pair(ctx, rec::conversion::value(resolved), num(0));
    return false;
  }
  const Value& type = rec::conversion::value(resolved);
  oid = int_of(bound::resolved_type::oid(type));
  typmod = int_of(bound::resolved_type::typmod(type));
  return true;
}

// name%TYPE, table.column%TYPE and table%ROWTYPE: the type, typmod and
// shape they copy. A reference that names nothing is refused as
// PostgreSQL refuses it, at the "%".
bool resolve_ref(const Value& ctx, State& st, const Value& ref, int64_t& oid, int64_t& typmod, Value& shape) {
  std::string text = lowered(pl::type_ref::text(ref).text_view());
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    size_t dot = text.find('.', at);
    parts.push_back(text.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  for (std::string& part : parts) {
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
  }
  bool rowtype = pl::type_ref::detail(ref).is_text() && pl::type_ref::detail(ref).text_view() == "rowtype";
  if (rowtype || parts.size() >= 2) {
    const std::string& table = rowtype ? parts.back() : parts[parts.size() - 2];
    Value relation = f_mv_find_table(ctx, T(table));
    if (relation.is_null()) {
      ex_fail(ctx, "42P01", "relation \"" + (rowtype ? text : table) + "\" does not exist");
      return false;
    }
    if (rowtype) {
      oid = int_of(get(get(relation, rel::kRowTypes), image_types::kRowType));
      typmod = -1;
      return true;
    }
    int64_t index = f_dm_column_index(relation, T(parts.back()));
    if (index < 0) {
      ex_fail(ctx, "42601", "syntax error at or near \"%\"");
      return false;
    }
    const Value& column_record = get(get(relation, rel::kColumns), static_cast<size_t>(index));
    oid = int_of(get(column_record, column::kType));
    typmod = int_of(get(column_record, column::kTypmod));
    return true;
  }
  Variable* v = find_var(st, T(parts.front()));
  if (v == nullptr) {
    ex_fail(ctx, "42601", "syntax error at or near \"%\"");
    return false;
  }
  oid = int_of(v->type);
  typmod = int_of(v->typmod);
  shape = v->shape;
  return true;
}

void run_decl(const Value& ctx, State& st, const Value& decl) {
  if (tag_is(decl, pl::alias_decl::kTag)) {
    const Value& referent = pl::alias_decl::referent(decl);
    const Value& what = pl::referent::value(referent);
    Variable* found = nullptr;
    std::string written;
    if (pl::referent::kind(referent).text_view() == "param") {
      int64_t n = int_of(what);
      if (n >= 1 && static_cast<size_t>(n) <= st.params) found = &st.vars[static_cast<size_t>(n - 1)];
      written = "$" + std::to_string(n);
    } else {
      found = find_var(st, what);
      written = str(what);
    }
    if (found == nullptr) {
      ex_fail(ctx, "42704", "variable \"" + written + "\" does not exist");
      return;
    }
    Variable copy = *found;
    copy.name = pl::alias_decl::name(decl);
    st.vars.push_back(copy);
    return;
  }
  if (tag_is(decl, pl::cursor_decl::kTag)) {
    const Value& name = pl::cursor_decl::name(decl);
    Variable v{name, num(1790), num(-1), name};
    v.cursor = decl;
    v.cursor_query = pl::expr::make(pl::cursor_decl::query(decl), Value());
    st.vars.push_back(v);
    return;
  }
  const Value& type_ref = pl::var_decl::type(decl);
  int64_t oid = 0, typmod = -1;
  Value shape;
  if (pl::type_ref::kind(type_ref).text_view() != "type") {
    if (!resolve_ref(ctx, st, type_ref, oid, typmod, shape)) return;
  } else if (!resolve_type(ctx, pl::type_ref::text(type_ref), oid, typmod)) {
    return;
  }
  Value domain;
  if (f_ty_is_domain(num(oid))) {
    Value base = f_ex_domain_base(ctx, oid);
    if (base.is_null()) return;
    domain = num(oid);
    oid = int_of(bound::resolved_type::oid(base));
    typmod = int_of(bound::resolved_type::typmod(base));
  }
  if (shape.is_null()) shape = composite_shape(ctx, num(oid));
  const Value& name = pl::var_decl::name(decl);
  Variable v{name, num(oid), num(typmod), Value(), shape};
  v.domain = domain;
  const Value& default_value = pl::var_decl::default_value(decl);
  if (!default_value.is_null()) {
    Evaluated e = eval(ctx, st, default_value);
    if (!e.ok) return;
    if (f_ty_is_record(v.type)) {
      if (!store_row(ctx, st, v, e)) return;
    } else {
      v.value = stored_value(ctx, v, e.value, e.type);
    }
    if (failed(ctx)) return;
  } else if (v.domain.is_int()) {
    stored_value(ctx, v, Value(), num(oid));
    if (failed(ctx)) return;
  }
  bool not_null = rt::truth(pl::var_decl::not_null(decl));
  if (not_null && v.value.is_null()) {
    ex_fail(ctx, "22004", "null value cannot be assigned to variable \"" + str(name) + "\" declared NOT NULL");
    return;
  }
  v.constant = rt::truth(pl::var_decl::constant(decl));
  v.not_null = not_null;
  st.vars.push_back(v);
}

// ---- Statements -------------------------------------------------------------------------------------

void run(const Value& ctx, State& st, const Value& node);
void add_statement_context(const Value& ctx, State& st, const Value& node, std::string_view during = {});
void set_found(State& st, bool found);

// One step of the run's budget; false once it is spent. Spending also
// probes the thread's cancellation flag, so a cancelled run unwinds from
// inside any loop.
bool step(const Value& ctx, State& st) {
  if (!st.budget.affords(1)) {
    ex_fail(ctx, "54000", "procedural code exceeded its step budget");
    return false;
  }
  st.budget.spend();
  return true;
}

void run_list(const Value& ctx, State& st, const Value& list) {
  // Statements nest as deep as the parser let them; on a thread whose
  // stack is smaller than its budget assumes they end with 54001 here.
  if (!list.is_list() || !f_ex_stack_enter(ctx)) return;
  for (const Value& node : list.items()) {
    if (failed(ctx) || st.returned || st.signal.pending) return;
    if (!step(ctx, st)) return;
    run(ctx, st, node);
  }
}

// A trigger's NEW and OLD are held twice: the record, and one variable per
// column named "new.<column>" that the binder finds for new.<column>. An
// assignment to a field writes both. False when the name is no trigger
// row: the field is then a record variable's.
bool assign_trigger_field(const Value& ctx, State& st, const Value& name, const Value& field, const Evaluated& e) {
  Variable* whole = find_var(st, name);
  Variable* v = find_var(st, T(str(name) + "." + str(field)));
  if (whole == nullptr || v == nullptr) return false;
  if (!whole->value.is_list()) {
    ex_fail(ctx, "55000", "record \"" + str(name) + "\" is not assigned yet");
    return true;
  }
  Value value = cast(ctx, e.value, e.type, v->type);
  if (failed(ctx)) return true;
  v->value = value;
  const rt::ValueList& names = bound::record_value::names(whole->value).items();
  Value values = Value::list(rt::ValueList(bound::record_value::values(whole->value).items()));
  for (size_t k = 0; k < names.size(); ++k) {
    if (rt::eq(names[k], field)) values.items()[k] = value;
  }
  whole->value = bound::record_value::make(bound::record_value::types(whole->value), values,
                                           bound::record_value::names(whole->value));
  return true;
}

Variable* known_var(const Value& ctx, State& st, const Value& name) {
  Variable* v = find_var(st, name);
  if (v == nullptr) ex_fail(ctx, "42601", "\"" + str(name) + "\" is not a known variable");
  return v;
}

// r.f := value: a new record_value with the field converted to its type;
// the variable keeps its old row when the conversion fails.
void assign_field(const Value& ctx, Variable& v, const Value& field, const Evaluated& e) {
  if (!v.shape.is_list()) {
    if (int_of(v.type) == kRecord) {
      f_ex_fail_full(ctx, T("55000"), T("record \"" + str(v.name) + "\" is not assigned yet"), num(0),
                     T("The tuple structure of a not-yet-assigned record is indeterminate."), Value());
    } else {
      ex_fail(ctx, "42601", "\"" + str(v.name) + "\" is not a known variable");
    }
    return;
  }
  const rt::ValueList& names = record_items(bound::routine_shape::names(v.shape));
  const rt::ValueList& types = record_items(bound::routine_shape::types(v.shape));
  size_t k = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (rt::eq(names[i], field)) k = i;
  }
  if (k == names.size()) {
    ex_fail(ctx, "42703", "record \"" + str(v.name) + "\" has no field \"" + str(field) + "\"");
    return;
  }
  Value converted = to_field(ctx, e.value, e.type, types[k]);
  if (failed(ctx)) return;
  Value held = held_types(ctx, v.shape);
  if (held.is_null()) return;
  rt::ValueList values = v.value.is_list() ? record_items(bound::record_value::values(v.value))
                                           : rt::ValueList(names.size());
  values.resize(names.size());
  values[k] = converted;
  v.value =
      bound::record_value::make(held, Value::list(std::move(values)), copy_list(bound::routine_shape::names(v.shape)));
}

// The variable a plain target of the body's tree names: found by name once
// per layout epoch, then by its place.
Variable* tree_target_var(const Value& ctx, State& st, const Value& target, const Value& name) {
  const void* node = target.object();
  State::TargetSeen& seen = st.targets[(reinterpret_cast<uintptr_t>(node) >> 4) % st.targets.size()];
  if (seen.node == node && seen.epoch == st.vars.epoch() && seen.index < st.vars.size()) return &st.vars[seen.index];
  Variable* v = known_var(ctx, st, name);
  if (v != nullptr) seen = State::TargetSeen{node, st.vars.epoch(), size_t(v - &st.vars[0])};
  return v;
}

// in_tree: the target belongs to the body's tree, which outlives the run
// (an assignment statement's), so its variable may be remembered.
void assign(const Value& ctx, State& st, const Value& target, const Evaluated& e, bool in_tree = false) {
  const Value& name = pl::target::name(target);
  bool field = target.items().size() > pl::target::kField;
  if (field && assign_trigger_field(ctx, st, name, pl::target::field(target), e)) {
    return;
  }
  Variable* v = in_tree && !field ? tree_target_var(ctx, st, target, name) : known_var(ctx, st, name);
  if (v == nullptr) return;
  if (v->constant) {
    ex_fail(ctx, "22005", "variable \"" + str(name) + "\" is declared CONSTANT");
    return;
  }
  if (field) {
    assign_field(ctx, *v, pl::target::field(target), e);
    return;
  }
  if (v->not_null && e.value.is_null()) {
    ex_fail(ctx, "22004", "null value cannot be assigned to variable \"" + str(name) + "\" declared NOT NULL");
    return;
  }
  if (f_ty_is_record(v->type)) {
    store_row(ctx, st, *v, e);
    return;
  }
  Value value = stored_value(ctx, *v, e.value, e.type);
  if (failed(ctx)) return;
  v->value = value;
}

// A row (null for none) into INTO or loop targets: a single record or
// composite variable takes it whole, other targets take its columns in
// order (null past its end). False after an error.
// declared: the query's column types with the domains its columns keep
// (record_declared), which a record variable's fields declare; null for
// the types themselves.
bool assign_row(const Value& ctx, State& st, const Value& targets, const Value& row, const Value& names,
                const Value& types, const Value& declared = Value()) {
  const rt::ValueList& list = targets.items();
  if (list.size() == 1 && list.front().items().size() == 1) {
    Variable* v = find_var(st, pl::target::name(list.front()));
    if (v != nullptr && f_ty_is_record(v->type)) {
      if (row.is_null() && int_of(v->type) == kRecord && !v->constant) {
        st.vars.reshape(*v, bound::routine_shape::make(copy_list(names), copy_list(types)));
      }
      Evaluated e;
      e.ok = true;
      e.type = num(kRecord);
      if (!row.is_null()) e.value = bound::record_value::make(copy_list(types), copy_list(row), copy_list(names));
      assign(ctx, st, list.front(), e);
      if (!failed(ctx) && !declared.is_null() && int_of(v->type) == kRecord && !v->constant) {
        st.vars.reshape(*v, bound::routine_shape::make(copy_list(names), copy_list(declared)));
      }
      return !failed(ctx);
    }
  }
  for (size_t i = 0; i < list.size() && !failed(ctx); ++i) {
    Evaluated e;
    e.ok = true;
    bool present = row.is_list() && i < row.items().size();
    e.type = present && i < types.items().size() ? types.items()[i] : num(kUnknown);
    if (present) e.value = row.items()[i];
    assign(ctx, st, list[i], e);
  }
  return !failed(ctx);
}

// Whether a loop takes the pending signal (then cleared) and whether it
// ends the loop.
bool loop_signal(State& st, const Value& label, bool& end_loop) {
  end_loop = false;
  if (!st.signal.pending) return false;
  bool mine = st.signal.label.is_null() || (label.is_text() && rt::eq(st.signal.label, label));
  if (!mine) {
    end_loop = true;
    return false;
  }
  end_loop = st.signal.exit;
  st.signal = Signal{};
  return true;
}

// Runs a loop body once; false when the loop ends here.
bool loop_body(const Value& ctx, State& st, const Value& label, const Value& body) {
  if (!step(ctx, st)) return false;
  run_list(ctx, st, body);
  if (failed(ctx) || st.returned) return false;
  bool end_loop = false;
  loop_signal(st, label, end_loop);
  return !end_loop;
}

void run_loop(const Value& ctx, State& st, const Value& node) {
  bool is_while = tag_is(node, pl::while_stmt::kTag);
  const Value& label = is_while ? pl::while_stmt::label(node) : pl::loop_stmt::label(node);
  const Value& body = is_while ? pl::while_stmt::statements(node) : pl::loop_stmt::statements(node);
  while (!failed(ctx)) {
    if (is_while && !eval_bool(ctx, st, pl::while_stmt::condition(node))) return;
    if (failed(ctx) || !loop_body(ctx, st, label, body)) return;
  }
}

// A FOR bound as int4: 22003 when it leaves int4, as the loop variable is
// an integer.
bool int_bound(const Value& ctx, State& st, const Value& node, const char* what, int64_t& out) {
  Evaluated e = eval(ctx, st, node);
  if (!e.ok) return false;
  if (e.value.is_null()) {
    ex_fail(ctx, "22004", std::string(what) + " of FOR loop cannot be null");
    return false;
  }
  Value v = cast(ctx, e.value, e.type, num(kInt4));
  if (failed(ctx)) return false;
  out = int_of(v);
  return true;
}

void run_fori(const Value& ctx, State& st, const Value& node) {
  int64_t lower = 0, upper = 0, by = 1;
  if (!int_bound(ctx, st, pl::fori::lower(node), "lower bound", lower)) return;
  if (!int_bound(ctx, st, pl::fori::upper(node), "upper bound", upper)) return;
  if (!pl::fori::step(node).is_null()) {
    if (!int_bound(ctx, st, pl::fori::step(node), "BY value", by)) return;
    if (by <= 0) {
      ex_fail(ctx, "22023", "BY value of FOR loop must be greater than zero");
      return;
    }
  }
  bool reverse = rt::truth(pl::fori::reverse(node));
  size_t mark = st.vars.size();
  declare(st, pl::fori::name(node), kInt4, -1, Value());
  // The values stay within int4: the loop ends before its variable would
  // leave the range, as the next value is computed in 64 bits.
  bool ran = false;
  for (int64_t i = lower; reverse ? i >= upper : i <= upper; i += reverse ? -by : by) {
    st.vars[mark].value = num(i);
    ran = true;
    if (!loop_body(ctx, st, pl::fori::label(node), pl::fori::statements(node))) break;
  }
  st.vars.resize(mark);
  set_found(st, ran);
}

void run_if(const Value& ctx, State& st, const Value& node) {
  for (const Value& branch : pl::if_stmt::branches(node).items()) {
    if (failed(ctx)) return;
    if (eval_bool(ctx, st, pl::if_branch::condition(branch))) {
      run_list(ctx, st, pl::if_branch::statements(branch));
      return;
    }
  }
  if (!failed(ctx)) run_list(ctx, st, pl::if_stmt::otherwise(node));
}

void run_case(const Value& ctx, State& st, const Value& node) {
  const Value& selector = pl::case_stmt::selector(node);
  size_t mark = st.vars.size();
  if (!selector.is_null()) {
    Evaluated e = eval(ctx, st, selector);
    if (!e.ok) return;
    st.vars.push_back(Variable{T("#case"), e.type, num(-1), e.value});
  }
  bool taken = false;
  for (const Value& arm : pl::case_stmt::arms(node).items()) {
    for (const Value& value : pl::case_arm::values(arm).items()) {
      if (failed(ctx) || taken) break;
      if (selector.is_null()) {
        taken = eval_bool(ctx, st, value);
      } else {
        // The selector is compared as the binder compares "#case" = value.
        Value compare = pl::expr::make(T("\"#case\" = (" + str(pl::expr::text(value)) + ")"), Value());
        taken = eval_bool(ctx, st, compare);
      }
      if (taken && !failed(ctx)) run_list(ctx, st, pl::case_arm::statements(arm));
    }
    if (taken || failed(ctx)) break;
  }
  if (!taken && !failed(ctx)) {
    const Value& otherwise = pl::case_stmt::otherwise(node);
    if (otherwise.is_null()) {
      f_ex_fail_full(ctx, T("20000"), T("case not found"), num(0), Value(), T("CASE statement is missing ELSE part."));
      st.vars.resize(mark);
      return;
    }
    run_list(ctx, st, otherwise);
  }
  st.vars.resize(mark);
}

void run_return(const Value& ctx, State& st, const Value& node) {
  const Value& value = pl::return_stmt::value(node);
  // A set-returning function's rows come from RETURN NEXT and RETURN QUERY.
  if (!value.is_null() && !st.set_returning) {
    Evaluated e = eval(ctx, st, value);
    if (!e.ok) return;
    if (!e.value.is_null() && st.outputs.empty() && f_ty_is_record(num(st.result_type)) && !is_row(e.value, e.type)) {
      ex_fail(ctx, "42804", "cannot return non-composite value from function returning composite type");
      return;
    }
    st.return_value = e.value;
    st.return_type = e.type;
  }
  st.returned = true;
}

// The condition-name table: names and their SQLSTATEs, in search order.
struct ConditionName {
  std::string_view name, code;
};
constexpr ConditionName kConditions[] = {
    {"unique_violation", "23505"},
    {"foreign_key_violation", "23503"},
    {"not_null_violation", "23502"},
    {"check_violation", "23514"},
    {"exclusion_violation", "23P01"},
    {"integrity_constraint_violation", "23000"},
    {"division_by_zero", "22012"},
    {"numeric_value_out_of_range", "22003"},
    {"invalid_text_representation", "22P02"},
    {"string_data_right_truncation", "22001"},
    {"null_value_not_allowed", "22004"},
    {"invalid_parameter_value", "22023"},
    {"datetime_field_overflow", "22008"},
    {"invalid_datetime_format", "22007"},
    {"data_exception", "22000"},
    {"raise_exception", "P0001"},
    {"no_data_found", "P0002"},
    {"too_many_rows", "P0003"},
    {"assert_failure", "P0004"},
    {"plpgsql_error", "P0000"},
    {"undefined_table", "42P01"},
    {"undefined_column", "42703"},
    {"undefined_function", "42883"},
    {"undefined_object", "42704"},
    {"duplicate_table", "42P07"},
    {"duplicate_object", "42710"},
    {"duplicate_column", "42701"},
    {"syntax_error", "42601"},
    {"insufficient_privilege", "42501"},
    {"feature_not_supported", "0A000"},
    {"serialization_failure", "40001"},
    {"deadlock_detected", "40P01"},
    {"lock_not_available", "55P03"},
    {"object_in_use", "55006"},
    {"case_not_found", "20000"},
    {"invalid_transaction_state", "25000"},
    {"read_only_sql_transaction", "25006"},
    {"cardinality_violation", "21000"},
    {"dependent_objects_still_exist", "2BP01"},
    {"wrong_object_type", "42809"},
    {"datatype_mismatch", "42804"},
    {"invalid_escape_sequence", "22025"},
    {"array_subscript_error", "2202E"},
    {"character_not_in_repertoire", "22021"},
    {"query_canceled", "57014"},
    // The rest of PostgreSQL's condition names, by code: a handler naming any
    // of them catches what PostgreSQL's would.
    {"sql_statement_not_yet_complete", "03000"},
    {"connection_exception", "08000"},
    {"sqlclient_unable_to_establish_sqlconnection", "08001"},
    {"connection_does_not_exist", "08003"},
    {"sqlserver_rejected_establishment_of_sqlconnection", "08004"},
    {"connection_failure", "08006"},
    {"transaction_resolution_unknown", "08007"},
    {"protocol_violation", "08P01"},
    {"triggered_action_exception", "09000"},
    {"invalid_transaction_initiation", "0B000"},
    {"locator_exception", "0F000"},
    {"invalid_locator_specification", "0F001"},
    {"invalid_grantor", "0L000"},
    {"invalid_grant_operation", "0LP01"},
    {"invalid_role_specification", "0P000"},
    {"diagnostics_exception", "0Z000"},
    {"stacked_diagnostics_accessed_without_active_handler", "0Z002"},
    {"null_value_no_indicator_parameter", "22002"},
    {"error_in_assignment", "22005"},
    {"invalid_time_zone_displacement_value", "22009"},
    {"escape_character_conflict", "2200B"},
    {"invalid_use_of_escape_character", "2200C"},
    {"invalid_escape_octet", "2200D"},
    {"zero_length_character_string", "2200F"},
    {"most_specific_type_mismatch", "2200G"},
    {"sequence_generator_limit_exceeded", "2200H"},
    {"not_an_xml_document", "2200L"},
    {"invalid_xml_document", "2200M"},
    {"invalid_xml_content", "2200N"},
    {"invalid_xml_comment", "2200S"},
    {"invalid_xml_processing_instruction", "2200T"},
    {"invalid_indicator_parameter_value", "22010"},
    {"substring_error", "22011"},
    {"invalid_preceding_or_following_size", "22013"},
    {"invalid_argument_for_ntile_function", "22014"},
    {"interval_field_overflow", "22015"},
    {"invalid_argument_for_nth_value_function", "22016"},
    {"invalid_character_value_for_cast", "22018"},
    {"invalid_escape_character", "22019"},
    {"invalid_regular_expression", "2201B"},
    {"invalid_argument_for_logarithm", "2201E"},
    {"invalid_argument_for_power_function", "2201F"},
    {"invalid_argument_for_width_bucket_function", "2201G"},
    {"invalid_row_count_in_limit_clause", "2201W"},
    {"invalid_row_count_in_result_offset_clause", "2201X"},
    {"indicator_overflow", "22022"},
    {"unterminated_c_string", "22024"},
    {"string_data_length_mismatch", "22026"},
    {"trim_error", "22027"},
    {"invalid_tablesample_repeat", "2202G"},
    {"invalid_tablesample_argument", "2202H"},
    {"duplicate_json_object_key_value", "22030"},
    {"invalid_argument_for_sql_json_datetime_function", "22031"},
    {"invalid_json_text", "22032"},
    {"invalid_sql_json_subscript", "22033"},
    {"more_than_one_sql_json_item", "22034"},
    {"no_sql_json_item", "22035"},
    {"non_numeric_sql_json_item", "22036"},
    {"non_unique_keys_in_a_json_object", "22037"},
    {"singleton_sql_json_item_required", "22038"},
    {"sql_json_array_not_found", "22039"},
    {"sql_json_member_not_found", "2203A"},
    {"sql_json_number_not_found", "2203B"},
    {"sql_json_object_not_found", "2203C"},
    {"too_many_json_array_elements", "2203D"},
    {"too_many_json_object_members", "2203E"},
    {"sql_json_scalar_required", "2203F"},
    {"sql_json_item_cannot_be_cast_to_target_type", "2203G"},
    {"floating_point_exception", "22P01"},
    {"invalid_binary_representation", "22P03"},
    {"bad_copy_file_format", "22P04"},
    {"untranslatable_character", "22P05"},
    {"nonstandard_use_of_escape_character", "22P06"},
    {"restrict_violation", "23001"},
    {"invalid_cursor_state", "24000"},
    {"active_sql_transaction", "25001"},
    {"branch_transaction_already_active", "25002"},
    {"inappropriate_access_mode_for_branch_transaction", "25003"},
    {"inappropriate_isolation_level_for_branch_transaction", "25004"},
    {"no_active_sql_transaction_for_branch_transaction", "25005"},
    {"schema_and_data_statement_mixing_not_supported", "25007"},
    {"held_cursor_requires_same_isolation_level", "25008"},
    {"no_active_sql_transaction", "25P01"},
    {"in_failed_sql_transaction", "25P02"},
    {"idle_in_transaction_session_timeout", "25P03"},
    {"invalid_sql_statement_name", "26000"},
    {"triggered_data_change_violation", "27000"},
    {"invalid_authorization_specification", "28000"},
    {"invalid_password", "28P01"},
    {"dependent_privilege_descriptors_still_exist", "2B000"},
    {"invalid_transaction_termination", "2D000"},
    {"sql_routine_exception", "2F000"},
    {"modifying_sql_data_not_permitted", "2F002"},
    {"prohibited_sql_statement_attempted", "2F003"},
    {"reading_sql_data_not_permitted", "2F004"},
    {"function_executed_no_return_statement", "2F005"},
    {"invalid_cursor_name", "34000"},
    {"external_routine_exception", "38000"},
    {"containing_sql_not_permitted", "38001"},
    {"external_routine_invocation_exception", "39000"},
    {"invalid_sqlstate_returned", "39001"},
    {"trigger_protocol_violated", "39P01"},
    {"srf_protocol_violated", "39P02"},
    {"event_trigger_protocol_violated", "39P03"},
    {"savepoint_exception", "3B000"},
    {"invalid_savepoint_specification", "3B001"},
    {"invalid_catalog_name", "3D000"},
    {"invalid_schema_name", "3F000"},
    {"transaction_rollback", "40000"},
    {"transaction_integrity_constraint_violation", "40002"},
    {"statement_completion_unknown", "40003"},
    {"syntax_error_or_access_rule_violation", "42000"},
    {"invalid_name", "42602"},
    {"invalid_column_definition", "42611"},
    {"name_too_long", "42622"},
    {"ambiguous_column", "42702"},
    {"duplicate_alias", "42712"},
    {"duplicate_function", "42723"},
    {"ambiguous_function", "42725"},
    {"grouping_error", "42803"},
    {"invalid_foreign_key", "42830"},
    {"cannot_coerce", "42846"},
    {"generated_always", "428C9"},
    {"reserved_name", "42939"},
    {"undefined_parameter", "42P02"},
    {"duplicate_cursor", "42P03"},
    {"duplicate_database", "42P04"},
    {"duplicate_prepared_statement", "42P05"},
    {"duplicate_schema", "42P06"},
    {"ambiguous_parameter", "42P08"},
    {"ambiguous_alias", "42P09"},
    {"invalid_column_reference", "42P10"},
    {"invalid_cursor_definition", "42P11"},
    {"invalid_database_definition", "42P12"},
    {"invalid_function_definition", "42P13"},
    {"invalid_prepared_statement_definition", "42P14"},
    {"invalid_schema_definition", "42P15"},
    {"invalid_table_definition", "42P16"},
    {"invalid_object_definition", "42P17"},
    {"indeterminate_datatype", "42P18"},
    {"invalid_recursion", "42P19"},
    {"windowing_error", "42P20"},
    {"collation_mismatch", "42P21"},
    {"indeterminate_collation", "42P22"},
    {"with_check_option_violation", "44000"},
    {"insufficient_resources", "53000"},
    {"disk_full", "53100"},
    {"out_of_memory", "53200"},
    {"too_many_connections", "53300"},
    {"configuration_limit_exceeded", "53400"},
    {"program_limit_exceeded", "54000"},
    {"statement_too_complex", "54001"},
    {"too_many_columns", "54011"},
    {"too_many_arguments", "54023"},
    {"object_not_in_prerequisite_state", "55000"},
    {"cant_change_runtime_param", "55P02"},
    {"unsafe_new_enum_value_usage", "55P04"},
    {"operator_intervention", "57000"},
    {"admin_shutdown", "57P01"},
    {"crash_shutdown", "57P02"},
    {"cannot_connect_now", "57P03"},
    {"database_dropped", "57P04"},
    {"idle_session_timeout", "57P05"},
    {"system_error", "58000"},
    {"io_error", "58030"},
    {"undefined_file", "58P01"},
    {"duplicate_file", "58P02"},
    {"snapshot_too_old", "72000"},
    {"config_file_error", "F0000"},
    {"lock_file_exists", "F0001"},
    {"fdw_error", "HV000"},
    {"fdw_out_of_memory", "HV001"},
    {"fdw_dynamic_parameter_value_needed", "HV002"},
    {"fdw_invalid_data_type", "HV004"},
    {"fdw_column_name_not_found", "HV005"},
    {"fdw_invalid_data_type_descriptors", "HV006"},
    {"fdw_invalid_column_name", "HV007"},
    {"fdw_invalid_column_number", "HV008"},
    {"fdw_invalid_use_of_null_pointer", "HV009"},
    {"fdw_invalid_string_format", "HV00A"},
    {"fdw_invalid_handle", "HV00B"},
    {"fdw_invalid_option_index", "HV00C"},
    {"fdw_invalid_option_name", "HV00D"},
    {"fdw_option_name_not_found", "HV00J"},
    {"fdw_reply_handle", "HV00K"},
    {"fdw_unable_to_create_execution", "HV00L"},
    {"fdw_unable_to_create_reply", "HV00M"},
    {"fdw_unable_to_establish_connection", "HV00N"},
    {"fdw_no_schemas", "HV00P"},
    {"fdw_schema_not_found", "HV00Q"},
    {"fdw_table_not_found", "HV00R"},
    {"fdw_function_sequence_error", "HV010"},
    {"fdw_too_many_handles", "HV014"},
    {"fdw_inconsistent_descriptor_information", "HV021"},
    {"fdw_invalid_attribute_value", "HV024"},
    {"fdw_invalid_string_length_or_buffer_length", "HV090"},
    {"fdw_invalid_descriptor_field_identifier", "HV091"},
    {"internal_error", "XX000"},
    {"data_corrupted", "XX001"},
    {"index_corrupted", "XX002"},
};

bool matches(const Value& conditions, std::string_view sqlstate) {
  for (const Value& c : conditions.items()) {
    std::string_view kind = pl::condition::kind(c).text_view();
    const Value& value = pl::condition::value(c);
    if (!value.is_text()) continue;
    if (kind == "sqlstate") {
      if (value.text_view() == sqlstate) return true;
      continue;
    }
    if (value.text_view() == "others") {
      if (sqlstate != "57014" && sqlstate != "P0004") return true;
      continue;
    }
    Value code = f_pl_condition_code(value);
    if (!code.is_text()) continue;
    std::string_view k = code.text_view();
    if (k == sqlstate) return true;
    if (k.size() == 5 && k.substr(2) == "000" && sqlstate.size() == 5 && k.substr(0, 2) == sqlstate.substr(0, 2)) {
      return true;
    }
  }
  return false;
}

void run_block(const Value& ctx, State& st, const Value& node) {
  size_t mark = st.vars.size();
  for (const Value& decl : pl::block::declarations(node).items()) {
    if (failed(ctx)) break;
    run_decl(ctx, st, decl);
  }
  const Value& handlers = pl::block::handlers(node);
  if (failed(ctx)) {
    add_statement_context(ctx, st, node, "during statement block local variable initialization");
    st.vars.resize(mark);
    return;
  }
  const Value& session = get(ctx, ctx::kSession);
  // Each block with handlers runs inside a savepoint of its own, named by
  // its depth among such blocks, which no SQL name can take.
  Value savepoint;
  if (!handlers.items().empty()) {
    savepoint = T("#pl" + std::to_string(++st.savepoints));
    f_mv_savepoint(session, savepoint);
    ++st.world;
  }
  run_list(ctx, st, pl::block::statements(node));
  const Value& label = pl::block::label(node);
  if (st.signal.pending && st.signal.exit && label.is_text() && rt::eq(st.signal.label, label)) st.signal = Signal{};
  if (!savepoint.is_null()) {
    // A lock wait is no error of the body: it leaves the block untouched,
    // for the server to retry the statement.
    if (failed(ctx) && f_ex_waiting(ctx).is_null()) {
      Value error = get(ctx, ctx::kError);
      std::string_view sqlstate = rt::item_at(error, sql_error::kSqlstate).text_view();
      Value chosen;
      for (const Value& h : handlers.items()) {
        if (matches(pl::handler::conditions(h), sqlstate)) {
          chosen = h;
          break;
        }
      }
      f_mv_rollback_to(get(ctx, ctx::kDatabase), session, savepoint);
      f_mv_release(session, savepoint);
      ++st.world;
      if (!chosen.is_null()) {
        f_ex_clear(ctx);
        st.context_added = false;
        Value outer = st.current_exception;
        st.current_exception = error;
        size_t inner = st.vars.size();
        declare(st, T("sqlstate"), kText, -1, T(sqlstate));
        declare(st, T("sqlerrm"), kText, -1, rt::item_at(error, sql_error::kMessage));
        run_list(ctx, st, pl::handler::statements(chosen));
        st.vars.resize(inner);
        st.current_exception = outer;
      }
    } else if (!failed(ctx)) {
      f_mv_release(session, savepoint);
    }
    --st.savepoints;
    ++st.world;  // the block's savepoint has ended
  }
  st.vars.resize(mark);
}

// ---- RAISE ------------------------------------------------------------------------------------------

std::string format(std::string_view fmt, const std::vector<Value>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    const Value* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    out += arg == nullptr || arg->is_null() ? "<NULL>" : str(*arg);
  }
  return out;
}

bool valid_code(std::string_view code) {
  if (code.size() != 5) return false;
  for (char c : code) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The SQLSTATE that RAISE SQLSTATE, a condition name or an ERRCODE option
// names, or null after its error. A code must be five characters of
// [0-9A-Z] and anything else a condition name, so that no body can forge
// a code the engine keeps for itself.
Value condition_sqlstate(const Value& ctx, const Value& written, bool as_code) {
  std::string_view text = written.is_text() ? written.text_view() : std::string_view();
  if (valid_code(text)) return written;
  if (as_code) {
    ex_fail(ctx, "42601", "invalid SQLSTATE code");
    return Value();
  }
  Value code = f_pl_condition_code(written);
  if (code.is_text()) return code;
  ex_fail(ctx, "42704", "unrecognized exception condition \"" + std::string(text) + "\"");
  return Value();
}

void run_raise(const Value& ctx, State& st, const Value& node) {
  std::vector<Value> args;
  for (const Value& a : pl::raise::arguments(node).items()) {
    args.push_back(eval_text(ctx, st, a));
    if (failed(ctx)) return;
  }
  Value message, sqlstate, detail, hint;
  // The names an error is about (error_object), and its data type.
  Value object = Value::list(rt::ValueList(4)), datatype;
  bool named_object = false;
  if (!pl::raise::format(node).is_null()) message = T(format(pl::raise::format(node).text_view(), args));
  const Value& condition = pl::raise::condition(node);
  if (!condition.is_null()) {
    bool is_code = pl::condition::kind(condition).text_view() == "sqlstate";
    const Value& written = pl::condition::value(condition);
    if (is_code) {
      sqlstate = condition_sqlstate(ctx, written, true);
    } else {
      // A name is only a name here, even one that looks like a code.
      sqlstate = f_pl_condition_code(written);
      if (sqlstate.is_null()) ex_fail(ctx, "42704", "unrecognized exception condition \"" + str(written) + "\"");
    }
    if (failed(ctx)) return;
    message = pl::condition::value(condition);
  }
  // A condition's text is only the default message: USING MESSAGE may
  // replace it, not a format's.
  bool given_message = !pl::raise::format(node).is_null(), given_code = !sqlstate.is_null();
  uint32_t seen = 0;
  for (const Value& option : pl::raise::options(node).items()) {
    Value text = eval_text(ctx, st, pl::raise_option::value(option));
    if (failed(ctx)) return;
    std::string_view name = pl::raise_option::name(option).text_view();
    static constexpr std::string_view kOptions[] = {"errcode", "message", "detail", "hint",    "column",
                                                    "constraint", "datatype", "table", "schema"};
    size_t k = 0;
    while (k < std::size(kOptions) && kOptions[k] != name) ++k;
    if (k == std::size(kOptions)) {
      ex_fail(ctx, "42601", "unrecognized RAISE statement option \"" + std::string(name) + "\"");
      return;
    }
    // An option written twice, or a message or code the statement already gave.
    if ((seen >> k & 1) != 0 || (k == 0 && given_code) || (k == 1 && given_message)) {
      std::string upper;
      for (char c : name) upper += static_cast<char>(c - 'a' + 'A');
      ex_fail(ctx, "42601", "RAISE option already specified: " + upper);
      return;
    }
    seen |= uint32_t(1) << k;
    if (name == "message") {
      message = text;
    } else if (name == "detail") {
      detail = text;
    } else if (name == "hint") {
      hint = text;
    } else if (name == "errcode") {
      sqlstate = condition_sqlstate(ctx, text, false);
      if (failed(ctx)) return;
    } else if (name == "datatype") {
      datatype = text;
    } else {
      size_t slot = name == "schema" ? error_object::kSchema
                    : name == "table" ? error_object::kTable
                    : name == "column" ? error_object::kColumn
                                       : error_object::kConstraint;
      object.items()[slot] = text;
      named_object = true;
    }
  }
  if (message.is_null()) message = T("");
  std::string_view level = pl::raise::level(node).text_view();
  if (level == "exception") {
    f_ex_fail_full(ctx, sqlstate.is_null() ? T("P0001") : sqlstate, message, num(0), detail, hint);
    if (named_object || !datatype.is_null()) {
      // The data type rides after the names, where GET STACKED DIAGNOSTICS reads it.
      object.items().push_back(datatype);
      rt::ValueList error = record_items(get(ctx, ctx::kError));
      if (error.size() <= sql_error::kObject) error.resize(sql_error::kObject + 1);
      error[sql_error::kObject] = object;
      put(ctx, ctx::kError, Value::list(std::move(error)));
    }
    return;
  }
  if (level == "debug" || level == "log") return;
  std::string severity;
  for (char c : level) severity += static_cast<char>(c - 'a' + 'A');
  if (sqlstate.is_null()) sqlstate = T(level == "warning" ? "01000" : "00000");
  f_ex_notice_detail(ctx, T(severity), sqlstate, message, detail);
}

// ---- SQL statements -----------------------------------------------------------------------------------

void set_found(State& st, bool found) {
  Variable* v = find_var(st, found_name());
  if (v != nullptr) v->value = Value::boolean(found);
}

State new_state(const Value& routine_name);

// The rows a statement processed: the count its tag ends with, or the
// rows a SELECT returned.
int64_t processed(const Outcome& q) {
  std::string_view tag = q.tag.text_view();
  size_t space = tag.rfind(' ');
  int64_t count = static_cast<int64_t>(q.rows.items().size());
  if (space != std::string_view::npos && tag.substr(0, space) != "SELECT") {
    count = 0;
    for (char c : tag.substr(space + 1)) count = c >= '0' && c <= '9' ? count * 10 + (c - '0') : count;
  }
  return count;
}

// The column types of a query's result with the domains its columns keep
// (a column of a domain type, a domain cast, ...), when the targets are
// one record variable and some column keeps one; else null. The record's
// values hold the base types; its fields declare the domains, as
// PostgreSQL's row of the query would.
Value record_declared(const Value& ctx, State& st, const Value& targets, const Outcome& q) {
  const rt::ValueList& list = targets.items();
  if (list.size() != 1 || list.front().items().size() != 1) return Value();
  const Variable* v = find_var(st, pl::target::name(list.front()));
  if (v == nullptr || int_of(v->type) != kRecord || !q.plan.is_list()) return Value();
  const Value& kind = erec::statement_plan::kind(q.plan);
  if (!kind.is_text() || kind.text_view() != "query") return Value();
  rt::ValueList declared(record_items(q.types));
  bool any = false;
  for (size_t k = 0; k < declared.size(); ++k) {
    int64_t domain = f_ex_query_output_domain(ctx, erec::statement_plan::payload(q.plan), k);
    if (domain == 0) continue;
    declared[k] = num(domain);
    any = true;
  }
  return any ? Value::list(std::move(declared)) : Value();
}

// INTO: the first row into the targets (STRICT wants exactly one); false
// after an error.
bool store_into(const Value& ctx, State& st, const Outcome& q, const Value& targets, bool strict) {
  const rt::ValueList& rows = q.rows.items();
  if (strict && rows.empty()) {
    ex_fail(ctx, "P0002", "query returned no rows");
    return false;
  }
  if (strict && rows.size() > 1) {
    f_ex_fail_full(ctx, T("P0003"), T("query returned more than one row"), num(0), Value(),
                   T("Make sure the query returns a single row, or use LIMIT 1."));
    return false;
  }
  return assign_row(ctx, st, targets, rows.empty() ? Value() : rows.front(), q.names, q.types,
                    record_declared(ctx, st, targets, q));
}

void run_sql(const Value& ctx, State& st, const Value& node) {
  Value cache = pl::sql_stmt::cache(node);
  if (cache.is_null()) {
    cache = pl::expr::make(pl::sql_stmt::text(node), Value());
    put(node, pl::sql_stmt::kCache, cache);
  }
  Value statement = parsed(ctx, cache, "");
  if (failed(ctx)) return;
  // SAVEPOINT, RELEASE and the like inside a body would move the levels its
  // exception blocks keep.
  if (!f_dm_transaction_word(statement).is_null()) {
    ex_fail(ctx, "0A000", "unsupported transaction command in PL/pgSQL");
    return;
  }
  Outcome q = run_query(ctx, st, statement, false, "SQL statement \"" + trimmed(pl::sql_stmt::text(node).text_view()) + "\"",
                        cache);
  if (!q.ok) return;
  st.row_count = processed(q);
  const Value& targets = pl::sql_stmt::targets(node);
  if (targets.is_null()) {
    set_found(st, st.row_count > 0);
    return;
  }
  if (store_into(ctx, st, q, targets, rt::truth(pl::sql_stmt::strict(node)))) {
    set_found(st, !q.rows.items().empty());
  }
}

// EXECUTE: the command text is parsed at every run and sees none of the
// body's variables, only the USING values as $1, $2, ... It sets the row
// count but leaves FOUND alone.
// A dynamic command: its text evaluated and parsed at every run, seeing
// none of the body's variables, only the USING values as $1, $2, ...
Outcome dynamic(const Value& ctx, State& st, const Value& command_expr, const Value& using_list) {
  Outcome q;
  Value command = eval_text(ctx, st, command_expr);
  if (failed(ctx)) return q;
  if (command.is_null()) {
    ex_fail(ctx, "22004", "query string argument of EXECUTE is null");
    return q;
  }
  State inner = new_state(st.routine_name);
  for (const Value& item : using_list.items()) {
    Evaluated e = eval(ctx, st, item);
    if (!e.ok) return q;
    inner.vars.push_back(Variable{T("#hidden"), e.type, num(-1), e.value});
  }
  inner.params = inner.vars.size();
  Value script = f_ps_parse_script(command);
  const Value& error = tree::script::error(script);
  if (!error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(error), tree::error::message(error), num(0));
    return q;
  }
  q.ok = true;
  q.rows = Value::list();
  q.types = Value::list();
  q.names = Value::list();
  q.tag = T("");
  for (const Value& statement : tree::script::statements(script).items()) {
    if (!step(ctx, st)) return Outcome{};
    if (!f_dm_transaction_word(tree::statement::tree(statement)).is_null()) {
      ex_fail(ctx, "0A000", "EXECUTE of transaction commands is not implemented");
      return Outcome{};
    }
    q = run_query(ctx, inner, tree::statement::tree(statement), true, "SQL statement \"" + str(command) + "\"");
    if (!q.ok) return q;
  }
  return q;
}

void run_execute(const Value& ctx, State& st, const Value& node) {
  Outcome q = dynamic(ctx, st, pl::execute::command(node), pl::execute::using_(node));
  if (!q.ok) return;
  st.row_count = processed(q);
  const Value& targets = pl::execute::targets(node);
  if (!targets.is_null()) store_into(ctx, st, q, targets, rt::truth(pl::execute::strict(node)));
}

// The rows of a static query kept in a node's cache slot, or of a dynamic
// one.
Outcome query_rows(const Value& ctx, State& st, const Value& node, size_t cache_slot, const Value& text,
                   const Value& command, const Value& using_list) {
  if (!command.is_null()) return dynamic(ctx, st, command, using_list);
  Value cache = get(node, cache_slot);
  if (cache.is_null()) {
    cache = pl::expr::make(text, Value());
    put(node, cache_slot, cache);
  }
  Value statement = parsed(ctx, cache, "");
  if (failed(ctx)) return Outcome{};
  return run_query(ctx, st, statement, false, "SQL statement \"" + trimmed(text.text_view()) + "\"", cache);
}

bool run_cursor_loop(const Value& ctx, State& st, const Value& node);

// FOR targets IN query: the whole result is read before the first
// iteration, so the body's own writes do not change the rows it visits.
void run_forq(const Value& ctx, State& st, const Value& node) {
  if (pl::forq::command(node).is_null() && run_cursor_loop(ctx, st, node)) return;
  Outcome q = query_rows(ctx, st, node, pl::forq::kCache, pl::forq::query(node), pl::forq::command(node),
                         pl::forq::using_(node));
  if (!q.ok) return;
  Value targets = Value::list();
  for (const Value& name : pl::forq::names(node).items()) targets.items().push_back(pl::target::make(name));
  bool visited = false;
  Value declared = q.rows.items().empty() ? Value() : record_declared(ctx, st, targets, q);
  for (const Value& row : q.rows.items()) {
    if (!assign_row(ctx, st, targets, row, q.names, q.types, declared)) break;
    visited = true;
    if (!loop_body(ctx, st, pl::forq::label(node), pl::forq::statements(node))) break;
  }
  set_found(st, visited);
}

// RETURN NEXT: one row of a set-returning function's result.
// A row's field types against a result row's, compared as PostgreSQL
// compares them: the first column of another type, else a count that
// differs. Empty when they match. query: the row is a query's, whose
// untyped literals are text.
std::string row_mismatch(const Value& ctx, const rt::ValueList& given, const rt::ValueList& expected,
                         bool query = false) {
  for (size_t i = 0; i < given.size() && i < expected.size(); ++i) {
    int64_t g = query && int_of(given[i]) == kUnknown ? kText : int_of(given[i]);
    // Rows hold a domain's field as its base type; the domain's checks
    // follow the match (check_fields).
    Value held = f_ex_held_type(ctx, expected[i]);
    if (g == int_of(expected[i]) || (held.is_int() && g == int_of(held))) continue;
    return "Returned type " + str(f_ex_type_label(ctx, g)) + " does not match expected type " +
           str(f_ex_type_label(ctx, int_of(expected[i]))) + " in column " + std::to_string(i + 1) + ".";
  }
  if (given.size() == expected.size()) return {};
  return "Number of returned columns (" + std::to_string(given.size()) + ") does not match expected column count (" +
         std::to_string(expected.size()) + ").";
}

// The column types of a set-returning function's rows: its output
// parameters' or its composite result type's; empty for a set of record
// or of a scalar type.
rt::ValueList set_row_types(const Value& ctx, const State& st) {
  rt::ValueList out;
  if (!st.outputs.empty()) {
    for (size_t i : st.outputs) out.push_back(st.vars[i].type);
    return out;
  }
  Value shape = composite_shape(ctx, num(st.result_type));
  if (shape.is_list()) out = record_items(bound::routine_shape::types(shape));
  return out;
}

void run_return_next(const Value& ctx, State& st, const Value& node) {
  if (!st.set_returning) {
    ex_fail(ctx, "42804", "cannot use RETURN NEXT in a non-SETOF function");
    return;
  }
  const Value& value = pl::return_next::value(node);
  if (value.is_null()) {
    rt::ValueList row;
    for (size_t i : st.outputs) row.push_back(st.vars[i].value);
    rows_of(st).push_back(Value::list(std::move(row)));
    return;
  }
  Evaluated e = eval(ctx, st, value);
  if (!e.ok) return;
  if (is_row(e.value, e.type)) {
    rt::ValueList expected = set_row_types(ctx, st);
    std::string detail =
        expected.empty() ? std::string() : row_mismatch(ctx, record_items(bound::record_value::types(e.value)), expected);
    if (!detail.empty()) {
      f_ex_fail_full(ctx, T("42804"), T("returned record type does not match expected record type"), num(0), T(detail),
                     Value());
      return;
    }
    // A set of record keeps each row's fields with their own types, for
    // the caller's column definition list.
    if (expected.empty() && st.result_type == kRecord) {
      rows_of(st).push_back(Value::list({e.value}));
      return;
    }
    rt::ValueList values = record_items(bound::record_value::values(e.value));
    if (!check_fields(ctx, values, record_items(bound::record_value::types(e.value)), expected)) return;
    rows_of(st).push_back(Value::list(std::move(values)));
    return;
  }
  Value cast_value = cast(ctx, e.value, e.type, num(st.result_type));
  if (!failed(ctx)) rows_of(st).push_back(Value::list({cast_value}));
}

// RETURN QUERY [EXECUTE]: every row of the query into the result.
void run_return_query(const Value& ctx, State& st, const Value& node) {
  if (!st.set_returning) {
    ex_fail(ctx, "42804", "cannot use RETURN QUERY in a non-SETOF function");
    return;
  }
  Outcome q = query_rows(ctx, st, node, pl::return_query::kCache, pl::return_query::query(node),
                         pl::return_query::command(node), pl::return_query::using_(node));
  if (!q.ok) return;
  rt::ValueList expected = set_row_types(ctx, st);
  if (expected.empty() && !f_ty_is_record(num(st.result_type))) expected.push_back(num(st.result_type));
  std::string detail = expected.empty() ? std::string() : row_mismatch(ctx, record_items(q.types), expected, true);
  if (!detail.empty()) {
    f_ex_fail_full(ctx, T("42804"), T("structure of query does not match function result type"), num(0), T(detail),
                   Value());
    return;
  }
  bool domains = std::any_of(expected.begin(), expected.end(), [](const Value& t) { return f_ty_is_domain(t); });
  for (const Value& row : q.rows.items()) {
    if (!domains) {
      rows_of(st).push_back(row);
      continue;
    }
    rt::ValueList values = record_items(row);
    if (!check_fields(ctx, values, record_items(q.types), expected)) return;
    rows_of(st).push_back(Value::list(std::move(values)));
  }
  st.row_count = static_cast<int64_t>(q.rows.items().size());
  set_found(st, st.row_count > 0);
}

// ---- Cursors ------------------------------------------------------------------------------------------
//
// A cursor variable is a refcursor whose value names an open portal of the
// session (sql/executor's cursor records): OPEN runs the query to the end
// and keeps its rows there, FETCH and MOVE step over them, CLOSE drops
// them. A bound cursor's variable starts with its own name as portal name,
// as PostgreSQL names it; an unbound one gets "<unnamed portal n>".

constexpr int64_t kRefcursor = 1790, kInt8 = 20;

// The index of the cursor variable of the name, or npos after its error.
size_t cursor_var(const Value& ctx, State& st, const Value& name) {
  for (size_t i = st.vars.size(); i-- > 0;) {
    if (!rt::eq(st.vars[i].name, name)) continue;
    if (int_of(st.vars[i].type) == kRefcursor) return i;
    ex_fail(ctx, "42804", "variable \"" + str(name) + "\" must be of type cursor or refcursor");
    return std::string::npos;
  }
  ex_fail(ctx, "42601", "\"" + str(name) + "\" is not a known variable");
  return std::string::npos;
}

// The open cursor record a variable names, or null after its error.
Value open_named(const Value& ctx, State& st, const Value& name) {
  size_t i = cursor_var(ctx, st, name);
  if (i == std::string::npos) return Value();
  if (st.vars[i].value.is_null()) {
    ex_fail(ctx, "22004", "cursor variable \"" + str(name) + "\" is null");
    return Value();
  }
  return f_cu_named(ctx, st.vars[i].value);
}

// A portal name no open cursor has. The counter moves past names in use,
// so one more try than there are open cursors always finds one.
Value unnamed_portal(const Value& session) {
  Value name;
  size_t tries = list_items(session, sess::kCursors).size() + 1;
  for (size_t i = 0; i < tries; ++i) {
    Value n = rt::r_add(get(session, sess::kCursorCounter), num(1));
    put(session, sess::kCursorCounter, n);
    name = T("<unnamed portal " + str(rt::r_integer_text(n)) + ">");
    if (f_cu_find(session, name).is_null()) break;
  }
  return name;
}

// A bound cursor's arguments as variables of its parameters' names and
// types, declared after every other; false after an error.
bool bind_cursor_args(const Value& ctx, State& st, const Value& cursor_name, const Value& params,
                      const Value& arguments) {
  const rt::ValueList& declared = params.items();
  const rt::ValueList no_arguments;
  const rt::ValueList& given = arguments.is_list() ? arguments.items() : no_arguments;
  const std::string name = str(cursor_name);
  if (given.size() > declared.size()) {
    ex_fail(ctx, "42601", "too many arguments for cursor \"" + name + "\"");
    return false;
  }
  std::vector<Evaluated> bound_values(declared.size());
  std::vector<bool> filled(declared.size(), false);
  for (size_t at = 0; at < given.size(); ++at) {
    const Value& arg_name = pl::cursor_arg::name(given[at]);
    size_t k = at;
    if (!arg_name.is_null()) {
      k = declared.size();
      for (size_t j = 0; j < declared.size(); ++j) {
        if (rt::eq(pl::cursor_param::name(declared[j]), arg_name)) k = j;
      }
      if (k == declared.size()) {
        ex_fail(ctx, "42601", "cursor \"" + name + "\" has no argument named \"" + str(arg_name) + "\"");
        return false;
      }
    }
    if (filled[k]) {
      ex_fail(ctx, "42601", "value for parameter \"" + str(pl::cursor_param::name(declared[k])) + "\" of cursor \"" +
                                name + "\" specified more than once");
      return false;
    }
    filled[k] = true;
    bound_values[k] = eval(ctx, st, pl::cursor_arg::value(given[at]));
    if (!bound_values[k].ok) return false;
  }
  if (given.size() < declared.size()) {
    ex_fail(ctx, "42601", "not enough arguments for cursor \"" + name + "\"");
    return false;
  }
  std::vector<Variable> made;
  for (size_t j = 0; j < declared.size(); ++j) {
    int64_t oid = 0, typmod = -1;
    if (!resolve_type(ctx, pl::type_ref::text(pl::cursor_param::type(declared[j])), oid, typmod)) return false;
    Value value = cast(ctx, bound_values[j].value, bound_values[j].type, num(oid));
    if (failed(ctx)) return false;
    made.push_back(Variable{pl::cursor_param::name(declared[j]), num(oid), num(typmod), value});
  }
  for (Variable& v : made) st.vars.push_back(std::move(v));
  return true;
}

// The one statement of a text, or null after its error.
Value single_statement(const Value& ctx, const Value& text) {
  Value script = f_ps_parse_script(text);
  const Value& error = tree::script::error(script);
  if (!error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(error), tree::error::message(error), num(0));
    return Value();
  }
  const rt::ValueList& statements = tree::script::statements(script).items();
  if (statements.size() != 1) {
    ex_fail(ctx, "0A000", "EXECUTE of more than one statement is not supported by this engine");
    return Value();
  }
  return tree::statement::tree(statements.front());
}

struct OpenRequest {
  Value scroll, query, command, using_list = Value::list(), arguments;
};

// Opens the cursor of variable `at` and gives it its portal name; false
// after an error. Argument variables live only while the query is planned
// and run.
bool open_cursor(const Value& ctx, State& st, size_t at, const OpenRequest& request) {
  const Value& session = get(ctx, ctx::kSession);
  const Value name = st.vars[at].name;
  if (st.vars[at].value.is_text() && !f_cu_find(session, st.vars[at].value).is_null()) {
    ex_fail(ctx, "42P03", "cursor \"" + str(st.vars[at].value) + "\" already in use");
    return false;
  }
  // A variable without a portal name is given one: a CONSTANT one cannot be.
  if (!st.vars[at].value.is_text() && st.vars[at].constant) {
    ex_fail(ctx, "22005", "variable \"" + str(name) + "\" is declared CONSTANT");
    return false;
  }
  size_t mark = st.vars.size();
  Value scroll = request.scroll, statement, text;
  State inner = new_state(st.routine_name);
  State* scope = &st;
  const Value declaration = st.vars[at].cursor;
  if (!declaration.is_null()) {
    if (scroll.is_null()) scroll = pl::cursor_decl::scroll(declaration);
    if (bind_cursor_args(ctx, st, name, pl::cursor_decl::parameters(declaration), request.arguments)) {
      statement = parsed(ctx, st.vars[at].cursor_query, "");
      text = pl::cursor_decl::query(declaration);
    }
  } else if (!request.command.is_null()) {
    text = eval_text(ctx, st, request.command);
    if (!failed(ctx) && text.is_null()) ex_fail(ctx, "22004", "query string argument of EXECUTE is null");
    for (const Value& item : request.using_list.items()) {
      if (failed(ctx)) break;
      Evaluated e = eval(ctx, st, item);
      inner.vars.push_back(Variable{T("#hidden"), e.type, num(-1), e.value});
    }
    inner.params = inner.vars.size();
    scope = &inner;
    if (!failed(ctx)) statement = single_statement(ctx, text);
  } else if (!request.query.is_null()) {
    text = request.query;
    Value node = pl::expr::make(text, Value());
    statement = parsed(ctx, node, "");
  } else {
    ex_fail(ctx, "42601", "cursor \"" + str(name) + "\" has no query to open");
  }
  if (!failed(ctx)) {
    put(session, sess::kCommand, rt::r_add(get(session, sess::kCommand), num(1)));
    Value child = child_ctx(ctx, *scope);
    Value plan = f_dm_plan(child, statement);
    const Value& kind = failed(child) ? Value() : erec::statement_plan::kind(plan);
    if (!failed(child) && !(kind.is_text() && kind.text_view() == "query")) {
      ex_fail(child, "42P11", "cannot open " + str(f_dm_command_word(statement)) + " query as cursor");
    }
    if (!failed(child)) {
      const Value& query = erec::statement_plan::payload(plan);
      bool can_scroll = scroll.is_null() ? get(query, bound::query_record::kLockTargets).is_null() : rt::truth(scroll);
      Value portal = st.vars[at].value.is_text() ? st.vars[at].value : unnamed_portal(session);
      Value opened = f_cu_open(child, portal, query, can_scroll, false, false, T(trimmed(text.text_view())));
      if (!opened.is_null()) st.vars[at].value = portal;
    }
    if (failed(child)) pass_failure(ctx, child);
  }
  st.vars.resize(mark);
  return !failed(ctx);
}

void run_open(const Value& ctx, State& st, const Value& node) {
  size_t at = cursor_var(ctx, st, pl::open::cursor(node));
  if (at == std::string::npos) return;
  OpenRequest request{pl::open::scroll(node), pl::open::query(node), pl::open::command(node), pl::open::using_(node),
                      pl::open::arguments(node)};
  open_cursor(ctx, st, at, request);
}

void run_fetch(const Value& ctx, State& st, const Value& node) {
  Value cursor = open_named(ctx, st, pl::fetch::cursor(node));
  if (cursor.is_null()) return;
  const Value& written = pl::fetch::count(node);
  Value count;
  if (tag_is(written, pl::fetch_count::kTag)) {
    count = pl::fetch_count::count(written);
  } else if (!written.is_null()) {
    Evaluated e = eval(ctx, st, written);
    if (!e.ok) return;
    count = cast(ctx, e.value, e.type, num(kInt8));
    if (failed(ctx)) return;
    if (count.is_null()) {
      ex_fail(ctx, "22004", "FETCH count must not be null");
      return;
    }
  }
  Value positions = f_cu_steps(ctx, cursor, pl::fetch::direction(node).text_view(), count);
  if (failed(ctx)) return;
  const rt::ValueList& visited = positions.items();
  st.row_count = static_cast<int64_t>(visited.size());
  if (!rt::truth(pl::fetch::move(node))) {
    namespace cr = bound::cursor_record;
    const Value& names = cr::names(cursor);
    Value row = visited.empty() ? Value::list(rt::ValueList(names.items().size()))
                                : cr::rows(cursor).items()[static_cast<size_t>(int_of(visited.front()) - 1)];
    if (!assign_row(ctx, st, pl::fetch::targets(node), row, names, cr::types(cursor), cr::declared(cursor))) return;
  }
  set_found(st, !visited.empty());
}

void run_close(const Value& ctx, State& st, const Value& node) {
  Value cursor = open_named(ctx, st, pl::close::cursor(node));
  if (!cursor.is_null()) f_cu_drop(get(ctx, ctx::kSession), cursor);
}

// FOR r IN bound_cursor [(arguments)]: opens the cursor, steps through it
// with new record variables for the targets, and closes it on every way
// out. False when the text names no bound cursor (it is then a query).
bool run_cursor_loop(const Value& ctx, State& st, const Value& node) {
  Value ref = f_pl_cursor_ref(pl::forq::query(node));
  if (ref.is_null()) return false;
  size_t at = st.vars.size();
  for (size_t i = st.vars.size(); i-- > 0 && at == st.vars.size();) {
    if (rt::eq(st.vars[i].name, pl::cursor_ref::name(ref))) at = i;
  }
  if (at == st.vars.size() || int_of(st.vars[at].type) != kRefcursor || st.vars[at].cursor.is_null()) return false;
  const Value& error = pl::cursor_ref::error(ref);
  if (!error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(error), tree::error::message(error), num(0));
    return true;
  }
  OpenRequest request;
  request.arguments = pl::cursor_ref::arguments(ref);
  if (!open_cursor(ctx, st, at, request)) return true;
  const Value& session = get(ctx, ctx::kSession);
  Value cursor = f_cu_find(session, st.vars[at].value);
  size_t mark = st.vars.size();
  Value targets = Value::list();
  for (const Value& name : pl::forq::names(node).items()) {
    declare(st, name, kRecord, -1, Value());
    targets.items().push_back(pl::target::make(name));
  }
  namespace cr = bound::cursor_record;
  bool visited = false;
  while (!failed(ctx) && !st.returned) {
    Value positions = f_cu_steps(ctx, cursor, "forward", num(1));
    if (failed(ctx) || positions.items().empty()) break;
    const Value& row = cr::rows(cursor).items()[static_cast<size_t>(int_of(positions.items().front()) - 1)];
    if (!assign_row(ctx, st, targets, row, cr::names(cursor), cr::types(cursor), cr::declared(cursor))) break;
    visited = true;
    if (!loop_body(ctx, st, pl::forq::label(node), pl::forq::statements(node))) break;
  }
  st.vars.resize(mark);
  f_cu_drop(session, cursor);
  set_found(st, visited);
  return true;
}

// FOREACH: the elements of an array in storage order, or with SLICE n its
// sub-arrays over the last n dimensions, each keeping its lower bounds.
void run_foreach(const Value& ctx, State& st, const Value& node) {
  Evaluated e = eval(ctx, st, pl::foreach::array(node));
  if (!e.ok) return;
  if (e.value.is_null()) {
    ex_fail(ctx, "22004", "FOREACH expression must not be null");
    return;
  }
  if (!f_ty_is_array(e.type)) {
    // An untyped literal reads as text, as a SELECT list resolves it.
    Value type = int_of(e.type) == kUnknown ? num(kText) : e.type;
    ex_fail(ctx, "42804", "FOREACH expression must yield an array, not type " + str(f_ty_name(type)));
    return;
  }
  const Value& written = pl::foreach::slice(node);
  int64_t slice = written.is_int() ? int_of(written) : -1;
  const rt::ValueList& lengths = array_slot::lengths(e.value).items();
  const rt::ValueList& lowers = array_slot::lower_bounds(e.value).items();
  const rt::ValueList& elements = array_slot::elements(e.value).items();
  int64_t dims = static_cast<int64_t>(lengths.size());
  if (slice < 0 || slice > dims) {
    ex_fail(ctx, "2202E", "slice dimension (" + std::to_string(slice) + ") is out of the valid range 0.." +
                              std::to_string(dims));
    return;
  }
  const Value& name = pl::foreach::name(node);
  Variable* v = find_var(st, name);
  if (v == nullptr) {
    ex_fail(ctx, "42601", "loop variable of FOREACH must be a known variable or list of variables");
    return;
  }
  bool array_var = f_ty_is_array(v->type);
  if (slice > 0 && !array_var) {
    ex_fail(ctx, "42804", "FOREACH ... SLICE loop variable must be of an array type");
    return;
  }
  if (slice == 0 && array_var) {
    ex_fail(ctx, "42804", "FOREACH loop variable must not be of an array type");
    return;
  }
  size_t first_dim = static_cast<size_t>(dims - slice);
  size_t width = 1;
  for (size_t d = first_dim; d < lengths.size(); ++d) width *= static_cast<size_t>(int_of(lengths[d]));
  Value slice_lengths = Value::list(rt::ValueList(lengths.begin() + static_cast<std::ptrdiff_t>(first_dim), lengths.end()));
  Value slice_lowers = Value::list(rt::ValueList(lowers.begin() + static_cast<std::ptrdiff_t>(first_dim), lowers.end()));
  Value element_type = slice > 0 ? e.type : f_ty_elem(e.type);
  Value target = pl::target::make(name);
  for (size_t at = 0; width > 0 && at + width <= elements.size(); at += width) {
    Evaluated item;
    item.ok = true;
    item.type = element_type;
    if (slice == 0) {
      item.value = elements[at];
    } else {
      rt::ValueList part(elements.begin() + static_cast<std::ptrdiff_t>(at),
                         elements.begin() + static_cast<std::ptrdiff_t>(at + width));
      item.value = Value::list({slice_lengths, slice_lowers, Value::list(std::move(part))});
    }
    assign(ctx, st, target, item);
    if (failed(ctx) || !loop_body(ctx, st, pl::foreach::label(node), pl::foreach::statements(node))) break;
  }
}

// The text of a slot of the exception a handler runs for (null when it
// has none), and of a name it is about (error_object).
Value exception_slot(const State& st, size_t slot) {
  const rt::ValueList& items = record_items(st.current_exception);
  return slot < items.size() && items[slot].is_text() ? items[slot] : Value();
}

Value exception_object(const State& st, size_t slot) {
  const rt::ValueList& items = record_items(st.current_exception);
  if (items.size() <= sql_error::kObject || !items[sql_error::kObject].is_list()) return Value();
  const rt::ValueList& names = items[sql_error::kObject].items();
  return slot < names.size() && names[slot].is_text() ? names[slot] : Value();
}

void run_getdiag(const Value& ctx, State& st, const Value& node) {
  bool stacked = rt::truth(pl::getdiag::stacked(node));
  for (const Value& item : pl::getdiag::items(node).items()) {
    std::string_view what = pl::diag_item::item(item).text_view();
    Evaluated e;
    e.ok = true;
    e.type = num(kText);
    if (what == "row_count") {
      e.value = num(st.row_count);
      e.type = num(20);
    } else if (!stacked && what == "pg_context") {
      e.value = T("");
    } else if (stacked && st.current_exception.is_null()) {
      ex_fail(ctx, "0Z002", "GET STACKED DIAGNOSTICS cannot be used outside an exception handler");
      return;
    } else if (stacked && (what == "returned_sqlstate" || what == "message_text")) {
      e.value = exception_slot(st, what == "message_text" ? sql_error::kMessage : sql_error::kSqlstate);
    } else if (stacked && (what == "pg_exception_detail" || what == "pg_exception_hint")) {
      e.value = exception_slot(st, what == "pg_exception_detail" ? sql_error::kDetail : sql_error::kHint);
    } else if (stacked && what == "pg_exception_context") {
      e.value = exception_slot(st, sql_error::kContext);
      if (e.value.is_null()) e.value = T("");
    } else if (stacked && (what == "schema_name" || what == "table_name" || what == "column_name" ||
                           what == "constraint_name" || what == "pg_datatype_name")) {
      size_t slot = what == "schema_name" ? error_object::kSchema
                    : what == "table_name" ? error_object::kTable
                    : what == "column_name" ? error_object::kColumn
                    : what == "constraint_name" ? error_object::kConstraint
                                                : error_object::kConstraint + 1;
      e.value = exception_object(st, slot);
      if (e.value.is_null()) e.value = T("");
    } else {
      ex_fail(ctx, "42601", "unrecognized GET DIAGNOSTICS item \"" + std::string(what) + "\"");
      return;
    }
    assign(ctx, st, pl::target::make(pl::diag_item::target(item)), e);
    if (failed(ctx)) return;
  }
}

// ---- CONTEXT lines -------------------------------------------------------------------------------

// The line of a body position (code points from 1).
int64_t line_of(const Value& body, const Value& position) {
  if (!body.is_text() || !position.is_int()) return 0;
  int64_t left = int_of(position) - 1, line = 1;
  for (unsigned char c : body.text_view()) {
    if ((c & 0xC0) == 0x80) continue;
    if (left-- <= 0) break;
    if (c == '\n') ++line;
  }
  return line;
}

bool names_cursor(State& st, const Value& text) {
  Value ref = f_pl_cursor_ref(text);
  if (ref.is_null()) return false;
  Variable* v = find_var(st, pl::cursor_ref::name(ref));
  return v != nullptr && !v->cursor.is_null();
}

// What PostgreSQL calls a statement in "line n at ...", and its position.
std::string statement_name(State& st, const Value& node, Value& position) {
  std::string_view tag = tag_of(node);
  struct Named {
    std::string_view tag, name;
    size_t position;
  };
  static constexpr Named kNames[] = {
      {pl::assign::kTag, "assignment", pl::assign::kPosition},
      {pl::assign_sub::kTag, "assignment", pl::assign_sub::kPosition},
      {pl::if_stmt::kTag, "IF", pl::if_stmt::kPosition},
      {pl::case_stmt::kTag, "CASE", pl::case_stmt::kPosition},
      {pl::loop_stmt::kTag, "LOOP", pl::loop_stmt::kPosition},
      {pl::while_stmt::kTag, "WHILE", pl::while_stmt::kPosition},
      {pl::fori::kTag, "FOR with integer loop variable", pl::fori::kPosition},
      {pl::foreach::kTag, "FOREACH over array", pl::foreach::kPosition},
      {"exit", "EXIT", pl::exit_stmt::kPosition},
      {"continue", "CONTINUE", pl::exit_stmt::kPosition},
      {pl::return_stmt::kTag, "RETURN", pl::return_stmt::kPosition},
      {pl::return_next::kTag, "RETURN NEXT", pl::return_next::kPosition},
      {pl::return_query::kTag, "RETURN QUERY", pl::return_query::kPosition},
      {pl::raise::kTag, "RAISE", pl::raise::kPosition},
      {pl::reraise::kTag, "RAISE", pl::reraise::kPosition},
      {pl::execute::kTag, "EXECUTE", pl::execute::kPosition},
      {pl::getdiag::kTag, "GET DIAGNOSTICS", pl::getdiag::kPosition},
      {pl::open::kTag, "OPEN", pl::open::kPosition},
      {pl::close::kTag, "CLOSE", pl::close::kPosition},
      {pl::assert_stmt::kTag, "ASSERT", pl::assert_stmt::kPosition},
      {pl::block::kTag, "statement block", pl::block::kPosition},
  };
  if (tag == pl::sql_stmt::kTag) {
    position = get(node, pl::sql_stmt::kPosition);
    const Value& leading = pl::sql_stmt::leading(node);
    return leading.is_text() && leading.text_view() == "perform" ? "PERFORM" : "SQL statement";
  }
  if (tag == pl::fetch::kTag) {
    position = get(node, pl::fetch::kPosition);
    return rt::truth(pl::fetch::move(node)) ? "MOVE" : "FETCH";
  }
  if (tag == pl::forq::kTag) {
    position = get(node, pl::forq::kPosition);
    if (!pl::forq::command(node).is_null()) return "FOR over EXECUTE statement";
    return names_cursor(st, pl::forq::query(node)) ? "FOR over cursor" : "FOR over SELECT rows";
  }
  for (const Named& n : kNames) {
    if (n.tag != tag) continue;
    if (n.position < node.items().size()) position = get(node, n.position);
    return std::string(n.name);
  }
  return std::string(tag);
}

// The routine as CONTEXT lines name it, f(integer,text): made only when an
// error needs it, since most calls end without one.
const std::string& signature_of(const Value& ctx, State& st) {
  if (!st.signature.empty() || !st.proc.is_list()) return st.signature;
  st.signature = str(get(st.proc, proc::kName)) + "(";
  for (const Value& p : record_items(get(st.proc, proc::kArgs))) {
    std::string_view mode = erec::proc_param::mode(p).text_view();
    if (mode != "i" && mode != "b") continue;
    if (st.signature.back() != '(') st.signature += ",";
    st.signature += str(f_ex_type_label(ctx, int_of(erec::proc_param::type(p))));
  }
  st.signature += ")";
  return st.signature;
}

// The line of this run once per error: the innermost statement that
// failed names it; callers add theirs as the error leaves them.
void add_statement_context(const Value& ctx, State& st, const Value& node, std::string_view during) {
  if (st.context_added || !f_ex_waiting(ctx).is_null()) return;
  st.context_added = true;
  Value position;
  std::string name = statement_name(st, node, position);
  std::string at = during.empty() ? " at " + name : " " + std::string(during);
  add_context(ctx, "PL/pgSQL function " + signature_of(ctx, st) + " line " + std::to_string(line_of(st.body, position)) +
                       at);
}

void run_node(const Value& ctx, State& st, const Value& node);

void run(const Value& ctx, State& st, const Value& node) {
  run_node(ctx, st, node);
  if (failed(ctx)) add_statement_context(ctx, st, node);
}

// ---- Arrays changed in place -------------------------------------------------------------------

// Whether an array the variable takes may be changed in place and stored
// as it is: what assign() would store is then the computed array itself
// (no domain to check, no typmod to coerce to, not CONSTANT).
bool plain_array_var(const Variable& v) {
  return !v.constant && !v.domain.is_int() && !(v.typmod.is_int() && int_of(v.typmod) >= 0) && f_ty_is_array(v.type) &&
         !f_ty_is_vector(v.type);
}

// The variable's array of `dims` dimensions, none empty; null for anything
// else (null, the empty array).
const rt::ValueList* array_layout(const Value& value, size_t dims) {
  if (!value.is_list() || value.items().size() != 3) return nullptr;
  const rt::ValueList& slots = value.items();
  for (const Value& slot : slots) {
    if (!slot.is_list()) return nullptr;
  }
  const rt::ValueList& lengths = slots[array_slot::kLengths].items();
  if (lengths.size() != dims || slots[array_slot::kLowerBounds].items().size() != dims) return nullptr;
  for (const Value& n : lengths) {
    if (!n.is_native() || n.as_native() <= 0) return nullptr;
  }
  for (const Value& low : slots[array_slot::kLowerBounds].items()) {
    if (!low.is_native()) return nullptr;
  }
  return &slots;
}

// The variable's array held by it alone, its slots too, so that changing
// it shows nowhere else: the run's parameter list lets go of it, and a
// value anything else still holds (another variable, a row, a result
// already returned, a frozen constant) is copied first, once.
rt::ValueList& own_array(State& st, Variable& v) {
  if (rt::is_sole_open_list(st.params_list)) {
    for (Value& p : st.params_list.items()) {
      if (p.same(v.value)) p = Value();
    }
  } else {
    st.params_list = Value();
  }
  if (!rt::is_sole_open_list(v.value)) v.value = Value::list(rt::ValueList(v.value.items()));
  for (Value& slot : v.value.items()) {
    if (!rt::is_sole_open_list(slot)) slot = Value::list(rt::ValueList(slot.items()));
  }
  return v.value.items();
}

// The kept plan of a pure expression that holds now, checked again when an
// SQL statement has run since (as eval would); null for any other.
const Checked* pure_plan(const Value& ctx, State& st, const Value& expr) {
  if (const Checked* c = still_checked(st, expr)) return c;
  if (!expr.is_list() || pl::expr::parsed(expr).is_null()) return nullptr;
  Value kept = kept_plan_of(ctx, st, expr);
  const Checked* c = kept.is_list() ? checked_entry(st, expr) : nullptr;
  return c != nullptr && c->pure && c->kept.same(kept) ? c : nullptr;
}

// The most elements an array holds (expressions' own bound, 2^27 - 1): a
// step past it takes the general road, which fails as that bound says.
constexpr int64_t kMostArrayElements = 134217727;

// s := s || x and s := array_append(s, x) over the variable's own
// one-dimensional array: x appended in place, in amortised constant time,
// with the answer and errors the whole expression would give. False, with
// nothing run, for any other assignment.
bool append_in_place(const Value& ctx, State& st, const Value& node) {
  const Checked* c = pure_plan(ctx, st, pl::assign::value(node));
  if (c == nullptr || !tag_is(c->output, bound::arrcat::kTag) || bound::arrcat::mode(c->output).text_view() != "append") {
    return false;
  }
  const Value& left = bound::arrcat::left(c->output);
  const Value& target = pl::assign::target(node);
  if (!tag_is(left, bound::param::kTag) || target.items().size() > pl::target::kField) return false;
  Variable* v = tree_target_var(ctx, st, target, pl::target::name(target));
  if (v == nullptr) return failed(ctx);
  if (param_at(st, int_of(bound::param::index(left))) != &v->value || !plain_array_var(*v) ||
      !rt::eq(c->type, v->type) || !rt::eq(bound::arrcat::type(c->output), v->type)) {
    return false;
  }
  const rt::ValueList* slots = array_layout(v->value, 1);
  if (slots == nullptr) return false;
  const int64_t length = (*slots)[array_slot::kLengths].items().front().as_native();
  const int64_t low = (*slots)[array_slot::kLowerBounds].items().front().as_native();
  // Past the last subscript an int4 can name, or the most elements an array
  // holds, the general road gives the error.
  if (low + length + 1 > int64_t{INT32_MAX} || length + 1 > kMostArrayElements) return false;
  const Value& right = bound::arrcat::right(c->output);
  Value element;
  if (tag_is(right, bound::param::kTag) && param_at(st, int_of(bound::param::index(right))) != nullptr) {
    element = *param_at(st, int_of(bound::param::index(right)));
  } else {
    LentParams lent(ctx, st);
    element = f_ex_eval(ctx, right, empty_env());
  }
  if (failed(ctx)) return true;
  if (!f_ex_mem_fits(ctx, 16 * (length + 1))) return true;
  rt::ValueList& owned = own_array(st, *v);
  owned[array_slot::kElements].items().push_back(std::move(element));
  owned[array_slot::kLengths].items().front() = Value::integer(length + 1);
  return true;
}

// s[i] := x, s[i][j] := x over the variable's own array with the
// subscripts and the element computed: a subscript within the array sets
// its element in place, one past the end of a one-dimensional array
// extends it (a gap of nulls between). False, with nothing changed, for
// anything else, which the general road makes.
bool set_in_place(const Value& ctx, State& st, const Value& target, Evaluated& now, const rt::ValueList& subscripts,
                  const Value& element) {
  if (target.items().size() > pl::target::kField) return false;
  Variable* v = known_var(ctx, st, pl::target::name(target));
  if (v == nullptr || !plain_array_var(*v) || !now.value.same(v->value)) return false;
  const rt::ValueList* slots = array_layout(v->value, subscripts.size());
  if (slots == nullptr) return false;
  const rt::ValueList& lengths = (*slots)[array_slot::kLengths].items();
  const rt::ValueList& lows = (*slots)[array_slot::kLowerBounds].items();
  int64_t offset = 0, grown = 0;
  for (size_t k = 0; k < subscripts.size(); ++k) {
    const Value& s = erec::assign_subscript::lower(subscripts[k]);
    if (!s.is_native()) return false;
    int64_t at = s.as_native(), low = lows[k].as_native(), length = lengths[k].as_native();
    if (at < low) return false;
    if (at >= low + length) {
      if (subscripts.size() > 1 || at - low + 1 > kMostArrayElements || at >= int64_t{INT32_MAX}) {
        return false;
      }
      grown = at - low + 1;
    }
    offset = offset * length + (at - low);
  }
  now.value = Value();
  rt::ValueList& owned = own_array(st, *v);
  rt::ValueList& items = owned[array_slot::kElements].items();
  if (grown > 0) {
    while (items.size() + 1 < size_t(grown)) items.push_back(Value());
    items.push_back(element);
    owned[array_slot::kLengths].items().front() = Value::integer(grown);
  } else {
    items[size_t(offset)] = element;
  }
  return true;
}

void run_assign(const Value& ctx, State& st, const Value& node) {
  if (append_in_place(ctx, st, node)) return;
  Evaluated e = eval(ctx, st, pl::assign::value(node));
  if (e.ok) assign(ctx, st, pl::assign::target(node), e, true);
}

// The value and type a subscripted assignment starts from: the variable,
// a record's field, or a trigger row's column.
Evaluated target_now(const Value& ctx, State& st, const Value& target) {
  Evaluated out;
  const Value& name = pl::target::name(target);
  if (target.items().size() <= pl::target::kField) {
    Variable* v = known_var(ctx, st, name);
    if (v == nullptr) return out;
    out.ok = true, out.value = v->value, out.type = v->type;
    return out;
  }
  const Value& field = pl::target::field(target);
  if (Variable* column = find_var(st, T(str(name) + "." + str(field)))) {
    out.ok = true, out.value = column->value, out.type = column->type;
    return out;
  }
  Variable* v = known_var(ctx, st, name);
  if (v == nullptr) return out;
  if (!v->shape.is_list()) {
    ex_fail(ctx, "42601", "\"" + str(name) + "\" is not a known variable");
    return out;
  }
  const rt::ValueList& names = record_items(bound::routine_shape::names(v->shape));
  size_t k = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (rt::eq(names[i], field)) k = i;
  }
  if (k == names.size()) {
    ex_fail(ctx, "42703", "record \"" + str(name) + "\" has no field \"" + str(field) + "\"");
    return out;
  }
  out.ok = true;
  out.type = record_items(bound::routine_shape::types(v->shape))[k];
  if (v->value.is_list()) out.value = record_items(bound::record_value::values(v->value))[k];
  return out;
}

// a[i] := v, a[i:j] := v, j['k'] := v: a new container made from the
// current one and assigned whole, so that CONSTANT and NOT NULL apply and
// a value shared with another variable is never changed in place.
void run_assign_sub(const Value& ctx, State& st, const Value& node) {
  const Value& target = pl::assign_sub::target(node);
  Evaluated now = target_now(ctx, st, target);
  if (!now.ok || failed(ctx)) return;
  const int64_t type = int_of(now.type);
  const bool jsonb = type == 3802;  // jsonb
  if ((!jsonb && !f_ty_is_array(now.type)) || type == 22 || type == 30) {
    ex_fail(ctx, "42804", "cannot subscript type " + str(f_ty_name(now.type)) + " because it does not support subscripting");
    return;
  }
  rt::ValueList subscripts;
  bool slice = false, integer_first = false;
  for (const Value& sub : record_items(pl::assign_sub::subscripts(node))) {
    Value bounds[2];
    const Value* written[2] = {&pl::subscript::lower(sub), &pl::subscript::upper(sub)};
    for (int k = 0; k < 2; ++k) {
      if (written[k]->is_null()) continue;
      Evaluated e = eval(ctx, st, *written[k]);
      if (!e.ok || failed(ctx)) return;
      if (e.value.is_null()) {
        ex_fail(ctx, "22004", jsonb ? "jsonb subscript in assignment must not be null"
                                    : "array subscript in assignment must not be null");
        return;
      }
      if (jsonb && subscripts.empty()) {
        const int64_t t = int_of(e.type);
        integer_first = t == 20 || t == 21 || t == kInt4;
      }
      bounds[k] = cast(ctx, e.value, e.type, num(jsonb ? kText : kInt4));
      if (failed(ctx)) return;
    }
    const bool sliced = rt::truth(pl::subscript::slice(sub));
    slice = slice || sliced;
    subscripts.push_back(erec::assign_subscript::make(bounds[0], bounds[1], Value::boolean(sliced)));
  }
  Value element = !jsonb && !slice ? f_ty_elem(now.type) : now.type;
  Evaluated e = eval(ctx, st, pl::assign_sub::value(node));
  if (!e.ok || failed(ctx)) return;
  Value converted = cast(ctx, e.value, e.type, element);
  if (failed(ctx)) return;
  if (!jsonb && !slice && set_in_place(ctx, st, target, now, subscripts, converted)) return;
  Evaluated whole;
  whole.value = f_ex_assign_into(ctx, type, now.value, integer_first, Value::list(std::move(subscripts)), converted);
  if (failed(ctx)) return;
  whole.ok = true, whole.type = now.type;
  assign(ctx, st, target, whole);
}

void run_exit(const Value& ctx, State& st, const Value& node) {
  const Value& condition = pl::exit_stmt::condition(node);
  if (!condition.is_null() && !eval_bool(ctx, st, condition)) return;
  if (!failed(ctx)) st.signal = Signal{true, tag_is(node, pl::exit_stmt::kTagExit), pl::exit_stmt::label(node)};
}

void run_reraise(const Value& ctx, State& st, const Value&) {
  if (st.current_exception.is_null()) {
    ex_fail(ctx, "0Z002", "RAISE without parameters cannot be used outside an exception handler");
    return;
  }
  f_ex_fail_record(ctx, st.current_exception);
  // The error keeps the CONTEXT it was caught with, this run's line too.
  st.context_added = true;
}

void run_assert(const Value& ctx, State& st, const Value& node) {
  if (eval_bool(ctx, st, pl::assert_stmt::condition(node)) || failed(ctx)) return;
  Value message;
  if (!pl::assert_stmt::message(node).is_null()) message = eval_text(ctx, st, pl::assert_stmt::message(node));
  if (failed(ctx)) return;
  ex_fail(ctx, "P0004", message.is_text() ? str(message) : "assertion failed");
}

void run_null(const Value&, State&, const Value&) {}

// The runner of each statement tag. An inert statement runs nothing but
// its expressions, whose runs move the world themselves when they may
// change it (State::world); every other statement moves it first.
struct Runner {
  std::string_view tag;
  void (*run)(const Value& ctx, State& st, const Value& node);
  bool inert = false;
};
constexpr Runner kRunners[] = {
    {pl::assign::kTag, run_assign, true},   {pl::if_stmt::kTag, run_if, true},
    {pl::while_stmt::kTag, run_loop, true}, {pl::loop_stmt::kTag, run_loop, true},
    {pl::fori::kTag, run_fori, true},       {"exit", run_exit, true},
    {"continue", run_exit, true},           {pl::return_stmt::kTag, run_return, true},
    {pl::case_stmt::kTag, run_case, true},  {pl::null_stmt::kTag, run_null, true},
    {pl::block::kTag, run_block},           {pl::assign_sub::kTag, run_assign_sub},
    {pl::raise::kTag, run_raise},
    {pl::reraise::kTag, run_reraise},       {pl::sql_stmt::kTag, run_sql},
    {pl::execute::kTag, run_execute},       {pl::foreach::kTag, run_foreach},
    {pl::forq::kTag, run_forq},             {pl::return_next::kTag, run_return_next},
    {pl::return_query::kTag, run_return_query}, {pl::open::kTag, run_open},
    {pl::fetch::kTag, run_fetch},           {pl::close::kTag, run_close},
    {pl::getdiag::kTag, run_getdiag},       {pl::assert_stmt::kTag, run_assert},
};

void run_node(const Value& ctx, State& st, const Value& node) {
  std::string_view tag = tag_of(node);
  if (tag.empty()) return;
  for (const Runner& r : kRunners) {
    if (r.tag != tag) continue;
    if (!r.inert) ++st.world;
    r.run(ctx, st, node);
    return;
  }
  ex_fail(ctx, "0A000", "PL/pgSQL statement " + std::string(tag) + " is not supported by this engine");
}

// A row RETURNed by a function of a composite type: its fields as the
// result's columns, which must match the type's in number and type, as
// PostgreSQL compares them (no conversion).
Value returned_row(const Value& ctx, const State& st, int64_t returns) {
  const Value& row = st.return_value;
  const rt::ValueList& types = record_items(bound::record_value::types(row));
  Value shape = composite_shape(ctx, num(returns));
  Value values = copy_list(bound::record_value::values(row));
  if (shape.is_list()) {
    const rt::ValueList& declared = record_items(bound::routine_shape::types(shape));
    std::string detail = row_mismatch(ctx, types, declared);
    if (!detail.empty()) {
      f_ex_fail_full(ctx, T("42804"), T("returned record type does not match expected record type"), num(0),
                     T(detail), Value());
      return Value();
    }
    if (!check_fields(ctx, values.items(), types, declared)) return Value();
  }
  // One column of the composite type, as the caller reads a composite result.
  Value record = bound::record_value::make(copy_list(bound::record_value::types(row)), values,
                                           copy_list(bound::record_value::names(row)));
  return erec::call_result::make(Value::list({Value::list({record})}), Value::list({num(returns)}));
}

State new_state(const Value& routine_name) {
  State st;
  st.routine_name = routine_name;
  st.budget = rt::Budget(pl_limits::kStepBudget, "procedural code exceeded its step budget");
  return st;
}

void exec(const Value& ctx, State& st, const Value& block) {
  run(ctx, st, block);
  if (!failed(ctx)) st.signal = Signal{};
}

// The parse result of a routine's body, parsed at its first run and kept in
// its record (a failed parse too, reported again at every run); null after
// recording the parse error.
Value routine_parse(const Value& ctx, const Value& proc) {
  Value cached = get(proc, proc::kParsed);
  if (!tag_is(cached, pl::cached_body::kTag)) {
    cached = pl::cached_body::make(f_pl_parse(get(proc, proc::kBody)));
    if (!rt::is_frozen(proc)) put(proc, proc::kParsed, cached);
  }
  const Value& parse = pl::cached_body::parse(cached);
  const Value& error = pl::parse_result::error(parse);
  if (!error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(error), tree::error::message(error), num(0));
    return Value();
  }
  return parse;
}

// A parameter's mode letter ("i", "o", "b" or "t").
bool mode_is(std::string_view mode, char letter) { return mode.size() == 1 && mode[0] == letter; }

}  // namespace

Value f_pl_condition_code(const Value& name) {
  if (!name.is_text()) return Value();
  for (const ConditionName& c : kConditions) {
    if (c.name == name.text_view()) return T(c.code);
  }
  return Value();
}

Value f_pl_do(const Value& ctx, const Value& tree) {
  const Value& language = tree::do_block::language(tree);
  if (language.is_text() && language.text_view() != "plpgsql") {
    std::string_view l = language.text_view();
    if (l == "sql" || l == "c" || l == "internal") {
      ex_fail(ctx, "0A000", "language \"" + str(language) + "\" does not support inline code execution");
    } else {
      ex_fail(ctx, "42704", "language \"" + str(language) + "\" does not exist");
    }
    return Value();
  }
  Value result = f_pl_parse(tree::do_block::body(tree));
  Value error = pl::parse_result::error(result);
  if (error.is_null()) {
    PlResultShape shape;
    shape.void_result = true;
    error = f_pl_check_parsed(tree::do_block::body(tree), pl::parse_result::block(result), shape);
  }
  if (!error.is_null()) {
    f_ex_fail(ctx, tree::error::sqlstate(error), tree::error::message(error), num(0));
    return Value();
  }
  State st = new_state(T("inline_code_block"));
  st.body = tree::do_block::body(tree);
  st.signature = "inline_code_block";
  declare(st, found_name(), kBool, -1, Value::boolean(false));
  exec(ctx, st, pl::parse_result::block(result));
  if (failed(ctx)) return Value();
  return erec::execution_result::make(Value::list(), T("DO"));
}

namespace {

// A call of a routine: its call result, or with one_type given, for the
// plain case of one value, that value alone, *one_type set to its type and
// *plain to true.
// For the time of a SECURITY DEFINER routine's run, the caller's context
// (which the body's statements and expressions start from) runs as the
// routine's owner; the caller's slots are back afterwards.
class AsOwner {
 public:
  AsOwner(const Value& ctx, const Value& proc) : ctx_(ctx) {
    if (!rt::truth(f_mv_proc_option(proc, proc::kSecdef)) || ctx.items().size() <= ctx::kDefiner) return;
    rt::ValueList slots(ctx.items());
    f_ex_run_as_owner(ctx, proc, slots);
    armed_ = true;
    definer_ = std::exchange(ref(ctx_, ctx::kDefiner), slots[ctx::kDefiner]);
    role_ = std::exchange(ref(ctx_, ctx::kRoleOverride), slots[ctx::kRoleOverride]);
  }
  ~AsOwner() {
    if (!armed_) return;
    ref(ctx_, ctx::kDefiner) = std::move(definer_);
    ref(ctx_, ctx::kRoleOverride) = std::move(role_);
  }
  AsOwner(const AsOwner&) = delete;
  AsOwner& operator=(const AsOwner&) = delete;

 private:
  const Value& ctx_;
  bool armed_ = false;
  Value definer_, role_;
};

Value call_routine(const Value& ctx, const Value& proc, const Value& args, Value* one_type, bool* plain) {
  Value parse = routine_parse(ctx, proc);
  if (parse.is_null()) return Value();
  AsOwner as_owner(ctx, proc);
  int64_t returns = int_of(get(proc, proc::kReturns));
  if (returns == kTrigger || returns == kEventTrigger) {
    ex_fail(ctx, "0A000", "trigger functions can only be called as triggers");
    return Value();
  }
  State st = new_state(get(proc, proc::kName));
  st.body = get(proc, proc::kBody);
  st.proc = proc;
  st.result_type = returns;
  st.set_returning = rt::truth(get(proc, proc::kSet));
  const rt::ValueList& given = record_items(args);
  size_t k = 0;
  std::vector<size_t> inouts;
  for (const Value& p : record_items(get(proc, proc::kArgs))) {
    std::string_view mode = erec::proc_param::mode(p).text_view();
    if (!mode_is(mode, 'i') && !mode_is(mode, 'b')) continue;
    ++k;
    const Value& name = erec::proc_param::name(p);
    if (!declare_param(ctx, st, name.is_text() ? name : T("$" + std::to_string(k)), int_of(erec::proc_param::type(p)),
                       k <= given.size() ? given[k - 1] : Value())) {
      return Value();
    }
  }
  st.params = st.vars.size();
  size_t input = 0, j = 0;
  for (const Value& p : record_items(get(proc, proc::kArgs))) {
    std::string_view mode = erec::proc_param::mode(p).text_view();
    if (mode_is(mode, 'i') || mode_is(mode, 'b')) ++input;
    if (!mode_is(mode, 'o') && !mode_is(mode, 't') && !mode_is(mode, 'b')) continue;
    ++j;
    if (mode_is(mode, 'b')) {
      st.outputs.push_back(input - 1);
      continue;
    }
    const Value& name = erec::proc_param::name(p);
    st.outputs.push_back(st.vars.size());
    if (!declare_param(ctx, st, name.is_text() ? name : T("column" + std::to_string(j)),
                       int_of(erec::proc_param::type(p)), Value())) {
      return Value();
    }
  }
  declare(st, found_name(), kBool, -1, Value::boolean(false));
  const Value& oid = get(proc, proc::kOid);
  if (oid.is_native()) {
    st.entry_oid = oid.as_native();
    st.entry_epoch = st.vars.epoch();
  }
  exec(ctx, st, pl::parse_result::block(parse));
  if (failed(ctx)) return Value();
  bool procedure = get(proc, proc::kKind).text_view() == "p";
  if (st.set_returning) {
    rt::ValueList types;
    for (const Value& column : record_items(get(proc, proc::kColumns))) types.push_back(proc_column::type(column));
    Value shape = composite_shape(ctx, num(returns));
    if (types.empty() && shape.is_list()) types = record_items(bound::routine_shape::types(shape));
    if (types.empty()) types.push_back(num(returns));
    return erec::call_result::make(st.result_rows.is_list() ? st.result_rows : Value::list(), Value::list(std::move(types)));
  }
  // Output parameters make the result, a single one included (whose
  // routine keeps no output columns): its RETURN carries no value.
  if (!record_items(get(proc, proc::kColumns)).empty() || !st.outputs.empty()) {
    rt::ValueList row, types;
    for (size_t i : st.outputs) {
      row.push_back(st.vars[i].value);
      types.push_back(st.vars[i].type);
    }
    return erec::call_result::make(Value::list({Value::list(std::move(row))}), Value::list(std::move(types)));
  }
  if (procedure || returns == kVoid) {
    // A void function's value is the empty one, not null; a procedure has none.
    Value value = procedure ? Value() : Value::text("");
    return erec::call_result::make(Value::list({Value::list({value})}), Value::list({num(kVoid)}));
  }
  if (!st.returned) {
    ex_fail(ctx, "2F005", "control reached end of function without RETURN");
    add_context(ctx, "PL/pgSQL function " + signature_of(ctx, st));
    return Value();
  }
  if (is_row(st.return_value, st.return_type) && f_ty_is_record(num(returns))) {
    Value result = returned_row(ctx, st, returns);
    if (failed(ctx)) {
      add_context(ctx, "PL/pgSQL function " + signature_of(ctx, st) + " while casting return value to function's return type");
    }
    return result;
  }
  // A domain result leaves as its base type: the call checks the domain.
  Value target = num(returns);
  if (f_ty_is_domain(target)) {
    Value base = f_ex_domain_base(ctx, returns);
    if (!base.is_null()) target = bound::resolved_type::oid(base);
  }
  Value value = failed(ctx) ? Value()
                            : cast(ctx, st.return_value, st.return_type.is_null() ? target : st.return_type, target);
  if (failed(ctx)) {
    add_context(ctx, "PL/pgSQL function " + signature_of(ctx, st) + " while casting return value to function's return type");
    return Value();
  }
  if (one_type != nullptr) {
    *one_type = target;
    *plain = true;
    return value;
  }
  return erec::call_result::make(Value::list({Value::list({value})}), Value::list({target}));
}

}  // namespace

// A procedural call holds more native frames than an SQL one (its blocks,
// statements and the expression that calls again), so it spends more of
// the nesting budget: a routine that calls itself without end meets 54001
// well before the thread's stack ends.
Value f_pl_call(const Value& ctx, const Value& proc, const Value& args) {
  NestingLevel level(ctx, pl_limits::kCallLevels, NestingKind::kCall);
  if (!level.entered()) return Value();
  return call_routine(ctx, proc, args, nullptr, nullptr);
}

// Spends, at once, the levels and the memory scope of every routine call
// (f_ex_proc_run's) and the procedural call's own levels.
Value f_pl_call_one(const Value& ctx, const Value& proc, const Value& args, Value& type) {
  NestingLevel level(ctx, limits::kCallLevels + pl_limits::kCallLevels, NestingKind::kCall);
  if (!level.entered()) return Value();
  MemoryScope scope(ctx);
  bool plain = false;
  Value result = call_routine(ctx, proc, args, &type, &plain);
  return plain ? result : f_ex_call_first(result, type);
}

namespace {

// NEW or OLD: the record of the row's live columns and one variable per
// column (see assign_field); a missing row is a null record and null fields.
void declare_row(State& st, std::string_view name, const Value& relation, const Value& row) {
  rt::ValueList types, values, names;
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (rt::truth(get(columns[i], column::kDropped))) continue;
    types.push_back(get(columns[i], column::kType));
    values.push_back(row.is_list() && i < record_items(row).size() ? record_items(row)[i] : Value());
    names.push_back(get(columns[i], column::kName));
  }
  Value record = row.is_null() ? Value()
                               : bound::record_value::make(Value::list(rt::ValueList(types)),
                                                           Value::list(rt::ValueList(values)),
                                                           Value::list(rt::ValueList(names)));
  declare(st, T(name), kRecord, -1, record);
  // The table gives the record its fields even when there is no row, so
  // that NEW.*, (OLD).* and (NEW).f bind over them.
  st.vars.reshape(st.vars.back(), bound::routine_shape::make(Value::list(rt::ValueList(names)), Value::list(rt::ValueList(types))));
  for (size_t k = 0; k < names.size(); ++k) {
    declare(st, T(std::string(name) + "." + str(names[k])), int_of(types[k]), -1, values[k]);
  }
}

// WHEN: true only when the condition yields true over NEW and OLD.
bool trigger_when(const Value& ctx, const Value& trigger, const Value& relation, const Value& old_row,
                  const Value& new_row) {
  const Value& text = trigger_slot::when(trigger);
  if (text.is_null()) return true;
  Value node = trigger_slot::when_cache(trigger);
  if (!tag_is(node, pl::expr::kTag)) {
    node = Value::list({T(pl::expr::kTag), text, Value()});
    if (!rt::is_frozen(trigger)) put(trigger, trigger_slot::kWhenCache, node);
  }
  State st = new_state(T("inline_code_block"));
  declare_row(st, "new", relation, new_row);
  declare_row(st, "old", relation, old_row);
  // The condition reads the row as a table row, so NEW.tableoid and
  // OLD.tableoid name the table; the routine's records have no such field.
  declare(st, T("new.tableoid"), 26, -1, new_row.is_null() ? Value() : get(relation, rel::kOid));
  declare(st, T("old.tableoid"), 26, -1, old_row.is_null() ? Value() : get(relation, rel::kOid));
  return eval_bool(ctx, st, node);
}

std::string_view op_name(std::string_view event) {
  if (event == "u") return "UPDATE";
  if (event == "d") return "DELETE";
  if (event == "t") return "TRUNCATE";
  return "INSERT";
}

}  // namespace

Value f_pl_fire_frames(const Value& ctx, const Value& trigger, const Value& relation, const Value& event,
                       const Value& level, const Value& old_row, const Value& new_row, const Value& frames) {
  // A trigger whose statements fire it again nests one level per firing:
  // the engine-wide nesting budget ends the chain with 54001.
  NestingLevel nesting(ctx, pl_limits::kCallLevels, NestingKind::kCall);
  if (!nesting.entered()) return Value();
  // A statement trigger's WHEN names no row and is judged once per firing.
  bool row = level.text_view() == "r";
  if (!trigger_when(ctx, trigger, relation, old_row, new_row)) {
    if (failed(ctx)) return Value();
    return Value::list({Value::boolean(false), Value()});
  }
  Value proc = f_ex_proc_by_oid(ctx, trigger_slot::function(trigger));
  if (proc.is_null()) {
    ex_fail(ctx, "42883", "function for trigger does not exist");
    return Value();
  }
  Value parse = routine_parse(ctx, proc);
  if (parse.is_null()) return Value();
  AsOwner as_owner(ctx, proc);
  std::string_view timing = trigger_slot::timing(trigger).text_view();
  const Value& name = get(relation, rel::kName);
  State st = new_state(get(proc, proc::kName));
  st.body = get(proc, proc::kBody);
  st.signature = str(get(proc, proc::kName)) + "()";
  st.result_type = kTrigger;
  declare_row(st, "new", relation, new_row);
  declare_row(st, "old", relation, old_row);
  declare(st, T("tg_name"), kName, -1, trigger_slot::name(trigger));
  declare(st, T("tg_when"), kText, -1, T(timing == "b" ? "BEFORE" : timing == "i" ? "INSTEAD OF" : "AFTER"));
  declare(st, T("tg_level"), kText, -1, T(row ? "ROW" : "STATEMENT"));
  declare(st, T("tg_op"), kText, -1, T(op_name(event.text_view())));
  declare(st, T("tg_relid"), kOid, -1, get(relation, rel::kOid));
  declare(st, T("tg_relname"), kName, -1, name);
  declare(st, T("tg_table_name"), kName, -1, name);
  declare(st, T("tg_table_schema"), kName, -1, T("public"));
  const rt::ValueList& arguments = record_items(trigger_slot::arguments(trigger));
  declare(st, T("tg_nargs"), kInt4, -1, num(int64_t(arguments.size())));
  declare(st, T("tg_argv"), kTextArray, -1,
          arguments.empty() ? f_ty_arr1(Value::list())
                            : Value::list({Value::list({Value::integer(int64_t(arguments.size()))}),
                                           Value::list({Value::native(0)}), Value::list(rt::ValueList(arguments))}));
  declare(st, found_name(), kBool, -1, Value::boolean(false));
  if (frames.is_list()) st.with = frames;
  exec(ctx, st, pl::parse_result::block(parse));
  if (failed(ctx)) return Value();
  if (!st.returned) {
    ex_fail(ctx, "2F005", "control reached end of trigger procedure without RETURN");
    return Value();
  }
  if (!row || st.return_value.is_null()) return Value::list({Value::boolean(true), Value()});
  const Value& base = new_row.is_null() ? old_row : new_row;
  size_t live = 0;
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  for (const Value& c : columns) live += rt::truth(get(c, column::kDropped)) ? 0 : 1;
  const Value& returned = st.return_value;
  if (!returned.is_list() || returned.items().size() != 3 || !bound::record_value::values(returned).is_list() ||
      bound::record_value::values(returned).items().size() != live) {
    size_t given = returned.is_list() && returned.items().size() == 3 && bound::record_value::values(returned).is_list()
                       ? bound::record_value::values(returned).items().size()
                       : 1;
    f_ex_fail_full(ctx, T("42804"), T("returned row structure does not match the structure of the triggering table"),
                   num(0),
                   T("Number of returned columns (" + std::to_string(given) + ") does not match expected column count (" +
                     std::to_string(live) + ")."),
                   Value());
    add_context(ctx, "PL/pgSQL function " + signature_of(ctx, st) + " during function exit");
    return Value();
  }
  // Each field takes its column's type, as a stored value must.
  Value out = Value::list(rt::ValueList(record_items(base)));
  const rt::ValueList& fields = bound::record_value::values(returned).items();
  const rt::ValueList& types = bound::record_value::types(returned).items();
  size_t k = 0;
  for (size_t i = 0; i < columns.size() && i < out.items().size(); ++i) {
    if (rt::truth(get(columns[i], column::kDropped))) continue;
    Value from = k < types.size() ? types[k] : get(columns[i], column::kType);
    out.items()[i] = cast(ctx, fields[k], from, get(columns[i], column::kType));
    if (failed(ctx)) {
      add_context(ctx, "PL/pgSQL function " + signature_of(ctx, st) + " during function exit");
      return Value();
    }
    ++k;
  }
  return Value::list({Value::boolean(true), out});
}

Value f_pl_fire_event(const Value& ctx, const Value& trigger, const Value& event, const Value& tag) {
  NestingLevel nesting(ctx, pl_limits::kCallLevels, NestingKind::kCall);
  if (!nesting.entered()) return Value::boolean(false);
  Value proc = f_ex_proc_by_oid(ctx, event_trigger_slot::function(trigger));
  if (proc.is_null()) {
    ex_fail(ctx, "42883", "function for event trigger does not exist");
    return Value();
  }
  Value parse = routine_parse(ctx, proc);
  if (parse.is_null()) return Value();
  AsOwner as_owner(ctx, proc);
  State st = new_state(get(proc, proc::kName));
  st.body = get(proc, proc::kBody);
  st.signature = str(get(proc, proc::kName)) + "()";
  st.result_type = kEventTrigger;
  // No FOUND: the body cannot read it, and statements that set it leave
  // nothing behind.
  declare(st, T("tg_event"), kText, -1, event);
  declare(st, T("tg_tag"), kText, -1, tag);
  exec(ctx, st, pl::parse_result::block(parse));
  return Value::boolean(!failed(ctx));
}

}  // namespace pg_library
