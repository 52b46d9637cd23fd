// Value trees built from fuzz bytes, for targets whose input is runtime
// values rather than text. A builder reads the bytes as a small program:
// each value starts with an opcode byte that picks a scalar, a list of
// values, a value node, a chunk of a real value (a seed), a seed changed
// along one path, or a value built before (so shared lists occur). Seeds
// are real results of the libraries, so that mutations start close to the
// shapes the code reads and reach deep.
//
// Bounds: depth and the expanded size (a shared list counts every time it
// is reached) are capped, so that no built tree makes a walk over it
// exponential. Input bytes past the end read as zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "value/node.h"
#include "value/runtime.h"

namespace fuzz_support {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t below(size_t bound) { return bound == 0 ? 0 : byte() % bound; }
  uint64_t word(int octets) {
    uint64_t w = 0;
    for (int i = 0; i < octets; ++i) w = w << 8 | byte();
    return w;
  }
  std::string_view take(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string_view s(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A seed value with its expanded size.
struct Chunk {
  rt::Value value;
  size_t weight;
};

// What the builder draws from: the texts seen in the seeds (keys, kinds,
// words) and their list subtrees, and extra chunks a target adds (paths).
struct Chunks {
  std::vector<rt::Value> texts;
  std::vector<Chunk> trees;
  std::vector<Chunk> roots;

  // Harvests the texts and subtrees of a seed, walking it with a stack.
  void add_seed(const rt::Value& seed) {
    roots.push_back({seed, weight_of(seed)});
    std::vector<rt::Value> stack{seed};
    while (!stack.empty() && trees.size() < 20000) {
      rt::Value v = stack.back();
      stack.pop_back();
      if (v.is_text()) add_text(v);
      if (!v.is_list()) continue;
      if (!seen_.insert(v.object()).second) continue;
      trees.push_back({v, weight_of(v)});
      for (const rt::Value& item : v.items()) stack.push_back(item);
    }
  }
  void add_text(const rt::Value& t) {
    if (texts_seen_.insert(std::string(t.text_view())).second) texts.push_back(t);
  }
  void add_tree(const rt::Value& v) { trees.push_back({v, weight_of(v)}); }

  static size_t weight_of(const rt::Value& v) {
    size_t n = 0;
    std::vector<const rt::Value*> stack{&v};
    while (!stack.empty() && n < 1000000) {
      const rt::Value* x = stack.back();
      stack.pop_back();
      ++n;
      if (x->is_list()) {
        for (const rt::Value& item : x->items()) stack.push_back(&item);
      }
    }
    return n;
  }

 private:
  std::unordered_set<const void*> seen_;
  std::unordered_set<std::string> texts_seen_;
};

class TreeBuilder {
 public:
  static constexpr int kMaxDepth = 40;

  TreeBuilder(Bytes& in, const Chunks& chunks, size_t budget = 60000) : in_(in), pieces_(chunks), left_(budget) {}

  rt::Value value(int depth = 0) {
    if (depth >= kMaxDepth || left_ == 0 || in_.empty()) return scalar(in_.byte());
    --left_;
    const uint8_t op = in_.byte();
    rt::Value v;
    switch (op % 16) {
      case 0: case 1: case 2: v = scalar(in_.byte()); break;
      case 3: case 4: v = dictionary_text(); break;
      case 5: case 6: v = list(depth); break;
      case 7: case 8: v = node(depth); break;
      case 9: v = seed_tree(); break;
      case 10: case 11: v = mutate(seed_tree(), depth); break;
      case 12: v = earlier(); break;
      case 13: v = mutate(seed_root(), depth); break;
      case 14: v = seed_root(); break;
      default: v = rt::Value::text(std::to_string(in_.below(12))); break;
    }
    built_.push_back(v);
    return v;
  }

  // A node-shaped value: mostly well formed, sometimes not.
  rt::Value node(int depth) {
    namespace n = rt::node;
    const uint8_t k = in_.byte();
    switch (k % 14) {
      case 0: return n::null();
      case 1: return n::boolean(in_.byte() & 1);
      case 2: return n::integer(integer());
      case 3: return n::text(random_text());
      case 4: return n::text(dictionary_text());
      case 5: return n::bytes(in_.take(in_.below(8)));
      case 6: {
        static const char* const kWidths[] = {"f16", "f32", "f64", "f8", ""};
        const char* w = kWidths[in_.below(5)];
        std::string hex = rt::hex(in_.take(in_.below(10)));
        return n::float_bits(w, hex);
      }
      case 7: case 8: {
        rt::ValueList items;
        for (size_t i = in_.below(6); i > 0 && left_ > 0; --i) items.push_back(child(depth));
        return n::seq(std::move(items));
      }
      case 9: case 10: {
        rt::ValueList pairs;
        for (size_t i = in_.below(6); i > 0 && left_ > 0; --i) {
          rt::Value key = in_.byte() < 224 ? n::text(dictionary_text()) : child(depth);
          pairs.push_back(n::pair(std::move(key), child(depth)));
        }
        return n::map(std::move(pairs));
      }
      case 11: {
        static const uint64_t kTags[] = {n::kTagDecimal, n::kTagShaped, n::kTagSymbol, n::kTagAnnotated,
                                         n::kTagIdentifier, n::kTagReference, n::kTagHash, n::kTagExtension,
                                         n::kTagTemporal, n::kTagMasked, 65, 0, 1};
        return n::tagged(kTags[in_.below(std::size(kTags))], child(depth));
      }
      case 12: {
        // A kind text with whatever payloads follow.
        static const char* const kKinds[] = {"null", "bool", "int", "float", "text", "bytes",
                                             "seq", "map", "tagged", "absent", "list"};
        rt::ValueList items{rt::Value::text(kKinds[in_.below(std::size(kKinds))])};
        for (size_t i = in_.below(4); i > 0 && left_ > 0; --i) items.push_back(value(depth + 1));
        return rt::Value::list(std::move(items));
      }
      default: return n::decimal(integer(), integer());
    }
  }

  // A copy of v changed at one place along a path of list items: an item
  // replaced, removed, inserted, or the list cut short. Lists off the path
  // stay shared with v, so v itself is never changed.
  rt::Value mutate(const rt::Value& v, int depth = 0) {
    if (!v.is_list() || depth >= kMaxDepth) return value(depth + 1);
    rt::ValueList items = v.items();
    const uint8_t action = in_.byte();
    const size_t i = items.empty() ? 0 : in_.below(items.size());
    switch (action % 8) {
      case 0: case 1: case 2: case 3:
        if (items.empty()) items.push_back(value(depth + 1));
        else items[i] = mutate(items[i], depth + 1);
        break;
      case 4: if (!items.empty()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i)); break;
      case 5: items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), value(depth + 1)); break;
      case 6: if (!items.empty()) items[i] = value(depth + 1); break;
      default: items.resize(i); break;
    }
    return rt::Value::list(std::move(items));
  }

