// Reading stored cell values. Numbers keep the scale their node spells:
// a decimal fraction with exponent -2 and mantissa 150 is 1.50, never 1.5.
// A document number whose exponent lies beyond kDigitLimit places or digits
// is refused before anything is allocated for it.
#include "document/records/generated/values.h"
#include "document/sheet/values.h"

#include <array>

#include "document/kernel/kernel.h"
#include "document/records/sheet.h"
#include "value/bigint.h"
#include "value/budget.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
namespace nd = rt::rec::node;
using node::NodeKind;

namespace {

// Turns document nodes into SValues and converts those to and from the runtime's kind-and-payload
// records. A single node goes through read_value; a whole column goes through read_vector, which
// either reads a sequence item by item or decodes a packed integer array from hexadecimal text.
// Spreadsheet error codes are ordinary values here, whereas malformed input stops the reading
// through rt::fail. The f_ss_ functions at the end are thin runtime entries over the same readers.
constexpr const char* kInvalidValue = "invalid spreadsheet value; validate the structural contract first";

// The words stand in the order of VKind, since kind_word indexes them by the enum's number. A new
// kind needs its word at the matching place, and the array size and the loop bound must grow with
// it.
struct KindWords {
  std::array<Value, 6> words;
  KindWords() {
    const char* names[] = {"blank", "number", "text", "boolean", "date", "error"};
    for (size_t i = 0; i < 6; ++i) words[i] = node::interned(names[i]);
  }
};

// Built on the first call and kept, so the words are interned once and not while static objects
// are being initialised.
const KindWords& kind_words() {
  static const KindWords k;
  return k;
}

Value N(int64_t n) { return Value::native(n); }

SValue decimal_fraction(const Value& content) {
  if (!node::is(content, NodeKind::Seq)) rt::fail(kInvalidValue);
  const Value& items = node::payload(content);
  if (!items.is_list() || items.items().size() < 2) rt::r_get(items, N(items.is_list() ? 1 : 0));
  Value exponent = node_integer(rec::decimal::exponent(items));
  Value mantissa = node_integer(rec::decimal::mantissa(items));
  // A positive exponent is folded into the integer, leaving scale 0: exponent 2 with mantissa 15
  // becomes 1500. Zero is answered before the limit check, so it passes with any positive
  // exponent. For other mantissas the check must precede pow10, which would otherwise build a
  // number of unbounded size.
  if (rt::is_positive(exponent)) {
    if (is_zero(mantissa)) return SValue::of(Decimal{N(0), 0});
    if (rt::compare_integers(exponent, N(kDigitLimit)) > 0) rt::fail("Use numbers with at most 4096 digits");
    return SValue::of(Decimal{rt::r_mul(mantissa, pow10(exponent.as_native())), 0});
  }
  if (rt::compare_integers(exponent, N(-kDigitLimit)) < 0) rt::fail("Use numbers with at most 4096 digits");
  // The scale is the negated exponent, and exponent 0 also ends here with scale 0. The mantissa
  // keeps its trailing zeros.
  return SValue::of(Decimal{mantissa, -exponent.as_native()});
}

// Hexadecimal text to octets, with f_ss_octets' checks in its order.
std::string octets(const Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  std::string out;
  out.reserve(s.size() / 2);
  // Holds the first digit of a pair, or -1 between pairs. For "4a" it becomes 4, then 4 * 16 + 10
  // gives octet 74. A digit still held after the loop means an odd length.
  int high = -1;
  for (char c : s) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) rt::fail("invalid hex");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) rt::fail("invalid hex length");
  return out;
}

// Gathers the bytes from most to least significant, reading backwards when little is set: bytes 34
// 12 (hex) give 0x1234. A signed element with its top bit set has 2^bits subtracted, so the single
// byte ff becomes 255 - 256 = -1. Width 8 has its own branch because shifting an int64_t by 64 is
// undefined.
Value array_element(const unsigned char* p, int width, bool little, bool is_signed) {
  uint64_t u = 0;
  for (int i = 0; i < width; ++i) u = (u << 8) | p[little ? width - 1 - i : i];
  int bits = 8 * width;
  if (is_signed && bits < 64 && (u >> (bits - 1)) != 0) return Value::integer(static_cast<int64_t>(u) - (int64_t{1} << bits));
  if (is_signed && bits == 64) return Value::integer(static_cast<int64_t>(u));
  return rt::unsigned_integer(u);
}

}  // namespace

