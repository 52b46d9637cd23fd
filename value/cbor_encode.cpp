// The canonical CBOR encoder: the one deterministic encoding of a value node.
//
// Heads are shortest, lengths definite, integers beyond 64 bits bignums with
// the shortest magnitude, floats canonical, and the pairs of a map stand in
// the bytewise order of their encoded keys with no key twice. Every node that
// the encoder accepts decodes again: fixed tags must carry the content their
// rules require, and an integer beyond 64 bits, whose bignum tag the decoder
// counts as a container, must stand where one more container fits.
//
// The walk uses an explicit stack of open containers and writes straight into
// one output buffer; nothing recurses. How maps come into key order, and why
// the first failure in visiting order is still the one raised, is told at
// Encoder.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "value/bigint.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/node.h"
#include "value/remembered_spans.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace rt {

namespace {

// put_head in line, for the encoder's loops over scalars.
[[gnu::always_inline]] inline size_t write_head(char* p, unsigned major, uint64_t argument) noexcept {
  unsigned initial = major << 5;
  if (argument < 24) {
    p[0] = static_cast<char>(initial | argument);
    return 1;
  }
  if (argument < 0x100) {
    p[0] = static_cast<char>(initial | 24);
    p[1] = static_cast<char>(argument);
    return 2;
  }
  if (argument < 0x10000) {
    p[0] = static_cast<char>(initial | 25);
    p[1] = static_cast<char>(argument >> 8);
    p[2] = static_cast<char>(argument);
    return 3;
  }
  if (argument < 0x100000000ULL) {
    p[0] = static_cast<char>(initial | 26);
    speed::store_big_endian(p + 1, static_cast<uint32_t>(argument));
    return 5;
  }
  p[0] = static_cast<char>(initial | 27);
  speed::store_big_endian(p + 1, argument);
  return 9;
}

}  // namespace

namespace cbor {

size_t put_head(char* p, unsigned major, uint64_t argument) noexcept { return write_head(p, major, argument); }

void append_head(std::string& out, unsigned major, uint64_t argument) {
  char buf[9];
  out.append(buf, put_head(buf, major, argument));
}

}  // namespace cbor

namespace {

// The encoding as it grows: room is claimed once per item, then written
// through a plain pointer. A small encoding is one buffer that doubles; a
// large one goes on in chunks that are never copied while it grows, and is
// joined once at the end (fresh memory is costly: every new page faults in).
class Output {
 public:
  explicit Output(bool contiguous = false) : contiguous_(contiguous) {}

