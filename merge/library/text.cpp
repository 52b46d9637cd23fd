// The text merge: both sides' changes of one text as hunks against the
// base, each widened to whole user-perceived characters, applied together
// when no hunk of one side collides with a different hunk of the other.
//
// Positions count code points. The hunks come from Myers' greedy search,
// which needs at most the hunk edit budget of single insertions and
// deletions; the backtracking keeps, per pass, only the diagonals it reads
// (those the pass before left, of the other parity), so the trace grows
// with the square of the edits made, not with the budget times the edits.
// Texts longer than the round's text limit, or sides beyond the edit
// budget, are replacement conflicts before any work proportional to their
// size.
#include <cstdint>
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
  const int32_t offset = static_cast<int32_t>(budget) + 1;
  std::vector<int32_t> v(static_cast<size_t>(2 * budget + 3), 0);
  // trace[d] holds the diagonals -(d+1), -(d-1), .. d+1 as pass d found
  // them: all that the backtracking of that pass reads. One block per pass,
  // so the trace is never copied as it grows.
  std::vector<std::vector<int32_t>> trace;
  int32_t end_d = -1;
  for (int32_t d = 0; d <= budget && end_d < 0; ++d) {
    std::vector<int32_t>& saved = trace.emplace_back(static_cast<size_t>(d) + 2);
    for (int32_t i = 0; i < d + 2; ++i) saved[static_cast<size_t>(i)] = v[offset - d - 1 + 2 * i];
    work.spend(d + 2);
    for (int32_t k = -d; k <= d; k += 2) {
      work.spend();
      int32_t x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                              : v[offset + k - 1] + 1;
      int32_t y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
        work.spend();
        ++x;
        ++y;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        end_d = d;
        break;
      }
    }
  }
  if (end_d < 0) return std::nullopt;

  std::vector<Edit> edits;
  int32_t x = n, y = m;
  for (int32_t d = end_d; d >= 0; --d) {
    work.spend();
    const std::vector<int32_t>& saved = trace[static_cast<size_t>(d)];
    auto at = [&saved, d](int32_t diagonal) { return saved[static_cast<size_t>((diagonal + d + 1) / 2)]; };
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
