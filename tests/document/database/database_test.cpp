// The database commands of the document library through the dispatcher:
// the statements of the studio's actions, the checkpoint and view subjects,
// and the reader of the one query shape a stored view may run.
#include <gtest/gtest.h>

#include <string>

#include "document/records/generated/database.h"
#include "document/velmar.h"
#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using test_support::entry;
using test_support::failure;
using test_support::L;
using test_support::N;
using test_support::T;
namespace node = rt::node;

// Sends a command through the dispatcher, whose argument is a list of the command name, a slot
// left null here, and the command's own argument list.
Value call(const char* command, Value arguments) { return velmar::f_velmar(L({T(command), Value(), std::move(arguments)})); }
std::string sql(const char* action, Value arguments) {
  // The text is copied into a string because the Value returned by call is a temporary, and a view
  // into it would dangle once this statement ends.
  return std::string(call("db-sql", L({T(action), std::move(arguments)})).text_view());
}
Value B(bool b) { return Value::boolean(b); }
// Builds the browse request, whose entries are read by position, so their order must not change.
// An empty sort or column means none, and keys lists the primary key columns.
Value browse(const char* table, const char* sort, bool desc, const char* column, const char* op, Value value, int64_t page,
             Value keys) {
  return L({T(table), T(sort), B(desc), T(column), T(op), std::move(value), N(page), std::move(keys)});
}

// Statements are compared character for character, because the stored-view tests below accept only
// text in the builder's own form. Pages step by 200 rows while the limit is 201, so page 3 starts
// at offset 600 and page 1000000 at 200000000.
TEST(DatabaseSql, ActionsBuildTheirStatements) {
  struct Case {
    const char* action;
    // A create field is a name, a type and a not-null flag. The type is either a plain text such
    // as date, written unquoted, or a list of name, parameters and array flag, whose name is
    // quoted. Spaces in parameters are dropped: "10, 2" becomes (10,2) and "1 0" becomes (10).
    Value arguments;
    std::string statement;
  };
  // Quotes are doubled in names and in values. The key columns follow the sort column to settle
  // ties, and a key that is already the sort column is not repeated. Delete and update match on
  // every original column given, with IS NULL for null and a cast to text for jsonb, so a row
  // whose listed values have since changed is not matched.
  const Case cases[] = {
      {"create", L({T("t"), L({L({T("name"), L({T("text"), T(""), B(false)}), B(true)})})}),
       R"(CREATE TABLE "t" ("id" bigserial PRIMARY KEY, "name" "text" NOT NULL))"},
      {"create", L({T("p"), L({L({T("price"), L({T("numeric"), T("10, 2"), B(false)}), B(false)}),
                             L({T("tags"), L({T("text"), T(""), B(true)}), B(false)}), L({T("ID"), T("date"), B(false)})})}),
       R"(CREATE TABLE "p" ("id" bigserial PRIMARY KEY, "price" "numeric"(10,2), "tags" "text"[], "ID" date))"},
      {"create", L({T("q"), L({L({T("n"), L({T("numeric"), T("1 0"), B(false)}), B(false)})})}),
       R"(CREATE TABLE "q" ("id" bigserial PRIMARY KEY, "n" "numeric"(10)))"},
      {"browse", browse("t", "name", true, "", "", Value(), 0, L({T("id"), T("name")})),
       R"(SELECT * FROM "t" ORDER BY "name" DESC, "id" LIMIT 201 OFFSET 0)"},
      // Without a sort column the key columns still give the page its order.
      {"browse", browse("t", "", false, "", "", Value(), 3, L({T("id"), T("at")})),
       R"(SELECT * FROM "t" ORDER BY "id", "at" LIMIT 201 OFFSET 600)"},
      {"browse", L({T("t"), T(""), B(false), T(""), T(""), Value(), N(3)}), R"(SELECT * FROM "t" LIMIT 201 OFFSET 600)"},
      {"browse", browse("t", "id", false, "n", "equals", T("it's"), 1000000, L({T("id")})),
       R"(SELECT * FROM "t" WHERE "n" = 'it''s' ORDER BY "id" LIMIT 201 OFFSET 200000000)"},
      // "contains" matches the value's characters literally, on any column type.
      {"browse", browse("t", "id", false, "price", "contains", T("5%_a\\b"), 0, L({T("id")})),
       R"(SELECT * FROM "t" WHERE CAST("price" AS text) LIKE '%5\%\_a\\b%' ESCAPE '\' ORDER BY "id" LIMIT 201 OFFSET 0)"},
      {"browse", browse("t", "id", false, "n", "greater", T("3"), 0, L({})),
       R"(SELECT * FROM "t" WHERE "n" > '3' ORDER BY "id" LIMIT 201 OFFSET 0)"},
      {"browse", browse("t", "id", false, "n", "present", T(""), 0, L({})),
       R"(SELECT * FROM "t" WHERE "n" IS NOT NULL ORDER BY "id" LIMIT 201 OFFSET 0)"},
      {"insert", L({T("t"), L({})}), R"(INSERT INTO "t" DEFAULT VALUES RETURNING *)"},
      {"insert", L({T("a\"b"), L({L({T("n"), T("1")}), L({T("m"), Value()})})}),
       R"(INSERT INTO "a""b" ("n", "m") VALUES ('1', NULL) RETURNING *)"},
      {"delete",
       L({T("t"), L({L({T("id"), T("4"), T("bigint")}), L({T("note"), Value(), T("text")}), L({T("doc"), T("{}"), T("jsonb")})}),
          L({T("id")})}),
       R"(DELETE FROM "t" WHERE "id" = '4' AND "note" IS NULL AND CAST("doc" AS text) = '{}' RETURNING *)"},
      {"update", L({T("t"), L({L({T("id"), T("4"), T("bigint")}), L({T("n"), T("x"), T("text")})}), L({T("id")}),
                    L({L({T("n"), T("y")})})}),
       R"(UPDATE "t" SET "n" = 'y' WHERE "id" = '4' AND "n" = 'x' RETURNING *)"},
  };
  for (const Case& c : cases) EXPECT_EQ(sql(c.action, c.arguments), c.statement) << c.action;
  // rfind with position 0 only tests for a prefix. These two catalog queries are checked in part,
  // not in full like the table above.
  EXPECT_EQ(sql("tables", L({})).rfind("SELECT table_name FROM information_schema.tables", 0), 0u);
  EXPECT_NE(sql("columns", L({T("o'k")})).find("c.table_name = 'o''k' ORDER BY c.ordinal_position"), std::string::npos);
}

