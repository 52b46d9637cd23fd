// Byte keys with a payload each, in flat arrays: open-addressed slots (a
// power of two, at most half full, linear probing) each holding the top
// 32 bits of its key's hash and its entry's number plus one (0 for an empty
// slot), and the entries in the order added, each with its key's bytes (in
// the entry up to kInlineKey bytes, else in one string of long keys) and
// its payload. A lookup reads one run of slots and, on a tag match, one
// entry: no node per key, no string built per key. Keys are compared by
// their bytes, so equal keys are equal encodings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/executor/internal/huge_vector.h"
#include "value/budget.h"
#include "value/speed.h"

namespace pg_library {

template <typename Payload>
class FlatKeys {
 public:
  static constexpr uint32_t kInlineKey = 16;
  struct Entry {
    uint32_t key_size = 0, key_at = 0;  // key_at: where a long key starts in long_keys_
    char key[kInlineKey] = {};
    Payload payload{};
  };

  static uint64_t hash(std::string_view key) { return rt::speed::hash_bytes(key); }

  // Slots for `keys` keys without growing.
  void reserve(size_t keys) {
    size_t capacity = 2;
    while (capacity < 2 * keys) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
    entries_.reserve(keys);
  }
  // Hints the processor at the first slot of a key of hash h, to be looked up soon.
  void read_ahead(uint64_t h) const {
    if (!slots_.empty()) rt::speed::prefetch(&slots_[home(h)]);
  }
  // Hints at the entries whose slots match hash h's tag, once the slots are
  // at hand: no key is compared, so nothing but slots is read.
  void read_ahead_entry(uint64_t h) const {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = h >> 32;
    for (size_t at = home(h);; at = (at + 1) & mask) {
      uint64_t s = slots_[at];
      if (s == 0) return;
      if (s >> 32 == tag) {
        const Entry* e = &entries_[uint32_t(s) - 1];
        rt::speed::prefetch(e);
        rt::speed::prefetch(reinterpret_cast<const char*>(e + 1) - 1);
      }
    }
  }

  // The entry of `key` (of hash h), or null.
  const Entry* find(std::string_view key, uint64_t h) const {
    if (slots_.empty()) return nullptr;
    uint64_t s = slots_[slot_of(key, h)];
    return s == 0 ? nullptr : &entries_[uint32_t(s) - 1];
  }
  Entry* find(std::string_view key, uint64_t h) {
    return const_cast<Entry*>(static_cast<const FlatKeys&>(*this).find(key, h));
  }
  // The entry of `key`, added with a default payload when new; `added`
  // says which. False when the keys' bytes outgrow 32-bit offsets.
  Entry* find_or_add(std::string_view key, uint64_t h, bool& added) {
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<size_t>(2 * slots_.size(), 4));
    size_t at = slot_of(key, h);
    added = slots_[at] == 0;
    if (!added) return &entries_[uint32_t(slots_[at]) - 1];
    if (key.size() > kInlineKey && long_keys_.size() + key.size() > UINT32_MAX) return nullptr;
    Entry e;
    e.key_size = uint32_t(key.size());
    if (key.size() <= kInlineKey) {
      std::copy(key.begin(), key.end(), e.key);
    } else {
      e.key_at = uint32_t(long_keys_.size());
      long_keys_ += key;
    }
    rt::make_room_probing(entries_);
    entries_.push_back(e);
    slots_[at] = (h >> 32 << 32) | uint64_t(entries_.size());
    return &entries_.back();
  }

  HugeVector<Entry>& entries() { return entries_; }
  const HugeVector<Entry>& entries() const { return entries_; }
  static constexpr size_t kSlotBytes = sizeof(uint64_t);

 private:
  size_t home(uint64_t h) const { return size_t(h) & (slots_.size() - 1); }
  std::string_view key_of(const Entry& e) const {
    if (e.key_size <= kInlineKey) return std::string_view(e.key, e.key_size);
    return std::string_view(long_keys_).substr(e.key_at, e.key_size);
  }
  // Whether the entry's key is `key`: a short key by overlapping word loads
  // (a key of up to 16 bytes lies inline), a long one by its bytes.
  bool same_key(const Entry& e, std::string_view key) const {
    const size_t n = key.size();
    if (e.key_size != n) return false;
    if (n > kInlineKey) return key_of(e) == key;
    const char *a = e.key, *b = key.data();
    if (n >= 8) {
      return rt::speed::load8(a) == rt::speed::load8(b) && rt::speed::load8(a + n - 8) == rt::speed::load8(b + n - 8);
    }
    if (n >= 4) {
      return rt::speed::load4(a) == rt::speed::load4(b) && rt::speed::load4(a + n - 4) == rt::speed::load4(b + n - 4);
    }
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // The slot holding `key`, or the empty slot where it goes.
  size_t slot_of(std::string_view key, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    const uint64_t tag = h >> 32;
    for (size_t at = home(h);; at = (at + 1) & mask) {
      uint64_t s = slots_[at];
      if (s == 0) return at;
      if (s >> 32 == tag && same_key(entries_[uint32_t(s) - 1], key)) return at;
    }
  }
  // At millions of keys the fill and the moves probe a stretch at a time.
  void rehash(size_t capacity) {
    rt::Budget probes = rt::Budget::unbounded();
    slots_.clear();
    rt::grow_probing(slots_, capacity, uint64_t(0), probes);
    const size_t mask = capacity - 1;
    constexpr size_t kStretch = 1024;
    for (size_t n = 0; n < entries_.size(); ++n) {
      if (n % kStretch == 0) probes.spend(kStretch);
      uint64_t h = hash(key_of(entries_[n]));
      size_t at = home(h);
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = (h >> 32 << 32) | uint64_t(n + 1);
    }
  }

  HugeVector<uint64_t> slots_;
  HugeVector<Entry> entries_;
  std::string long_keys_;
};

}  // namespace pg_library
