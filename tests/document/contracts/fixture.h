// A small contract for transactions and path resolution: a closed document
// map with a union of two block kinds told apart by `kind`, a tuple, open
// and value-ruled maps, and a conforming subject.
#pragma once

#include "support.h"

namespace contracts_test {

inline Value BlockDefinitions() {
  return M({
      {"block", M({{"any-of", S({Ref("block/para"), Ref("block/rule")})}})},
      {"block/para", M({{"closed", B(true)},
                        {"required", S({T("kind"), T("text")})},
                        {"type", Sym("map")},
                        {"fields", M({{"kind", M({{"enum", S({Sym("para")})}})}, {"text", M({{"type", Sym("text")}})}})}})},
      {"block/rule", M({{"closed", B(true)},
                        {"required", S({T("kind")})},
                        {"type", Sym("map")},
                        {"fields", M({{"kind", M({{"enum", S({Sym("rule")})}})}, {"width", M({{"type", Sym("int")}})}})}})},
  });
}

inline Value TestContract() {
  Value defs = BlockDefinitions();
  Value doc = M({{"closed", B(true)},
                 {"required", S({T("conforms"), T("title")})},
                 {"type", Sym("map")},
                 {"fields", M({{"conforms", Ref("reference")},
                               {"title", M({{"min", I(1)}, {"type", Sym("text")}})},
                               {"blocks", M({{"items", Ref("block")}, {"type", Sym("seq")}})},
                               {"pair", M({{"tuple", S({M({{"type", Sym("int")}}), M({{"type", Sym("int")}})})},
                                           {"type", Sym("seq")}})},
                               {"meta", M({{"type", Sym("map")}, {"values", M({{"type", Sym("text")}})}})},
                               {"nested", M({{"type", Sym("map")}, {"values", Ref("block")}})},
                               {"open", M({{"type", Sym("map")}})},
                               {"mark", M({{"type", Sym("tagged")}})}})}});
  ValueList pairs = node::map_pairs(defs);
  pairs.push_back(node::pair(T("doc"), doc));
  pairs.push_back(node::pair(T("reference"),
                             M({{"content", M({{"min", I(1)}, {"type", Sym("text")}})},
                                {"tag", I(70103)},
                                {"type", Sym("tagged")}})));
  return Contract(Ref("doc"), node::map(std::move(pairs)));
}

inline Value Para(const char* text) { return M({{"kind", Sym("para")}, {"text", T(text)}}); }
inline Value Rule(int64_t width) { return M({{"kind", Sym("rule")}, {"width", I(width)}}); }

// A conforming subject, its keys deliberately out of canonical order.
inline Value TestSubject() {
  return M({{"title", T("Notes")},
            {"conforms", Reference("vocab/test/v0")},
            {"blocks", S({Para("a"), Rule(2)})},
            {"pair", S({I(1), I(2)})},
            {"meta", M({{"a", T("x")}})}});
}

}  // namespace contracts_test
