// The canonical CBOR decoder: reads bytes back into a value node and accepts
// them only when they are exactly what the encoder writes for that node.
//
// Every refusal is a ProgramError at a byte offset of the input. Declared
// lengths and counts are compared with the bytes that remain before anything
// is sliced or opened, and at most 4096 containers are open at once; the walk
// keeps an explicit stack of open containers and places each finished item
// into the innermost one. Every node is made before its contents, so a tree
// lies in memory in the order in which it is read and written again.
//
// A decoded tree is read, never changed in place (edits rebuild the lists on
// their path and share the rest), so its equal scalar nodes may be one
// object: the nodes of short texts (map keys above all) and of repeated
// numbers are shared within one tree (frozen when handed out again, so that
// in-place operations refuse them), and the null and boolean nodes are the
// shared immortal ones of every tree.
//
// The final comparison with the re-encoding is required, but it can only
// fail where a map's keys stand out of canonical order: every other rule of
// the encoder (shortest heads, canonical floats, bignum forms, strict UTF-8,
// fixed-tag contents, depth) is tested while reading. So the decoder watches
// the key order of every map as it reads and re-encodes only when some map
// was out of order, to find the exact offset where the bytes differ.
//
// decode_taking reads the same bytes to the same tree, except that the
// arrays of plain data under one map key are read straight into runtime
// values (no node is made for them) and stand in the tree as an empty
// sequence node of their own; the caller may reshape each of their items
// as it is finished. It refuses exactly what decode refuses: an
// array that is not plain data in canonical form is read as nodes, where the
// ordinary rules meet its bytes.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "value/bigint.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/list_moving.h"
#include "value/node.h"
#include "value/runtime.h"

namespace rt {

namespace cbor {

Head read_head(const unsigned char* data, size_t length, size_t offset) {
  if (offset >= length) fail_at("truncated item head", static_cast<int64_t>(offset));
  unsigned initial = data[offset];
  unsigned major = initial >> 5, info = initial & 31;
  if (info < 24) return {major, info, info, offset + 1};
  if (info >= 28) fail_at("reserved or indefinite additional information", static_cast<int64_t>(offset));
  size_t width = size_t{1} << (info - 24);
  if (length - offset - 1 < width) fail_at("truncated head argument", static_cast<int64_t>(offset + 1));
  uint64_t argument = 0;
  for (size_t i = 0; i < width; ++i) argument = (argument << 8) | data[offset + 1 + i];
  if (major != 7) {
    uint64_t least = width == 1 ? 24 : uint64_t{1} << (width / 2 * 8);
    if (argument < least) fail_at("nonminimal head", static_cast<int64_t>(offset));
  }
  return {major, info, argument, offset + 1 + width};
}

}  // namespace cbor

namespace {

// Decimal texts of small integers, shared by every decoded node that holds
// one (texts are immutable, so sharing them is safe).
constexpr int64_t kSmallLow = -256, kSmallHigh = 1023;

struct SmallTexts {
  Value texts[kSmallHigh - kSmallLow + 1];
  SmallTexts() {
    for (int64_t n = kSmallLow; n <= kSmallHigh; ++n) {
      Value& t = texts[n - kSmallLow];
      t = Value::text(std::to_string(n));
      make_immortal(t);
    }
  }
};

const SmallTexts& small_texts() {
  static const SmallTexts table;
  return table;
}

Value decimal_text(bool negative, uint64_t n) {
  if (n <= static_cast<uint64_t>(kSmallHigh)) {
    int64_t v = negative ? -1 - static_cast<int64_t>(n) : static_cast<int64_t>(n);
    if (v >= kSmallLow) return small_texts().texts[v - kSmallLow];
  }
  char buf[24];
  char* p = buf;
  if (negative) {
    *p++ = '-';
    if (n == UINT64_MAX) {  // -1 - (2^64 - 1)
      static constexpr char kMin[] = "18446744073709551616";
      std::memcpy(p, kMin, sizeof(kMin) - 1);
      return Value::text(std::string_view(buf, 1 + sizeof(kMin) - 1));
    }
    ++n;
  }
  p = std::to_chars(p, buf + sizeof(buf), n).ptr;
  return Value::text(std::string_view(buf, static_cast<size_t>(p - buf)));
}

const Value& width_text(size_t bytes) {
  static const Value& f16 = node::interned("f16");
  static const Value& f32 = node::interned("f32");
  static const Value& f64 = node::interned("f64");
  return bytes == 2 ? f16 : (bytes == 4 ? f32 : f64);
}

// A node list with room for its payload, made before the payload so that a
// tree lies in memory in the order in which it is read and written.
ValueList& open_node(Value& node, node::NodeKind kind, size_t payload_items) {
  node = Value::list();
  ValueList& items = node.items();
  items.reserve(1 + payload_items);
  items.push_back(node::kind_text(kind));
  return items;
}

enum class Open : uint8_t { Seq, Map, Tag };

struct Frame {
  Open kind;
  bool unordered;      // a key of this map came out of canonical order
  uint64_t remaining;  // items still to come (keys and values counted apart)
  uint64_t tag;        // the tag number of a tag
  size_t head;         // offset of the container's head
  size_t keys;         // base of this map's key ranges
  Value node;          // a sequence or map, made when it opens; a tag's content
  ValueList* items;    // the sequence's items or the map's pairs
  ValueList* pair;     // the pair being read
};

struct Range {
  size_t start, end;
};

// The nodes of short texts repeat (map keys above all); one decoded tree
// shares them.
class TextNodes {
 public:
  Value get(std::string_view s, size_t points) {
    if (s.size() > kLongest) return make(s, points);
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    Slot& slot = slots_[h % kSlots];
    if (!slot.text || slot.text->utf8() != s) {
      slot.node = make(s, points);
      slot.text = &slot.node.items()[1].text_object();
    } else {
      freeze_leaf(slot.node);
    }
    return slot.node;
  }

