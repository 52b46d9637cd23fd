// Typed-array literals: ^u8[1, 2], ^f32:2x2[1.5, -0, nan, inf], ^i16[null, -2].
// The head names the element type and an optional shape of two or more
// extents (digits of any script, joined by "x"); elements are integers,
// decimals, nan, inf, -inf or null (a missing element, which makes a mask).
// Reading and writing are inverse for every valid array node.
#include "notation/arrays.h"
#include "notation/format.h"

#include <charconv>

#include "notation/chars.h"
#include "notation/nodes.h"
#include "notation/numbers.h"
#include "notation/parser.h"
#include "value/bigint.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

// The width is in bytes. The reader finds an entry by name and the writer by tag, so one row
// defines both directions for an element type.
struct ElementType {
  const char* name;
  int tag;
  int width;
  enum { Unsigned, Signed, Float } kind;
};

// Every tag here has two digits, and is_array_tagged depends on that: it rejects other lengths
// before it searches this table.
constexpr ElementType kTypes[] = {
    {"u8", 64, 1, ElementType::Unsigned},  {"u16", 65, 2, ElementType::Unsigned}, {"u32", 66, 4, ElementType::Unsigned},
    {"u64", 67, 8, ElementType::Unsigned}, {"i8", 72, 1, ElementType::Signed},    {"i16", 73, 2, ElementType::Signed},
    {"i32", 74, 4, ElementType::Signed},   {"i64", 75, 8, ElementType::Signed},   {"f16", 80, 2, ElementType::Float},
    {"f32", 81, 4, ElementType::Float},    {"f64", 82, 8, ElementType::Float},
};

