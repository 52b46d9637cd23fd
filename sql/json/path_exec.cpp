// The JSON path executor: runs a parsed path over one jsonb document and
// collects the items it yields, whether it yields any, or the first error.
// Lax mode wraps and unwraps arrays and ignores structural errors, strict
// mode does neither; soft errors are recorded only when the call is not
// silent, hard ones always. Predicates use three-valued logic, arithmetic
// works on exact numerics, and keyvalue() names objects by their offset in
// PostgreSQL's binary jsonb layout.
//
// Each step runs the rest of its chain, so the executor recurses once per
// step and per level of a recursive descent; a depth counter refuses runs
// deeper than limits::kJsonPathRunDepth with 54001, and one step budget
// bounds the work of a run and carries the cancellation probe. Every item
// a list of the run keeps is charged to the statement's memory budget (a
// list local to a step gives its charge back when it ends): the lists grow
// with the document times the path's descents, so the step budget alone
// would let them fill the machine.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/internal/path_internal.h"
#include "sql/json/json.h"
#include "sql/json/limits.h"
#include "sql/json/path.h"
#include "sql/regex/regex.h"
#include "sql/storage/storage.h"
#include "sql/time/time.h"
#include "sql/types/generated/builders.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

// Ok means at least one item, Nf none, Err a failure whether recorded or not. The status settles
// existence when no list is being filled. A run that gathers items can end with Nf after appending
// some, because any() leaves its status alone when it appends, so strict exists and strict
// f_jp_run test the list instead.
enum class Status { Ok, Nf, Err };
// Unknown is also what a predicate returns after recording a hard error, so code that leaves
// predicate evaluation has to look at error_ before it uses the value.
enum class Truth { True, False, Unknown };

// Where a value sits: the id of a base in bases_, then the child position taken at each level
// below it. If a is the second member, $.a[2] is base 0 with positions {1, 2}. Positions count
// children in stored order, because object_id() uses them as indexes into the layout.
struct Origin {
  int64_t base;
  std::vector<int64_t> positions;
};

// Literals, computed numbers and predicate results carry no origin; a child extends the origin of
// its parent.
struct Item {
  Value value;
  std::optional<Origin> origin;
};

using Found = std::vector<Item>;

// A document that origins can point into. Id 0 is the target, 1 the vars object when there is one,
// and later ids are the objects keyvalue() builds, so that keyvalue() applied to one of those
// yields ids of its own.
struct BaseObject {
  int64_t id;
  Value document;
  Value layout;  // ["L", offset, child layouts], filled on first use
};

namespace jp = rec::jp_node;

std::string_view kind_of(const Value& n) { return rt::item_at(n, jp::kKind).text_view(); }
// Null marks the end of the chain. Together with a null result list it means that the run asks
// just whether an item exists, which lets many steps answer Ok without building their value.
const Value* next_of(const Value& n) {
  const Value& next = rec::jp_node::next(n);
  return next.is_null() ? nullptr : &next;
}

// Datetime items travel in the same Value type as jsonb nodes and are told apart by their tag,
// hence this test beside several checks for arrays and objects.
bool is_datetime(const Value& v) {
  return rt::r_list(v).items().size() > 0 && rec::jsonb::kind(v).text_view() == rec::jp_datetime::kTag;
}

// "bool", "container", "s", "n", "z" or "dt".
std::string_view value_kind(const Value& v) {
  // Datetimes are sorted out first, so that the switch deals with jsonb nodes and its default can
  // stand for JSON null.
  if (is_datetime(v)) return rec::jp_datetime::kTag;
  switch (jb_kind(v)) {
    case 't':
    case 'f': return "bool";
    case 'o':
    case 'a': return "container";
    case 's': return "s";
    case 'n': return "n";
    default: return "z";
  }
}

// The numeric comes as [unscaled, scale]: the whole number 7 is [7, 0] and 1.50 is [150, 2].
Value number(Value numeric) { return jb_number(std::move(numeric)); }

// ---- Datetime items ------------------------------------------------------------------

constexpr int32_t kTimetz = 1266;

// For timetz the value slot is itself a pair of microseconds and offset, while the last slot
// carries the offset for every type. datetime_of() undoes exactly this shape, so the two have to
// change together.
Value datetime_item(const DatetimeValue& d) {
  Value value = Value::integer(d.value);
  if (d.type_oid == kTimetz) value = Value::list({value, Value::integer(int64_t{d.offset})});
  return Value::list({Value::text(rec::jp_datetime::kTag), Value::integer(int64_t{d.type_oid}), value,
                      Value::integer(int64_t{d.offset})});
}

DatetimeValue datetime_of(const Value& item) {
  DatetimeValue d;
  d.type_oid = static_cast<int32_t>(json_detail::small(rt::item_at(item, rec::jp_datetime::kType), 0));
  const Value& value = rt::item_at(item, rec::jp_datetime::kValue);
  d.value = json_detail::small(d.type_oid == kTimetz ? rt::item_at(value, rec::jp_timetz::kMicros) : value, 0);
  d.offset = static_cast<int32_t>(json_detail::small(rt::item_at(item, rec::jp_datetime::kOffset), 0));
  return d;
}

// The error pair of a datetime failure: [sqlstate, message], with the
// detail (null when there is none) and the hint when they are given.
Value datetime_error(const DatetimeError& e) {
  auto text = [](const std::optional<std::string>& t) { return t ? Value::text(*t) : Value(); };
  if (e.hint) return rec::sql_error::make_long(Value::text(e.sqlstate), Value::text(e.message), text(e.detail), text(e.hint));
  if (e.detail) return rec::sql_error::make(Value::text(e.sqlstate), Value::text(e.message), text(e.detail));
  return rec::sql_error::make(Value::text(e.sqlstate), Value::text(e.message));
}

// The session zone as the path functions pass it: the type layer's zone
// argument (a fixed offset, or a zone with rules).
ResolvedZone session_zone(const Value& zone) { return f_ti_zone_of(zone); }

class Executor;

// Gives back, when it ends, what a list local to a step was charged.
struct Released {
  Executor& executor;
  // The list must be declared before its Released: locals are destroyed in reverse order, and the
  // destructor still has to read the items to work out what to give back.
  const Found& list;
  ~Released();
};

