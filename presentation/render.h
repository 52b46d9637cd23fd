// The operations of the presentation library that its files share: the
// render context, element expansion, substitution, evaluation, repetition,
// figures, the text and number routines, projections and the layout.
// Other areas reach the library through presentation/presentation.h only;
// tests read these declarations directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/limits.h"
#include "presentation/values.h"
#include "value/budget.h"

namespace presentation {

// One render: the subject block, the projections map and the work budget
// every step spends from.
struct Render {
  Value subject;
  Value projections;
  rt::Budget& work;
};

// ---- Interface libraries -------------------------------------------------------
Value f_ui_prepare(const Value& view, const Value& libraries, rt::Budget& work);
Value f_ui_expand(const Value& node, const Value& table, std::vector<std::string_view>& stack, int64_t depth,
                  rt::Budget& work);
Value f_ui_substitute(const Value& node, const Value& arguments, int64_t depth, rt::Budget& work);

// ---- Elements ------------------------------------------------------------------
ValueList f_pr_element(Render& r, const Value& element, std::string_view name, const Value& scope, int64_t depth);
struct NestEntry {
  int64_t depth;
  Value element;
  Value name;  // the null node when the nest has no name
};
ValueList f_pr_nest(const std::vector<NestEntry>& entries);
Value f_pr_nest_slot(const Value& element, int64_t depth);
Value f_pr_without(const Value& element);
std::string f_pr_run_text(const Value& value);
bool f_pr_mentions(const Value& value, std::string_view prefix, int64_t depth);
bool f_pr_names_exactly(const Value& value, std::string_view name, int64_t depth);
bool f_pr_scope_mentions(const Value& value, std::string_view name, const Value& scope);
bool f_pr_decided(const Value& value, std::string_view name, const Value& scope);
bool f_pr_expr(const Value& value);
bool f_pr_truth(const Value& value);
bool f_pr_false(const Value& value, int64_t depth);
Value f_pr_partial(Render& r, const Value& expression, std::string_view name, const Value& scope, int64_t depth);

// ViewScope ["scope", row, enclosing name, enclosing scope, item].
Value view_scope(const Value& row, std::string_view name, const Value& scope, const Value& item);
bool is_view_scope(const Value& scope);
const Value& scope_row(const Value& scope);
std::string_view scope_name(const Value& scope);
const Value& scope_outer(const Value& scope);
const Value& scope_item(const Value& scope);

// ---- Substitution --------------------------------------------------------------
Value f_pr_sub(Render& r, const Value& value, std::string_view name, const Value& scope, int64_t depth);
bool f_pr_inline_scene(const Value& map);

// ---- Repetition ----------------------------------------------------------------
ValueList f_pr_repeat_rows(Render& r, const Value& element, const Value& each, const Value& collection,
                           std::string_view name, const Value& scope, int64_t depth);
ValueList f_pr_repeat_list(Render& r, const Value& element, const Value& each, const ValueList& items,
                           std::string_view name, const Value& scope, int64_t depth);
bool f_pr_header(const Value& child);
ValueList f_pr_per_row(ValueList nodes, int64_t ordinal, rt::Budget& work);
bool f_pr_order_less(const Value& a, const Value& b, const Value& order);
bool f_pr_less(std::string_view x, std::string_view y, std::string_view direction);
std::vector<Value> f_pr_members(const Value& collection);
// The stable insertion sort of rows by f_pr_order_less, exactly as defined
// (the comparison is not transitive, so the procedure decides the result).
void order_rows(std::vector<Value>& rows, const Value& order, rt::Budget& work);

// ---- Figures -------------------------------------------------------------------
Value f_pr_figure(Render& r, const Value& element, const ValueList& repetitions, int64_t depth);

// ---- Expressions ---------------------------------------------------------------
Value f_pr_eval(Render& r, const Value& value, std::string_view name, const Value& scope, int64_t depth);

// ---- Text functions ------------------------------------------------------------
Value f_pr_spans(std::string_view text, std::string_view notation);
std::string f_pr_deslug(std::string_view text);
Value f_pu_case_ranges();
Value f_pu_upper_ranges();
int64_t upper_case(int64_t cp) noexcept;   // the simple uppercase, or cp itself
bool is_upper_letter(int64_t cp) noexcept;  // General_Category Lu

// Code points of a text ("invalid Unicode scalar" for a lone surrogate) and back.
std::u32string points_of(std::string_view text);
std::string text_of(const std::u32string& points, size_t start, size_t end);
inline std::string text_of(const std::u32string& points) { return text_of(points, 0, points.size()); }

// ---- Text and number routines --------------------------------------------------
Value f_pr_decimal_sum(std::string_view op, const Value& a, const Value& b);
bool f_pr_decimal_parts(const Value& value, Value& exponent, Value& mantissa);
int64_t f_pr_find(std::string_view text, std::string_view needle, bool last);
Value f_pr_split_text(std::string_view text, std::string_view separator);
bool f_pr_space(int64_t cp) noexcept;
std::string f_pr_trim_end(const std::u32string& points, size_t start, size_t end);
std::string f_pr_trim(std::string_view text);
std::string f_pr_instant(int64_t seconds);
std::string f_pr_pad(int64_t n, int64_t width);
int64_t f_pr_floor(int64_t p, int64_t a) noexcept;

// ---- Number spelling (the notation's own) --------------------------------------
std::string f_fx_decimal(const Value& exponent, const Value& mantissa);
// base^exponent, 1 for an exponent of 0 or less; exponents past the bound fail.
Value f_tx_pow(const Value& base, const Value& exponent);
void check_exponent(const Value& exponent);
// The nearest integer to a / b, ties to even ("division domain" unless a >= 0 < b).
Value f_tx_round(const Value& a, const Value& b);
// IEEE bytes of width 2, 4 or 8 nearest to (-1)^sign * numerator / denominator.
Value f_tx_ieee(const Value& sign, const Value& numerator, const Value& denominator, const Value& width);
// The IEEE bytes of digits * 10^exponent: to binary64 first, then to the width.
Value f_tx_float_raw(const Value& sign, const Value& digits, const Value& exponent, const Value& width);
// The exact value of IEEE bytes as [sign, numerator, denominator]; denominator
// 0 for an infinity (numerator 0) or a NaN (its fraction field).
Value f_tx_float_parts(const Value& bytes);

// ---- Text helpers (code points) ------------------------------------------------
Value f_tx_repeat(const Value& text, const Value& count);  // "presentation text limit" past the bound
Value f_tx_cut(const Value& text, const Value& start, const Value& end);
Value f_tx_cat(const Value& texts);
Value f_tx_len(const Value& text);
bool f_tx_has(const Value& list, const Value& value);

// ---- Projections ---------------------------------------------------------------
Value f_pr_projection(const Value& definition, const Value& subject, const Value& view, rt::Budget& work);
std::vector<Value> f_pr_project_rows(const Value& definition, const Value& subject, rt::Budget& work);
std::vector<Value> f_pr_topological(const std::vector<Value>& rows, const Value& order, rt::Budget& work);
std::vector<Value> f_pr_via(const Value& definition, const Value& start, const Value& subject, rt::Budget& work);
std::vector<Value> f_pr_structure(const Value& start, rt::Budget& work);
bool f_pr_structure_prose(std::string_view text);
void f_pr_joins(std::vector<Value>& rows, const Value& joins, const Value& subject, const Value& view,
                rt::Budget& work);
std::vector<std::string_view> f_pr_join_order(const Value& joins);
std::string_view f_pr_last(std::string_view text);
bool f_pr_holds(const Value& node, const Value& where);

// ---- Layered layout ------------------------------------------------------------
void f_pl_layout(std::vector<Value>& rows, std::string_view adjacent, rt::Budget& work);
Value f_pl_decimal(const Value& numerator, const Value& denominator);

}  // namespace presentation
