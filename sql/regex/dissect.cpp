// Match extents and capture groups. The start of a match is the leftmost
// position where the pattern matches at all; its end is the longest or the
// shortest reachable end there, as the whole pattern prefers. The fixed span
// is then divided top-down: alternations take their first fitting branch,
// concatenations and repetitions give each element, left to right, as much (or
// as little, by its preference) as still lets the rest match, and every
// group records the span it received (a repeated group: its last one).
//
// Each split is tested as one run of the element followed by the rest, so a
// back-reference in the rest sees the groups of the element being placed.
// Recursion follows the tree only (bounded by the parser's nesting limit);
// sequences and iterations are loops.
#include <algorithm>

#include "sql/regex/internal/matcher.h"
#include "sql/regex/limits.h"

namespace pg_library {
namespace {

using regex_detail::Kind;
using regex_detail::Matcher;
using regex_detail::Node;
using regex_detail::Segment;
using regex_detail::Pref;

class Dissector {
 public:
  Dissector(Matcher& m, bool has_refs) : m_(m), has_refs_(has_refs) {}

  void dissect(const Node* n, int32_t from, int32_t to) {
    if (!n->has_groups || m_.too_complex()) return;
    switch (n->kind) {
      case Kind::kGroup:
        m_.caps()[static_cast<size_t>(n->index)] = RegexSpan{from, to};
        dissect(n->kids[0], from, to);
        return;
      case Kind::kNoCapture:
        dissect(n->kids[0], from, to);
        return;
      case Kind::kAlt:
        for (const Node* branch : n->kids) {
          if (m_.can({{branch, 0}, {nullptr, to}}, from)) {
            dissect(branch, from, to);
            return;
          }
        }
        return;
      case Kind::kCat:
        sequence(n, from, to);
        return;
      case Kind::kRep:
        repetition(n, from, to);
        return;
      default:
        return;
    }
  }

 private:
  // The ends `node` can reach from `from` within `to`, in preference order.
  std::vector<int32_t> candidates(const Node* node, int32_t from, int32_t to, bool longest) {
    std::vector<int32_t> ends;
    if (!m_.collect_ends(node, from, -1)) return ends;
    for (int32_t e : m_.touched()) {
      if (e <= to) ends.push_back(e);
    }
    if (longest) {
      std::sort(ends.begin(), ends.end(), std::greater<>());
    } else {
      std::sort(ends.begin(), ends.end());
    }
    return ends;
  }

  void sequence(const Node* n, int32_t from, int32_t to) {
    const std::vector<const Node*>& kids = n->kids;
    for (size_t k = 0; k < kids.size(); ++k) {
      if (!std::any_of(kids.begin() + static_cast<ptrdiff_t>(k), kids.end(),
                       [](const Node* kid) { return kid->has_groups; }))
        return;
      const Node* element = kids[k];
      if (k + 1 == kids.size()) {
        dissect(element, from, to);
        return;
      }
      bool found = false;
      for (int32_t mid : candidates(element, from, to, element->pref != Pref::kShortest)) {
        segments_.assign({{element, 0}, {nullptr, mid}});
        for (size_t j = k + 1; j < kids.size(); ++j) segments_.push_back({kids[j], 0});
        segments_.push_back({nullptr, to});
        if (m_.can(segments_, from)) {
          dissect(element, from, mid);
          from = mid;
          found = true;
          break;
        }
      }
      if (!found) return;
    }
  }

  // reach[m - from]: whether the atom, repeated any number of times, spans
  // [m, to) exactly. One backward pass over the span, so that placing each
  // iteration of a long repetition does not test the rest anew.
  std::vector<char> star_reach(const Node* atom, int32_t from, int32_t to) {
    std::vector<char> reach(static_cast<size_t>(to - from) + 1, 0);
    reach[static_cast<size_t>(to - from)] = 1;
    for (int32_t m = to - 1; m >= from && !m_.too_complex(); --m) {
      if (!m_.collect_ends(atom, m, -1)) continue;
      for (int32_t e : m_.touched()) {
        if (e > m && e <= to && reach[static_cast<size_t>(e - from)]) {
          reach[static_cast<size_t>(m - from)] = 1;
          break;
        }
      }
    }
    return reach;
  }

  void repetition(const Node* n, int32_t from, int32_t to) {
    const Node* atom = n->kids[0];
    // Without back-references a test depends on positions only, so the
    // unbounded remainder is read from one table.
    std::vector<char> reach;
    const int32_t origin = from;
    for (int32_t k = 0;; ++k) {
      if (from == to && k >= n->min) return;
      if (n->max >= 0 && k >= n->max) return;
      Node rest;
      rest.kind = Kind::kRep;
      rest.kids.push_back(atom);
      rest.min = std::max(n->min - k - 1, 0);
      rest.max = n->max == -1 ? -1 : n->max - k - 1;
      rest.flag = n->flag;
      bool by_table = !has_refs_ && rest.max == -1 && rest.min == 0;
      if (by_table && reach.empty()) reach = star_reach(atom, origin, to);
      bool found = false;
      for (int32_t mid : candidates(atom, from, to, n->flag)) {
        if (mid == from && k >= n->min) continue;
        bool fits = by_table ? reach[static_cast<size_t>(mid - origin)] != 0
                             : m_.can({{atom, 0}, {nullptr, mid}, {&rest, 0}, {nullptr, to}}, from);
        if (fits) {
          dissect(atom, from, mid);
          from = mid;
          found = true;
          break;
        }
      }
      if (!found) return;
    }
  }

  Matcher& m_;
  bool has_refs_;
  std::vector<Segment> segments_;
};

}  // namespace

RegexOutcome f_rx_exec(const RegexProgram& program, std::u32string_view text, int32_t start,
                       RegexScratch& scratch, RegexMatch& match) {
  const regex_detail::ProgramData& prog = program.data();
  Matcher m(prog, text, scratch.get());
  int32_t n = m.length();
  if (start < 0 || start > n) return RegexOutcome::kNoMatch;
  bool longest = prog.root->pref != Pref::kShortest;
  const regex_detail::StartSet& first = prog.start;
  for (int32_t q = start; q <= n; ++q) {
    if (!first.any) {
      while (q < n && !first.admits(text[static_cast<size_t>(q)])) ++q;
      if (q >= n) break;
    }
    if (!m.may_start(q)) continue;
    if (!m.collect_ends(prog.root, q, longest ? n : q)) {
      if (m.too_complex()) return RegexOutcome::kTooComplex;
      continue;
    }
    const std::vector<int32_t>& ends = m.touched();
    int32_t e = longest ? *std::max_element(ends.begin(), ends.end()) : *std::min_element(ends.begin(), ends.end());
    std::fill(m.caps().begin(), m.caps().end(), RegexSpan{});
    Dissector(m, prog.has_refs).dissect(prog.root, q, e);
    if (m.too_complex()) return RegexOutcome::kTooComplex;
    match.whole = RegexSpan{q, e};
    match.groups.assign(m.caps().begin() + 1, m.caps().end());
    return RegexOutcome::kMatch;
  }
  return RegexOutcome::kNoMatch;
}

}  // namespace pg_library