// State of one run. A step calls the rest of its chain once per item it yields, and the end of the
// chain appends to found or, without a list, answers Ok, which the steps above pass up at once.
// The fields ignore_, throw_, current_ and last_size_ are changed for a nested evaluation, and
// whoever changes one puts the old value back on every way out.
class Executor {
 public:
  Executor(const Value& path, const Value& target, const Value& vars, bool silent, bool use_tz, const Value& zone,
           const Value& ctx)
      : vars_(vars),
        lax_(!rt::truth(rec::jsonpath::strict(path))),
        use_tz_(use_tz),
        zone_(session_zone(zone)),
        ctx_(ctx),
        memory_(ctx.is_null() ? nullptr : memory_items(ctx)) {
    root_ = Item{target, Origin{0, {}}};
    // Lax mode ignores structural errors throughout. In strict mode the flag is switched on just
    // for the steps that follow a ** accessor, so ignore_ can be true while lax_ is false, and the
    // two are not interchangeable.
    ignore_ = lax_;
    throw_ = !silent;
    current_ = root_;
    // Id 1 is reserved for vars when present; otherwise the first object keyvalue() builds takes
    // it.
    next_id_ = vars.is_null() ? 1 : 2;
    bases_.push_back(BaseObject{0, target, Value()});
    if (!vars.is_null()) bases_.push_back(BaseObject{1, vars, Value()});
  }

  Status run(const Value& expression, Found* found) { return exec(expression, root_, found); }
  const Value& error() const { return error_; }
  bool lax() const { return lax_; }

  // Gives back what a list local to a step was charged.
  void release(const Found& list) {
    // Items enter the run's lists through keep() alone and are not altered there, so counting them
    // again gives the exact sum charged. An item that keep() refused was not appended and is not
    // counted.
    int64_t bytes = 0;
    for (const Item& i : list) bytes += item_bytes(i);
    f_ex_mem_charge_cell(memory_, ctx_, -bytes);
  }

 private:
  // ---- Errors --------------------------------------------------------------------------
  Status soft(std::string_view sqlstate, const std::string& message) {
    return soft(json_detail::error(sqlstate, message));
  }
  // With throw_ off, Err is returned but error_ stays null: a predicate then reads the failure as
  // Unknown, and a silent run ends with status err and no message. The first recorded error
  // stands.
  Status soft(Value error) {
    if (throw_ && error_.is_null()) error_ = std::move(error);
    return Status::Err;
  }
  // Pays no heed to throw_, so the error survives silent runs and predicates. Once error_ is set,
  // exec_opt() refuses every further step.
  Status hard(Value error) {
    if (error_.is_null()) error_ = std::move(error);
    return Status::Err;
  }

  // ---- Steps ------------------------------------------------------------------------------
  Status exec(const Value& node, const Item& item, Found* found) { return exec_opt(node, item, found, lax_); }
  // The end of the chain, where an item becomes a result. Steps that must control unwrapping of
  // the following step call exec_opt() instead.
  Status next(const Value* node, const Item& item, Found* found) {
    if (node != nullptr) return exec(*node, item, found);
    if (found != nullptr) return keep(*found, item);
    return Status::Ok;
  }
  // Appends an item to a list of the run once the budget holds it; past the
  // budget the context holds 54000 and the run ends.
  static int64_t item_bytes(const Item& item) {
    // Counts the item and 8 bytes for each origin position, not the size of the value: an item
    // three levels down costs sizeof(Item) plus 24.
    return int64_t(sizeof(Item)) + (item.origin ? 8 * int64_t(item.origin->positions.size()) : 0);
  }
  Status keep(Found& found, const Item& item) {
    // The flag makes a refusal final. Without it a smaller item could still be accepted after a
    // local list has given its charge back.
    if (out_of_memory_ || !f_ex_mem_charge_cell(memory_, ctx_, item_bytes(item))) {
      out_of_memory_ = true;
      return hard(json_detail::error("54000", "out of memory"));
    }
    found.push_back(item);
    return Status::Ok;
  }
  Status exec_opt(const Value& node, const Item& item, Found* found, bool unwrap);
  Status step(const Value& node, const Item& item, Found* found, bool unwrap);
  Status any(const Value* next_node, const Item& item, Found* found, int64_t level, int64_t first, int64_t last,
             bool ignore, bool unwrap_next);
  // Runs the same node again on each element, this time with unwrapping off, so an array is opened
  // by one level. Lax $.a on [[{"a": 1}]] therefore hands the inner array to the key step, which
  // finds no object and yields nothing.
  Status unwrap_array(const Value& node, const Item& item, Found* found, bool unwrap_next) {
    return any(&node, item, found, 1, 1, 1, false, unwrap_next);
  }
  Status unwrap_result(const Value& node, const Item& item, bool unwrap, Found& found);
  Status nothrow(const Value& node, const Item& item, bool unwrap, Found* found);
  Status index(const Value& node, const Item& item, Found* found);
  bool array_index(const Value& expression, const Item& item, int64_t& out, Status& status);
  std::optional<Item> variable(const Value& name);

  // Position must be the child's index in its parent's payload. A parent without an origin gives
  // children without one, and object_id() answers 0 for those.
  static Item child(const Item& item, int64_t position, const Value& value) {
    Item c{value, std::nullopt};
    if (item.origin) {
      c.origin = item.origin;
      c.origin->positions.push_back(position);
    }
    return c;
  }

  // ---- Predicates and arithmetic -------------------------------------------------------------
  Truth truth(const Value& node, const Item& item);
  Truth predicate(const Value& node, const Value& left, const Value* right, const Item& item, bool unwrap_right);
  Truth apply(const Value& node, const Item& left, const Item* right);
  Truth compare(std::string_view op, const Value& a, const Value& b);
  Status unary(const Value& node, const Item& item, Found* found);
  Status binary(const Value& node, const Item& item, Found* found);

  // ---- Methods ----------------------------------------------------------------------------------
  Status method(const Value& node, const Item& item, Found* found, bool unwrap);
  Status keyvalue(const Value& node, const Item& item, Found* found);
  Status datetime(const Value& node, const Item& item, Found* found, bool unwrap);
  int64_t object_id(const Item& item);

  Item root_;
  Value vars_;
  bool lax_;
  bool ignore_ = true;
  bool throw_ = true;
  Item current_;
  // Size of the array whose subscripts are being worked out, read by the last keyword. index()
  // saves and restores it, so a subscript nested in another sees its own array.
  int64_t last_size_ = -1;
  int64_t next_id_ = 1;
  bool use_tz_;
  ResolvedZone zone_;
  std::unique_ptr<RegexCache> regex_;  // made by the first like_regex of the run
  Value error_;
  std::vector<BaseObject> bases_;
  // Shared by exec_opt() and any(), since both recurse. Every return after the increment has to
  // undo it, or later siblings would run with too small an allowance.
  int64_t depth_ = 0;
  Value ctx_;
  // Null when the run has no context, in which case nothing is charged.
  rt::ValueList* memory_;
  bool out_of_memory_ = false;
  rt::Budget budget_{limits::kJsonPathSteps, "JSON path run exceeds its step budget"};
};

