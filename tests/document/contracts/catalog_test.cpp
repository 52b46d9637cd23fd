// The vocabulary catalog as data: the frame of its three entries, the
// counts of definitions, rules and codes, that every reference resolves
// within its own contract and every definition is reached, the shape of the
// rules, the shared definitions, and a few literals written out in full
// where the order of keys is easy to get wrong.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/contracts/catalog.h"
#include "document/contracts/catalog_source.h"
#include "document/records/contract.h"
#include "digest/digest.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {
namespace {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

std::string text_of(const Value& text_node) { return std::string(node::payload(text_node).text_view()); }

// The catalog's entries in their order.
enum Vocabulary : size_t { kRichDocument = 0, kSpreadsheet = 1, kGraphic = 2 };

const Value& entry(size_t i) {
  static const Value& catalog = *new Value(f_vc_catalog());  // never destroyed, as the catalogue itself
  return catalog.items().at(i);
}
// In place: the catalogue holds it for the whole run.
const Value& contract_of(size_t i) { return rt::item_at(entry(i), records::catalog_entry::kContract); }
const Value& definitions_of(size_t i) { return *node::map_find(contract_of(i), "definitions"); }

// What the rule language's walk meets in one contract: every rule node, the
// depth of the deepest below its top rule, the rule keys used, and the names
// that `ref` rules give.
struct Walk {
  size_t rules = 0;
  size_t deepest = 0;
  std::set<std::string> keys;
  std::multiset<std::string> refs;
  std::vector<std::string> faults;
};

void walk(const Value& top, Walk& w) {
  std::vector<std::pair<const Value*, size_t>> stack{{&top, 0}};
  while (!stack.empty()) {
    const Value* rule = stack.back().first;
    const size_t depth = stack.back().second;
    stack.pop_back();
    ++w.rules;
    w.deepest = std::max(w.deepest, depth);
    if (!node::is(*rule, node::NodeKind::Map)) {
      w.faults.push_back("a rule that is no map");
      continue;
    }
    auto push = [&](const Value& child) { stack.push_back({&child, depth + 1}); };
    for (const Value& pair : node::map_pairs(*rule)) {
      const Value& key = node::pair_key(pair);
      const Value& value = node::pair_value(pair);
      std::string k = text_of(key);
      w.keys.insert(k);
      if (k == "ref") {
        w.refs.insert(text_of(value));
        if (node::map_pairs(*rule).size() != 1) w.faults.push_back("ref with siblings");
      } else if (k == "any-of" || k == "all-of" || k == "tuple") {
        for (const Value& child : node::seq_items(value)) push(child);
      } else if (k == "items" || k == "values" || k == "content") {
        push(value);
      } else if (k == "fields") {
        for (const Value& field : node::map_pairs(value)) push(node::pair_value(field));
      } else if (k == "closed") {
        if (!node::payload(value).as_bool()) w.faults.push_back("closed false");
      } else if (k == "required") {
        const Value* fields = node::map_find(*rule, "fields");
        for (const Value& name : node::seq_items(value)) {
          if (!fields || !node::map_find(*fields, text_of(name))) w.faults.push_back("required " + text_of(name));
        }
      }
    }
  }
}

struct Expected {
  const char* vocabulary;
  size_t definitions, rules, codes;
};

const Expected kExpected[] = {
    {"vocab/rich-document/v0", 99, 793, 86},
    {"vocab/spreadsheet/v0", 64, 305, 14},
    {"vocab/graphic/v0", 39, 289, 17},
};

TEST(Catalog, EntriesCountsAndReferences) {
  Value catalog = f_vc_catalog();
  ASSERT_EQ(catalog.items().size(), 3u);
  const std::set<std::string> rule_keys = {"ref",     "type",   "enum",   "required", "fields", "values", "items",
                                           "content", "any-of", "all-of", "tuple",    "min",    "max",    "tag",
                                           "closed"};
  for (size_t i = 0; i < 3; ++i) {
    const Expected& e = kExpected[i];
    SCOPED_TRACE(e.vocabulary);
    const ValueList& slots = entry(i).items();
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].text_view(), e.vocabulary);
    EXPECT_EQ(node::map_pairs(contract_of(i)).size(), 2u);
    EXPECT_EQ(text_of(node::pair_key(node::map_pairs(contract_of(i))[0])), "root");
    EXPECT_EQ(slots[3].items().size(), e.codes);