 private:
  static Value make(std::string_view s, size_t points) {
    Value node;
    open_node(node, node::NodeKind::Text, 1).push_back(Value::text_valid(s, points));
    return node;
  }

  struct Slot {
    Value node;
    const TextObject* text = nullptr;  // the node's text
  };
  static constexpr size_t kLongest = 24, kSlots = 256;
  Slot slots_[kSlots];
};

// Integer and float nodes repeat too; they are cached by value.
class NumberNodes {
 public:
  template <typename Make>
  Value get(uint64_t key, uint8_t kind, Make make) {
    size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 56) ^ kind;
    Slot& slot = slots_[h % kSlots];
    if (!slot.node.is_list() || slot.key != key || slot.kind != kind) {
      slot = {make(), key, kind};
    } else {
      freeze_leaf(slot.node);
    }
    return slot.node;
  }

 private:
  struct Slot {
    Value node;
    uint64_t key = 0;
    uint8_t kind = 0;
  };
  static constexpr size_t kSlots = 256;
  Slot slots_[kSlots];
};

// A span of the input the encoder remembers (see cbor::EncodedSpan), with
// what it decodes to once known: a node, or for a run the list of its items.
struct Known {
  size_t at, length;
  uint32_t depth;
  size_t count;
  Value value;
};

class Decoder {
 public:
  explicit Decoder(std::string_view input, std::string_view take_key = {}, ValueList* taken = nullptr,
                   TakenItem each = nullptr, void* each_context = nullptr)
      : data_(reinterpret_cast<const unsigned char*>(input.data())), length_(input.size()), budget_(input.size()),
        taken_(taken), each_(each), each_context_(each_context) {
    if (taken_) {
      // The key's canonical bytes: a text head, then its octets.
      char head[9];
      take_key_.assign(head, cbor::put_head(head, 3, take_key.size()));
      take_key_.append(take_key);
    }
  }

  // Reads with the spans of `known`: one with a value is taken whole, as
  // long as it stands where it was remembered (a node at its depth, a run
  // in a sequence with room for its items); the value of every other one
  // is noted as it is read.
  void use(std::vector<Known>& known) { known_ = &known; }