  char* room(size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  void commit(size_t n) noexcept { cur_ += n; }
  void byte(unsigned c) {
    *room(1) = static_cast<char>(c);
    ++cur_;
  }
  void head(unsigned major, uint64_t argument) { cur_ += cbor::put_head(room(9), major, argument); }
  void append(const char* s, size_t n) {
    if (n) std::memcpy(room(n), s, n);
    cur_ += n;
  }
  size_t size() const noexcept { return done_ + static_cast<size_t>(cur_ - begin_); }
  // The bytes so far, of a contiguous output only.
  const char* data() const noexcept { return begin_; }
  void clear() noexcept {
    full_.clear();
    owned_.clear();
    done_ = 0;
    begin_ = cur_ = first_.data();
    end_ = begin_ + first_.size();
  }
  void truncate(size_t n) noexcept { cur_ = begin_ + (n - done_); }  // within the last buffer
  // Room for about n bytes at once, before anything is written.
  void expect(size_t n) {
    if (size() != 0 || !owned_.empty() || n <= first_.size() || (!contiguous_ && n > kChunk)) return;
    first_.resize(n);
    begin_ = cur_ = first_.data();
    end_ = begin_ + first_.size();
  }

  // The bytes from offset `from` to the end when they lie in one buffer, else none.
  std::string_view since(size_t from) const noexcept {
    if (from < done_) return {};
    return {begin_ + (from - done_), static_cast<size_t>(cur_ - begin_) - (from - done_)};
  }
  // The bytes from offset `from` to the end, and the same span written over.
  std::string tail(size_t from) const {
    std::string out;
    out.reserve(size() - from);
    visit_tail(from, [&](char* p, size_t n, size_t) { out.append(p, n); });
    return out;
  }
  void overwrite_tail(size_t from, std::string_view bytes) {
    visit_tail(from, [&](char* p, size_t n, size_t at) { std::memcpy(p, bytes.data() + at, n); });
  }

  std::string take() {
    size_t used = static_cast<size_t>(cur_ - begin_);
    if (full_.empty()) {
      first_.resize(used);
      return std::move(first_);
    }
    std::string out;
    out.reserve(done_ + used);
    for (const Chunk& chunk : full_) out.append(chunk.data, chunk.size);
    out.append(begin_, used);
    return out;
  }

 private:
  static constexpr size_t kFirst = 256;      // bytes of the first buffer
  static constexpr size_t kChunk = 1 << 20;  // the first buffer grows to this, then chunks follow

  struct Chunk {
    char* data;
    size_t size;
  };

  void grow(size_t n) {
    size_t used = static_cast<size_t>(cur_ - begin_);
    if (owned_.empty() && (contiguous_ || first_.size() < kChunk)) {
      first_.resize(std::max({first_.size() * 2, used + n, kFirst}));
      begin_ = first_.data();
    } else {
      // Chunks are left uninitialised: every byte is written before it is read.
      full_.push_back({begin_, used});
      done_ += used;
      size_t capacity = std::max(n, kChunk);
      owned_.push_back(std::unique_ptr<char[]>(new char[capacity]));
      begin_ = owned_.back().get();
      end_ = begin_ + capacity;
      cur_ = begin_;
      return;
    }
    cur_ = begin_ + used;
    end_ = begin_ + first_.size();
  }

  // Calls f(pointer, length, offset from `from`) for each chunk of the tail.
  template <typename F>
  void visit_tail(size_t from, F&& f) const {
    size_t at = 0, start = 0;
    for (const Chunk& chunk : full_) {
      if (start + chunk.size > from) {
        size_t skip = from > start ? from - start : 0;
        f(chunk.data + skip, chunk.size - skip, at);
        at += chunk.size - skip;
      }
      start += chunk.size;
    }
    size_t skip = from > done_ ? from - done_ : 0;
    f(begin_ + skip, static_cast<size_t>(cur_ - begin_) - skip, at);
  }

  bool contiguous_;
  std::string first_;                             // the first buffer, sized to its capacity
  std::vector<std::unique_ptr<char[]>> owned_;    // the chunks after it
  std::vector<Chunk> full_;                       // the buffers before the last, as written
  size_t done_ = 0;                               // bytes in them
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

// r_text without the call: the payload texts of nodes are read by the million.
inline const Value& text_payload(const Value& v) {
  if (!v.is_text()) fail("expected text");
  return v;
}

// A bignum: tag 2 or 3, then the magnitude's big-endian bytes.
void write_bignum(Output& out, bool negative, mpz_srcptr magnitude) {
  size_t count = (mpz_sizeinbase(magnitude, 2) + 7) / 8;
  out.head(6, negative ? 3 : 2);
  out.head(2, count);
  mpz_export(out.room(count), nullptr, 1, 1, 1, 0, magnitude);
  out.commit(count);
}

// Canonical decimal text of at most 19 digits, whose magnitude fits 64 bits;
// false for anything else (longer, or not canonical).
inline bool small_integer(std::string_view text, bool& negative, uint64_t& magnitude) noexcept {
  negative = !text.empty() && text[0] == '-';
  const char* p = text.data() + negative;
  size_t n = text.size() - negative;
  if (n == 0 || n > 19) return false;
  unsigned first = static_cast<unsigned char>(p[0]) - '0';
  if (first > 9 || (first == 0 && (n > 1 || negative))) return false;
  uint64_t m = 0;
  size_t i = 0;
  for (uint64_t eight; i + 8 <= n; i += 8) {
    if (!speed::eight_digits(p + i, eight)) return false;
    m = m * 100000000 + eight;
  }
  for (; i < n; ++i) {
    unsigned d = static_cast<unsigned char>(p[i]) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  magnitude = m;
  return true;
}

// The encoding of an integer given as canonical decimal text. An integer
// beyond 64 bits needs room for its bignum tag below the depth limit.
void write_integer_text(Output& out, std::string_view text, size_t depth) {
  bool negative;
  uint64_t m;
  if (small_integer(text, negative, m)) {
    out.head(negative ? 1 : 0, negative ? m - 1 : m);
    return;
  }
  if (!canonical_decimal(text)) fail("invalid integer spelling");
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.size() == 20) {
    unsigned __int128 big = 0;
    for (char c : digits) big = big * 10 + static_cast<unsigned>(c - '0');
    if (negative) --big;
    if (big >> 64 == 0) {
      out.head(negative ? 1 : 0, static_cast<uint64_t>(big));
      return;
    }
  }
  if (depth >= cbor::kDepthLimit) fail("structural depth limit");
  Mpz z;
  mpz_set_str(z, std::string(digits).c_str(), 10);
  if (negative) mpz_sub_ui(z, z, 1);
  write_bignum(out, negative, z);
}

// A tag number given as canonical decimal text, with the failures of f_head.
uint64_t tag_number(const Value& text) {
  std::string_view t = text_payload(text).text_view();
  if (!t.empty() && t.size() <= 19 && t[0] >= '1' && t[0] <= '9') {
    uint64_t n = 0;
    size_t i = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') n = n * 10 + static_cast<unsigned>(t[i++] - '0');
    if (i == t.size()) {
      if (n == 2 || n == 3) fail("bignum tags require int nodes");
      return n;
    }
  }
  Value n = decimal_value(t);
  if (n.is_native() && (n.as_native() == 2 || n.as_native() == 3)) fail("bignum tags require int nodes");
  if (is_negative(n)) fail("negative header argument");
  uint64_t tag;
  if (!cbor::tag_number_of(n, tag)) fail("unsigned integer does not fit");
  return tag;
}

void write_text(Output& out, const TextObject& t) {
  size_t n = t.length;
  char* p = out.room(9 + n);
  size_t h = cbor::put_head(p, 3, n);
  speed::copy_short(p + h, t.chars(), n);
  out.commit(h + n);
}

void write_bytes(Output& out, const Value& hex_text) {
  std::string_view h = text_payload(hex_text).text_view();
  if (h.size() % 2) fail("invalid hexadecimal bytes");
  size_t count = h.size() / 2;
  char* p = out.room(9 + count);
  size_t at = cbor::put_head(p, 2, count);
  if (!unhex_to(h, p + at)) fail("invalid hexadecimal bytes");
  out.commit(at + count);
}

// Byte order of encoded keys: a proper prefix sorts first.
int compare_ranges(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The order of two texts' encodings: the head holds the byte count, and
// shortest heads order as their counts do, so the shorter text comes first;
// texts of one length order by their bytes.
bool text_key_less(const TextObject* a, const TextObject* b) noexcept {
  if (a->length != b->length) return a->length < b->length;
  // Keys are short and mostly differ early: compare in place before calling.
  const auto* x = reinterpret_cast<const unsigned char*>(a->chars());
  const auto* y = reinterpret_cast<const unsigned char*>(b->chars());
  size_t n = a->length, i = 0;
  for (size_t near = std::min<size_t>(n, 8); i < near; ++i) {
    if (x[i] != y[i]) return x[i] < y[i];
  }
  return i < n && std::memcmp(x + i, y + i, n - i) < 0;
}

// The shared kind texts, whose objects name a node's kind without reading it.
struct KindObjects {
  const Object* of[10];
  KindObjects() {
    for (int i = 0; i < 10; ++i) of[i] = node::kind_text(static_cast<node::NodeKind>(i)).object();
  }
};

const KindObjects& kind_objects() {
  static const KindObjects k;
  return k;
}

// The kind of a node from its kind text: the shared kind text is known by its
// object, any other text by its characters.
inline node::NodeKind kind_of_text(const Value& kind, const KindObjects& shared) noexcept {
  using K = node::NodeKind;
  std::string_view k = kind.text_view();
  K guess;
  switch (k.size()) {
    case 3: guess = k[0] == 'i' ? K::Int : k[0] == 's' ? K::Seq : K::Map; break;
    case 4: guess = k[0] == 't' ? K::Text : k[0] == 'b' ? K::Bool : K::Null; break;
    case 5: guess = k[0] == 'f' ? K::Float : K::Bytes; break;
    case 6: guess = k[0] == 't' ? K::Tagged : K::Absent; break;
    default: return K::Unknown;
  }
  if (kind.object() == shared.of[static_cast<int>(guess)]) return guess;
  static constexpr std::string_view kNames[] = {"null", "bool", "int", "float", "text", "bytes",
                                                "seq", "map", "tagged", "absent"};
  return k == kNames[static_cast<int>(guess)] ? guess : K::Unknown;
}

// Nodes are chains of small heap objects, and a walk that waits on each
// load in turn is bound by memory latency: the children of a container with
// many of them are read ahead (see ReadAhead), one tree level per sibling
// and step.
constexpr size_t kMinSiblings = 12;
using Lookahead = speed::ReadAhead<speed::ReadAheadShape{10, 48, 48, false, false}>;

// An open container on the work stack: its children and what happens when
// the last one is done.
enum class Op : uint8_t { Seq, Tag, TextMap, ScratchMap, ExactMap };

struct Frame {
  Op op;
  uint32_t depth;          // of the children
  const Value* children;   // Seq: items; Tag: the content; maps: the pairs
  size_t index, count;     // children done and in all (ExactMap: keys and values apart)
  size_t base;             // TextMap: entries; ScratchMap: slots; ExactMap: marks; Tag: where the content starts
  uint64_t extra;          // Tag: the tag number; ScratchMap: scratch base
  const Value* node;       // Tag: the tagged node
  Lookahead* look;         // for many children, fetches theirs ahead
};

// A text key of a map, checked ahead, beside the value it keys.
struct TextEntry {
  const TextObject* key;
  const Value* value;
};

// A scalar map key encoded ahead of its pair, in the scratch buffer.
struct Slot {
  size_t at, length, pair;
};

// The encodings that the last encode_remembering() on this thread wrote for
// its large frozen sequences and maps, by node and depth: a frozen node
// never changes, and the entry holds it, so its address is not reused; its
// encoding, which depends on the node alone, and its failures, which depend
// on the node and its depth, are those of the entry. Only the last call's
// entries are kept, all as spans of its one output.
// A run of a long sequence (see value/remembered_spans.h) is found by its
// first item and serves the same items at the same depth.
struct Remembered {
  Value node;  // a run: its first item
  uint32_t depth;
  size_t at, length;
  Value run;                   // a run: the list its items were read from
  size_t from = 0, count = 0;  // a run: `count` items of `run` from `from`; 0 for a node
};

struct EncodeMemo : RememberedSpans<Remembered> {
  std::shared_ptr<const std::string> bytes;

  const Remembered* find(const Value& node, uint32_t depth) const {
    return RememberedSpans::find(node, [depth](const Remembered& r) { return r.count == 0 && r.depth == depth; });
  }
  // A run of at most `left` of the items from `items` on at `depth`.
  const Remembered* find_run(const Value* items, size_t left, uint32_t depth) const {
    return RememberedSpans::find(*items, [&](const Remembered& r) {
      return r.count != 0 && r.depth == depth && r.count <= left &&
             same_items(r.run.items().data() + r.from, items, r.count);
    });
  }
};

EncodeMemo& thread_memo() {
  thread_local EncodeMemo memo;
  return memo;
}

// Containers worth remembering: walking them costs far more than a lookup.
constexpr size_t kRememberedItems = 16;
constexpr size_t kRememberedPairs = 4;

// The walk. In exact mode every map is written in node order and put into
// key order when it closes, so the first failure in visiting order is the one
// raised. The optimistic mode, used first, takes the keys of a map ahead when
// they are all scalars: text keys are compared as texts (the order of their
// encodings, see text_key_less), other scalar keys are encoded into a scratch
// buffer; the pairs are then written in key order at once, visiting values in
// that order. Any failure there makes encode() run again in exact mode, which
// raises the failure the exact order finds. Both modes accept the same nodes
// and write the same bytes.
class Encoder {
 public:
  Encoder(Output& out, bool exact) : out_(&out), exact_(exact), kinds_(kind_objects()), scratch_(true) {}
  // Optimistic mode only: copies what `memo` remembers, and collects what
  // this walk writes for the next call.
  Encoder(Output& out, const EncodeMemo& memo) : Encoder(out, false) { memo_ = &memo; }

  // The nodes this walk remembers, as spans of its output; none when a map
  // was put in order by moving its bytes after some were noted.
  std::vector<Remembered> remembered() { return moved_ ? std::vector<Remembered>{} : std::move(made_); }
  // The spans of the output copied from the memo's bytes: where each lies
  // here, where it was taken from, and its length.
  std::vector<cbor::CopiedSpan> copied() { return moved_ ? std::vector<cbor::CopiedSpan>{} : std::move(copied_); }

  void run(const Value& root) {
    visit(root, 0);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.index == f.count) {
        close(f);
        continue;
      }
      switch (f.op) {
        case Op::Seq:
        case Op::Tag: next_items(stack_.size() - 1); break;
        case Op::TextMap: next_text_pairs(stack_.size() - 1); break;
        case Op::ScratchMap: next_scratch_pairs(stack_.size() - 1); break;
        case Op::ExactMap: next_exact_half(stack_.size() - 1); break;
      }
    }
  }

 private:
  // The common scalar nodes, texts and small integers under the shared kind
  // texts, are written here without the general dispatch; every other node,
  // and every fault, takes visit_node.
  void visit(const Value& node, uint32_t depth) {
    work_.spend();
    if (node.is_list()) {
      const ValueList& items = node.items();
      if (items.size() == 2 && items[1].is_text()) {
        const Object* kind = items[0].object();
        if (kind == kinds_.of[static_cast<int>(node::NodeKind::Text)]) {
          const TextObject& t = items[1].text_object();
          if (!t.lone_surrogate) return write_text(*out_, t);
        } else if (kind == kinds_.of[static_cast<int>(node::NodeKind::Int)]) {
          bool negative;
          uint64_t m;
          if (small_integer(items[1].text_view(), negative, m)) return out_->head(negative ? 1 : 0, negative ? m - 1 : m);
        }
      }
    }
    visit_node(node, depth);
  }

  // A large frozen container: copied when the memo has it at this depth,
  // otherwise walked and noted when its frame closes.
  [[gnu::noinline]] void visit_node(const Value& node, uint32_t depth) {
    if (!memo_ || !rememberable(node)) return visit_kind(node, depth);
    size_t at = out_->size();
    if (const Remembered* r = memo_->find(node, depth)) return copy(*r);
    size_t frames = stack_.size();
    visit_kind(node, depth);
    if (stack_.size() > frames) pending_.push_back({node, depth, at, frames});
  }

  // A remembered span written again from the memo's bytes; what the memo
  // keeps inside it stays known for the next call.
  void copy(const Remembered& r) {
    size_t at = out_->size();
    out_->append(memo_->bytes->data() + r.at, r.length);
    copied_.push_back({at, r.at, r.length});
    auto [first, end] = memo_->within(r);
    for (const Remembered* inner = first; inner != end; ++inner) {
      made_.push_back(*inner);
      made_.back().at = at + (inner->at - r.at);
    }
  }

  // In a sequence walked in runs, at item i: notes the run that ends here,
  // and copies the runs the memo has from here on. The frame keeps where
  // the open run began (base: its first item; extra: its first byte).
  void runs_at(Frame& f, size_t& i) {
    if (i > f.base && (i == f.count || ends_run(f.children[i - 1], i - f.base))) {
      made_.push_back({f.children[f.base], f.depth, f.extra, out_->size() - f.extra, *f.node, f.base, i - f.base});
      f.base = i;
      f.extra = out_->size();
    }
    while (i < f.count && i == f.base) {
      const Remembered* r = memo_->find_run(f.children + i, f.count - i, f.depth);
      if (!r) return;
      copy(*r);
      i += r->count;
      f.base = i;
      f.extra = out_->size();
      work_.spend();
    }
  }

  bool rememberable(const Value& node) const noexcept {
    if (!is_frozen(node)) return false;
    const ValueList& items = node.items();
    if (items.size() != 2 || !items[0].is_text() || !items[1].is_list()) return false;
    const Object* kind = items[0].object();
    size_t n = items[1].items().size();
    if (kind == kinds_.of[static_cast<int>(node::NodeKind::Seq)]) return n >= kRememberedItems;
    if (kind == kinds_.of[static_cast<int>(node::NodeKind::Map)]) return n >= kRememberedPairs;
    return false;
  }

  // Writes a scalar node at once; a container opens a frame.
  void visit_kind(const Value& node, uint32_t depth) {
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
    Output& out = *out_;
    switch (kind_of_text(items[0], kinds_)) {
      case node::NodeKind::Text: {
        arity(2);
        const TextObject& t = text_payload(items[1]).text_object();
        if (t.lone_surrogate) fail("invalid Unicode scalar");
        write_text(out, t);
        return;
      }
      case node::NodeKind::Int:
        arity(2);
        write_integer_text(out, text_payload(items[1]).text_view(), depth);
        return;
      case node::NodeKind::Float: out.commit(cbor::float_encoding(out.room(9), node)); return;
      case node::NodeKind::Null:
        arity(1);
        out.byte(0xF6);
        return;
      case node::NodeKind::Bool:
        arity(2);
        if (!items[1].is_bool()) fail("expected boolean");
        out.byte(items[1].as_bool() ? 0xF5 : 0xF4);
        return;
      case node::NodeKind::Bytes:
        arity(2);
        write_bytes(out, items[1]);
        return;
      case node::NodeKind::Seq: {
        container(2);
        if (!items[1].is_list()) fail("sequence payload must be a list");
        const ValueList& children = items[1].items();
        out.head(4, children.size());
        if (!children.empty()) {
          // A long frozen sequence under a memo is walked in runs.
          const Value* runs = memo_ && children.size() >= kRunList && is_frozen(node) ? &items[1] : nullptr;
          stack_.push_back({Op::Seq, depth + 1, children.data(), 0, children.size(), 0, out.size(), runs,
                            lookahead(children.size())});
        }
        return;
      }
      case node::NodeKind::Map: visit_map(items, depth); return;
      case node::NodeKind::Tagged: {
        container(3);
        uint64_t tag = tag_number(items[1]);
        out.head(6, tag);
        // Open tags need nothing when they close; fixed tags check their content.
        stack_.push_back({Op::Tag, depth + 1, &items[2], 0, 1, out.size(), tag, cbor::is_fixed_tag(tag) ? &node : nullptr, nullptr});
        return;
      }
      default: fail("unsupported value kind");
    }
  }

  // Visits the children of the frame at `at` in a loop until one opens a
  // frame of its own.
  void next_items(size_t at) {
    Frame& f = stack_[at];
    const Value* children = f.children;
    size_t i = f.index, count = f.count;
    uint32_t depth = f.depth;
    Lookahead* look = f.look;
    bool runs = f.op == Op::Seq && f.node;
    while (i < count) {
      if (runs) {
        runs_at(f, i);
        if (i == count) break;
        if (look) look->skip_to(i);
      }
      if (look) look->step(i, count, [&](size_t j) -> const Value& { return children[j]; });
      visit(children[i++], depth);
      if (stack_.size() != at + 1) break;
    }
    stack_[at].index = i;
  }

  // Lookahead for a container of many children; the deepest open one is last.
  Lookahead* lookahead(size_t children) {
    if (children < kMinSiblings) return nullptr;
    if (looks_used_ == looks_.size()) looks_.push_back(std::make_unique<Lookahead>());
    Lookahead* look = looks_[looks_used_++].get();
    look->reset();
    return look;
  }

  void close(Frame& f) {
    if (f.look) --looks_used_;
    switch (f.op) {
      case Op::Seq:
        if (f.node) runs_at(f, f.index);  // the last run
        break;
      case Op::Tag:
        if (f.node) cbor::check_tag_content(f.extra, *f.node, cbor::TagFailure{nullptr, true, out_->since(f.base)});
        break;
      case Op::TextMap: entries_.resize(f.base); break;
      case Op::ScratchMap:
        slots_.resize(f.base);
        scratch_.truncate(f.extra);
        break;
      case Op::ExactMap: close_exact_map(f.base); break;
    }
    stack_.pop_back();
    if (!pending_.empty() && pending_.back().frames == stack_.size()) {
      Pending& p = pending_.back();
      made_.push_back({std::move(p.node), p.depth, p.at, out_->size() - p.at, Value(), 0, 0});
      pending_.pop_back();
    }
  }

  static bool is_container(const Value& node) noexcept {
    if (!node.is_list() || node.items().empty() || !node.items()[0].is_text()) return false;
    std::string_view k = node.items()[0].text_view();
    return k == "seq" || k == "map" || k == "tagged";
  }

  // The text object of a key that is a well-formed text node, else null.
  const TextObject* text_key(const Value& key) const noexcept {
    if (!key.is_list()) return nullptr;
    const ValueList& items = key.items();
    if (items.size() != 2 || !items[0].is_text() || !items[1].is_text()) return nullptr;
    if (items[0].object() != kinds_.of[static_cast<int>(node::NodeKind::Text)] &&
        kind_of_text(items[0], kinds_) != node::NodeKind::Text) {
      return nullptr;
    }
    const TextObject& t = items[1].text_object();
    return t.lone_surrogate ? nullptr : &t;
  }

  void visit_map(const ValueList& items, uint32_t depth) {
    if (items.size() != 2) fail("wrong node arity");
    if (depth >= cbor::kDepthLimit) fail("structural depth limit");
    if (!items[1].is_list()) fail("map payload must be a list");
    const ValueList& pairs = items[1].items();
    out_->head(5, pairs.size());
    if (!exact_ && try_text_map(pairs, depth)) return;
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
      moved_ = true;
      stack_.push_back({Op::ExactMap, depth + 1, pairs.data(), 0, 2 * pairs.size(), marks_.size(), 0, nullptr, nullptr});
      return;
    }
    scratch_map(pairs, depth);
  }

