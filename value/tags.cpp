// Fixed tags and typed arrays: the content rules of the tags with a fixed
// meaning, and the node that a tag item becomes.
//
// Bignums (tags 2 and 3) become "int" nodes; every other tag becomes a
// "tagged" node after its content passes the rules of its tag. The rules read
// nodes only (they never rewrite a payload) and are shared by the decoder,
// which raises a ProgramError at the tag's head offset, and the encoder, which
// raises the same messages as argument errors so that nothing it writes is
// refused when read back. Wrappers nest in one order only: a masked array
// around a shaped or typed array, a shaped array around a typed array.

#include "value/bigint.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/node.h"
#include "value/runtime.h"

namespace rt {

namespace cbor {

void TagFailure::operator()(std::string_view message) const {
  if (offset) throw ProgramError(std::string(message), *offset);
  fail(message);
}

bool tag_number_of(const Value& integer, uint64_t& out) {
  int64_t small;
  if (to_int64(integer, small)) {
    out = static_cast<uint64_t>(small);
    return small >= 0;
  }
  Mpz z(integer);
  if (mpz_sgn(z.get()) < 0 || mpz_sizeinbase(z, 2) > 64) return false;
  out = 0;
  mpz_export(&out, nullptr, -1, sizeof(out), 0, 0, z);
  return true;
}

namespace {

// f_payload: slot 1 of a node of the given kind.
const Value& payload_of(const Value& node, std::string_view kind, const TagFailure& fail) {
  if (!node.is_list() || node.items().empty() || !node.items()[0].is_text() ||
      node.items()[0].text_view() != kind) {
    fail("wrong tag payload kind");
  }
  if (node.items().size() < 2) rt::fail("index out of bounds");
  return node.items()[1];
}

// f_two_items: the items of a "seq" node of exactly two items.
const ValueList& two_items(const Value& node, const TagFailure& fail) {
  const Value& items = payload_of(node, "seq", fail);
  if (r_length(items).as_native() != 2) fail("tag requires two items");
  return items.items();
}

const Value& content_of(const Value& tagged) {
  if (tagged.items().size() < 3) rt::fail("index out of bounds");
  return tagged.items()[2];
}

// The tag number of a tagged node; numbers outside 0 to 2^64 - 1 (which no
// fixed tag has) read as the largest one.
uint64_t tag_value(const Value& tagged) {
  uint64_t number;
  if (!tag_number_of(decimal_value(r_text(tagged.items()[1]).text_view()), number)) return UINT64_MAX;
  return number;
}

// Octets of a "bytes" payload (hexadecimal in either case).
std::string octets_of(const Value& hex_text) {
  std::string out;
  if (!unhex(r_text(hex_text).text_view(), out)) rt::fail("invalid hexadecimal bytes");
  return out;
}

struct Element {
  unsigned width;
  bool is_float;
};

bool element_of(uint64_t tag, Element& e) noexcept {
  switch (tag) {
    case 64: case 72: e = {1, false}; return true;
    case 65: case 73: e = {2, false}; return true;
    case 66: case 74: e = {4, false}; return true;
    case 67: case 75: e = {8, false}; return true;
    case 80: e = {2, true}; return true;
    case 81: e = {4, true}; return true;
    case 82: e = {8, true}; return true;
    default: return false;
  }
}

// The product of the extents equals count; extents are non-negative integers
// of any size, so the product saturates and a zero extent decides alone.
bool shape_matches(const ValueList& extents, uint64_t count, const TagFailure& fail) {
  bool zero = false, overflow = false;
  uint64_t product = 1;
  for (const Value& extent : extents) {
    Value n = decimal_value(r_text(payload_of(extent, "int", fail)).text_view());
    if (is_negative(n)) fail("negative extent");
    int64_t e;
    if (!to_int64(n, e)) {
      overflow = true;
    } else if (e == 0) {
      zero = true;
    } else if (__builtin_mul_overflow(product, static_cast<uint64_t>(e), &product)) {
      overflow = true;
    }
  }
  if (zero) return count == 0;
  return !overflow && product == count;
}

void check_mask(std::string_view mask, std::string_view elements, unsigned width, uint64_t count,
                const TagFailure& fail) {
  if (mask.size() != (count + 7) / 8) fail("mask length mismatch");
  uint64_t present = 0;
  Budget work = Budget::unbounded();
  for (uint64_t i = 0; i < count; ++i) {
    work.spend();
    if ((static_cast<unsigned char>(mask[i / 8]) >> (i % 8)) & 1) {
      ++present;
      continue;
    }
    for (unsigned k = 0; k < width; ++k) {
      if (elements[i * width + k] != 0) fail("missing element has nonzero bits");
    }
  }
  if (count % 8 > 0 && (static_cast<unsigned char>(mask.back()) >> (count % 8)) != 0) {
    fail("nonzero mask padding");
  }
  if (present >= count) fail("redundant validity mask");
}

void check_typed_array(uint64_t tag, const Value& tagged, const TagFailure& fail) {
  const Value* node = &tagged;
  const Value* mask = nullptr;
  const ValueList* extents = nullptr;
  if (tag == node::kTagMasked) {
    const ValueList& two = two_items(content_of(*node), fail);
    mask = &payload_of(two[0], "bytes", fail);
    payload_of(two[1], "tagged", fail);
    node = &two[1];
    tag = tag_value(*node);
  }
  if (tag == node::kTagShaped) {
    const ValueList& two = two_items(content_of(*node), fail);
    const Value& list = payload_of(two[0], "seq", fail);
    if (r_length(list).as_native() < 2) fail("shape requires at least two extents");
    extents = &list.items();
    payload_of(two[1], "tagged", fail);
    node = &two[1];
    tag = tag_value(*node);
  }
  Element element;
  if (!element_of(tag, element)) fail("unsupported typed-array tag or wrapper order");
  const Value& hex_text = payload_of(content_of(*node), "bytes", fail);
  if (fail.checked_nodes && !element.is_float && !mask) {
    size_t length = r_text(hex_text).text_view().size() / 2;
    if (length % element.width) fail("partial typed-array element");
    if (extents && !shape_matches(*extents, length / element.width, fail)) fail("shape does not match element count");
    return;
  }
  std::string decoded;
  std::string_view bytes;
  std::string_view hex = r_text(hex_text).text_view();
  if (fail.checked_nodes && hex.size() % 2 == 0 && fail.encoded.size() >= hex.size() / 2) {
    bytes = fail.encoded.substr(fail.encoded.size() - hex.size() / 2);
  } else {
    decoded = octets_of(hex_text);
    bytes = decoded;
  }
  if (bytes.size() % element.width) fail("partial typed-array element");
  uint64_t count = bytes.size() / element.width;
  if (element.is_float &&
      !float_elements_valid(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), element.width)) {
    fail("noncanonical typed-array NaN");
  }
  if (extents && !shape_matches(*extents, count, fail)) fail("shape does not match element count");
  if (mask) check_mask(octets_of(*mask), bytes, element.width, count, fail);
}

void check_annotations(const Value& content, const TagFailure& fail) {
  const ValueList& two = two_items(content, fail);
  const Value& annotations = payload_of(two[0], "seq", fail);
  for (const Value& a : r_list(annotations).items()) {
    const Value& t = payload_of(a, "tagged", fail);
    if (!t.is_text() || (t.text_view() != "70100" && t.text_view() != "70102")) {
      fail("annotation must be a symbol or identifier");
    }
  }
}

}  // namespace

Value make_tag(uint64_t tag, const Value& tag_text, Value content, const TagFailure& fail) {
  if (tag == 2 || tag == 3) {
    std::string magnitude = octets_of(payload_of(content, "bytes", fail));
    if (magnitude.size() <= 8) fail("bignum fits a basic integer");
    if (magnitude[0] == 0) fail("leading zero in bignum");
    Mpz n;
    mpz_import(n, magnitude.size(), 1, 1, 1, 0, magnitude.data());
    if (tag == 3) {
      mpz_add_ui(n, n, 1);
      mpz_neg(n, n);
    }
    return node::integer_text(mpz_decimal(n));
  }
  Value tagged = node::tagged(tag_text, std::move(content));
  check_tag_content(tag, tagged, fail);
  return tagged;
}

bool is_fixed_tag(uint64_t tag) noexcept {
  return tag == node::kTagDecimal || tag == node::kTagShaped || (tag >= 64 && tag <= 87) ||
         tag == 1040 || (tag >= node::kTagSymbol && tag <= node::kTagMasked);
}

void check_tag_content(uint64_t tag, const Value& tagged, const TagFailure& fail) {
  if (!is_fixed_tag(tag)) return;
  const Value& content = content_of(tagged);
  switch (tag) {
    case node::kTagSymbol:
    case node::kTagIdentifier:
    case node::kTagReference:
    case node::kTagTemporal:
      payload_of(content, "text", fail);
      return;
    case node::kTagDecimal: {
      const ValueList& two = two_items(content, fail);
      payload_of(two[0], "int", fail);
      payload_of(two[1], "int", fail);
      return;
    }
    case node::kTagHash:
    case node::kTagExtension: {
      const ValueList& two = two_items(content, fail);
      payload_of(two[0], "text", fail);
      if (tag == node::kTagHash) payload_of(two[1], "bytes", fail);
      return;
    }
    case node::kTagAnnotated:
      check_annotations(content, fail);
      return;
    default:
      check_typed_array(tag, tagged, fail);
      return;
  }
}

}  // namespace cbor

