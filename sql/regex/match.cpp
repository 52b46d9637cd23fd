// The backtracking core and the plain search. Alternatives are tried left
// to right, greedy repetitions most iterations first and non-greedy ones
// fewest first; a repetition of a one-character atom counts its run (a
// non-greedy one only as far as it is tried) and backtracks over counts
// without one continuation cell per iteration. A general repetition stops
// iterating once an iteration past the minimum consumes nothing, which is
// what ends loops over bodies that match empty.
//
// Character tests are ASCII: case folding, word characters and the named
// classes know only ASCII; any other code point equals only itself.
#include "sql/regex/internal/matcher.h"
#include "sql/regex/internal/nfa.h"

#include <algorithm>
#include <span>

#include "sql/regex/limits.h"
#include "value/cancel.h"

namespace pg_library {
namespace regex_detail {
namespace {

int64_t fold(int64_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
bool is_word(int64_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool in_class(CharClass cls, int64_t x) {
  auto in = [x](int64_t lo, int64_t hi) { return x >= lo && x <= hi; };
  switch (cls) {
    case CharClass::kDigit: return in('0', '9');
    case CharClass::kAlpha: return in('A', 'Z') || in('a', 'z');
    case CharClass::kAlnum: return in('0', '9') || in('A', 'Z') || in('a', 'z');
    case CharClass::kWord: return is_word(x);
    case CharClass::kUpper: return in('A', 'Z');
    case CharClass::kLower: return in('a', 'z');
    case CharClass::kSpace: return x == ' ' || in(9, 13);
    case CharClass::kBlank: return x == ' ' || x == 9;
    case CharClass::kXdigit: return in('0', '9') || in('A', 'F') || in('a', 'f');
    case CharClass::kCntrl: return in(0, 31) || x == 127;
    case CharClass::kPunct: return in(33, 47) || in(58, 64) || in(91, 96) || in(123, 126);
    case CharClass::kGraph: return in(33, 126);
    case CharClass::kPrint: return in(32, 126);
  }
  return false;
}

bool set_has(const Node* n, int64_t x, bool icase) {
  for (const SetItem& item : n->items) {
    if (item.is_class) {
      if (in_class(item.cls, x)) return true;
      if (icase && (item.cls == CharClass::kUpper || item.cls == CharClass::kLower) && in_class(CharClass::kAlpha, x))
        return true;
      continue;
    }
    if (x >= item.lo && x <= item.hi) return true;
    if (icase) {
      int64_t f = fold(x);
      if (f >= item.lo && f <= item.hi) return true;
      if (f >= 'a' && f <= 'z' && f - 32 >= item.lo && f - 32 <= item.hi) return true;
    }
  }
  return false;
}

// Adds the code points `n` can begin with; true when `n` may also match
// without consuming (so what follows it can begin the match too).
bool add_first(const Node* n, bool icase, StartSet& f) {
  switch (n->kind) {
    case Kind::kChar:
      if (n->cp >= 128) {
        f.other = true;
      } else {
        f.ascii.set(static_cast<size_t>(n->cp));
        if (icase && n->cp >= 'a' && n->cp <= 'z') f.ascii.set(static_cast<size_t>(n->cp - 32));
        if (icase && n->cp >= 'A' && n->cp <= 'Z') f.ascii.set(static_cast<size_t>(n->cp + 32));
      }
      return false;
    case Kind::kAny:
      f.ascii.set();
      f.other = true;
      return false;
    case Kind::kSet:
      for (int64_t c = 0; c < 128; ++c) {
        if (set_has(n, c, icase) != n->flag) f.ascii.set(static_cast<size_t>(c));
      }
      f.other = f.other || n->flag || std::any_of(n->items.begin(), n->items.end(), [](const SetItem& i) {
                  return !i.is_class && i.hi >= 128;
                });
      return false;
    case Kind::kCat:
      for (const Node* kid : n->kids) {
        if (!add_first(kid, icase, f)) return false;
      }
      return true;
    case Kind::kAlt: {
      bool empty = false;
      for (const Node* kid : n->kids) empty = add_first(kid, icase, f) || empty;
      return empty;
    }
    case Kind::kRep:
      return add_first(n->kids[0], icase, f) || n->min == 0;
    case Kind::kGroup:
    case Kind::kNoCapture:
      return add_first(n->kids[0], icase, f);
    case Kind::kRef:
      f.ascii.set();
      f.other = true;
      return true;
    default:
      return true;  // constraints and lookahead consume nothing
  }
}

bool single(const Node* n) { return n->kind == Kind::kChar || n->kind == Kind::kAny || n->kind == Kind::kSet; }

// Whether the one-character node n matches the code point x.
bool one_point(const ProgramData& prog, const Node* n, int64_t x) {
  switch (n->kind) {
    case Kind::kChar:
      return x == n->cp || (prog.icase && fold(x) == fold(n->cp));
    case Kind::kAny:
      return !(prog.newline_stop && x == '\n');
    case Kind::kSet:
      if (!n->flag) return set_has(n, x, prog.icase);
      if (prog.newline_stop && x == '\n') return false;
      return !set_has(n, x, prog.icase);
    default:
      return false;
  }
}

}  // namespace

bool f_rx_one_point(const ProgramData& prog, const Node* n, int64_t x) { return one_point(prog, n, x); }

bool f_rx_constraint(const ProgramData& prog, const Node* n, std::u32string_view text, int32_t p) {
  const auto len = static_cast<int32_t>(text.size());
  auto word_at = [&](int32_t at) { return at >= 0 && at < len && is_word(text[static_cast<size_t>(at)]); };
  switch (n->kind) {
    case Kind::kBol:
      return p == 0 || (prog.newline_anchors && text[static_cast<size_t>(p - 1)] == '\n');
    case Kind::kEol:
      return p == len || (prog.newline_anchors && text[static_cast<size_t>(p)] == '\n');
    case Kind::kBos:
      return p == 0;
    case Kind::kEos:
      return p == len;
    case Kind::kWordBound:
      return word_at(p - 1) != word_at(p);
    case Kind::kNotWordBound:
      return word_at(p - 1) == word_at(p);
    case Kind::kWordStart:
      return word_at(p) && !word_at(p - 1);
    case Kind::kWordEnd:
      return word_at(p - 1) && !word_at(p);
    default:
      return false;
  }
}

namespace {

StartSet start_set(const ProgramData& program) {
  StartSet f;
  f.any = false;
  if (add_first(program.root, program.icase, f)) return StartSet{};
  return f;
}

}  // namespace

Matcher::Matcher(const ProgramData& program, std::u32string_view text, Scratch& scratch)
    : prog_(program), text_(text), s_(scratch) {
  s_.caps.assign(static_cast<size_t>(program.captures) + 1, RegexSpan{});
  s_.trail.clear();
  s_.cells.clear();
  s_.choices.clear();
  if (s_.ends.size() < text.size() + 1) s_.ends.resize(text.size() + 1, 0);
  for (int32_t t : s_.touched) s_.ends[static_cast<size_t>(t)] = 0;
  s_.touched.clear();
}

int32_t Matcher::push_cell(const Node* node, Op op, int32_t a, int32_t b, int32_t rest) {
  s_.cells.push_back(Cell{node, op, a, b, rest});
  return static_cast<int32_t>(s_.cells.size() - 1);
}

void Matcher::push_choice(Resume how, const Node* node, int32_t cont, int32_t pos, int32_t a, int32_t b) {
  s_.choices.push_back(Choice{how, node, cont, pos, a, b, static_cast<uint32_t>(s_.trail.size()),
                              static_cast<uint32_t>(s_.cells.size())});
}

// One step; every kProbe steps also the memory bounds (a step pushes at
// most one choice and three cells, a concatenation checks its own, so the
// arrays overshoot by little) and the cancellation probe.
bool Matcher::spend() {
  constexpr int64_t kProbe = 1024;
  if (__builtin_expect((--s_.steps_left & (kProbe - 1)) != 0 && s_.steps_left > 0, 1)) return !too_complex_;
  if (too_complex_ || s_.steps_left < 0 || s_.cells.size() > regex_limits::kMaxCells ||
      s_.choices.size() > regex_limits::kMaxChoices) {
    too_complex_ = true;
    return false;
  }
  rt::cancellation_point();
  return true;
}

void Matcher::undo_to(size_t mark) {
  while (s_.trail.size() > mark) {
    const TrailEntry& e = s_.trail.back();
    s_.caps[static_cast<size_t>(e.group)] = e.old;
    s_.trail.pop_back();
  }
}

// Runs continuation k from p until it succeeds or every choice opened here
// is spent. Choices left on success are dropped: a run answers once.
bool Matcher::run(int32_t k, int32_t p) {
  size_t base = s_.choices.size();
  size_t trail_base = s_.trail.size();
  for (;;) {
    if (!spend()) break;
    if (k < 0) {
      if (!collecting_) {
        s_.choices.resize(base);
        return true;
      }
      if (s_.ends[static_cast<size_t>(p)] == 0) {
        s_.ends[static_cast<size_t>(p)] = 1;
        s_.touched.push_back(p);
      }
      if (p == best_) {
        reached_best_ = true;
        break;
      }
      if (!backtrack(base, k, p)) break;
      continue;
    }
    if (!step(k, p) && !backtrack(base, k, p)) break;
  }
  s_.choices.resize(base);
  undo_to(trail_base);
  return false;
}

// Resumes the newest choice opened above `base` that still has a way on;
// a loop, so that a run of spent choices costs no native frames.
bool Matcher::backtrack(size_t base, int32_t& k, int32_t& p) {
  while (s_.choices.size() > base) {
    Choice c = s_.choices.back();
    s_.choices.pop_back();
    undo_to(c.trail);
    s_.cells.resize(c.cells);
    p = c.pos;
    switch (c.how) {
      case Resume::kGoto:
        k = c.cont;
        return true;
      case Resume::kAltNext:
        // The choice names a branch that may begin at its position.
        if (alt_from(c.node, static_cast<size_t>(c.a), c.cont, k, p)) return true;
        continue;
      case Resume::kSingleNext: {
        bool greedy = c.node->flag;
        // A non-greedy run is checked one code point further at each count
        // it tries, so it ends where the atom stops matching.
        if (!greedy && !one(c.node->kids[0], c.pos + c.a - 1)) continue;
        int32_t next = greedy ? c.a - 1 : c.a + 1;
        if (greedy ? next >= c.b : next <= c.b) push_choice(Resume::kSingleNext, c.node, c.cont, c.pos, next, c.b);
        k = c.cont;
        p = c.pos + c.a;
        return true;
      }
    }
  }
  return false;
}

bool Matcher::step(int32_t& k, int32_t& p) {
  Cell cell = s_.cells[static_cast<size_t>(k)];
  switch (cell.op) {
    case Op::kNode:
      return node_step(cell.node, cell.rest, k, p);
    case Op::kRepIter:
      return rep_iter(cell, k, p);
    case Op::kGroupEnd: {
      RegexSpan& slot = s_.caps[static_cast<size_t>(cell.a)];
      s_.trail.push_back(TrailEntry{cell.a, slot});
      slot = RegexSpan{cell.b, p};
      k = cell.rest;
      return true;
    }
    case Op::kEndAt:
      if (p != cell.a) return false;
      k = cell.rest;
      return true;
  }
  return false;
}

bool Matcher::node_step(const Node* n, int32_t rest, int32_t& k, int32_t& p) {
  int32_t len = length();
  auto holds = [&](bool condition) {
    k = rest;
    return condition;
  };
  switch (n->kind) {
    case Kind::kChar:
    case Kind::kAny:
    case Kind::kSet:
      if (!one(n, p)) return false;
      ++p;
      k = rest;
      return true;
    case Kind::kCat: {
      if (n->chars) {
        const auto size = static_cast<int32_t>(n->kids.size());
        if (size > len - p) return false;
        for (int32_t i = 0; i < size; ++i) {
          if (!same(text_[static_cast<size_t>(p + i)], n->kids[static_cast<size_t>(i)]->cp)) {
            charge(i);
            return false;
          }
        }
        charge(size);
        p += size;
        k = rest;
        return true;
      }
      int32_t next = rest;
      for (size_t i = n->kids.size(); i-- > 0;) next = push_cell(n->kids[i], Op::kNode, 0, 0, next);
      if (s_.cells.size() > regex_limits::kMaxCells) {
        too_complex_ = true;
        return false;
      }
      k = next;
      return true;
    }
    case Kind::kAlt:
      return alt_from(n, 0, rest, k, p);
    case Kind::kRep:
      if (single(n->kids[0])) return rep_single(n, rest, k, p);
      k = push_cell(n, Op::kRepIter, 0, -1, rest);
      return true;
    case Kind::kGroup: {
      int32_t end = push_cell(n, Op::kGroupEnd, n->index, p, rest);
      k = push_cell(n->kids[0], Op::kNode, 0, 0, end);
      return true;
    }
    case Kind::kNoCapture:
      k = push_cell(n->kids[0], Op::kNode, 0, 0, rest);
      return true;
    case Kind::kLook: {
      size_t cells = s_.cells.size();
      bool was_collecting = collecting_;
      collecting_ = false;
      bool matched = run(push_cell(n->kids[0], Op::kNode, 0, 0, -1), p);
      collecting_ = was_collecting;
      s_.cells.resize(cells);
      if (too_complex_ || matched != n->flag) return false;
      k = rest;
      return true;
    }
    case Kind::kBol:
    case Kind::kEol:
    case Kind::kBos:
    case Kind::kEos:
    case Kind::kWordBound:
    case Kind::kNotWordBound:
    case Kind::kWordStart:
    case Kind::kWordEnd:
      return holds(f_rx_constraint(prog_, n, text_, p));
    case Kind::kRef: {
      RegexSpan span = s_.caps[static_cast<size_t>(n->index)];
      if (span.start < 0) return false;
      int32_t size = span.end - span.start;
      if (p + size > len) return false;
      for (int32_t i = 0; i < size; ++i) {
        if (!same(text_[static_cast<size_t>(span.start + i)], text_[static_cast<size_t>(p + i)])) {
          charge(i);
          return false;
        }
      }
      charge(size);
      p += size;
      k = rest;
      return true;
    }
  }
  return false;
}

// Whether branch n may match at p, by its first character when it begins
// with a literal one.
bool Matcher::may_begin(const Node* n, int32_t p) const {
  if (n->kind == Kind::kChar) return one(n, p);
  if (n->chars) return one(n->kids[0], p);
  return true;
}

// Runs the first branch of alternation n from branch i on that may match at
// p, leaving a choice for the next such branch; false when none may.
bool Matcher::alt_from(const Node* n, size_t i, int32_t rest, int32_t& k, int32_t p) {
  const size_t count = n->kids.size();
  while (i < count && !may_begin(n->kids[i], p)) ++i;
  if (i == count) return false;
  size_t next = i + 1;
  while (next < count && !may_begin(n->kids[next], p)) ++next;
  if (next < count) push_choice(Resume::kAltNext, n, rest, p, static_cast<int32_t>(next), 0);
  k = push_cell(n->kids[i], Op::kNode, 0, 0, rest);
  return true;
}

bool Matcher::rep_iter(const Cell& cell, int32_t& k, int32_t& p) {
  const Node* rep = cell.node;
  int32_t count = cell.a;
  if (count > rep->min && p == cell.b) {
    k = cell.rest;
    return true;
  }
  bool more = rep->max == -1 || count < rep->max;
  if (!more) {
    k = cell.rest;
    return true;
  }
  auto one_more = [&] {
    int32_t iter = push_cell(rep, Op::kRepIter, count + 1, p, cell.rest);
    return push_cell(rep->kids[0], Op::kNode, 0, 0, iter);
  };
  if (count < rep->min) {
    k = one_more();
  } else if (rep->flag) {
    push_choice(Resume::kGoto, nullptr, cell.rest, p, 0, 0);
    k = one_more();
  } else {
    int32_t more_cell = one_more();
    push_choice(Resume::kGoto, nullptr, more_cell, p, 0, 0);
    k = cell.rest;
  }
  return true;
}

// Greedy: the whole run is counted, then tried from the longest count
// down. Non-greedy: only the minimum is checked here and each further count
// when backtracking reaches it, so a lazy repetition that the rest accepts
// early (an empty match of "a*?") costs constant time, not the run.
bool Matcher::rep_single(const Node* n, int32_t rest, int32_t& k, int32_t& p) {
  const Node* atom = n->kids[0];
  const int32_t room = length() - p;
  const int32_t most = n->max == -1 ? room : std::min(n->max, room);
  const int32_t counted = n->flag ? most : n->min;
  int32_t count = 0;
  while (count < counted && one(atom, p + count)) ++count;
  charge(count);
  if (count < n->min) return false;
  if (n->flag) {
    if (count - 1 >= n->min) push_choice(Resume::kSingleNext, n, rest, p, count - 1, n->min);
  } else if (n->min < most) {
    push_choice(Resume::kSingleNext, n, rest, p, n->min + 1, most);
  }
  p += count;
  k = rest;
  return true;
}

bool Matcher::same(int64_t a, int64_t b) const { return a == b || (prog_.icase && fold(a) == fold(b)); }

bool Matcher::one(const Node* n, int32_t p) const {
  return p < length() && one_point(prog_, n, text_[static_cast<size_t>(p)]);
}

bool Matcher::can(std::span<const Segment> segments, int32_t from) {
  const size_t cells = s_.cells.size();
  int32_t k = -1;
  for (auto it = std::rbegin(segments); it != std::rend(segments); ++it) {
    k = it->node ? push_cell(it->node, Op::kNode, 0, 0, k) : push_cell(nullptr, Op::kEndAt, it->end_at, 0, k);
  }
  return test(cells, k, from);
}

bool Matcher::can_rest(const Node* cat, size_t first, int32_t from) {
  const size_t cells = s_.cells.size();
  int32_t k = -1;
  for (size_t i = cat->kids.size(); i-- > first;) k = push_cell(cat->kids[i], Op::kNode, 0, 0, k);
  return test(cells, k, from);
}

// Runs the continuation k pushed above the first `cells` cells, then drops
// it and undoes its captures.
bool Matcher::test(size_t cells, int32_t k, int32_t from) {
  const size_t trail = s_.trail.size();
  const bool ok = run(k, from);
  undo_to(trail);
  s_.cells.resize(cells);
  return ok;
}

bool Matcher::collect_ends(const Node* node, int32_t from, int32_t best) {
  for (int32_t t : s_.touched) s_.ends[static_cast<size_t>(t)] = 0;
  s_.touched.clear();
  size_t cells = s_.cells.size();
  size_t trail = s_.trail.size();
  collecting_ = true;
  best_ = best;
  reached_best_ = false;
  run(push_cell(node, Op::kNode, 0, 0, -1), from);
  collecting_ = false;
  undo_to(trail);
  s_.cells.resize(cells);
  return !s_.touched.empty() && !too_complex_;
}

void prepare_search(ProgramData& program) {
  for (Node& n : program.nodes) {
    n.chars = n.kind == Kind::kCat && !n.kids.empty() &&
              std::all_of(n.kids.begin(), n.kids.end(), [](const Node* k) { return k->kind == Kind::kChar; });
  }
  program.start = start_set(program);
  program.prefix.clear();
  const Node* root = program.root;
  const bool cat = root->kind == Kind::kCat;
  std::span<const Node* const> items = cat ? std::span<const Node* const>(root->kids)
                                           : std::span<const Node* const>(&program.root, 1);
  auto add = [&program](const Node* n) {
    PrefixItem item{n, {}};
    for (int64_t c = 0; c < 128; ++c) item.ascii[static_cast<size_t>(c)] = one_point(program, n, c);
    program.prefix.push_back(item);
  };
  size_t whole = 0, points = 0;
  for (const Node* n : items) {
    if (single(n)) {
      if (program.prefix.size() == kPrefixMost) break;
      add(n);
    } else {
      if (n->kind != Kind::kRep || !single(n->kids[0])) break;
      int32_t i = 0;
      for (; i < n->min && program.prefix.size() < kPrefixMost; ++i) add(n->kids[0]);
      if (i < n->min || n->min != n->max) break;
    }
    ++whole;
    points = program.prefix.size();
  }
  program.prefix_kids = cat ? whole : 0;
  program.prefix_points = static_cast<int32_t>(points);
}

bool Matcher::may_start(int32_t p) const {
  if (!prog_.start.any && (p >= length() || !prog_.start.admits(text_[static_cast<size_t>(p)]))) return false;
  const std::vector<PrefixItem>& prefix = prog_.prefix;
  if (prefix.size() > static_cast<size_t>(length() - p)) return false;
  const char32_t* at = text_.data() + p;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char32_t c = at[i];
    if (c < 128 ? !prefix[i].ascii.test(c) : !one_point(prog_, prefix[i].node, c)) return false;
  }
  return true;
}

}  // namespace regex_detail

RegexScratch::RegexScratch() : scratch_(std::make_unique<regex_detail::Scratch>()) {}
RegexScratch::~RegexScratch() = default;

void RegexScratch::open_budget(size_t length) { scratch_->steps_left = regex_detail::step_allowance(length); }

RegexOutcome f_rx_search(const RegexProgram& program, std::u32string_view text, RegexScratch& scratch) {
  using regex_detail::Kind;
  regex_detail::Scratch& s = scratch.get();
  scratch.open_budget(text.size());
  const regex_detail::ProgramData& prog = program.data();
  regex_detail::Matcher m(prog, text, s);
  // A pattern that opens with \A, or with ^ when only the text's start
  // counts, can match at position 0 only.
  const regex_detail::Node* head = prog.root;
  if (head->kind == Kind::kCat && !head->kids.empty()) head = head->kids[0];
  bool anchored = head->kind == Kind::kBos || (head->kind == Kind::kBol && !prog.newline_anchors);
  const regex_detail::StartSet& first = prog.start;
  int32_t n = static_cast<int32_t>(text.size());
  for (int32_t start = 0; start <= (anchored ? 0 : n); ++start) {
    if (!first.any) {
      while (start < n && !first.admits(text[static_cast<size_t>(start)])) ++start;
      if (start >= n) break;
    }
    if (!m.may_start(start)) continue;
    // A prefix that fits has matched the kids it consumes whole.
    const bool found = prog.prefix_kids > 0 ? m.can_rest(prog.root, prog.prefix_kids, start + prog.prefix_points)
                                            : m.can({{prog.root, 0}}, start);
    if (found) return RegexOutcome::kMatch;
    if (m.too_complex()) return regex_detail::f_rx_nfa_search(prog, text);
  }
  return RegexOutcome::kNoMatch;
}

}  // namespace pg_library
