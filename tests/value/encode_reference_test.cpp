// The encoder against a plain reference walk, on many seeded random nodes,
// well formed and not: the same bytes, or the same first failure.
//
// The reference follows the encoding rules step by step: one work stack of
// visit and close frames, a stack of finished encodings, every map's pairs
// sorted by their encoded keys when the map closes. It is slow and obvious;
// the encoder takes shortcuts (keys compared as texts, maps taken in key
// order before their values are visited, a second exact pass after a
// failure) that must never change a result or the failure reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/value/helpers.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/node.h"

namespace vt {
namespace {

namespace n = rt::node;

std::string head(unsigned major, uint64_t argument) {
  std::string out;
  rt::cbor::append_head(out, major, argument);
  return out;
}

std::string reference_encode(const Value& root) {
  struct Work {
    enum { Visit, CloseSeq, CloseMap, CloseTag } op;
    const Value* node;
    size_t depth;
    uint64_t count;  // items, pairs, or the tag number
  };
  std::vector<Work> work{{Work::Visit, &root, 0, 0}};
  std::vector<std::string> chunks;
  auto take = [&](size_t k) {
    std::vector<std::string> last(chunks.end() - static_cast<ptrdiff_t>(k), chunks.end());
    chunks.resize(chunks.size() - k);
    return last;
  };
  while (!work.empty()) {
    Work w = work.back();
    work.pop_back();
    if (w.op == Work::CloseSeq) {
      std::string chunk = head(4, w.count);
      for (const std::string& p : take(w.count)) chunk += p;
      chunks.push_back(chunk);
      continue;
    }
    if (w.op == Work::CloseMap) {
      std::vector<std::string> parts = take(2 * w.count);
      std::vector<std::pair<std::string, std::string>> pairs;
      for (size_t i = 0; i < w.count; ++i) pairs.emplace_back(parts[2 * i], parts[2 * i + 1]);
      std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return static_cast<unsigned char>(x) <
                                                                        static_cast<unsigned char>(y); });
      });
      std::string chunk = head(5, w.count);
      for (size_t i = 0; i < pairs.size(); ++i) {
        if (i && pairs[i].first == pairs[i - 1].first) rt::fail("duplicate canonical key");
        chunk += pairs[i].first + pairs[i].second;
      }
      chunks.push_back(chunk);
      continue;
    }
    if (w.op == Work::CloseTag) {
      rt::cbor::check_tag_content(w.count, *w.node, rt::cbor::TagFailure{nullptr, true});
      chunks.back() = head(6, w.count) + chunks.back();
      continue;
    }
    const Value& node = *w.node;
    if (!node.is_list()) rt::fail("node must be a list");
    const ValueList& items = node.items();
    if (items.empty()) rt::fail("empty node");
    if (!items[0].is_text()) rt::fail("node kind must be text");
    std::string_view kind = items[0].text_view();
    auto arity = [&](size_t k) {
      if (items.size() != k) rt::fail("wrong node arity");
    };
    auto container = [&](size_t k) {
      arity(k);
      if (w.depth >= 4096) rt::fail("structural depth limit");
    };
    if (kind == "float") {
      Value parts = rt::f_float_encoding(node);
      chunks.push_back(std::string(rt::item_at(parts, rt::float_encoding_slot::kInitial).bytes_view()) +
                       std::string(rt::item_at(parts, rt::float_encoding_slot::kBits).bytes_view()));
    } else if (kind == "null") {
      arity(1);
      chunks.push_back("\xF6");
    } else if (kind == "bool") {
      arity(2);
      if (!items[1].is_bool()) rt::fail("expected boolean");
      chunks.push_back(items[1].as_bool() ? "\xF5" : "\xF4");
    } else if (kind == "int") {
      arity(2);
      Value v = rt::r_decimal(items[1]);
      std::string bytes(rt::f_integer(v).bytes_view());
      if ((bytes[0] & 0xFF) >= 0xC2 && w.depth >= 4096) rt::fail("structural depth limit");
      chunks.push_back(bytes);
    } else if (kind == "text") {
      arity(2);
      std::string utf8(rt::r_utf8(items[1]).bytes_view());
      chunks.push_back(head(3, utf8.size()) + utf8);
    } else if (kind == "bytes") {
      arity(2);
      std::string raw(rt::r_unhex(items[1]).bytes_view());
      chunks.push_back(head(2, raw.size()) + raw);
    } else if (kind == "seq") {
      container(2);
      if (!items[1].is_list()) rt::fail("sequence payload must be a list");
      const ValueList& children = items[1].items();
      work.push_back({Work::CloseSeq, &node, w.depth, children.size()});
      for (size_t i = children.size(); i-- > 0;) work.push_back({Work::Visit, &children[i], w.depth + 1, 0});
    } else if (kind == "map") {
      container(2);
      if (!items[1].is_list()) rt::fail("map payload must be a list");
      const ValueList& pairs = items[1].items();
      work.push_back({Work::CloseMap, &node, w.depth, pairs.size()});
      for (size_t i = pairs.size(); i-- > 0;) {
        if (!pairs[i].is_list()) rt::fail("node must be a list");
        if (pairs[i].items().size() != 2) rt::fail("wrong node arity");
        work.push_back({Work::Visit, &n::pair_value(pairs[i]), w.depth + 1, 0});
        work.push_back({Work::Visit, &n::pair_key(pairs[i]), w.depth + 1, 0});
      }
    } else if (kind == "tagged") {
      container(3);
      Value tag = rt::r_decimal(items[1]);
      if (tag.is_native() && (tag.as_native() == 2 || tag.as_native() == 3)) rt::fail("bignum tags require int nodes");
      std::string h(rt::f_head(I(6), tag).bytes_view());
      uint64_t number = 0;
      rt::cbor::tag_number_of(tag, number);
      work.push_back({Work::CloseTag, &node, w.depth, number});
      work.push_back({Work::Visit, &items[2], w.depth + 1, 0});
    } else {
      rt::fail("unsupported value kind");
    }
  }
  return chunks.back();
}