  // Optimistic mode, a map whose keys are all well-formed text nodes: the
  // keys are put in order as texts, then written with their values.
  bool try_text_map(const ValueList& pairs, uint32_t depth) {
    if (pairs.empty()) return false;
    size_t base = entries_.size();
    for (const Value& pair : pairs) {
      const TextObject* key = nullptr;
      if (pair.is_list() && pair.items().size() == 2) key = text_key(pair.items()[0]);
      if (!key) {
        entries_.resize(base);
        return false;
      }
      entries_.push_back({key, &pair.items()[1]});
    }
    auto first = entries_.begin() + static_cast<ptrdiff_t>(base);
    auto less = [](const TextEntry& a, const TextEntry& b) { return text_key_less(a.key, b.key); };
    bool ordered = true;
    for (auto it = first + 1; it < entries_.end() && ordered; ++it) ordered = less(it[-1], *it);
    if (!ordered) {
      std::sort(first, entries_.end(), less);
      for (auto it = first + 1; it < entries_.end(); ++it) {
        if (!less(it[-1], *it)) fail("duplicate canonical key");
      }
    }
    stack_.push_back({Op::TextMap, depth + 1, pairs.data(), 0, pairs.size(), base, 0, nullptr, nullptr});
    return true;
  }

  // Optimistic mode: each text key in key order, then its value.
  void next_text_pairs(size_t at) {
    Frame& f = stack_[at];
    size_t i = f.index, count = f.count, base = f.base;
    uint32_t depth = f.depth;
    while (i < count) {
      const TextEntry& e = entries_[base + i++];
      write_text(*out_, *e.key);
      visit(*e.value, depth);
      if (stack_.size() != at + 1) break;
    }
    stack_[at].index = i;
  }