  Value run() {
    Value root = read_root();
    if (offset_ != length_) fail_at("trailing data", at(offset_));
    // A map out of order is found by re-encoding, which taken arrays would
    // spoil: the bytes are read again as plain nodes for its offset.
    if (unordered_) check_reencoding(taken_ ? Decoder(slice({0, length_})).read_root() : root);
    return root;
  }

 private:
  static int64_t at(size_t offset) { return static_cast<int64_t>(offset); }

  std::string_view slice(Range r) const {
    return std::string_view(reinterpret_cast<const char*>(data_) + r.start, r.end - r.start);
  }

  // Room for a container's items: never more in all than the input has bytes,
  // since every item takes at least one.
  size_t reserve(uint64_t count) {
    size_t r = static_cast<size_t>(std::min<uint64_t>(count, budget_));
    budget_ -= r;
    return r;
  }

  Value read_root() {
    for (;;) {
      work_.spend();
      if (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.kind == Open::Map && top.remaining % 2 == 0) {  // a key comes: its pair first
          top.items->push_back(Value::list());
          top.pair = &top.items->back().items();
          top.pair->reserve(2);
        }
      }
      size_t start = offset_;
      Value item;
      bool known = known_ && cursor_ < known_->size() && (*known_)[cursor_].at <= start;
      if (!(known && take_known(start, item)) && !read_item(item)) continue;  // a container opened
      // Place the finished item into the open containers, closing each one
      // that it completes.
      for (;;) {
        if (!noted_.empty()) note_node(start, item);
        if (frames_.empty()) return item;
        Frame& f = frames_.back();
        switch (f.kind) {
          case Open::Seq:
            f.items->push_back(std::move(item));
            if (!noted_.empty()) note_run(f);
            break;
          case Open::Map:
            if (f.remaining % 2 == 0) add_key(f, {start, offset_});
            f.pair->push_back(std::move(item));
            break;
          case Open::Tag: f.node = std::move(item); break;
        }
        if (--f.remaining > 0) break;
        start = f.head;
        item = close(f);
        frames_.pop_back();
      }
    }
  }

  // At `start`, before its head is read: takes a known span that has a
  // value (true, with the item to place), or notes the ones to fill.
  bool take_known(size_t start, Value& item) {
    std::vector<Known>& known = *known_;
    while (cursor_ < known.size() && known[cursor_].at < start) ++cursor_;
    for (; cursor_ < known.size() && known[cursor_].at == start; ++cursor_) {
      Known& k = known[cursor_];
      if (k.depth != frames_.size()) continue;
      if (k.count != 0) {
        if (frames_.empty()) continue;
        Frame& f = frames_.back();
        if (f.kind != Open::Seq || f.remaining < k.count) continue;
        if (k.value.is_list()) {
          const ValueList& values = k.value.items();
          for (size_t i = 0; i + 1 < k.count; ++i) f.items->push_back(values[i]);
          f.remaining -= k.count - 1;
          item = values[k.count - 1];
          return skip_known(k);
        }
        noted_.push_back({cursor_, frames_.size() - 1, f.items->size()});
      } else {
        if (k.value.is_list()) {
          item = k.value;
          return skip_known(k);
        }
        noted_.push_back({cursor_, frames_.size(), 0});
      }
    }
    return false;
  }

  // Past a span taken whole and the known spans inside it.
  bool skip_known(const Known& k) {
    offset_ = k.at + k.length;
    while (cursor_ < known_->size() && (*known_)[cursor_].at < offset_) ++cursor_;
    return true;
  }

  // A finished item that began at `start`: the value of the node noted there.
  void note_node(size_t start, const Value& item) {
    while (!noted_.empty()) {
      Noted& n = noted_.back();
      Known& k = (*known_)[n.known];
      if (k.at < start) return;
      if (k.count == 0 && k.at == start && n.frame == frames_.size() && offset_ == k.at + k.length) k.value = item;
      if (k.count != 0 && n.frame < frames_.size()) return;  // a run in an open sequence
      noted_.pop_back();
    }
  }