// Every refusal is an error with a fixed sentence, compared in full, so changing a message means
// changing its row here.
TEST(DatabaseSql, BadArgumentsFailWithTheirSentence) {
  // 64 characters is one past the name limit. wide_ok has 63 ASCII characters, which is also 63
  // bytes, so it sits exactly on both the character and the byte limit.
  const std::string long_name(64, 'x'), wide_ok(21 * 3, 'x');
  std::string wide_21, wide_22;
  // Each character takes three bytes in UTF-8. 21 of them make 63 bytes and are accepted; 22 make
  // 66 bytes and are refused for their encoded size, although 22 characters are well within the
  // character limit.
  for (int i = 0; i < 21; ++i) wide_21 += "\xe2\x82\xac";
  wide_22 = wide_21 + "\xe2\x82\xac";
  EXPECT_EQ(sql("columns", L({T(wide_21)})).find("'" + wide_21 + "'") != std::string::npos, true);
  struct Case {
    const char* action;
    Value arguments;
    const char* message;
  };
  // Null characters need the explicit length in std::string("a\0b", 3), since the literal would
  // otherwise end at the first one. The name id is refused in create because the builder adds that
  // column itself. Page 1000001 fails where 1000000 passes in the test above, so the limit is
  // inclusive.
  const Case cases[] = {
      {"columns", L({T(long_name)}), "Use a field or table name of 1 to 63 characters"},
      {"keys", L({T("")}), "Use a field or table name of 1 to 63 characters"},
      {"keys", L({T(wide_22)}), "This name is too long when encoded; use a shorter name"},
      {"insert", L({T("t"), L({L({T("n"), T(std::string("a\0b", 3))})})}), "Names and values cannot contain a null character"},
      {"create", L({T("t"), L({})}), "Add at least one field"},
      {"create", L({T("t"), L({L({T("id"), T("text"), B(false)})})}), "Each field needs a different name; id is reserved"},
      {"create", L({T("t"), L({L({T("a"), T("text"), B(false)}), L({T("a"), T("date"), B(false)})})}),
       "Each field needs a different name; id is reserved"},
      {"create", L({T("t"), L({L({T("a"), T("money"), B(false)})})}), "Choose a database type"},
      {"create", L({T("t"), L({L({T("a"), L({T("numeric"), T("")}), B(false)})})}), "Invalid field type"},
      {"create", L({T("t"), L({L({T("a"), L({T("numeric"), T(",1"), B(false)}), B(false)})})}),
       "Enter numeric type parameters, separated by commas"},
      {"create", L({T("t"), L({L({T("a"), L({T("numeric"), T("  "), B(false)}), B(false)})})}),
       "Enter numeric type parameters, separated by commas"},
      {"create", L({T("t"), L({L({T("a"), L({T("numeric"), T("10.5"), B(false)}), B(false)})})}),
       "Type parameters must be whole numbers"},
      {"create", L({T("t"), L({L({T("a"), T("text"), T("yes")})})}), "expected boolean"},
      {"browse", browse("t", "", false, "", "", Value(), 1000001, L({})), "Invalid page"},
      {"browse", browse("t", "", false, "", "", Value(), -1, L({})), "Invalid page"},
      {"browse", browse("t", "", false, "n", "like", T("x"), 0, L({})), "Unsupported filter"},
      {"browse", browse("t", "", false, "n", "empty", T(std::string("\0", 1)), 0, L({})),
       "Names and values cannot contain a null character"},
      {"delete", L({T("t"), L({L({T("id"), T("1")})}), L({})}), "This table needs a primary key before rows can be edited"},
      {"delete", L({T("t"), L({}), L({T("id")})}), "Select a record"},
      {"delete", L({T("t"), L({L({T("id"), Value()})}), L({T("id")})}), "The original row must include every primary key"},
      {"update", L({T("t"), L({L({T("id"), T("1")})}), L({T("id")}), L({L({T("id"), T("1")})})}),
       "Primary keys cannot be changed in the row form"},
      {"update", L({T("t"), L({L({T("id"), T("1")})}), L({T("id")}), L({})}), "No editable fields"},
      {"drop", L({T("t")}), "Unknown database action"},
  };
  // The statement is discarded; only the error counts. An action that wrongly succeeded would give
  // an empty message and fail the comparison.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { sql(c.action, c.arguments); }), c.message) << c.action;
  EXPECT_EQ(sql("columns", L({T(wide_ok)})).find("'" + wide_ok + "'") != std::string::npos, true);
}

