// The text merge: both sides' changes of one text as hunks against the
// base, each widened to whole user-perceived characters, applied together
// when no hunk of one side collides with a different hunk of the other.
//
// Positions count code points. The hunks come from Myers' greedy search,
// which needs at most the hunk edit budget of single insertions and
// deletions; the backtracking keeps, per pass, only the diagonals it reads
// (those the pass before left, of the other parity), so the trace grows
// with the square of the edits made, not with the budget times the edits;
// each pass visits only the diagonals from which the end is still within
// the budget.
// Texts longer than the round's text limit, or sides beyond the edit
// budget, are replacement conflicts before any work proportional to their
// size.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "merge/library/library.h"
#include "merge/library/text_marks.inc"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;

constexpr char32_t kJoiner = 0x200D, kCr = 0x0D, kLf = 0x0A;

bool identical(const Hunk& a, const Hunk& b) {
  return a.start == b.start && a.end == b.end && a.replacement == b.replacement;
}

void append_base(std::u32string& out, const std::u32string& base, size_t from, size_t to, rt::Budget& work) {
  work.spend(static_cast<int64_t>(to - from) + 1);
  out.append(base, from, to - from);
}

// The edit operations of the path found by the search, grouped into hunks.
struct Grouper {
  const std::u32string& side;
  Hunks hunks;
  bool open = false;
  Hunk current;

  void keep() {
    if (!open) return;
    hunks.push_back(std::move(current));
    open = false;
  }
  void start_at(size_t p) {
    if (open) return;
    current = Hunk{p, p, {}};
    open = true;
  }
  void remove(size_t base_index) {
    start_at(base_index);
    current.end = base_index + 1;
  }
  void insert(size_t base_position, size_t side_index) {
    start_at(base_position);
    current.replacement.push_back(side[side_index]);
  }
};

// The rows of a search's trace, laid one after another in blocks of the
// heap's ordinary size, so that no row is ever copied. The blocks of a
// thread's last search are kept for its next (as many as the default edit
// budget's search fills): a search of that size would otherwise spend more
// on faulting in fresh pages than on comparing.
class TraceRows {
 public:
  struct Row {
    int32_t* x;
    int32_t lo;  // the diagonal of x[0]; diagonal k at (k - lo) / 2
    int32_t at(int32_t k) const { return x[(k - lo) / 2]; }
  };

  TraceRows() = default;
  TraceRows(const TraceRows&) = delete;
  TraceRows& operator=(const TraceRows&) = delete;
  ~TraceRows() {
    std::vector<std::unique_ptr<int32_t[]>>& kept = spare();
    for (std::unique_ptr<int32_t[]>& block : blocks_) {
      if (kept.size() < kKept) kept.push_back(std::move(block));
    }
  }

  // A row for the diagonals lo, lo+2, .. hi (none when hi < lo).
  int32_t* add(int32_t lo, int32_t hi) {
    const size_t width = hi >= lo ? static_cast<size_t>((hi - lo) / 2 + 1) : 0;
    if (left_ < width) {
      if (width > kBlock) {
        oversize_.emplace_back(new int32_t[width]);
        rows_.push_back({oversize_.back().get(), lo});
        return rows_.back().x;
      }
      std::vector<std::unique_ptr<int32_t[]>>& kept = spare();
      if (kept.empty()) {
        blocks_.emplace_back(new int32_t[kBlock]);
      } else {
        blocks_.push_back(std::move(kept.back()));
        kept.pop_back();
      }
      next_ = blocks_.back().get();
      left_ = kBlock;
    }
    rows_.push_back({next_, lo});
    next_ += width;
    left_ -= width;
    return rows_.back().x;
  }
  const Row& row(int32_t d) const { return rows_[static_cast<size_t>(d)]; }

 private:
  static constexpr size_t kBlock = 16384;
  static constexpr size_t kKept = 64;
  static std::vector<std::unique_ptr<int32_t[]>>& spare() {
    thread_local std::vector<std::unique_ptr<int32_t[]>> kept;
    return kept;
  }
  std::vector<std::unique_ptr<int32_t[]>> blocks_, oversize_;
  std::vector<Row> rows_;
  int32_t* next_ = nullptr;
  size_t left_ = 0;
};

enum class Op : uint8_t { kKeep, kInsert, kDelete };
struct Edit {
  Op op;
  int32_t base, side;
};

}  // namespace

bool f_dm_extends(char32_t u) {
  if (u == kJoiner) return true;
  if ((u >= 0x1F3FB && u <= 0x1F3FF) || (u >= 0xE0020 && u <= 0xE007F) || (u >= 0x1F1E6 && u <= 0x1F1FF)) {
    return true;
  }
  size_t lo = 0, hi = std::size(unicode::kMarkRanges);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (unicode::kMarkRanges[mid].last < u) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < std::size(unicode::kMarkRanges) && unicode::kMarkRanges[lo].first <= u;
}

