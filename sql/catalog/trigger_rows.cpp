// pg_trigger rows and pg_get_triggerdef, over the database's trigger
// versions, and the pg_event_trigger rows. Triggers whose table is gone are
// no row.
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ts = trigger_slot;

// The bits of pg_trigger.tgtype.
constexpr int64_t kRow = 1, kBefore = 2, kInsert = 4, kDelete = 8, kUpdate = 16, kTruncate = 32, kInstead = 64;

// Null and values that are not text become an empty string, which lets the definition be joined
// together without tests.
std::string str(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
bool is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

// Events are stored as single letters: "i" insert, "d" delete, "u" update and "t" truncate.
bool has_event(const Value& t, std::string_view event) {
  for (const Value& e : rt::r_list(get(t, ts::kEvents)).items()) {
    if (is(e, event)) return true;
  }
  return false;
}

// Timing "b" and "i" have a bit each; AFTER has none and shows as both clear, just as a statement
// trigger shows as the row bit clear. BEFORE INSERT OR UPDATE FOR EACH ROW gives 1 + 2 + 4 + 16 =
// 23.
int64_t type_bits(const Value& t) {
  int64_t bits = rt::truth(get(t, ts::kRowLevel)) ? kRow : 0;
  if (is(get(t, ts::kTiming), "b")) bits |= kBefore;
  if (is(get(t, ts::kTiming), "i")) bits |= kInstead;
  if (has_event(t, "i")) bits |= kInsert;
  if (has_event(t, "d")) bits |= kDelete;
  if (has_event(t, "u")) bits |= kUpdate;
  if (has_event(t, "t")) bits |= kTruncate;
  return bits;
}

// The attribute numbers of the UPDATE OF columns.
Value column_numbers(const Value& relation, const Value& names) {
  Value out = Value::list();
  if (!names.is_list()) return out;
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  // Numbers come out in the order the trigger names its columns, not in table order. Dropped
  // columns are not matched but still count towards the position: with columns a, a dropped one
  // and c, UPDATE OF c gives 3.
  for (const Value& name : names.items()) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!rt::truth(get(columns[i], column::kDropped)) && rt::eq(get(columns[i], column::kName), name)) {
        out.items().push_back(num(int64_t(i) + 1));
      }
    }
  }
  return out;
}

// Calls visit for each trigger version that the statement sees and whose table still exists, until
// visit returns false. The relation passed is a local of the loop, so a visitor must not keep a
// reference to it.
template <typename Visit>
void live_triggers(const Value& ctx, Visit visit) {
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
    // A step is charged before the visibility test, so versions the statement cannot see count
    // against the budget too.
    budget.spend();
    if (!stamped_visible(ctx, t, trigger::kStamps)) continue;
    Value relation = f_mv_table_by_oid(ctx, get(t, ts::kTable));
    if (!relation.is_null() && !visit(t, relation)) return;
  }
}

// Searches the visible routines one by one. When none has the OID, its digits stand in for the
// name, so a definition can still be printed.
Value proc_name(const Value& ctx, const Value& oid) {
  Value routines = f_mv_procs(ctx, Value());
  for (const Value& p : record_items(routines)) {
    if (rt::eq(get(p, proc::kOid), oid)) return get(p, proc::kName);
  }
  return rt::r_integer_text(oid);
}

