// Planning and execution entry. Utility statements become ["utility",
// columns, tree, ""] plans (SHOW with its columns); the statements of the
// later query and row-write stages are refused here until those stages
// land, with the engine's 0A000 wording.
#include <string>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;

bool planned_later(std::string_view tag) {
  return tag == "select" || tag == "values" || tag == "setop" || tag == "with" || tag == "insert" ||
         tag == "update" || tag == "delete" || tag == "explain" || tag == "copy";
}

bool row_write(std::string_view tag) { return tag == "insert" || tag == "update" || tag == "delete"; }

}  // namespace

Value f_dm_plan(const Value& ctx, const Value& tree) {
  std::string_view tag = rt::r_text(get(tree, kTagSlot)).text_view();
  Value word = f_dm_command_word(tree);
  if (planned_later(tag)) {
    std::string w(word.text_view());
    if (row_write(tag) && !f_dm_check_writable(ctx, w)) return Value();
    ex_fail(ctx, "0A000", w + " is not supported by this engine");
    return Value();
  }
  Value columns = tag == "show" ? f_dm_show_cols(tree) : Value::list();
  return Value::list({Value::text("utility"), columns, tree, Value::text("")});
}

Value f_dm_execute(const Value& ctx, const Value& plan) {
  const Value& kind = get(plan, plan_slot::kKind);
  if (kind.is_text() && kind.text_view() == "utility") return f_dm_utility(ctx, get(plan, plan_slot::kPayload));
  ex_fail(ctx, "0A000", "plan kind " + std::string(rt::r_text(kind).text_view()) + " is not supported by this engine");
  return Value();
}

}  // namespace pg_library
