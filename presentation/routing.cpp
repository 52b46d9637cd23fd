// Connector routing (the :route operator): orthogonal connectors between
// named boxes. Boxes with exactly equal tops form bands; a connector leaves
// and enters its boxes sideways, runs vertically in the gaps of a band and
// horizontally in the space below one, and shares each such channel with
// the other connectors using it as parallel lanes. Corners are rounded with
// cubic segments. Everything is exact.
//
// The lane registry is indexed by descriptor, so planning is linear in the
// lanes a connector crosses; every connector is planned before any lane is
// ordered, since a lane's coordinates depend on all its users. Work spends
// from the render's budget per box, connector and lane crossed.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// Turns boxes and connections into rounded right-angled paths in passes that must run in order:
// boxes are grouped into bands, each connection is planned as a chain of shared lanes, then the
// lanes are ordered and read back as points. A plan holds lane and user indices instead of lane
// coordinates, because a lane's place depends on how many users it ends up with. The router
// carries the state these passes share. The finished point list is then thinned to its real
// corners, and each corner is replaced by a curve.
struct Box {
  Rational x, y, w, h;
};

// Bands are stored by ascending top, so the channel below band k ends at the top of band k + 1. A
// band is created together with its first member, so members[0] exists.
struct Band {
  Rational top, bottom;
  std::vector<size_t> members;  // box indices by ascending x, ties in input order
  std::vector<Rational> centres;  // reference x of each gap, made on first crossing
  bool ascending = false;         // centres never decrease (boxes that do not overlap)
};

struct User {
  size_t connection;
  // -1 when the connector's own box is on the left of the gap, 1 when it is on the right, and 0
  // when it only passes through or joins the two boxes beside the gap.
  int side;
  Rational key;
};

struct Lane {
  bool vertical;
  size_t band;
  // With n members, gap 0 is left of the first, gap g lies between members g - 1 and g, and gap n
  // is right of the last. Horizontal lanes carry 0.
  size_t gap;
  std::vector<User> users;
  std::vector<size_t> position;  // of each user, after ordering
};

struct Plan {
  enum Shape { kLoop, kNear, kAround, kAcross } shape;
  Rational sx, sy, ex, ey;
  // Kept in travel order. A loop or a link between neighbours has one vertical lane; the other
  // shapes alternate vertical and horizontal, starting and ending with a vertical, and
  // route_points relies on that alternation.
  std::vector<std::pair<size_t, size_t>> lanes;  // lane index, user index there
};

// Reads the sign from the numerator alone, so it relies on denominators being positive.
Rational abs_of(const Rational& r) { return rt::is_negative(r.num) ? f_ps_sub(rational(0), r) : r; }
Rational max_of(const Rational& a, const Rational& b) { return f_ps_less(a, b) ? b : a; }
bool equal(const Rational& a, const Rational& b) { return !f_ps_less(a, b) && !f_ps_less(b, a); }

struct Router {
  rt::Budget& work;
  std::vector<Box> boxes;
  std::vector<Band> bands;
  std::vector<std::pair<size_t, size_t>> band_of;  // band and position of each box
  std::vector<Lane> lanes;
  std::map<std::tuple<bool, size_t, size_t>, size_t> registry;
  Rational pitch, margin;

  Rational mid(const Box& b) const { return f_ps_add(b.x, f_pm_half(b.w)); }
  Rational right(const Box& b) const { return f_ps_add(b.x, b.w); }

