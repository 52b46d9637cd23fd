// Merge path texts (one quoting that never fails, one text per path), the
// walk of a path through a value, and document paths inside an axis merge.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/merge/support.h"

namespace {

using namespace merge_test;
using document_merge::f_dm_lookup;
using document_merge::f_dm_path_text;

// Checks three steps of merge paths: writing a path as text, walking it through a value, and
// turning a path used inside an axis merge back into one that fits the document. The helpers build
// the segment kinds that are not plain keys or indexes, and the tests join them into lists that
// serve as paths. The walk and the text writer take the same segments, so a new kind has to be
// covered in both. Just the last test uses a merge context, whose axis frames change what a path
// means.
rt::Value ident(std::string_view id) { return tag(70102, tx(id)); }
rt::Value refer(std::string_view target) { return tag(70103, tx(target)); }
rt::Value field(std::string_view name, rt::Value is) { return document_merge::f_dm_field_segment(T(name), is); }
// The entry "is" precedes "axis" because canonical CBOR sorts keys by their encoded bytes, and the
// shorter text has the smaller head byte.
rt::Value axis(std::string_view key, std::string_view is) {
  return rt::node::map({entry("is", tx(is)), entry("axis", tx(key))});
}

TEST(MergePaths, TextForm) {
  struct Case {
    rt::Value path;
    const char* text;
  };
  // A dot goes before a key unless it is first; bracketed segments take none. Inside quotes a dot
  // or bracket is plain content, so the key x.y] stays one segment. A field name is written bare
  // when it is a plain word and quoted when it holds a space or an equals sign. A colon before the
  // quoted value marks a symbol.
  const Case cases[] = {
      {L({}), ""},
      {L({tx("subjects"), tx("s1"), ident("p1"), tx("runs"), I(2)}), "\"subjects\".\"s1\"[@\"p1\"].\"runs\"[2]"},
      {L({tx("a\"b\\c"), tx("x.y]")}), "\"a\\\"b\\\\c\".\"x.y]\""},
      {L({tx("line\nfeed\r\t"), tx(std::string("\x01\x1f", 2))}), "\"line\\nfeed\\r\\t\".\"\\u0001\\u001f\""},
      {L({tx("scene"), field("name", tx("box")), tx("transform")}), "\"scene\"[name=\"box\"].\"transform\""},
      {L({field("name", sym("x"))}), "[name=:\"x\"]"},
      {L({field("a b=", tx("x"))}), "[\"a b=\"=\"x\"]"},
      {L({refer("t]")}), "[->\"t]\"]"},
      {L({axis("rows", "r1")}), "[#\"rows\"=\"r1\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(f_dm_path_text(c.path), T(c.text)) << show(c.path);

  // Each row is a pair of paths that the plain form wrote as one text; the
  // conflict identifiers built from them must differ.
  const std::pair<rt::Value, rt::Value> distinct[] = {
      {L({field("f", tx("x"))}), L({axis("f", "x")})},
      {L({ident("a][@b")}), L({ident("a"), ident("b")})},
      {L({refer("x")}), L({tx("->x")})},
      {L({field("n", tx(":x"))}), L({field("n", sym("x"))})},
      {L({field("a=\"b", tx("c"))}), L({field("a", tx("b\"=\"c"))})},
  };
  // The quotes keep these apart: the text ":x" gives [n=":x"] while the symbol x gives [n=:"x"],
  // and one identity a][@b gives [@"a][@b"] while two give [@"a"][@"b"].
  for (const auto& [a, b] : distinct) EXPECT_NE(f_dm_path_text(a), f_dm_path_text(b)) << show(a) << " " << show(b);

  struct Failure {
    rt::Value segment;
    const char* failure;
  };
  // A segment must match a known kind exactly: a third map entry is refused even when the first
  // two form a valid axis. A field value may be text or a symbol, so the integer 1 ends in
  // "expected symbol".
  const Failure failures[] = {
      {B(true), "invalid path segment"},
      {tag(70100, tx("x")), "invalid path segment"},
      {rt::node::map({entry("is", tx("x")), entry("axis", tx("k")), entry("more", tx("y"))}), "unknown path segment key"},
      {rt::node::map({entry("is", I(1)), entry("axis", tx("k"))}), "invalid axis identity"},
      {rt::node::map({entry("is", tx("x")), entry("field", I(1))}), "invalid field identity"},
      {rt::node::map({entry("is", I(1)), entry("field", tx("f"))}), "expected symbol"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(failure([&] { f_dm_path_text(L({f.segment})); }), f.failure) << show(f.segment);
  }
}

// Generated paths of every segment kind over a small alphabet of awkward
// characters: no two different paths share a text.
TEST(MergePaths, TextsOfDifferentPathsDiffer) {
  const char* words[] = {"", "a", "\"", "]", "=", "[@", ".", "\\", ":a", "->a", "\n", "#"};
  std::vector<rt::Value> segments;
  // Eleven non-empty words give six segments each and the empty word four, which with the index
  // below makes 71 segments and 5041 ordered pairs. The substitutes f and k are not in the word
  // list, so no segment occurs twice; a repeated one would fail the count at the end although the
  // writer was right.
  for (const char* w : words) {
    segments.push_back(tx(w));
    if (*w) segments.push_back(ident(w));
    segments.push_back(refer(w));
    segments.push_back(field(*w ? w : "f", tx(w)));
    if (*w) segments.push_back(field("f", sym(w)));
    segments.push_back(axis(*w ? w : "k", w));
  }
  segments.push_back(I(0));
  std::set<std::string> texts;
  size_t paths = 0;
  for (const rt::Value& a : segments) {
    for (const rt::Value& b : segments) {
      rt::Value t = f_dm_path_text(L({a, b}));
      texts.insert(std::string(t.text_view()));
      ++paths;
    }
  }
  EXPECT_EQ(texts.size(), paths);
}

TEST(MergePaths, Lookup) {
  rt::Value annotated_map = tag(70101, S({S({sym("pt")}), M({{"k", tag(70101, S({S({sym("mm")}), I(3)}))}})}));
  rt::Value two_ids = tag(70101, S({S({ident("a"), ident("b")}), I(1)}));
  // The sequence has six members, so index 6 is one past the end.
  rt::Value doc1 = M({{"seq", S({tag(70101, S({S({ident("p1")}), I(10)})), two_ids, refer("t"),
                                 tag(70101, S({S({sym("s")}), refer("u")})), M({{"f", tx("x")}}), M({{"g", sym("x")}})})},
                      {"ann", annotated_map},
                      {"dup", S({M({{"f", tx("x")}}), M({{"f", tx("x")}})})}});
  struct Case {
    rt::Value path;
    rt::Value found;
  };
  // An index outside the sequence is absent, not an error. A member with two identities is found
  // by neither, and an annotated reference is not found by its target. A symbol field is matched
  // by its text with a leading colon, so ":x" finds the symbol x. Annotations on a container are
  // stepped through, while those on the found node stay in the answer.
  const Case cases[] = {
      {L({}), doc1},
      {L({tx("seq"), I(0)}), tag(70101, S({S({ident("p1")}), I(10)}))},
      {L({tx("seq"), I(-1)}), absent()},
      {L({tx("seq"), I(6)}), absent()},
      {L({tx("seq"), ident("p1")}), tag(70101, S({S({ident("p1")}), I(10)}))},
      {L({tx("seq"), ident("a")}), absent()},
      {L({tx("seq"), refer("t")}), refer("t")},
      {L({tx("seq"), refer("u")}), absent()},
      {L({tx("seq"), field("f", tx("x"))}), M({{"f", tx("x")}})},
      {L({tx("seq"), field("g", tx(":x"))}), M({{"g", sym("x")}})},
      {L({tx("ann"), tx("k")}), tag(70101, S({S({sym("mm")}), I(3)}))},
      {L({tx("missing")}), absent()},
  };
  for (const Case& c : cases) EXPECT_EQ(f_dm_lookup(doc1, c.path), c.found) << show(c.path);

  struct Failure {
    rt::Value path;
    const char* failure;
  };
  // The container is checked before the segment: a boolean gives the identity message on a map,
  // but "invalid path segment" on a sequence.
  const Failure failures[] = {
      {L({tx("dup"), field("f", tx("x"))}), "ambiguous path identity"},
      {L({tx("seq"), I(0), tx("k")}), "path key into a value that is not a map"},
      {L({tx("ann"), I(0)}), "path index into a value that is not a sequence"},
      {L({tx("ann"), ident("x")}), "path identity into a value that is not a sequence"},
      {L({tx("ann"), B(true)}), "path identity into a value that is not a sequence"},
      {L({tx("seq"), B(true)}), "invalid path segment"},
  };
  for (const Failure& f : failures) EXPECT_EQ(failure([&] { f_dm_lookup(doc1, f.path); }), f.failure) << show(f.path);
}

TEST(MergePaths, AxisLookup) {
  // The axis "ids" sits in the root map, one level above the map holding the vectors, so the walk
  // must look for it beyond the nearest map. Tag 72 marks an array of signed bytes, hence 0xff
  // reads as -1.
  rt::Value sheet = M({{"ids", S({tx("r1"), tx("r2"), tx("r3")})},
                       {"cols", M({{"a", S({I(1), I(2), I(3)})}, {"short", S({I(1)})},
                                   {"typed", tag(72, rt::node::bytes(std::string("\xff\x02\x03", 3)))}})},
                       {"cell", M({{"x", I(1)}})}});
  struct Case {
    rt::Value path;
    rt::Value found;
  };
  // "r2" is at position 1 of "ids", which picks 2 from [1, 2, 3] and nothing from the one-element
  // vector. An unknown axis name is absent even on "cell", which is no vector; the failure below
  // needs an axis that exists.
  const Case cases[] = {
      {L({tx("cols"), tx("a"), axis("ids", "r2")}), I(2)},
      {L({tx("cols"), tx("short"), axis("ids", "r2")}), absent()},
      {L({tx("cols"), tx("typed"), axis("ids", "r1")}), I(-1)},
      {L({tx("cols"), tx("a"), axis("ids", "r9")}), absent()},
      {L({tx("cols"), tx("a"), axis("none", "r1")}), absent()},
      {L({tx("cell"), axis("none", "r1")}), absent()},
  };
  for (const Case& c : cases) EXPECT_EQ(f_dm_lookup(sheet, c.path), c.found) << show(c.path);
  EXPECT_EQ(failure([&] { f_dm_lookup(sheet, L({tx("cell"), axis("ids", "r1")})); }),
            "axis identity into a value that is not a vector");
  // An axis list must hold text throughout: the integer beside "r1" disqualifies the list, so even
  // "r1" is not found.
  rt::Value mixed = M({{"ids", S({tx("r1"), I(2)})}, {"v", S({I(1), I(2)})}});
  EXPECT_EQ(f_dm_lookup(mixed, L({tx("v"), axis("ids", "r1")})), absent());
}

TEST(MergePaths, DocumentPathsInsideAnAxis) {
  Context context = round(false);
  rt::Value p = L({tx("s"), tx("x")});
  // With no frame in the context, path and text come back as given; the text "t" is not recomputed
  // from the path.
  EXPECT_EQ(document_merge::f_dm_document_path(context, p, T("t")), L({p, T("t")}));
  // A frame for the map at path ["b", "s1"] with the vector "v" under "cols".
  rt::Value relative = L({tx("cols"), tx("v")});
  // The frame holds the depth of its map (2, the length of ["b", "s1"]), the axis key, and each
  // vector's path text paired with its relative path. That text is what a working path uses as the
  // vector's key.
  rt::Value frame = L({N(2), T("ids"), L({L({f_dm_path_text(relative), relative})})});
  rt::r_append(context.get(document_merge::context_slot::kAxes), frame);
  struct Case {
    rt::Value working;
    rt::Value document;
  };
  // Two working forms lead to the same kind of document path: row first, as in ids, r1, vector
  // text, and vector first, as in cols, v, r2. Both end in an axis segment behind the vector.
  // Paths above the frame's map, or to a key that takes no part in the axis, stay unchanged.
  const Case cases[] = {
      {L({tx("b")}), L({tx("b")})},
      {L({tx("b"), tx("s1"), tx("ids"), ident("r1"), tx("\"cols\".\"v\"")}),
       L({tx("b"), tx("s1"), tx("cols"), tx("v"), axis("ids", "r1")})},
      {L({tx("b"), tx("s1"), tx("ids"), ident("r1")}), L({tx("b"), tx("s1"), tx("ids"), axis("ids", "r1")})},
      {L({tx("b"), tx("s1"), tx("cols"), tx("v"), tx("r2")}),
       L({tx("b"), tx("s1"), tx("cols"), tx("v"), axis("ids", "r2")})},
      {L({tx("b"), tx("s1"), tx("title")}), L({tx("b"), tx("s1"), tx("title")})},
  };
  for (const Case& c : cases) {
    rt::Value got = document_merge::f_dm_document_path(context, c.working, f_dm_path_text(c.working));
    EXPECT_EQ(rec::document_path::path(got), c.document) << show(c.working);
    EXPECT_EQ(rec::document_path::text(got), f_dm_path_text(c.document)) << show(c.working);
  }
}

}  // namespace
