// Floor plans: the shapes of a subject block (planar polygons in three
// dimensions and their extrusions) cut at each level of a levels projection
// and projected on the plan plane. Each level is one column of the scene,
// all at one scale, with its outlines, the labels of the rows owning them
// and an optional heading. The same shape section answers the :section
// operator; the polygon centroid answers :centroid.
//
// Exact throughout. Every row, shape and point spends from the render's work
// budget; rings and points are bounded by the mesh limits as they are read.
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// One shape as the plan sees it: its rings projected on the plan plane, and its lowest and highest
// value along the up axis. The heights are kept apart because the projection drops them and the
// level test needs both ends.
struct Section {
  std::vector<std::vector<Point>> rings;
  Rational low, high;
};

// up is the index, 0 to 2, of the coordinate that measures height; left flips the sign of the
// second plan coordinate.
struct Axis {
  int up = 2;
  bool left = false;
};

void require(bool condition, const char* message) {
  if (!condition) rt::fail(message);
}

// Drops the up coordinate and takes the other two in cyclic order, which keeps the orientation the
// same for each axis: up 2 gives (p[0], p[1]), up 1 gives (p[2], p[0]), up 0 gives (p[1], p[2]). A
// left-handed frame negates the second value, so (3, 4, 5) with up 2 becomes (3, -4). p must have
// three entries.
Point above(const std::vector<Rational>& p, const Axis& axis) {
  Rational a = p[static_cast<size_t>((axis.up + 1) % 3)], b = p[static_cast<size_t>((axis.up + 2) % 3)];
  if (axis.left) b = f_ps_sub(rational(0), b);
  return {a, b};
}

// Orders points by x, then by y, so the least and greatest points of a collinear ring are its two
// ends, even when all x values are equal.
bool before(const Point& p, const Point& q) {
  if (f_ps_less(p.x, q.x)) return true;
  if (f_ps_less(q.x, p.x)) return false;
  return f_ps_less(p.y, q.y);
}

bool zero(const Rational& r) { return rt::eq(r.num, Value::integer(0)); }

// Whether another listed name is an extrusion of this shape.
bool beside(std::string_view name, const std::vector<std::string>& listed, const Value& block) {
  for (const std::string& other : listed) {
    if (other == name) continue;
    const Value& entry = f_pr_get(block, other);
    if (f_pr_text(f_pr_get(entry, "form")) == "extrusion" && f_pr_text(f_pr_get(entry, "base")) == name) return true;
  }
  return false;
}