Released::~Released() { executor.release(list); }

Status Executor::exec_opt(const Value& node, const Item& item, Found* found, bool unwrap) {
  // This is how a hard error raised inside a predicate, where it looks like Unknown, stops the
  // rest of the run.
  if (!error_.is_null()) return Status::Err;
  budget_.spend();
  if (++depth_ > limits::kJsonPathRunDepth) {
    --depth_;
    return hard(json_detail::error("54001", "stack depth limit exceeded"));
  }
  Status s = step(node, item, found, unwrap);
  --depth_;
  return s;
}

Status Executor::step(const Value& node, const Item& item, Found* found, bool unwrap) {
  std::string_view k = kind_of(node);
  const Value* next_node = next_of(node);
  const Value& v = item.value;
  if (k == jp::kTagAnd || k == jp::kTagOr || k == jp::kTagNot || k == jp::kTagIsunknown || k == jp::kTagCmp ||
      k == jp::kTagStarts || k == jp::kTagRegex || k == jp::kTagExists) {
    Truth t = truth(node, item);
    // truth() returns no status, so a hard error shows in error_ alone. Without this test it would
    // turn into a JSON null item.
    if (!error_.is_null()) return Status::Err;
    // A predicate used as a path step yields one item whatever its outcome, so existence is
    // certain here. It is still evaluated first, because it may record a hard error.
    if (next_node == nullptr && found == nullptr) return Status::Ok;
    const Value& word = t == Truth::True ? jb_true() : (t == Truth::False ? jb_false() : jb_null());
    return next(next_node, Item{word, std::nullopt}, found);
  }
  if (k == jp::kTagBin) return binary(node, item, found);
  if (k == jp::kTagUnary) return unary(node, item, found);
  if (k == jp::kTagAnyarray) {
    if (jb_kind(v) == 'a') return any(next_node, item, found, 1, 1, 1, false, lax_);
    // Lax mode treats any other value as an array of one: $[*] on 5 yields 5.
    if (lax_) return next(next_node, item, found);
    if (ignore_) return Status::Nf;
    return soft("22039", "jsonpath wildcard array accessor can only be applied to an array");
  }
  if (k == jp::kTagIndex) return index(node, item, found);
  if (k == jp::kTagLast) {
    if (next_node == nullptr && found == nullptr) return Status::Ok;
    // For three elements this is 2. For an empty array it is -1, which index() reports as out of
    // bounds or, when errors are ignored, turns into an empty range.
    return next(next_node, Item{number(Value::list({Value::integer(last_size_ - 1), Value::native(0)})), std::nullopt},
                found);
  }
  if (k == jp::kTagAnykey) {
    if (jb_kind(v) == 'o') return any(next_node, item, found, 1, 1, 1, false, lax_);
    if (jb_kind(v) == 'a' && unwrap) return unwrap_array(node, item, found, false);
    if (ignore_) return Status::Nf;
    return soft("2203C", "jsonpath wildcard member accessor can only be applied to an object");
  }
  if (k == jp::kTagKey) {
    std::string_view key = rec::jp_node::first(node).text_view();
    if (jb_kind(v) == 'o') {
      const ValueList& members = rec::jsonb::payload(v).items();
      for (size_t i = 0; i < members.size(); ++i) {
        if (rec::json_member::key(members[i]).text_view() == key) {
          return next(next_node, child(item, static_cast<int64_t>(i), rec::json_member::value(members[i])), found);
        }
      }
      if (ignore_) return Status::Nf;
      return soft("2203A", "JSON object does not contain key \"" + std::string(key) + "\"");
    }
    if (jb_kind(v) == 'a' && unwrap) return unwrap_array(node, item, found, false);
    if (ignore_) return Status::Nf;
    return soft("2203A", "jsonpath member accessor can only be applied to an object");
  }
  if (k == jp::kTagCurrent) return next(next_node, current_, found);
  if (k == jp::kTagRoot) return next(next_node, root_, found);
  if (k == jp::kTagFilter) {
    if (jb_kind(v) == 'a' && unwrap) return unwrap_array(node, item, found, false);
    // In a nested filter @ means the inner item. The outer one is put back before the error test
    // and before the rest of the chain runs, so that later steps of an enclosing filter see their
    // own @ again.
    Item saved = current_;
    current_ = item;
    Truth t = truth(rec::jp_node::first(node), item);
    current_ = saved;
    if (!error_.is_null()) return Status::Err;
    // False and Unknown both drop the item; a soft error inside the condition is therefore not
    // reported.
    if (t != Truth::True) return Status::Nf;
    return next(next_node, item, found);
  }
  if (k == jp::kTagAny) {
    int64_t first = json_detail::small(rec::jp_node::first(node), json_path::kLastLevel);
    int64_t last = json_detail::small(rec::jp_node::second(node), json_path::kLastLevel);
    Status so_far = Status::Nf;
    // Level 0 is the item itself, which comes before its descendants. Structural errors are
    // ignored here just as any() does for the deeper levels, so strict $.**.a skips values without
    // a member a.
    if (first == 0) {
      bool saved = ignore_;
      ignore_ = true;
      so_far = next(next_node, item, found);
      ignore_ = saved;
      if (so_far == Status::Ok && found == nullptr) return Status::Ok;
      if (so_far == Status::Err) return Status::Err;
    }
    // Descendants start at level 1. A scalar has none, so its answer is whatever level 0 gave.
    if (jb_is_container(v)) return any(next_node, item, found, 1, first, last, true, lax_);
    return so_far;
  }
  if (k == jp::kTagNull || k == jp::kTagBool || k == jp::kTagNum || k == jp::kTagStr) {
    if (next_node == nullptr && found == nullptr) return Status::Ok;
    Value literal;
    if (k == jp::kTagNull) literal = jb_null();
    else if (k == jp::kTagBool) literal = rt::truth(rec::jp_node::first(node)) ? jb_true() : jb_false();
    else if (k == jp::kTagNum) literal = number(rec::jp_node::first(node));
    else literal = jb_string(rec::jp_node::first(node));
    return next(next_node, Item{literal, std::nullopt}, found);
  }
  if (k == jp::kTagVar) {
    std::optional<Item> var = variable(rec::jp_node::first(node));
    // variable() has already recorded the error.
    if (!var) return Status::Err;
    return next(next_node, *var, found);
  }
  if (k == jp::kTagMethod) return method(node, item, found, unwrap);
  if (k == jp::kTagDatetime) return datetime(node, item, found, unwrap);
  return hard(json_detail::error("XX000", "unrecognized jsonpath item type " + std::string(k)));
}