// The four known codes share one interned text each; another code gets a text of its own and is
// not refused. Readers therefore test is_error_code first. A new known code belongs both in this
// list and in that test.
SValue SValue::error(std::string_view code) {
  static const Value codes[] = {node::interned(kDivZero), node::interned(kValueError), node::interned(kNa),
                                node::interned(kNum)};
  for (const Value& c : codes) {
    if (c.text_view() == code) return SValue{VKind::Error, false, 0, c};
  }
  return SValue{VKind::Error, false, 0, Value::text(code)};
}

const Value& kind_word(VKind kind) { return kind_words().words[static_cast<size_t>(kind)]; }

bool is_error_code(std::string_view c) { return c == kDivZero || c == kValueError || c == kNa || c == kNum; }

// Gives an empty view for whatever is not a symbol holding text. The view points into the node's
// text, so use it only while that text is alive.
std::string_view word_of(const Value& n) {
  const Value& s = strip_annotations(n);
  if (!node::tag_is(s, node::kTagSymbol)) return {};
  const Value& content = node::tag_content(s);
  if (!node::is(content, NodeKind::Text) || !node::payload(content).is_text()) return {};
  return node::payload(content).text_view();
}

Value node_integer(const Value& n) {
  if (!node::is(n, NodeKind::Int)) rt::fail("expected integer");
  return rt::r_decimal(node::payload(n));
}

// Annotations are stripped before the kind is looked at. Each case that does not recognise its
// payload breaks out to the common failure at the end, including a symbol that is not one of the
// known error codes.
SValue read_value(const Value& raw) {
  const Value& n = strip_annotations(raw);
  NodeKind kind = node::kind_of(n);
  switch (kind) {
    case NodeKind::Null: return SValue::blank();
    case NodeKind::Int: return SValue::of(Decimal{rt::r_decimal(node::payload(n)), 0});
    case NodeKind::Text:
      if (node::payload(n).is_text()) return SValue::text(node::payload(n));
      break;
    case NodeKind::Bool:
      if (node::payload(n).is_bool()) return SValue::boolean(node::payload(n).as_bool());
      break;
    case NodeKind::Tagged: {
      // A decimal fraction is by far the most common tag here.
      const Value& tag = n.items().size() == 3 ? node::tag_text(n) : Value();
      if (tag.is_text() && tag.text_view() == "4") return decimal_fraction(node::tag_content(n));
      if (node::tag_is(n, node::kTagTemporal)) {
        const Value& content = node::tag_content(n);
        if (node::is(content, NodeKind::Text) && node::payload(content).is_text()) return SValue::date(node::payload(content));
        break;
      }
      std::string_view w = word_of(n);
      if (is_error_code(w)) return SValue::error(w);
      break;
    }
    default: break;
  }
  rt::fail(kInvalidValue);
}

// Annotations are stripped from the items, through read_value, but not from the vector node
// itself. An empty sequence or an empty array gives an empty result.
std::vector<SValue> read_vector(const Value& n) {
  std::vector<SValue> out;
  if (node::is(n, NodeKind::Seq)) {
    const rt::ValueList& items = node::seq_items(n);
    out.reserve(items.size());
    rt::Budget work = rt::Budget::unbounded();
    for (const Value& item : items) {
      work.spend();
      out.push_back(read_value(item));
    }
    return out;
  }
  if (!node::is(n, NodeKind::Tagged)) rt::fail("expected values vector");
  uint64_t tag = node::tag_number(n);
  if (tag < 64 || tag > 79) rt::fail("expected integer array");
  if (tag == 76) rt::fail("reserved integer array tag");
  // The tag number spells the layout: its remainder by 4 gives the width as a power of two, its
  // remainder by 8 the byte order, and 72 upwards means signed. Tag 69, for example, has
  // remainders 1 and 5, hence two bytes, little-endian, unsigned.
  int width = 1 << (tag % 4);
  bool little = tag % 8 >= 4;
  bool is_signed = tag >= 72;
  std::string bytes = octets(rt::r_get(node::tag_content(n), N(nd::kPayload)));
  // This makes every step of the loop below find a full element: 5 bytes at width 2 are refused,
  // so p + i never reads past the end.
  if (bytes.size() % static_cast<size_t>(width) != 0) rt::fail("invalid integer array length");
  out.reserve(bytes.size() / static_cast<size_t>(width));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < bytes.size(); i += static_cast<size_t>(width)) {
    work.spend();
    out.push_back(SValue::of(Decimal{array_element(p + i, width, little, is_signed), 0}));
  }
  return out;
}

