// The image writer: what a checkpoint holds and leaves out, its binary and
// text forms, and the role records read through the system context.
#include <string>

#include "fixture.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"
#include "value/node.h"
#include "tests/support/values.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define HAVE_NLOHMANN 1
#endif

namespace st {
namespace {

namespace node = rt::node;

// One engine holding a table with committed and in-flight rows, a view, a
// function with an argument default, an enum, a domain and a role.
struct Sample {
  Engine e;
  Value t;
  Value a, b;
  Sample() {
    a = e.connect();
    b = e.connect();
    Value c = e.statement(a);
    t = e.table("items");
    put(t, rel::kColumns, L({column("id", 23), column("name", 25)}));
    put(t, rel::kRowTypes, L({I(16385), I(16385 + (int64_t{1} << 30))}));
    Value pkey = blank_record(cons::kSize);
    for (auto [slot, v] : std::initializer_list<std::pair<size_t, Value>>{
             {cons::kKind, T("p")}, {cons::kName, T("items_pkey")}, {cons::kColumns, L({I(0)})},
             {cons::kOid, I(16386)}, {cons::kIndexOid, I(16387)}, {cons::kUnique, B(true)},
             {cons::kDescending, L({B(false)})}, {cons::kStamps.xmin, I(2)}, {cons::kStamps.cmin, I(0)},
             {cons::kStamps.xmax, I(0)}, {cons::kStamps.cmax, I(0)}, {cons::kIndex, f_bt_new(L({I(23)}))}}) {
      put(pkey, slot, v);
    }
    list_items(t, rel::kConstraints).push_back(pkey);
    e.insert(c, t, L({I(1), T("one")}));
    kept = e.insert(c, t, L({I(2), T("two")}));
    Value v = e.table("recent");
    put(v, rel::kView, L({T("v"), T("select * from items"), L({T("parsed")}), B(true), Value(), L({get(t, rel::kOid)})}));
    list_items(e.db, db::kTypes).push_back(
        stamps({I(536870912 + 16390), T("mood"), T("e"), I(0), L({L({T("sad"), L({I(1), I(0)}), I(16391)})})}, c));
    list_items(e.db, db::kTypes).push_back(
        stamps({I(805306368 + 16392), T("posint"), T("d"), I(0), L({I(23), I(-1), B(true), Value(), Value(), L({})})}, c));
    Value args = L({L({T("i"), T("x"), I(23), I(-1), L({T("op"), T("+")}), T("1 + 1")}),
                    L({T("i"), Value(), I(25), I(-1), Value(), Value()})});
    list_items(e.db, db::kProcs).push_back(stamps({I(16393), T("f"), T("f"), args, I(23), B(false), L({}),
                                                   T("select $1"), L({T("cached")}), T("v"), B(false), T("sql")},
                                                  c));
    put(e.server, server::kRoles,
        L({L({I(10), T("postgres"), L({B(true), B(true), B(true), B(true), B(true), B(true), B(true)}), I(-1), Value(),
              Value(), L({}), T(""), I(1), I(0), I(0), I(0)}),
           L({I(16394), T("alice"), L({B(false), B(true), B(false), B(false), B(true), B(false), B(false)}), I(-1),
              T("SCRAM-SHA-256$x"), Value(), L({T("search_path=app")}), T("postgres"), f_mv_write_xid(c), I(0), I(0),
              I(0)})}));
    put(e.server, server::kRoleMembers, L({}));
    put(e.server, server::kRoleSettings, L({}));
    e.commit(a);
    // In flight: b inserts a row and deletes `kept`.
    Value cb = e.statement(b);
    e.insert(cb, t, L({I(3), T("three")}));
    e.end_version(cb, t, kept);
  }
  Value kept;
};

Value image_map(const Value& bytes) {
  Value root = rt::decode(bytes.bytes_view());
  return f_im_get(root, T("image"));
}

TEST(Image, CheckpointHoldsTheCommittedState) {
  Sample s;
  Value bytes = f_im_checkpoint(s.e.server, T("binary"));
  ASSERT_FALSE(bytes.bytes_view().empty());
  EXPECT_EQ(static_cast<unsigned char>(bytes.bytes_view()[0]), 0xA1);
  Value image = image_map(bytes);
  EXPECT_EQ(f_im_value(f_im_get(image, T("format"))).text_view(), "brastel/postgres-image/v0");
  EXPECT_EQ(int_of(f_im_value(f_im_get(image, T("journal-seq")))), 0);
  Value databases = f_im_get(image, T("databases"));
  ASSERT_EQ(node::seq_items(databases).size(), 1u);
  const Value& database = node::seq_items(databases)[0];
  EXPECT_EQ(f_im_value(f_im_get(database, T("name"))).text_view(), "postgres");
  Value tables = f_im_get(database, T("tables"));
  ASSERT_EQ(node::seq_items(tables).size(), 2u);
  const Value& items = node::seq_items(tables)[0];
  // The in-flight insert is absent; the in-flight delete's row is present.
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(items, T("rows"))),
                             L({L({I(1), L({I(1), T("one")})}), L({I(2), L({I(2), T("two")})})})));
  EXPECT_EQ(test_support::seq_copy(f_im_get(items, T("constraints"))).size(), 1u);
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(node::seq_items(tables)[1], T("view"))),
                             L({T("v"), T("select * from items"), B(true), Value(), L({I(16384)})})));
  Value procs = f_im_get(database, T("procs"));
  ASSERT_EQ(node::seq_items(procs).size(), 1u);
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(node::seq_items(procs)[0], T("args"))),
                             L({L({T("i"), T("x"), I(23), I(-1), T("1 + 1")}), L({T("i"), Value(), I(25), I(-1), Value()})})));
  EXPECT_EQ(test_support::seq_copy(f_im_get(database, T("types"))).size(), 2u);
  Value roles = f_im_value(f_im_get(image, T("roles")));
  ASSERT_EQ(roles.items().size(), 2u);
  const Value& alice = roles.items().back();
  EXPECT_EQ(alice.items().size(), role::kFields);
  EXPECT_EQ(get(alice, role::kName).text_view(), "alice");
}