Status Executor::any(const Value* next_node, const Item& item, Found* found, int64_t level, int64_t first,
                     int64_t last, bool ignore, bool unwrap_next) {
  // Reached by .**{0}, whose last level of 0 lies above the first level of children.
  if (level > last) return Status::Nf;
  if (++depth_ > limits::kJsonPathRunDepth) {
    --depth_;
    return hard(json_detail::error("54001", "stack depth limit exceeded"));
  }
  Status status = Status::Nf;
  const Value& v = item.value;
  bool object = jb_kind(v) == 'o';
  const ValueList& children = rec::jsonb::payload(v).items();
  for (size_t i = 0; i < children.size(); ++i) {
    budget_.spend();
    Item c = child(item, static_cast<int64_t>(i), object ? rec::json_member::value(children[i]) : children[i]);
    // The depth of the last level is not known beforehand, so .**{last} arrives with both bounds
    // at kLastLevel. It selects the values that are not containers at whatever depth they sit: [1,
    // [2]] gives 1 and 2.
    bool leaves_only = first == json_path::kLastLevel && last == json_path::kLastLevel;
    if (level >= first || (leaves_only && !jb_is_container(c.value))) {
      if (next_node != nullptr) {
        bool saved = ignore_;
        // Sets the flag but does not clear it, so an enclosing ** keeps its effect on nested
        // wildcards and unwrapping.
        if (ignore) ignore_ = true;
        status = exec_opt(*next_node, c, found, unwrap_next);
        ignore_ = saved;
        if (status == Status::Err || (status == Status::Ok && found == nullptr)) {
          --depth_;
          return status;
        }
      } else {
        // Without a list and without a further step, the first selected child settles the
        // question.
        if (found == nullptr) {
          --depth_;
          return Status::Ok;
        }
        if (keep(*found, c) == Status::Err) {
          --depth_;
          return Status::Err;
        }
      }
    }
    if (level < last && jb_is_container(c.value)) {
      // A child is handled before its own descendants, and those before the next sibling: below
      // the top, [[1], 2] gives [1], then 1, then 2.
      status = any(next_node, c, found, level + 1, first, last, ignore, unwrap_next);
      if (status == Status::Err || (status == Status::Ok && found == nullptr)) {
        --depth_;
        return status;
      }
    }
  }
  --depth_;
  return status;
}

Status Executor::unwrap_result(const Value& node, const Item& item, bool unwrap, Found& found) {
  // In strict mode, or when no unwrapping is asked for, the items go straight into the caller's
  // list and no second copy is charged.
  if (!(unwrap && lax_)) return exec(node, item, &found);
  Found results;
  Released results_released{*this, results};
  if (exec(node, item, &results) == Status::Err) return Status::Err;
  for (const Item& r : results) {
    if (jb_kind(r.value) == 'a' && !is_datetime(r.value)) {
      // With no next node any() appends the elements themselves, one level deep: a result [1, [2]]
      // becomes 1 and [2]. An empty array contributes nothing.
      if (any(nullptr, r, &found, 1, 1, 1, false, false) == Status::Err) return Status::Err;
    } else {
      if (keep(found, r) == Status::Err) return Status::Err;
    }
  }
  return Status::Ok;
}

Status Executor::nothrow(const Value& node, const Item& item, bool unwrap, Found* found) {
  bool saved = throw_;
  // Soft errors of the operand come back as a bare Err, which predicates turn into Unknown. Hard
  // errors are still recorded.
  throw_ = false;
  Status s;
  if (found != nullptr) {
    s = unwrap_result(node, item, unwrap, *found);
  } else {
    s = exec_opt(node, item, nullptr, unwrap && lax_);
  }
  throw_ = saved;
  return s;
}

Status Executor::index(const Value& node, const Item& item, Found* found) {
  const Value& v = item.value;
  bool array = jb_kind(v) == 'a' && !is_datetime(v);
  if (!array && !lax_) {
    if (ignore_) return Status::Nf;
    return soft("22039", "jsonpath array accessor can only be applied to an array");
  }
  // In lax mode a value that is not an array counts as an array of one, so $[0] and $[last] on 5
  // both yield 5.
  int64_t size = array ? static_cast<int64_t>(rec::jsonb::payload(v).items().size()) : 1;
  int64_t saved = last_size_;
  // Set before the subscripts are evaluated, because they may use last. Each return below has to
  // put the saved size back, or an enclosing subscript would read the wrong array.
  last_size_ = size;
  Status status = Status::Nf;
  const Value* next_node = next_of(node);
  for (const Value& subscript : rec::jp_node::first(node).items()) {
    const Value& from_node = rt::r_list(subscript).items().front();
    const Value& to_node = subscript.items().back();
    int64_t from = 0, to = 0;
    Status e = Status::Ok;
    if (!array_index(from_node, item, from, e)) {
      last_size_ = saved;
      return e;
    }
    // A lone subscript is a range of one element.
    to = from;
    if (subscript.items().size() > 1 && !to_node.is_null() && !array_index(to_node, item, to, e)) {
      last_size_ = saved;
      return e;
    }
    // Tests ignore_ rather than lax_, so a strict path is also lenient about bounds after a **
    // accessor.
    if (!ignore_ && (from < 0 || to < from || to >= size)) {
      last_size_ = saved;
      return soft("22033", "jsonpath array subscript is out of bounds");
    }
    // Clamps the range to what is there. On three elements [-1 to 10] becomes 0 to 2, while [5]
    // becomes 5 to 2 and the loop does not run.
    if (from < 0) from = 0;
    if (to >= size) to = size - 1;
    status = Status::Nf;
    for (int64_t i = from; i <= to; ++i) {
      budget_.spend();
      if (next_node == nullptr && found == nullptr) {
        last_size_ = saved;
        return Status::Ok;
      }
      Item element = array ? child(item, i, rec::jsonb::payload(v).items()[static_cast<size_t>(i)]) : item;
      status = next(next_node, element, found);
      if (status == Status::Err || (status == Status::Ok && found == nullptr)) {
        last_size_ = saved;
        return status;
      }
    }
  }
  last_size_ = saved;
  return status;
}