// Gives the plan section of one shape, or nothing when it is not to be drawn: a base whose
// extrusion is also listed (the extrusion stands for both), an entry without a frame or in another
// one, an unknown form, a ring of fewer than three points. Callers treat nothing as a skip, not as
// an error.
std::optional<Section> shape_section(std::string_view name, const std::vector<std::string>& listed, const Value& block,
                                     std::string_view frame, const Axis& axis, rt::Budget& work) {
  if (beside(name, listed, block)) return std::nullopt;
  const Value& entry = f_pr_strip(f_pr_get(block, name));
  if (!is_map(entry)) return std::nullopt;
  std::string_view own = f_pr_text(f_pr_get(entry, "frame"));
  if (own.empty() || own != frame) return std::nullopt;
  std::string_view form = f_pr_text(f_pr_get(entry, "form"));
  Value polygon = entry;
  std::optional<std::vector<Rational>> vector;
  if (form == "extrusion") {
    // An extrusion takes its rings from its base, which must itself be a polygon, so an extrusion
    // of an extrusion yields nothing.
    polygon = f_pr_strip(f_pr_get(block, f_pr_text(f_pr_get(entry, "base"))));
    if (f_pr_text(f_pr_get(polygon, "form")) != "polygon") return std::nullopt;
    vector = f_pv_point(f_pr_get(entry, "vector"));
    if (!vector) return std::nullopt;
  } else if (form != "polygon") {
    return std::nullopt;
  }
  Section s;
  MaybeRational low, high;
  size_t u = static_cast<size_t>(axis.up);
  for (const auto& ring : f_pv_rings(polygon, work)) {
    if (ring.size() < 3) return std::nullopt;
    s.rings.emplace_back();
    for (const auto& p : ring) {
      // Notes the base height and, for an extrusion, the height the point is carried to, so the
      // range holds whichever way the vector runs: a base at 0 with a vector of 3 spans 0 to 3,
      // with -3 it spans -3 to 0.
      f_pn_note(low, high, p[u]);
      if (vector) f_pn_note(low, high, f_ps_add(p[u], (*vector)[u]));
      s.rings.back().push_back(above(p, axis));
    }
  }
  // low is still unset when the polygon gave no points; leaving here also guarantees that rings[0]
  // exists below.
  if (!low) return std::nullopt;
  s.low = *low, s.high = *high;
  if (vector) {
    const std::vector<Point>& first = s.rings[0];
    // Sums the cross products of neighbouring points, which is twice the signed area of the first
    // ring seen from above. Zero is taken to mean that the base stands on edge, so its own outline
    // would enclose nothing.
    Rational area = rational(0);
    for (size_t i = 0; i < first.size(); ++i) {
      const Point& p = first[i];
      const Point& q = first[(i + 1) % first.size()];
      area = f_ps_add(area, f_ps_sub(f_ps_mul(p.x, q.y), f_ps_mul(q.x, p.y)));
    }
    if (zero(area)) {
      Point v = above(*vector, axis);
      if (zero(v.x) && zero(v.y)) return std::nullopt;
      Point least = first[0], most = first[0];
      for (const Point& p : first) {
        if (before(p, least)) least = p;
        if (before(most, p)) most = p;
      }
      auto plus = [&](const Point& p) { return Point{f_ps_add(p.x, v.x), f_ps_add(p.y, v.y)}; };
      // Replaces the flat ring with the parallelogram it sweeps: a base from (0, 0) to (4, 0) with
      // a plan vector of (0, 1) becomes (0, 0), (4, 0), (4, 1), (0, 1). least and most are copies
      // of points, because this assignment destroys the ring that first refers to.
      s.rings = {{least, most, plus(most), plus(least)}};
    }
  }
  return s;
}

Value point_node(const Point& p) { return seq_node({rat_node(p.x), rat_node(p.y)}); }

// Holds references to the caller's values, so an instance must not outlive them; f_pn_plans makes
// one and draws with it in a single expression.
struct Plans {
  const Value& subject;
  const Value& projections;
  const Value& quantum;
  rt::Budget& work;

  static std::string_view text(const Value& series, std::string_view key) { return f_pr_text(f_pr_get(series, key)); }

  // Fails the render at the first setting that is missing or malformed. draw runs it on each plan
  // series before reading any rows, and later steps depend on it: the cut is dereferenced without
  // a test, and axis reads any :up other than x or y as z.
  void check(const Value& s, std::string_view levels) const {
    require(!text(s, "keyed-by").empty() && !text(s, "shapes").empty(), "a :plan series requires :keyed-by and :shapes");
    const Value& l = f_pr_strip(f_pr_get(s, "levels"));
    require(has_tag(l, kReference) && f_pr_prefix(f_pr_text(l), "projections."), "a :plan series requires :levels, a projection");
    require(f_pr_text(l) == levels, "every :plan series of a scene names the same :levels");
    require(f_pr_has(projections, f_pr_tail(f_pr_text(l), "projections.")), "unknown plan levels projection");
    require(!text(s, "elevation").empty(), "a :plan series requires :elevation");
    require(f_ps_rat(f_pr_get(s, "cut")).has_value(), "a :plan series requires :cut, a number");
    std::string_view up = text(s, "up");
    require(up == "x" || up == "y" || up == "z", "a :plan series requires :up :x, :y or :z");
    std::string_view hand = text(s, "handedness");
    require(hand.empty() || hand == "right" || hand == "left", "a :plan series' :handedness is :right or :left");
    if (!text(s, "label").empty() || !text(s, "heading").empty()) {
      require(f_ps_rat(f_pr_get(s, "size")).has_value() && f_pr_has(s, "font") &&
                  is_map(f_pr_strip(f_pr_get(s, "label-style"))),
              "a :plan :label or :heading requires :font, :size and :label-style");
    }
  }

