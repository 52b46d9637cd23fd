// DatabaseModel around the document library and the engine: item and view
// sources, the "Use results" arguments, and the builder's statements run on
// the real engine.
#include <gtest/gtest.h>

#include <QtCore/QByteArray>

#include <set>

#include "tests/editors/database_support.h"
#include "document/velmar.h"
#include "notation/text.h"
#include "tests/support/failure.h"
#include "value/runtime.h"

namespace {

using database_test::cells;
using database_test::value;
using editors::DatabaseModel;
using rt::Value;
using test_support::failure;
using Rows = std::vector<std::vector<std::string>>;

Value T(std::string_view s) { return Value::text(s); }
Value L(std::initializer_list<Value> items) { return Value::list(items); }

TEST(DatabaseModel, ItemSourcesKeepEverythingButTheCheckpoint) {
  // With no earlier source the item starts from the bare header line and a blank line, so nothing
  // such as "notes" can appear in it.
  std::string fresh = DatabaseModel::itemSource(std::nullopt, "item-1", "Records", "AAEC");
  EXPECT_EQ(fresh.rfind("%tavrel 0 velmar/workspace/v0\n\n", 0), 0u);
  EXPECT_EQ(fresh.find("notes"), std::string::npos);
  editors::DatabaseItemFields read = DatabaseModel::readItem(fresh);
  EXPECT_EQ(read.identity, "item-1");
  EXPECT_EQ(read.title, "Records");
  EXPECT_EQ(read.image, "AAEC");

  // The database node here holds only an unrelated entry. itemSource takes such a text as a base
  // and fills the item in, while readItem refuses the same text below because it is no item yet.
  const std::string withNotes = "%tavrel 0 velmar/workspace/v0\nnotes \"kept\"\ndatabase { extra 1 }\n";
  std::string replaced = DatabaseModel::itemSource(withNotes, "item-2", "Stock", "BBBB");
  EXPECT_NE(replaced.find("notes"), std::string::npos);
  EXPECT_NE(replaced.find("extra"), std::string::npos);
  EXPECT_EQ(DatabaseModel::readItem(replaced).image, "BBBB");
  // Writing over a source that already holds a checkpoint must replace its image, so the second
  // write reads back as CCCC and not BBBB.
  EXPECT_EQ(DatabaseModel::readItem(DatabaseModel::itemSource(replaced, "item-2", "Stock", "CCCC")).image, "CCCC");

  EXPECT_EQ(failure([&] { DatabaseModel::readItem(withNotes); }), "Unsupported database item");
  // An unclosed brace must fail with a message too, but its wording is left open here.
  EXPECT_FALSE(failure([] { DatabaseModel::readItem("%tavrel 0 velmar/workspace/v0\n\n{"); }).empty());
}

// A frame holds no image, and a checkpoint's source made from it is byte for
// byte the one made from the whole source; the frame that readItemImage adds
// is the same; a source that is no database item is refused as readItem
// refuses it.
TEST(DatabaseModel, FramesMakeTheItemSourcesOfTheirSources) {
  // This image text occurs nowhere else in the two sources, so searching a frame for it shows
  // whether the image was left behind.
  const std::string stored = DatabaseModel::itemSource(std::nullopt, "item-1", "Records", "AAECAwQF");
  const std::string noted = DatabaseModel::itemSource(
      std::string("%tavrel 0 velmar/workspace/v0\nnotes \"kept\"\ndatabase { extra 1 }\n"), "item-1",
      "Records", "AAECAwQF");
  // The cases point at the two strings above instead of copying them. They cover a new image, a
  // new title over the same image, both changed, and an image of a single character.
  struct Case {
    const std::string* source;
    const char* title;
    const char* image;
  } cases[] = {
      {&stored, "Records", "BBBB"},
      {&stored, "Renamed", "AAECAwQF"},
      {&noted, "Stock", "CCCC"},
      {&noted, "Records", "="},
  };
  for (const Case& c : cases) {
    const std::string frame = DatabaseModel::itemFrame(*c.source);
    EXPECT_EQ(frame.find("AAECAwQF"), std::string::npos) << frame;
    // Making a frame of a frame must change nothing, so a caller may pass either a frame or a
    // whole source.
    EXPECT_EQ(DatabaseModel::itemFrame(frame), frame);
    EXPECT_EQ(DatabaseModel::frameOf(DatabaseModel::readItemImage(*c.source)), frame);
    EXPECT_EQ(DatabaseModel::itemSource(frame, "item-1", c.title, c.image),
              DatabaseModel::itemSource(*c.source, "item-1", c.title, c.image))
        << c.image;
  }
  EXPECT_NE(DatabaseModel::itemFrame(noted).find("notes"), std::string::npos);
  // This is the very text that the second source above was built on: good enough as a base for
  // itemSource, but with no item in it to make a frame of.
  const std::string notAnItem = "%tavrel 0 velmar/workspace/v0\nnotes \"kept\"\ndatabase { extra 1 }\n";
  EXPECT_EQ(failure([&] { DatabaseModel::itemFrame(notAnItem); }), "Unsupported database item");
}

// A long image is spliced into the item where its stand-in was written: the
// source is byte for byte the document formatted with the image in it, for
// items with other subjects, comments and titles of their own.
TEST(DatabaseModel, ALongImageIsWrittenAsTheDocumentFormatsIt) {
  // The slow reference way: parse the whole source, let the document library put the item into the
  // root node, and format the entire document with the image in place. The root must be read
  // before its slot is overwritten, and the fields are moved away at the end.
  auto formatted = [](const std::optional<std::string>& source, const std::string& title, const std::string& image) {
    Value document = text::parse(source.value_or("%tavrel 0 velmar/workspace/v0\n"));
    rt::ValueList fields = document.items();
    Value root = rt::item_at(fields[text::document_slot::kRoot], text::root_slot::kNode);
    Value item = velmar::f_velmar(
        L({T("db-item"), Value(), L({root, T("item-1"), T(title), T(image)})}));
    fields[text::document_slot::kRoot] = L({item, Value()});
    return std::string(text::format(Value::list(std::move(fields))).text_view());
  };
  // Each round adds 8 characters, so the loop stops at exactly 6000 after 750 rounds. The padding
  // signs in the middle do no harm, since the image is only written here and not decoded.
  std::string base64;
  while (base64.size() < 6000) base64 += "QUJD+/9=";
  // The bases are no source at all, a database node without an image, and one whose old image and
  // title stand in another order with comments between them.
  const std::optional<std::string> sources[] = {
      std::nullopt,
      std::string("%tavrel 0 velmar/workspace/v0\nnotes \"kept\"\ndatabase { extra 1 }\n"),
      std::string("%tavrel 0 velmar/workspace/v0\n-- the stock\ndatabase {\n  image \"AAAA\" -- old\n  title \"x\"\n}\n"),
  };
  // The lengths are 1023, 1024, 6000 and 4001. The last has a quotation mark in its middle, which
  // cannot be copied between quotes as it stands.
  const std::string images[] = {base64.substr(0, 1023), base64.substr(0, 1024), base64,
                                base64.substr(0, 2000) + "\"" + base64.substr(0, 2000)};
  for (const auto& source : sources) {
    for (const char* title : {"Records", "=\"quoted\"", ""}) {
      for (const std::string& image : images) {
        std::string expected;
        // A refusal counts as an outcome: its message is kept in place of the source, so both ways
        // must refuse the same input with the same words. An exception of another type leaves the
        // test and fails it.
        try {
          expected = formatted(source, title, image);
        } catch (const rt::ArgumentError& e) {
          expected = e.message();
        }
        std::string made;
        try {
          made = DatabaseModel::itemSource(source, "item-1", title, image);
        } catch (const rt::ArgumentError& e) {
          made = e.message();
        }
        EXPECT_EQ(made, expected) << title << " " << image.size();
      }
    }
  }
}

TEST(DatabaseModel, ViewsAndResultsArguments) {
  // The request names page 3, yet the saved query below has OFFSET 0: a view starts at its first
  // rows whatever page was shown. LIMIT 201 is one row more than the 200 a page shows.
  Value request = L({T("stock"), T("id"), Value::boolean(false), T(""), T(""), Value(), Value::integer(3), L({T("id")})});
  std::string source = DatabaseModel::viewSource("All stock", request, "item-1");
  editors::SavedViewFields view = DatabaseModel::readView(source);
  EXPECT_EQ(view.title, "All stock");
  EXPECT_EQ(view.query, R"(SELECT * FROM "stock" ORDER BY "id" LIMIT 201 OFFSET 0)");
  EXPECT_EQ(view.database, "item-1");
  EXPECT_EQ(DatabaseModel::readQuery(view.query), view.query);

  editors::DatabaseResults results{"stock", view.query, "item-1", {{"id", "20"}, {"name", "25"}}, {}};
  // 250 rows are 50 more than the arguments may carry. The second column has no value in any of
  // them, and must arrive as a null and not as an empty text.
  for (int i = 0; i < 250; ++i) results.rows.push_back({std::to_string(i), std::nullopt});
  Value arguments = results.arguments("report", "Stock");
  rt::ValueList rows;
  for (int i = 0; i < 200; ++i) rows.push_back(L({T(std::to_string(i)), Value()}));
  EXPECT_TRUE(rt::deep_equal(arguments, L({T("report"), T("Stock"), L({L({T("id"), T("20")}), L({T("name"), T("25")})}),
                                           Value::list(std::move(rows)), T(view.query), T("item-1")})))
      << "the first 200 rows, the type OIDs as the engine's texts";
}

// Both readers, the one into a text and the one into a byte string value,
// give the same bytes and refuse the same texts.
std::string decoded(std::string_view text) {
  std::string bytes = editors::base64Decode(text);
  EXPECT_EQ(editors::base64DecodeBytes(text).bytes_view(), bytes) << text;
  return bytes;
}
std::string refusal(std::string_view text) {
  std::string intoText = failure([&] { editors::base64Decode(text); });
  EXPECT_EQ(failure([&] { editors::base64DecodeBytes(text); }), intoText) << text;
  return intoText;
}

TEST(DatabaseModel, ImagesTravelAsPaddedBase64) {
  // The explicit lengths keep the zero bytes, which would otherwise end the literal. Lengths 0, 1,
  // 2 and 4 give texts with no, two, one and two padding signs.
  for (std::string bytes : {std::string(), std::string("\0", 1), std::string("ab"), std::string("\xff\xfe\xfd\x00", 4)}) {
    EXPECT_EQ(decoded(editors::base64Encode(bytes)), bytes);
  }
  // Both writers write what Qt's writer writes.
  std::string every;
  // The byte is added after the checks, so the lengths tested run from 0 to 769 and each remainder
  // by 3 comes up many times.
  for (int i = 0; i < 770; ++i) {
    EXPECT_EQ(editors::base64Encode(every), QByteArray::fromStdString(every).toBase64().toStdString()) << every.size();
    EXPECT_EQ(editors::base64EncodeText(every).text_view(), editors::base64Encode(every)) << every.size();
    EXPECT_EQ(decoded(editors::base64Encode(every)), every) << every.size();
    // As 7 is odd, the first 256 steps produce every byte value once. The quotient then shifts
    // each further round: byte 0 is 0, byte 256 is 1.
    every.push_back(static_cast<char>(i * 7 + i / 256));
  }
  // An image past the pool's largest block, whose value keeps the block
  // it was decoded into.
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + i / 4099);
  const std::string largeText = editors::base64Encode(large);
  // Compared as plain truth values, because a failed EXPECT_EQ would print megabytes of text.
  EXPECT_TRUE(largeText == QByteArray::fromStdString(large).toBase64().toStdString());
  EXPECT_TRUE(editors::base64EncodeText(large).text_view() == largeText);
  EXPECT_TRUE(decoded(largeText) == large);
  EXPECT_EQ(editors::base64Encode("ab"), "YWI=");
  // In turn: padding missing, a character outside the alphabet, and data after a padding sign.
  for (const char* bad : {"YWI", "Y!I=", "YW=I"}) {
    EXPECT_EQ(refusal(bad), "The database image is not valid base64") << bad;
  }
  // The reader takes what Qt's strict reader takes, to the same bytes.
  for (const char* text : {"", "QQ==", "QR==", "QUI=", "QUJ=", "QUJD", "QUJDRA==", "Q===", "====", "QQ=A", "QQ==QUJD",
                           "Q Q=", "QUJD\n", "-_-_", "QUJ\xc3", "AAAA////++++", "YWI=YWI="}) {
    // Without the URL option Qt reads the standard alphabet, so "-_-_" counts as an error.
    auto expected = QByteArray::fromBase64Encoding(QByteArray(text), QByteArray::AbortOnBase64DecodingErrors);
    // Qt's answer alone does not decide: the reader also wants a length divisible by 4, as the
    // refusal of "YWI" above shows.
    const bool taken = expected && std::string_view(text).size() % 4 == 0;
    if (taken) {
      EXPECT_EQ(decoded(text), expected.decoded.toStdString()) << text;
    } else {
      EXPECT_EQ(refusal(text), "The database image is not valid base64") << text;
    }
  }
}

