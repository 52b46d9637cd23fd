// Properties of the codec over many random value nodes (a seeded generator,
// so every run sees the same nodes): what is encoded decodes and re-encodes
// to the same bytes, and map pairs written out of key order are refused at
// exactly the first byte where they leave the canonical encoding.
#include <gtest/gtest.h>

#include <random>

#include "tests/value/helpers.h"
#include "value/cbor.h"
#include "value/node.h"

namespace vt {
namespace {

namespace n = rt::node;

// Draws CBOR value nodes from a seeded engine and checks the codec on them in two ways. Containers
// call make again with a smaller depth, which ends the recursion. The first test takes each node
// through encode, decode and encode. The second writes map pairs in the order they were generated
// and compares with rt::encode of the same node to know whether decode must accept or refuse. Each
// test has its own maker and seed, so neither changes the other's nodes.
class NodeMaker {
 public:
  explicit NodeMaker(uint64_t seed) : rng_(seed) {}

  // Picks 0 to 7 need no further depth; 8 to 12 nest and are drawn only while depth is above 0, so
  // make(0) cannot recurse.
  Value make(int depth) {
    int pick = below(depth > 0 ? 13 : 8);
    switch (pick) {
      case 0: return n::null();
      case 1: return n::boolean(below(2) == 1);
      case 2: return integer();
      case 3: return flt();
      case 4: return text();
      case 5: return bytes();
      case 6: return fixed_tag();
      case 7: return typed_array();
      case 8:
      case 9: {
        ValueList items;
        for (int i = below(5); i > 0; --i) items.push_back(make(depth - 1));
        return n::seq(std::move(items));
      }
      case 10:
      case 11: return map(depth);
      default: {
        static const uint64_t kOpen[] = {0, 1, 5, 24, 32, 100, 1000, 55799, 70099, 70108, 0xFFFFFFFFFFFFFFFFULL};
        return n::tagged(kOpen[below(std::size(kOpen))], make(depth - 1));
      }
    }
  }

 private:
  // Returns 0 to n - 1, so n must not be zero. The standard fixes the engine's output but not that
  // of its distributions, hence the plain remainder.
  int below(size_t n) { return static_cast<int>(rng_() % n); }

  Value integer() {
    switch (below(4)) {
      case 0: return n::integer(below(50) - 25);
      case 1: return n::integer(static_cast<int64_t>(rng_()));
      case 2: {
        // The first digit is 1 to 9, so the text of up to 60 digits has no leading zero.
        std::string d = std::to_string(1 + below(9));
        for (int i = below(60); i > 0; --i) d.push_back(static_cast<char>('0' + below(10)));
        return n::integer_text(below(2) ? "-" + d : d);
      }
      // These are 2^64 and -2^64 - 1, the first integers on either side that no longer fit a CBOR
      // integer head.
      default: return n::integer_text(below(2) ? "18446744073709551616" : "-18446744073709551617");
    }
  }

  Value flt() {
    // Redraws random bits of 2, 4 or 8 bytes until rt::f_float_valid accepts them.
    for (;;) {
      size_t width = size_t{2} << below(3);
      std::string bits(width, '\0');
      for (char& c : bits) c = static_cast<char>(rng_());
      Value b = Value::bytes(bits);
      if (rt::f_float_valid(b, Value::boolean(true)).as_bool()) {
        return n::float_bits(width == 2 ? "f16" : width == 4 ? "f32" : "f64", rt::hex(bits));
      }
    }
  }

  Value text() {
    // Each chunk is a complete UTF-8 sequence of one to four bytes, so any concatenation stays
    // valid UTF-8.
    static const char* const kChunks[] = {"a", "Z", " ", "\xC3\xBC", "\xE6\xB0\xB4", "\xF0\x9F\x98\x80",
                                          "\xEF\xBB\xBF", "\"", "\\", "\n", "\x7F"};
    std::string s;
    for (int i = below(30); i > 0; --i) s += kChunks[below(std::size(kChunks))];
    return n::text(s);
  }

  std::string raw(size_t count) {
    std::string b(count, '\0');
    // About half the bytes are limited to 0, 1 and 2, which makes small values and zeros frequent.
    for (char& c : b) c = static_cast<char>(rng_() % (below(2) ? 256 : 3));
    return b;
  }