// Enclosing pairs stripped from one WHEN condition at most; more stay.
constexpr int kWhenParentheses = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The stored WHEN source with the words NEW and OLD lower-cased, as the
// definition shows it; unchanged (but trimmed) when it does not lex.
std::string when_text(const Value& source) {
  std::string text = str(source);
  // The lexer finds the words, so that NEW inside a string literal or as part of a longer
  // identifier is left alone.
  LexResult lexed = lex(source);
  if (lexed.error.is_null()) {
    // Byte offsets of the code points, for the tokens' code-point positions.
    std::vector<size_t> at;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so at[n] is the byte
    // where code point n begins. In "é = NEW.x" the é takes two bytes: NEW has position 5, first
    // is 4, and at[4] is byte 5.
    for (size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
    }
    for (size_t i = 0; i < lexed.tokens.size(); ++i) {
      const Token& token = lexed.tokens[i];
      if (token.kind != TokenKind::Word || token.length != 3) continue;
      std::string_view word = token.value.text_view();
      size_t first = static_cast<size_t>(token.position - 1);
      // Three bytes replace three, so the offsets gathered in at stay right for the tokens that
      // follow.
      if ((word == "new" || word == "old") && first < at.size()) text.replace(at[first], 3, word);
    }
  }
  auto trim = [](const std::string& t) {
    size_t b = 0, e = t.size();
    while (b < e && is_space(t[b])) ++b;
    while (e > b && is_space(t[e - 1])) --e;
    return t.substr(b, e - b);
  };
  text = trim(text);
  // Parentheses around the whole condition go, so that the definition text
  // made again from its own WHEN ((...)) reads the same.
  for (int strip = 0; strip < kWhenParentheses; ++strip) {
    // The text is lexed again after each layer is removed, because the token positions have
    // changed. Fewer than three tokens cannot hold a pair of parentheses and the end mark.
    LexResult again = lex(Value::text(text));
    const TokenList& tokens = again.tokens;
    if (!again.error.is_null() || tokens.size() < 3) break;
    auto is_op = [&](size_t i, std::string_view op) {
      return tokens[i].kind == TokenKind::Op && tokens[i].value.text_view() == op;
    };
    size_t last = tokens.size() - 2;  // before Eof
    if (!is_op(0, "(") || !is_op(last, ")")) break;
    int64_t depth = 0;
    size_t closes = 0;
    // Finds where the first parenthesis closes. In "(a) AND (b)" that is token 2 while the last is
    // 6, so the pairs are separate and the text stays. In "((a > 0))" the two agree, and two
    // rounds leave "a > 0".
    for (size_t i = 0; i <= last && closes == 0; ++i) {
      if (is_op(i, "(")) ++depth;
      if (is_op(i, ")") && --depth == 0) closes = i;
    }
    if (closes != last) break;
    text = trim(text.substr(1, text.rfind(')') - 1));
  }
  return text;
}

// With pretty set, the table name has no schema and WHEN has one pair of parentheses. Without it,
// the name is prefixed with "public." and WHEN has two.
std::string definition(const Value& ctx, const Value& t, const Value& relation, bool pretty) {
  const Value& constraint = get(t, ts::kConstraint);
  std::string out = constraint.is_list() ? "CREATE CONSTRAINT TRIGGER " : "CREATE TRIGGER ";
  out += str(f_ca_quote_ident(get(t, ts::kName)));
  std::string_view timing = get(t, ts::kTiming).text_view();
  out += timing == "b" ? " BEFORE" : timing == "i" ? " INSTEAD OF" : " AFTER";
  std::string events;
  // The first event gets a space before it and later ones " OR ". Events come out in the fixed
  // order below whatever order the trigger was made with, so UPDATE OR INSERT reads INSERT OR
  // UPDATE.
  auto add = [&](std::string_view word) { events += (events.empty() ? " " : " OR ") + std::string(word); };
  if (has_event(t, "i")) add("INSERT");
  if (has_event(t, "d")) add("DELETE");
  if (has_event(t, "u")) {
    add("UPDATE");
    const Value& columns = get(t, ts::kColumns);
    if (columns.is_list() && !columns.items().empty()) {
      // The column list is added straight after UPDATE, before TRUNCATE can be, so that it stays
      // attached to its own event.
      events += " OF ";
      for (size_t i = 0; i < columns.items().size(); ++i) {
        if (i > 0) events += ", ";
        events += str(f_ca_quote_ident(columns.items()[i]));
      }
    }
  }
  if (has_event(t, "t")) add("TRUNCATE");
  out += events;
  std::string table = str(f_ca_quote_ident(get(relation, rel::kName)));
  out += " ON " + (pretty ? table : "public." + table) + " ";
  if (constraint.is_list()) {
    namespace tc = trigger_constraint;
    // An OID of 0 means that the constraint trigger has no FROM table. A table that can no longer
    // be found is left out in the same way.
    Value from = int_of(tc::referenced(constraint)) == 0 ? Value() : f_mv_table_by_oid(ctx, tc::referenced(constraint));
    if (!from.is_null()) {
      // PostgreSQL names the FROM table bare when the search path finds it,
      // as it finds every table here, pretty or not.
      out += "FROM " + str(f_ca_quote_ident(get(from, rel::kName))) + " ";
    }
    // The prefix joins whichever phrase follows, so a trigger that is neither deferrable nor
    // deferred reads NOT DEFERRABLE INITIALLY IMMEDIATE.
    if (!rt::truth(tc::deferrable(constraint))) out += "NOT ";
    out += rt::truth(tc::deferred(constraint)) ? "DEFERRABLE INITIALLY DEFERRED " : "DEFERRABLE INITIALLY IMMEDIATE ";
  }
  const Value& transitions = get(t, ts::kTransitions);
  if (transitions.is_list()) {
    out += "REFERENCING ";
    const Value& old_name = tree::transitions::old_table(transitions);
    const Value& new_name = tree::transitions::new_table(transitions);
    // Either name may be missing, since a trigger can ask for just the old or just the new rows.
    if (!old_name.is_null()) out += "OLD TABLE AS " + str(f_ca_quote_ident(old_name)) + " ";
    if (!new_name.is_null()) out += "NEW TABLE AS " + str(f_ca_quote_ident(new_name)) + " ";
  }
  out += rt::truth(get(t, ts::kRowLevel)) ? "FOR EACH ROW " : "FOR EACH STATEMENT ";
  // The condition is kept as written and shows as its source text, in the
  // plain form inside the second pair of parentheses of a deparsed one.
  if (!get(t, ts::kWhen).is_null()) {
    std::string condition = when_text(get(t, ts::kWhen));
    out += pretty ? "WHEN (" + condition + ") " : "WHEN ((" + condition + ")) ";
  }
  out += "EXECUTE FUNCTION " + str(f_ca_quote_ident(proc_name(ctx, get(t, ts::kFunction)))) + "(";
  const rt::ValueList& arguments = rt::r_list(get(t, ts::kArguments)).items();
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ", ";
    out += str(f_ca_quote_literal(arguments[i]));
  }
  return out + ")";
}

}  // namespace

