// The document library's merge commands through the dispatcher: the normal
// form of connectors, the check of a merged result and the review groups,
// whose location texts are the ones the merge library writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "digest/digest.h"
#include "document/records/generated/values.h"
#include "document/velmar.h"
#include "merge/merge.h"
#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "tests/document/graphic/support.h"
#include "tests/support/values.h"

namespace {

using namespace graphic_test;
using velmar::f_velmar;

// Builds a dispatcher message of command word, empty state slot and argument list. The merge
// commands tested here get all they work on from the arguments, so no editor state has to be
// opened first.
Value call(const char* command, std::initializer_list<Value> arguments) {
  return f_velmar(L({T(command), Value(), Value::list(arguments)}));
}

// The location the merge library gives a path of keys and scene names.
std::string at(std::initializer_list<Value> segments) {
  // The path text is copied into a string of its own because the value that owns it is a
  // temporary, gone at the end of this statement.
  return std::string(document_merge::f_dm_path_text(Value::list(segments)).text_view());
}
// A scene item is addressed by its name field and not by its position, which is how a location can
// be matched with the ends of a link.
Value named(const char* name) { return document_merge::f_dm_field_segment(T("name"), tx(name)); }

// Wraps each location twice, since a row is a list whose first item is itself a list starting with
// the location text: one location "x" becomes [[["x"]]].
Value rows(const std::vector<std::string>& locations) {
  ValueList out;
  for (const std::string& l : locations) out.push_back(L({L({T(l)})}));
  return Value::list(std::move(out));
}

// The numbers are positions in the rows handed to the command. Lists compare in order, so both the
// order of the groups and the order inside each group are part of the expected answer.
Value groups(std::initializer_list<std::initializer_list<int64_t>> gs) {
  ValueList out;
  for (auto g : gs) {
    ValueList members;
    for (int64_t j : g) members.push_back(Value::native(j));
    out.push_back(Value::list(std::move(members)));
  }
  return Value::list(std::move(out));
}

// Builds a drawing with one shape per name and a diagram with a single link. The link's id is
// fixed as "line", so a test that wants the link to have a connector in the scene must list "line"
// among the names.
Value with_scene_names(std::vector<std::string> names, const char* link_from, const char* link_to) {
  ValueList scene;
  for (const std::string& n : names) scene.push_back(M({{"name", tx(n)}, {"transform", S({})}}));
  Value document = drawing(S(std::move(scene)));
  return velmar::vk_set(document, "diagram",
                        M({{"graphic", tx("graphic")},
                           {"links", S({M({{"id", tx("line")}, {"from", tx(link_from)}, {"to", tx(link_to)}})})}}));
}

TEST(MergeCommandsOfTheDocumentLibrary, ReviewGroupsJoinAShapeAndItsConnectors) {
  const std::string box = at({tx("graphic"), tx("scene"), named("box"), tx("transform")});
  const std::string title = at({tx("graphic"), tx("title")});
  const std::string line = at({tx("graphic"), tx("scene"), named("line"), tx("children")});
  const Value boxes = with_scene_names({"box", "circle", "line"}, "box", "circle");
  const Value ab = with_scene_names({"a", "b", "line"}, "a", "b");
  // This location goes one step below the transform. It must still count as a change to shape a,
  // as the shorter location does for b.
  const std::string a = at({tx("graphic"), tx("scene"), named("a"), tx("transform"), I(0)});
  const std::string b = at({tx("graphic"), tx("scene"), named("b"), tx("transform")});
  struct Case {
    std::vector<std::string> locations;
    Value document, answer;
  };
  // In the third case the link called line runs from box to circle, so rows 0 and 2 join and the
  // title, row 1, stays alone. In the fourth, line pulls both of its ends into one group, answered
  // as 1, 0, 2 and not sorted. In the last, the same link exists but line is not among the rows,
  // so a and b stay apart: a link alone does not join its ends.
  const Case cases[] = {
      {{}, boxes, groups({})},
      {{title, "Document"}, boxes, groups({{0}, {1}})},
      {{box, title, line}, boxes, groups({{1}, {0, 2}})},
      {{a, b, line}, ab, groups({{1, 0, 2}})},
      {{a, b}, ab, groups({{0}, {1}})},
  };
  // The second argument is a list of documents. Here it holds the same document twice, which must
  // neither repeat a member nor join further rows; the later calls pass just one.
  for (const Case& c : cases) {
    EXPECT_EQ(call("merge-review-groups", {rows(c.locations), L({c.document, c.document})}), c.answer)
        << c.locations.size();
  }
  // A name with a control character is quoted the merge library's way and
  // groups like any other (it used to fail "Unsupported control character").
  const Value odd = with_scene_names({"x\x01", "y", "line"}, "x\x01", "y");
  // The location comes from the same path function as the others, so its quoting is the merge
  // library's. If the command spelled the name differently when it looks up the link's end, row 0
  // would fall out of the group with row 2.
  const std::string moved = at({tx("graphic"), tx("scene"), named("x\x01"), tx("transform")});
  EXPECT_EQ(call("merge-review-groups", {rows({moved, title, line}), L({odd})}), groups({{1}, {0, 2}}));
}

// Malformed nodes from outside are refused or skipped, never read past
// their end: a key node without its text, a scene without its items, a
// diagram whose links are not a sequence.
TEST(MergeCommandsOfTheDocumentLibrary, ReviewGroupsOfMalformedDocuments) {
  const std::string line = at({tx("graphic"), tx("scene"), named("line"), tx("children")});
  // The link starts and ends at box, so this document is well formed. Each malformed document
  // below is made from it or its graphic, with one part damaged.
  const Value document = with_scene_names({"box", "line"}, "box", "box");
  const Value empty_text = tx(""), empty_seq = S({});
  // The kind markers are taken from real nodes, so the broken nodes below announce a valid kind
  // and lack just what should follow it.
  const Value map_kind = rt::node::kind_item(document), text_kind = rt::node::kind_item(empty_text),
              seq_kind = rt::node::kind_item(empty_seq);
  const Value graphic = velmar::vk_get(document, "graphic");
  // A map with one entry whose value is the good graphic, but whose key is a text node that ends
  // after its kind. Looking for a key by its text has to notice that no text is there.
  const Value keyless = L({map_kind, L({L({L({text_kind}), graphic})})});
  EXPECT_THROW(call("merge-review-groups", {rows({line}), L({keyless})}), rt::ArgumentError);
  // The graphic keeps its other keys; just its scene is cut down to the bare sequence marker.
  const Value bare_scene = velmar::vk_set(document, "graphic", velmar::vk_set(graphic, "scene", L({seq_kind})));
  EXPECT_THROW(call("merge-review-groups", {rows({line}), L({bare_scene})}), rt::ArgumentError);
  // Here links is a complete node of the wrong kind, text where a sequence is expected. That is
  // skipped and not refused: no link is found, so the single row forms a group of its own.
  const Value no_links =
      velmar::vk_set(document, "diagram", M({{"graphic", tx("graphic")}, {"links", tx("none")}}));
  EXPECT_EQ(call("merge-review-groups", {rows({line}), L({no_links})}), groups({{0}}));
}

TEST(MergeCommandsOfTheDocumentLibrary, PrepareAndCheck) {
  // Adds a shape through the ordinary command, with coordinates given as text. The y range is
  // fixed at 0 to 50, so calls differ only in x.
  auto rect_at = [](const Value& document, const char* x, const char* x2) {
    return command(document, "add", {}, {{"x", x}, {"y", "0"}, {"x2", x2}, {"y2", "50"}});
  };
  const Value two = rect_at(rect_at(drawing(), "0", "100"), "200", "300");
  // The two shapes lie side by side, x 0 to 100 and 200 to 300, and are connected by the ids v1
  // and v2, which the add calls did not have to supply.
  const Value connected = command(two, "connect", {"v1", "v2"});
  // A connector whose shape went stale is re-derived from its link.
  const ValueList& scene = scene_of(connected);
  // Works on a copy of the scene list, because connected must stay intact as the expected answer.
  // The connector is the first scene item, and emptying its children makes it disagree with its
  // link.
  ValueList stale(scene.begin(), scene.end());
  stale[0] = velmar::vg_put(stale[0], "children", S({}));
  const Value drifted =
      velmar::vk_set(connected, "graphic", velmar::vg_put(the_subject(connected), "scene", S(std::move(stale))));
  EXPECT_EQ(call("merge-prepare", {drifted}), connected);
  // A drawing without connectors comes back equal, and an absent document stays absent. Preparing
  // a side of a merge is thus harmless when there is nothing to derive or no document at all.
  EXPECT_EQ(call("merge-prepare", {two}), two);
  EXPECT_EQ(call("merge-prepare", {node::absent()}), node::absent());

  // The expectations are taken once from the good document and reused for the drifted and the
  // broken one, so all checks below measure against the same contract.
  const Value expect = velmar::f_velmar(L({T("expectations"), Value(), L({connected})}));
  EXPECT_EQ(call("merge-check", {connected, Value::boolean(false), expect}),
            L({T("ok"), connected, T("contract")}));
  // Derived content is re-derived only when the flag says it may have changed.
  EXPECT_EQ(call("merge-check", {drifted, Value::boolean(true), expect}), L({T("ok"), connected, T("contract")}));
  // With the flag false the stale connector is still accepted, and the answer carries the drifted
  // document as it came in. A caller that passes false for a merge that did touch derived content
  // would therefore keep the stale shape.
  EXPECT_EQ(rt::item_at(call("merge-check", {drifted, Value::boolean(false), expect}), velmar::rec::merge_checked::kDetail), drifted);
  // A number stands where the title's text belongs. The check reports this as a refused outcome in
  // its answer and does not throw.
  const Value broken = velmar::vk_set(connected, "graphic", velmar::vg_put(the_subject(connected), "title", I(3)));
  EXPECT_EQ(rt::item_at(call("merge-check", {broken, Value::boolean(false), expect}), velmar::rec::merge_checked::kOutcome), T("refused"));
  // The flag must be a real boolean. A text such as "yes" is not converted, and unlike a bad
  // document it fails the whole call.
  EXPECT_EQ(failure([&] { call("merge-check", {connected, T("yes"), expect}); }), "expected boolean");
}

// A whole merge round whose host answers hashes with SHA-256 and the check
// with the document library's "merge-check", as the merge worker does.
Value round_with_the_document_library(const Value& request, std::vector<std::string>& asked) {
  // The merge does no hashing or checking itself. It returns an effect that names what it needs,
  // and goes on when it is called again with the continuation and the reply, until the answer is
  // no longer an effect.
  Value answer = document_merge::f_document_merge(request);
  while (document_merge::rec::effect::kind(answer) == T("effect")) {
    // This reference and the ones taken from it point into the current answer, so the answer may
    // be replaced only as the last step of the loop, once the reply is complete.
    const Value& effect = document_merge::rec::effect::request(answer);
    asked.emplace_back(document_merge::rec::reply::word(effect).text_view());
    Value reply;
    if (asked.back() == "sha256") {
      const auto d = digest::sha256(document_merge::rec::reply::value(effect).bytes_view());
      // The reply carries the digest as raw bytes, not as hexadecimal text. The view covers the
      // local array, which lives until the end of this block.
      reply = L({T("ok"), Value::bytes(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()))});
    } else {
      // Every request other than "sha256" is handled as a check, so a new kind of effect would
      // need its own branch here.
      const Value& merged = document_merge::rec::check_request::merged(effect);
      // The expectations come from the merged document itself, and the merge's own flag about
      // derived content is passed on unchanged, so the check re-derives connectors just when the
      // merge asks for it.
      const Value expectations = f_velmar(L({T("expectations"), Value(), L({merged})}));
      reply = call("merge-check", {merged, document_merge::rec::check_request::derived(effect), expectations});
    }
    answer = document_merge::f_document_merge(L({T("resume"), document_merge::rec::effect::continuation(answer), reply}));
  }
  return answer;
}

