// Excel formula trees: numbers, the precedence-climbing parser with its
// depth budget, structured references and the canonical spelling.
#include "document/exchange/sheet/formulas.h"

#include "document/limits.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar {

namespace {

bool white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool white(char32_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::string utf8(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) rt::append_utf8(out, static_cast<uint32_t>(c));
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

// An empty string gives false, so callers that have just stripped a sign reject a lone "+" or "-"
// without a test of their own.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

FormulaTree leaf(TreeKind kind, std::string text = {}) {
  FormulaTree t;
  t.kind = kind;
  t.text = std::move(text);
  return t;
}

// Marks a reference that has letters but no row digits. It sits in a relative row's value, where a
// real offset from a base row inside the sheet stays within about a million either way and so
// cannot equal it.
constexpr int64_t kWholeColumn = -9999999;
constexpr int64_t kSheetColumns = 16384;
constexpr int64_t kSheetRows = 1048576;

}  // namespace

FormulaTree bad_tree(std::string reason) { return leaf(TreeKind::Bad, std::move(reason)); }

// A relative axis holds an offset from the formula's own cell: with base 4, a value of -1 resolves
// to 3. An absolute axis already holds the zero-based index, and base is ignored.
int64_t f_vxi_resolve(const AxisReference& axis, int64_t base) { return axis.absolute ? axis.value : base + axis.value; }

std::optional<rt::Value> f_vxi_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  // Leading zeros are cut before conversion, so "-007" becomes -7. A text of zeros alone has no
  // other digit to find and is passed on as a single "0".
  size_t zeros = text.find_first_not_of('0');
  rt::Value v = rt::decimal_value(zeros == std::string_view::npos ? std::string_view("0") : text.substr(zeros));
  return negative ? rt::negate(v) : v;
}

// The result is an unscaled integer plus a count of decimal places. "1.25E1" collects digits 125
// with two fraction places, the exponent takes one away, and 125 at scale 1 is 12.5. out is
// written only when Ok is returned.
NumberRead f_vxi_decimal(std::string_view text, Decimal& out) {
  text = trimmed(text);
  if (text.empty()) return NumberRead::Unreadable;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  bool point = false;
  int64_t fraction = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == 'E' || c == 'e') && !digits.empty()) {
      // Leaves i on the exponent mark, which is how the code below knows there is an exponent to
      // read. The mark counts only after a digit, so "E5" is unreadable.
      break;
    } else {
      return NumberRead::Unreadable;
    }
  }
  if (digits.empty()) return NumberRead::Unreadable;
  int64_t exponent = 0;
  if (i < text.size()) {
    std::string_view e = text.substr(i + 1);
    bool minus = false;
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
      minus = e[0] == '-';
      e.remove_prefix(1);
    }
    if (!all_digits(e)) return NumberRead::Unreadable;
    while (e.size() > 1 && e[0] == '0') e.remove_prefix(1);
    // Checking the length after leading zeros are gone keeps the sum below at 9999 or less, so it
    // cannot overflow. A long but well-formed exponent is therefore reported as out of range, not
    // as unreadable.
    if (e.size() > 4) return NumberRead::OutOfRange;
    for (char c : e) exponent = exponent * 10 + (c - '0');
    if (exponent > kExcelExponentLimit) return NumberRead::OutOfRange;
    if (minus) exponent = -exponent;
  }
  // Every digit written counts here, including leading and trailing zeros, because the zeros are
  // stripped only afterwards.
  if (digits.size() > kExcelNumberDigits) return NumberRead::OutOfRange;
  int64_t scale = fraction - exponent;
  size_t zeros = digits.find_first_not_of('0');
  rt::Value unscaled = rt::decimal_value(zeros == std::string::npos ? std::string_view("0")
                                                                    : std::string_view(digits).substr(zeros));
  // The scale handed out is never negative. "12E3" arrives with scale -3, so 12 is multiplied by
  // 1000 and stored as 12000 at scale 0.
  if (scale < 0) {
    unscaled = rt::r_mul(unscaled, pow10(-scale));
    scale = 0;
  }
  out = Decimal{negative ? rt::negate(unscaled) : unscaled, scale};
  return NumberRead::Ok;
}