  rt::Value dictionary_text() {
    if (pieces_.texts.empty()) return rt::Value::text("");
    return pieces_.texts[in_.word(2) % pieces_.texts.size()];
  }

 private:
  rt::Value child(int depth) {
    if (left_ > 0) --left_;
    return in_.byte() < 200 ? node(depth + 1) : value(depth + 1);
  }

  rt::Value integer() {
    switch (in_.byte() % 4) {
      case 0: return rt::Value::integer(static_cast<int8_t>(in_.byte()));
      case 1: return rt::Value::integer(static_cast<int64_t>(in_.word(4)) - 0x80000000LL);
      case 2: {
        int64_t w = static_cast<int64_t>(in_.word(8));
        return rt::Value::integer(w);
      }
      default: {
        std::string digits = in_.byte() & 1 ? "-1" : "1";
        for (size_t i = in_.below(40); i > 0; --i) digits.push_back(static_cast<char>('0' + in_.below(10)));
        return rt::decimal_value(digits);
      }
    }
  }

  // Arbitrary code points below 0x110000, lone surrogates included.
  rt::Value random_text() {
    std::string_view raw = in_.take(in_.below(24));
    if (rt::utf8_valid(raw)) return rt::Value::text(raw);
    std::vector<uint32_t> points;
    for (unsigned char c : raw) points.push_back(c < 0x80 ? c : (0xD700u + c * 3u) % 0x110000u);
    return rt::Value::text_points(points.data(), points.size());
  }