TEST(MergeCommandsOfTheDocumentLibrary, RoundsCheckedByTheDocumentLibrary) {
  auto ab = [](int64_t a, int64_t b) { return M({{"a", I(a)}, {"b", I(b)}}); };
  std::vector<std::string> asked;
  // From a 1, b 1 one side changes a to 2 and the other changes b to 2. The edits touch different
  // keys, so both survive and the result is a 2, b 2.
  const Value resolved = round_with_the_document_library(
      L({T("merge"), ab(1, 1), ab(2, 1), ab(1, 2), node::absent(), T("theirs"), L({})}), asked);
  // The order matters as well as the count: three hashes come before the check and one after it,
  // so the last hash is not asked for until the document library has accepted the result.
  EXPECT_EQ(asked, (std::vector<std::string>{"sha256", "sha256", "sha256", "check", "sha256"}));
  const Value& outcome = document_merge::rec::done::result(resolved);
  ASSERT_EQ(document_merge::rec::resolved::word(outcome), T("resolved"));
  EXPECT_EQ(document_merge::rec::resolved::checked(outcome), ab(2, 2));
  EXPECT_EQ(document_merge::rec::resolved::outcome(outcome), T("contract"));
  const Value patch = document_merge::f_dp_inner(node::map_get(document_merge::rec::resolved::patch(outcome), "patch"));
  // One operation is enough: theirs already has b 2, so only a has to go from 1 to 2. The path is
  // the quoted key, and the old value is recorded beside the new one.
  EXPECT_EQ(node::map_get(patch, "ops"), S({document_merge::f_dp_op("set", T("\"a\""), I(1), I(2))}));

  // A drawing whose two edits meet: the merged scene is checked against the
  // graphic vocabulary by the document library before it is accepted.
  auto rect_at = [](const Value& document, const char* x, const char* x2) {
    return command(document, "add", {}, {{"x", x}, {"y", "0"}, {"x2", x2}, {"y2", "50"}});
  };
  const Value base = rect_at(drawing(), "0", "100");
  const Value ours = velmar::vk_set(base, "graphic", velmar::vg_put(the_subject(base), "title", tx("Ours")));
  const Value theirs = rect_at(base, "200", "300");
  asked.clear();
  const Value drawn = round_with_the_document_library(
      L({T("merge"), base, ours, theirs, node::absent(), T("base"), L({})}), asked);
  // This has to stop the test on failure, because the next lines read the answer through the
  // layout of a resolved record, which a refusal does not have.
  ASSERT_EQ(document_merge::rec::resolved::word(document_merge::rec::done::result(drawn)), T("resolved")) << test_support::show(drawn);
  EXPECT_EQ(velmar::vk_get(the_subject(document_merge::rec::resolved::checked(document_merge::rec::done::result(drawn))), "title"), tx("Ours"));
  const Value merged = the_subject(document_merge::rec::resolved::checked(document_merge::rec::done::result(drawn)));
  // One shape comes from the base and one from theirs, so the scene edit was kept beside the title
  // edit from ours.
  EXPECT_EQ(velmar::f_vg_seq_at(merged, "scene").size(), 2u);

  // A merged title that breaks the vocabulary is refused by the check.
  const Value broken = velmar::vk_set(base, "graphic", velmar::vg_put(the_subject(base), "title", I(3)));
  const Value refused = round_with_the_document_library(
      L({T("merge"), base, broken, theirs, node::absent(), T("theirs"), L({})}), asked);
  EXPECT_EQ(document_merge::rec::outcome::word(document_merge::rec::done::result(refused)), T("refused"));
  // A refusal carries a list in its payload; the first entry's code tells that the check turned
  // the result down.
  EXPECT_EQ(document_merge::rec::refusal::code(document_merge::rec::outcome::payload(document_merge::rec::done::result(refused)).items().front()), T("check-refused"));
}

}  // namespace