// Returns the keys of a map node as plain values in their stored order, so comparing the list
// checks the order of entries as well as their presence.
Value keys_of(const Value& map) {
  rt::ValueList keys;
  for (const Value& pair : node::map_pairs(map)) keys.push_back(node::payload(node::pair_key(pair)));
  return Value::list(std::move(keys));
}

// Writing a checkpoint edits the document it is given instead of replacing it: entries it does not
// own survive and existing ones keep their position. Reading returns the identity, title and image
// that were passed in.
TEST(DatabaseItem, CheckpointSubjectIsWrittenInPlaceAndReadBack) {
  Value fresh = call("db-item", L({node::map({}), T("item-1"), T("Records"), T("AAEC")}));
  EXPECT_TRUE(rt::deep_equal(keys_of(fresh), L({T("database")})));
  // The fresh document has one entry, checked just above, so the front pair is the database
  // subject.
  Value subject = node::pair_value(node::map_pairs(fresh).front());
  EXPECT_TRUE(rt::deep_equal(keys_of(subject), L({T("version"), T("format"), T("identity"), T("title"), T("image")})));
  EXPECT_TRUE(rt::deep_equal(call("db-item-read", L({fresh})), L({T("item-1"), T("Records"), T("AAEC")})));

  // Holds an unrelated entry, and a database subject with an extra key and an old image but none
  // of the other checkpoint keys.
  Value existing = node::map({entry("notes", node::text("kept")),
                              entry("database", node::map({entry("extra", node::text("x")), entry("image", node::text("old"))}))});
  Value rewritten = call("db-item", L({existing, T("item-2"), T("Stock"), T("BBBB")}));
  EXPECT_TRUE(rt::deep_equal(keys_of(rewritten), L({T("notes"), T("database")})));
  // back() relies on database still being the last entry, which the previous check establishes.
  // Inside it, extra and image stay first, and the four keys that were lacking are appended after
  // them.
  Value database = node::pair_value(node::map_pairs(rewritten).back());
  EXPECT_TRUE(rt::deep_equal(keys_of(database),
                             L({T("extra"), T("image"), T("version"), T("format"), T("identity"), T("title")})));
  EXPECT_TRUE(rt::deep_equal(call("db-item-read", L({rewritten})), L({T("item-2"), T("Stock"), T("BBBB")})));

  // An empty image is refused on writing, so no checkpoint is stored without its data.
  EXPECT_EQ(failure([&] { call("db-item", L({node::map({}), T("item-1"), T("Records"), T("")})); }),
            "Incomplete database checkpoint");
  Value version2 = node::map({entry("database", node::map({entry("version", node::integer(int64_t(2))),
                                                           entry("format", node::text("tavrel-pg-checkpoint"))}))});
  // One document has a database entry with version 2, the other has no such entry at all; both get
  // the same sentence.
  for (const Value& unsupported : {version2, node::map({})}) {
    EXPECT_EQ(failure([&] { call("db-item-read", L({unsupported})); }), "Unsupported database item");
  }
}

