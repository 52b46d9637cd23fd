// Budget: the one counter of work that every loop whose length input decides
// spends from. Spending past the bound raises the budget's own message as an
// ArgumentError; every kProbeInterval steps it also probes the thread's
// cancellation flag (value/cancel.h), so that a killed worker unwinds with
// rt::Cancelled from inside any long loop. A budget without a bound only
// probes.
//
// The step count is a plain integer and the probe a countdown of steps, so
// spending is two subtractions and a rarely taken branch on the hot path; a
// loop over chunks spends each chunk's size and probes as often as a loop
// over single steps would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "value/cancel.h"

namespace rt {

class Budget {
 public:
  // Steps between two probes of the cancellation flag: small enough that a
  // probe comes well under a millisecond apart in any loop, large enough to
  // cost nothing measurable.
  static constexpr int32_t kProbeInterval = 1024;

  // A budget of `limit` steps that fails with `message` once exhausted. The
  // message must outlive the budget (a literal).
  constexpr Budget(int64_t limit, const char* message) noexcept : left_(limit), message_(message) {}
  // A budget that never runs out and only probes cancellation.
  static constexpr Budget unbounded() noexcept { return Budget(std::numeric_limits<int64_t>::max(), nullptr); }

  void spend(int64_t steps = 1) {
    left_ -= steps;
    if (__builtin_expect(left_ < 0, 0)) exhausted();
    until_probe_ -= steps;
    if (__builtin_expect(until_probe_ <= 0, 0)) probe();
  }
  // Whether `steps` more could be spent without failing.
  bool affords(int64_t steps) const noexcept { return left_ >= steps; }
  int64_t left() const noexcept { return left_; }

 private:
  [[noreturn]] void exhausted() const { fail(message_ ? message_ : "budget exceeded"); }
  void probe() {
    until_probe_ = kProbeInterval;
    cancellation_point();
  }

  int64_t left_;
  const char* message_;
  int64_t until_probe_ = kProbeInterval;
};

// Grows v to n items, the new ones `fill`, a stretch at a time, spending
// between: filling fresh memory faults its pages in, which at millions of
// items takes long enough to hold other sessions.
template <typename T, typename A>
void grow_probing(std::vector<T, A>& v, size_t n, const T& fill, Budget& probes) {
  constexpr size_t kStretch = size_t(1) << 16;
  v.reserve(n);
  while (v.size() < n) {
    const size_t step = std::min(n - v.size(), kStretch);
    v.resize(v.size() + step, fill);
    probes.spend(static_cast<int64_t>(step));
  }
}

// Copies n bytes a stretch at a time, spending between: a copy of tens of
// megabytes into fresh memory faults its pages in as it goes.
inline constexpr size_t kCopyStretch = size_t(1) << 20;
inline void copy_probing(char* to, const char* from, size_t n, Budget& probes) {
  for (size_t at = 0; at < n; at += kCopyStretch) {
    const size_t step = std::min(n - at, kCopyStretch);
    std::copy(from + at, from + at + step, to + at);
    probes.spend(Budget::kProbeInterval);
  }
}
// The same onto the end of a string (whose room the caller has reserved).
inline void append_probing(std::string& out, std::string_view bytes, Budget& probes) {
  for (size_t at = 0; at < bytes.size(); at += kCopyStretch) {
    out.append(bytes.substr(at, kCopyStretch));
    probes.spend(Budget::kProbeInterval);
  }
}

// Doubles the room of a full vector of many items, moving them over a
// stretch at a time with a probe between: at millions of items the moves
// and the fresh memory's page faults would take long. A cancel there
// leaves v's items moved out, so it serves only a vector that nothing
// outside the unwound work holds.
template <typename List>
void make_room_probing(List& v) {
  constexpr size_t kLong = size_t(1) << 16, kStretch = 4096;
  if (v.size() < v.capacity() || v.size() < kLong) return;
  List bigger;
  bigger.reserve(2 * v.size());
  Budget probes = Budget::unbounded();
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % kStretch == 0) probes.spend(static_cast<int64_t>(kStretch));
    bigger.push_back(std::move(v[i]));
  }
  v.swap(bigger);
}

}  // namespace rt