  // An item placed into sequence `f`: the value of the run noted there once
  // its items are all in.
  void note_run(const Frame& f) {
    if (noted_.empty()) return;
    Noted& n = noted_.back();
    Known& k = (*known_)[n.known];
    if (k.count == 0 || n.frame + 1 != frames_.size() || f.items->size() != n.first + k.count) return;
    if (offset_ == k.at + k.length) {
      auto first = f.items->begin() + static_cast<ptrdiff_t>(n.first);
      k.value = Value::list(ValueList(first, first + static_cast<ptrdiff_t>(k.count)));
    }
    noted_.pop_back();
  }

  // Reads one head; a scalar or an empty container is finished at once
  // (true), any other container is opened (false).
  bool read_item(Value& item) {
    size_t start = offset_;
    cbor::Head h = cbor::read_head(data_, length_, offset_);
    size_t remaining = length_ - h.next;
    offset_ = h.next;
    switch (h.major) {
      case 0:
      case 1:
        item = numbers_.get(h.argument, static_cast<uint8_t>(h.major), [&] {
          Value node;
          open_node(node, node::NodeKind::Int, 1).push_back(decimal_text(h.major == 1, h.argument));
          return node;
        });
        return true;
      case 2:
      case 3: {
        if (h.argument > remaining) fail_at("declared string length exceeds remaining bytes", at(h.next));
        Range payload{h.next, h.next + static_cast<size_t>(h.argument)};
        offset_ = payload.end;
        if (h.major == 2) {
          ValueList& items = open_node(item, node::NodeKind::Bytes, 1);
          items.push_back(Value::text_valid(hex(slice(payload)), 2 * (payload.end - payload.start)));
        } else {
          size_t points = 0;
          if (!utf8_valid(slice(payload), &points)) fail_at("invalid UTF-8 in text payload", at(h.next));
          item = texts_.get(slice(payload), points);
        }
        return true;
      }
      case 4:
      case 5:
      case 6: {
        if (h.major == 4 && taking() && take_plain(start, item)) return true;
        if (frames_.size() >= cbor::kDepthLimit) fail_at("structural depth limit", at(start));
        bool too_many = h.major == 5   ? h.argument > remaining / 2
                        : h.major == 4 ? h.argument > remaining
                                       : remaining < 1;
        if (too_many) fail_at("declared item count exceeds remaining bytes", at(h.next));
        if (h.major == 6) {
          frames_.push_back({Open::Tag, false, 1, h.argument, start, keys_.size(), Value(), nullptr, nullptr});
          return false;
        }
        node::NodeKind kind = h.major == 4 ? node::NodeKind::Seq : node::NodeKind::Map;
        ValueList& items = open_node(item, kind, 1);
        items.push_back(Value::list());
        ValueList* children = &items.back().items();
        if (h.argument == 0) return true;
        children->reserve(reserve(h.argument));
        uint64_t count = h.major == 4 ? h.argument : 2 * h.argument;
        frames_.push_back({h.major == 4 ? Open::Seq : Open::Map, false, count, 0, start, keys_.size(),
                           std::move(item), children, nullptr});
        return false;
      }
      default:
        item = read_simple(h, start);
        return true;
    }
  }

  Value read_simple(const cbor::Head& h, size_t start) {
    if (h.info < 24) {
      if (h.info == 20 || h.info == 21) return node::shared_boolean(h.info == 21);
      if (h.info == 22) return node::shared_null();
      fail_at("unsupported simple value", at(start));
    }
    if (h.info == 24) fail_at("unsupported simple-value form", at(start));
    size_t width = h.next - start - 1;
    if (!cbor::float_bits_valid(data_ + start + 1, width, true)) fail_at("noncanonical float", at(start));
    std::string_view bits(reinterpret_cast<const char*>(data_) + start + 1, width);
    return numbers_.get(h.argument, static_cast<uint8_t>(width + 8), [&] {
      Value node;
      ValueList& items = open_node(node, node::NodeKind::Float, 2);
      items.push_back(width_text(width));
      items.push_back(Value::text_valid(hex(bits), 2 * width));
      return node;
    });
  }