bool Executor::array_index(const Value& expression, const Item& item, int64_t& out, Status& status) {
  Found results;
  Released results_released{*this, results};
  if (exec(expression, item, &results) == Status::Err) {
    status = Status::Err;
    return false;
  }
  // The result is not unwrapped, even in lax mode, so a subscript that evaluates to an array is an
  // error, as are no result and several.
  if (results.size() != 1 || jb_kind(results[0].value) != 'n' || is_datetime(results[0].value)) {
    status = soft("22033", "jsonpath array subscript is not a single numeric value");
    return false;
  }
  // The fraction is cut off towards zero: 1.7 selects element 1 and -0.5 element 0.
  Value truncated = f_ty_num_trunc_int(rec::jsonb::payload(results[0].value));
  int64_t n = 0;
  // Limits subscripts to 32 bits. This error is raised in lax mode too, unlike a subscript that is
  // merely past the end.
  if (!rt::to_int64(truncated, n) || n < INT32_MIN || n > INT32_MAX) {
    status = soft("22033", "jsonpath array subscript is out of integer range");
    return false;
  }
  out = n;
  return true;
}

std::optional<Item> Executor::variable(const Value& name) {
  // When the call passes no vars at all, a variable reads as JSON null. When vars is given but
  // lacks the name, the run fails with a hard error that silent does not hide.
  if (vars_.is_null()) return Item{jb_null(), std::nullopt};
  const ValueList& members = rec::jsonb::payload(vars_).items();
  for (size_t i = 0; i < members.size(); ++i) {
    if (rec::json_member::key(members[i]).text_view() == name.text_view()) {
      // Base 1 was registered by the constructor whenever vars is not null, and i is the member's
      // place in it.
      return Item{rec::json_member::value(members[i]), Origin{1, {static_cast<int64_t>(i)}}};
    }
  }
  hard(json_detail::error("42704", "could not find jsonpath variable \"" + std::string(name.text_view()) + "\""));
  return std::nullopt;
}

// ---- Predicates ------------------------------------------------------------------------------

Truth Executor::truth(const Value& node, const Item& item) {
  std::string_view k = kind_of(node);
  if (k == jp::kTagAnd || k == jp::kTagOr) {
    bool conjunction = k == jp::kTagAnd;
    Truth left = truth(rec::jp_node::first(node), item);
    // False settles an "and", True an "or", so the right side is not evaluated and its errors
    // cannot arise.
    if (left == (conjunction ? Truth::False : Truth::True)) return left;
    Truth right = truth(rec::jp_node::second(node), item);
    // The right side wins if it is anything but the neutral value; otherwise the left decides.
    // Unknown and True gives Unknown, Unknown and False gives False, Unknown or True gives True.
    return right != (conjunction ? Truth::True : Truth::False) ? right : left;
  }
  if (k == jp::kTagNot) {
    Truth t = truth(rec::jp_node::first(node), item);
    return t == Truth::Unknown ? t : (t == Truth::True ? Truth::False : Truth::True);
  }
  if (k == jp::kTagIsunknown) {
    // Unknown becomes True here even if it came from a hard error; the error_ tests in step()
    // still stop the run.
    return truth(rec::jp_node::first(node), item) == Truth::Unknown ? Truth::True : Truth::False;
  }
  if (k == jp::kTagCmp) return predicate(node, rec::jp_node::second(node), &rec::jp_node::third(node), item, true);
  if (k == jp::kTagStarts) return predicate(node, rec::jp_node::first(node), &rec::jp_node::second(node), item, false);
  if (k == jp::kTagRegex) return predicate(node, rec::jp_node::first(node), nullptr, item, false);
  if (k == jp::kTagExists) {
    // Strict mode has to evaluate the whole path, because an error after the first item still
    // makes the answer Unknown. Lax mode passes no list and stops at the first item.
    if (!lax_) {
      Found results;
      Released results_released{*this, results};
      Status s = nothrow(rec::jp_node::first(node), item, false, &results);
      if (s == Status::Err) return Truth::Unknown;
      return results.empty() ? Truth::False : Truth::True;
    }
    Status s = nothrow(rec::jp_node::first(node), item, false, nullptr);
    return s == Status::Err ? Truth::Unknown : (s == Status::Ok ? Truth::True : Truth::False);
  }
  hard(json_detail::error("XX000", "invalid boolean jsonpath item type"));
  return Truth::Unknown;
}

Truth Executor::predicate(const Value& node, const Value& left, const Value* right, const Item& item,
                          bool unwrap_right) {
  Found lefts;
  Released lefts_released{*this, lefts};
  if (nothrow(left, item, true, &lefts) == Status::Err) return Truth::Unknown;
  Found rights;
  Released rights_released{*this, rights};
  if (right != nullptr && nothrow(*right, item, unwrap_right, &rights) == Status::Err) return Truth::Unknown;
  // Tries every pair of left and right items. In lax mode the first True wins; in strict mode a
  // single Unknown wins, even after a True. For $[*] > 0 on [1, "a"] lax gives True and strict
  // Unknown. An empty side makes no pairs and gives False.
  bool matched = false, unknown = false;
  for (const Item& l : lefts) {
    // like_regex has no right operand and is tested once per left item.
    size_t count = right != nullptr ? rights.size() : 1;
    for (size_t j = 0; j < count; ++j) {
      budget_.spend();
      Truth t = apply(node, l, right != nullptr ? &rights[j] : nullptr);
      if (t == Truth::Unknown) {
        if (!lax_) return Truth::Unknown;
        unknown = true;
      } else if (t == Truth::True) {
        if (lax_) return Truth::True;
        matched = true;
      }
    }
  }
  if (matched) return Truth::True;
  if (unknown) return Truth::Unknown;
  return Truth::False;
}

