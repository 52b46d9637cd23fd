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
// buffer; nothing recurses. How maps come into key order, and why the first
// failure in visiting order is still the one raised, is told at Encoder.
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
  cbor::append_head(out, 3, t.length);
  out.append(t.utf8());
}

void append_bytes(std::string& out, const Value& hex_text) {
  std::string_view h = r_text(hex_text).text_view();
  if (h.size() % 2) fail("invalid hexadecimal bytes");
  size_t count = h.size() / 2;
  cbor::append_head(out, 2, count);
  size_t at = out.size();
  out.resize(at + count);
  if (!unhex_to(h, out.data() + at)) fail("invalid hexadecimal bytes");
}

// Byte order of encoded keys: a proper prefix sorts first.
int compare_ranges(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The kind of a node from its kind text, without a call per node.
inline node::NodeKind kind_of_text(std::string_view k) noexcept {
  using K = node::NodeKind;
  K guess;
  switch (k.size()) {
    case 3: guess = k[0] == 'i' ? K::Int : k[0] == 's' ? K::Seq : K::Map; break;
    case 4: guess = k[0] == 't' ? K::Text : k[0] == 'b' ? K::Bool : K::Null; break;
    case 5: guess = k[0] == 'f' ? K::Float : K::Bytes; break;
    case 6: guess = k[0] == 't' ? K::Tagged : K::Absent; break;
    default: return K::Unknown;
  }
  static constexpr std::string_view kNames[] = {"null", "bool", "int", "float", "text", "bytes",
                                                "seq", "map", "tagged", "absent"};
  return k == kNames[static_cast<int>(guess)] ? guess : K::Unknown;
}

enum class Op : uint8_t { Visit, SeqNext, MapNext, SortedNext, Mark, CloseMap, CloseSorted, CloseTag };

struct Frame {
  Op op;
  uint32_t depth;     // of the node visited, or of the children to come
  const Value* node;  // the node, or the container whose children come next
  size_t index;       // the next child; CloseTag: the tag number; CloseSorted: scratch base
  size_t base;        // MapNext/CloseMap: base of the marks; SortedNext/CloseSorted: base of the slots
};

// A map key encoded ahead of its pair, in the scratch buffer.
struct Slot {
  size_t at, length, pair;
};

// The walk. In exact mode every map is written in node order and put into
// key order when it closes, so the first failure in visiting order is the one
// raised. The optimistic mode, used first, writes the keys of a map whose
// keys are all scalars ahead into a scratch buffer, sorts them and writes the
// pairs in key order at once, visiting values in that order; any failure
// there makes encode() run again in exact mode, which raises the failure the
// exact order finds. Both modes accept the same nodes and write the same bytes.
class Encoder {
 public:
  Encoder(std::string& out, bool exact) : out_(&out), exact_(exact) {}

  void run(const Value& root) {
    visit(root, 0);
    while (!stack_.empty()) {
      Frame f = stack_.back();
      stack_.pop_back();
      switch (f.op) {
        case Op::Visit: visit(*f.node, f.depth); break;
        case Op::SeqNext: seq_next(f); break;
        case Op::MapNext: map_next(f); break;
        case Op::SortedNext: sorted_next(f); break;
        case Op::Mark: marks_.push_back(out_->size()); break;
        case Op::CloseMap: close_map(f.base); break;
        case Op::CloseSorted:
          slots_.resize(f.base);
          scratch_.resize(f.index);
          break;
        case Op::CloseTag: cbor::check_tag_content(f.index, *f.node, cbor::TagFailure{nullptr, true}); break;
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
    std::string& out = *out_;
    switch (kind_of_text(items[0].text_view())) {
      case node::NodeKind::Float: cbor::append_float(out, node); return;
      case node::NodeKind::Null:
        arity(1);
        out.push_back(static_cast<char>(0xF6));
        return;
      case node::NodeKind::Bool:
        arity(2);
        if (!items[1].is_bool()) fail("expected boolean");
        out.push_back(static_cast<char>(items[1].as_bool() ? 0xF5 : 0xF4));
        return;
      case node::NodeKind::Int:
        arity(2);
        append_integer_text(out, r_text(items[1]).text_view(), depth);
        return;
      case node::NodeKind::Text:
        arity(2);
        append_text(out, items[1]);
        return;
      case node::NodeKind::Bytes:
        arity(2);
        append_bytes(out, items[1]);
        return;
      case node::NodeKind::Seq: {
        container(2);
        if (!items[1].is_list()) fail("sequence payload must be a list");
        size_t count = items[1].items().size();
        cbor::append_head(out, 4, count);
        if (count) stack_.push_back({Op::SeqNext, depth + 1, &node, 0, 0});
        return;
      }
      case node::NodeKind::Map: visit_map(node, depth); return;
      case node::NodeKind::Tagged: {
        container(3);
        uint64_t tag = tag_number(items[1]);
        cbor::append_head(out, 6, tag);
        if (cbor::is_fixed_tag(tag)) stack_.push_back({Op::CloseTag, depth, &node, tag, 0});
        stack_.push_back({Op::Visit, depth + 1, &items[2], 0, 0});
        return;
      }
      default: fail("unsupported value kind");
    }
  }

  // Nodes are chains of small heap objects; fetching a few siblings ahead
  // lets their loads overlap instead of waiting on each in turn.
  static void prefetch_ahead(const ValueList& siblings, size_t index) {
    if (index + 4 < siblings.size()) {
      if (const Object* o = siblings[index + 4].object()) __builtin_prefetch(o);
    }
    if (index + 2 < siblings.size()) {
      const Value& next = siblings[index + 2];
      if (next.is_list()) __builtin_prefetch(next.items().data());
    }
    if (index + 1 < siblings.size()) {
      const Value& next = siblings[index + 1];
      if (next.is_list() && next.items().size() > 1) {
        if (const Object* o = next.items()[1].object()) __builtin_prefetch(o);
      }
    }
  }

  // Children are visited in a loop; a child that opens frames of its own
  // gets the rest of its siblings queued beneath them.
  void seq_next(const Frame& f) {
    const ValueList& children = f.node->items()[1].items();
    for (size_t i = f.index; i < children.size(); ++i) {
      prefetch_ahead(children, i);
      size_t before = stack_.size();
      visit(children[i], f.depth);
      if (stack_.size() != before) {
        if (i + 1 < children.size()) queue_beneath(before, {Op::SeqNext, f.depth, f.node, i + 1, 0});
        return;
      }
    }
  }

  void queue_beneath(size_t at, const Frame& f) {
    stack_.insert(stack_.begin() + static_cast<ptrdiff_t>(at), f);
  }

  static bool is_container(const Value& node) noexcept {
    if (!node.is_list() || node.items().empty() || !node.items()[0].is_text()) return false;
    node::NodeKind k = kind_of_text(node.items()[0].text_view());
    return k == node::NodeKind::Seq || k == node::NodeKind::Map || k == node::NodeKind::Tagged;
  }

  void visit_map(const Value& node, uint32_t depth) {
    const ValueList& items = node.items();
    if (items.size() != 2) fail("wrong node arity");
    if (depth >= cbor::kDepthLimit) fail("structural depth limit");
    if (!items[1].is_list()) fail("map payload must be a list");
    const ValueList& pairs = items[1].items();
    cbor::append_head(*out_, 5, pairs.size());
    // Every pair is tested, from the last to the first, before any key.
    bool scalar_keys = true;
    for (size_t i = pairs.size(); i-- > 0;) {
      const Value& pair = pairs[i];
      if (!pair.is_list()) fail("node must be a list");
      if (pair.items().size() != 2) fail("wrong node arity");
      scalar_keys = scalar_keys && !is_container(pair.items()[0]);
    }
    if (pairs.empty()) return;
    if (exact_ || !scalar_keys) {
      stack_.push_back({Op::CloseMap, depth, &node, 0, marks_.size()});
      stack_.push_back({Op::MapNext, depth + 1, &node, 0, 0});
      return;
    }
    // Keys ahead, into the scratch buffer, then sorted.
    size_t scratch_base = scratch_.size(), base = slots_.size();
    std::string* target = out_;
    out_ = &scratch_;
    for (size_t i = 0; i < pairs.size(); ++i) {
      size_t at = scratch_.size();
      visit(pairs[i].items()[0], depth + 1);
      slots_.push_back({at, scratch_.size() - at, i});
    }
    out_ = target;
    auto key = [&](const Slot& s) { return std::string_view(scratch_.data() + s.at, s.length); };
    auto first = slots_.begin() + static_cast<ptrdiff_t>(base);
    bool ordered = true;
    for (auto it = first + 1; it < slots_.end() && ordered; ++it) ordered = compare_ranges(key(it[-1]), key(*it)) < 0;
    if (!ordered) {
      std::sort(first, slots_.end(), [&](const Slot& a, const Slot& b) { return compare_ranges(key(a), key(b)) < 0; });
      for (auto it = first + 1; it < slots_.end(); ++it) {
        if (key(it[-1]) == key(*it)) fail("duplicate canonical key");
      }
    }
    stack_.push_back({Op::CloseSorted, depth, &node, scratch_base, base});
    stack_.push_back({Op::SortedNext, depth + 1, &node, 0, base});
  }

  // Exact mode: key i, then value i, each preceded by a mark.
  void map_next(const Frame& f) {
    const ValueList& pairs = f.node->items()[1].items();
    if (f.index + 1 < pairs.size()) stack_.push_back({Op::MapNext, f.depth, f.node, f.index + 1, 0});
    const ValueList& pair = pairs[f.index].items();
    stack_.push_back({Op::Visit, f.depth, &pair[1], 0, 0});
    stack_.push_back({Op::Mark, f.depth, nullptr, 0, 0});
    marks_.push_back(out_->size());
    visit(pair[0], f.depth);
  }

  // Optimistic mode: the keys in key order, each followed by its value.
  void sorted_next(const Frame& f) {
    const ValueList& pairs = f.node->items()[1].items();
    for (size_t i = f.index; i < pairs.size(); ++i) {
      const Slot& slot = slots_[f.base + i];
      out_->append(scratch_, slot.at, slot.length);
      size_t before = stack_.size();
      visit(pairs[slot.pair].items()[1], f.depth);
      if (stack_.size() != before) {
        if (i + 1 < pairs.size()) queue_beneath(before, {Op::SortedNext, f.depth, f.node, i + 1, f.base});
        return;
      }
    }
  }

  // Exact mode: the pairs of the map stand between its marks (key start,
  // value start for each pair) and the end of the output; put them in key
  // order, failing on a repeated key.
  void close_map(size_t base) {
    std::string& out = *out_;
    size_t n = (marks_.size() - base) / 2;
    size_t end = out.size();
    auto key = [&](size_t i) {
      return std::string_view(out.data() + marks_[base + 2 * i], marks_[base + 2 * i + 1] - marks_[base + 2 * i]);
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
      for (size_t i : order) sorted.append(out, marks_[base + 2 * i], pair_end(i) - marks_[base + 2 * i]);
      out.replace(start, end - start, sorted);
    }
    marks_.resize(base);
  }

  std::string* out_;
  bool exact_;
  std::vector<Frame> stack_;
  std::vector<size_t> marks_;
  std::string scratch_;
  std::vector<Slot> slots_;
};

}  // namespace

std::string encode(const Value& node) {
  std::string out;
  try {
    Encoder(out, false).run(node);
  } catch (const ArgumentError&) {
    out.clear();
    Encoder(out, true).run(node);  // raises the failure that comes first in visiting order
  }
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