TEST(Image, BinaryAndTextFormsCarryOneValue) {
  Sample s;
  Value binary = f_im_checkpoint(s.e.server, T("binary"));
  EXPECT_TRUE(rt::deep_equal(f_im_checkpoint(s.e.server, T("anything")), binary));
  Value text_bytes = f_im_checkpoint(s.e.server, T("text"));
  std::string text(text_bytes.bytes_view());
  EXPECT_EQ(text.rfind("%tavrel 0 brastel/postgres-image/v0\n\n", 0), 0u);
  Value parsed = text::parse(text);
  Value root = rt::item_at(rt::item_at(parsed, text::document_slot::kRoot), text::root_slot::kNode);
  EXPECT_EQ(rt::encode(root), std::string(binary.bytes_view()));
  // The text form keeps the format's key order: "name" before "next-oid".
  EXPECT_LT(text.find("name"), text.find("next-oid"));
  EXPECT_TRUE(rt::deep_equal(f_im_checkpoint(s.e.server, T("binary")), binary)) << "the state is unchanged";
}

#ifdef HAVE_NLOHMANN
TEST(Image, IndependentDecoderReencodesIdenticalBytes) {
  Sample s;
  Value binary = f_im_checkpoint(s.e.server, T("binary"));
  std::string_view b = binary.bytes_view();
  std::vector<uint8_t> in(b.begin(), b.end());
  nlohmann::ordered_json decoded = nlohmann::ordered_json::from_cbor(in);
  std::vector<uint8_t> out = nlohmann::ordered_json::to_cbor(decoded);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(b));
  EXPECT_EQ(decoded["image"]["format"], "brastel/postgres-image/v0");
}
#endif

TEST(Image, FreshEngine) {
  Engine e;
  put(e.server, server::kRoles, L({}));
  put(e.server, server::kRoleMembers, L({}));
  put(e.server, server::kRoleSettings, L({}));
  Value image = image_map(f_im_checkpoint(e.server, T("binary")));
  const Value database = test_support::seq_copy(f_im_get(image, T("databases")))[0];
  EXPECT_EQ(int_of(f_im_value(f_im_get(database, T("next-oid")))), 16384);
  for (const char* key : {"types", "sequences", "tables", "procs", "extensions", "privileges", "triggers", "policies",
                          "event-triggers"}) {
    EXPECT_TRUE(test_support::seq_copy(f_im_get(database, T(key))).empty()) << key;
  }
}

