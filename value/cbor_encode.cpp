// The canonical CBOR encoder: the one deterministic encoding of a value node.
//
// Heads are shortest, lengths definite, integers beyond 64 bits bignums with
// the shortest magnitude, floats canonical, and the pairs of a map stand in
// the bytewise order of their encoded keys with no key twice. Every node that
// the encoder accepts decodes again: fixed tags must carry the content their
// rules require, and an integer beyond 64 bits, whose bignum tag the decoder
// counts as a container, must stand where one more container fits.
//
// The walk uses an explicit work stack and writes straight into one output
// buffer. A map writes its pairs in node order and, when it closes, moves
// them into key order in place unless they already are; the first failure in
// visiting order decides the message, as it would for a piecewise encoder.
#include <algorithm>
#include <cstring>

#include "value/bigint.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/node.h"
#include "value/runtime.h"

namespace rt {

namespace cbor {

void append_head(std::string& out, unsigned major, uint64_t argument) {
  char buf[9];
  size_t width;
  unsigned initial = major << 5;
  if (argument < 24) {
    out.push_back(static_cast<char>(initial | argument));
    return;
  }
  if (argument < 0x100) {
    initial |= 24;
    width = 1;
  } else if (argument < 0x10000) {
    initial |= 25;
    width = 2;
  } else if (argument < 0x100000000ULL) {
    initial |= 26;
    width = 4;
  } else {
    initial |= 27;
    width = 8;
  }
  buf[0] = static_cast<char>(initial);
  for (size_t i = 0; i < width; ++i) buf[width - i] = static_cast<char>(argument >> (8 * i));
  out.append(buf, width + 1);
}

}  // namespace cbor

namespace {

// A bignum: tag 2 or 3, then the magnitude's big-endian bytes.
void append_bignum(std::string& out, bool negative, mpz_srcptr magnitude) {
  size_t count = (mpz_sizeinbase(magnitude, 2) + 7) / 8;
  cbor::append_head(out, 6, negative ? 3 : 2);
  cbor::append_head(out, 2, count);
  size_t at = out.size();
  out.resize(at + count);
  mpz_export(out.data() + at, nullptr, 1, 1, 1, 0, magnitude);
}

constexpr unsigned __int128 kTwo64 = static_cast<unsigned __int128>(1) << 64;

// The encoding of an integer given as canonical decimal text. An integer
// beyond 64 bits needs room for its bignum tag below the depth limit.
void append_integer_text(std::string& out, std::string_view text, size_t depth) {
  if (!canonical_decimal(text)) fail("invalid integer spelling");
  bool negative = text[0] == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.size() <= 20) {
    unsigned __int128 magnitude = 0;
    for (char c : digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    unsigned __int128 m = negative ? magnitude - 1 : magnitude;
    if (m < kTwo64) {
      cbor::append_head(out, negative ? 1 : 0, static_cast<uint64_t>(m));
      return;
    }
  }
  if (depth >= cbor::kDepthLimit) fail("structural depth limit");
  Mpz m;
  mpz_set_str(m, std::string(digits).c_str(), 10);
  if (negative) mpz_sub_ui(m, m, 1);
  append_bignum(out, negative, m);
}

// A tag number given as canonical decimal text, with the failures of f_head.
uint64_t tag_number(const Value& text) {
  Value n = decimal_value(r_text(text).text_view());
  if (n.is_native() && (n.as_native() == 2 || n.as_native() == 3)) fail("bignum tags require int nodes");
  if (is_negative(n)) fail("negative header argument");
  uint64_t tag;
  if (!cbor::tag_number_of(n, tag)) fail("unsigned integer does not fit");
  return tag;
}

void append_text(std::string& out, const Value& text) {
  const TextObject& t = r_text(text).text_object();
  if (t.lone_surrogate) fail("invalid Unicode scalar");
  cbor::append_head(out, 3, t.utf8.size());
  out.append(t.utf8);
}

int hex_digit(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_bytes(std::string& out, const Value& hex_text) {
  std::string_view h = r_text(hex_text).text_view();
  if (h.size() % 2) fail("invalid hexadecimal bytes");
  size_t count = h.size() / 2;
  cbor::append_head(out, 2, count);
  size_t at = out.size();
  out.resize(at + count);
  char* dst = out.data() + at;
  const auto* src = reinterpret_cast<const unsigned char*>(h.data());
  for (size_t i = 0; i < count; ++i) {
    int hi = hex_digit(src[2 * i]), lo = hex_digit(src[2 * i + 1]);
    if (hi < 0 || lo < 0) fail("invalid hexadecimal bytes");
    dst[i] = static_cast<char>(hi << 4 | lo);
  }
}

int compare_ranges(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

enum class Op : uint8_t { Visit, Mark, CloseMap, CloseTag };

struct Frame {
  Op op;
  uint32_t depth;
  const Value* node;
  uint64_t extra;  // CloseMap: base of its marks; CloseTag: the tag number
};

class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  void run(const Value& root) {
    stack_.push_back({Op::Visit, 0, &root, 0});
    while (!stack_.empty()) {
      Frame f = stack_.back();
      stack_.pop_back();
      switch (f.op) {
        case Op::Visit: visit(*f.node, f.depth); break;
        case Op::Mark: marks_.push_back(out_.size()); break;
        case Op::CloseMap: close_map(static_cast<size_t>(f.extra)); break;
        case Op::CloseTag: cbor::check_tag_content(f.extra, *f.node, cbor::TagFailure{}); break;
      }
    }
  }

 private:
  void visit(const Value& node, uint32_t depth) {
    if (!node.is_list()) fail("node must be a list");
    const ValueList& items = node.items();
    if (items.empty()) fail("empty node");
    if (!items[0].is_text()) fail("node kind must be text");
    auto arity = [&](size_t n) {
      if (items.size() != n) fail("wrong node arity");
    };
    auto container = [&](size_t n) {
      arity(n);
      if (depth >= cbor::kDepthLimit) fail("structural depth limit");
    };
    switch (node::kind_of(node)) {
      case node::NodeKind::Float: cbor::append_float(out_, node); return;
      case node::NodeKind::Null:
        arity(1);
        out_.push_back(static_cast<char>(0xF6));
        return;
      case node::NodeKind::Bool:
        arity(2);
        if (!items[1].is_bool()) fail("expected boolean");
        out_.push_back(static_cast<char>(items[1].as_bool() ? 0xF5 : 0xF4));
        return;
      case node::NodeKind::Int:
        arity(2);
        append_integer_text(out_, r_text(items[1]).text_view(), depth);
        return;
      case node::NodeKind::Text:
        arity(2);
        append_text(out_, items[1]);
        return;
      case node::NodeKind::Bytes:
        arity(2);
        append_bytes(out_, items[1]);
        return;
      case node::NodeKind::Seq: {
        container(2);
        if (!items[1].is_list()) fail("sequence payload must be a list");
        const ValueList& children = items[1].items();
        cbor::append_head(out_, 4, children.size());
        for (size_t i = children.size(); i-- > 0;) stack_.push_back({Op::Visit, depth + 1, &children[i], 0});
        return;
      }
      case node::NodeKind::Map: {
        container(2);
        if (!items[1].is_list()) fail("map payload must be a list");
        const ValueList& pairs = items[1].items();
        cbor::append_head(out_, 5, pairs.size());
        stack_.push_back({Op::CloseMap, depth, &node, marks_.size()});
        for (size_t i = pairs.size(); i-- > 0;) {
          const Value& pair = pairs[i];
          if (!pair.is_list()) fail("node must be a list");
          if (pair.items().size() != 2) fail("wrong node arity");
          stack_.push_back({Op::Visit, depth + 1, &pair.items()[1], 0});
          stack_.push_back({Op::Mark, depth, nullptr, 0});
          stack_.push_back({Op::Visit, depth + 1, &pair.items()[0], 0});
          stack_.push_back({Op::Mark, depth, nullptr, 0});
        }
        return;
      }
      case node::NodeKind::Tagged: {
        container(3);
        uint64_t tag = tag_number(items[1]);
        cbor::append_head(out_, 6, tag);
        if (cbor::is_fixed_tag(tag)) stack_.push_back({Op::CloseTag, depth, &node, tag});
        stack_.push_back({Op::Visit, depth + 1, &items[2], 0});
        return;
      }
      default: fail("unsupported value kind");
    }
  }

  // The pairs of the map stand between its marks (key start, value start for
  // each pair) and the end of the output; put them in key order.
  void close_map(size_t base) {
    size_t n = (marks_.size() - base) / 2;
    size_t end = out_.size();
    auto key = [&](size_t i) {
      return std::string_view(out_.data() + marks_[base + 2 * i], marks_[base + 2 * i + 1] - marks_[base + 2 * i]);
    };
    auto pair_end = [&](size_t i) { return i + 1 < n ? marks_[base + 2 * i + 2] : end; };
    bool ordered = true;
    for (size_t i = 1; i < n && ordered; ++i) ordered = compare_ranges(key(i - 1), key(i)) < 0;
    if (!ordered) {
      std::vector<size_t> order(n);
      for (size_t i = 0; i < n; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return compare_ranges(key(a), key(b)) < 0; });
      for (size_t i = 1; i < n; ++i) {
        if (key(order[i - 1]) == key(order[i])) fail("duplicate canonical key");
      }
      size_t start = marks_[base];
      std::string sorted;
      sorted.reserve(end - start);
      for (size_t i : order) sorted.append(out_, marks_[base + 2 * i], pair_end(i) - marks_[base + 2 * i]);
      out_.replace(start, end - start, sorted);
    }
    marks_.resize(base);
  }

  std::string& out_;
  std::vector<Frame> stack_;
  std::vector<size_t> marks_;
};

}  // namespace

std::string encode(const Value& node) {
  std::string out;
  Encoder(out).run(node);
  return out;
}

Value f_encode(const Value& node) { return Value::bytes(encode(node)); }

Value f_head(const Value& major, const Value& argument) {
  if (is_negative(argument)) fail("negative header argument");
  r_int(major);
  uint64_t a;
  if (!cbor::tag_number_of(argument, a)) fail("unsigned integer does not fit");
  if (!major.is_native() || major.as_native() < 0 || major.as_native() > 7) fail("octet out of range");
  std::string out;
  cbor::append_head(out, static_cast<unsigned>(major.as_native()), a);
  return Value::bytes(std::move(out));
}

Value f_integer(const Value& n) {
  r_int(n);
  std::string out;
  if (n.is_native()) {
    int64_t v = n.as_native();
    cbor::append_head(out, v < 0 ? 1 : 0, static_cast<uint64_t>(v < 0 ? -1 - v : v));
    return Value::bytes(std::move(out));
  }
  Mpz m(n);
  bool negative = mpz_sgn(m.get()) < 0;
  if (negative) {
    mpz_neg(m, m);
    mpz_sub_ui(m, m, 1);
  }
  if (mpz_sizeinbase(m, 2) <= 64) {  // a big integer is never 0 here
    uint64_t small = 0;
    mpz_export(&small, nullptr, -1, sizeof(small), 0, 0, m);
    cbor::append_head(out, negative ? 1 : 0, small);
  } else {
    append_bignum(out, negative, m);
  }
  return Value::bytes(std::move(out));
}

}  // namespace rt