  Value block(const Value& s) const {
    const Value& in = f_pr_strip(f_pr_get(s, "in"));
    require(has_tag(in, kReference) && f_pr_prefix(f_pr_text(in), "subject."), "a :plan series' :in must name a block of the subject");
    Value found = f_pr_strip(f_pr_path(subject, f_pr_tail(f_pr_text(in), "subject.")));
    require(is_map(found), "a :plan series' :in names a block its shapes are looked up in");
    return found;
  }

  const ValueList& rows(const Value& s) const {
    std::string_view of = text(s, "of");
    require(f_pr_prefix(of, "projections."), "a :plan series draws a projection");
    std::string_view name = f_pr_tail(of, "projections.");
    require(f_pr_has(projections, name), "unknown plan projection");
    return f_pr_list(f_pr_strip(f_pr_get(projections, name)));
  }

  static std::vector<std::string> listed(const Value& s, const Value& row) {
    std::vector<std::string> names;
    for (const Value& item : f_pr_list(f_pr_strip(f_pr_row_field(row, text(s, "shapes"))))) names.emplace_back(f_pr_text(item));
    return names;
  }

  static Axis axis(const Value& s) {
    std::string_view up = text(s, "up");
    return {up == "y" ? 1 : up == "x" ? 0 : 2, text(s, "handedness") == "left"};
  }

  // style is the whole series: its font and size are copied first and the pairs of its label-style
  // map are set after them. check has already demanded all three when a label or heading is named.
  Value text_mark(const Rational& x, const Rational& y, std::string_view anchor, std::string_view content,
                  const Value& style) const {
    Value mark = f_pm_role("text");
    f_pr_set(mark, "x", f_ps_decimal(x, quantum));
    f_pr_set(mark, "y", f_ps_decimal(y, quantum));
    f_pr_set(mark, "anchor", symbol_node(anchor));
    f_pr_set(mark, "content", text_node(content));
    f_pr_set(mark, "font", f_pr_get(style, "font"));
    f_pr_set(mark, "size", f_pr_get(style, "size"));
    const Value& extra = f_pr_strip(f_pr_get(style, "label-style"));
    if (is_map(extra)) {
      for (const Value& pair : node_items(extra)) f_pr_set(mark, pair_key(pair), pair_value(pair));
    }
    return mark;
  }

  // Builds one path mark from the rings of one section. Each point adds one op and two coords, and
  // an op without coords follows each ring that has points, so both arrays must be filled in step:
  // a ring of four points gives ops 0, 1, 1, 1, 5 and eight coords.
  Value outline(const std::vector<std::vector<Point>>& rings, const Value& s, const Value& row, const Value& transform,
                int64_t level, const Rational& q) const {
    std::vector<Value> ops, coords;
    Value k = Value::integer(level);
    for (const auto& ring : rings) {
      for (size_t i = 0; i < ring.size(); ++i) {
        work.spend();
        ops.push_back(Value::integer(i == 0 ? 0 : 1));
        Point p = f_pn_at(transform, k, ring[i]);
        coords.push_back(f_ps_place(p.x, q));
        coords.push_back(f_ps_place(p.y, q));
      }
      if (!ring.empty()) ops.push_back(Value::integer(5));
    }
    Value mark = f_pm_role("path");
    f_pr_set(mark, "ops", f_pm_array(ops, 1));
    f_pr_set(mark, "coords", f_pm_array(coords, 4));
    const Value& fill = f_pr_strip(f_pr_get(s, "fill"));
    if (is_map(fill)) {
      // The series' fill serves all its rows, so it is copied before the rule and a row's tint are
      // written into it; otherwise one row's paint would carry over to the next. Even-odd filling
      // lets an inner ring cut a hole whichever way its points run.
      Value copy = f_pr_copy(fill);
      f_pr_set(copy, "rule", symbol_node("evenodd"));
      std::string_view tint = text(s, "tint");
      if (!tint.empty()) {
        Value value = f_pr_row_field(row, tint);
        if (!f_pr_text(value).empty()) f_pr_set(copy, "paint", value);
      }
      f_pr_set(mark, "fill", copy);
    }
    if (f_pr_has(s, "stroke")) f_pr_set(mark, "stroke", f_pr_get(s, "stroke"));
    return mark;
  }