  // Whether the item being read is the value of the key whose arrays are taken.
  bool taking() const {
    if (!taken_ || frames_.empty()) return false;
    const Frame& f = frames_.back();
    return f.kind == Open::Map && f.remaining % 2 == 1 && keys_.size() > f.keys && slice(keys_.back()) == take_key_;
  }

  // The array at `start` read as plain data into `taken_`, its place in the
  // tree an empty sequence node of its own; false, with nothing read, when
  // the array holds anything else or is not in canonical form.
  bool take_plain(size_t start, Value& item) {
    Value plain;
    size_t end = 0;
    if (!read_plain(start, plain, end)) return false;
    open_node(item, node::NodeKind::Seq, 1).push_back(Value::list());
    taken_->push_back(Value::list({item, std::move(plain)}));  // a rec::taken_array
    offset_ = end;
    return true;
  }

  // Null, booleans, integers, texts, byte strings and arrays of them, from
  // `start` to `end`, on an explicit stack. The outermost array fills its
  // own list, made at its size; the items of the arrays inside it gather on
  // a stack of their own, each array made at its close in one block at its
  // final size, as the engine makes the lists it holds.
  bool read_plain(size_t start, Value& out, size_t& end) {
    struct Open {
      Value list;          // the outermost array's
      uint64_t remaining;  // items still to come
      uint64_t count;      // an inner array's items, gathered from `base`
      size_t base;
    };
    std::vector<Open> open;
    std::vector<Value> gathered;
    size_t at_byte = start;
    for (;;) {
      cbor::Head h;
      try {
        h = cbor::read_head(data_, length_, at_byte);
      } catch (const ProgramError&) {
        return false;
      }
      const size_t remaining = length_ - h.next;
      at_byte = h.next;
      Value v;
      switch (h.major) {
        case 0: v = unsigned_integer(h.argument); break;
        case 1:
          v = h.argument <= static_cast<uint64_t>(INT64_MAX) ? Value::integer(-1 - static_cast<int64_t>(h.argument))
                                                            : r_sub(Value::native(-1), unsigned_integer(h.argument));
          break;
        case 2:
        case 3: {
          if (h.argument > remaining) return false;
          std::string_view payload = slice({h.next, h.next + static_cast<size_t>(h.argument)});
          at_byte += payload.size();
          if (h.major == 2) {
            v = Value::bytes(payload);
          } else {
            size_t points = 0;
            if (!utf8_valid(payload, &points)) return false;
            v = Value::text_valid(payload, points);
          }
          break;
        }
        case 4:
          if (h.argument > remaining || frames_.size() + open.size() >= cbor::kDepthLimit) return false;
          if (h.argument > 0) {
            if (open.empty()) {
              open.push_back({Value::list(), h.argument, h.argument, 0});
              open.back().list.items().reserve(reserve(h.argument));
            } else {
              open.push_back({Value(), h.argument, h.argument, gathered.size()});
            }
            continue;
          }
          v = Value::list();
          break;
        case 7:
          if (h.info == 20 || h.info == 21) {
            v = Value::boolean(h.info == 21);
          } else if (h.info == 22) {
            v = Value();
          } else {
            return false;
          }
          break;
        case 6:
          if (!read_plain_bignum(h, at_byte, v)) return false;
          break;
        default: return false;  // maps are not plain data
      }
      // Place the value, closing every array it completes.
      for (;;) {
        if (open.empty()) {
          out = std::move(v);
          end = at_byte;
          return true;
        }
        Open& top = open.back();
        if (open.size() == 1) {
          if (each_) each_(v, each_context_);
          top.list.items().push_back(std::move(v));
        } else {
          gathered.push_back(std::move(v));
        }
        if (--top.remaining > 0) break;
        if (open.size() == 1) {
          v = std::move(top.list);
        } else {
          v = list_moving(gathered.data() + top.base, static_cast<size_t>(top.count));
          gathered.resize(top.base);
        }
        open.pop_back();
      }
    }
  }

