#include <gtest/gtest.h>

#include "document/kernel/diagnostics.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;

Value key(const char* k) { return L({T("key"), node::text(k)}); }
Value index(Value position) { return L({T("index"), std::move(position)}); }

TEST(DiagnosticText, PathsAreWrittenAsTheyAre) {
  struct Case {
    Value path;
    const char* text;
  } cases[] = {
      {L({}), ""},
      {L({key("a"), key("b"), index(N(3))}), "a.b[3]"},
      {L({index(N(0)), key("name")}), "[0].name"},
      {L({key("a.b"), index(N(0))}), "a.b[0]"},             // a key's point is not escaped
      {L({key("a"), key(""), key("b")}), "a..b"},           // an empty key later writes its point alone
      {L({key(""), key("b")}), "b"},                        // after an empty first key, no point
      {L({key("report"), index(T("12"))}), "report[12]"},   // a position given as decimal text
      {L({L({T("position"), N(7)})}), "[7]"},               // any kind but "key" is a position
      {L({L({T("key"), node::integer(5)})}), "5"},          // integer keys qualify
      {L({key("at"), L({T("content")}), key("x")}), "at.x"},  // a tagged value's payload adds nothing
  };
  for (const Case& c : cases) EXPECT_EQ(velmar::f_vc_where(c.path).text_view(), c.text);
}

TEST(DiagnosticText, Refusals) {
  struct Case {
    Value path;
    const char* message;
  } cases[] = {
      {L({index(T("01"))}), "invalid integer spelling"},
      {L({index(node::null())}), "expected integer"},
      {L({L({T("key"), node::boolean(true)})}), "expected text"},
      {L({L({T("index")})}), "index out of bounds"},
      {T("a"), "expected list"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { velmar::f_vc_where(c.path); }), c.message);
}

TEST(DiagnosticText, MessageNamesTheFirstFinding) {
  Value diagnostics = L({L({L({key("report"), key("content"), index(N(3))}), T("block-unknown")}),
                         L({L({key("other")}), T("ignored")})});
  EXPECT_EQ(velmar::f_vc_message(diagnostics).text_view(),
            "Document cannot be saved: report.content[3] (block-unknown). Your draft is retained.");
  // A finding inside a tagged value's payload still gives the sentence.
  Value inside_tag = L({L({L({key("report"), key("at"), L({T("content")})}), T("temporal-invalid")})});
  EXPECT_EQ(velmar::f_vc_message(inside_tag).text_view(),
            "Document cannot be saved: report.at (temporal-invalid). Your draft is retained.");
  EXPECT_EQ(failure([] { velmar::f_vc_message(L({})); }), "index out of bounds");
}

}  // namespace