  // Works in passes: check the series, collect the levels, find the common frame, section the
  // shapes once, sort them into levels while measuring the extent, then place everything. The
  // extent must be complete before the first mark is made, because the one scale depends on it.
  // The scene must hold at least one plan series, as the first supplies the levels, elevation,
  // heading and heading size for all.
  ValueList draw(const Value& scene) {
    std::vector<Value> series;
    for (const Value& s : f_pr_list(f_pr_strip(f_pr_get(scene, "series")))) {
      if (text(f_pr_strip(s), "mark") == "plan") series.push_back(f_pr_strip(s));
    }
    const Value& lead = series[0];
    std::string levels_ref(text(lead, "levels"));
    for (const Value& s : series) check(s, levels_ref);
    struct Level {
      Value row;
      Rational elevation;
    };
    std::vector<Level> levels;
    for (const Value& row : f_pr_list(f_pr_strip(f_pr_get(projections, f_pr_tail(levels_ref, "projections."))))) {
      work.spend();
      // A row whose elevation is not a number gets no column, and so does not narrow the others.
      if (MaybeRational e = f_ps_rat(f_pr_row_field(row, text(lead, "elevation")))) levels.push_back({row, *e});
    }
    std::string frame;
    // Settles on the frame of the first listed shape that has one, in series and row order;
    // shape_section then leaves out shapes of any other frame. Bases covered by their extrusion
    // are passed over, as they would not be drawn.
    for (const Value& s : series) {
      if (!frame.empty()) break;
      Value b = block(s);
      for (const Value& row : rows(s)) {
        std::vector<std::string> names = listed(s, row);
        for (const std::string& name : names) {
          work.spend();
          if (beside(name, names, b)) continue;
          const Value& entry = f_pr_strip(f_pr_get(b, name));
          if (is_map(entry) && !f_pr_text(f_pr_get(entry, "frame")).empty()) {
            frame = f_pr_text(f_pr_get(entry, "frame"));
            break;
          }
        }
        if (!frame.empty()) break;
      }
    }
    // series points into the series vector, which must not change size from here on. The entries
    // below point into records in the same way, which is why records is filled completely before
    // any entry is made.
    struct Record {
      const Value* series;
      Value row;
      std::vector<Section> sections;
      Rational cut;
    };
    std::vector<Record> records;
    for (const Value& s : series) {
      Value b = block(s);
      Rational cut = *f_ps_rat(f_pr_get(s, "cut"));
      Axis a = axis(s);
      for (const Value& row : rows(s)) {
        Record r{&s, row, {}, cut};
        std::vector<std::string> names = listed(s, row);
        for (const std::string& name : names) {
          work.spend();
          if (std::optional<Section> sec = shape_section(name, names, b, frame, a, work)) r.sections.push_back(std::move(*sec));
        }
        records.push_back(std::move(r));
      }
    }
    struct Entry {
      const Record* record;
      std::vector<const Section*> kept;
    };
    std::vector<std::vector<Entry>> per_level(levels.size());
    MaybeRational low_x, high_x, low_y, high_y;
    for (size_t L = 0; L < levels.size(); ++L) {
      const Rational& e = levels[L].elevation;
      for (const Record& r : records) {
        Entry entry{&r, {}};
        for (const Section& sec : r.sections) {
          work.spend();
          // Keeps a section when its height range meets the range from e to e + cut, ends
          // included. At elevation 3 with a cut of 1, a shape from 3 to 6 stays and one starting
          // at 5 goes; a shape from 0 to 3 also stays, since it touches 3.
          if (f_ps_less(f_ps_add(e, r.cut), sec.low) || f_ps_less(sec.high, e)) continue;
          entry.kept.push_back(&sec);
          for (const auto& ring : sec.rings) {
            for (const Point& p : ring) {
              f_pn_note(low_x, high_x, p.x);
              f_pn_note(low_y, high_y, p.y);
            }
          }
        }
        if (!entry.kept.empty()) per_level[L].push_back(std::move(entry));
      }
    }
    // Nothing was kept at any level, so there are no groups and :space is not checked. Past this
    // point at least one level exists, so the division by their number cannot be by zero.
    if (!low_x) return {};
    const Value& space = f_pr_strip(f_pr_get(scene, "space"));
    MaybeRational width = f_ps_rat(f_pr_get(space, "width")), height = f_ps_rat(f_pr_get(space, "height"));
    require(width && height, "a :plan scene requires a numeric :space.width and :space.height");
    Rational cell = f_ps_div(*width, rational(static_cast<int64_t>(levels.size())));
    Rational dx = f_ps_sub(*high_x, *low_x), dy = f_ps_sub(*high_y, *low_y);
    // A drawing without extent in one direction, such as a straight line, would make the scale
    // divide by zero; 1 stands in for it.
    if (zero(dx)) dx = rational(1);
    if (zero(dy)) dy = rational(1);
    std::string_view heading = text(lead, "heading");
    MaybeRational size = f_ps_rat(f_pr_get(lead, "size"));
    // One level with heading text is enough to reserve the band in all columns, so the drawings
    // stay in line. Without a numeric size no heading is drawn.
    bool headed = false;
    if (!heading.empty() && size) {
      for (const Level& l : levels) headed = headed || kind(f_pr_strip(f_pr_row_field(l.row, heading))) == NodeKind::Text;
    }
    Rational band = headed ? f_ps_mul(rational(2), *size) : rational(0);
    Rational sx = f_ps_div(cell, dx), sy = f_ps_div(f_ps_sub(*height, band), dy);
    // The smaller ratio fits both ways. A width of 1000 over 4 levels gives cells of 250, which
    // with dx 10 is 25 per unit; a height of 300 less a band of 20, over dy 8, is 35, so the scale
    // is 25.
    Rational scale = f_ps_less(sy, sx) ? sy : sx;
    Value transform = Value::list({rational_list(cell), rational_list(dx), rational_list(dy), rational_list(scale),
                                   rational_list(*low_x), rational_list(*high_y), rational_list(band),
                                   rational_list(*height)});
    Rational q = *f_ps_rat(quantum);
    ValueList groups;
    for (size_t L = 0; L < levels.size(); ++L) {
      ValueList children;
      int64_t U = static_cast<int64_t>(L);
      if (headed) {
        Value h = f_pr_strip(f_pr_row_field(levels[L].row, heading));
        if (kind(h) == NodeKind::Text) {
          children.push_back(text_mark(f_ps_mul(rational(U), cell), *size, "start", f_pr_text(h), lead));
        }
      }
      for (const Entry& entry : per_level[L]) {
        const Value& s = *entry.record->series;
        for (const Section* sec : entry.kept) children.push_back(outline(sec->rings, s, entry.record->row, transform, U, q));
        std::string_view label = text(s, "label");
        if (label.empty()) continue;
        Value content = f_pr_strip(f_pr_row_field(entry.record->row, label));
        // A row gets one label per level, however many of its shapes are kept there, at the centre
        // of the first ring of the first one. kept[0] exists because entries with nothing kept are
        // not stored.
        const std::vector<Point>& first = entry.kept[0]->rings[0];
        if (kind(content) != NodeKind::Text || first.empty()) continue;
        Point at = f_pn_at(transform, Value::integer(U), f_pn_centre(first));
        children.push_back(text_mark(at.x, at.y, "middle", f_pr_text(content), s));
      }
      // A level with nothing to show still yields a group, so groups and levels keep matching
      // positions.
      Value group = f_pm_role("group");
      f_pr_set(group, "children", seq_node(std::move(children)));
      groups.push_back(group);
    }
    return groups;
  }
};

}  // namespace