  // Optimistic mode, other scalar keys: encoded ahead into the scratch
  // buffer, then sorted by their bytes.
  void scratch_map(const ValueList& pairs, uint32_t depth) {
    size_t scratch_base = scratch_.size(), base = slots_.size();
    Output* target = out_;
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
    stack_.push_back({Op::ScratchMap, depth + 1, pairs.data(), 0, pairs.size(), base, scratch_base, nullptr, nullptr});
  }

  // Optimistic mode: the scratch keys in key order, each followed by its value.
  void next_scratch_pairs(size_t at) {
    Frame& f = stack_[at];
    size_t i = f.index, count = f.count, base = f.base;
    uint32_t depth = f.depth;
    const Value* pairs = f.children;
    while (i < count) {
      const Slot& slot = slots_[base + i++];
      out_->append(scratch_.data() + slot.at, slot.length);
      visit(pairs[slot.pair].items()[1], depth);
      if (stack_.size() != at + 1) break;
    }
    stack_[at].index = i;
  }

  // Exact mode: key i, then value i, each preceded by a mark.
  void next_exact_half(size_t at) {
    Frame& f = stack_[at];
    size_t half = f.index++;
    const Value& item = f.children[half / 2].items()[half % 2];
    uint32_t depth = f.depth;
    marks_.push_back(out_->size());
    visit(item, depth);
  }