    const ValueList& defs = node::map_pairs(definitions_of(i));
    EXPECT_EQ(defs.size(), e.definitions);
    Walk w;
    std::set<std::string> names;
    const Value& root = *node::map_find(contract_of(i), "root");
    EXPECT_TRUE(rt::deep_equal(root, catalog::read_rule_literal("{ref keys}")));
    walk(root, w);
    size_t deepest = 0;
    for (const Value& d : defs) {
      EXPECT_TRUE(names.insert(text_of(node::pair_key(d))).second) << "twice: " << text_of(node::pair_key(d));
      walk(node::pair_value(d), w);
      deepest = std::max(deepest, w.deepest);
    }
    EXPECT_EQ(w.rules, e.rules);
    EXPECT_LE(deepest, 4u);
    EXPECT_TRUE(w.faults.empty()) << w.faults.front();
    for (const std::string& k : w.keys) EXPECT_TRUE(rule_keys.count(k)) << k;
    for (const std::string& r : w.refs) EXPECT_TRUE(names.count(r)) << "unresolved ref " << r;
    for (const std::string& n : names) EXPECT_TRUE(w.refs.count(n)) << "never referred to: " << n;
  }
}

TEST(Catalog, CodesAndPins) {
  // The validation's own codes, which no vocabulary may reuse.
  const std::set<std::string> validation = {"type",   "any-of",   "enum",          "min",          "max",
                                            "bits",   "form",     "octets",        "places",       "digits",
                                            "tag",    "required", "unknown-field", "tuple-length", "unique-key-missing",
                                            "unique", "excluded"};
  std::set<std::string> all;
  for (size_t i = 0; i < 3; ++i) {
    const Value codes = records::catalog_entry::codes(entry(i));
    for (const Value& code : codes.items()) {
      std::string c(code.text_view());
      EXPECT_TRUE(all.insert(c).second) << "code twice: " << c;
      EXPECT_FALSE(validation.count(c)) << c;
      bool words = !c.empty() && c.front() != '-' && c.back() != '-' && c.find("--") == std::string::npos;
      for (char ch : c) words = words && ((ch >= 'a' && ch <= 'z') || ch == '-');
      EXPECT_TRUE(words) << c;
    }
    std::string pin(records::catalog_entry::pin(entry(i)).text_view());
    EXPECT_EQ(pin.size(), 64u);
    EXPECT_EQ(pin.find_first_not_of("0123456789abcdef"), std::string::npos) << pin;
  }
  EXPECT_EQ(all.size(), 86u + 14u + 17u);
}

TEST(Catalog, EachPinIsTheDigestOfItsContract) {
  std::set<std::string> pins;
  for (size_t i = 0; i < 3; ++i) {
    std::string pin(records::catalog_entry::pin(entry(i)).text_view());
    EXPECT_EQ(pin, digest::sha256_hex(rt::encode(contract_of(i)))) << kExpected[i].vocabulary;
    pins.insert(pin);
  }
  EXPECT_EQ(pins.size(), 3u);
}

TEST(Catalog, OneValueForTheWholeProcess) {
  Value a = f_vc_catalog(), b = f_vc_catalog();
  EXPECT_TRUE(a.same(b));
  EXPECT_TRUE(rt::is_immortal(a));
  EXPECT_TRUE(rt::is_immortal(contract_of(kGraphic)));
}

