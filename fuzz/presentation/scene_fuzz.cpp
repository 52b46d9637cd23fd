// Fuzzes the scene graphics: scene plans, marks and meshes. The input is a
// notation document whose root map holds "view" and "subject" (and
// optionally "libraries") for a picture render, and optionally "mesh", a
// map { shape, block, quantum } meshed directly.
//
// Whatever it holds, a render or a mesh either returns or fails with the
// library's own failure; both are deterministic; a scene drawing only floor
// plans keeps each level's outlines inside its own column; and a mesh's
// triangles name only its own vertices.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "notation/arrays.h"
#include "notation/text.h"
#include "presentation/generated/records.h"
#include "presentation/limits.h"
#include "presentation/marks.h"
#include "presentation/presentation.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

namespace pr = presentation;
namespace rec = presentation::records;
using pr::Rational;
using rt::Value;

const Value* entry(const Value& root, std::string_view key) { return rt::node::map_find(root, key); }

template <typename Call>
Value guarded(Call&& call) {
  try {
    return call();
  } catch (const rt::ArgumentError&) {
  } catch (const rt::ProgramError&) {
  }
  return Value();
}

void same(const Value& first, const Value& second) {
  if (first.is_null() != second.is_null()) std::abort();
  if (!first.is_null() && !rt::deep_equal(first, second)) std::abort();
}

// Whether every series of the view is a plan and nothing else is drawn, so
// that the scene's marks are the level groups alone, in level order.
bool plans_only(const Value& view) {
  if (pr::f_pr_has(view, "marks")) return false;
  const Value& series = pr::f_pr_strip(pr::f_pr_get(view, "series"));
  if (!pr::is_seq(series) || pr::node_items(series).empty()) return false;
  for (const Value& s : pr::node_items(series)) {
    if (pr::f_pr_text(pr::f_pr_get(pr::f_pr_strip(s), "mark")) != "plan") return false;
  }
  return true;
}

// Level L of n is drawn in the column [L * w / n, (L + 1) * w / n]: the
// content is scaled to fit the narrower of a column and the height below
// the heading band, and centred in it. Coords are counts of quanta placed
// to the nearest one, so each may stray half a quantum past the column.
// The promise holds only for a non-negative scale: a positive width and a
// height that the band (twice the heading size, when one is set) leaves
// room in.
void check_columns(const Value& view, const Value& scene) {
  if (!plans_only(view)) return;
  const Value& space = pr::f_pr_strip(pr::f_pr_get(view, "space"));
  pr::MaybeRational width = pr::f_ps_rat(pr::f_pr_get(space, "width"));
  pr::MaybeRational height = pr::f_ps_rat(pr::f_pr_get(space, "height"));
  pr::MaybeRational q = pr::f_ps_rat(pr::f_pr_get(pr::f_pr_strip(pr::f_pr_get(view, "precision")), "coordinate"));
  if (!width || !height || !q) return;
  Rational zero = pr::rational(0);
  if (!pr::f_ps_less(zero, *width) || !pr::f_ps_less(zero, *q)) return;
  const Value& lead = pr::f_pr_strip(pr::node_items(pr::f_pr_strip(pr::f_pr_get(view, "series")))[0]);
  pr::MaybeRational size = pr::f_ps_rat(pr::f_pr_get(lead, "size"));
  Rational band = size ? pr::f_ps_mul(pr::rational(2), *size) : zero;
  if (pr::f_ps_less(*height, band) || pr::f_ps_less(*height, zero)) return;

  const Value& marks = pr::f_pr_strip(pr::f_pr_get(scene, "scene"));
  if (!pr::is_seq(marks)) return;
  const rt::ValueList& groups = pr::node_items(marks);
  if (groups.empty()) return;
  Rational cell = pr::f_ps_div(*width, pr::rational(static_cast<int64_t>(groups.size())));
  Rational slack = pr::f_pm_half(*q);
  for (size_t L = 0; L < groups.size(); ++L) {
    Rational left = pr::f_ps_sub(pr::f_ps_mul(pr::rational(static_cast<int64_t>(L)), cell), slack);
    Rational right = pr::f_ps_add(pr::f_ps_mul(pr::rational(static_cast<int64_t>(L + 1)), cell), slack);
    const Value& children = pr::f_pr_strip(pr::f_pr_get(pr::f_pr_strip(groups[L]), "children"));
    if (!pr::is_seq(children)) std::abort();  // every level is a group
    for (const Value& child : pr::node_items(children)) {
      const Value& m = pr::f_pr_strip(child);
      if (pr::f_pr_text(pr::f_pr_get(m, "role")) != "path") continue;
      const Value& coords = pr::f_pr_strip(pr::f_pr_get(m, "coords"));
      if (!text::f_fx_is_array(coords)) std::abort();
      std::vector<std::string> elements = text::f_fx_array(coords).elements;
      for (size_t i = 0; i < elements.size(); i += 2) {
        Rational x = pr::f_ps_mul({rt::decimal_value(elements[i]), Value::integer(1)}, *q);
        if (pr::f_ps_less(x, left) || pr::f_ps_less(right, x)) std::abort();
      }
    }
  }
}

void check_render(const Value& view, const Value& subject, const Value* libraries) {
  rt::ValueList args{view, subject};
  if (libraries) args.push_back(*libraries);
  Value arguments = Value::list(std::move(args));
  Value first = guarded([&] { return pr::run(arguments); });
  Value second = guarded([&] { return pr::run(arguments); });
  same(first, second);
  if (!first.is_null() && pr::is_map(pr::f_pr_strip(view))) check_columns(pr::f_pr_strip(view), first);
}

// A mesh at a whole positive quantum: indices in threes, each naming one
// of the positions' points.
void check_mesh(const Value& m) {
  const Value* shape = entry(m, "shape");
  const Value* block = entry(m, "block");
  const Value* quantum = entry(m, "quantum");
  if (!shape || !block || !quantum || !rt::node::is(*quantum, rt::node::NodeKind::Int)) return;
  pr::MaybeRational q = pr::f_ps_rat(*quantum);
  if (!q || !rt::is_positive(q->num)) return;
  auto mesh = [&] {
    rt::Budget work(pr::kWorkLimit, pr::kWorkMessage);
    return pr::f_pv_mesh(*shape, *block, *q, Value::integer(0), q->num, work);
  };
  Value first = guarded(mesh);
  Value second = guarded(mesh);
  same(first, second);
  if (first.is_null() || first.items().empty()) return;
  size_t points = rec::mesh::positions(first).items().size();
  const rt::ValueList& indices = rec::mesh::indices(first).items();
  if (points % 3 != 0 || indices.size() % 3 != 0) std::abort();
  for (const Value& i : indices) {
    int64_t n = pr::f_pr_int(i);
    if (n < 0 || static_cast<size_t>(n) >= points / 3) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(input) || size > 20000) return 0;
  Value document = guarded([&] { return text::parse(input); });
  if (document.is_null()) return 0;
  const Value& root = rec::document_body::root(rec::document::body(document));
  if (!rt::node::is(root, rt::node::NodeKind::Map)) return 0;
  const Value* view = entry(root, "view");
  const Value* subject = entry(root, "subject");
  if (view && subject) check_render(*view, *subject, entry(root, "libraries"));
  if (const Value* m = entry(root, "mesh")) {
    if (rt::node::is(*m, rt::node::NodeKind::Map)) check_mesh(*m);
  }
  return 0;
}
