// The total order of jsonb values. Kinds rank null, string, number,
// boolean, array, object; containers compare their counts before any item,
// then item by item (objects key and value, in stored key order). At the
// top level only, an empty array sorts below every scalar and a non-empty
// one above. The walk keeps pairs of containers on an explicit stack and
// stops at the first difference.
#include <string_view>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/json.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

int rank(char kind) {
  switch (kind) {
    case 'z': return 0;
    case 's': return 1;
    case 'n': return 2;
    case 't':
    case 'f': return 3;
    case 'a': return 4;
    default: return 5;
  }
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int numeric_order(const Value& x, const Value& y) {
  const Value& xu = rec::numeric::unscaled(x);
  const Value& yu = rec::numeric::unscaled(y);
  const Value& xs = rec::numeric::scale(x);
  const Value& ys = rec::numeric::scale(y);
  if (xu.is_native() && yu.is_native() && xs.is_native() && ys.is_native() && xs.as_native() == ys.as_native()) {
    return xu.as_native() < yu.as_native() ? -1 : (xu.as_native() > yu.as_native() ? 1 : 0);
  }
  return static_cast<int>(f_ty_num_cmp(x, y).as_native());
}

struct Frame {
  const ValueList* x;
  const ValueList* y;
  bool object;
  size_t next;
};

// Compares two values without descending: a result, or 0 with the pair of
// containers pushed when their items decide.
int step(const Value& x, const Value& y, std::vector<Frame>& stack) {
  char kx = jb_kind(x), ky = jb_kind(y);
  int rx = rank(kx), ry = rank(ky);
  if (rx != ry) return rx < ry ? -1 : 1;
  switch (kx) {
    case 's': return sign(rec::jsonb::payload(x).text_view().compare(rec::jsonb::payload(y).text_view()));
    case 'n': return numeric_order(rec::jsonb::payload(x), rec::jsonb::payload(y));
    case 't':
    case 'f': return kx == ky ? 0 : (kx == 'f' ? -1 : 1);
    case 'z': return 0;
    default: break;
  }
  const ValueList& ix = rec::jsonb::payload(x).items();
  const ValueList& iy = rec::jsonb::payload(y).items();
  if (ix.size() != iy.size()) return ix.size() < iy.size() ? -1 : 1;
  if (!ix.empty()) stack.push_back(Frame{&ix, &iy, kx == 'o', 0});
  return 0;
}

}  // namespace

int jb_compare(const Value& a, const Value& b, bool top) {
  if (top) {
    char ka = jb_kind(a), kb = jb_kind(b);
    bool scalar_a = ka != 'a' && ka != 'o', scalar_b = kb != 'a' && kb != 'o';
    if (ka == 'a' && scalar_b) return rec::jsonb::payload(a).items().empty() ? -1 : 1;
    if (kb == 'a' && scalar_a) return rec::jsonb::payload(b).items().empty() ? 1 : -1;
  }
  std::vector<Frame> stack;
  int r = step(a, b, stack);
  while (r == 0 && !stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.x->size()) {
      stack.pop_back();
      continue;
    }
    const Value& x = (*f.x)[f.next];
    const Value& y = (*f.y)[f.next];
    ++f.next;
    if (f.object) {
      r = sign(rec::json_member::key(x).text_view().compare(rec::json_member::key(y).text_view()));
      if (r == 0) r = step(rec::json_member::value(x), rec::json_member::value(y), stack);
    } else {
      r = step(x, y, stack);
    }
  }
  return r;
}

Value f_ty_jb_cmp(const Value& a, const Value& b) { return Value::native(jb_compare(a, b, true)); }
Value f_ty_jb_cmp_in(const Value& a, const Value& b) { return Value::native(jb_compare(a, b, false)); }

Value f_ty_jb_rank_of(const Value& kind) {
  std::string_view k = rt::r_text(kind).text_view();
  return Value::native(rank(k.empty() ? 'o' : k[0]));
}

}  // namespace pg_library