rt::Value f_dm_mark_ranges() {
  rt::Value out = rt::Value::list();
  for (const unicode::CodeRange& r : unicode::kMarkRanges) {
    out.items().push_back(rt::Value::native(static_cast<int64_t>(r.first)));
    out.items().push_back(rt::Value::native(static_cast<int64_t>(r.last)));
  }
  return out;
}

std::optional<Hunks> f_dm_hunks(const std::u32string& a, const std::u32string& b, int64_t budget,
                                rt::Budget& work) {
  const int32_t n = static_cast<int32_t>(a.size()), m = static_cast<int32_t>(b.size());
  const char32_t* const pa = a.data();
  const char32_t* const pb = b.data();
  // No script is longer than n + m.
  const int64_t most = std::min<int64_t>(budget, int64_t{n} + m);
  const int64_t delta = int64_t{n} - m;  // the end's diagonal
  // Row d of the trace holds the furthest x that pass d reached on the
  // diagonals lo, lo+2, .. hi that it visits: those from which the end is
  // still within the budget (the values of the others never reach one of
  // them, nor the path found). Pass d reads only row d-1 (diagonals k-1 and
  // k+1 of each k it visits), and so does its backtracking: the rows are the
  // search's only state.
  TraceRows rows;
  int32_t end_d = -1;
  for (int32_t d = 0; d <= most && end_d < 0; ++d) {
    work.spend(d + 2);
    int32_t lo = static_cast<int32_t>(std::max<int64_t>(-d, delta - (most - d)));
    int32_t hi = static_cast<int32_t>(std::min<int64_t>(d, delta + (most - d)));
    lo += (lo + d) & 1;
    hi -= (hi + d) & 1;
    int32_t* const now = rows.add(lo, hi);
    const TraceRows::Row* before = d ? &rows.row(d - 1) : nullptr;
    int64_t steps = 0;
    // Diagonal k (at j) from x on: its snake, and whether it reached the end.
    auto snake = [&](int32_t j, int32_t k, int32_t x) {
      int32_t y = x - k;
      const int32_t from = x;
      while (x < n && y < m && pa[x] == pb[y]) {
        ++x;
        ++y;
      }
      steps += x - from + 1;
      now[j] = x;
      return x >= n && y >= m;
    };
    bool reached = false;
    int32_t k = lo, j = 0;
    if (d == 0) {
      reached = lo <= hi && snake(0, 0, 0);
      k = 2;
    } else if (k == -d && k <= hi) {
      reached = snake(0, k, before->x[0]);
      k += 2;
      j = 1;
    }
    if (!reached && k <= hi && k < d) {
      // Inside the edges the step comes from k+1 when that diagonal is
      // further (x = b[1]) and from k-1 otherwise (b[0] + 1), which is the
      // larger of the two: no branch to mispredict.
      const int32_t* bx = before->x + (k - 1 - before->lo) / 2;
      for (; !reached && k <= hi && k < d; k += 2, ++j, ++bx) reached = snake(j, k, std::max(bx[0] + 1, bx[1]));
    }
    if (!reached && d > 0 && k == d && k <= hi) reached = snake(j, d, before->at(d - 1) + 1);
    if (reached) end_d = d;
    work.spend(steps);
  }
  if (end_d < 0) return std::nullopt;

  std::vector<Edit> edits;
  int32_t x = n, y = m;
  for (int32_t d = end_d; d >= 0; --d) {
    work.spend();
    // Row d-1's diagonal; before the first pass every diagonal is at 0.
    const TraceRows::Row* before = d ? &rows.row(d - 1) : nullptr;
    auto at = [before](int32_t diagonal) { return before ? before->at(diagonal) : 0; };
    const int32_t k = x - y;
    const int32_t pk = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const int32_t px = at(pk), py = px - pk;
    while (x > px && y > py) {
      work.spend();
      edits.push_back({Op::kKeep, x - 1, y - 1});
      --x;
      --y;
    }
    if (d > 0) edits.push_back(x == px ? Edit{Op::kInsert, x, py} : Edit{Op::kDelete, px, y});
    x = px;
    y = py;
  }

  Grouper group{b, {}, false, {}};
  for (size_t i = edits.size(); i-- > 0;) {
    work.spend();
    const Edit& e = edits[i];
    if (e.op == Op::kKeep) {
      group.keep();
    } else if (e.op == Op::kDelete) {
      group.remove(static_cast<size_t>(e.base));
    } else {
      group.insert(static_cast<size_t>(e.base), static_cast<size_t>(e.side));
    }
  }
  group.keep();
  return std::move(group.hunks);
}

bool f_dm_bad_start(const std::u32string& base, const Hunk& h) {
  const size_t s = h.start;
  if (s == 0) return false;
  const char32_t before = base[s - 1];
  if (s < base.size() && (f_dm_extends(base[s]) || (before == kCr && base[s] == kLf))) return true;
  if (!h.replacement.empty() && (f_dm_extends(h.replacement[0]) || (before == kCr && h.replacement[0] == kLf))) {
    return true;
  }
  return before == kJoiner;
}