Truth Executor::apply(const Value& node, const Item& left, const Item* right) {
  std::string_view k = kind_of(node);
  if (k == jp::kTagCmp) return compare(rec::jp_node::first(node).text_view(), left.value, right->value);
  if (value_kind(left.value) != "s") return Truth::Unknown;
  std::string_view text = rec::jsonb::payload(left.value).text_view();
  if (k == jp::kTagStarts) {
    if (value_kind(right->value) != "s") return Truth::Unknown;
    std::string_view prefix = rec::jsonb::payload(right->value).text_view();
    // A prefix longer than the text compares unequal because substr stops at the end of the text;
    // an empty prefix matches every string.
    return text.substr(0, prefix.size()) == prefix ? Truth::True : Truth::False;
  }
  // Compiled from the flags rather than the stored letters, so that a
  // path stored before the letters were kept still runs.
  Value mode = f_ty_jp_regex_mode(rec::jp_node::third(node));
  if (!regex_) regex_ = std::make_unique<RegexCache>();
  const RegexCompiled& compiled = regex_->compile(rec::jp_node::second(node).text_view(), mode.text_view());
  if (!compiled.program) {
    // A pattern that does not compile is a hard error, so it surfaces even though predicates
    // swallow soft ones.
    hard(json_detail::error("2201B", "invalid regular expression: " + compiled.error));
    return Truth::Unknown;
  }
  // Fills the cache's subject buffer, which the search on the next line reads, so the two calls
  // have to stay together.
  rx_points(text, regex_->subject());
  RegexOutcome r = f_rx_search(*compiled.program, regex_->subject(), regex_->scratch());
  if (r == RegexOutcome::kTooComplex) {
    hard(json_detail::error("2201B", "invalid regular expression: regular expression is too complex"));
    return Truth::Unknown;
  }
  return r == RegexOutcome::kMatch ? Truth::True : Truth::False;
}