  Value bytes() {
    std::string h = rt::hex(raw(below(40)));
    if (below(4) == 0) {
      for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return n::bytes_hex(h);
  }

  Value fixed_tag() {
    switch (below(5)) {
      case 0: return n::symbol("s" + std::to_string(below(100)));
      // The shift leaves 52 bits, so the second number is never negative and stays within the
      // native integer range.
      case 1: return n::decimal(Value::integer(below(20) - 10), Value::integer(static_cast<int64_t>(rng_() >> 12)));
      case 2: return n::tagged(n::kTagHash, n::seq({n::text("sha256"), n::bytes(raw(32))}));
      case 3: return n::tagged(n::kTagTemporal, n::text("2024-05-0" + std::to_string(1 + below(9))));
      default:
        return n::tagged(n::kTagAnnotated,
                         n::seq({n::seq({n::symbol("note"), n::tagged(n::kTagIdentifier, n::text("x"))}), integer()}));
    }
  }

  Value typed_array() {
    static const uint64_t kTags[] = {64, 65, 66, 67, 72, 73, 74, 75};
    uint64_t tag = kTags[below(std::size(kTags))];
    // The low two bits of the tag give the element width: 74 & 3 is 2, so 4 bytes.
    size_t width = size_t{1} << (tag & 3);
    size_t rows = 1 + below(3), cols = 1 + below(4), count = rows * cols;
    bool masked = below(3) == 0;
    std::string b = raw(count * width);
    // A masked array misses element 0: its bytes zero, its bit clear.
    if (masked) std::fill(b.begin(), b.begin() + static_cast<ptrdiff_t>(width), '\0');
    Value array = n::tagged(tag, n::bytes(b));
    if (below(2)) {
      Value extents = n::seq({n::integer(static_cast<int64_t>(rows)), n::integer(static_cast<int64_t>(cols))});
      array = n::tagged(n::kTagShaped, n::seq({extents, array}));
    }
    if (masked) {
      // Rounds up to whole bytes. With 12 elements the mask has 2 bytes, FE 0F: bit 0 stays clear
      // because the loop starts at 1, and the unused high bits stay zero.
      std::string mask((count + 7) / 8, '\0');
      for (size_t i = 1; i < count; ++i) mask[i / 8] = static_cast<char>(mask[i / 8] | (1 << (i % 8)));
      array = n::tagged(n::kTagMasked, n::seq({n::bytes(mask), array}));
    }
    return array;
  }

  Value map(int depth) {
    ValueList pairs;
    std::vector<std::string> seen;
    for (int i = below(6); i > 0; --i) {
      Value key = below(3) ? text() : make(depth - 1);
      std::string k = rt::encode(key);
      // Keys count as duplicates when their encodings match. A repeat is dropped, so the map may
      // have fewer pairs than drawn; the rest keep their generated order, which the second test
      // relies on.
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
      seen.push_back(k);
      pairs.push_back(n::pair(key, make(depth - 1)));
    }
    return n::map(std::move(pairs));
  }

  // Every draw advances this one engine, so adding or removing a draw changes all later nodes.
  std::mt19937_64 rng_;
};

TEST(Property, EncodedNodesDecodeToTheSameBytes) {
  NodeMaker maker(20240501);
  for (int i = 0; i < 3000; ++i) {
    Value node = maker.make(4);
    std::string bytes = rt::encode(node);
    Value back = rt::decode(bytes);
    ASSERT_EQ(rt::encode(back), bytes) << show(node);
    ASSERT_EQ(show(rt::decode(rt::encode(back))), show(back)) << show(node);  // decoding gives the canonical node
  }
}

// Writes a node with the pairs of every map in node order, not key order.
void write_in_node_order(const Value& node, std::string& out) {
  switch (n::kind_of(node)) {
    case n::NodeKind::Seq: {
      const ValueList& items = n::seq_items(node);
      out += rt::f_head(I(4), I(static_cast<int64_t>(items.size()))).bytes_view();
      for (const Value& item : items) write_in_node_order(item, out);
      return;
    }
    case n::NodeKind::Map: {
      const ValueList& pairs = n::map_pairs(node);
      // The head counts pairs, not the keys and values written after it.
      out += rt::f_head(I(5), I(static_cast<int64_t>(pairs.size()))).bytes_view();
      for (const Value& p : pairs) {
        write_in_node_order(n::pair_key(p), out);
        write_in_node_order(n::pair_value(p), out);
      }
      return;
    }
    case n::NodeKind::Tagged:
      // The tag number goes through r_decimal because it can reach 2^64 - 1, beyond int64_t.
      out += rt::f_head(I(6), rt::r_decimal(n::payload(node))).bytes_view();
      write_in_node_order(n::tag_content(node), out);
      return;
    default: out += rt::encode(node);
  }
}

TEST(Property, KeysOutOfOrderFailAtTheFirstDifferingByte) {
  NodeMaker maker(77);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    Value node = maker.make(4);
    std::string canonical = rt::encode(node);
    std::string written;
    write_in_node_order(node, written);
    // Nodes without maps, or whose pairs happen to be in key order, must be accepted unchanged.
    if (written == canonical) {
      ASSERT_EQ(rt::encode(rt::decode(written)), written);
      continue;
    }
    // Both strings hold the same pieces in a different order, so they have equal length and the
    // scan stops before the end. Keys "b", "a" give A2 61 62 against A2 61 61, so the offset is 2.
    size_t at = 0;
    while (written[at] == canonical[at]) ++at;
    ASSERT_EQ(program_error([&] { rt::decode(written); }), "re-encoding differs at offset " + std::to_string(at))
        << show(node);
    ++refused;
  }
  EXPECT_GT(refused, 100);  // the generator does produce unsorted maps
}

}  // namespace
}  // namespace vt