  // A bignum (tags 2 and 3) whose head `tag` was read, its byte string next
  // at `at_byte`: only the canonical form, more than 64 bits without a
  // leading zero; any other tag is not plain data.
  bool read_plain_bignum(const cbor::Head& tag, size_t& at_byte, Value& v) {
    if ((tag.argument != 2 && tag.argument != 3) || frames_.size() >= cbor::kDepthLimit) return false;
    cbor::Head h;
    try {
      h = cbor::read_head(data_, length_, at_byte);
    } catch (const ProgramError&) {
      return false;
    }
    if (h.major != 2 || h.argument > length_ - h.next || h.argument <= 8) return false;
    std::string_view magnitude = slice({h.next, h.next + static_cast<size_t>(h.argument)});
    if (magnitude[0] == 0) return false;
    at_byte = h.next + magnitude.size();
    v = integer_from_octets(magnitude);
    if (tag.argument == 3) v = r_sub(Value::native(-1), v);
    return true;
  }

  // A key finished: it must sort after the key before it, else the map is out
  // of order (or holds a key twice, which its close finds).
  void add_key(Frame& f, Range key) {
    if (keys_.size() > f.keys && !f.unordered) f.unordered = !(slice(keys_.back()) < slice(key));
    keys_.push_back(key);
  }

  Value close(Frame& f) {
    switch (f.kind) {
      case Open::Seq: return std::move(f.node);
      case Open::Map:
        if (f.unordered) check_duplicates(f);
        keys_.resize(f.keys);
        return std::move(f.node);
      case Open::Tag:
      default: {
        Value offset = Value::native(at(f.head));
        cbor::TagFailure fail{&offset, true, slice({f.head, offset_})};
        return cbor::make_tag(f.tag, decimal_text(false, f.tag), std::move(f.node), fail);
      }
    }
  }

  // The keys of a map out of order: the first repeated key in byte order
  // fails at the later of its two places; else the re-encoding will differ.
  void check_duplicates(const Frame& f) {
    std::vector<Range> keys(keys_.begin() + static_cast<ptrdiff_t>(f.keys), keys_.end());
    std::stable_sort(keys.begin(), keys.end(), [&](Range a, Range b) { return slice(a) < slice(b); });
    for (size_t i = 1; i < keys.size(); ++i) {
      if (slice(keys[i - 1]) == slice(keys[i])) fail_at("duplicate canonical map key", at(keys[i].start));
    }
    unordered_ = true;
  }

  void check_reencoding(const Value& root) {
    std::string again = encode(root);
    std::string_view input(reinterpret_cast<const char*>(data_), length_);
    size_t n = std::min(again.size(), input.size());
    size_t i = static_cast<size_t>(std::mismatch(input.begin(), input.begin() + n, again.begin()).first - input.begin());
    if (i < n || again.size() != input.size()) fail_at("re-encoding differs", at(i));
  }

  const unsigned char* data_;
  size_t length_;
  size_t budget_;
  size_t offset_ = 0;
  bool unordered_ = false;
  std::vector<Frame> frames_;
  std::vector<Range> keys_;
  TextNodes texts_;
  NumberNodes numbers_;
  Budget work_ = Budget::unbounded();
  ValueList* taken_;
  TakenItem each_;
  void* each_context_;
  std::string take_key_;

  struct Noted {
    size_t known;  // the span in known_
    size_t frame;  // a node: the open containers around it; a run: its sequence's frame
    size_t first;  // a run: its first item's place in the sequence
  };
  std::vector<Known>* known_ = nullptr;
  size_t cursor_ = 0;
  std::vector<Noted> noted_;
};

// What the last decode_remembering() on this thread read: its input, the
// output of an encode_remembering(), and the values of the spans that call
// remembers, by where they begin.
struct DecodeMemo {
  std::shared_ptr<const std::string> input;
  std::vector<Known> known;
  std::unordered_multimap<size_t, size_t> by_at;
};