// The prefixes are matched in upper case only, so the caller must raise the name first.
// "_XLFN._XLWS.SORT" and "_XLFN.SORT" both come out as "SORT".
std::string f_vxi_function_name(std::string_view name) {
  auto drop = [&](std::string_view prefix) {
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  };
  drop("_XLFN._XLWS.");
  drop("_XLFN.");
  drop("_XLWS.");
  return std::string(name);
}

// ---- Structured references -------------------------------------------------------

namespace {

// An apostrophe makes the next character literal, so "a'[b" becomes "a[b"; one at the very end has
// nothing to escape and is kept. Trimming comes last, so it works on the unescaped text.
std::u32string unescape(std::u32string_view p) {
  std::u32string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\'' && i + 1 < p.size()) ++i;
    out.push_back(p[i]);
  }
  size_t a = 0, b = out.size();
  while (a < b && white(out[a])) ++a;
  while (b > a && white(out[b - 1])) --b;
  return out.substr(a, b - a);
}

// Splits a specifier into its bracketed groups and skips separators such as commas. A colon
// outside the brackets adds a marker group, which lets the caller tell a column range from a plain
// list.
std::vector<std::u32string> struct_groups(std::u32string_view p) {
  std::vector<std::u32string> groups;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '[') {
      int64_t end = f_vxi_bracket_end(p, i);
      // Without a closing bracket there is no group to cut out, so the scan stops and the groups
      // found so far are returned.
      if (end < 0) break;
      auto e = static_cast<size_t>(end);
      groups.push_back(unescape(p.substr(i + 1, e - i - 1)));
      i = e;
    } else if (p[i] == ':') {
      groups.push_back(U"#SEVERAL");
    }
  }
  return groups;
}

// Accepts a column name with or without brackets. Anything but exactly one group gives an empty
// name, which structured() turns into a Bad tree.
std::u32string struct_name(std::u32string_view p) {
  if (!p.empty() && p[0] == '[') {
    auto groups = struct_groups(p);
    return groups.size() == 1 ? groups[0] : std::u32string();
  }
  return unescape(p);
}

// Both "@Price" and "[#This Row],[Price]" give column Price with the flag set, while a plain
// "Price" leaves the flag clear. Only a single column of table data is accepted; other selections
// come back as a Bad tree with the reason.
FormulaTree structured(std::u32string_view table, std::u32string_view specifier) {
  if (specifier.empty()) return bad_tree("it reads a whole table");
  bool this_row = false;
  std::u32string column;
  if (specifier[0] == '@') {
    this_row = true;
    column = struct_name(specifier.substr(1));
  } else if (specifier[0] == '[') {
    bool named = false;
    for (const auto& group : struct_groups(specifier)) {
      std::string upper = f_vxi_upper(utf8(group));
      if (upper == "#THIS ROW") {
        this_row = true;
      } else if (upper == "#SEVERAL") {
        return bad_tree("it reads several table columns");
      } else if (group.empty() || group[0] != '#') {
        if (named) return bad_tree("it reads several table columns");
        named = true;
        column = group;
      } else if (upper != "#DATA") {
        return bad_tree("it reads a table's headers or totals");
      }
    }
  } else {
    column = struct_name(specifier);
  }
  // Reached with no name when the specifier only selects a part, as "[#Data]" does, or when "@"
  // stands alone.
  if (column.empty()) return bad_tree("it reads a whole table");
  FormulaTree t = leaf(TreeKind::Table, utf8(table));
  t.column = utf8(column);
  t.flag = this_row;
  return t;
}

// ---- Parser ----------------------------------------------------------------------

