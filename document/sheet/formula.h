// Formula evaluation: an Expression (a map node whose "op" symbol names one
// of the operations) evaluated against the workbook's calculation nodes for
// one row of a column or for a single cell, with exact decimals throughout.
// Unsuitable operands give the error values "div-zero", "value", "na" and
// "num", which flow on; malformed formulas raise failures.
//
// The runtime entries (f_ss_eval and friends) take an EvaluationContext list.
// Recalculation uses the C++ layer instead: a formula is compiled once per
// node into a Program whose references are already resolved, and whose
// aggregates, which never depend on the row, are computed once per pass.
// Compilation is lazy about failures: a malformed operand raises only when
// evaluation reaches it, exactly where the rules say it fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/limits.h"
#include "document/sheet/values.h"
#include "value/budget.h"
#include "value/decimal.h"
#include "value/value.h"

namespace velmar {

rt::Value f_ss_eval(const rt::Value& context, const rt::Value& expression);
rt::Value f_ss_equal(const rt::Value& a, const rt::Value& b, const rt::Value& strict);
rt::Value f_ss_values(const rt::Value& context, const rt::Value& node_index);
rt::Value f_ss_ref(const rt::Value& nodes, const rt::Value& current, const rt::Value& reference);
rt::Value f_vm_formula(const rt::Value& expression);

// ---- C++ layer -------------------------------------------------------------------

// What evaluation reads of the calculation nodes.
struct Workbook {
  std::vector<rt::Value> sheets;  // sheet key text of each node
  std::vector<rt::Value> names;   // column or cell key text of each node
  std::vector<const std::vector<SValue>*> values;  // current values of each node
  std::unordered_map<std::string, int32_t> first;  // (sheet, name) -> first node
};

std::string node_key(std::string_view sheet, std::string_view name);
void index_workbook(Workbook& book);  // fills `first` from sheets and names
// f_ss_ref: the first node named by the reference, or -1.
int32_t resolve_reference(const Workbook& book, int32_t current, const rt::Value& reference);

struct Frame {
  int32_t current = 0;
  int64_t row = -1;                             // -1 for a single cell
  const std::vector<SValue>* earlier = nullptr;  // this node's rows so far
  int64_t scale = 0;
  Rounding rounding = Rounding::Unknown;
  rt::Budget* work = nullptr;  // spent per item a lookup or aggregate reads; none: the evaluation's own
};

// The workbook's arithmetic scale; a scale above kDigitLimit is refused.
int64_t arithmetic_scale(const rt::Value& integer);

enum class Op : uint8_t;

struct Expr {
  Op op;
  rt::Value node;                 // the expression map (or the literal's value node)
  std::vector<uint32_t> operands;  // indexes into Program::exprs, in the operation's order
  int32_t ref = -1, ref2 = -1;     // resolved "of"/"over"/"in" and "where"/"take"
  bool has_where = false;
  bool own = false;                 // "prior" of the column being calculated
  bool terms_ok = false;            // "terms" is a sequence
  std::optional<SValue> cached;     // a literal's value, an aggregate's result
};

struct Program {
  std::vector<Expr> exprs;
  uint32_t root = 0;
};

Program compile_formula(const Workbook& book, int32_t current, const rt::Value& expression);
// A "field": it reads its reference at the row being computed alone.
bool reads_own_row(const Expr& x);
// A "prior": it reads the rows computed before the current one.
bool reads_earlier_rows(const Expr& x);
SValue evaluate(Program& program, const Workbook& book, const Frame& frame);
bool values_equal(const SValue& a, const SValue& b, bool strict);

}  // namespace velmar