// The builder's statements on the engine itself.
struct DatabaseBuilderOnEngine : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so each gets its own host and can create a
  // table "t".
  std::shared_ptr<editors::DatabaseHost> host = value(editors::DatabaseHost::open(true, false));
  Rows run(const std::string& sql) { return cells(value(host->query(sql))); }
  // The page number n counts from 0. The keys are the table's key columns, which the second test
  // relies on for a fixed order when sort is empty.
  Rows page(const char* table, const char* sort, const char* column, const char* op, const char* filter, int64_t n,
            Value keys) {
    return run(DatabaseModel::sql("browse", L({T(table), T(sort), Value::boolean(false), T(column), T(op), T(filter),
                                              Value::integer(n), std::move(keys)})));
  }
};

TEST_F(DatabaseBuilderOnEngine, ContainsMatchesTheValueLiterallyOnAnyColumn) {
  run(R"(CREATE TABLE "t" ("id" bigserial PRIMARY KEY, "note" text, "price" numeric))");
  run(R"(INSERT INTO "t" ("note", "price") VALUES ('100% sure', 12.5), ('1000 sure', 125), ('a_b', 3), ('axb', 4), ('c\d', 5))");
  struct Case {
    const char* column;
    const char* value;
    Rows ids;
  };
  // The ids follow the order of the INSERT. Read as LIKE patterns, "0%" would also find '1000
  // sure', "a_b" would also find 'axb', and the backslash would be taken as an escape and miss
  // 'c\d'. The price cases match digits inside the number's text: "5" is found in 12.5, 125 and 5.
  const Case cases[] = {
      {"note", "0%", {{"1"}}},
      {"note", "a_b", {{"3"}}},
      {"note", "c\\d", {{"5"}}},
      {"price", "2.5", {{"1"}}},
      {"price", "5", {{"1"}, {"2"}, {"5"}}},
  };
  for (const Case& c : cases) {
    Rows rows = page("t", "id", c.column, "contains", c.value, 0, L({T("id")}));
    Rows ids;
    for (const auto& row : rows) ids.push_back({row.front()});
    EXPECT_EQ(ids, c.ids) << c.column << " contains " << c.value;
  }
}

