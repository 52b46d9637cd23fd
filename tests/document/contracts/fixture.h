// A small contract for transactions and path resolution: a closed document
// map with a union of two block kinds told apart by `kind`, a tuple, open
// and value-ruled maps, and a conforming subject.
#pragma once

#include "support.h"

namespace contracts_test {

// The names carry meaning: a union narrows only if its members are refs named below the union
// itself, here block/ under `block`, and if each member's `kind` admits a symbol of its own.
// Renaming a member or reusing a symbol would stop the narrowing that the path tests rely on.
inline Value BlockDefinitions() {
  return M({
      {"block", M({{"any-of", S({Ref("block/para"), Ref("block/rule")})}})},
      {"block/para", M({{"closed", B(true)},
                        {"required", S({tx("kind"), tx("text")})},
                        {"type", sym("map")},
                        {"fields", M({{"kind", M({{"enum", S({sym("para")})}})}, {"text", M({{"type", sym("text")}})}})}})},
      {"block/rule", M({{"closed", B(true)},
                        {"required", S({tx("kind")})},
                        {"type", sym("map")},
                        {"fields", M({{"kind", M({{"enum", S({sym("rule")})}})}, {"width", M({{"type", sym("int")}})}})}})},
  });
}

// The root is closed and requires just `conforms` and `title`. The other fields are optional and
// each gives path resolution a different place to meet: a sequence of unions, a two-item tuple,
// maps ruled by `values`, a map with no rules for its keys, and a tag.
inline Value TestContract() {
  Value defs = BlockDefinitions();
  Value doc = M({{"closed", B(true)},
                 {"required", S({tx("conforms"), tx("title")})},
                 {"type", sym("map")},
                 {"fields", M({{"conforms", Ref("reference")},
                               {"title", M({{"min", I(1)}, {"type", sym("text")}})},
                               {"blocks", M({{"items", Ref("block")}, {"type", sym("seq")}})},
                               {"pair", M({{"tuple", S({M({{"type", sym("int")}}), M({{"type", sym("int")}})})},
                                           {"type", sym("seq")}})},
                               {"meta", M({{"type", sym("map")}, {"values", M({{"type", sym("text")}})}})},
                               {"nested", M({{"type", sym("map")}, {"values", Ref("block")}})},
                               {"open", M({{"type", sym("map")}})},
                               {"mark", M({{"type", sym("tagged")}})}})}});
  // The block definitions are copied into one list with `doc` and `reference`, since every ref is
  // looked up by name in a single definitions map.
  ValueList pairs = node::map_pairs(defs);
  pairs.push_back(node::pair(tx("doc"), doc));
  pairs.push_back(node::pair(tx("reference"),
                             M({{"content", M({{"min", I(1)}, {"type", sym("text")}})},
                                {"tag", I(70103)},
                                {"type", sym("tagged")}})));
  // The root is itself a ref, so locating the empty path yields Ref("doc") and not the map rule
  // behind it.
  return Contract(Ref("doc"), node::map(std::move(pairs)));
}

inline Value Para(const char* text) { return M({{"kind", sym("para")}, {"text", tx(text)}}); }
// Any integer satisfies the contract, negative ones included, because `width` has a type and no
// bounds.
inline Value Rule(int64_t width) { return M({{"kind", sym("rule")}, {"width", I(width)}}); }

// A conforming subject, its keys deliberately out of canonical order.
inline Value TestSubject() {
  // Position 0 of `blocks` is a para and position 1 a rule, and the path tests depend on that
  // order. `nested`, `open` and `mark` are left out, so paths into them go through places that
  // have no value yet.
  return M({{"title", tx("Notes")},
            {"conforms", Reference("vocab/test/v0")},
            {"blocks", S({Para("a"), Rule(2)})},
            {"pair", S({I(1), I(2)})},
            {"meta", M({{"a", tx("x")}})}});
}

}  // namespace contracts_test