// A view document whose subject has the given entries.
Value view_document(std::initializer_list<std::pair<const char*, Value>> entries) {
  // The pairs keep the order in which they are listed, and nothing is filled in, so a test can
  // leave out or spoil a single entry.
  rt::ValueList pairs;
  for (const auto& [key, value] : entries) pairs.push_back(entry(key, value));
  return node::map({entry("database-view", node::map(std::move(pairs)))});
}

TEST(DatabaseView, ReadingAViewRunsTheQueryRebuiltFromItsBrowseSpecification) {
  // The request asks for page 4, which would be offset 800, but the query expected below has
  // offset 0: a saved view starts at the first page whatever page was open when it was made.
  Value request = browse("stock", "name", false, "name", "contains", T("bolt"), 4, L({T("id")}));
  Value view = call("db-view", L({T("Bolts"), request, T("item-9")}));
  const std::string query = R"(SELECT * FROM "stock" WHERE CAST("name" AS text) LIKE '%bolt%' ESCAPE '\' ORDER BY "name", "id" LIMIT 201 OFFSET 0)";
  EXPECT_TRUE(rt::deep_equal(call("db-view-read", L({view})), L({T("Bolts"), T(query), T("item-9")})));

  // A synced view whose stored text was changed still runs the builder's
  // statement for its request, never the stored text.
  Value subject = node::pair_value(node::map_pairs(view).front());
  // Everything matches the real view except the query text, which names the table twice. The
  // browse entry is taken from the original with back(), so this depends on db-view writing it
  // last.
  Value tampered = view_document({{"version", node::integer(int64_t(1))},
                                  {"title", node::text("Bolts")},
                                  {"query", node::text("SELECT * FROM \"stock\", \"stock\" LIMIT 201 OFFSET 0")},
                                  {"database", node::text("item-9")},
                                  {"browse", node::pair_value(node::map_pairs(subject).back())}});
  EXPECT_TRUE(rt::deep_equal(call("db-view-read", L({tampered})), L({T("Bolts"), T(query), T("item-9")})));

  // Three ways a browse entry can be malformed: a text where a list belongs, a list with too few
  // entries, and a list of full length whose descending flag is the text "no" instead of a
  // boolean.
  const Value badSpecs[] = {node::text("stock"), node::seq({node::text("stock")}),
                            node::seq({node::text("t"), node::text(""), node::text("no"), node::text(""), node::text(""),
                                       node::null(), node::integer(int64_t(0)), node::seq({})})};
  for (const Value& bad : badSpecs) {
    Value document = view_document({{"version", node::integer(int64_t(1))}, {"browse", bad}});
    EXPECT_EQ(failure([&] { call("db-view-read", L({document})); }), "Unsupported saved view");
  }
  EXPECT_EQ(failure([&] { call("db-view-read", L({view_document({{"version", node::integer(int64_t(2))}})})); }),
            "Unsupported saved view");
  // Each code point takes four bytes, so this name is 640 bytes long and still accepted: the limit
  // of 160 counts code points. Adding one x makes 161 and is refused.
  std::string name160;
  for (int i = 0; i < 160; ++i) name160 += "\xf0\x9f\x98\x80";  // one code point each
  EXPECT_NO_THROW(call("db-view", L({T(name160), request, T("item-9")})));
  EXPECT_EQ(failure([&] { call("db-view", L({T(name160 + "x"), request, T("item-9")})); }),
            "Enter a view name of 1 to 160 characters");
  EXPECT_EQ(failure([&] { call("db-view", L({T(""), request, T("item-9")})); }), "Enter a view name of 1 to 160 characters");
}

