// The layered layout of a projection's rows: parents and hosts, generations
// (the layer), ranks within a walk depth, slots (the leaf order of the walk
// tree), centres (a tidy tree of units: a head with the rows placed beside
// it) and bands with places (barycentre sweeps). Fields are written into
// the row maps in place; rows are never added, removed or reordered.
//
// Costs: rows are looked up by key through one map built per layout;
// generations are longest paths computed in topological order of the
// predecessor graph (so the chain limit bounds the chain itself, whatever
// order the keys sort in); parent cycles are cut in one pass over rows
// that remembers which rows already reach a root; attached roots find a
// free run of centres through a sorted set per generation. Centres are
// exact dyadic rationals, written as decimal fractions with exact mantissas.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "presentation/render.h"
#include "presentation/scene.h"
#include "value/bigint.h"

namespace presentation {

namespace {

using Index = int64_t;
constexpr Index kNone = -1;

// A depth or generation that is missing or is not an integer counts as 0.
int64_t layout_int(const Value& node) {
  const Value& n = f_pr_strip(node);
  return kind(n) == NodeKind::Int ? f_pr_int(n) : 0;
}

// Working state of one layout, with vectors that run parallel to rows and are indexed by row
// number. The methods build on each other's results and must run in the order f_pl_layout calls
// them. The rows are held by reference and must outlive this object.
struct Layout {
  std::vector<Value>& rows;
  rt::Budget& work;
  size_t n;
  std::vector<std::string> keys;
  std::unordered_map<std::string, Index> by_key;  // the last row with each key
  std::vector<std::vector<std::string>> arrivals;
  std::vector<std::string> reached_from;
  std::vector<Index> parents, hosts;

  // The fields the layout writes, and for each row which of them it holds:
  // a field the row lacks is appended without a search of its pairs.
  static constexpr std::string_view kFields[] = {"generation", "rank", "slot", "centre", "band", "place"};
  // One bit per entry of kFields, bit 0 for "generation" up to bit 5 for "place".
  std::vector<uint8_t> held;

  // The bit decides between replacing and appending. It has to match the row, since appending a
  // field that is already there would leave the map with the same key twice.
  void put(size_t i, int field, const Value& value) {
    uint8_t bit = static_cast<uint8_t>(1u << field);
    if (held[i] & bit) {
      f_pr_set(rows[i], kFields[field], value);
      return;
    }
    node_items(rows[i]).push_back(rt::node::pair(text_node(kFields[field]), value));
    held[i] |= bit;
  }

  Layout(std::vector<Value>& r, rt::Budget& w) : rows(r), work(w), n(r.size()), held(r.size(), 0) {
    for (size_t i = 0; i < n; ++i) {
      for (int f = 0; f < 6; ++f) {
        if (f_pr_has(rows[i], kFields[f])) held[i] |= static_cast<uint8_t>(1u << f);
      }
      keys.emplace_back(f_pr_text(f_pr_get(rows[i], "key")));
      // A later row with the same key replaces the earlier one here, so references by key lead to
      // the last such row.
      by_key[keys[i]] = static_cast<Index>(i);
      std::vector<std::string> a;
      const Value& field = f_pr_strip(f_pr_get(rows[i], "arrivals"));
      if (is_seq(field)) {
        for (const Value& item : node_items(field)) a.emplace_back(f_pr_text(item));
      }
      arrivals.push_back(std::move(a));
      reached_from.emplace_back(f_pr_text(f_pr_get(rows[i], "reached-from")));
    }
  }

  Index index(const std::string& key) const {
    auto found = by_key.find(key);
    return found == by_key.end() ? kNone : found->second;
  }

  std::vector<std::string> texts(size_t i, std::string_view field) const {
    std::vector<std::string> out;
    if (field.empty() && !f_pr_has(rows[i], field)) return out;
    const Value& v = f_pr_strip(f_pr_get(rows[i], field));
    if (is_seq(v)) {
      for (const Value& item : node_items(v)) out.emplace_back(f_pr_text(item));
    }
    return out;
  }