Value f_ca_trigger_rows(const Value& ctx) {
  Value out = Value::list();
  live_triggers(ctx, [&](const Value& t, const Value& relation) {
    const Value& constraint = get(t, ts::kConstraint);
    bool constrained = constraint.is_list();
    std::string args;
    // Each argument is followed by a zero byte, the last one included, as in PostgreSQL's tgargs.
    // Arguments a and b give the four bytes a, 0, b, 0, and the count column gives 2.
    for (const Value& a : rt::r_list(get(t, ts::kArguments)).items()) {
      args += str(a);
      args.push_back('\0');
    }
    const Value& transitions = get(t, ts::kTransitions);
    // A trigger that is not a constraint has no record to read, so its referenced table and
    // constraint show as 0 and both deferral flags as false.
    out.items().push_back(Value::list(
        {get(t, ts::kOid), get(t, ts::kTable), get(t, ts::kParent), get(t, ts::kName), get(t, ts::kFunction),
         num(type_bits(t)), get(t, ts::kEnabled), Value::boolean(false),
         constrained ? trigger_constraint::referenced(constraint) : num(0), num(0),
         constrained ? trigger_constraint::constraint(constraint) : num(0),
         Value::boolean(constrained && rt::truth(trigger_constraint::deferrable(constraint))),
         Value::boolean(constrained && rt::truth(trigger_constraint::deferred(constraint))),
         num(int64_t(rt::r_list(get(t, ts::kArguments)).items().size())),
         f_ca_vector(column_numbers(relation, get(t, ts::kColumns))), Value::bytes(std::move(args)),
         get(t, ts::kWhen), transitions.is_list() ? tree::transitions::old_table(transitions) : Value(),
         transitions.is_list() ? tree::transitions::new_table(transitions) : Value()}));
    return true;
  });
  return out;
}

// Stops at the first visible trigger with the OID. The result stays null when there is none or
// when its table is gone.
Value f_ca_triggerdef(const Value& ctx, const Value& oid, bool pretty) {
  Value out;
  live_triggers(ctx, [&](const Value& t, const Value& relation) {
    if (!rt::eq(get(t, ts::kOid), oid)) return true;
    out = Value::text(definition(ctx, t, relation, pretty));
    return false;
  });
  return out;
}

// Event triggers belong to the database and not to a table, so this walk tests visibility alone
// and does not go through live_triggers.
Value f_ca_event_trigger_rows(const Value& ctx) {
  namespace es = event_trigger_slot;
  Value out = Value::list();
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk budget exceeded");
  for (const Value& e : list_items(get(ctx, ctx::kDatabase), db::kEventTriggers)) {
    budget.spend();
    if (!stamped_visible(ctx, e, event_trigger::kStamps)) continue;
    const Value& tags = es::tags(e);
    // A trigger without a tag filter shows null. Otherwise the tags are copied first, so the array
    // in the row does not share the stored list.
    out.items().push_back(Value::list({es::oid(e), es::name(e), es::event(e), es::owner(e), es::function(e),
                                       es::enabled(e), tags.is_null() ? Value() : f_ty_arr1(f_u_copy(tags))}));
  }
  return out;
}

}  // namespace pg_library