// Random nodes, mostly well formed, some with a fault somewhere: a wrong
// arity, a bad payload, a key twice, a kind spelled by an unshared text.
class FaultyMaker {
 public:
  explicit FaultyMaker(uint64_t seed) : rng_(seed) {}

  Value make(int depth) {
    if (below(40) == 0) return fault();
    switch (below(depth > 0 ? 12 : 7)) {
      case 0: return n::null();
      case 1: return n::boolean(below(2) == 1);
      case 2: return integer();
      case 3: return below(2) ? n::float_bits("f16", "3c00") : n::float_bits("f64", "400921fb54442d18");
      case 4: return below(8) ? n::text(word()) : L({T("text"), T(word())});  // an unshared kind text
      case 5: return n::bytes_hex(below(2) ? "00ff" : "");
      case 6: return n::tagged(below(2) ? 81 : 70100, below(2) ? n::bytes_hex("3f800000") : n::text("s"));
      case 7:
      case 8: {
        ValueList items;
        for (int i = below(5); i > 0; --i) items.push_back(make(depth - 1));
        return n::seq(std::move(items));
      }
      case 9: return n::tagged(below(2) ? 1 : 55799, make(depth - 1));
      default: return map(depth);
    }
  }

 private:
  int below(int k) { return static_cast<int>(rng_() % static_cast<uint64_t>(k)); }

  std::string word() {
    static const char* const kWords[] = {"", "a", "b", "aa", "ab", "ba", "id", "kind", "\xC3\xBC", "abcdefghijklmnopqrstuvwxyz"};
    return kWords[below(10)];
  }

  Value integer() {
    static const char* const kInts[] = {"0", "1", "-1", "23", "24", "-25", "255", "65536", "4294967296",
                                        "9999999999999999999", "18446744073709551615", "18446744073709551616",
                                        "-18446744073709551616", "-18446744073709551617",
                                        "123456789012345678901234567890"};
    return n::integer_text(kInts[below(15)]);
  }

  Value fault() {
    switch (below(16)) {
      case 0: return L({});
      case 1: return L({T("seq")});
      case 2: return L({T("map"), T("x")});
      case 3: return L({Value::boolean(true)});
      case 4: return Value::bytes("x");
      case 5: return L({T("bool"), T("true")});
      case 6: return n::integer_text(below(2) ? "007" : "-0");
      case 7: return L({T("int"), I(7)});
      case 8: return n::bytes_hex("abc");
      case 9: return n::absent();
      case 10: return n::tagged(below(2) ? 2 : 3, n::bytes_hex("01"));
      case 11: return L({T("tagged"), T("-1"), n::null()});
      case 12: return n::float_bits("f32", "80000000");
      case 13: return L({T("text"), Value::text_utf16(u"\xD800")});
      case 14: return n::tagged(81, n::bytes_hex("7fc00001"));
      default: return L({T("float"), T("f16")});
    }
  }

