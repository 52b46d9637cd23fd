// Spreadsheet values and the value-node accessors of the document library.
// A SpreadsheetValue is [kind, payload]: ["blank", null], ["number",
// ExactDecimal], ["text", t], ["boolean", b], ["date", text], ["error",
// code] with the codes "div-zero", "value", "na" and "num". Stored cell
// values are value nodes; f_ss_value and f_ss_vector read them.
//
// The C++ layer (SValue) carries the same six kinds without building lists;
// the formula engine and recalculation compute with it and convert to the
// runtime form only at their edges.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "value/decimal.h"
#include "value/value.h"

namespace velmar {

rt::Value f_ss_value(const rt::Value& node);
rt::Value f_ss_error(const rt::Value& code);
rt::Value f_ss_number(const rt::Value& integer);
rt::Value f_ss_vector(const rt::Value& node);
rt::Value f_ss_octets(const rt::Value& hex_text);
rt::Value f_ss_get(const rt::Value& node, const rt::Value& key);  // = f_vk_get
rt::Value f_ss_pairs(const rt::Value& node);
rt::Value f_ss_word(const rt::Value& node);
rt::Value f_ss_int(const rt::Value& node);
rt::Value f_ss_strip(const rt::Value& node);
rt::Value f_ss_has(const rt::Value& list, const rt::Value& scalar);
rt::Value f_ss_label(const rt::Value& list);

// ---- C++ layer -------------------------------------------------------------------

enum class VKind : uint8_t { Blank, Number, Text, Boolean, Date, Error };

struct SValue {
  VKind kind = VKind::Blank;
  bool truth = false;  // Boolean
  int64_t scale = 0;   // Number
  rt::Value data;      // Number: unscaled integer; Text, Date: the text; Error: the code

  Decimal number() const { return Decimal{data, scale}; }
  bool is_error() const { return kind == VKind::Error; }
  static SValue blank() { return SValue{}; }
  static SValue of(const Decimal& d) { return SValue{VKind::Number, false, d.scale, d.unscaled}; }
  static SValue integer(int64_t n) { return SValue{VKind::Number, false, 0, rt::Value::integer(n)}; }
  static SValue boolean(bool b) { return SValue{VKind::Boolean, b, 0, rt::Value()}; }
  static SValue text(rt::Value t) { return SValue{VKind::Text, false, 0, std::move(t)}; }
  static SValue date(rt::Value t) { return SValue{VKind::Date, false, 0, std::move(t)}; }
  static SValue error(std::string_view code);
};

// The shared kind text of a spreadsheet value kind.
const rt::Value& kind_word(VKind kind);
// The four error codes.
bool is_error_code(std::string_view code);
inline constexpr std::string_view kDivZero = "div-zero", kValueError = "value", kNa = "na", kNum = "num";

SValue read_value(const rt::Value& node);                // f_ss_value
std::vector<SValue> read_vector(const rt::Value& node);  // f_ss_vector
rt::Value runtime_value(const SValue& v);                // [kind, payload]
SValue value_from_runtime(const rt::Value& v);           // the inverse, for callers' lists
// The symbol name of a node, annotations stripped; "" for any other node.
std::string_view word_of(const rt::Value& node);
// f_ss_int
rt::Value node_integer(const rt::Value& node);

}  // namespace velmar