  // A row that names where it was reached from uses that link alone, and is a root if the key is
  // unknown. Otherwise its parent is the first arrival that is a known row other than itself.
  void parent_links() {
    parents.assign(n, kNone);
    for (size_t i = 0; i < n; ++i) {
      if (!reached_from[i].empty()) {
        parents[i] = index(reached_from[i]);
        continue;
      }
      for (const std::string& a : arrivals[i]) {
        Index k = index(a);
        if (k != kNone && k != static_cast<Index>(i)) {
          parents[i] = k;
          break;
        }
      }
    }
    // Cycle cutting: a walk up from each row cuts the link that returns to
    // the walk; rows already known to reach a root end the walk early.
    std::vector<Index> mark(n, kNone);
    // The mark holds the number of the last walk that passed a row, so nothing needs clearing
    // between walks.
    std::vector<bool> rooted(n, false);
    for (size_t i = 0; i < n; ++i) {
      Index r = static_cast<Index>(i);
      mark[i] = r;
      std::vector<Index> path{r};
      while (!rooted[static_cast<size_t>(r)]) {
        work.spend();
        Index l = parents[static_cast<size_t>(r)];
        if (l == kNone) break;
        if (mark[static_cast<size_t>(l)] == static_cast<Index>(i)) {
          // With rows 0 and 1 as each other's parent, the walk from 0 goes to 1, finds that its
          // parent 0 is already on the walk, and cuts that link. Row 1 becomes a root with 0 below
          // it.
          parents[static_cast<size_t>(r)] = kNone;
          break;
        }
        mark[static_cast<size_t>(l)] = static_cast<Index>(i);
        path.push_back(l);
        r = l;
      }
      // Whether the walk ended at a root, at a rooted row or at a cut, the whole path now leads to
      // a root. Marking it keeps later walks from climbing it again.
      for (Index p : path) rooted[static_cast<size_t>(p)] = true;
    }
  }

  // Tells whether p lies strictly above q along the given links. The step bound ends the search
  // even if the links form a loop.
  bool ancestor(const std::vector<Index>& links, Index p, Index q) const {
    for (size_t steps = 0; steps < n; ++steps) {
      q = links[static_cast<size_t>(q)];
      if (q == kNone) return false;
      if (q == p) return true;
    }
    return false;
  }

