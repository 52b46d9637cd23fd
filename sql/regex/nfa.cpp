// Whether a pattern matches anywhere, by a simulation of its automaton: the
// set of states every position can be in, advanced one code point at a
// time. It costs the text's length times the pattern's size whatever the
// pattern, where the backtracking matcher can take time exponential in
// the text (`(a|aa)*c`, `(a*)*b`); a search that runs out of the
// matcher's budget is decided here. A pattern with back-references or
// lookahead has no such automaton and keeps the matcher's verdict.
#include <algorithm>
#include <vector>

#include "sql/regex/internal/nfa.h"
#include "sql/regex/limits.h"

namespace pg_library::regex_detail {
namespace {

struct State {
  enum Type : uint8_t { kPoint, kSplit, kAssert, kMatch } type;
  const Node* node;  // kPoint: the one-character node; kAssert: the constraint
  int32_t out = -1, out1 = -1;
};

class Builder {
 public:
  explicit Builder(std::vector<State>& states) : states_(states) {}

  // The state that matches `n` and then goes on at `next`; -1 when the
  // pattern has no automaton or outgrows the bound.
  int32_t build(const Node* n, int32_t next) {
    if (next < 0 || states_.size() > regex_limits::kMaxAutomatonStates) return -1;
    switch (n->kind) {
      case Kind::kChar:
      case Kind::kAny:
      case Kind::kSet:
        return add({State::kPoint, n, next});
      case Kind::kCat:
        for (size_t i = n->kids.size(); i-- > 0 && next >= 0;) next = build(n->kids[i], next);
        return next;
      case Kind::kAlt: {
        int32_t first = -1;
        for (size_t i = n->kids.size(); i-- > 0;) {
          int32_t branch = build(n->kids[i], next);
          if (branch < 0) return -1;
          first = first < 0 ? branch : add({State::kSplit, nullptr, branch, first});
        }
        return first;
      }
      case Kind::kGroup:
      case Kind::kNoCapture:
        return build(n->kids[0], next);
      case Kind::kRep:
        return repeat(n, next);
      case Kind::kBol:
      case Kind::kEol:
      case Kind::kBos:
      case Kind::kEos:
      case Kind::kWordBound:
      case Kind::kNotWordBound:
      case Kind::kWordStart:
      case Kind::kWordEnd:
        return add({State::kAssert, n, next});
      case Kind::kLook:
      case Kind::kRef:
        return -1;
    }
    return -1;
  }

  int32_t add(State s) {
    states_.push_back(s);
    return static_cast<int32_t>(states_.size() - 1);
  }

 private:
  // min copies of the atom, then max - min optional ones, or a loop for an
  // unbounded maximum.
  int32_t repeat(const Node* n, int32_t next) {
    const Node* atom = n->kids[0];
    int32_t at = next;
    if (n->max < 0) {
      int32_t loop = add({State::kSplit, nullptr, -1, next});
      int32_t body = build(atom, loop);
      if (body < 0) return -1;
      states_[static_cast<size_t>(loop)].out = body;
      at = loop;
    } else {
      for (int32_t i = n->min; i < n->max && at >= 0; ++i) {
        int32_t body = build(atom, at);
        if (body < 0) return -1;
        at = add({State::kSplit, nullptr, body, next});
      }
    }
    for (int32_t i = 0; i < n->min && at >= 0; ++i) at = build(atom, at);
    return at;
  }

  std::vector<State>& states_;
};

}  // namespace

RegexOutcome f_rx_nfa_search(const ProgramData& prog, std::u32string_view text) {
  std::vector<State> states;
  Builder builder(states);
  int32_t accept = builder.add({State::kMatch, nullptr});
  int32_t start = builder.build(prog.root, accept);
  if (start < 0) return RegexOutcome::kTooComplex;
  const auto len = static_cast<int32_t>(text.size());
  std::vector<int32_t> now, next, stack;
  std::vector<int64_t> mark(states.size(), -1);
  int64_t visits = 0;
  // Adds the states reached from s without consuming, at position p, to
  // `into` (their one-character states); true once the match state is.
  auto close = [&](int32_t s, int32_t p, std::vector<int32_t>& into) {
    stack.push_back(s);
    while (!stack.empty()) {
      int32_t at = stack.back();
      stack.pop_back();
      if (at < 0 || mark[static_cast<size_t>(at)] == p) continue;
      mark[static_cast<size_t>(at)] = p;
      ++visits;
      const State& st = states[static_cast<size_t>(at)];
      switch (st.type) {
        case State::kMatch:
          stack.clear();
          return true;
        case State::kPoint:
          into.push_back(at);
          break;
        case State::kSplit:
          stack.push_back(st.out1);
          stack.push_back(st.out);
          break;
        case State::kAssert:
          if (f_rx_constraint(prog, st.node, text, p)) stack.push_back(st.out);
          break;
      }
    }
    return false;
  };
  for (int32_t p = 0; p <= len; ++p) {
    if (close(start, p, now)) return RegexOutcome::kMatch;
    if (p == len) break;
    if (visits > regex_limits::kMaxAutomatonVisits) return RegexOutcome::kTooComplex;
    next.clear();
    char32_t c = text[static_cast<size_t>(p)];
    for (int32_t s : now) {
      const State& st = states[static_cast<size_t>(s)];
      if (f_rx_one_point(prog, st.node, c) && close(st.out, p + 1, next)) return RegexOutcome::kMatch;
    }
    now.swap(next);
  }
  return RegexOutcome::kNoMatch;
}

}  // namespace pg_library::regex_detail
