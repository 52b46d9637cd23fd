// The viewer's own assets: the default presentation holds one view that
// draws any subject, and each vocabulary view draws the built-in kind it
// is over through the presentation library and passes the output checks.
#include <gtest/gtest.h>

#include <QtCore/QDir>

#include "tests/viewer/support.h"

namespace viewer_test {
namespace {

TEST(Assets, DefaultPresentationIsOneViewThatDrawsAnySubject) {
  ProseNode view = defaultViewOf(defaultPresentation());
  EXPECT_TRUE(ProseDocument::isView(view));
  for (const char* subject : {"s { title \"T\", n 1, list [ 1, 2 ], nested { a \"b\" } }", "s { }", "s { x 0.5 }"}) {
    ProseDocumentPtr d;
    EXPECT_EQ(failureOf([&] { d = load(subject); }), "") << subject;
  }
}

TEST(Assets, SpreadsheetsPreviewThroughTheirVocabularyView) {
  const std::string sales = asset("sales.tvrl");
  std::vector<std::pair<std::string, std::string>> assets;
  QDir dir(QString(VELMAR_ASSETS) + "/vocab");
  for (const QString& name : dir.entryList({"*.tvrl"}, QDir::Files, QDir::Name))
    assets.emplace_back("assets/vocab/" + name.toStdString(), asset("vocab/" + name.toStdString()));
  const std::vector<std::string> relevant = relevantVocabularies(sales, assets);
  ASSERT_FALSE(relevant.empty());
  ProseDocumentPtr d;
  ASSERT_EQ(failureOf([&] { d = load(sales, relevant); }), "");
  EXPECT_EQ(d->notice(), std::nullopt);
  EXPECT_NE(d->output().find("North"), std::string::npos);
  EXPECT_NE(d->output().find("1240"), std::string::npos) << d->output();
  EXPECT_NE(d->output().find("\"Region\""), std::string::npos);
}

}  // namespace
}  // namespace viewer_test