struct Reference {
  AxisReference column, row;
  bool whole() const { return !row.absolute && row.value == kWholeColumn; }
};

// Expects upper case and a zero-based base cell. "$C7" read from column 4, row 9 gives absolute
// column 2 and relative row 6 - 9 = -3. Letters alone are accepted as a whole column, so the
// caller must decide whether that makes sense where it stands.
std::optional<Reference> reference(const std::string& upper, int64_t base_column, int64_t base_row) {
  size_t i = 0;
  const size_t n = upper.size();
  bool column_absolute = false, row_absolute = false;
  if (i < n && upper[i] == '$') column_absolute = true, ++i;
  int64_t column = 0, letters = 0;
  while (i < n && upper[i] >= 'A' && upper[i] <= 'Z') {
    if (++letters > 3) return std::nullopt;
    // Column letters count in base 26 with A as 1 and no zero: "AB" is 1 * 26 + 2 = 28, stored as
    // index 27. The last column allowed is "XFD", 16384.
    column = column * 26 + (upper[i] - 'A' + 1);
    ++i;
  }
  if (letters == 0 || column > kSheetColumns) return std::nullopt;
  if (i < n && upper[i] == '$') row_absolute = true, ++i;
  int64_t row = 0;
  size_t digits = 0;
  while (i < n && upper[i] >= '0' && upper[i] <= '9') {
    // Once row has passed the sheet's limit it stops growing, so a very long run of digits cannot
    // overflow and still fails the range check below.
    if (row <= kSheetRows) row = row * 10 + (upper[i] - '0');
    ++digits, ++i;
  }
  if (i != n) return std::nullopt;
  Reference r;
  r.column = column_absolute ? AxisReference{true, column - 1} : AxisReference{false, column - 1 - base_column};
  if (digits > 0) {
    if (row < 1 || row > kSheetRows) return std::nullopt;
    r.row = row_absolute ? AxisReference{true, row - 1} : AxisReference{false, row - 1 - base_row};
  } else {
    // A dollar sign with no row digits after it, as in "A$", is not a reference.
    if (row_absolute) return std::nullopt;
    r.row = AxisReference{false, kWholeColumn};
  }
  return r;
}

// Recursive descent over a token list, one object per formula, since position_ and too_deep_ are
// never reset. A Bad operand does not end the parse: "1+Rate" gives an Op with a Bad child, so
// code using the tree must look for Bad below the root as well. Running out of depth is different:
// the flag stays set, loops stop, and run() replaces the whole tree.
class Parser {
 public:
  Parser(std::vector<FormulaToken> tokens, int64_t column, int64_t row)
      : tokens_(std::move(tokens)), column_(column), row_(row) {}

  FormulaTree run() {
    FormulaTree tree = comparison();
    if (too_deep_) return bad_tree("it could not be read");
    // Tokens left over mean the text went on after a complete expression, as in "1 2".
    if (position_ < tokens_.size()) return bad_tree("it could not be read");
    return tree;
  }

 private:
  const FormulaToken& peek() const {
    // Stands in for tokens past the end. Its kind matches none of the tests in the parser, so
    // callers can peek and take without checking bounds.
    static const FormulaToken end{"end", {}, {}};
    return position_ < tokens_.size() ? tokens_[position_] : end;
  }
  const FormulaToken& take() {
    const FormulaToken& t = peek();
    ++position_;
    return t;
  }
  static bool is_op(const FormulaToken& t, std::initializer_list<std::u32string_view> ops) {
    // The kind is tested first so that a string literal holding "+" is not taken for an operator.
    if (t.kind != "op") return false;
    for (auto op : ops)
      if (t.text == op) return true;
    return false;
  }
  // Levels 0 to 4: comparison, concatenation, additive, multiplicative, power.
  static bool level_op(const FormulaToken& t, int level) {
    switch (level) {
      case 0: return is_op(t, {U"=", U"<>", U"<", U">", U"<=", U">="});
      case 1: return is_op(t, {U"&"});
      case 2: return is_op(t, {U"+", U"-"});
      case 3: return is_op(t, {U"*", U"/"});
      default: return is_op(t, {U"^"});
    }
  }

