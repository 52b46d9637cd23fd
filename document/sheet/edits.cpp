// Inline edits. A cell edit grows its sheet when it types below the last
// row (never beyond kMaxSheetRows rows), rewrites a typed-array column as a
// sequence before writing into it, and ends with a recalculation of the
// whole subject, as does a formula edit. Over a memo an earlier edit left,
// that recalculation reads and computes only what the edit changed.
#include "document/sheet/edits.h"

#include <typeinfo>

#include "document/kernel/kernel.h"
#include "document/records/generated/arguments.h"
#include "document/records/state.h"
#include "document/sheet/grid.h"
#include "document/sheet/paste.h"
#include "document/sheet/values.h"
#include "document/sheet/view.h"
#include "document/sheet/writeback.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace {

Value N(int64_t n) { return Value::native(n); }
Value arg(const Value& arguments, int64_t i) { return rt::r_get(arguments, N(i)); }
Value step(const char* s) { return node::interned(s); }

// [subject id, "sheets", sheet key, collection, key]; "cell" and "formula"
// name their target alike.
namespace cell = args::cell;
// target_path reads the arguments of both edits through the positions of "cell", so the build must
// stop if the key of "formula" moves.
static_assert(args::formula::kKey == cell::kKey);
Value target_path(const Value& arguments) {
  return Value::list({arg(arguments, cell::kSubject), step("sheets"), arg(arguments, cell::kSheet),
                      arg(arguments, cell::kCollection), arg(arguments, cell::kKey)});
}

bool is_columns(const Value& collection) { return collection.is_text() && collection.text_view() == "columns"; }

// Recalculates one subject and puts it back into the document. Without a memo the whole subject is
// computed afresh; with one, the memo is handed on by reference, so the caller keeps the object
// the recalculation worked with.
Value recalculated(const Value& document, const Value& subject_id, CalcMemo* memo = nullptr) {
  Value subject = f_vk_get(document, subject_id);
  subject = memo ? recalculate_reusing(subject, *memo) : f_vk_recalculate(subject);
  return vk_replace(document, Value::list({subject_id}), subject);
}

// The memo of a workbook's recalculation as it travels between edits.
struct MemoHost final : rt::HostObject {
  // Held inside a host object so that it can be passed around as a runtime value. The class is
  // final, so comparing typeid is enough to recognize it before a cast.
  CalcMemo memo;
};

}  // namespace

Value rename_item(const Value& document, const Value& arguments) {
  Value title = arg(arguments, args::rename_item::kTitle);
  size_t count = code_point_count(title);
  // The length is counted in code points, not bytes, and tested first, so an empty title gets this
  // message; the next check is for titles that have characters but no content.
  if (count < 1 || count > 160) rt::fail("Enter a title of 1 to 160 characters");
  if (!has_content(title)) rt::fail("Enter a title");
  Value subject_path = Value::list({arg(arguments, args::rename_item::kSubject)});
  Value subject = vk_path(document, subject_path);
  // Annotations are stripped only for this test. The edit below works on the subject as it was
  // read.
  if (!node::is(strip_annotations(subject), node::NodeKind::Map)) rt::fail("Select a document to rename");
  Value renamed = node::is(vk_get(subject, "title"), node::NodeKind::Absent)
                      ? f_vk_set(subject, Value::text("title"), node::text(title))
                      : vk_replace(subject, Value::list({step("title")}), node::text(title));
  return vk_replace(document, subject_path, renamed);
}

// Replaces the node at the path by a plain text node once the path is known to be editable. Unlike
// a cell or formula edit, it does not recalculate the subject.
Value edit_text(const Value& document, const Value& arguments) {
  Value path = arg(arguments, args::edit_text::kPath);
  if (!rt::truth(f_vk_editable(document, path))) rt::fail("This field is not safely editable");
  return vk_replace(document, path, node::text(rt::r_text(arg(arguments, args::edit_text::kText))));
}