  void group_bands() {
    std::vector<size_t> order(boxes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting by top puts boxes with equal tops next to each other, which is why the loop below
    // need only compare a box with the last band. The x order then gives each box its position,
    // and so its gaps.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (f_ps_less(boxes[a].y, boxes[b].y)) return true;
      if (f_ps_less(boxes[b].y, boxes[a].y)) return false;
      return f_ps_less(boxes[a].x, boxes[b].x);
    });
    band_of.assign(boxes.size(), {0, 0});
    for (size_t i : order) {
      work.spend();
      const Box& b = boxes[i];
      if (bands.empty() || !equal(bands.back().top, b.y)) bands.push_back({b.y, b.y, {}, {}, false});
      Band& band = bands.back();
      band_of[i] = {bands.size() - 1, band.members.size()};
      band.members.push_back(i);
      Rational bottom = f_ps_add(b.y, b.h);
      if (f_ps_less(band.bottom, bottom)) band.bottom = bottom;
    }
  }

  // Joins a connector to a lane, creating the lane on first use. The index offered to the registry
  // is the one the new lane gets when appended, so the two must stay in step; likewise the user
  // index is recorded before the user is pushed.
  size_t use(Plan& plan, bool vertical, size_t band, size_t gap, User user) {
    work.spend();
    auto [it, fresh] = registry.try_emplace({vertical, band, vertical ? gap : 0}, lanes.size());
    if (fresh) lanes.push_back({vertical, band, gap, {}, {}});
    Lane& lane = lanes[it->second];
    plan.lanes.push_back({it->second, lane.users.size()});
    lane.users.push_back(std::move(user));
    return it->second;
  }

  Rational gap_centre(const Band& band, size_t g) const {
    size_t n = band.members.size();
    if (g == 0) return boxes[band.members[0]].x;
    if (g == n) return right(boxes[band.members[n - 1]]);
    return f_pm_half(f_ps_add(right(boxes[band.members[g - 1]]), boxes[band.members[g]].x));
  }

  // The gap whose reference x is nearest u, the lowest on a tie. Over
  // ascending centres a binary search finds it; otherwise every gap is tried.
  size_t crossing(Band& band, const Rational& u) {
    // The centres are computed once per band and kept, so boxes and bands must not change after
    // the first crossing.
    if (band.centres.empty()) {
      for (size_t g = 0; g <= band.members.size(); ++g) {
        work.spend();
        band.centres.push_back(gap_centre(band, g));
      }
      band.ascending = true;
      for (size_t g = 1; g < band.centres.size(); ++g) {
        band.ascending = band.ascending && !f_ps_less(band.centres[g], band.centres[g - 1]);
      }
    }
    const std::vector<Rational>& c = band.centres;
    auto below = [](const Rational& a, const Rational& b) { return f_ps_less(a, b); };
    if (band.ascending) {
      work.spend(64);
      size_t hi = static_cast<size_t>(std::lower_bound(c.begin(), c.end(), u, below) - c.begin());
      if (hi == 0) return 0;
      // Steps back to the first of several equal centres so that ties go to the lowest gap. With
      // centres 0, 10, 10, 30 and u = 20, hi is 3 and lo is 1; both are 10 away, and the strict
      // comparison below returns 1.
      size_t lo = static_cast<size_t>(std::lower_bound(c.begin(), c.end(), c[hi - 1], below) - c.begin());
      if (hi == c.size()) return lo;
      return f_ps_less(f_ps_sub(c[hi], u), f_ps_sub(u, c[lo])) ? hi : lo;
    }
    size_t best = 0;
    Rational distance;
    for (size_t g = 0; g < c.size(); ++g) {
      work.spend();
      Rational d = abs_of(f_ps_sub(c[g], u));
      if (g == 0 || f_ps_less(d, distance)) best = g, distance = d;
    }
    return best;
  }

  // Chooses the shape of one connector and registers it in each lane it needs; i is its index
  // among all connections and breaks ties when lanes are ordered. The offsets oa and ob are
  // measured from the tops of the boxes.
  Plan plan(size_t a, const Rational& oa, size_t b, const Rational& ob, size_t i) {
    const Box& A = boxes[a];
    const Box& B = boxes[b];
    auto [band_a, pos_a] = band_of[a];
    auto [band_b, pos_b] = band_of[b];
    Plan p;
    p.sy = f_ps_add(A.y, oa);
    p.ey = f_ps_add(B.y, ob);
    if (a == b) {
      p.shape = Plan::kLoop;
      p.sx = p.ex = right(A);
      use(p, true, band_a, pos_a + 1, {i, -1, abs_of(f_ps_sub(p.ey, p.sy))});
      return p;
    }
    // The sides face each other by comparing box centres. With equal centres both tests are false,
    // so the connector leaves and enters on the left.
    bool leave_right = f_ps_less(mid(A), mid(B)), enter_right = f_ps_less(mid(B), mid(A));
    size_t start_gap = leave_right ? pos_a + 1 : pos_a, end_gap = enter_right ? pos_b + 1 : pos_b;
    int start_side = leave_right ? -1 : 1, end_side = enter_right ? -1 : 1;
    p.sx = leave_right ? right(A) : A.x;
    p.ex = enter_right ? right(B) : B.x;
    // Holds for neighbours in a band: positions 0 and 1 both give gap 1, so one lane is enough.
    // Positions 0 and 2 give gaps 1 and 2, and the connector has to go around below the band.
    if (band_a == band_b && start_gap == end_gap) {
      p.shape = Plan::kNear;
      use(p, true, band_a, start_gap, {i, 0, abs_of(f_ps_sub(p.ey, p.sy))});
      return p;
    }
    if (band_a == band_b) {
      p.shape = Plan::kAround;
      const Rational& o = bands[band_a].bottom;
      use(p, true, band_a, start_gap, {i, start_side, f_ps_sub(o, p.sy)});
      use(p, false, band_a, 0, {i, 0, rational(0)});
      use(p, true, band_a, end_gap, {i, end_side, f_ps_sub(o, p.ey)});
      return p;
    }
    p.shape = Plan::kAcross;
    bool down = band_a < band_b;
    // Intermediate bands are crossed at the gap nearest the midpoint between the two box centres.
    Rational u = f_pm_half(f_ps_add(mid(A), mid(B)));
    const Rational& start_edge = down ? bands[band_a].bottom : bands[band_a].top;
    const Rational& end_edge = down ? bands[band_b].top : bands[band_b].bottom;
    use(p, true, band_a, start_gap, {i, start_side, abs_of(f_ps_sub(start_edge, p.sy))});
    // The channel between two bands is registered under the upper one, hence k going down and k -
    // 1 going up. From band 0 to 2 the lanes are gap of 0, below 0, gap of 1, below 1, gap of 2;
    // from 2 to 0 they are gap of 2, below 1, gap of 1, below 0, gap of 0.
    for (size_t k = band_a; k != band_b;) {
      use(p, false, down ? k : k - 1, 0, {i, 0, rational(0)});
      k = down ? k + 1 : k - 1;
      if (k != band_b) use(p, true, k, crossing(bands[k], u), {i, 0, rational(0)});
    }
    use(p, true, band_b, end_gap, {i, end_side, abs_of(f_ps_sub(end_edge, p.ey))});
    return p;
  }

  void order_lanes() {
    for (Lane& lane : lanes) {
      std::vector<size_t> order(lane.users.size());
      for (size_t j = 0; j < order.size(); ++j) order[j] = j;
      // Short runs stay closest to their own box. Left-side users ascend by key, while right-side
      // keys are negated: keys 10 and 30 become -10 and -30, so 30 comes first and 10 ends up next
      // to the right-hand box. Side 0 falls through to connection order.
      auto sort_key = [&](const User& u) { return u.side > 0 ? f_ps_sub(rational(0), u.key) : u.side == 0 ? rational(0) : u.key; };
      std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        const User& a = lane.users[x];
        const User& b = lane.users[y];
        if (a.side != b.side) return a.side < b.side;
        Rational ka = sort_key(a), kb = sort_key(b);
        if (f_ps_less(ka, kb)) return true;
        if (f_ps_less(kb, ka)) return false;
        return a.connection < b.connection;
      });
      work.spend(static_cast<int64_t>(order.size()));
      lane.position.assign(order.size(), 0);
      // Inverts the permutation, from slot to user into user to slot: an order of 2, 0, 1 gives
      // positions 1, 2, 0.
      for (size_t j = 0; j < order.size(); ++j) lane.position[order[j]] = j;
    }
  }

  // Places lane p of m between two fixed edges. With lo 0, margin 10, pitch 20 and three lanes, hi
  // 100 gives 10, 30, 50; hi 40 leaves room 20, so the step shrinks to 10 and gives 10, 20, 30.
  // When the margins leave no room the step is 0 and the lanes coincide. A single lane is centred
  // first, which also keeps the count from being a zero divisor.
  Rational bounded(const Rational& lo, const Rational& hi, size_t m, size_t p) const {
    if (m == 1) return f_ps_add(lo, f_pm_half(f_ps_sub(hi, lo)));
    Rational count = rational(static_cast<int64_t>(m - 1));
    Rational room = f_ps_sub(f_ps_sub(hi, lo), f_ps_mul(rational(2), margin));
    Rational step = pitch;
    if (f_ps_less(room, f_ps_mul(pitch, count))) step = f_ps_div(max_of(room, rational(0)), count);
    return f_ps_add(f_ps_add(lo, margin), f_ps_mul(step, rational(static_cast<int64_t>(p))));
  }

  // Needs the positions set by order_lanes. Outer gaps and the space below the last band have no
  // far edge, so lanes there keep the full pitch and spread outwards.
  Rational lane_at(size_t lane_index, size_t user) const {
    const Lane& lane = lanes[lane_index];
    size_t m = lane.users.size(), p = lane.position[user];
    Rational P = rational(static_cast<int64_t>(p));
    const Band& band = bands[lane.band];
    if (!lane.vertical) {
      if (lane.band + 1 < bands.size()) return bounded(band.bottom, bands[lane.band + 1].top, m, p);
      return f_ps_add(f_ps_add(band.bottom, margin), f_ps_mul(pitch, P));
    }
    size_t n = band.members.size(), g = lane.gap;
    if (g == 0) {
      Rational e = boxes[band.members[0]].x;
      // Counts back from the box so that x still rises with position. With the edge at 100, margin
      // 10, pitch 5 and three lanes, the positions give 80, 85 and 90.
      return f_ps_sub(e, f_ps_add(margin, f_ps_mul(pitch, rational(static_cast<int64_t>(m - 1 - p)))));
    }
    if (g == n) return f_ps_add(f_ps_add(right(boxes[band.members[n - 1]]), margin), f_ps_mul(pitch, P));
    return bounded(right(boxes[band.members[g - 1]]), boxes[band.members[g]].x, m, p);
  }

  std::vector<Point> route_points(const Plan& p) const {
    std::vector<Point> out{{p.sx, p.sy}};
    auto at = [&](size_t j) { return lane_at(p.lanes[j].first, p.lanes[j].second); };
    if (p.shape == Plan::kLoop || p.shape == Plan::kNear) {
      Rational x = at(0);
      out.push_back({x, p.sy});
      out.push_back({x, p.ey});
    } else {
      out.push_back({at(0), p.sy});
      // Each pass turns into a horizontal lane and out at the next vertical one. Three lanes yield
      // six points in all, counting both ends. Writing the test as q + 2 avoids unsigned
      // wraparound.
      for (size_t q = 0; q + 2 < p.lanes.size(); q += 2) {
        Rational y = at(q + 1);
        out.push_back({at(q), y});
        out.push_back({at(q + 2), y});
      }
      out.push_back({at(p.lanes.size() - 1), p.ey});
    }
    out.push_back({p.ex, p.ey});
    return out;
  }
};