TEST_F(DatabaseBuilderOnEngine, PagesWithoutASortColumnNeitherSkipNorRepeatRows) {
  // 401 rows make two full pages and a third with a single row.
  run(R"(CREATE TABLE "t" ("id" bigserial PRIMARY KEY, "n" integer))");
  run(R"(INSERT INTO "t" ("n") SELECT g FROM generate_series(1, 401) g)");
  // Updated rows get new versions, so storage order is no longer key order.
  run(R"(UPDATE "t" SET "n" = "n" + 1 WHERE "id" % 3 = 0)");
  // Both counts are needed: if one row were skipped and another repeated, the total would still be
  // 401, but the set would hold only 400 ids.
  std::set<std::string> seen;
  size_t total = 0;
  for (int64_t n = 0; n < 3; ++n) {
    Rows rows = page("t", "", "", "", "", n, L({T("id")}));
    // A full page brings a 201st row that only tells of a next page and comes again as that page's
    // first. Counting it would give 201 + 201 + 1 = 403.
    size_t shown = std::min<size_t>(rows.size(), 200);
    for (size_t i = 0; i < shown; ++i) seen.insert(rows[i].front());
    total += shown;
  }
  EXPECT_EQ(total, 401u);
  EXPECT_EQ(seen.size(), 401u);
}

}  // namespace