  // Exact mode: the pairs of the map stand between its marks (key start,
  // value start for each pair) and the end of the output; put them in key
  // order, failing on a repeated key.
  void close_exact_map(size_t base) {
    Output& out = *out_;
    size_t n = (marks_.size() - base) / 2;
    size_t start = marks_[base];
    std::string bytes = out.tail(start);
    auto at = [&](size_t m) { return marks_[base + m] - start; };
    auto key = [&](size_t i) { return std::string_view(bytes).substr(at(2 * i), at(2 * i + 1) - at(2 * i)); };
    auto pair = [&](size_t i) {
      return std::string_view(bytes).substr(at(2 * i), (i + 1 < n ? at(2 * i + 2) : bytes.size()) - at(2 * i));
    };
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
      std::string sorted;
      sorted.reserve(bytes.size());
      for (size_t i : order) sorted += pair(i);
      out.overwrite_tail(start, sorted);
    }
    marks_.resize(base);
  }

  Output* out_;
  bool exact_;
  const KindObjects& kinds_;
  std::vector<Frame> stack_;
  std::vector<size_t> marks_;
  std::vector<TextEntry> entries_;
  Output scratch_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Lookahead>> looks_;
  size_t looks_used_ = 0;
  Budget work_ = Budget::unbounded();

