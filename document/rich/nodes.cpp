// Checked readers of value nodes (see nodes.h). Shapes are tested on every
// read; lookups that find nothing hand out one immortal absent node.
#include "document/rich/nodes.h"

#include "value/runtime.h"

namespace velmar::rich {

namespace node = rt::node;

const Value& make_absent_node() {
  static const Value absent = [] {
    Value v = node::absent();
    rt::make_immortal(v);
    return v;
  }();
  return absent;
}

const Value& get_raw(const Value& n, std::string_view key) noexcept {
  const ValueList* pairs = map_pairs(strip(n));
  if (!pairs) return absent_node();
  for (const Value& p : *pairs) {
    const Value* k = pair_key(p);
    if (k && same_text(k->text_view(), key)) return p.items()[1];
  }
  return absent_node();
}

const Value& get(const Value& n, std::string_view key) noexcept { return strip(get_raw(n, key)); }

void get_fields(const Value& n, const std::string_view* keys, size_t count, const Value** out) noexcept {
  const Value* absent = &absent_node();
  for (size_t i = 0; i < count; ++i) out[i] = absent;
  const ValueList* pairs = map_pairs(strip(n));
  if (!pairs) return;
  uint64_t missing = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;  // keys not yet found
  for (const Value& p : *pairs) {
    const Value* k = pair_key(p);
    if (!k) continue;
    std::string_view key = k->text_view();
    for (size_t i = 0; i < count; ++i) {
      if ((missing >> i & 1) && same_text(keys[i], key)) {
        out[i] = &strip(p.items()[1]);
        missing &= ~(uint64_t{1} << i);
        break;
      }
    }
    if (missing == 0) break;
  }
}

bool has(const Value& n, std::string_view key) noexcept { return !is_kind(get_raw(n, key), node::NodeKind::Absent); }

bool entry_key(const Value& target, std::string_view root, std::string_view& key) noexcept {
  // f_vg_split on "." must give exactly [root, key].
  std::string_view t = target.text_view();
  size_t dot = t.find('.');
  if (dot == std::string_view::npos || t.find('.', dot + 1) != std::string_view::npos) return false;
  if (t.substr(0, dot) != root) return false;
  key = t.substr(dot + 1);
  return true;
}

bool int_value(const Value& n, Value& out) {
  if (!is_kind(n, node::NodeKind::Int) || n.items().size() < 2) return false;
  out = rt::r_decimal(n.items()[1]);
  return true;
}

}  // namespace velmar::rich
