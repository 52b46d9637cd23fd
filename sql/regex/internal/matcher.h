// The backtracking matcher over a compiled tree. A run walks a continuation
// (cells in the scratch arena) on an explicit stack of choice points, with
// a trail that undoes capture changes on backtracking; lookahead bodies are
// nested runs, at most one per nesting level of the pattern. Every step is
// paid from one budget shared by all runs of a search or of a call's
// matches, and so is every code point that a step compares or counts past
// (a literal run, a back-reference, a one-character repetition); the arena
// and the choice stack are bounded, so a run ends with kTooComplex rather
// than running away.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "sql/regex/internal/program.h"
#include "sql/regex/limits.h"

namespace pg_library::regex_detail {

// The steps one search or match of a text of `length` code points may take.
inline int64_t step_allowance(size_t length) {
  return regex_limits::kMatchSteps + regex_limits::kStepsPerCodePoint * static_cast<int64_t>(length);
}

// One segment of a continuation to test: a node, or (node null) the demand
// that the match stand exactly at `end_at`.
struct Segment {
  const Node* node;
  int32_t end_at;
};

class Matcher {
 public:
  Matcher(const ProgramData& program, std::u32string_view text, Scratch& scratch);

  // Whether the segments match in order from `from`; captures are left as
  // they were before the test.
  bool can(std::span<const Segment> segments, int32_t from);
  bool can(std::initializer_list<Segment> segments, int32_t from) { return can(std::span(segments.begin(), segments.size()), from); }
  // Whether the kids of the concatenation `cat` from index `first` on match
  // in order from `from`, captures left as they were.
  bool can_rest(const Node* cat, size_t first, int32_t from);
  // Every end at which `node` can stop when started at `from`, listed in
  // `touched()` (replaced by the next call); stops early once `best` is
  // reached (-1: never).
  bool collect_ends(const Node* node, int32_t from, int32_t best);
  const std::vector<int32_t>& touched() const { return s_.touched; }
  bool too_complex() const { return too_complex_; }
  // Whether a match could start at p, by the program's start set and prefix.
  bool may_start(int32_t p) const;
  int32_t length() const { return static_cast<int32_t>(text_.size()); }
  std::vector<RegexSpan>& caps() { return s_.caps; }

 private:
  int32_t push_cell(const Node* node, Op op, int32_t a, int32_t b, int32_t rest);
  void push_choice(Resume how, const Node* node, int32_t cont, int32_t pos, int32_t a, int32_t b);
  bool spend();
  void charge(int64_t steps) { s_.steps_left -= steps; }
  bool test(size_t cells, int32_t k, int32_t from);
  bool run(int32_t k, int32_t p);
  bool step(int32_t& k, int32_t& p);
  bool backtrack(size_t base, int32_t& k, int32_t& p);
  bool node_step(const Node* n, int32_t rest, int32_t& k, int32_t& p);
  bool may_begin(const Node* n, int32_t p) const;
  bool alt_from(const Node* n, size_t i, int32_t rest, int32_t& k, int32_t p);
  bool rep_iter(const Cell& cell, int32_t& k, int32_t& p);
  bool rep_single(const Node* n, int32_t rest, int32_t& k, int32_t& p);
  bool one(const Node* n, int32_t p) const;
  bool same(int64_t a, int64_t b) const;
  void undo_to(size_t mark);

  const ProgramData& prog_;
  std::u32string_view text_;
  Scratch& s_;
  bool too_complex_ = false;
  bool collecting_ = false;
  int32_t best_ = -1;
  bool reached_best_ = false;
};

}  // namespace pg_library::regex_detail