DecodeMemo& decode_memo() {
  thread_local DecodeMemo memo;
  return memo;
}

bool same_bytes(const std::string& a, size_t at, const std::string& b, size_t from, size_t length) {
  return at + length <= a.size() && from + length <= b.size() && std::memcmp(a.data() + at, b.data() + from, length) == 0;
}

}  // namespace

Value decode(std::string_view bytes) { return Decoder(bytes).run(); }

Value decode_remembering(std::string_view bytes) {
  DecodeMemo& memo = decode_memo();
  cbor::RememberedEncoding& link = cbor::remembered_encoding();
  if (!link.now || link.now->size() != bytes.size() || std::memcmp(link.now->data(), bytes.data(), bytes.size()) != 0) {
    memo = DecodeMemo{};
    Value root = decode(bytes);
    freeze(root);
    return root;
  }
  // The spans the encoder remembers of these bytes; those inside a span
  // copied from the bytes the last call read take the values read there.
  std::vector<Known> known;
  known.reserve(link.spans.size());
  bool linked = memo.input && memo.input == link.origin;
  size_t c = 0;
  for (const cbor::EncodedSpan& s : link.spans) {
    Known k{s.at, s.length, s.depth, s.count, Value()};
    while (linked && c < link.copied.size() && link.copied[c].at + link.copied[c].length <= s.at) ++c;
    if (linked && c < link.copied.size() && link.copied[c].at <= s.at &&
        s.at + s.length <= link.copied[c].at + link.copied[c].length) {
      size_t from = link.copied[c].from + (s.at - link.copied[c].at);
      auto [first, end] = memo.by_at.equal_range(from);
      for (auto it = first; it != end; ++it) {
        const Known& old = memo.known[it->second];
        if (old.length == s.length && old.depth == s.depth && old.count == s.count && old.value.is_list()) {
          k.value = old.value;
          break;
        }
      }
    }
    known.push_back(std::move(k));
  }
  // The copies are checked against the bytes they came from, so a value is
  // only taken for bytes that are those it was read from.
  if (linked) {
    for (const cbor::CopiedSpan& copy : link.copied) {
      if (!same_bytes(*link.now, copy.at, *memo.input, copy.from, copy.length)) {
        for (Known& k : known) k.value = Value();
        break;
      }
    }
  }
  memo = DecodeMemo{};
  Decoder decoder(bytes);
  decoder.use(known);
  Value root = decoder.run();
  // The values taken are shared with the next call's tree.
  freeze(root);
  memo.input = link.now;
  link.origin = link.now;
  link.copied = {{0, 0, bytes.size()}};
  memo.known = std::move(known);
  for (size_t i = 0; i < memo.known.size(); ++i) {
    if (memo.known[i].value.is_list()) memo.by_at.emplace(memo.known[i].at, i);
  }
  return root;
}

Value decode_taking(std::string_view bytes, std::string_view key, ValueList& taken) {
  return decode_taking(bytes, key, taken, nullptr, nullptr);
}

Value decode_taking(std::string_view bytes, std::string_view key, ValueList& taken, TakenItem each, void* context) {
  taken.clear();
  return Decoder(bytes, key, &taken, each, context).run();
}

Value f_decode(const Value& input) {
  if (!input.is_bytes()) fail_at("input must be bytes", 0);
  return decode(input.bytes_view());
}

Value f_read_head(const Value& input, const Value& offset) {
  std::string_view data = r_bytes(input).bytes_view();
  if (!offset.is_int()) fail("expected integer");
  if (is_negative(offset)) fail("index out of bounds");
  int64_t start;
  if (!to_int64(offset, start) || static_cast<uint64_t>(start) >= data.size()) {
    throw ProgramError("truncated item head", offset);
  }
  cbor::Head h = cbor::read_head(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                 static_cast<size_t>(start));
  Value argument = unsigned_integer(h.argument);
  return Value::list({Value::native(h.major), argument, Value::native(static_cast<int64_t>(h.next)),
                      Value::native(h.info)});
}

}  // namespace rt