const ElementType* type_by_name(std::string_view name) {
  for (const auto& t : kTypes) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

const ElementType* type_by_tag(uint64_t tag) {
  for (const auto& t : kTypes) {
    if (static_cast<uint64_t>(t.tag) == tag) return &t;
  }
  return nullptr;
}

// The most significant byte goes first: 0x0102 with width 2 appends 01 and then 02. get_bits reads
// in the same order, so the two must change together.
void put_bits(std::string& bytes, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t get_bits(std::string_view bytes, size_t at, int width) {
  uint64_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte of 0xFF would otherwise widen
  // to a negative number and set all the higher bits of v. The caller makes sure that width bytes
  // exist from at onwards.
  for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// The value of an int node's canonical text when it lies within +-2^64,
// else false (then it is out of every element range).
bool small_integer(std::string_view text, bool& negative, unsigned __int128& magnitude) {
  negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // 2^64 is 18446744073709551616, which has 20 digits, so a longer canonical text is out of range
  // for every type. Twenty digits stay below 10^20, which 128 bits hold without overflow.
  if (text.size() > 20) return false;
  magnitude = 0;
  for (char c : text) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  return true;
}

// The bytes of one integer element, or the failure message.
const char* integer_element(const ElementType& type, std::string_view text, std::string& bytes) {
  bool negative;
  unsigned __int128 magnitude;
  const int bits = 8 * type.width;
  // For eight-byte elements the limit is 2^64, which does not fit in 64 bits, hence the wider
  // type.
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << bits;
  if (type.kind == ElementType::Unsigned) {
    // small_integer has to come first in the condition because it sets negative and magnitude,
    // which the later tests read. A minus sign is refused only before a nonzero magnitude.
    if (!small_integer(text, negative, magnitude) || (negative && magnitude != 0) || magnitude >= limit) {
      return "unsigned array element out of range";
    }
    put_bits(bytes, static_cast<uint64_t>(magnitude), type.width);
    return nullptr;
  }
  // The negative side reaches one further than the positive: for i8 half is 128, so -128 is
  // accepted and 128 is refused.
  const unsigned __int128 half = limit / 2;
  if (!small_integer(text, negative, magnitude) || (negative ? magnitude > half : magnitude >= half)) {
    return "signed array element out of range";
  }
  // Negative values are stored in two's complement: -2 as i8 becomes 256 - 2 = 254, the byte FE.
  // Zero is kept out of the subtraction, which would give the limit itself.
  unsigned __int128 stored = negative && magnitude != 0 ? limit - magnitude : magnitude;
  put_bits(bytes, static_cast<uint64_t>(stored), type.width);
  return nullptr;
}

}  // namespace

rt::Value f_tx_array(TokenStream& ts) {
  // The token is copied because advance replaces ts.current, while the view m and the offset for
  // later failures still need the head.
  const Token head = ts.current;
  advance(ts);
  std::string_view m = head.value.text_view();
  size_t colon = m.find(':');
  const ElementType* type = type_by_name(m.substr(0, colon));
  if (!type) parse_fail(ts, "unknown typed array", head.offset);

  rt::ValueList extents;
  if (colon != std::string_view::npos) {
    size_t i = colon + 1;
    for (;;) {
      std::string digits;
      // Only an ASCII 0 sets this flag: "02" is refused, while a single "0" is a valid extent.
      // Leading zeros of other scripts pass this test and are stripped below.
      bool lead_ascii_zero = i < m.size() && m[i] == '0';
      size_t run = 0;
      while (i < m.size()) {
        // The index i counts bytes and run counts digits, since a digit of another script takes
        // several bytes. Each is stored as its ASCII digit, so the extent node always holds ASCII
        // text.
        size_t next = i;
        int d = f_tx_digit_value(decode_at(m, next));
        if (d < 0) break;
        digits.push_back(static_cast<char>('0' + d));
        i = next;
        ++run;
      }
      if (run == 0) parse_fail(ts, "empty extent", head.offset);
      if (run >= 2 && lead_ascii_zero) parse_fail(ts, "leading zero extent", head.offset);
      size_t nz = digits.find_first_not_of('0');
      extents.push_back(rt::node::integer_text(nz == std::string::npos ? "0" : digits.substr(nz)));
      // The text may end only after a run of digits. "2x3" gives two extents, while "2x" goes
      // round once more, finds no digit and fails as an empty extent.
      if (i >= m.size()) break;
      if (m[i] != 'x') parse_fail(ts, "invalid shape separator", head.offset);
      ++i;
    }
    if (extents.size() < 2) parse_fail(ts, "shape needs two extents", head.offset);
  }

  if (ts.current.kind != TokenKind::LBracket) parse_fail(ts, "typed array needs brackets", ts.current.offset);
  advance(ts);

  std::string bytes, mask;
  size_t count = 0;
  bool missing = false;
  const int w = type->width;
  std::string_view src = ts.lexer.src;
  for (;;) {
    // t refers to the stream's current token, so it changes with each advance. Everything needed
    // from an element must be read before the advance that follows it.
    const Token& t = ts.current;
    // Separators and comments are skipped one at a time, so leading, repeated and trailing ones
    // are accepted.
    if (t.kind == TokenKind::Sep || t.kind == TokenKind::Comment) {
      advance(ts);
      continue;
    }
    if (t.kind == TokenKind::RBracket) {
      advance(ts);
      break;
    }
    bool present = true;
    // The test for null comes before the split by element type, so a missing element is accepted
    // in integer and float arrays alike.
    if (t.kind == TokenKind::Word && t.value.text_view() == "null") {
      present = false;
      missing = true;
      // A missing element still takes its full width in zero bytes. Element i thus stays at byte i
      // * w, and the byte length gives the count when the array is written again.
      bytes.append(static_cast<size_t>(w), '\0');
    } else if (type->kind != ElementType::Float) {
      if (t.kind != TokenKind::Int) parse_fail(ts, "integer array needs integers", t.offset);
      // integer_element appends the bytes itself when it succeeds and returns null. A non-null
      // result is the message to fail with.
      if (const char* failure = integer_element(*type, rt::node::payload(t.value).text_view(), bytes)) {
        parse_fail(ts, failure, t.offset);
      }
    } else if (t.kind == TokenKind::Word) {
      std::string_view word = t.value.text_view();
      const FloatFormat& f = float_format(w);
      // Infinity is the exponent field all ones with a zero fraction. For f16, with ten fraction
      // bits, that is 31 << 10 = 7C00. Setting the top fraction bit gives nan as 7E00, and setting
      // the sign bit gives -inf as FC00.
      uint64_t infinity = static_cast<uint64_t>(f.all_ones) << f.fraction_bits;
      if (word == "nan") {
        put_bits(bytes, infinity | uint64_t{1} << (f.fraction_bits - 1), w);
      } else if (word == "inf") {
        put_bits(bytes, infinity, w);
      } else if (word == "-inf") {
        put_bits(bytes, infinity | uint64_t{1} << (8 * w - 1), w);
      } else {
        parse_fail(ts, "expected float array element", t.offset);
      }
    } else {
      if (t.kind != TokenKind::Int && t.kind != TokenKind::Decimal) {
        parse_fail(ts, "array type supplies float marker", t.offset);
      }
      std::string_view literal = src.substr(t.begin, t.end - t.begin);
      // A decimal zero is +0 whatever its sign; the integer -0 is -0.
      bool decimal_zero = false;
      if (t.kind == TokenKind::Decimal) {
        decimal_zero = true;
        // The scan stops at the exponent, whose digits do not make a value nonzero: "-0.0e5"
        // counts as zero and is stored as all zero bits.
        for (char c : literal) {
          if (c == 'e' || c == 'E') break;
          if (c >= '1' && c <= '9') decimal_zero = false;
        }
      }
      uint64_t bits = decimal_zero ? 0 : narrow_binary64(decimal_to_binary64(literal), w);
      put_bits(bytes, bits, w);
    }
    // The mask holds one bit per element, lowest bit first, and 1 means present: element 9 is bit
    // 1 of byte 1. It is built for every array because a null may come last, and it is dropped at
    // the end if none came.
    if (count % 8 == 0) mask.push_back('\0');
    if (present) mask.back() = static_cast<char>(mask.back() | (1 << (count % 8)));
    ++count;
    advance(ts);
    // A comment after an element counts as a separator, and so does the closing bracket. Two
    // elements with only blanks between them fail here.
    TokenKind k = ts.current.kind;
    if (k != TokenKind::Sep && k != TokenKind::Comment && k != TokenKind::RBracket) {
      parse_fail(ts, "array elements need separators", ts.current.offset);
    }
  }

  // The wrappers go on from the inside out: typed bytes, then shape, then mask. array_form takes
  // them off in the reverse order and recognises no other nesting.
  rt::Value node = tagged(static_cast<uint64_t>(type->tag), rt::node::bytes(bytes));
  if (!extents.empty()) {
    // The product uses the runtime's integers, so huge extents cannot wrap round to the real
    // count. 2x3 needs six elements with nulls included, and an extent of 0 needs an empty array.
    // This has to run before the extents are moved into the node.
    rt::Value product = rt::Value::native(1);
    for (const rt::Value& e : extents) product = rt::r_mul(product, rt::decimal_value(rt::node::payload(e).text_view()));
    if (rt::compare_integers(product, rt::unsigned_integer(static_cast<uint64_t>(count))) != 0) {
      parse_fail(ts, "shape count mismatch", head.offset);
    }
    node = tagged(rt::node::kTagShaped, rt::node::seq({rt::node::seq(std::move(extents)), node}));
  }
  // The mask node exists only if a null was read, so an array without nulls has no mask wrapper.
  if (missing) node = tagged(rt::node::kTagMasked, rt::node::seq({rt::node::bytes(mask), node}));
  return node;
}

bool f_fx_is_array(const rt::Value& node) {
  return rt::node::is(node, rt::node::NodeKind::Tagged) && is_array_tagged(node);
}

bool is_array_tagged(const rt::Value& node) {
  // The caller has already established that the node is tagged, since items() is used without a
  // kind check.
  if (node.items().size() < 3 || !node.items()[node_slot::kTag].is_text()) return false;
  std::string_view t = node.items()[node_slot::kTag].text_view();
  // The shape and mask wrappers are not element types and have no row in kTypes, so they are
  // matched by their text.
  if (t == "40" || t == "70107") return true;
  if (t.size() != 2) return false;
  int tag = (t[0] - '0') * 10 + (t[1] - '0');
  return type_by_tag(static_cast<uint64_t>(tag)) != nullptr && t[0] != '0';
}

namespace {

// The payload list of a two-item seq node, or the runtime's failure.
const rt::ValueList& pair_items(const rt::Value& node) {
  // Both wrappers hold a seq of two items: mask and array, or extents and array. Items past the
  // second are ignored.
  const rt::Value& seq = rt::node::tag_content(node);
  if (!seq.is_list() || seq.items().size() < 2) rt::fail("expected list");
  const rt::Value& items = seq.items()[node_slot::kPayload];
  if (!items.is_list()) rt::fail("expected list");
  if (items.items().size() < 2) rt::fail("index out of bounds");
  return items.items();
}

// Bytes nodes keep their payload as hexadecimal text, so the raw bytes have to be rebuilt before
// they can be indexed.
std::string node_bytes(const rt::Value& node) {
  if (!node.is_list() || node.items().size() < 2 || !node.items()[node_slot::kPayload].is_text())
    rt::fail("expected text");
  std::string out;
  if (!rt::unhex(node.items()[node_slot::kPayload].text_view(), out)) rt::fail("invalid hexadecimal bytes");
  return out;
}

}  // namespace

namespace {

// The array's form; without texts only the checks run and the count is set.
ArrayForm array_form(const rt::Value& input, bool texts) {
  rt::Value node = input;
  std::string mask;
  bool masked = false;
  // The mask is looked for first and the shape second. A mask found inside a shape is not
  // unwrapped and ends in "unknown array tag".
  if (has_tag(node, "70107")) {
    const rt::ValueList& items = pair_items(node);
    mask = node_bytes(items[0]);
    masked = true;
    node = items[1];
  }
  ArrayForm form;
  rt::ValueList extents;
  bool shaped = false;
  if (has_tag(node, "40")) {
    const rt::ValueList& items = pair_items(node);
    if (!items[0].is_list() || items[0].items().size() < 2 || !items[0].items()[node_slot::kPayload].is_list())
      rt::fail("expected list");
    extents = items[0].items()[node_slot::kPayload].items();
    shaped = true;
    node = items[1];
  }
  const ElementType* type = nullptr;
  if (rt::node::is(node, rt::node::NodeKind::Tagged) && node.items().size() == 3 &&
      node.items()[node_slot::kTag].is_text()) {
    std::string_view tag = node.items()[node_slot::kTag].text_view();
    for (const auto& t : kTypes) {
      // Tags are compared as decimal text, so "64" matches and "064" does not.
      if (tag == std::to_string(t.tag)) type = &t;
    }
  }
  if (!type) rt::fail("unknown array tag");
  std::string bytes = node_bytes(rt::node::tag_content(node));
  const int w = type->width;
  const size_t count = bytes.size() / static_cast<size_t>(w);
  form.head.assign("^").append(type->name);
  if (shaped) {
    form.head += ':';
    // A shape without extents has no last extent to give the row width.
    if (extents.empty()) rt::fail("index out of bounds");
    for (size_t i = 0; i < extents.size(); ++i) {
      const rt::Value& e = extents[i];
      if (!rt::node::is(e, rt::node::NodeKind::Int) || e.items().size() < 2 ||
          !e.items()[node_slot::kPayload].is_text()) {
        rt::fail("expected integer");
      }
      if (i > 0) form.head += 'x';
      form.head += e.items()[node_slot::kPayload].text_view();
    }
    const rt::Value& last = extents.back().items()[node_slot::kPayload];
    // The last extent is the row length, so 2x3 puts three elements on a line. A last extent of 0
    // gives 1, so the width is never zero. One too large for int64_t gives INT64_MAX, which no row
    // reaches.
    form.row_width = last.text_view() == "0" ? 1 : 0;
    if (!form.row_width) {
      int64_t n = 0;
      auto r = std::from_chars(last.text_view().data(), last.text_view().data() + last.text_view().size(), n);
      form.row_width = r.ec == std::errc() && n > 0 ? n : INT64_MAX;
    }
  } else {
    form.row_width = 10;
  }
  form.count = count;
  // Nine elements need (9 + 7) / 8 = 2 mask bytes. The check keeps mask[i / 8] below within the
  // string, and a longer mask is accepted.
  if (masked && mask.size() < (count + 7) / 8) rt::fail("index out of bounds");
  // The count is set and the checks are done by now, but the elements stay empty. A caller that
  // passes false must use count, not elements.size().
  if (!texts) return form;
  form.elements.reserve(count);
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < count; ++i) {
    work.spend();
    if (masked) {
      // The bit order matches the reader's. For a cleared bit the stored bytes are not looked at,
      // so whatever they hold is written as "null".
      if (!((static_cast<unsigned char>(mask[i / 8]) >> (i % 8)) & 1)) {
        form.elements.emplace_back("null");
        continue;
      }
    }
    uint64_t v = get_bits(bytes, i * static_cast<size_t>(w), w);
    if (type->kind == ElementType::Float) {
      form.elements.push_back(f_fx_float(v, w));
    } else if (type->kind == ElementType::Signed && (v >> (8 * w - 1)) & 1) {
      // This undoes the two's complement: FE as i8 gives 256 - 254 = 2 and is written "-2". With
      // eight bytes the shift would be by 64, which is undefined, so the value is negated in
      // unsigned arithmetic, which also holds for the lowest i64.
      uint64_t magnitude = w == 8 ? ~v + 1 : (uint64_t{1} << (8 * w)) - v;
      std::string element = "-";
      element.append(std::to_string(magnitude));
      form.elements.push_back(std::move(element));
    } else {
      form.elements.push_back(std::to_string(v));
    }
  }
  return form;
}

}  // namespace

ArrayForm f_fx_array(const rt::Value& node) { return array_form(node, true); }

void check_array(const rt::Value& node) { array_form(node, false); }

bool array_one_line(const rt::Value& node, size_t budget, std::string& out) {
  ArrayForm shape = array_form(node, false);
  // A cheap lower bound spares formatting a large array that cannot fit: each element takes at
  // least one character, plus ", " between them and the brackets. With a budget of 80, 26 elements
  // give 80 and go on, while 27 give 83 and are refused.
  if (shape.count > 0 && 3 * shape.count + 2 > budget) return false;
  ArrayForm form = array_form(node, true);
  // From here on out is overwritten even when the text proves too long, so it is meaningful only
  // if the result is true.
  out = form.head;
  if (form.elements.empty()) {
    out.append(" []");
  } else {
    out.append(" [ ");
    for (size_t i = 0; i < form.elements.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append(form.elements[i]);
    }
    out.append(" ]");
  }
  return out.size() <= budget;  // ASCII throughout
}

}  // namespace text