bool same_point(const Point& a, const Point& b) { return equal(a.x, b.x) && equal(a.y, b.y); }
// Also true when the path doubles back along the same line, so such a middle point is dropped too.
bool straight(const Point& a, const Point& b, const Point& c) {
  return (equal(a.x, b.x) && equal(b.x, c.x)) || (equal(a.y, b.y) && equal(b.y, c.y));
}
// Sum of the axis distances, which is the true length of a horizontal or vertical segment and
// needs no square root.
Rational length(const Point& a, const Point& b) { return f_ps_add(abs_of(f_ps_sub(a.x, b.x)), abs_of(f_ps_sub(a.y, b.y))); }
Value point_value(const Point& p) { return seq_node({rat_node(p.x), rat_node(p.y)}); }

// The point at distance r from c on the way to target: from (10, 0) toward (0, 0) with r = 4 it is
// (6, 0). Coinciding points return c, since the division would have a zero divisor.
Point toward(const Point& c, const Point& target, const Rational& r) {
  Rational d = length(c, target);
  if (rt::eq(d.num, Value::integer(0))) return c;
  Rational t = f_ps_div(r, d);
  return {f_ps_add(c.x, f_ps_mul(f_ps_sub(target.x, c.x), t)), f_ps_add(c.y, f_ps_mul(f_ps_sub(target.y, c.y), t))};
}