// Blank keeps an empty payload, and text, date and error pass on their data unchanged through the
// default case.
Value runtime_value(const SValue& v) {
  Value payload;
  switch (v.kind) {
    case VKind::Blank: break;
    case VKind::Number: payload = decimal_value(v.number()); break;
    case VKind::Boolean: payload = Value::boolean(v.truth); break;
    default: payload = v.data; break;
  }
  return records::sheet_value::make(kind_word(v.kind), std::move(payload));
}

// The reverse of runtime_value, but stricter with errors: only the known codes are accepted. A
// kind that is not text matches no word and ends in the failure.
SValue value_from_runtime(const Value& v) {
  Value kind = records::sheet_value::kind(v);
  Value payload = records::sheet_value::payload(v);
  std::string_view k = kind.is_text() ? kind.text_view() : std::string_view();
  if (k == "blank") return SValue::blank();
  if (k == "number") return SValue::of(decimal_of(payload));
  if (k == "boolean") return SValue::boolean(rt::truth(payload));
  if (k == "text") return SValue::text(rt::r_text(payload));
  if (k == "date") return SValue::date(rt::r_text(payload));
  if (k == "error" && payload.is_text() && is_error_code(payload.text_view())) return SValue::error(payload.text_view());
  rt::fail(kInvalidValue);
}

// ---- Runtime entries ----------------------------------------------------------------

Value f_ss_value(const Value& n) { return runtime_value(read_value(n)); }

Value f_ss_error(const Value& code) { return Value::list({kind_word(VKind::Error), code}); }

// A plain integer has scale 0, so 5 becomes ["number", [5, 0]].
Value f_ss_number(const Value& integer) {
  return Value::list({kind_word(VKind::Number), Value::list({rt::r_int(integer), N(0)})});
}

Value f_ss_vector(const Value& n) {
  rt::ValueList out;
  for (const SValue& v : read_vector(n)) out.push_back(runtime_value(v));
  return Value::list(std::move(out));
}

Value f_ss_octets(const Value& text) {
  rt::ValueList out;
  // The loop variable must stay unsigned, or octets from 128 up could come out negative where char
  // is signed.
  for (unsigned char c : octets(text)) out.push_back(N(c));
  return Value::list(std::move(out));
}

Value f_ss_get(const Value& n, const Value& key) { return f_vk_get(n, key); }

// An absent map reads as one without pairs, so callers can walk an optional map without a test of
// their own; other kinds fail.
Value f_ss_pairs(const Value& n) {
  if (node::is(n, NodeKind::Absent)) return Value::list();
  if (!node::is(n, NodeKind::Map)) rt::fail("expected map");
  return node::payload(n);
}

Value f_ss_word(const Value& n) { return Value::text(word_of(n)); }

Value f_ss_int(const Value& n) { return node_integer(n); }

Value f_ss_strip(const Value& n) { return strip_annotations(n); }

// Linear scan with the runtime's equality, stopping at the first match.
Value f_ss_has(const Value& list, const Value& scalar) {
  for (const Value& item : rt::r_list(list).items()) {
    if (rt::eq(item, scalar)) return Value::boolean(true);
  }
  return Value::boolean(false);
}

// Joins sheet and name with a dot: "Plan" and "Total" give "Plan.Total".
Value f_ss_label(const Value& list) {
  std::string label(rt::r_text(records::calc_node::sheet(list)).text_view());
  label += '.';
  label += rt::r_text(records::calc_node::name(list)).text_view();
  return Value::text(std::move(label));
}

}  // namespace velmar