TEST(Catalog, DefinitionOrderBelongsToTheValue) {
  struct Case {
    size_t contract, position;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, "colour-or-none"}, {0, 8, "@vocab/ui/v0#colour-token"}, {0, 63, "keys"},  {0, 98, "variant-selection"},
      {1, 0, "error"},          {1, 11, "expression-keys/absolute"},  {1, 50, "expression-keys/year"},
      {1, 63, "vector"},        {2, 0, "colour-literal"},             {2, 21, "primitive-keys/ellipse"},
      {2, 38, "transform-keys"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(node::pair_key(node::map_pairs(definitions_of(c.contract)).at(c.position))), c.name);
  }
}

TEST(Catalog, SharedDefinitionsAreTheSameInEveryContractThatHoldsThem) {
  const std::map<std::string, std::vector<size_t>> holders = {
      {"number", {0, 1, 2}},       {"decimal", {0, 1, 2}},     {"symbol", {0, 1, 2}},
      {"reference", {0, 1, 2}},    {"timestamp", {0, 1, 2}},   {"external-reference", {0, 1, 2}},
      {"declaration", {0, 1, 2}},  {"hash", {0, 2}},           {"integer-array", {1, 2}},
      {"@vocab/ui/v0#colour-token", {0, 2}},
  };
  for (const auto& [name, contracts] : holders) {
    std::set<size_t> expected(contracts.begin(), contracts.end());
    const Value* first = nullptr;
    for (size_t i = 0; i < 3; ++i) {
      const Value* d = node::map_find(definitions_of(i), name);
      EXPECT_EQ(d != nullptr, expected.count(i) == 1) << name << " in contract " << i;
      if (!d) continue;
      if (first) {
        EXPECT_TRUE(rt::deep_equal(*d, *first)) << name;
      }
      first = d;
    }
  }
  // Same names, different rules.
  for (const char* name : {"keys", "column-keys"}) {
    EXPECT_FALSE(rt::deep_equal(*node::map_find(definitions_of(kRichDocument), name),
                                *node::map_find(definitions_of(kSpreadsheet), name)));
  }
  for (const char* name : {"keys", "extent-keys", "source-keys", "style-keys"}) {
    EXPECT_FALSE(rt::deep_equal(*node::map_find(definitions_of(kRichDocument), name),
                                *node::map_find(definitions_of(kGraphic), name)));
  }
}

// Literals built by hand, node by node, where key order and shapes matter.
TEST(Catalog, LiteralsWrittenOut) {
  auto p = [](const char* k, Value v) { return node::pair(node::text(k), std::move(v)); };
  auto m = [](std::initializer_list<Value> pairs) { return node::map(ValueList(pairs)); };
  auto ref = [&](const char* name) { return m({p("ref", node::text(name))}); };
  auto type = [&](const char* t) { return p("type", node::symbol(t)); };
  auto texts = [](std::initializer_list<const char*> names) {
    ValueList items;
    for (const char* n : names) items.push_back(node::text(n));
    return node::seq(std::move(items));
  };
  struct Case {
    size_t contract;
    const char* name;
    Value rule;
  };
  const std::vector<Case> cases = {
      {1, "decimal",
       m({p("content", m({p("tuple", node::seq({m({type("int")}), m({type("int")})})), type("seq")})),
          p("tag", node::integer(4)), type("tagged")})},
      // Rule keys closed, fields, required, type.
      {0, "extent-keys",
       m({p("closed", node::boolean(true)),
          p("fields", m({p("height", ref("length")), p("width", ref("length"))})),
          p("required", texts({"width", "height"})), type("map")})},
      {2, "point",
       m({p("closed", node::boolean(true)), p("fields", m({p("x", ref("number")), p("y", ref("number"))})),
          p("required", texts({"x", "y"})), type("map")})},
      // Rule keys closed, fields, type, and no required list.
      {1, "own-reference",
       m({p("closed", node::boolean(true)), p("fields", m({p("name", ref("symbol")), p("sheet", ref("symbol"))})),
          type("map")})},
      {1, "expression-keys/row",
       m({p("closed", node::boolean(true)), p("fields", m({p("op", m({p("enum", node::seq({node::symbol("row")}))}))})),
          p("required", texts({"op"})), type("map")})},
      // The clip's `rule` stands before `paths`, and `paths` writes min, type, items.
      {2, "clip-keys",
       m({p("closed", node::boolean(true)), p("required", texts({"paths"})), type("map"),
          p("fields",
            m({p("rule", m({p("enum", node::seq({node::symbol("nonzero"), node::symbol("evenodd")}))})),
               p("paths", m({p("min", node::integer(1)), type("seq"),
                             p("items", m({p("any-of", node::seq({m({p("min", node::integer(1)), type("text")}),
                                                                  ref("clip-path")}))}))}))}))})},
      {0, "colour",
       m({p("any-of", node::seq({m({p("min", node::integer(1)), type("text")}), ref("@vocab/ui/v0#colour-token"),
                                 ref("reference")}))})},
  };
  for (const Case& c : cases) {
    const Value* got = node::map_find(definitions_of(c.contract), c.name);
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_TRUE(rt::deep_equal(*got, c.rule)) << c.name;
  }
}