bool f_dm_bad_end(const std::u32string& base, const Hunk& h) {
  const size_t e = h.end;
  if (e == base.size()) return false;
  if (f_dm_extends(base[e])) return true;
  if (h.replacement.empty() && e == 0) return false;
  const char32_t last = h.replacement.empty() ? base[e - 1] : h.replacement.back();
  return last == kJoiner || (last == kCr && base[e] == kLf);
}

Hunks f_dm_widen(const std::u32string& base, const Hunks& hunks, rt::Budget& work) {
  Hunks current = hunks;
  for (bool changed = true; changed;) {
    changed = false;
    Hunks joined;
    for (const Hunk& h : current) {
      work.spend(static_cast<int64_t>(h.replacement.size()) + 1);
      if (!joined.empty() && h.start <= joined.back().end) {
        joined.back().end = h.end;
        joined.back().replacement += h.replacement;
        changed = true;
      } else {
        joined.push_back(h);
      }
    }
    for (size_t i = 0; i < joined.size(); ++i) {
      work.spend();
      Hunk& h = joined[i];
      if (f_dm_bad_start(base, h)) {
        changed = true;
        if (i == 0 || joined[i - 1].end != h.start) {
          --h.start;
          h.replacement.insert(h.replacement.begin(), base[h.start]);
          work.spend(static_cast<int64_t>(h.replacement.size()));
        }
      }
      if (f_dm_bad_end(base, h)) {
        changed = true;
        if (i + 1 == joined.size() || joined[i + 1].start != h.end) {
          h.replacement.push_back(base[h.end]);
          ++h.end;
        }
      }
    }
    current = std::move(joined);
  }
  return current;
}

bool f_dm_overlap(const Hunk& a, const Hunk& b) {
  return a.start == b.start || (a.start < b.end && b.start < a.end);
}

std::optional<std::u32string> f_dm_combine(const std::u32string& base, const Hunks& ours, const Hunks& theirs,
                                           rt::Budget& work) {
  std::u32string out;
  size_t cursor = 0, i = 0, j = 0;
  while (i < ours.size() || j < theirs.size()) {
    work.spend();
    const Hunk* h = nullptr;
    if (i < ours.size() && j < theirs.size()) {
      if (f_dm_overlap(ours[i], theirs[j])) {
        if (!identical(ours[i], theirs[j])) return std::nullopt;
        h = &ours[i++];
        ++j;
      } else {
        h = ours[i].start < theirs[j].start ? &ours[i++] : &theirs[j++];
      }
    } else {
      h = i < ours.size() ? &ours[i++] : &theirs[j++];
    }
    append_base(out, base, cursor, h->start, work);
    work.spend(static_cast<int64_t>(h->replacement.size()));
    out += h->replacement;
    cursor = h->end;
  }
  append_base(out, base, cursor, base.size(), work);
  return out;
}

rt::Value f_dm_text_merge(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                          const rt::Value& path, const rt::Value& text, const rt::Value& group) {
  auto conflict = [&](std::string_view kind) {
    return f_dm_conflict(context, kind, base, ours, theirs, path, text, group, rt::Value());
  };
  const int64_t limit = context.limit(limit_slot::kText);
  const rt::Value* nodes[3] = {&base, &ours, &theirs};
  for (const rt::Value* node : nodes) {
    const rt::Value& t = rt::r_text(slot(*node, nd::kPayload));
    if (static_cast<int64_t>(t.text_object().points) > limit) return conflict("replacement");
  }
  const std::u32string b = rt::text_code_points(slot(base, nd::kPayload));
  const std::u32string o = rt::text_code_points(slot(ours, nd::kPayload));
  const std::u32string t = rt::text_code_points(slot(theirs, nd::kPayload));
  const int64_t edits = context.limit(limit_slot::kHunkEdits);
  std::optional<Hunks> ours_hunks = f_dm_hunks(b, o, edits, context.work);
  if (!ours_hunks) return conflict("replacement");
  std::optional<Hunks> theirs_hunks = f_dm_hunks(b, t, edits, context.work);
  if (!theirs_hunks) return conflict("replacement");
  const Hunks ours_wide = f_dm_widen(b, *ours_hunks, context.work);
  const Hunks theirs_wide = f_dm_widen(b, *theirs_hunks, context.work);
  std::optional<std::u32string> merged = f_dm_combine(b, ours_wide, theirs_wide, context.work);
  if (!merged) return conflict("text");
  f_dm_auto(context, path, text, rt::Value::text("combined"));
  return rt::node::text(
      rt::Value::text_points(reinterpret_cast<const uint32_t*>(merged->data()), merged->size()));
}

}  // namespace document_merge
