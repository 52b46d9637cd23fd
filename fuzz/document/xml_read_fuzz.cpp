// Fuzzes the exchange's XML reader and the package helpers over it. A text
// either reads into a tree or fails with one of the reader's own sentences;
// a tree is never deeper than the reader's bound, its texts are texts, and
// the accessors walk it without failing. Read as a relationships part and
// as core properties, the same text gives relationships, and resolving a
// relative target never climbs out of the package.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/exchange/package/package.h"
#include "document/exchange/package/xml.h"
#include "document/limits.h"
#include "document/records/xml.h"
#include "value/runtime.h"

namespace {

namespace el = velmar::records::xml_element;

bool known_refusal(std::string_view m) {
  return m == "This file is not well-formed XML" || m == "This file holds no XML element" ||
         m == "This file nests its elements too deeply to be read" || m == "This file is too large to read";
}

size_t depth_of(const rt::Value& root) {
  std::vector<std::pair<rt::Value, size_t>> stack{{root, 1}};
  size_t deepest = 0;
  while (!stack.empty()) {
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    if (!el::is(node)) {
      if (!velmar::records::xml_text::is(node)) std::abort();
      continue;
    }
    deepest = std::max(deepest, depth);
    for (const rt::Value& child : el::children_of(node).items()) stack.emplace_back(child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!rt::utf8_valid(input)) return 0;
  rt::Value text = rt::Value::text(input);
  rt::Value root;
  try {
    root = velmar::f_vxp_parse(text);
  } catch (const rt::ArgumentError& e) {
    if (!known_refusal(e.message())) std::abort();
    return 0;
  }
  if (depth_of(root) > velmar::kXmlDepthLimit) std::abort();
  velmar::f_vxp_text(root);
  velmar::f_vxp_descendant(root, rt::Value::text("w:t"));

  rt::Value parts = rt::Value::list({rt::Value::list({rt::Value::text("word/_rels/document.xml.rels"), text}),
                                     rt::Value::list({rt::Value::text("docProps/core.xml"), text})});
  rt::Value rels = velmar::f_vdi_relationships(parts, rt::Value::text("word/"), rt::Value::text("word/document.xml"));
  // A relative target never climbs out of the package; an absolute one
  // ("/…") is kept as written and can only fail to name a part.
  for (const rt::Value& r : rels.items()) {
    if (velmar::records::package_relationship::external(r).as_bool()) continue;
    std::string_view target = velmar::records::package_relationship::target(r).text_view();
    if (target.starts_with("../") || target == "..") {
      rt::Value relative = velmar::f_vdi_join(rt::Value::text("word/"), rt::Value::text(target));
      if (relative.text_view().starts_with("../")) std::abort();
    }
  }
  velmar::f_vdi_core_properties(parts);
  return 0;
}