  // Chooses for a row the neighbour it is drawn beside. Rows without arrivals are settled first,
  // because the second pass looks at the hosts they were given. In both passes the first suitable
  // neighbour wins.
  void host_links(std::string_view adjacent) {
    hosts.assign(n, kNone);
    std::vector<int64_t> children(n, 0);
    for (Index p : parents) {
      if (p != kNone) ++children[static_cast<size_t>(p)];
    }
    std::vector<std::vector<std::string>> side(n);
    for (size_t i = 0; i < n; ++i) side[i] = texts(i, adjacent);
    for (size_t i = 0; i < n; ++i) {
      if (!arrivals[i].empty()) continue;
      for (const std::string& s : side[i]) {
        work.spend();
        Index k = index(s);
        if (k == kNone || hosts[i] != kNone) continue;
        size_t u = static_cast<size_t>(k);
        bool has = children[u] > 0, own = children[i] > 0;
        // The neighbour must have arrivals, or have children where this row has none, or be equal
        // in that and have the smaller key. This keeps two rows from hosting each other: of two
        // childless neighbours "a" and "b" without arrivals, b goes beside a and a stays free.
        if (!arrivals[u].empty() || (has && !own) || (has == own && keys[u] < keys[i])) hosts[i] = k;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (arrivals[i].empty() || hosts[i] != kNone) continue;
      for (const std::string& s : side[i]) {
        work.spend();
        Index o = index(s);
        if (o == kNone || hosts[i] != kNone) continue;
        size_t u = static_cast<size_t>(o);
        if (arrivals[u].empty() || hosts[u] != kNone) continue;
        Index self = static_cast<Index>(i);
        bool fewer = children[i] < children[u] || (children[i] == children[u] && keys[u] < keys[i]);
        // A row is not put beside its own ancestor or descendant, since a hosted row shares its
        // host's layer. The last test refuses a neighbour that already hangs from this row, which
        // would close a loop of hosts.
        if (fewer && !ancestor(parents, self, o) && !ancestor(parents, o, self) && !ancestor(hosts, self, o)) {
          hosts[i] = o;
        }
      }
    }
  }

  // Follows the hosts to the row that leads the unit. More than n steps are possible only in a
  // loop, so that case fails.
  Index head(Index i) const {
    for (size_t steps = 0;; ++steps) {
      if (hosts[static_cast<size_t>(i)] == kNone) return i;
      if (steps == n) rt::fail("cyclic adjacency hosts");
      i = hosts[static_cast<size_t>(i)];
    }
  }

  // Gives each row a layer one below its deepest predecessor. For links a to b, a to c and b to c,
  // c gets 2 and not 1.
  void generations() {
    std::vector<std::vector<Index>> successors(n);
    std::vector<int64_t> waiting(n, 0);
    for (size_t i = 0; i < n; ++i) {
      std::vector<Index> preds;
      for (const std::string& a : arrivals[i]) {
        Index k = a.empty() ? kNone : index(a);
        if (k != kNone) preds.push_back(k);
      }
      // The walk link counts only when no arrival is a known row.
      if (preds.empty() && !reached_from[i].empty() && index(reached_from[i]) != kNone) {
        preds.push_back(index(reached_from[i]));
      }
      for (Index p : preds) successors[static_cast<size_t>(p)].push_back(static_cast<Index>(i));
      // A key listed twice among the arrivals is counted twice here and appears twice among the
      // successors, so the count still comes down to zero.
      waiting[i] = static_cast<int64_t>(preds.size());
    }
    // Longest chains of predecessors, in topological order.
    std::vector<int64_t> generation(n, 0);
    std::vector<Index> ready;
    for (size_t i = 0; i < n; ++i) {
      if (waiting[i] == 0) ready.push_back(static_cast<Index>(i));
    }
    size_t done = 0;
    while (!ready.empty()) {
      Index i = ready.back();
      ready.pop_back();
      ++done;
      for (Index s : successors[static_cast<size_t>(i)]) {
        work.spend();
        size_t u = static_cast<size_t>(s);
        generation[u] = std::max(generation[u], generation[static_cast<size_t>(i)] + 1);
        if (generation[u] >= kLayoutDepthLimit) rt::fail("generation depth limit");
        if (--waiting[u] == 0) ready.push_back(s);
      }
    }
    // Rows on a cycle, and those behind it, never become ready. One cycle is enough for all rows
    // to fall back on their walk depth.
    bool cycle = done < n;
    for (size_t i = 0; i < n; ++i) {
      put(i, 0, cycle ? f_pr_get(rows[i], "depth") : int_node(generation[i]));
    }
    if (cycle) return;
    for (size_t i = 0; i < n; ++i) {
      if (hosts[i] == kNone) continue;
      // A hosted row moves to the layer of its head. The loop skips heads, so the value read here
      // is final whatever the order of the rows.
      put(i, 0, f_pr_get(rows[static_cast<size_t>(head(static_cast<Index>(i)))], "generation"));
    }
  }

  // Orders the rows of each depth by the rank of the row they were reached from, counting from 0
  // again at each depth. If a has rank 0 and b rank 1, a row reached from a comes before one
  // reached from b.
  void ranks() {
    std::vector<int64_t> depth(n);
    std::set<int64_t> values;
    for (size_t i = 0; i < n; ++i) {
      depth[i] = layout_int(f_pr_get(rows[i], "depth"));
      values.insert(depth[i]);
    }
    std::unordered_map<std::string, int64_t> ranked;
    std::unordered_map<int64_t, std::vector<size_t>> groups;
    for (size_t i = 0; i < n; ++i) groups[depth[i]].push_back(i);
    // The set yields the depths in ascending order, so the ranks of shallower rows are known when
    // deeper ones look them up.
    for (int64_t d : values) {
      struct Entry {
        size_t row;
        bool has;
        int64_t rank;
      };
      std::vector<Entry> group;
      for (size_t i : groups[d]) {
        auto found = reached_from[i].empty() ? ranked.end() : ranked.find(reached_from[i]);
        group.push_back({i, found != ranked.end(), found != ranked.end() ? found->second : 0});
      }
      std::stable_sort(group.begin(), group.end(), [](const Entry& a, const Entry& b) {
        // Rows whose origin has a rank come first. The others count as equal, and the stable sort
        // leaves them in row order.
        if (a.has != b.has) return a.has;
        return a.has && a.rank < b.rank;
      });
      for (size_t r = 0; r < group.size(); ++r) {
        work.spend();
        put(group[r].row, 1, int_node(static_cast<int64_t>(r)));
        ranked[keys[group[r].row]] = static_cast<int64_t>(r);
      }
    }
  }

  // ---- Slots ----

  std::vector<std::vector<Index>> walk_children, side_rows;
  std::vector<bool> visiting;
  int64_t counter = 0;

  // A leaf takes the next free slot and an inner row the slot of its first child. With leaves a
  // and b below a root, a gets 0, b gets 1 and the root 0. A row beside that root is numbered
  // after the whole subtree and gets 2.
  int64_t slot(Index row, int64_t depth) {
    size_t u = static_cast<size_t>(row);
    // The flag is set only while a row is on the current path, so meeting it again means a cycle.
    // The depth limit bounds the recursion.
    if (depth >= kLayoutDepthLimit || visiting[u]) rt::fail("cyclic slot layout");
    visiting[u] = true;
    work.spend();
    int64_t s;
    if (walk_children[u].empty()) {
      s = counter++;
    } else {
      s = 0;
      for (size_t c = 0; c < walk_children[u].size(); ++c) {
        int64_t got = slot(walk_children[u][c], depth + 1);
        if (c == 0) s = got;
      }
    }
    put(u, 2, int_node(s));
    for (Index side : side_rows[u]) slot(side, depth + 1);
    visiting[u] = false;
    return s;
  }

  // The tree follows the reached-from links and not the parents array. A row with a known origin
  // is a child there even if it also has a host.
  void slots() {
    walk_children.assign(n, {});
    side_rows.assign(n, {});
    visiting.assign(n, false);
    std::vector<Index> roots;
    for (size_t i = 0; i < n; ++i) {
      Index r = reached_from[i].empty() ? kNone : index(reached_from[i]);
      if (r != kNone) {
        walk_children[static_cast<size_t>(r)].push_back(static_cast<Index>(i));
      } else if (hosts[i] != kNone) {
        side_rows[static_cast<size_t>(hosts[i])].push_back(static_cast<Index>(i));
      } else {
        roots.push_back(static_cast<Index>(i));
      }
    }
    for (Index r : roots) slot(r, 0);
  }

  // ---- Centres ----

  std::vector<std::vector<Index>> hosted, unit_children;
  std::vector<bool> has_centre, placing;
  std::vector<Rational> centre;
  // The next free centre for a unit without children. It moves right as place goes through the
  // trees.
  Rational cursor = rational(0);
  struct CentreLess {
    bool operator()(const Rational& a, const Rational& b) const { return f_ps_less(a, b); }
  };
  // The centres in use in each generation. A multiset is needed because several rows of a
  // generation can have the same centre.
  std::unordered_map<int64_t, std::multiset<Rational, CentreLess>> by_generation;
  std::vector<int64_t> generation_of;

  // Lists a row with the rows hosted by it, nested ones included, growing away from the head. If x
  // hosts p and q in that order, the rightward list is x, p, q and the leftward one its mirror, q,
  // p, x.
  void chain(Index x, bool rightward, int64_t depth, std::vector<Index>& out) {
    if (depth >= kLayoutDepthLimit) rt::fail("adjacency chain depth limit");
    work.spend();
    const std::vector<Index>& below = hosted[static_cast<size_t>(x)];
    if (rightward) {
      out.push_back(x);
      for (Index h : below) chain(h, true, depth + 1, out);
    } else {
      for (auto it = below.rbegin(); it != below.rend(); ++it) chain(*it, false, depth + 1, out);
      out.push_back(x);
    }
  }

  // Lays out a unit from left to right, with the hosted rows split between both sides of the head.
  // The lean decides where an odd one goes: three hosted rows 0, 1, 2 give 1, 0, h, 2 when leaning
  // left and 0, h, 1, 2 otherwise.
  std::vector<Index> members(Index h, bool lean_left) {
    const std::vector<Index>& k = hosted[static_cast<size_t>(h)];
    size_t s = lean_left ? (k.size() + 1) / 2 : k.size() / 2;
    std::vector<Index> out;
    for (size_t j = s; j > 0; --j) chain(k[j - 1], false, 0, out);
    out.push_back(h);
    for (size_t j = s; j < k.size(); ++j) chain(k[j], true, 0, out);
    return out;
  }

  void set_centre(Index row, const Rational& c) {
    size_t u = static_cast<size_t>(row);
    auto& taken = by_generation[generation_of[u]];
    // Erasing through the iterator removes a single entry. Erasing by value would also drop other
    // rows that have the same centre.
    if (has_centre[u]) taken.erase(taken.find(centre[u]));
    centre[u] = c;
    has_centre[u] = true;
    taken.insert(c);
  }

  // Gives the rows of a unit centres one apart from start and returns the last one. A list from
  // members holds at least the head, so there is a last row.
  Rational assign(const std::vector<Index>& unit, Rational start) {
    Rational last = start;
    for (Index row : unit) {
      set_centre(row, start);
      last = start;
      start = f_ps_add(start, rational(1));
    }
    return last;
  }

  // Places a unit and everything below it, children first. It returns the greatest centre reached
  // and the middle of the unit itself. A single row over two leaves at 0 and 1 gets 0.5 and
  // returns 1 and 0.5.
  std::pair<Rational, Rational> place(Index h, bool lean_left, int64_t depth) {
    size_t u = static_cast<size_t>(h);
    if (depth >= kLayoutDepthLimit || placing[u]) rt::fail("cyclic centre layout");
    placing[u] = true;
    work.spend();
    std::vector<Index> unit = members(h, lean_left);
    Rational w = rational(static_cast<int64_t>(unit.size()) - 1);
    Rational start, end, right;
    const std::vector<Index>& kids = unit_children[u];
    if (kids.empty()) {
      start = cursor;
      end = assign(unit, start);
      right = end;
      cursor = f_ps_add(end, rational(1));
    } else {
      // Makes room for a unit wider than its children. With three rows over one leaf, w is 2, the
      // cursor moves from 0 to 1, the leaf takes 1 and the unit takes 0 to 2. Without this step
      // the unit would start at -1.
      cursor = f_ps_add(cursor, f_pm_half(w));
      Rational first_mid, last_mid, widest;
      for (size_t i = 0; i < kids.size(); ++i) {
        auto [child_right, mid] = place(kids[i], i < kids.size() / 2, depth + 1);
        if (i == 0) {
          first_mid = mid;
          widest = child_right;
        }
        last_mid = mid;
        if (f_ps_less(widest, child_right)) widest = child_right;
      }
      // Centres the unit over the middle between its first and last child units, however the ones
      // in between are spread.
      start = f_ps_sub(f_pm_half(f_ps_add(first_mid, last_mid)), f_pm_half(w));
      end = assign(unit, start);
      // When the unit reaches further right than its children, the cursor has to move past it, or
      // the next leaf could land under its end.
      if (f_ps_less(widest, end)) {
        cursor = f_ps_add(end, rational(1));
        right = end;
      } else {
        right = widest;
      }
    }
    placing[u] = false;
    return {right, f_pm_half(f_ps_add(start, end))};
  }

  // Climbs to the root of the tree a row is drawn in, preferring the host to the parent. Mixed
  // host and parent links might form a loop, so the steps are bounded, and then the row reached
  // last is returned.
  Index root_of(Index x) const {
    for (size_t steps = 0; steps <= n; ++steps) {
      size_t u = static_cast<size_t>(x);
      if (hosts[u] != kNone) {
        x = hosts[u];
      } else if (parents[u] != kNone) {
        x = parents[u];
      } else {
        return x;
      }
    }
    return x;
  }

  // Sorts the rows into units and trees, places the trees from left to right, then fits in the
  // roots that were set aside. It reads the generation field, so generations must have run.
  void centres() {
    hosted.assign(n, {});
    unit_children.assign(n, {});
    has_centre.assign(n, false);
    placing.assign(n, false);
    centre.assign(n, rational(0));
    generation_of.assign(n, 0);
    for (size_t i = 0; i < n; ++i) generation_of[i] = layout_int(f_pr_get(rows[i], "generation"));
    std::vector<Index> heads(n);
    for (size_t i = 0; i < n; ++i) {
      if (hosts[i] != kNone) hosted[static_cast<size_t>(hosts[i])].push_back(static_cast<Index>(i));
      heads[i] = head(static_cast<Index>(i));
    }
    std::vector<std::vector<Index>> cross(n);
    std::vector<Index> roots;
    for (size_t i = 0; i < n; ++i) {
      Index p = parents[i];
      if (hosts[i] != kNone) {
        // A hosted row is drawn beside its host, not below its parent. If that parent belongs to
        // another unit, the link is noted under the parent's head.
        if (p != kNone && heads[static_cast<size_t>(p)] != heads[i]) cross[static_cast<size_t>(heads[static_cast<size_t>(p)])].push_back(static_cast<Index>(i));
      } else if (p == kNone) {
        roots.push_back(static_cast<Index>(i));
      } else {
        // A child hangs from the head of its parent's unit, so children of hosted rows are placed
        // below the unit as a whole.
        unit_children[static_cast<size_t>(heads[static_cast<size_t>(p)])].push_back(static_cast<Index>(i));
      }
    }
    std::vector<Index> placed;
    std::vector<std::vector<Index>> attachments(n);
    for (Index r : roots) {
      size_t u = static_cast<size_t>(r);
      // This root has nothing of its own below it, and its child is drawn in another tree. It is
      // attached to that tree and takes no room from the cursor.
      if (unit_children[u].empty() && !cross[u].empty()) {
        Index a = root_of(cross[u][0]);
        if (a != r) {
          attachments[static_cast<size_t>(a)].push_back(r);
          continue;
        }
      }
      placed.push_back(r);
    }
    // The roots in the left half lean left and the others right, as place does with children.
    for (size_t j = 0; j < placed.size(); ++j) place(placed[j], j < placed.size() / 2, 0);
    for (Index r : placed) {
      for (Index a : attachments[static_cast<size_t>(r)]) {
        std::vector<Index> unit = members(a, false);
        Rational greatest = rational(0);
        for (Index m : members(r, false)) {
          if (has_centre[static_cast<size_t>(m)] && f_ps_less(greatest, centre[static_cast<size_t>(m)])) {
            greatest = centre[static_cast<size_t>(m)];
          }
        }
        // The search for a free run begins one step to the right of the unit of the tree's root.
        Rational N = f_ps_add(greatest, rational(1));
        Rational span = rational(static_cast<int64_t>(unit.size()));
        const auto& taken = by_generation[generation_of[static_cast<size_t>(a)]];
        while (true) {
          work.spend();
          auto next = taken.upper_bound(f_ps_sub(N, rational(1)));
          // The run is free when no centre lies strictly between N - 1 and N + span, which leaves
          // a full step on both sides. For one row with 0 and 1.5 taken, N = 1 and N = 2 are
          // refused because of 1.5, and the row gets 3.
          if (next == taken.end() || !f_ps_less(*next, f_ps_add(N, span))) break;
          N = f_ps_add(N, rational(1));
        }
        assign(unit, N);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // A row that was not placed gets the centre 0, so the field is present in each row.
      const Rational& c = has_centre[i] ? centre[i] : rational(0);
      put(i, 3, f_pl_decimal(c.num, c.den));
    }
  }

  // ---- Bands and places ----

  void places() {
    std::vector<std::vector<Index>> neighbours(n);
    for (size_t i = 0; i < n; ++i) {
      for (const std::string& a : arrivals[i]) {
        Index j = index(a);
        if (j == kNone || j == static_cast<Index>(i)) continue;
        // Both ends record the link, so a band can be ordered by the rows above it as well as by
        // those below.
        neighbours[i].push_back(j);
        neighbours[static_cast<size_t>(j)].push_back(static_cast<Index>(i));
      }
    }
    std::vector<int64_t> generation(n);
    // Stays -1 when no row has a neighbour, which makes the list of bands empty.
    int64_t top = -1;
    for (size_t i = 0; i < n; ++i) {
      generation[i] = layout_int(f_pr_get(rows[i], "generation"));
      if (!neighbours[i].empty()) top = std::max(top, generation[i]);
    }
    std::vector<size_t> by_bytes(n);
    for (size_t i = 0; i < n; ++i) by_bytes[i] = i;
    // Bands start in key order, so the sweeps do not begin from the order of the rows. Equal keys
    // keep their row order.
    std::stable_sort(by_bytes.begin(), by_bytes.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<std::vector<Index>> bands(static_cast<size_t>(top + 1));
    std::vector<Index> isolated;
    for (size_t i : by_bytes) {
      if (neighbours[i].empty()) {
        isolated.push_back(static_cast<Index>(i));
      } else if (generation[i] >= 0) {
        bands[static_cast<size_t>(generation[i])].push_back(static_cast<Index>(i));
      }
    }
    std::vector<int64_t> position(n, 0);
    auto sweep = [&](size_t b, bool downward) {
      // The positions are computed again for each sweep, since the sweep before has reordered a
      // band.
      std::fill(position.begin(), position.end(), 0);
      for (const auto& band : bands) {
        for (size_t j = 0; j < band.size(); ++j) position[static_cast<size_t>(band[j])] = static_cast<int64_t>(j);
      }
      struct Keyed {
        Index row;
        int64_t sum, count;
      };
      std::vector<Keyed> keyed;
      const std::vector<Index>& band = bands[b];
      for (size_t j = 0; j < band.size(); ++j) {
        size_t r = static_cast<size_t>(band[j]);
        int64_t sum = 0, count = 0;
        for (Index m : neighbours[r]) {
          work.spend();
          int64_t g = generation[static_cast<size_t>(m)];
          // Counts neighbours in all generations on the chosen side, not just in the adjacent one.
          if (downward ? g < generation[r] : g > generation[r]) {
            sum += position[static_cast<size_t>(m)];
            ++count;
          }
        }
        // A row without neighbours on that side uses its current index as its average, which tends
        // to hold it in place.
        keyed.push_back(count > 0 ? Keyed{band[j], sum, count} : Keyed{band[j], static_cast<int64_t>(j), 1});
      }
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Compares the averages by cross multiplication, without rounding: 1/2 comes before 2/3
        // because 3 is less than 4. The counts are at least 1, and the 128-bit products cannot
        // overflow.
        return static_cast<__int128>(a.sum) * b.count < static_cast<__int128>(b.sum) * a.count;
      });
      for (size_t j = 0; j < keyed.size(); ++j) bands[b][j] = keyed[j].row;
    };
    // Each pass goes down through the bands and back up. With a single band there is nothing to
    // order against.
    for (int pass = 0; pass < 4 && top > 0; ++pass) {
      for (int64_t b = 1; b <= top; ++b) sweep(static_cast<size_t>(b), true);
      for (int64_t b = top - 1; b >= 0; --b) sweep(static_cast<size_t>(b), false);
    }
    size_t width = 0;
    for (const auto& band : bands) width = std::max(width, band.size());
    // Without any band the isolated rows form a near square: five of them give width 3, so lines
    // of 3 and 2. With isolated rows present the width is at least 1, so the loop below advances.
    if (width == 0) {
      while (width * width < isolated.size()) ++width;
    }
    for (size_t i = 0; i < isolated.size(); i += width) {
      // Lines of isolated rows are added after the last generation, so for them the band is not
      // the generation.
      bands.emplace_back(isolated.begin() + static_cast<std::ptrdiff_t>(i),
                         isolated.begin() + static_cast<std::ptrdiff_t>(std::min(i + width, isolated.size())));
    }
    for (size_t b = 0; b < bands.size(); ++b) {
      int64_t m = static_cast<int64_t>(bands[b].size());
      for (int64_t i = 0; i < m; ++i) {
        size_t row = static_cast<size_t>(bands[b][static_cast<size_t>(i)]);
        put(row, 4, int_node(static_cast<int64_t>(b)));
        // Places are centred on 0 and one apart: three rows get -1, 0 and 1, four rows get -1.5,
        // -0.5, 0.5 and 1.5.
        put(row, 5, f_pl_decimal(Value::integer(2 * i - (m - 1)), Value::integer(2)));
      }
    }
  }
};

}  // namespace

// Turns p / 2^k into p * 5^k with exponent -k, which needs no rounding. For 3/4, k is 2 and the
// mantissa is 3 * 25 = 75, read as 75 * 10^-2.
Value f_pl_decimal(const Value& numerator, const Value& denominator) {
  Rational reduced = f_ps_reduce(rt::r_int(numerator), rt::r_int(denominator));
  Value p = reduced.num, q = reduced.den;
  Value zero = Value::integer(0), one = Value::integer(1), two = Value::integer(2);
  int64_t k = 0;
  while (rt::lt(one, q) && rt::eq(rt::r_mod(q, two), zero)) {
    q = rt::r_div(q, two);
    ++k;
  }
  // Anything left besides 1 means that the denominator had an odd factor, as in 1/3, which has no
  // finite decimal form.
  if (!rt::eq(q, one)) rt::fail("centre is not dyadic");
  Value mantissa = rt::r_mul(p, f_tx_pow(Value::integer(5), Value::integer(k)));
  return decimal_node(Value::integer(-k), mantissa);
}

// The order of the calls matters. Hosts are chosen using the parents, generations and slots use
// the hosts, and centres and places read the generations back from the rows.
void f_pl_layout(std::vector<Value>& rows, std::string_view adjacent, rt::Budget& work) {
  if (rows.empty()) return;
  Layout layout(rows, work);
  layout.parent_links();
  layout.host_links(adjacent);
  layout.generations();
  layout.ranks();
  layout.slots();
  layout.centres();
  layout.places();
}

}  // namespace presentation
