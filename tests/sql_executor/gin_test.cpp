// GIN entries: which entries a jsonb document has under jsonb_ops and
// jsonb_path_ops and an array under array_ops, and the lookups over entry
// trees in "all" and "any" mode.
#include "sql/json/json.h"
#include "sql/storage/storage.h"
#include "tests/sql_executor/fixture.h"

namespace ex {
namespace {

// Documents and arrays are parsed from text, unwrapped by converted(), broken into entries and
// compared as one space-separated string. converted() records a failed conversion but still goes
// on to read the value. The lookup test skips parsing and fills a text-keyed tree by hand, so its
// results depend only on the entries inserted there.
Value converted(const Value& conversion) {
  EXPECT_TRUE(rt::truth(rec::conversion::ok(conversion)));
  return rec::conversion::value(conversion);
}

// An empty entry list gives "" while a lone null entry gives "~", which keeps the two apart.
std::string shown(const Value& entries) {
  std::string out;
  for (const Value& e : record_items(entries)) {
    if (!out.empty()) out += " ";
    out += e.is_null() ? "~" : e.is_text() ? std::string(e.text_view()) : std::to_string(int_of(e));
  }
  return out;
}

// Repeated entries collapse: the 1 under "a" and the 1 inside "b" give a single N1. Under
// jsonb_ops a string in an array is marked K like a key, while a string member value is marked S.
// Under jsonb_path_ops each scalar carries its key path, so {"a": {}} yields nothing, and key
// lengths count characters: "é€" is 2.
TEST(GinEntries, JsonbDocumentsUnderBothClasses) {
  struct Case {
    const char* document;
    const char* ops;
    const char* path_ops;
  } cases[] = {
      {R"({"a": 1, "b": [1, "x"]})", "Ka N1 Kb Kx", "1:a|N1 1:b|N1 1:b|Sx"},
      {R"({"a": {"b": null}})", "Ka Kb Z", "1:a1:b|Z"},
      {R"("x")", "Kx", "|Sx"},
      {"true", "Bt", "|Bt"},
      {R"({"a": {}})", "Ka", ""},
      {"{}", "", ""},
      {"[]", "", ""},
      {R"({"é€": "y"})", "Ké€ Sy", "2:é€|Sy"},
      {R"({"n": 1.50})", "Kn N1.5", "1:n|N1.5"},
      // Members in the stored key order.
      {R"({"n": 1.5, "m": 2.0, "z": 0.00, "k": 100})", "Kk N100 Km N2 Kn N1.5 Kz N0",
       "1:k|N100 1:m|N2 1:n|N1.5 1:z|N0"},
      {R"([[1, "s"], {"s": "s"}])", "N1 Ks Ss", "|N1 |Ss 1:s|Ss"},
  };
  Value jsonb = I(oid::kJsonb);
  for (const Case& c : cases) {
    Value doc = converted(f_ty_jb_in(T(c.document)));
    // A null operator class selects the jsonb_ops entries.
    EXPECT_EQ(shown(f_dm_gin_entries(jsonb, Value(), doc)), c.ops) << c.document;
    EXPECT_EQ(shown(f_dm_gin_entries(jsonb, T("jsonb_path_ops"), doc)), c.path_ops) << c.document;
  }
}

// Nulls are dropped when another element exists, and nested arrays are flattened in order of first
// appearance.
TEST(GinEntries, ArraysGiveDistinctElementsOrTheNullEntry) {
  struct Case {
    const char* array;
    const char* entries;
  } cases[] = {
      {"{3,1,3,NULL}", "3 1"},
      {"{}", "~"},
      {"{NULL}", "~"},
      {"{{5,6},{6,5}}", "5 6"},
  };
  Value type = f_ty_array_of(I(oid::kInt4));
  for (const Case& c : cases) {
    Value array = converted(f_ty_in(type, I(-1), T(c.array)));
    EXPECT_EQ(shown(f_dm_gin_entries(type, Value(), array)), c.entries) << c.array;
  }
}

// Entries stored in ctid order 1, 2, 3 come back sorted by ctid whatever
// the order of insertion; "all" keeps the rows having every entry.
TEST(GinEntries, LookupsInAllAndAnyMode) {
  Value tree = f_bt_new(L({I(oid::kText)}));
  auto version = [](int64_t ctid) { return f_mv_make_row(L({I(0), I(0), I(0), I(0)}), I(ctid), L({})); };
  Value v1 = version(1), v2 = version(2), v3 = version(3);
  TypeCompare compare = compare_values;
  for (auto [entry, v] : {std::pair{"Kb", v3}, {"Ka", v3}, {"Ka", v1}, {"Kb", v2}, {"Ka", v2}}) {
    f_bt_insert(tree, L({T(entry)}), v, compare);
  }
  // Ctids are joined without a separator, which stays readable because they are single digits.
  auto ctids = [](const Value& versions) {
    std::string out;
    for (const Value& v : record_items(versions)) out += std::to_string(int_of(get(v, row::kCtid)));
    return out;
  };
  // Ka holds versions 1, 2, 3 and Kb holds 2, 3, so "all" gives 23 and "any" gives 123 with no
  // repeats. Kc is absent: it empties an "all" lookup but adds nothing to "any". An empty entry
  // list in "all" mode matches no rows.
  struct Case {
    std::vector<const char*> entries;
    bool all;
    const char* want;
  } cases[] = {
      {{"Ka", "Kb"}, true, "23"}, {{"Kb", "Ka"}, false, "123"}, {{"Ka", "Kc"}, true, ""},
      {{"Kc", "Kb"}, false, "23"}, {{}, true, ""},
  };
  for (const Case& c : cases) {
    Value entries = L({});
    for (const char* e : c.entries) entries.items().push_back(T(e));
    EXPECT_EQ(ctids(f_dm_gin_lookup(tree, entries, c.all)), c.want);
  }
}

}  // namespace
}  // namespace ex