Truth Executor::compare(std::string_view op, const Value& a, const Value& b) {
  std::string_view ka = value_kind(a), kb = value_kind(b);
  if (ka != kb) {
    // Null compared with another kind is a definite answer, not Unknown: 1 != null is True, 1 ==
    // null and 1 < null are False. Other mixed kinds, such as a number and a string, give Unknown.
    if (ka == "z" || kb == "z") return op == "!=" ? Truth::True : Truth::False;
    return Truth::Unknown;
  }
  int c = 0;
  if (ka == "bool") {
    bool x = jb_kind(a) == 't', y = jb_kind(b) == 't';
    c = x == y ? 0 : (x ? 1 : -1);
  } else if (ka == "n") {
    c = static_cast<int>(f_ty_num_cmp(rec::jsonb::payload(a), rec::jsonb::payload(b)).as_native());
  } else if (ka == "s") {
    // Strings are ordered by their bytes, with no collation.
    int r = rec::jsonb::payload(a).text_view().compare(rec::jsonb::payload(b).text_view());
    c = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else if (ka == "z") {
    // Two nulls are equal, so ==, <= and >= hold between them.
    c = 0;
  } else if (ka == rec::jp_datetime::kTag) {
    DatetimeOrder order = f_jp_compare_dt(datetime_of(a), datetime_of(b), use_tz_, zone_);
    // A zone error is recorded first and then reads as Unknown. A pair without an order but
    // without an error is plain Unknown.
    if (order.zone_error) hard(datetime_error(*order.zone_error));
    if (!order.order) return Truth::Unknown;
    c = *order.order;
  } else {
    return Truth::Unknown;  // objects and arrays are never compared
  }
  // Every operator not named before the end of this chain is taken as >=.
  bool t = op == "==" ? c == 0 : op == "!=" ? c != 0 : op == "<" ? c < 0 : op == "<=" ? c <= 0 : op == ">" ? c > 0 : c >= 0;
  return t ? Truth::True : Truth::False;
}

// ---- Arithmetic --------------------------------------------------------------------------------

Status Executor::unary(const Value& node, const Item& item, Found* found) {
  std::string_view op = rec::jp_node::first(node).text_view();
  const Value* next_node = next_of(node);
  Found operands;
  Released operands_released{*this, operands};
  // In lax mode an operand that is an array is opened, so -$ on [1, 2] yields -1 and -2.
  if (unwrap_result(rec::jp_node::second(node), item, true, operands) == Status::Err) return Status::Err;
  Status status = Status::Nf;
  for (const Item& o : operands) {
    if (value_kind(o.value) == "n") {
      // One numeric operand is enough for an existence test; nothing needs to be negated.
      if (next_node == nullptr && found == nullptr) return Status::Ok;
      Value n = rec::jsonb::payload(o.value);
      if (op == "-") n = f_ty_num_neg(n);
      Status s = next(next_node, Item{number(n), std::nullopt}, found);
      if (s == Status::Err) return s;
      if (s == Status::Ok && found == nullptr) return s;
      // Keeps an earlier Ok when the rest of the chain finds nothing for a later operand.
      if (s == Status::Ok) status = Status::Ok;
    } else {
      // An existence test passes over operands that are not numeric, since a later one may still
      // give an item. With a list or a further step they are an error.
      if (next_node == nullptr && found == nullptr) continue;
      return soft("2203B", "operand of unary jsonpath operator " + std::string(op) + " is not a numeric value");
    }
  }
  return status;
}

Status Executor::binary(const Value& node, const Item& item, Found* found) {
  std::string op(rec::jp_node::first(node).text_view());
  Found lefts, rights;
  if (unwrap_result(rec::jp_node::second(node), item, true, lefts) == Status::Err) return Status::Err;
  if (unwrap_result(rec::jp_node::third(node), item, true, rights) == Status::Err) return Status::Err;
  // Both sides have been evaluated by now, so an error in the right operand is reported before a
  // wrong count on the left.
  if (lefts.size() != 1 || value_kind(lefts[0].value) != "n") {
    return soft("22038", "left operand of jsonpath operator " + op + " is not a single numeric value");
  }
  if (rights.size() != 1 || value_kind(rights[0].value) != "n") {
    return soft("22038", "right operand of jsonpath operator " + op + " is not a single numeric value");
  }
  const Value& a = rec::jsonb::payload(lefts[0].value);
  const Value& b = rec::jsonb::payload(rights[0].value);
  Value r;
  if (op == "+") {
    r = f_ty_num_add(a, b);
  } else if (op == "-") {
    r = f_ty_num_sub(a, b);
  } else if (op == "*") {
    r = f_ty_num_mul(a, b);
  } else {
    // The unscaled part is tested, so 0.00 is caught as well as 0. The check covers both / and %,
    // as these are the operators left at this point.
    if (rt::compare_integers(rec::numeric::unscaled(b), Value::native(0)) == 0) return soft("22012", "division by zero");
    r = op == "/" ? f_ty_num_div(a, b) : f_ty_num_mod(a, b);
  }
  Value checked = f_ty_num_check(r);
  // A result that f_ty_num_check() refuses is a hard error, so silent does not hide it, whereas
  // division by zero is soft.
  if (!json_detail::succeeded(checked)) return hard(json_detail::payload(checked));
  const Value* next_node = next_of(node);
  if (next_node == nullptr && found == nullptr) return Status::Ok;
  return next(next_node, Item{number(r), std::nullopt}, found);
}

// ---- Methods --------------------------------------------------------------------------------------

Value numeric_method(std::string_view name, const Value& n) {
  const Value& unscaled = rec::numeric::unscaled(n);
  if (name == "abs") return rt::is_negative(unscaled) ? Value::list({rt::negate(unscaled), rec::numeric::scale(n)}) : n;
  Value t = f_ty_num_trunc_int(n);
  // Truncation goes towards zero, so the result is moved by one just when a fraction was lost on
  // the far side: floor of -1.5 truncates to -1 and becomes -2, ceiling of 1.2 truncates to 1 and
  // becomes 2. Ceiling of -1.5 stays at -1.
  bool integral = rt::compare_integers(f_ty_num_cmp(Value::list({t, Value::native(0)}), n), Value::native(0)) == 0;
  if (!integral && name == "floor" && rt::is_negative(unscaled)) t = rt::r_sub(t, Value::native(1));
  if (!integral && name == "ceiling" && rt::is_positive(unscaled)) t = rt::r_add(t, Value::native(1));
  return Value::list({t, Value::native(0)});
}

std::string type_name(const Value& v) {
  if (is_datetime(v)) {
    switch (json_detail::small(rt::item_at(v, rec::jp_datetime::kType))) {
      case oid::kDate: return "date";
      case oid::kTime: return "time without time zone";
      case kTimetz: return "time with time zone";
      case oid::kTimestamp: return "timestamp without time zone";
      default: return "timestamp with time zone";
    }
  }
  return std::string(f_ty_jb_typeof(v).text_view());
}

Status Executor::method(const Value& node, const Item& item, Found* found, bool unwrap) {
  std::string_view name = rec::jp_node::first(node).text_view();
  const Value* next_node = next_of(node);
  const Value& v = item.value;
  // type() and size() are handled before the unwrapping below, as they have to see the array
  // itself and not its elements.
  if (name == "type") return next(next_node, Item{jb_string(Value::text(type_name(v))), std::nullopt}, found);
  if (name == "size") {
    // In lax mode a value that is not an array has size 1.
    int64_t count = 1;
    if (jb_kind(v) == 'a' && !is_datetime(v)) {
      count = static_cast<int64_t>(rec::jsonb::payload(v).items().size());
    } else if (!lax_) {
      if (ignore_) return Status::Nf;
      return soft("22039", "jsonpath item method .size() can only be applied to an array");
    }
    return next(next_node, Item{number(Value::list({Value::integer(count), Value::native(0)})), std::nullopt}, found);
  }
  // The methods from here on apply to each element of an array in lax mode, one level deep.
  if (jb_kind(v) == 'a' && !is_datetime(v) && unwrap) return unwrap_array(node, item, found, false);
  std::string_view kind = value_kind(v);
  if (name == "abs" || name == "floor" || name == "ceiling") {
    if (kind != "n") {
      // A wrong operand type is not a structural error, so lax mode reports it as well.
      return soft("22036", "jsonpath item method ." + std::string(name) + "() can only be applied to a numeric value");
    }
    if (next_node == nullptr && found == nullptr) return Status::Ok;
    return next(next_node, Item{number(numeric_method(name, rec::jsonb::payload(v))), std::nullopt}, found);
  }
  if (name == "double") {
    if (kind == "n") {
      // Parsed just to check that the number fits a double; the item then goes on with its exact
      // digits. A string, by contrast, is converted and takes the rounded double value.
      Value parsed = f_fp_parse(f_fp_binary64(), f_ty_num_text(rec::jsonb::payload(v)));
      if (rt::item_at(parsed, rec::fp_parse::kStatus).text_view() != "ok") {
        return soft("22036", "numeric argument of jsonpath item method .double() is out of range for type double precision");
      }
      return next(next_node, item, found);
    }
    if (kind == "s") {
      const char* bad = "string argument of jsonpath item method .double() is not a valid representation of a double precision number";
      Value read = f_ty_float_in(Value::integer(oid::kFloat8), rec::jsonb::payload(v));
      if (!json_detail::succeeded(read)) return soft("22036", bad);
      const Value& bits = json_detail::payload(read);
      Value format = f_fp_binary64();
      // The float reader accepts NaN and infinities, but a JSON number cannot hold them.
      if (f_fp_is_nan(format, bits) || f_fp_is_inf(format, bits)) return soft("22036", bad);
      Value cast = f_ty_float_cast(bits, Value::integer(oid::kFloat8), Value::integer(oid::kNumeric), Value::native(-1));
      if (!json_detail::succeeded(cast)) return soft("22036", bad);
      return next(next_node, Item{number(json_detail::payload(cast)), std::nullopt}, found);
    }
    return soft("22036", "jsonpath item method .double() can only be applied to a string or numeric value");
  }
  // Every name not handled above ends up here, so a new method needs its own test before this
  // line.
  return keyvalue(node, item, found);
}

// Bytes of a number in the binary layout.
int64_t numeric_size(const Value& n) {
  // The stored size depends on the digit groups and on which header fits. One group with scale 0
  // and weight 0 takes 6 + 2 = 8 bytes; a scale of 64 forces the longer header and makes it 10.
  Value base = f_ty_num_base(n);
  int64_t groups = static_cast<int64_t>(rt::r_list(rt::item_at(base, rec::num_base::kGroups)).items().size());
  int64_t weight = json_detail::small(rt::item_at(base, rec::num_base::kWeight), 0);
  int64_t scale = json_detail::small(rec::numeric::scale(n), 0);
  bool short_form = scale <= 63 && weight >= -64 && weight <= 63;
  return (short_form ? 6 : 8) + 2 * groups;
}

int64_t align4(int64_t offset) { return (offset + 3) & ~int64_t{3}; }

// Lays out a value from an offset: the end offset, and the layout of a
// container. Recursion follows the document's depth, within the jsonb
// depth budget.
int64_t layout(const Value& v, int64_t offset, Value& out) {
  char k = jb_kind(v);
  // Strings start right at the offset, whereas numbers and containers are first aligned to 4
  // bytes. Booleans and null take no space outside their entry.
  if (k == 's') return offset + static_cast<int64_t>(rec::jsonb::payload(v).text_view().size());
  if (k == 'n') return align4(offset) + numeric_size(rec::jsonb::payload(v));
  if (k != 'o' && k != 'a') return offset;
  const ValueList& items = rec::jsonb::payload(v).items();
  int64_t n = static_cast<int64_t>(items.size());
  int64_t c = align4(offset);
  // After the 4-byte header comes one 4-byte entry per array element, or two per object member,
  // then all keys, then the values. In {"a": {"b": 1}} that is 4 + 8 + 1 = 13, so the inner object
  // starts at 16.
  int64_t at = c + 4 + (k == 'o' ? 8 : 4) * n;
  if (k == 'o') {
    for (const Value& m : items) at += static_cast<int64_t>(rec::json_member::key(m).text_view().size());
  }
  Value children = Value::list();
  for (const Value& item : items) {
    Value child_layout;
    at = layout(k == 'o' ? rec::json_member::value(item) : item, at, child_layout);
    // A scalar leaves child_layout null, but it is appended all the same so that child positions
    // stay valid as indexes.
    children.items().emplace_back(child_layout);
  }
  out = Value::list({Value::text(rec::jp_layout::kTag), Value::integer(c), children});
  return at;
}

int64_t Executor::object_id(const Item& item) {
  if (!item.origin) return 0;
  BaseObject* base = nullptr;
  for (BaseObject& b : bases_) {
    if (b.id == item.origin->base) base = &b;
  }
  if (base == nullptr) return 0;
  // Worked out at the first keyvalue() that needs this base and then kept, since it walks the
  // whole document.
  if (base->layout.is_null()) layout(base->document, 0, base->layout);
  const Value* at = &base->layout;
  // Follows the origin down the layout. This holds because layout() appends one child per element
  // or member, in the order child() counts them.
  for (int64_t p : item.origin->positions) {
    const Value& children = rt::item_at(*at, rec::jp_layout::kChildren);
    at = &children.items()[static_cast<size_t>(p)];
  }
  // Leaves ten decimal digits for the offset within a base: an object at offset 16 has id 16 in
  // the target and 10000000016 in vars.
  return item.origin->base * 10000000000 + json_detail::small(rt::item_at(*at, rec::jp_layout::kOffset), 0);
}

Status Executor::keyvalue(const Value& node, const Item& item, Found* found) {
  const Value& v = item.value;
  if (jb_kind(v) != 'o' || is_datetime(v)) {
    return soft("2203C", "jsonpath item method .keyvalue() can only be applied to an object");
  }
  const ValueList& members = rec::jsonb::payload(v).items();
  // An empty object yields no items, which is not an error.
  if (members.empty()) return Status::Nf;
  // Taken once, because all the triples of one object share its id.
  int64_t id = object_id(item);
  const Value* next_node = next_of(node);
  Status status = Status::Nf;
  for (const Value& m : members) {
    if (next_node == nullptr && found == nullptr) return Status::Ok;
    Value object = jb_object(ValueList{
        Value::list({Value::text("key"), jb_string(rec::json_member::key(m))}),
        Value::list({Value::text("value"), rec::json_member::value(m)}),
        Value::list({Value::text("id"), number(Value::list({Value::integer(id), Value::native(0)}))})});
    int64_t made = next_id_++;
    // Registers the new object as a base, so that a further keyvalue() on its value can find its
    // offset. The base's id is not the "id" member, which names the source object.
    bases_.push_back(BaseObject{made, object, Value()});
    status = next(next_node, Item{object, Origin{made, {}}}, found);
    if (status == Status::Err || (status == Status::Ok && found == nullptr)) return status;
  }
  return status;
}

Status Executor::datetime(const Value& node, const Item& item, Found* found, bool unwrap) {
  const Value& v = item.value;
  if (jb_kind(v) == 'a' && unwrap) return unwrap_array(node, item, found, false);
  // Raised in lax mode too. An array gets this far when it is nested in one already unwrapped, or
  // in strict mode.
  if (value_kind(v) != "s") return soft("22031", "jsonpath item method .datetime() can only be applied to a string");
  const Value& written = rec::jp_node::first(node);
  std::optional<std::string_view> tmpl;
  if (!written.is_null()) tmpl = written.text_view();
  DatetimeParse read = f_jp_dt_read(rec::jsonb::payload(v).text_view(), tmpl);
  // TZ and OF name fields only output formatting knows: a fault of the
  // path itself, refused even when the run is silent.
  if (!read.ok()) return read.unsupported ? hard(datetime_error(read.error)) : soft(datetime_error(read.error));
  const Value* next_node = next_of(node);
  // The string has been read by now, so an existence test still fails on text that is not a
  // datetime.
  if (next_node == nullptr && found == nullptr) return Status::Ok;
  return next(next_node, Item{datetime_item(*read.value), std::nullopt}, found);
}

}  // namespace