TEST(Catalog, FieldOrdersWithTheirExceptions) {
  struct Case {
    size_t contract;
    const char* name;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {0, "block-keys/table-row",
       {"block", "children", "format", "instead", "only-when", "requires", "style", "repeat"}},
      {0, "block-keys/contents",
       {"block", "depth", "format", "from", "instead", "numbering", "of", "only-when", "requires", "style", "over"}},
      {0, "bibliography-entry-keys",
       {"accessed", "container", "contributors", "doc", "identifier", "publisher", "title", "url", "year", "kind",
        "locators"}},
      {0, "run-keys/link", {"content", "format", "fragment", "kind", "language", "style", "to"}},
      {1, "expression-keys/prior", {"initial", "of", "op"}},
      {2, "paint-server-keys/radial", {"centre", "focus", "kind", "radius", "ramp", "spread", "transform", "units"}},
  };
  for (const Case& c : cases) {
    const Value* rule = node::map_find(definitions_of(c.contract), c.name);
    ASSERT_NE(rule, nullptr) << c.name;
    std::vector<std::string> got;
    for (const Value& f : node::map_pairs(*node::map_find(*rule, "fields"))) got.push_back(text_of(node::pair_key(f)));
    EXPECT_EQ(got, c.fields) << c.name;
  }
  // The text primitive's font stands last, after y.
  const Value* text = node::map_find(definitions_of(kGraphic), "primitive-keys/text");
  const ValueList& fields = node::map_pairs(*node::map_find(*text, "fields"));
  EXPECT_EQ(text_of(node::pair_key(fields.back())), "font");
  EXPECT_EQ(text_of(node::pair_key(fields[fields.size() - 2])), "y");
}

TEST(CatalogLiteral, ReadsTheCompactNotation) {
  Value got = catalog::read_rule_literal("{enum [:a-b, 100, -5, \"x, y\", word], closed true, fields {}}");
  Value want = node::map({
      node::pair(node::text("enum"), node::seq({node::symbol("a-b"), node::integer(100), node::integer(-5),
                                                node::text("x, y"), node::text("word")})),
      node::pair(node::text("closed"), node::boolean(true)),
      node::pair(node::text("fields"), node::map({})),
  });
  EXPECT_TRUE(rt::deep_equal(got, want));
  for (const char* bad : {"{a", "{a b c}", "[1 2]", "{a 1}}", "", "\"open"}) {
    EXPECT_THROW(catalog::read_rule_literal(bad), std::logic_error) << bad;
  }
}

}  // namespace
}  // namespace velmar