  // Every node's depth is checked as it is made, so neither the parser's
  // recursion nor a long operator chain grows a tree past the budget.
  FormulaTree node(TreeKind kind, std::string text, std::vector<FormulaTree> children) {
    FormulaTree t = leaf(kind, std::move(text));
    int depth = 0;
    for (const auto& c : children) depth = std::max(depth, c.depth);
    t.depth = depth + 1;
    t.children = std::move(children);
    if (t.depth > kExcelFormulaDepth) too_deep_ = true;
    return t;
  }

  // Counts open comparison() calls, which parentheses and call arguments re-enter. The destructor
  // gives the level back on every return path, so siblings do not add up; only real nesting does.
  struct Descent {
    Parser& p;
    explicit Descent(Parser& parser) : p(parser) {
      if (++p.nesting_ > kExcelFormulaDepth) p.too_deep_ = true;
    }
    ~Descent() { --p.nesting_; }
  };

  FormulaTree comparison() {
    Descent guard(*this);
    if (too_deep_) return bad_tree("it could not be read");
    return binary(0);
  }

  // The binary levels; the operands of the power level are unary.
  FormulaTree binary(int level) {
    // Each level reads its operands from the next tighter one, then folds to the left: "2-3-4"
    // becomes (2-3)-4. Power does the same, so "2^3^2" is (2^3)^2.
    auto operand = [&] { return level == 4 ? unary() : binary(level + 1); };
    FormulaTree left = operand();
    while (!too_deep_ && level_op(peek(), level)) {
      std::string op = utf8(take().text);
      FormulaTree right = operand();
      std::vector<FormulaTree> both;
      both.reserve(2);
      both.push_back(std::move(left));
      both.push_back(std::move(right));
      left = node(TreeKind::Op, std::move(op), std::move(both));
    }
    return left;
  }

  // Percent binds tighter than a sign, and a sign tighter than power: "-5%" is Neg of Pct, and
  // "-2^2" is the square of -2. Plus signs leave no node.
  FormulaTree unary() {
    if (too_deep_) return bad_tree("it could not be read");
    // Signs repeat without recursion; their nodes are wrapped afterwards.
    std::vector<bool> signs;
    while (is_op(peek(), {U"-", U"+"})) {
      signs.push_back(take().text == U"-");
      // Plus signs make no nodes, so the depth check in node() would not see them; the run of
      // signs is limited here instead.
      if (signs.size() > static_cast<size_t>(kExcelFormulaDepth)) {
        too_deep_ = true;
        return bad_tree("it could not be read");
      }
    }
    FormulaTree tree = primary();
    while (!too_deep_ && is_op(peek(), {U"%"})) {
      take();
      std::vector<FormulaTree> one;
      one.push_back(std::move(tree));
      tree = node(TreeKind::Pct, {}, std::move(one));
    }
    for (size_t k = signs.size(); k-- > 0 && !too_deep_;) {
      if (!signs[k]) continue;
      std::vector<FormulaTree> one;
      one.push_back(std::move(tree));
      tree = node(TreeKind::Neg, {}, std::move(one));
    }
    return tree;
  }