// Gives a control point of the cubic that equals the quadratic curve with control point c, so the
// rounding is a parabola arc and its coordinates stay rational.
Point two_thirds(const Point& t, const Point& c) {
  Rational k = rational(2, 3);
  return {f_ps_add(t.x, f_ps_mul(f_ps_sub(c.x, t.x), k)), f_ps_add(t.y, f_ps_mul(f_ps_sub(c.y, t.y), k))};
}

}  // namespace

// Drops repeated and collinear points and rounds every corner that is left.
Value f_pk_rounded(const std::vector<Point>& points, const Rational& radius) {
  // The input must hold at least one point, as distinct[0] is read below. A single point yields a
  // geometry with no segments.
  std::vector<Point> distinct;
  for (const Point& p : points) {
    if (distinct.empty() || !same_point(distinct.back(), p)) distinct.push_back(p);
  }
  std::vector<Point> held{distinct[0]};
  for (size_t i = 1; i + 1 < distinct.size(); ++i) {
    // Compares with the last point kept, not the last one seen, so a whole run of collinear points
    // collapses.
    if (!straight(held.back(), distinct[i], distinct[i + 1])) held.push_back(distinct[i]);
  }
  if (distinct.size() > 1) held.push_back(distinct.back());
  ValueList segments;
  for (size_t j = 1; j < held.size(); ++j) {
    const Point& c = held[j];
    if (j + 1 == held.size()) {
      segments.push_back(point_value(c));
      break;
    }
    const Point& a = held[j - 1];
    const Point& b = held[j + 1];
    // Capping the radius at half of both adjoining segments keeps the curves at the two ends of a
    // segment from overlapping: a segment of 10 with radius 8 gives each at most 5.
    Rational r = radius, ha = f_pm_half(length(a, c)), hb = f_pm_half(length(c, b));
    if (f_ps_less(ha, r)) r = ha;
    if (f_ps_less(hb, r)) r = hb;
    Point t1 = toward(c, a, r), t2 = toward(c, b, r);
    segments.push_back(point_value(t1));
    Value cubic = map_node();
    f_pr_set(cubic, "to", point_value(t2));
    f_pr_set(cubic, "via", seq_node({point_value(two_thirds(t1, c)), point_value(two_thirds(t2, c))}));
    segments.push_back(cubic);
  }
  Value geometry = map_node();
  f_pr_set(geometry, "from", point_value(held[0]));
  f_pr_set(geometry, "segments", seq_node(std::move(segments)));
  return geometry;
}