Value toggle_bold(const Value& document, const Value& arguments) {
  Value path = arg(arguments, args::bold::kPath);
  if (!rt::truth(f_vk_editable(document, path))) rt::fail("Select an editable text run");
  Value text = strip_annotations(vk_path(document, path));
  if (!node::is(text, node::NodeKind::Text)) rt::fail("Select a text run");
  const rt::ValueList& steps = path.items();
  // A last step that is not text reads as empty and so takes the branch that wraps the text in a
  // new run.
  std::string_view last = steps.back().is_text() ? steps.back().text_view() : std::string_view();
  Value run_path = path, run;
  if (last == "text") {
    // The path names the text inside a run, but the format belongs to the run itself, so the last
    // step is dropped.
    run_path = Value::list(rt::ValueList(steps.begin(), steps.end() - 1));
    run = vk_path(document, run_path);
  } else {
    // Wrapping would put a map where these fields hold a bare text, so they are refused before a
    // run is built.
    if (last == "name" || last == "content") rt::fail("Formatting this scalar field is not yet supported");
    run = node::map({node::pair(node::text("kind"), node::symbol("text")), node::pair(node::text("text"), text)});
  }
  Value format = vk_get(run, "format");
  if (node::is(format, node::NodeKind::Absent)) format = node::map({});
  // Only "700" counts as bold: it becomes "400", while another weight such as "600" becomes "700".
  const char* weight = display_key(format, "weight").text_view() == "700" ? "400" : "700";
  Value bolded = f_vk_set(run, Value::text("format"), f_vk_set(format, Value::text("weight"), node::integer_text(weight)));
  return vk_replace(document, run_path, bolded);
}
namespace {

// "cell", through the memo of the workbook's recalculation when there is one.
Value cell_step(const Value& state, const Value& arguments, CalcMemo* memo) {
  Value document = records::state::document(state);
  Value base = target_path(arguments);
  Value target = vk_path(document, base);
  // A target with a formula is refused before the input is even parsed, because the recalculation
  // at the end computes its value from the formula.
  if (!node::is(vk_get(target, "formula"), node::NodeKind::Absent)) {
    rt::fail("Edit the formula, not a calculated value");
  }
  Value input = arg(arguments, cell::kInput);
  // The type of the target decides how the input is read, and this happens before the sheet is
  // grown or rewritten.
  Value value = f_vk_value(Value::text(word_of(vk_get(target, "type"))), input);
  Value written = document;
  // Outside columns the new value goes here; for a column the path is replaced below by one that
  // leads to a single row.
  Value value_path = path_with(base, {step("value")});
  if (is_columns(arg(arguments, cell::kCollection))) {
    Value row_text = arg(arguments, cell::kRow);
    Value row = rt::r_decimal(row_text);
    if (rt::is_negative(row)) rt::fail("Invalid row");
    // Rows count from 0, so writing row 5 needs a height of 6.
    Value height = rt::r_add(row, N(1));
    Value sheet = vk_path(document, sheet_path(arg(arguments, cell::kSubject), arg(arguments, cell::kSheet)));
    Value rows = node_integer(vk_get(sheet, "rows"));
    // Clearing a cell below the last row changes nothing: in a sheet of 10 rows, empty input at
    // row 10 returns the state as it came, without growing, recalculating or pushing.
    if (rt::compare_integers(row, rows) >= 0 && rt::r_text(input).text_view().empty()) {
      return records::step::make(state, Value::list());
    }
    // The identities for new rows are an optional last argument, so the length is tested before
    // they are read; without them an empty list is passed.
    Value fresh = rt::r_length(arguments).as_native() > static_cast<int64_t>(cell::kIdentities)
                      ? arg(arguments, cell::kIdentities)
                      : Value::list();
    written = f_vm_grow(written, arg(arguments, cell::kSubject), arg(arguments, cell::kSheet), height, fresh);
    Value values_path = path_with(base, {step("values")});
    // The column is read again from the grown document. The target fetched at the start belongs to
    // the document before the growth, and writing its values back would lose the new rows.
    Value column = vk_path(written, base);
    // The write below addresses one row as a path step, so the values must be a sequence; a column
    // that already has one is left as it is.
    if (!node::is(vk_get(column, "values"), node::NodeKind::Seq)) {
      written = vk_replace(written, values_path, node::seq(value_nodes(column)));
    }
    value_path = path_with(values_path, {row_text});
  }
  written = vk_replace(written, value_path, value);
  // Recalculation comes before the push, so the pushed document already holds the calculated
  // results of this edit.
  return records::step::make(f_vk_push(state, recalculated(written, arg(arguments, cell::kSubject), memo)),
                             Value::list());
}

}  // namespace

Value edit_cell(const Value& state, const Value& arguments) { return cell_step(state, arguments, nullptr); }

// Returns the step together with the memo, for the next request to pass back as its earlier value.
// A memo that was lent is the same object that is returned, not a copy. When the step ends early
// on empty input, it comes back untouched.
Value edit_cell_reusing(const Value& state, const Value& request) {
  const Value& earlier = args::cell_request::earlier(request);
  bool lends = false;
  if (earlier.is_host()) {
    const auto& held = earlier.host_object();
    // An earlier value that is no host, or a host of another class, is ignored and a fresh memo
    // takes its place. This test is what makes the static_cast below valid.
    lends = typeid(held) == typeid(MemoHost);
  }
  Value memo = lends ? earlier : Value::host(new MemoHost);
  CalcMemo& calc_memo = static_cast<MemoHost&>(memo.host_object()).memo;
  return Value::list({cell_step(state, args::cell_request::arguments(request), &calc_memo), memo});
}

Value build_formula(const Value& document, const Value& arguments) {
  namespace formula = args::formula;
  Value operation = arg(arguments, formula::kOperation);
  std::string_view op = operation.is_text() ? operation.text_view() : std::string_view();
  // "add" and "multiply" put their operands in one "terms" sequence, while "subtract" and "divide"
  // need to tell them apart and use "a" for the left and "b" for the right.
  bool listed = op == "add" || op == "multiply";
  if (!listed && op != "subtract" && op != "divide") rt::fail("Unsupported builder operation");
  // A column formula refers to its operands as fields, other formulas as cells: a left operand
  // becomes a map with "op" set to "cell" and its name under "of".
  const char* reference = is_columns(arg(arguments, formula::kCollection)) ? "field" : "cell";
  auto operand = [&](const Value& name) {
    return node::map({node::pair(node::text("op"), node::symbol(reference)),
                      node::pair(node::text("of"), node::map({node::pair(node::text("name"), f_vk_sym(name))}))});
  };
  Value left = operand(arg(arguments, formula::kLeft)), right = operand(arg(arguments, formula::kRight));
  Value expression =
      listed ? node::map({node::pair(node::text("op"), f_vk_sym(operation)),
                          node::pair(node::text("terms"), node::seq({left, right}))})
             : node::map({node::pair(node::text("op"), f_vk_sym(operation)), node::pair(node::text("a"), left),
                          node::pair(node::text("b"), right)});
  Value base = target_path(arguments);
  Value written = vk_replace(document, base, f_vk_set(vk_path(document, base), Value::text("formula"), expression));
  // No memo is passed here, so a formula edit recalculates the whole subject.
  return recalculated(written, arg(arguments, formula::kSubject));
}

}  // namespace velmar