  FormulaTree primary() {
    const FormulaToken& t = take();
    if (t.kind == "num") {
      Decimal d;
      NumberRead read = f_vxi_decimal(utf8(t.text), d);
      if (read == NumberRead::OutOfRange) return bad_tree("it holds a number beyond Excel's range");
      if (read != NumberRead::Ok) return bad_tree("it could not be read");
      FormulaTree n = leaf(TreeKind::Num);
      n.number = std::move(d);
      return n;
    }
    if (t.kind == "str") return leaf(TreeKind::Str, utf8(t.text));
    if (t.kind == "err") return leaf(TreeKind::Err, utf8(t.text));
    if (t.kind == "(") {
      // Parentheses add no node of their own. The grouping in "(1+2)*3" survives only as the shape
      // of the tree.
      FormulaTree inner = comparison();
      if (too_deep_) return inner;
      if (take().kind != ")") return bad_tree("it could not be read");
      return inner;
    }
    if (t.kind == "struct") return structured(t.table, t.text);
    if (t.kind == "sheet") {
      std::string sheet = utf8(t.text);
      const FormulaToken& w = take();
      if ((!sheet.empty() && sheet[0] == '[') || w.kind != "word") return bad_tree("it reads another workbook");
      return word(utf8(w.text), std::move(sheet), true);
    }
    if (t.kind == "word") return word(utf8(t.text), {}, false);
    return bad_tree("it could not be read");
  }

  // The order of tests matters. "LOG10" is also a valid cell address, so a following parenthesis
  // is checked before reference() is tried. A word behind a sheet prefix can be neither a function
  // nor a boolean, only a reference.
  FormulaTree word(const std::string& text, std::string sheet, bool prefixed) {
    std::string upper = f_vxi_upper(text);
    if (!prefixed && peek().kind == "(") {
      take();
      return call(f_vxi_function_name(upper));
    }
    if (!prefixed && (upper == "TRUE" || upper == "FALSE")) {
      FormulaTree b = leaf(TreeKind::Bool);
      b.flag = upper == "TRUE";
      return b;
    }
    auto first = reference(upper, column_, row_);
    if (first && peek().kind == ":") {
      take();
      const FormulaToken* corner = &take();
      if (corner->kind == "sheet") corner = &take();
      std::optional<Reference> second;
      if (corner->kind == "word") second = reference(f_vxi_upper(utf8(corner->text)), column_, row_);
      // Both corners must be whole columns or both must be cells: "A:C" and "A1:C5" pass, "A:C5"
      // does not.
      if (!second || first->whole() != second->whole()) return bad_tree("it could not be read");
      FormulaTree area = leaf(TreeKind::Area, std::move(sheet));
      // The axes run first column, first row, second column, second row, with the corners kept in
      // the order they were written.
      area.axes[0] = first->column;
      area.axes[2] = second->column;
      if (first->whole()) {
        // Whole columns are spelled out as absolute rows 0 to 1048575, so the marker value never
        // reaches a finished tree.
        area.axes[1] = {true, 0};
        area.axes[3] = {true, kSheetRows - 1};
      } else {
        area.axes[1] = first->row;
        area.axes[3] = second->row;
      }
      return area;
    }
    // Letters alone, such as "TAX", also parse as a column; without a colon they are treated as a
    // name.
    if (first && !first->whole()) {
      FormulaTree ref = leaf(TreeKind::Ref, std::move(sheet));
      ref.axes[0] = first->column;
      ref.axes[1] = first->row;
      return ref;
    }
    return bad_tree("it uses a defined name");
  }

  // Entered with the opening parenthesis already taken. "F()" has no arguments, while "F(1,)" has
  // two, the second Missing, and "F(1,,2)" keeps its gap, so argument positions stay as written.
  FormulaTree call(std::string name) {
    std::vector<FormulaTree> arguments;
    if (peek().kind == ")") {
      take();
      return node(TreeKind::Call, std::move(name), std::move(arguments));
    }
    while (!too_deep_) {
      const std::string& next = peek().kind;
      if (next == "," || next == ")") {
        arguments.push_back(leaf(TreeKind::Missing));
      } else {
        arguments.push_back(comparison());
        if (too_deep_) break;
      }
      const std::string& closing = take().kind;
      if (closing == ")") return node(TreeKind::Call, std::move(name), std::move(arguments));
      if (closing != ",") return bad_tree("it could not be read");
    }
    return bad_tree("it could not be read");
  }