namespace {

// The offset argument of the public tag operations, as r_require takes it.
const Value& tag_offset(const Value& offset) {
  if (!offset.is_int()) fail("expected integer");
  if (is_negative(offset)) fail("negative diagnostic offset");
  return offset;
}

}  // namespace

Value f_make_tag(const Value& tag, const Value& payload, const Value& offset) {
  r_int(tag);
  cbor::TagFailure fail{&tag_offset(offset)};
  Value text = r_integer_text(tag);
  uint64_t number;
  if (!cbor::tag_number_of(tag, number)) return node::tagged(text, payload);  // no fixed tag there
  return cbor::make_tag(number, text, payload, fail);
}

Value f_typed_array(const Value& node, const Value& offset) {
  cbor::TagFailure fail{&tag_offset(offset)};
  cbor::payload_of(node, "tagged", fail);
  cbor::check_typed_array(cbor::tag_value(node), node, fail);
  return Value();
}

Value f_payload(const Value& node, const Value& kind, const Value& offset) {
  cbor::TagFailure fail{&tag_offset(offset)};
  return cbor::payload_of(node, r_text(kind).text_view(), fail);
}

Value f_two_items(const Value& node, const Value& offset) {
  cbor::TagFailure fail{&tag_offset(offset)};
  cbor::two_items(node, fail);
  return node::payload(node);
}

}  // namespace rt
