// Patch path texts read and written, and their resolution against documents.
#include <gtest/gtest.h>

#include <string>

#include "tests/merge/support.h"

namespace {

using namespace merge_test;
using document_merge::f_dp_path;
using document_merge::f_dp_path_text;

// Checks patch paths from text to document: f_dp_path reads a text into a list of steps, each a
// kind with its value, f_dp_path_text writes steps back in one quoted form, and the resolving
// functions follow them through a document. Identity steps exist only between reading and
// resolving. Resolution replaces them with the index of the member found, and the writer refuses
// those that are left.
rt::Value key(std::string_view k) { return L({T("key"), T(k)}); }
rt::Value index(int64_t n) { return L({T("index"), N(n)}); }
rt::Value id(std::string_view k) { return L({T("id"), T(k)}); }

TEST(PatchPaths, ReadAndWrite) {
  struct Case {
    std::string text;
    rt::Value path;
    const char* written;  // nullptr: holds an identity and is not written
  };
  // Reading is looser than writing. A bare key may contain a quotation mark or bracket after its
  // first character, leading zeros are dropped, and a backslash before an ordinary letter just
  // yields the letter. Several spellings thus lead to one written form, so compare written texts,
  // not those typed in.
  const Case cases[] = {
      {"", L({}), ""},
      {"a.b[3]", L({key("a"), key("b"), index(3)}), "\"a\".\"b\"[3]"},
      {"[3].x", L({index(3), key("x")}), "[3].\"x\""},
      {"[@a.b]", L({id("a.b")}), nullptr},
      {"[007]", L({index(7)}), "[7]"},
      {"[2000000]", L({index(2000000)}), "[2000000]"},
      {"\"a.[b\"", L({key("a.[b")}), "\"a.[b\""},
      {"\"\"", L({key("")}), "\"\""},
      {"x.\"\\\"\\\\\"", L({key("x"), key("\"\\")}), "\"x\".\"\\\"\\\\\""},
      {"\"\\q\"", L({key("q")}), "\"q\""},
      {"a\"b]", L({key("a\"b]")}), "\"a\\\"b]\""},
  };
  for (const Case& c : cases) {
    rt::Value read = f_dp_path(T(c.text));
    EXPECT_EQ(read, c.path) << c.text;
    if (c.written) {
      EXPECT_EQ(f_dp_path_text(read), T(c.written)) << c.text;
    }
  }
  // The key of a quotation mark and a backslash: six characters, read back the same.
  rt::Value written = f_dp_path_text(L({key("\"\\")}));
  EXPECT_EQ(written, T("\"\\\"\\\\\""));
  EXPECT_EQ(f_dp_path(written), L({key("\"\\")}));
  EXPECT_EQ(failure([] { f_dp_path_text(L({id("x")})); }), "unresolved path identity");
}

TEST(PatchPaths, ReadFailures) {
  struct Case {
    std::string text;
    const char* failure;
  };
  // Each "[0]" is one step, so the two texts have 256 and 257 steps, on either side of the depth
  // limit.
  std::string deep, deeper;
  for (int i = 0; i < 256; ++i) deep += "[0]";
  deeper = deep + "[0]";
  // An empty message means the text is accepted. After a dot a key must follow, so "a.[0]" fails
  // although "a[0]" is valid. The 23-digit index must hit the budget error instead of wrapping
  // round to a small number.
  const Case cases[] = {
      {"[3]x", "expected path separator"}, {"\"a\"b", "expected path separator"},
      {"a.", "missing path key"},          {".a", "empty path key"},
      {"a..b", "empty path key"},          {"a.[0]", "empty path key"},
      {"[]", "invalid path index"},        {"[x]", "invalid path index"},
      {"[-1]", "invalid path index"},      {"[ 1]", "invalid path index"},
      {"[1", "invalid path index"},        {"[@]", "empty path identity"},
      {"[2000001]", "path index budget exceeded"},
      {"[99999999999999999999999]", "path index budget exceeded"},
      {"\"ab", "unfinished quoted key"},   {"\"ab\\", "unfinished path escape"},
      {deep, ""},                          {deeper, "path depth budget exceeded"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { f_dp_path(T(c.text)); }), c.failure) << c.text;
}

// Builds two nested annotation layers, the outer around the inner. An empty list still produces
// its layer, with no identities in it.
rt::Value with_ids(std::initializer_list<std::string_view> outer, std::initializer_list<std::string_view> inner,
                   rt::Value value) {
  rt::ValueList in, out;
  for (auto i : inner) in.push_back(tag(70102, tx(i)));
  for (auto o : outer) out.push_back(tag(70102, tx(o)));
  rt::Value v = tag(70101, S({S(std::move(in)), std::move(value)}));
  return tag(70101, S({S(std::move(out)), v}));
}

TEST(PatchPaths, ResolutionAgainstDocuments) {
  rt::Value member = with_ids({"x"}, {"y"}, I(1));
  rt::Value document = M({{"items", S({member, with_ids({"z"}, {}, I(2)), I(3)})}, {"n", I(0)}});
  // Both identity layers find the member; the node keeps its annotations.
  EXPECT_EQ(document_merge::f_dp_at(document, f_dp_path(T("items[@x]"))), member);
  EXPECT_EQ(document_merge::f_dp_at(document, f_dp_path(T("items[@y]"))), member);
  EXPECT_EQ(document_merge::f_dp_at(document, L({})), document);
  EXPECT_EQ(document_merge::f_dp_identities(member), L({T("x"), T("y")}));
  // The member with identity z is second in "items", so its step becomes index 1.
  EXPECT_EQ(document_merge::f_dp_resolved(document, f_dp_path(T("items[@z]"))), L({key("items"), index(1)}));
  EXPECT_EQ(document_merge::f_dp_resolved_parent(document, f_dp_path(T("items[@z]"))), L({key("items")}));
  // A final key that does not exist yet resolves unchanged; resolved refuses it.
  EXPECT_EQ(document_merge::f_dp_resolve(document, f_dp_path(T("new"))), L({key("new")}));
  EXPECT_EQ(failure([&] { document_merge::f_dp_resolved(document, f_dp_path(T("new"))); }), "missing path key");

  rt::Value seq3 = S({I(1), I(2), I(3)});
  // The last argument permits the position just behind the end, where an insertion may go: with
  // three members, index 3 passes here and fails without it.
  EXPECT_EQ(document_merge::f_dp_index(seq3, index(3), true), 3);
  EXPECT_EQ(failure([&] { document_merge::f_dp_index(seq3, index(3), false); }), "path index out of bounds");

  struct Case {
    rt::Value document;
    const char* path;
    const char* failure;
  };
  rt::Value twice = rt::node::map({entry("a", I(1)), entry("a", I(2))});
  // A repeated key or identity is an error, not a choice of the first match. Byte arrays under tag
  // 64 count as leaves, so "a[0]" cannot reach into one even though it has two bytes.
  const Case cases[] = {
      {twice, "a", "ambiguous map key"},
      {S({with_ids({"x"}, {}, I(1)), with_ids({"x"}, {}, I(2))}), "[@x]", "ambiguous path identity"},
      {S({I(1)}), "[@x]", "missing path identity"},
      {S({I(1)}), "a", "sequence insertion requires numeric index"},
      {M({{"a", I(1)}}), "[0]", "map requires key path"},
      {M({{"a", I(1)}}), "a.b", "path traverses a scalar or typed array"},
      {M({{"a", tag(64, rt::node::bytes("ab"))}}), "a[0]", "path traverses a scalar or typed array"},
      {S({}), "[0]", "path index out of bounds"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { document_merge::f_dp_at(c.document, f_dp_path(T(c.path))); }), c.failure) << c.path;
  }
  // f_dp_index does not search for identities; they must have been resolved to an index before.
  EXPECT_EQ(failure([&] { document_merge::f_dp_index(seq3, id("x"), true); }),
            "sequence insertion requires numeric index");
  // The root has no parent: cutting the last step from an empty path fails.
  EXPECT_EQ(failure([&] { document_merge::f_dp_resolved_parent(document, L({})); }), "slice out of bounds");
}

}  // namespace