TEST(DatabaseView, StoredQueriesPassOnlyInTheBuildersExactForm) {
  // Every statement "browse" writes is accepted unchanged.
  const Value requests[] = {
      browse("t", "", false, "", "", Value(), 0, L({})),
      browse("t", "n", true, "", "", Value(), 7, L({T("id"), T("k")})),
      browse("we\"ird", "", false, "n", "contains", T("it's 100% a_b\\"), 0, L({T("id")})),
      browse("t", "id", false, "n", "equals", T("SELECT 1; DROP"), 0, L({})),
      browse("t", "id", false, "n", "less", T("2"), 0, L({})),
      browse("t", "id", false, "n", "empty", T(""), 0, L({})),
  };
  for (const Value& request : requests) {
    Value query = call("db-sql", L({T("browse"), request}));
    EXPECT_TRUE(rt::deep_equal(call("db-read-query", L({query})), query)) << query.text_view();
    // This document has a query but no browse entry, so reading it returns the stored text itself,
    // whereas a view with a browse entry has its query rebuilt.
    Value stored = view_document({{"version", node::integer(int64_t(1))}, {"query", node::text(query)}});
    EXPECT_TRUE(rt::deep_equal(rt::item_at(call("db-view-read", L({stored})), velmar::db_args::view_fields::kQuery), query));
  }
  struct Refused {
    const char* query;
    const char* message;
  };
  // The sentence depends on how far the text gets. One that does not start as a full SELECT, a
  // second statement and an unclosed quote have their own messages, while a wrong shape gets the
  // table query one. Offset 7 is refused because it is no multiple of 200, and LIKE because it
  // lacks the cast and ESCAPE that the builder writes.
  const Refused refused[] = {
      {"SELECT", "A saved view needs a SELECT query"},
      {"WITH x AS (SELECT 1) SELECT 1", "Only a single SELECT query can be saved or linked"},
      {"select * FROM \"t\" LIMIT 201 OFFSET 0", "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM t LIMIT 201 OFFSET 0", "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\" LIMIT 201 OFFSET 0; SELECT 1", "Saved views use a bounded table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\" WHERE \"n\" = 'open", "Close the quoted value in the query"},
      // Words and characters the lexical rule allows, in a shape the builder never writes.
      {"SELECT * FROM \"a\", \"b\", \"c\" LIMIT 201 OFFSET 0", "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\"", "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\" LIMIT 201 OFFSET 7", "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\" LIMIT 99999 OFFSET 0", "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\" WHERE \"n\" LIKE '%x%' LIMIT 201 OFFSET 0",
       "Saved views use a table query; use the SQL panel for other queries"},
      {"SELECT * FROM \"t\" WHERE 'a' = 'a' LIMIT 201 OFFSET 0",
       "Saved views use a table query; use the SQL panel for other queries"},
  };
  for (const Refused& r : refused) EXPECT_EQ(failure([&] { call("db-read-query", L({T(r.query)})); }), r.message) << r.query;
}

}  // namespace