// An image's rows are encoded straight from their versions: the bytes are
// those of the rows' nodes, for every kind of value a row holds, beside a
// table without rows, ended versions, a row narrower than its table, a
// later table with more bytes of rows than the others and a second
// database.
TEST(Image, RowsOfEveryKindAreWrittenAsTheirNodes) {
  Engine e;
  Value other = f_mv_new_db(T("other"));
  list_items(e.server, server::kDatabases).push_back(other);
  f_mv_number_db(get(e.server, server::kDatabases), other);
  Value a = e.connect();
  Value c = e.statement(a);
  Value t = e.table("kinds");
  put(t, rel::kColumns, L({column("a", 25), column("b", 25)}));
  const Value two62 = rt::r_mul(I(int64_t{1} << 40), I(int64_t{1} << 22));
  const Value beyond = rt::r_mul(two62, two62);  // past 64 bits: a bignum
  const std::vector<Value> values = {
      I(0), I(23), I(24), I(-24), I(-25), I(rt::kSafeMax), I(rt::kSafeMin), rt::r_add(I(rt::kSafeMax), I(1)),
      two62, rt::r_sub(I(0), two62), beyond, rt::r_sub(I(0), beyond), T(""), T("h\xc3\xa9llo \xe2\x9c\x93"),
      Value::bytes(std::string("\0\xff", 2)), Value(), B(true), B(false), L({}),
      L({L({I(1), L({T("x"), Value()})}), I(2)}), L({beyond, I(20)})};
  for (size_t i = 0; i < values.size(); ++i) e.insert(c, t, L({values[i], values[values.size() - 1 - i]}));
  e.table("empty");
  Value ended = e.table("ended");
  put(ended, rel::kColumns, L({column("a", 23)}));
  Value gone = e.insert(c, ended, L({I(1)}));
  e.insert(c, ended, L({I(2)}));
  // A row made before its table's last column is written as wide as the table.
  Value widened = e.table("widened");
  put(widened, rel::kColumns, L({column("a", 23)}));
  e.insert(c, widened, L({I(5)}));
  put(widened, rel::kColumns, L({column("a", 23), column("b", 25)}));
  e.insert(c, widened, L({I(6), T("six")}));
  Value longest = e.table("longest");
  put(longest, rel::kColumns, L({column("a", 25)}));
  for (int i = 0; i < 20; ++i) e.insert(c, longest, L({Value::text(std::string(300, 'x') + std::to_string(i))}));
  e.commit(a);
  Value d = e.statement(a);
  e.end_version(d, ended, gone);
  e.commit(a);

  Value binary = f_im_checkpoint(e.server, T("binary"));
  const std::string bytes(binary.bytes_view());
  // f_im_database makes a database's entry, its rows among them, as nodes.
  EXPECT_NE(bytes.find(rt::encode(f_im_database(f_im_system_ctx(e.server, e.db)))), std::string::npos);
  EXPECT_NE(bytes.find(rt::encode(f_im_database(f_im_system_ctx(e.server, other)))), std::string::npos);
  Value parsed = text::parse(std::string(f_im_checkpoint(e.server, T("text")).bytes_view()));
  EXPECT_EQ(rt::encode(rt::item_at(rt::item_at(parsed, text::document_slot::kRoot), text::root_slot::kNode)), bytes);
  Value databases = f_im_get(image_map(binary), T("databases"));
  Value tables = f_im_get(node::seq_items(databases)[0], T("tables"));
  ASSERT_EQ(node::seq_items(tables).size(), 5u);
  Value kinds = f_im_get(node::seq_items(tables)[0], T("rows"));
  EXPECT_EQ(node::seq_items(kinds).size(), values.size());
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(node::seq_items(tables)[2], T("rows"))), L({L({I(2), L({I(2)})})})));
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(node::seq_items(tables)[3], T("rows"))),
                             L({L({I(1), L({I(5), Value()})}), L({I(2), L({I(6), T("six")})})})));
}

// A value nested as deep as the codec allows is written and opens again;
// one level deeper fails the checkpoint, as encoding its nodes does, rather
// than writing an image that cannot be read.
TEST(Image, ARowNestedPastTheCodecsDepthFailsTheCheckpoint) {
  auto image_with = [](size_t depth) -> std::string {
    Engine e;
    Value a = e.connect();
    Value c = e.statement(a);
    Value t = e.table("deep");
    put(t, rel::kColumns, L({column("a", 25)}));
    Value v = I(7);
    for (size_t i = 0; i < depth; ++i) v = L({v});
    e.insert(c, t, L({v}));
    e.commit(a);
    try {
      Value image = f_im_checkpoint(e.server, T("binary"));
      Engine fresh;
      f_im_restore(fresh.server, image);
      return "opened";
    } catch (const rt::ArgumentError& failure) {
      return failure.message();
    }
  };
  // The image around a row's values takes nine levels: its root, "image",
  // the databases, a database, its tables, a table, its rows, the row and
  // its values.
  const size_t deepest = rt::cbor::kDepthLimit - 9;
  EXPECT_EQ(image_with(deepest), "opened");
  EXPECT_EQ(image_with(deepest + 1), "structural depth limit");
}

TEST(Image, RolesLiveByTheirStampingDatabase) {
  Engine e;
  Value other = f_mv_new_db(T("other"));
  list_items(e.server, server::kDatabases).push_back(other);
  Value ctx = f_im_system_ctx(e.server, e.db);
  EXPECT_TRUE(f_ro_live(ctx, T(""), I(1), I(0), I(0), I(0)));
  EXPECT_FALSE(f_ro_live(ctx, T(""), I(1), I(0), I(5), I(0)));
  EXPECT_FALSE(f_ro_live(ctx, T("missing"), I(1), I(0), I(0), I(0)));
  // Stamped by a transaction of the other database: alive once committed there.
  Value s = e.connect();
  put(s, sess::kDatabase, T("other"));
  f_mv_txn_start(s, T("read committed"));
  Value c = blank_record(ctx::kSize);
  put(c, ctx::kDatabase, other);
  put(c, ctx::kSession, s);
  int64_t x = int_of(f_mv_write_xid(c));
  EXPECT_FALSE(f_ro_live(ctx, T("other"), I(x), I(0), I(0), I(0)));
  f_mv_finish(other, s, true);
  EXPECT_TRUE(f_ro_live(ctx, T("other"), I(x), I(0), I(0), I(0)));
}

}  // namespace
}  // namespace st
