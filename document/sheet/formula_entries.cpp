// The runtime entries of formula evaluation, over an EvaluationContext list
// [nodes, computed, current, row, earlier, scale, rounding], and the short
// formula text that the grid shows for a calculated column.
#include <variant>

#include "document/kernel/paths.h"
#include "document/records/sheet.h"
#include "document/sheet/formula.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace {

// Adapts runtime values to the C++ evaluator and writes formulas as short text. The evaluation
// entry builds a temporary Workbook from the context's nodes, fills in their values, compiles the
// expression and evaluates it once, so nothing is cached between calls. The reference entry needs
// only the names and stops after the index. The text entry uses no workbook and walks the
// expression map directly.
Value N(int64_t n) { return Value::native(n); }

std::vector<SValue> converted(const Value& list) {
  std::vector<SValue> out;
  for (const Value& v : rt::r_list(list).items()) out.push_back(value_from_runtime(v));
  return out;
}

// Leaves Workbook::values empty, which is enough to resolve references; a caller that evaluates
// must add one pointer per node in the same order.
Workbook named_nodes(const Value& nodes) {
  Workbook book;
  for (const Value& n : rt::r_list(nodes).items()) {
    book.sheets.push_back(rt::r_text(records::calc_node::sheet(n)));
    book.names.push_back(rt::r_text(records::calc_node::name(n)));
  }
  index_workbook(book);
  return book;
}

int32_t node_index(const Value& index, size_t count) {
  return static_cast<int32_t>(rt::r_index(index, static_cast<int64_t>(count)));
}

}  // namespace

Value f_ss_values(const Value& context, const Value& index) {
  namespace c = records::eval_context;
  Value nodes = c::nodes(context);
  rt::r_list(nodes);
  Value computed = rt::r_get(c::computed(context), index);
  // A value list computed in this pass hides the stored one; null means that the node has none
  // yet.
  return computed.is_null() ? records::calc_node::stored(rt::r_get(nodes, index)) : computed;
}

Value f_ss_eval(const Value& context, const Value& expression) {
  namespace c = records::eval_context;
  Value nodes = c::nodes(context);
  Workbook book = named_nodes(nodes);
  std::vector<std::vector<SValue>> values;
  values.reserve(book.sheets.size());
  for (size_t i = 0; i < book.sheets.size(); ++i) values.push_back(converted(f_ss_values(context, N(static_cast<int64_t>(i)))));
  // Pointers are taken only after `values` has its final size, since growth could move the
  // elements. The book borrows them, so `values` must outlive the evaluation.
  for (const std::vector<SValue>& v : values) book.values.push_back(&v);
  std::vector<SValue> earlier = converted(c::earlier(context));
  Frame frame;
  frame.current = node_index(c::current(context), book.sheets.size());
  int64_t row = -1;
  // A row number too large for int64_t is treated like a single cell, where "row" and "field" give
  // "value".
  if (!rt::to_int64(rt::r_int(c::row(context)), row)) row = -1;
  frame.row = row;
  frame.earlier = &earlier;
  frame.scale = arithmetic_scale(rt::r_int(c::scale(context)));
  frame.rounding = rounding_of(c::rounding(context));
  Program program = compile_formula(book, frame.current, expression);
  return runtime_value(evaluate(program, book, frame));
}

Value f_ss_equal(const Value& a, const Value& b, const Value& strict) {
  bool exact = rt::truth(strict);
  return Value::boolean(values_equal(value_from_runtime(a), value_from_runtime(b), exact));
}

Value f_ss_ref(const Value& nodes, const Value& current, const Value& reference) {
  Workbook book = named_nodes(nodes);
  return N(resolve_reference(book, node_index(current, book.sheets.size()), reference));
}

// Writes "(Price - Cost)" for a subtraction of two fields. With its own stack, a deeply nested
// expression uses no call depth, and no depth limit applies here.
Value f_vm_formula(const Value& expression) {
  // An explicit stack of pending chunks: a node to write, or literal text.
  using Chunk = std::variant<Value, const char*>;
  std::vector<Chunk> stack{expression};
  std::string out;
  // The last chunk pushed is written first, so the parts go on in reverse, closing text before
  // opening text.
  auto push_pair = [&](const char* open, const Value& a, const char* mid, const Value& b, const char* close) {
    stack.emplace_back(close);
    stack.emplace_back(b);
    stack.emplace_back(mid);
    stack.emplace_back(a);
    stack.emplace_back(open);
  };
  while (!stack.empty()) {
    // The chunk is moved out before anything is pushed, because `e` below refers into it and
    // growth of the stack would invalidate a reference to the element.
    Chunk chunk = std::move(stack.back());
    stack.pop_back();
    if (const char* const* literal = std::get_if<const char*>(&chunk)) {
      out += *literal;
      continue;
    }
    const Value& e = std::get<Value>(chunk);
    std::string_view word = word_of(vk_get(e, "op"));
    // An expression without an operation word adds nothing, but the brackets and separators around
    // it remain.
    if (word.empty()) continue;
    if (word == "field" || word == "cell") {
      // Only the name is shown, so columns of the same name on two sheets look alike.
      out += word_of(vk_get(vk_get(e, "of"), "name"));
    } else if (word == "add" || word == "multiply") {
      Value terms = vk_get(e, "terms");
      const char* separator = word == "add" ? " + " : " * ";
      stack.emplace_back(")");
      if (node::is(terms, node::NodeKind::Seq)) {
        const rt::ValueList& items = node::seq_items(terms);
        // Runs backwards for the same reason: for [x, y] it pushes y, the separator and x, which
        // come out as "(x + y)". Terms that are empty or no sequence leave "()".
        for (size_t i = items.size(); i-- > 0;) {
          stack.emplace_back(strip_annotations(items[i]));
          if (i > 0) stack.emplace_back(separator);
        }
      }
      stack.emplace_back("(");
    } else if (word == "subtract" || word == "divide") {
      push_pair("(", vk_get(e, "a"), word == "subtract" ? " - " : " / ", vk_get(e, "b"), ")");
    } else {
      // Other operations show just their word, without their operands.
      out += word;
      out += "(\xE2\x80\xA6)";
    }
  }
  return Value::text(std::move(out));
}

}  // namespace velmar