  Value map(int depth) {
    ValueList pairs;
    for (int i = below(7); i > 0; --i) {
      int pick = below(10);
      Value key = pick < 6 ? n::text(word()) : pick < 8 ? integer() : make(depth - 1);
      if (below(30) == 0) {
        pairs.push_back(below(2) ? T("not a pair") : L({key, n::null(), n::null()}));
      } else {
        pairs.push_back(n::pair(key, make(depth - 1)));
      }
    }
    return n::map(std::move(pairs));
  }

  std::mt19937_64 rng_;
};

// Bytes, or the failure's message after a "!".
template <typename Encode>
std::string outcome(Encode&& encode, const Value& node) {
  try {
    return spaced(encode(node));
  } catch (const rt::ArgumentError& e) {
    return "!" + e.message();
  }
}

TEST(EncodeReference, SameBytesOrSameFirstFailure) {
  FaultyMaker maker(8949);
  int failed = 0, encoded = 0;
  for (int i = 0; i < 6000; ++i) {
    Value node = maker.make(4);
    std::string expected = outcome(reference_encode, node);
    ASSERT_EQ(outcome([](const Value& v) { return rt::encode(v); }, node), expected) << show(node);
    (expected[0] == '!' ? failed : encoded)++;
  }
  // The generator reaches both sides.
  EXPECT_GT(failed, 500);
  EXPECT_GT(encoded, 500);
}

// Integer texts are read eight digits at a time: every length up to and
// past 64 bits, with a non-digit at every place, against the runtime's own
// reading of the text.
TEST(EncodeReference, IntegerTextsOfEveryLength) {
  for (size_t length = 1; length <= 22; ++length) {
    for (const char* sign : {"", "-"}) {
      std::string digits;
      for (size_t i = 0; i < length; ++i) digits.push_back(static_cast<char>('1' + (i * 7) % 9));
      std::string text = sign + digits;
      EXPECT_EQ(outcome([](const Value& v) { return rt::encode(v); }, n::integer_text(text)),
                outcome(reference_encode, n::integer_text(text)))
          << text;
      for (size_t at = 0; at < text.size(); ++at) {
        for (char bad : {'/', ':', 'a', ' ', '\x80', '0'}) {
          std::string wrong = text;
          wrong[at] = bad;
          Value node = n::integer_text(wrong);
          EXPECT_EQ(outcome([](const Value& v) { return rt::encode(v); }, node), outcome(reference_encode, node))
              << wrong;
        }
      }
    }
  }
}

// Encodings of megabytes grow in chunks, and long sequences and maps are
// fetched ahead of the walk; a map put in order, or a failure found, across
// those chunks must come out as for a small node.
TEST(EncodeReference, LargeAndWideNodes) {
  auto big_text = [](int i) { return n::text(std::string(30000 + i, static_cast<char>('a' + i % 26))); };
  ValueList texts, reversed, wide;
  for (int i = 0; i < 120; ++i) texts.push_back(big_text(i));
  // Sequence keys take the exact way into key order, here across chunks.
  for (int i = 119; i >= 0; --i) reversed.push_back(n::pair(n::seq({n::integer(i)}), big_text(i)));
  FaultyMaker maker(4711);
  for (int i = 0; i < 400; ++i) wide.push_back(maker.make(3));
  Value failing_last = n::seq(ValueList(texts));
  n::payload(failing_last).items().push_back(n::integer_text("01"));
  const Value cases[] = {
      n::seq(std::move(texts)),
      n::map(std::move(reversed)),
      n::seq(std::move(wide)),
      failing_last,
  };
  for (const Value& node : cases) {
    std::string expected = outcome(reference_encode, node);
    EXPECT_EQ(outcome([](const Value& v) { return rt::encode(v); }, node), expected) << expected.substr(0, 40);
  }
}

}  // namespace
}  // namespace vt