// Area centroid of a closed ring. area is twice the signed area, so the usual divisor of six times
// the area becomes three_a; the sign cancels, so the ring's direction does not matter. The square
// (0, 0), (2, 0), (2, 2), (0, 2) gives area 8 and sx 24, so x is 24 / 24 = 1. With zero area the
// mean of the corners is used instead. points must not be empty.
Point f_pn_centre(const std::vector<Point>& points) {
  size_t n = points.size();
  Rational area = rational(0), sx = rational(0), sy = rational(0), mx = rational(0), my = rational(0);
  for (size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % n];
    Rational c = f_ps_sub(f_ps_mul(p.x, q.y), f_ps_mul(q.x, p.y));
    area = f_ps_add(area, c);
    sx = f_ps_add(sx, f_ps_mul(f_ps_add(p.x, q.x), c));
    sy = f_ps_add(sy, f_ps_mul(f_ps_add(p.y, q.y), c));
    mx = f_ps_add(mx, p.x);
    my = f_ps_add(my, p.y);
  }
  if (zero(area)) {
    Rational count = rational(static_cast<int64_t>(n));
    return {f_ps_div(mx, count), f_ps_div(my, count)};
  }
  Rational three_a = f_ps_mul(rational(3), area);
  return {f_ps_div(sx, three_a), f_ps_div(sy, three_a)};
}