Value f_pk_route(const ValueList& operands, rt::Budget& work) {
  if (operands.size() != 5) rt::fail("a mark's :route takes five operands");
  MaybeRational pitch = f_pk_rat(operands[2]), margin = f_pk_rat(operands[3]), radius = f_pk_rat(operands[4]);
  if (!pitch || !margin || !radius) return null_node();
  Router router{work, {}, {}, {}, {}, {}, *pitch, *margin};
  std::unordered_map<std::string, size_t> named;
  for (const Value& member : f_pk_members(operands[0])) {
    work.spend();
    const Value& m = f_pr_strip(member);
    if (!is_seq(m) || node_items(m).size() != 5) return null_node();
    const ValueList& items = node_items(m);
    Value name = f_pk_written(items[0]);
    MaybeRational x = f_pk_rat(items[1]), y = f_pk_rat(items[2]), w = f_pk_rat(items[3]), h = f_pk_rat(items[4]);
    // One malformed box voids the whole result, whereas a connection that cannot be resolved only
    // yields a null in its own place.
    if (is_null(name) || !x || !y || !w || !h) return null_node();
    // The first box with a name keeps it. A later duplicate cannot be reached by name but still
    // takes its place in a band and shapes the gaps.
    named.try_emplace(std::string(f_pr_text(name)), router.boxes.size());
    router.boxes.push_back({*x, *y, *w, *h});
  }
  router.group_bands();
  struct Endpoint {
    size_t box;
    Rational offset;
  };
  std::vector<std::optional<Plan>> plans;
  for (const Value& connection : f_pk_members(operands[1])) {
    work.spend();
    ValueList members = f_pk_members(connection);
    std::vector<Endpoint> ends;
    for (const Value& end : members) {
      ValueList halves = f_pk_members(end);
      if (halves.size() != 2) continue;
      Value name = f_pr_strip(f_pk_written(halves[0]));
      if (kind(name) != NodeKind::Text) continue;
      auto found = named.find(std::string(f_pr_text(name)));
      MaybeRational offset = f_pk_rat(halves[1]);
      if (found != named.end() && offset) ends.push_back({found->second, *offset});
    }
    // Both counts matter: three members of which one was skipped would also leave two ends. The
    // empty plan keeps the output aligned with the connections.
    if (members.size() == 2 && ends.size() == 2) {
      plans.push_back(router.plan(ends[0].box, ends[0].offset, ends[1].box, ends[1].offset, plans.size()));
    } else {
      plans.push_back(std::nullopt);
    }
  }
  router.order_lanes();
  ValueList out;
  for (const std::optional<Plan>& p : plans) {
    work.spend();
    out.push_back(p ? f_pk_rounded(router.route_points(*p), *radius) : null_node());
  }
  return seq_node(std::move(out));
}

}  // namespace presentation