  struct Pending {
    Value node;
    uint32_t depth;
    size_t at, frames;  // where its bytes begin; the frames open below its own
  };
  const EncodeMemo* memo_ = nullptr;
  std::vector<Pending> pending_;
  std::vector<Remembered> made_;
  std::vector<cbor::CopiedSpan> copied_;
  bool moved_ = false;
};

}  // namespace

cbor::RememberedEncoding& cbor::remembered_encoding() {
  thread_local RememberedEncoding link;
  return link;
}

std::vector<cbor::CopiedSpan> cbor::through(const std::vector<CopiedSpan>& outer, const std::vector<CopiedSpan>& inner) {
  std::vector<CopiedSpan> made;
  for (const CopiedSpan& c : outer) {
    // The inner copies that end after this copy's source begins, in order.
    auto it = std::upper_bound(inner.begin(), inner.end(), c.from,
                               [](size_t at, const CopiedSpan& m) { return at < m.at + m.length; });
    for (; it != inner.end() && it->at < c.from + c.length; ++it) {
      size_t begin = std::max(c.from, it->at), end = std::min(c.from + c.length, it->at + it->length);
      if (begin < end) made.push_back({c.at + (begin - c.from), it->from + (begin - it->at), end - begin});
    }
  }
  return made;
}

std::string encode(const Value& node) {
  Output out;
  try {
    Encoder(out, false).run(node);
  } catch (const ArgumentError&) {
    out.clear();
    Encoder(out, true).run(node);  // raises the failure that comes first in visiting order
  }
  return out.take();
}