  rt::Value scalar(uint8_t k) {
    switch (k % 9) {
      case 0: return rt::Value();
      case 1: return rt::Value::boolean(k & 0x10);
      case 2: case 3: return rt::Value::integer(static_cast<int8_t>(in_.byte()) % 12);
      case 4: return integer();
      case 5: return random_text();
      case 6: return rt::Value::bytes(in_.take(in_.below(8)));
      case 7: return rt::Value::other(static_cast<double>(static_cast<int8_t>(in_.byte())) / 4);
      default: return dictionary_text();
    }
  }

  rt::Value list(int depth) {
    rt::ValueList items;
    for (size_t i = in_.below(9); i > 0 && left_ > 0; --i) items.push_back(value(depth + 1));
    return rt::Value::list(std::move(items));
  }

  rt::Value seed_tree() {
    if (pieces_.trees.empty()) return rt::Value::list();
    const Chunk& p = pieces_.trees[in_.word(2) % pieces_.trees.size()];
    return spend(p);
  }
  rt::Value seed_root() {
    if (pieces_.roots.empty()) return rt::Value::list();
    return spend(pieces_.roots[in_.below(pieces_.roots.size())]);
  }
  rt::Value spend(const Chunk& p) {
    if (p.weight > left_) return rt::Value::list();
    left_ -= p.weight;
    return p.value;
  }

  rt::Value earlier() {
    if (built_.empty()) return rt::Value();
    const rt::Value& v = built_[in_.below(built_.size())];
    size_t w = Chunks::weight_of(v);
    if (w > left_) return rt::Value();
    left_ -= w;
    return v;
  }

  Bytes& in_;
  const Chunks& pieces_;
  size_t left_;
  std::vector<rt::Value> built_;
};

// A deep copy that keeps no sharing, to tell later whether a call changed a
// list it was given. Walks with a stack: built trees may be deep.
inline rt::Value deep_copy(const rt::Value& v) {
  struct Frame {
    const rt::Value* source;
    rt::ValueList items;
    size_t next;
  };
  if (!v.is_list()) return v;
  std::vector<Frame> stack;
  stack.push_back({&v, {}, 0});
  rt::Value done;
  while (true) {
    Frame& f = stack.back();
    const rt::ValueList& from = f.source->items();
    if (f.next < from.size()) {
      const rt::Value& item = from[f.next++];
      if (item.is_list()) {
        stack.push_back({&item, {}, 0});
      } else {
        f.items.push_back(item);
      }
      continue;
    }
    done = rt::Value::list(std::move(f.items));
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().items.push_back(std::move(done));
  }
}

// Whether b has a's shape: lists item by item, every other value the very
// same one (deep_copy copies only lists). Unlike rt::deep_equal it accepts
// "other" values.
inline bool same_tree(const rt::Value& a, const rt::Value& b) {
  std::vector<std::pair<const rt::Value*, const rt::Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->is_list() != y->is_list()) return false;
    if (!x->is_list()) {
      if (!x->same(*y)) return false;
      continue;
    }
    const rt::ValueList& xs = x->items();
    const rt::ValueList& ys = y->items();
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i) stack.push_back({&xs[i], &ys[i]});
  }
  return true;
}

}  // namespace fuzz_support