Value f_jp_run(const Value& path, const Value& target, const Value& vars, const Value& silent, const Value& want_items,
               const Value& use_tz, const Value& zone, const Value& ctx) {
  auto result = [](std::string_view status, Value items, Value error) {
    return Value::list({Value::text(status), std::move(items), std::move(error)});
  };
  // Refused before the run starts, whatever silent says.
  if (!vars.is_null() && jb_kind(vars) != 'o') {
    return result("err", Value::list(),
                  json_detail::error("22023", "\"vars\" argument is not an object",
                                     "Jsonpath parameters should be encoded as key-value pairs of \"vars\" object."));
  }
  Executor ex(path, target, vars, rt::truth(silent), rt::truth(use_tz), zone, ctx);
  bool want = rt::truth(want_items);
  bool strict = !ex.lax();
  Found found;
  // Given back once the items are copied out: whoever keeps them charges them.
  Released found_released{ex, found};
  // Lax mode without wanted items passes no list and stops at the first item. Strict mode gathers
  // even then, because an error further on has to outweigh items already found.
  Status s = ex.run(rec::jsonpath::expression(path), (want || strict) ? &found : nullptr);
  // A recorded error discards the items gathered so far. An unrecorded one, from a silent run,
  // falls through: the status is err, the error null, and wanted items found before it are
  // returned.
  if (!ex.error().is_null()) return result("err", Value::list(), ex.error());
  // The status of a gathering run may be Nf although items were appended, so the list decides.
  if (!want && strict && s != Status::Err) s = found.empty() ? Status::Nf : Status::Ok;
  Value items = Value::list();
  if (want) {
    for (const Item& i : found) {
      if (is_datetime(i.value)) {
        // The internal datetime form must not leave the executor, as callers expect plain jsonb
        // values.
        items.items().emplace_back(jb_string(Value::text(f_jp_dt_text(datetime_of(i.value)))));
      } else {
        items.items().emplace_back(i.value);
      }
    }
  }
  return result(s == Status::Ok ? "ok" : (s == Status::Nf ? "nf" : "err"), items, Value());
}

}  // namespace pg_library