std::string encode_remembering(const Value& node) {
  EncodeMemo& memo = thread_memo();
  Output out;
  std::vector<Remembered> made;
  std::vector<cbor::CopiedSpan> copied;
  if (memo.bytes) out.expect(memo.bytes->size() + memo.bytes->size() / 8);  // an edit seldom writes much more
  try {
    Encoder encoder(out, memo);
    encoder.run(node);
    made = encoder.remembered();
    copied = encoder.copied();
  } catch (const ArgumentError&) {
    return encode(node);  // raises the failure that comes first in visiting order
  }
  std::string bytes = out.take();
  if (made.empty()) return bytes;
  // Spans nest, so by where they begin (the longer first, a run before the
  // item it begins with) those inside one follow it.
  std::sort(made.begin(), made.end(), [](const Remembered& a, const Remembered& b) {
    if (a.at != b.at) return a.at < b.at;
    return a.length != b.length ? a.length > b.length : a.count > b.count;
  });
  auto now = std::make_shared<const std::string>(bytes);
  cbor::RememberedEncoding& link = cbor::remembered_encoding();
  // The copies from the memo's bytes, as copies from the bytes the decoder
  // read last, through what the memo's bytes copied from those.
  link.copied = link.now && link.now == memo.bytes ? cbor::through(copied, link.copied) : std::vector<cbor::CopiedSpan>{};
  link.now = now;
  link.spans.clear();
  link.spans.reserve(made.size());
  for (const Remembered& r : made) link.spans.push_back({r.at, r.length, r.depth, r.count});
  memo.bytes = std::move(now);
  memo.keep(std::move(made));
  return bytes;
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

namespace {

// A runtime integer as the encoding of its "int" node at `depth`.
void write_integer(Output& out, const Value& n, size_t depth) {
  if (n.is_native()) {
    int64_t v = n.as_native();
    out.head(v < 0 ? 1 : 0, static_cast<uint64_t>(v < 0 ? -1 - v : v));
    return;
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
    out.head(negative ? 1 : 0, small);
    return;
  }
  if (depth >= cbor::kDepthLimit) fail("structural depth limit");
  write_bignum(out, negative, m);
}

}  // namespace

Value f_integer(const Value& n) {
  r_int(n);
  Output out;
  write_integer(out, n, 0);
  return Value::bytes(out.take());
}

namespace {

// The bytes a CBOR head of that argument takes.
size_t head_size(uint64_t argument) noexcept {
  return argument < 24 ? 1 : argument <= 0xFF ? 2 : argument <= 0xFFFF ? 3 : argument <= 0xFFFFFFFFu ? 5 : 9;
}

// A big integer's encoding written at p, or only sized when p is null: a
// positive one straight from its own limbs (the numerics of a table are
// such), any other through write_integer.
size_t put_big(char* p, const Value& v, size_t depth) {
  mpz_srcptr z = v.big().z;
  if (mpz_sgn(z) > 0) {
    // The limbs read in place: mpz_sizeinbase and mpz_export cost more than
    // the bytes they write, and a table's numerics are millions of these.
    static_assert(sizeof(mp_limb_t) == sizeof(uint64_t), "64-bit limbs");
    const mp_limb_t* limbs = z->_mp_d;
    const size_t n = static_cast<size_t>(z->_mp_size);
    const mp_limb_t top = limbs[n - 1];  // never 0: GMP keeps no high zero limb
    if (n == 1) return p ? write_head(p, 0, top) : head_size(top);
    if (depth >= cbor::kDepthLimit) fail("structural depth limit");
    const size_t top_bytes = static_cast<size_t>(8 - __builtin_clzll(top) / 8);
    const size_t count = 8 * (n - 1) + top_bytes;
    const size_t size = 1 + head_size(count) + count;
    if (!p) return size;
    p[0] = static_cast<char>(0xC2);  // tag 2, a positive bignum
    char* at = p + 1 + write_head(p + 1, 2, count);
    for (size_t b = top_bytes; b-- > 0;) *at++ = static_cast<char>(top >> (8 * b));
    for (size_t i = n - 1; i-- > 0; at += 8) speed::store_big_endian(at, static_cast<uint64_t>(limbs[i]));
    return size;
  }
  Output o;
  write_integer(o, v, depth);
  std::string b = o.take();
  if (p) std::memcpy(p, b.data(), b.size());
  return b.size();
}

// Visits plain data in preorder on an explicit stack: leaf(v, depth) for
// every scalar, list(v, depth) for every list before its items.
template <typename Leaf, typename List>
void walk_plain(const Value& data, size_t depth, Leaf&& leaf, List&& list) {
  struct Frame {
    const Value* items;
    size_t next, count, depth;
  };
  // The first levels lie in place: a row of scalars walks without allocating.
  constexpr size_t kInline = 8;
  Frame inline_frames[kInline];
  std::vector<Frame> deeper;
  size_t height = 0;
  auto top = [&]() -> Frame& { return height <= kInline ? inline_frames[height - 1] : deeper[height - kInline - 1]; };
  auto visit = [&](const Value& v, size_t d) {
    if (v.kind() != Kind::List) return leaf(v, d);
    if (d >= cbor::kDepthLimit) fail("structural depth limit");
    const ValueList& items = v.items();
    list(items.size());
    if (items.empty()) return;
    Frame f{items.data(), 0, items.size(), d + 1};
    if (height < kInline) {
      inline_frames[height] = f;
    } else {
      deeper.push_back(f);
    }
    ++height;
  };
  visit(data, depth);
  while (height > 0) {
    Frame& t = top();
    if (t.next == t.count) {
      if (height > kInline) deeper.pop_back();
      --height;
      continue;
    }
    const Value& item = t.items[t.next++];
    visit(item, t.depth);
  }
}

}  // namespace

size_t plain_size(const Value& data, size_t depth) {
  size_t size = 0;
  walk_plain(
      data, depth,
      [&](const Value& v, size_t d) {
        switch (v.kind()) {
          case Kind::Null:
          case Kind::Bool: size += 1; return;
          case Kind::Int: {
            int64_t n = v.as_native();
            size += head_size(static_cast<uint64_t>(n < 0 ? -1 - n : n));
            return;
          }
          case Kind::Big: size += put_big(nullptr, v, d); return;
          case Kind::Text: {
            const TextObject& t = v.text_object();
            if (t.lone_surrogate) fail("invalid Unicode scalar");
            size += head_size(t.length) + t.length;
            return;
          }
          case Kind::Bytes: size += head_size(v.bytes_view().size()) + v.bytes_view().size(); return;
          default: fail("expected list");
        }
      },
      [&](size_t count) { size += head_size(count); });
  return size;
}

// Two walks: the first sizes the encoding (and meets every failure before
// anything is written), the second writes it in place, so a journal record
// of a bulk load is written once into memory sized for it.
void encode_plain_to(std::string& out, const Value& data, size_t depth) {
  const size_t size = plain_size(data, depth);
  size_t at = out.size();
  out.resize(at + size);
  encode_plain_at(out.data() + at, data, depth);
}

size_t plain_list_head_size(size_t count) noexcept { return head_size(count); }
char* put_plain_list_head(char* p, size_t count) noexcept { return p + cbor::put_head(p, 4, count); }

char* encode_plain_at(char* p, const Value& data, size_t depth) {
  walk_plain(
      data, depth,
      [&](const Value& v, size_t d) {
        switch (v.kind()) {
          case Kind::Null: *p++ = static_cast<char>(0xF6); return;
          case Kind::Bool: *p++ = static_cast<char>(v.as_bool() ? 0xF5 : 0xF4); return;
          case Kind::Int: {
            int64_t n = v.as_native();
            p += cbor::put_head(p, n < 0 ? 1 : 0, static_cast<uint64_t>(n < 0 ? -1 - n : n));
            return;
          }
          case Kind::Big: p += put_big(p, v, d); return;
          case Kind::Text: {
            const TextObject& t = v.text_object();
            p += cbor::put_head(p, 3, t.length);
            if (t.length) std::memcpy(p, t.chars(), t.length);
            p += t.length;
            return;
          }
          default: {
            std::string_view b = v.bytes_view();
            p += cbor::put_head(p, 2, b.size());
            if (!b.empty()) std::memcpy(p, b.data(), b.size());
            p += b.size();
            return;
          }
        }
      },
      [&](size_t count) { p += cbor::put_head(p, 4, count); });
  return p;
}

namespace {

// A big integer's encoding at p when it fits before `end`, else null.
[[gnu::noinline]] char* put_plain_big(char* p, char* end, const Value& v, size_t depth) {
  if (static_cast<size_t>(end - p) < put_big(nullptr, v, depth)) return nullptr;
  return p + put_big(p, v, depth);
}

// A scalar of plain data written at p when it fits before `end` (else
// null), with encode()'s failures.
[[gnu::always_inline]] inline char* put_plain_scalar(char* p, char* end, const Value& v, size_t depth) {
  auto room = [&](size_t n) { return static_cast<size_t>(end - p) >= n; };
  switch (v.kind()) {
    case Kind::Null:
      if (!room(1)) return nullptr;
      *p++ = static_cast<char>(0xF6);
      return p;
    case Kind::Bool:
      if (!room(1)) return nullptr;
      *p++ = static_cast<char>(v.as_bool() ? 0xF5 : 0xF4);
      return p;
    case Kind::Int: {
      int64_t n = v.as_native();
      uint64_t a = static_cast<uint64_t>(n < 0 ? -1 - n : n);
      if (!room(head_size(a))) return nullptr;
      return p + write_head(p, n < 0 ? 1 : 0, a);
    }
    case Kind::Big: return put_plain_big(p, end, v, depth);
    case Kind::Text: {
      const TextObject& t = v.text_object();
      if (__builtin_expect(t.lone_surrogate, 0)) fail("invalid Unicode scalar");
      if (!room(head_size(t.length) + t.length)) return nullptr;
      p += write_head(p, 3, t.length);
      if (t.length) std::memcpy(p, t.chars(), t.length);
      return p + t.length;
    }
    case Kind::Bytes: {
      std::string_view b = v.bytes_view();
      if (!room(head_size(b.size()) + b.size())) return nullptr;
      p += cbor::put_head(p, 2, b.size());
      if (!b.empty()) std::memcpy(p, b.data(), b.size());
      return p + b.size();
    }
    default: fail("expected list");
  }
}

}  // namespace

char* encode_plain_within(char* p, char* end, const Value& data, size_t depth) {
  if (data.kind() != Kind::List) return put_plain_scalar(p, end, data, depth);
  // A list of scalars (a row's values) in one loop; anything deeper walks.
  const ValueList& items = data.items();
  bool flat = depth < cbor::kDepthLimit;
  for (size_t i = 0; i < items.size() && flat; ++i) flat = items[i].kind() != Kind::List;
  if (flat) {
    if (static_cast<size_t>(end - p) < head_size(items.size())) p = nullptr;
    if (p) p += write_head(p, 4, items.size());
    for (const Value& v : items) {
      // Past the room, the items are still met for their failures.
      if (!p) {
        plain_size(v, depth + 1);
        continue;
      }
      p = put_plain_scalar(p, end, v, depth + 1);
    }
    return p;
  }
  bool fits = true;
  walk_plain(
      data, depth,
      [&](const Value& v, size_t d) {
        if (!fits) {
          plain_size(v, d);
          return;
        }
        char* at = put_plain_scalar(p, end, v, d);
        if (at) {
          p = at;
        } else {
          fits = false;
          plain_size(v, d);
        }
      },
      [&](size_t count) {
        fits = fits && static_cast<size_t>(end - p) >= head_size(count);
        if (fits) p += cbor::put_head(p, 4, count);
      });
  return fits ? p : nullptr;
}

}  // namespace rt