ValueList f_pn_plans(const Value& scene, const Value& subject, const Value& projections, const Value& quantum,
                     rt::Budget& work) {
  return Plans{subject, projections, quantum, work}.draw(f_pr_strip(scene));
}

// Operands are the shape names, the map of shapes, the up axis, the lower and upper height and
// optionally the handedness. A wrong number of operands fails the render, while an unusable value
// yields an empty list. The result has one item per kept shape, each a list of rings of [x, y]
// points, without the names.
Value f_pk_section(const ValueList& operands, rt::Budget& work) {
  if (operands.size() != 5 && operands.size() != 6) rt::fail("a mark's :section takes five arguments or six");
  std::vector<std::string> names;
  for (const Value& item : f_pr_list(f_pr_strip(operands[0]))) {
    const Value& n = f_pr_strip(item);
    names.emplace_back(kind(n) == NodeKind::Text || has_tag(n, kSymbol) ? f_pr_text(n) : "");
  }
  const Value& shapes = f_pr_strip(operands[1]);
  std::string_view up = f_pr_text(operands[2]);
  MaybeRational lower = f_pk_rat(operands[3]), upper = f_pk_rat(operands[4]);
  std::string_view hand = operands.size() == 6 ? f_pr_text(operands[5]) : "right";
  if (!is_map(shapes) || (up != "x" && up != "y" && up != "z") || !lower || !upper || (hand != "left" && hand != "right")) {
    return seq_node({});
  }
  Axis axis{up == "x" ? 0 : up == "y" ? 1 : 2, hand == "left"};
  std::string frame;
  for (const std::string& name : names) {
    if (!frame.empty()) break;
    if (name.empty()) continue;
    const Value& entry = f_pr_strip(f_pr_get(shapes, name));
    if (is_map(entry)) frame = f_pr_text(f_pr_get(entry, "frame"));
  }
  ValueList kept;
  for (const std::string& name : names) {
    work.spend();
    if (name.empty()) continue;
    std::optional<Section> s = shape_section(name, names, shapes, frame, axis, work);
    // Both bounds count as inside: with a range of 1 to 2, a shape from 2 to 5 is kept.
    if (!s || f_ps_less(*upper, s->low) || f_ps_less(s->high, *lower)) continue;
    ValueList rings;
    for (const auto& ring : s->rings) {
      ValueList points;
      for (const Point& p : ring) points.push_back(point_node(p));
      rings.push_back(seq_node(std::move(points)));
    }
    kept.push_back(seq_node(std::move(rings)));
  }
  return seq_node(std::move(kept));
}

}  // namespace presentation