  std::vector<FormulaToken> tokens_;
  size_t position_ = 0;
  int64_t column_, row_;
  int nesting_ = 0;
  bool too_deep_ = false;
};

}  // namespace

FormulaTree f_vxi_parse_formula(std::u32string_view text, int64_t base_column, int64_t base_row) {
  std::vector<FormulaToken> tokens = f_vxi_tokens(text);
  if (tokens.empty()) return bad_tree("it could not be read");
  // A text the tokenizer refuses starts with a token of kind "bad", whose text is passed on as the
  // reason.
  if (tokens[0].kind == "bad") return bad_tree(utf8(tokens[0].text));
  return Parser(std::move(tokens), base_column, base_row).run();
}

FormulaTree f_vxi_parse_formula(std::string_view text, int64_t base_column, int64_t base_row) {
  return f_vxi_parse_formula(rt::text_code_points(rt::Value::text(text)), base_column, base_row);
}

// ---- Spelling and totals rows ----------------------------------------------------

namespace {

// Relative axes are written as offsets, so "A1" read from row 0 and "A2" read from row 1 in the
// same column spell alike. With the base at column 0, row 0, "-A1" gives neg(ref('',~0,~0)).
void spell(const FormulaTree& t, std::string& out) {
  // Indexed by the numeric value of TreeKind, so the names must stay in the order of that enum.
  static const char* const kNames[] = {"num", "str", "err",  "bool", "ref", "area",   "table",
                                       "call", "missing", "op", "neg", "pct", "bad"};
  out += kNames[static_cast<int>(t.kind)];
  out += '(';
  switch (t.kind) {
    case TreeKind::Num:
      out += decimal_text(t.number);
      break;
    case TreeKind::Str:
    case TreeKind::Err:
      out += '"' + t.text + '"';
      break;
    case TreeKind::Bool:
      out += t.flag ? 'T' : 'F';
      break;
    case TreeKind::Ref:
    case TreeKind::Area: {
      out += '\'' + t.text + '\'';
      // A Ref fills two axes and an Area four; "$" marks an absolute index and "~" a relative
      // offset.
      for (int k = 0; k < (t.kind == TreeKind::Ref ? 2 : 4); ++k)
        out += (t.axes[k].absolute ? ",$" : ",~") + std::to_string(t.axes[k].value);
      break;
    }
    case TreeKind::Table:
      out += t.text + '[' + t.column + ']' + (t.flag ? "@" : "");
      break;
    case TreeKind::Call:
    case TreeKind::Op:
      out += t.text;
      for (const auto& a : t.children) {
        out += ',';
        spell(a, out);
      }
      break;
    case TreeKind::Neg:
    case TreeKind::Pct:
      spell(t.children[0], out);
      break;
    case TreeKind::Bad:
      out += t.text;
      break;
    case TreeKind::Missing:
      break;
  }
  out += ')';
}

}  // namespace

std::string f_vxi_spell(const FormulaTree* tree) {
  if (!tree) return "none";
  std::string out;
  spell(*tree, out);
  return out;
}

// True when some area without a sheet name ends on the row just above and starts at first_row or
// earlier. For row 10 and first_row 3, rows 3 to 9 match but 3 to 8 do not. Columns are not
// compared, and single cells and table references never count.
bool f_vxi_reads_above(const FormulaTree* tree, int64_t row, int64_t first_row) {
  if (!tree) return false;
  switch (tree->kind) {
    case TreeKind::Area:
      return tree->text.empty() && f_vxi_resolve(tree->axes[1], row) <= first_row &&
             f_vxi_resolve(tree->axes[3], row) == row - 1;
    case TreeKind::Call:
    case TreeKind::Op:
    case TreeKind::Neg:
    case TreeKind::Pct:
      for (const auto& c : tree->children)
        if (f_vxi_reads_above(&c, row, first_row)) return true;
      return false;
    default:
      return false;
  }
}

}  // namespace velmar
