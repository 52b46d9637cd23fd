// The image restore: a database holding every built type family survives
// both checkpoint forms unchanged, the restore's merge and absent-key rules,
// and images from elsewhere whose kinds or arities are wrong.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "notation/text.h"
#include "sql/parser/parser.h"
#include "sql/roles/generated/records.h"
#include "sql/types/types.h"
#include "value/cbor.h"
#include "value/node.h"


namespace st {
namespace {

// Items of a list by their place in it.
constexpr size_t kFirst = 0, kSecond = 1, kThird = 2;
// A function argument's image tuple: [mode, name, type, typmod, default text].
constexpr size_t kImageArgumentDefault = 4;

namespace node = rt::node;

// Runs the text through the type's input conversion with -1 as type modifier, so the tests hold
// the value in its stored form. A failed conversion is reported with the type and the text, but
// the function still goes on to return the value field.
Value typed(int64_t type, const char* text) {
  Value r = f_ty_in(I(type), I(-1), T(text));
  EXPECT_TRUE(pg_library::rec::conversion::ok(r).as_bool()) << type << " " << text;
  return pg_library::rec::conversion::value(r);
}

// A freshly started server state: one database and the built-in role.
Engine fresh() {
  // The restore merges into these lists, so they have to be there before it is called. The last
  // four integers of the role are its version stamps, the first of them the creating xid.
  Engine e;
  put(e.server, server::kRoles,
      L({L({I(10), T("postgres"), L({B(true), B(true), B(true), B(true), B(true), B(true), B(true)}), I(-1), Value(),
            Value(), L({}), T(""), I(1), I(0), I(0), I(0)})}));
  put(e.server, server::kRoleMembers, L({}));
  put(e.server, server::kRoleSettings, L({}));
  return e;
}

constexpr int64_t kComposite = 16400;
// Enum and domain ids carry an offset above the plain object id: 536870912 + 16401 and 805306368 +
// 16403. The composite type uses its plain id.
constexpr int64_t kEnum = (int64_t{1} << 29) + 16401;
constexpr int64_t kDomain = (int64_t{3} << 28) + 16403;

// Every built type family in one table with a primary key, a view over it,
// a function whose argument defaults to 1 + 1, an enum, a domain, a
// composite type and a login role; all committed.
struct Families {
  // The engine is declared before the table value and is already set up when the constructor body
  // runs.
  Engine e = fresh();
  Value t;
  Families() {
    Value s = e.connect();
    Value c = e.statement(s);
    struct Col {
      const char* name;
      int64_t type;
      const char* text;
    };
    // The values are picked for their edges: the smallest 64-bit integer, a numeric with more
    // digits than 64 bits hold, a zero byte, a null inside an array, a nested array with a quoted
    // element, and ranges with open and closed ends.
    const Col cols[] = {{"id", 23, "1"},
                        {"big", 20, "-9223372036854775808"},
                        {"amount", 1700, "-12345678901234567890.0125"},
                        {"ratio", 700, "1.5"},
                        {"wide", 701, "-0.1"},
                        {"note", 25, "héllo"},
                        {"raw", 17, "\\x00ff10"},
                        {"flag", 16, "true"},
                        {"key", 2950, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
                        {"nums", 1007, "{1,NULL,3}"},
                        {"words", 1009, "{{a,b},{\"c d\",e}}"},
                        {"span", 3904, "[1,10)"},
                        {"spans", 4451, "{[1,3),[5,7)}"},
                        {"measures", 3906, "(1.5,2.5]"}};
    Value columns = L({});
    Value row = L({});
    // Columns and values are appended in step, since a row's values are matched to the columns by
    // place.
    for (const Col& col : cols) {
      columns.items().push_back(column(col.name, col.type));
      row.items().push_back(typed(col.type, col.text));
    }
    columns.items().push_back(column("pair", kComposite));
    // A composite value holds three lists of equal length: the field types, the field values and
    // the field names.
    row.items().push_back(L({L({I(23), I(25)}), L({I(7), T("seven")}), L({T("n"), T("label")})}));
    columns.items().push_back(column("mood", kEnum));
    // An enum value is stored as the id of its label. 16402 is "sad" in the type added below, so
    // the two numbers must stay equal.
    row.items().push_back(I(16402));
    columns.items().push_back(column("gone", 23));
    // A dropped column keeps its place with a null value, so the row stays seventeen values wide:
    // fourteen from the table above, then pair, mood and gone.
    put(rt::item_at(columns, columns.items().size() - 1), column::kDropped, B(true));
    row.items().push_back(Value());
    t = e.table("samples");
    put(t, rel::kColumns, columns);
    // The second id is the first plus 2 to the power of 30. The test of absent keys expects the
    // same distance when the restore has to make up the pair itself.
    put(t, rel::kRowTypes, L({I(16384), I(16384 + (int64_t{1} << 30))}));
    // The key covers column place 0, the id, and its index is built for type 23 to match that
    // column. The constraint is added before the rows, and must be the first one, because the
    // tests look it up by place.
    Value pkey = L({T("p"), T("samples_pkey"), L({I(0)}), Value(), Value(), I(16385), I(16386), B(true),
                    L({B(false)}), I(2), I(0), I(0), I(0), f_bt_new(L({I(23)})), Value(), Value()});
    list_items(t, rel::kConstraints).push_back(pkey);
    e.insert(c, t, row);
    // A new list is made from the items, so the changes below do not reach the list passed to the
    // first insert.
    Value second = Value::list(rt::ValueList(row.items()));
    second.items().front() = I(2);
    // Everything between the id and the last place becomes null, and the last place, the dropped
    // column, is null already. This row covers null in each column type.
    for (size_t i = 1; i + 1 < second.items().size(); ++i) second.items()[i] = Value();
    e.insert(c, t, second);
    // The view is an ordinary relation that carries a view record. It is made after samples, and
    // the tests rely on it being the second relation.
    Value v = e.table("recent");
    put(v, rel::kColumns, L({column("id", 23)}));
    put(v, rel::kRowTypes, L({I(16387), I(16387 + (int64_t{1} << 30))}));
    put(v, rel::kView, L({T("v"), T("select id from samples"), Value(), B(true), T("local"), L({I(16384)})}));
    // Types are added in the order composite, enum, domain. The malformed-image cases find the
    // domain by its third place.
    list_items(e.db, db::kTypes)
        .push_back(stamps({I(kComposite), T("pair"), T("c"), I(0), L({L({T("n"), I(23), I(-1)}), L({T("label"), I(25), I(-1)})})}, c));
    list_items(e.db, db::kTypes)
        .push_back(stamps({I(kEnum), T("mood"), T("e"), I(0),
                           L({L({T("sad"), L({I(1), I(0)}), I(16402)}), L({T("ok"), L({I(2), I(0)}), I(16404)})})},
                          c));
    // The check is kept both as a parsed expression and as its source text, and the two must say
    // the same.
    Value check = f_ps_expr_text(T("VALUE > 0"));
    list_items(e.db, db::kTypes)
        .push_back(stamps({I(kDomain), T("posint"), T("d"), I(0),
                           L({I(23), I(-1), B(true), Value(), Value(), L({L({T("posint_check"), check, T("VALUE > 0"), I(16405)})})})},
                          c));
    // The default is stored parsed and as text. The image carries the text, and the restore parses
    // it again, which is what the round trip compares.
    Value args = L({L({T("i"), T("x"), I(23), I(-1), f_ps_expr_text(T("1 + 1")), T("1 + 1")})});
    list_items(e.db, db::kProcs)
        .push_back(stamps({I(16406), T("twice"), T("f"), args, I(23), B(false), L({}), T("select $1 * 2"), Value(),
                           T("i"), B(true), T("sql")},
                          c));
    list_items(e.db, db::kSequences).push_back(stamps({I(16407), T("ids"), I(5), B(true), I(1)}, c));
    // The role sits in the server's list, not in the database's, yet it is stamped with the xid of
    // the same open transaction, so the single commit below covers it too.
    list_items(e.server, server::kRoles)
        .push_back(L({I(16408), T("alice"), L({B(false), B(true), B(false), B(false), B(true), B(false), B(false)}),
                      I(-1), T("SCRAM-SHA-256$x"), Value(), L({T("search_path=app")}), T("postgres"),
                      f_mv_write_xid(c), I(0), I(0), I(0)}));
    list_items(e.server, server::kRoleMembers).push_back(L({I(10), I(16408), I(10), B(false), B(true), B(true), T(""),
                                                            I(1), I(0), I(0), I(0)}));
    // The highest plain object id used above is 16408, so the counter is set just past it. The
    // test of absent keys counts on 16409 being the next id given out.
    put(e.db, db::kNextOid, I(16409));
    e.commit(s);
  }
};

// A decoder and encoder of the CBOR the image uses (integers, byte and text
// strings, arrays, maps, tags, false, true, null), independent of the
// codec under test. It re-encodes every argument in its shortest form and
// checks that map keys come in canonical order: shorter first, then bytewise.
struct Cbor {
  // The meaning of arg follows from the major type: the number itself, the length of a string, the
  // count of array items or map pairs, the tag number, or the simple value.
  struct Item {
    uint8_t major = 0;
    uint64_t arg = 0;
    std::string raw;  // byte or text string
    std::vector<Item> items;  // array items, map keys and values alternating, tag content
  };
  std::string_view in;
  size_t at = 0;

  // The bound is checked before the read, so a short input throws and the position never passes
  // the end of the input.
  uint8_t byte() {
    if (at >= in.size()) throw std::runtime_error("cut short");
    return static_cast<uint8_t>(in[at++]);
  }
  Item read() {
    uint8_t head = byte();
    Item it;
    // The top three bits of the first byte are the major type and the low five either the argument
    // itself or a code for its size.
    it.major = head >> 5;
    uint8_t info = head & 31;
    if (info < 24) {
      it.arg = info;
    } else if (info <= 27) {
      // Codes 24 to 27 stand for 1, 2, 4 and 8 further bytes, most significant first. The bytes
      // 0x19 0x01 0x2C have code 25, so two bytes follow and give 300.
      for (int n = 1 << (info - 24); n > 0; --n) it.arg = (it.arg << 8) | byte();
    } else {
      throw std::runtime_error("indefinite or reserved length");
    }
    if (it.major == 2 || it.major == 3) {
      // The length is compared with what is left instead of being added to the position, so a huge
      // length cannot wrap around and pass.
      if (it.arg > in.size() - at) throw std::runtime_error("string cut short");
      it.raw = std::string(in.substr(at, it.arg));
      at += it.arg;
    } else if (it.major == 4 || it.major == 5) {
      // A map's argument counts pairs, so twice as many items are read, and they land as key,
      // value, key, value.
      for (uint64_t i = 0; i < it.arg * (it.major == 5 ? 2 : 1); ++i) it.items.push_back(read());
    } else if (it.major == 6) {
      it.items.push_back(read());
    } else if (it.major == 7 && (it.arg < 20 || it.arg > 22)) {
      // The simple values 20, 21 and 22 are false, true and null, the ones the image uses.
      throw std::runtime_error("unexpected simple value");
    }
    return it;
  }
  static void head(std::string& out, uint8_t major, uint64_t arg) {
    // Picks the smallest size that holds the argument. For 300 that is two bytes, so with major
    // type 0 the output is 0x19 0x01 0x2C. An input that used a longer form will not match this
    // output.
    int extra = arg < 24 ? 0 : arg < 0x100 ? 1 : arg < 0x10000 ? 2 : arg < 0x100000000 ? 4 : 8;
    uint8_t info = extra == 0 ? static_cast<uint8_t>(arg) : extra == 1 ? 24 : extra == 2 ? 25 : extra == 4 ? 26 : 27;
    out.push_back(static_cast<char>((major << 5) | info));
    for (int i = extra - 1; i >= 0; --i) out.push_back(static_cast<char>(arg >> (8 * i)));
  }
  static std::string write(const Item& it) {
    std::string out;
    head(out, it.major, it.arg);
    // One path serves all kinds of item: raw is empty unless the item is a string, and items is
    // empty for strings and scalars.
    out += it.raw;
    std::string previous_key;
    for (size_t i = 0; i < it.items.size(); ++i) {
      std::string encoded = write(it.items[i]);
      if (it.major == 5 && i % 2 == 0) {
        // Keys sit at the even places. The order is strict, so a repeated key throws as well. By
        // this rule "b" comes before "aa", because its encoding is shorter.
        if (i > 0 && !(previous_key.size() < encoded.size() || (previous_key.size() == encoded.size() && previous_key < encoded))) {
          throw std::runtime_error("map keys out of canonical order");
        }
        previous_key = encoded;
      }
      out += encoded;
    }
    return out;
  }
  // If the result equals the input, the input had shortest lengths throughout. Bytes left over
  // after the root item are an error, since they would otherwise go unnoticed.
  static std::string reencoded(std::string_view bytes) {
    Cbor c{bytes};
    Item root = c.read();
    if (c.at != bytes.size()) throw std::runtime_error("trailing bytes");
    return write(root);
  }
  // The text under root "image" -> "format".
  static std::string format_of(std::string_view bytes) {
    Cbor c{bytes};
    Item root = c.read();
    // Walks the alternating keys and values and returns a pointer into the decoded item, or null
    // when the key is not there. The result is usable only while the root lives.
    auto find = [](const Item& map, std::string_view key) -> const Item* {
      for (size_t i = 0; i + 1 < map.items.size(); i += 2) {
        if (map.items[i].raw == key) return &map.items[i + 1];
      }
      return nullptr;
    };
    const Item* image = find(root, "image");
    const Item* format = image ? find(*image, "format") : nullptr;
    // A missing key or a value that is not text gives an empty string, which the comparison in the
    // test then reports.
    return format && format->major == 3 ? format->raw : "";
  }
};

// Restores into a new server state for each call, so nothing from an earlier restore can hide a
// loss.
Value restored(const Value& bytes) {
  Engine target = fresh();
  return f_im_restore(target.server, bytes);
}

Value first_db(const Value& server) { return rt::item_at(get(server, server::kDatabases), kFirst); }

// A committed row of `relation` holding `key` in its primary-key index.
bool key_taken(const Value& ctx, const Value& relation, int64_t key) {
  // Takes the first constraint to be the primary key, so the relation passed in must have one
  // there.
  const Value& pkey = rt::item_at(get(relation, rel::kConstraints), kFirst);
  // The same key is both the lower and the upper bound, and both bounds include it, so the scan
  // yields exactly the entries with this key.
  Value found = f_bt_range(get(pkey, cons::kIndex), L({I(key)}), I(1), B(true), L({I(key)}), I(1), B(true), compare_values);
  for (const Value& entry : rt::r_list(found).items()) {
    // An index entry alone is not enough: it counts only if its version is visible to the
    // statement asking.
    if (f_mv_version_visible(ctx, entry)) return true;
  }
  return false;
}

TEST(Restore, EveryTypeFamilyRoundTripsThroughBothForms) {
  Families f;
  Value binary = f_im_checkpoint(f.e.server, T("binary"));
  Value text = f_im_checkpoint(f.e.server, T("text"));
  // 0xA1 is a CBOR map with one pair, the single root key "image".
  ASSERT_EQ(static_cast<unsigned char>(binary.bytes_view()[0]), 0xA1);
  ASSERT_EQ(std::string(text.bytes_view()).rfind("%tavrel 0 brastel/postgres-image/v0\n", 0), 0u);
  // The second codec decodes and writes the image again. Equal bytes show that the image is in
  // canonical form without relying on the encoder that made it.
  EXPECT_EQ(Cbor::reencoded(binary.bytes_view()), std::string(binary.bytes_view()));
  EXPECT_EQ(Cbor::format_of(binary.bytes_view()), "brastel/postgres-image/v0");
  // Both forms are restored and each result is written in both forms again, so a detail that only
  // one form loses shows up against the other.
  for (const Value& image : {binary, text}) {
    Value server = restored(image);
    // Identical contents: the restored engine writes the same image.
    EXPECT_EQ(f_im_checkpoint(server, T("binary")).bytes_view(), binary.bytes_view());
    EXPECT_EQ(f_im_checkpoint(server, T("text")).bytes_view(), text.bytes_view());
    Value database = first_db(server);
    const Value& table = rt::item_at(get(database, db::kRelations), kFirst);
    // Restored rows must not depend on xids of the server that wrote the image, so they all carry
    // the frozen xid.
    for (const Value& v : list_items(table, rel::kRows)) EXPECT_EQ(int_of(f_mv_xmin(v)), xact::kFrozen);
    const Value& arg0 = rt::item_at(get(rt::item_at(get(database, db::kProcs), kFirst), proc::kArgs), kFirst);
    EXPECT_TRUE(rt::deep_equal(get(arg0, arg::kDefault), f_ps_expr_text(T("1 + 1"))));
    // The parsed form of the view's query is not brought back by the restore. The slot stays null.
    EXPECT_TRUE(get(get(rt::item_at(get(database, db::kRelations), kSecond), rel::kView), view::kParsed).is_null());
    // The primary-key index holds every restored row, so a duplicate is refused.
    Engine probe;
    // The restored server and database replace the probe's own before it connects, so the session
    // and its statement work on the restored data.
    probe.server = server;
    probe.db = database;
    Value s = probe.connect();
    Value c = probe.statement(s);
    EXPECT_TRUE(key_taken(c, table, 1));
    EXPECT_TRUE(key_taken(c, table, 2));
    // A key that was never inserted must not be found, which shows that the two hits above are
    // real.
    EXPECT_FALSE(key_taken(c, table, 3));
    EXPECT_EQ(int_of(f_mv_write_xid(c)), 3) << "the first new xid";
  }
}

TEST(Restore, MergesWithTheFreshState) {
  Families f;
  Value binary = f_im_checkpoint(f.e.server, T("binary"));
  Engine target = fresh();
  // This alice has id 20 while the image's has 16408, so the id checked below shows which of the
  // two was kept. The bob role has no partner in the image and must stay.
  list_items(target.server, server::kRoles)
      .push_back(L({I(20), T("alice"), L({B(false), B(false), B(false), B(false), B(false), B(false), B(false)}), I(-1),
                    Value(), Value(), L({}), T(""), I(1), I(0), I(0), I(0)}));
  list_items(target.server, server::kRoles)
      .push_back(L({I(21), T("bob"), L({B(false), B(false), B(false), B(false), B(false), B(false), B(false)}), I(-1),
                    Value(), Value(), L({}), T(""), I(1), I(0), I(0), I(0)}));
  list_items(target.server, server::kDatabases).push_back(f_mv_new_db(T("other")));
  // The return value is not needed here, because the restore changes the given server in place.
  f_im_restore(target.server, binary);
  std::vector<std::string> roles, databases;
  for (const Value& r : list_items(target.server, server::kRoles)) roles.emplace_back(get(r, role::kName).text_view());
  for (const Value& d : list_items(target.server, server::kDatabases)) databases.emplace_back(get(d, db::kName).text_view());
  // "alice" of the fresh state shares a name with a restored role: dropped.
  EXPECT_EQ(roles, (std::vector<std::string>{"postgres", "alice", "bob"}));
  // The id is the one from the image, so on a clash of names the restored role wins.
  EXPECT_EQ(int_of(get(rt::item_at(get(target.server, server::kRoles), kSecond), role::kOid)), 16408);
  EXPECT_EQ(databases, (std::vector<std::string>{"postgres", "other"}));
  EXPECT_EQ(list_items(target.server, server::kRoleMembers).size(), 1u);
}

// The decoded root of an image, its image map and its first database.
struct Tree {
  Value root;
  explicit Tree(const Value& bytes) : root(rt::decode(bytes.bytes_view())) {}
  // Returns a reference into the tree, so an assignment to the result edits the image that is
  // encoded later.
  static Value& at(const Value& map, std::string_view key) {
    for (const Value& pair : node::map_pairs(map)) {
      if (node::payload(node::pair_key(pair)).text_view() == key) return pair.items().back();  // a pair is [key node, value node]
    }
    // A mistyped key is reported as a test failure. The shared empty value is returned so that the
    // caller still has something to refer to.
    ADD_FAILURE() << "no key " << key;
    return root_missing;
  }
  // Collects the pairs to keep and puts them in place of the old list. If the key is not there,
  // the map is left with the same pairs.
  static void drop(const Value& map, std::string_view key) {
    rt::ValueList kept;
    for (const Value& p : node::map_pairs(map)) {
      if (node::payload(node::pair_key(p)).text_view() != key) kept.push_back(p);
    }
    node::payload(map).items() = std::move(kept);
  }
  // The place is not checked, so callers must name an item that exists.
  static Value& item(const Value& seq, size_t i) { return node::payload(seq).items()[i]; }
  Value& image() const { return at(root, "image"); }
  Value& database() const { return item(at(image(), "databases"), kFirst); }
  Value& table() const { return item(at(database(), "tables"), kFirst); }
  // Encodes the tree as it stands, so it has to be called after the edits.
  Value bytes() const { return Value::bytes(rt::encode(root)); }
  static inline Value root_missing;
};

// Turns the outcome into one string, so success and failure can be compared the same way. Only the
// two error types the restore is expected to throw are caught. Another exception ends the test.
std::string restore_failure(const Value& bytes) {
  try {
    restored(bytes);
  } catch (const rt::ArgumentError& e) {
    return e.what();
  } catch (const rt::ProgramError& e) {
    return e.what();
  }
  return "restored";
}

TEST(Restore, RefusesMalformedImages) {
  Families f;
  Value binary = f_im_checkpoint(f.e.server, T("binary"));
  // The unedited image must restore. Otherwise a case below could fail for a reason other than its
  // edit.
  ASSERT_EQ(restore_failure(binary), "restored");
  using Edit = void (*)(Tree&);
  // The edits are lambdas without captures, so they convert to a plain function pointer and can
  // sit in a constant array.
  struct Case {
    const char* what;
    Edit edit;
    const char* message;
  };
  const Case cases[] = {
      {"format version", [](Tree& t) { Tree::at(t.image(), "format") = node::text("brastel/postgres-image/v1"); },
       "unknown database image format"},
      {"no journal-seq", [](Tree& t) { Tree::drop(t.image(), "journal-seq"); }, "database image lacks journal-seq"},
      {"text journal-seq", [](Tree& t) { Tree::at(t.image(), "journal-seq") = node::text("7"); },
       "malformed database image: journal-seq"},
      {"map as a value", [](Tree& t) { Tree::at(t.table(), "next-ctid") = node::map({}); },
       "unexpected node in database image: map"},
      {"text next-ctid", [](Tree& t) { Tree::at(t.table(), "next-ctid") = node::text("3"); },
       "malformed database image: relation next-ctid"},
      {"tables not a sequence", [](Tree& t) { Tree::at(t.database(), "tables") = node::text("x"); },
       "malformed database image: database tables"},
      {"short row",
       [](Tree& t) {
         // Removes the last of the seventeen values, so the row is one value narrower than the
         // table.
         Value& values = Tree::item(Tree::item(Tree::at(t.table(), "rows"), kFirst), image_row::kValues);
         node::payload(values).items().pop_back();
       },
       "malformed database image: row tuple"},
      {"index column out of range",
       [](Tree& t) {
         Value& cons = Tree::item(Tree::at(t.table(), "constraints"), kFirst);
         // The table has seventeen columns, places 0 to 16, so 99 points past its end.
         Tree::at(cons, "columns") = node::seq({node::integer(99)});
       },
       "malformed database image: constraint columns"},
      {"column without type", [](Tree& t) { Tree::drop(Tree::item(Tree::at(t.table(), "columns"), kFirst), "type"); },
       "database image lacks type"},
      {"default that does not parse",
       [](Tree& t) {
         Value& a = Tree::item(Tree::at(Tree::item(Tree::at(t.database(), "procs"), kFirst), "args"), kFirst);
         // The text is a sum without its right side. It is well formed as an image value and fails
         // only when the default is parsed, and the message then quotes it.
         Tree::item(a, kImageArgumentDefault) = node::text("1 +");
       },
       "malformed database image: function argument default 1 +"},
      {"argument of four values",
       [](Tree& t) {
         Value& a = Tree::item(Tree::at(Tree::item(Tree::at(t.database(), "procs"), kFirst), "args"), kFirst);
         node::payload(a).items().pop_back();
       },
       "malformed database image: function argument"},
      {"parallel mode",
       [](Tree& t) { Tree::at(Tree::item(Tree::at(t.database(), "procs"), kFirst), "parallel") = node::text("x"); },
       "malformed database image: function parallel x"},
      {"cost beyond float4 bits",
       [](Tree& t) {
         // The cost is held as the 32 bits of a float4, so the largest pattern is 2 to the power
         // of 32 minus 1. This value is the first one past it.
         Tree::at(Tree::item(Tree::at(t.database(), "procs"), kFirst), "cost") = node::integer(int64_t{1} << 32);
       },
       "malformed database image: function cost"},
      {"type kind",
       [](Tree& t) { Tree::at(Tree::item(Tree::at(t.database(), "types"), kFirst), "kind") = node::text("x"); },
       "malformed database image: type kind"},
      {"domain check of three values",
       [](Tree& t) {
         // The third type is the domain, and its checks are one entry of its fields. The last of
         // the three nested steps reaches the single check tuple, which then loses one value.
         Value& fields = Tree::at(Tree::item(Tree::at(t.database(), "types"), kThird), "fields");
         node::payload(Tree::item(Tree::item(fields, domain::kChecks), kFirst)).items().pop_back();
       },
       "malformed database image: domain check"},
      {"trigger of twelve values",
       [](Tree& t) {
         rt::ValueList tuple;
         // Eleven values are a valid older form, as the test of absent keys shows, so twelve is a
         // width that must be refused.
         for (int i = 0; i < 12; ++i) tuple.push_back(node::integer(i));
         Tree::at(t.database(), "triggers") = node::seq({node::seq(std::move(tuple))});
       },
       "malformed database image: trigger tuple"},
      {"role with six flags",
       [](Tree& t) {
         Value& role = Tree::item(Tree::at(t.image(), "roles"), kFirst);
         // A role has seven flags. Taking one away must be refused, because the later flags could
         // no longer be told apart by place.
         node::payload(Tree::item(role, role::kFlags)).items().pop_back();
       },
       "malformed database image: role tuple"},
      {"roles without members", [](Tree& t) { Tree::drop(t.image(), "role-members"); },
       "database image lacks role-members"},
      {"membership flag as text",
       [](Tree& t) {
         Tree::item(Tree::item(Tree::at(t.image(), "role-members"), kFirst), member_slot::kAdmin) = node::text("t");
       },
       "malformed database image: membership tuple"},
  };
  for (const Case& c : cases) {
    // The image is decoded again for each case, so an edit never carries over to the next one.
    Tree t(binary);
    c.edit(t);
    EXPECT_EQ(restore_failure(t.bytes()), c.message) << c.what;
  }
  std::string text(f_im_checkpoint(f.e.server, T("text")).bytes_view());
  std::string other = text;
  // The replacement has the same fourteen characters in length, so the rest of the text keeps its
  // position and only the format name differs.
  other.replace(other.find("postgres-image"), 14, "elsewhere-file");
  EXPECT_EQ(restore_failure(Value::bytes(other)), "not a brastel PostgreSQL database image");
  // The byte 0xFF occurs nowhere in valid UTF-8. The header line takes 36 bytes, so place 40 lies
  // just behind it, in the body of the image.
  EXPECT_EQ(restore_failure(Value::bytes(text.substr(0, 40) + "\xff" + text.substr(40))),
            "database image is not UTF-8");
  std::string version7 = text;
  // The number after the marker is not part of the format check: an image with 7 there restores
  // like one with 0.
  version7.replace(version7.find("%tavrel 0"), 9, "%tavrel 7");
  EXPECT_EQ(restore_failure(Value::bytes(version7)), "restored");
}

// Two tables of many committed rows, their values of every kind the image
// holds (null, booleans, integers up to beyond 64 bits, texts, byte strings,
// nested lists), and a table of no columns: each row comes back with its
// ctid and values, its table's frozen stamps, from either form.
struct ManyRows {
  Engine e = fresh();
  Value wide, narrow, bare;
  static constexpr int kRows = 300;

  // Picks one of nine kinds from row and kind together, so the five columns of a row hold five
  // different kinds, and a single column goes through all nine in nine rows.
  static Value value_of(int row, int kind) {
    // Already for row 0 this is twice the largest signed 64-bit integer, 2 to the power of 64
    // minus 2. Larger rows go past 64 bits altogether.
    const Value big = rt::r_mul(I(INT64_MAX), I(row + 2));
    switch ((row + kind) % 9) {
      case 0: return Value();
      case 1: return B(row % 2 == 0);
      case 2: return I(row * 1000003 - 500);
      case 3: return big;
      // Gives the matching negative numbers, again beyond the signed 64-bit range. Row 0 gives 1 -
      // 2 to the power of 64.
      case 4: return rt::r_sub(I(-1), big);
      // The run of letters is 0 to 29 long and is followed by a two-byte and a four-byte
      // character, so byte lengths and character counts differ.
      case 5: return Value::text(std::string(size_t(row % 30), 'a') + "\u00e9\U0001F600" + std::to_string(row));
      // The length 2 is given because the string starts with a zero byte, at which a plain C
      // string would end.
      case 6: return Value::bytes(std::string("\0\xff", 2) + std::to_string(row));
      // Holds an empty text, a null and an empty list inside nested lists, which must not be taken
      // for one another.
      case 7: return L({I(row), L({T(""), Value()}), L({})});
      default: return T("");
    }
  }
  ManyRows() {
    Value s = e.connect();
    Value c = e.statement(s);
    wide = e.table("wide");
    // The five columns are declared with one type although the values are of many kinds. The
    // restore is thus tested on the kind of the value itself, not on the column's type.
    put(wide, rel::kColumns, L({column("a", 25), column("b", 25), column("c", 25), column("d", 25), column("e", 25)}));
    narrow = e.table("narrow");
    put(narrow, rel::kColumns, L({column("x", 20)}));
    bare = e.table("bare");
    // Each table gets its own pair of row type ids: 17000, 17001 and 17002, and the same plus 2 to
    // the power of 30.
    int64_t type = 17000;
    for (const Value& t : {wide, narrow, bare}) {
      put(t, rel::kRowTypes, L({I(type), I(type + (int64_t{1} << 30))}));
      ++type;
    }
    for (int row = 0; row < kRows; ++row) {
      Value values = L({});
      for (int kind = 0; kind < 5; ++kind) values.items().push_back(value_of(row, kind));
      e.insert(c, wide, values);
      // Rows 0, 4, 8 and so on hold a null, the others their own number, so a row that changes
      // place is noticed.
      e.insert(c, narrow, L({row % 4 == 0 ? Value() : I(row)}));
      // A table without columns still has rows, and three of them must come back as three empty
      // lists.
      if (row < 3) e.insert(c, bare, L({}));
    }
    e.commit(s);
  }
};

// The rows of a restored table, each as [ctid, values].
std::vector<Value> rows_of(const Value& server, const char* name) {
  // A name that matches no relation gives an empty list, so callers compare the size before they
  // look at single rows.
  std::vector<Value> out;
  Value database = first_db(server);
  for (const Value& relation : list_items(database, db::kRelations)) {
    if (get(relation, rel::kName).text_view() != name) continue;
    for (const Value& v : list_items(relation, rel::kRows)) out.push_back(L({get(v, row::kCtid), f_mv_values_list(v)}));
  }
  return out;
}

TEST(Restore, ManyRowsOfEveryKindComeBackFromBothForms) {
  ManyRows m;
  Value binary = f_im_checkpoint(m.e.server, T("binary"));
  Value text = f_im_checkpoint(m.e.server, T("text"));
  for (const Value& image : {binary, text}) {
    Value server = restored(image);
    // Compared inside a truth check, so a failure does not print two whole images.
    EXPECT_TRUE(f_im_checkpoint(server, T("binary")).bytes_view() == binary.bytes_view());
    Value database = first_db(server);
    // Starts as null, which is no table's stamps, so the comparison for the first table holds.
    Value stamps_seen;
    for (const char* name : {"wide", "narrow", "bare"}) {
      SCOPED_TRACE(name);
      std::vector<Value> got = rows_of(server, name), want = rows_of(m.e.server, name);
      // This has to stop the test on a mismatch, since the loop below uses one index for both
      // lists. It also ensures that the table has a first row further down.
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(rt::deep_equal(got[i], want[i])) << "row " << i;
      for (const Value& relation : list_items(database, db::kRelations)) {
        if (get(relation, rel::kName).text_view() != name) continue;
        const rt::ValueList& versions = list_items(relation, rel::kRows);
        for (const Value& v : versions) {
          EXPECT_EQ(int_of(f_mv_xmin(v)), xact::kFrozen);
          EXPECT_EQ(int_of(f_mv_xmax(v)), 0);
          // The check is for the same object, not for equal contents: the rows of one table share
          // one stamps record.
          EXPECT_TRUE(f_mv_row_stamps(v).same(f_mv_row_stamps(versions.front()))) << "one record per table";
        }
        // A later end of one table's row must not end another table's.
        EXPECT_FALSE(stamps_seen.same(f_mv_row_stamps(versions.front())));
        // Kept for the next name in the loop, so wide is compared with narrow and narrow with
        // bare.
        stamps_seen = f_mv_row_stamps(versions.front());
      }
    }
  }
}

// Rows of the wrong kinds or widths anywhere among many are refused,
// whatever else a row of the wrong arity holds.
TEST(Restore, RefusesMalformedRowsAmongMany) {
  ManyRows m;
  Value binary = f_im_checkpoint(m.e.server, T("binary"));
  using Make = Value (*)();
  struct Case {
    const char* what;
    // Builds the replacement row anew at each call, so the trees of different runs do not share
    // nodes.
    Make row;
    const char* message;
  };
  // A row is a sequence of its ctid and its values, and the narrow table has one column. One value
  // is therefore the only valid width, and both none and two are refused. A map is refused with a
  // message of its own, because it is no value at any place.
  const Case cases[] = {
      {"three items, the second like stamps",
       [] { return node::seq({node::integer(7), node::seq({node::integer(2), node::integer(0), node::integer(0),
                                                            node::integer(0)}), node::text("x")}); },
       "malformed database image: row tuple"},
      {"one item", [] { return node::seq({node::integer(7)}); }, "malformed database image: row tuple"},
      {"text ctid", [] { return node::seq({node::text("7"), node::seq({node::integer(1)})}); },
       "malformed database image: row tuple"},
      {"values not a list", [] { return node::seq({node::integer(7), node::integer(1)}); },
       "malformed database image: row tuple"},
      {"a scalar row", [] { return node::integer(7); }, "malformed database image: row tuple"},
      {"null row", [] { return node::null(); }, "malformed database image: row tuple"},
      {"wider than the table", [] { return node::seq({node::integer(7), node::seq({node::integer(1), node::null()})}); },
       "malformed database image: row tuple"},
      {"narrower than the table", [] { return node::seq({node::integer(7), node::seq({})}); },
       "malformed database image: row tuple"},
      {"a map among the values",
       [] { return node::seq({node::integer(7), node::seq({node::map({})})}); },
       "unexpected node in database image: map"},
  };
  // Finds the table by name instead of by place and returns a reference to its rows, so the caller
  // can swap a row in the tree.
  auto narrow_rows = [](Tree& t) -> Value& {
    for (Value& table : node::payload(Tree::at(t.database(), "tables")).items()) {
      if (node::payload(Tree::at(table, "name")).text_view() == "narrow") return Tree::at(table, "rows");
    }
    ADD_FAILURE() << "no table narrow";
    return Tree::root_missing;
  };
  for (const Case& c : cases) {
    // Tries the first, the middle and the last row, places 0, 150 and 299, so a check made only at
    // the start of the list would be caught.
    for (size_t at : {size_t{0}, size_t{ManyRows::kRows / 2}, size_t{ManyRows::kRows - 1}}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(at));
      Tree t(binary);
      Tree::item(narrow_rows(t), at) = c.row();
      EXPECT_EQ(restore_failure(t.bytes()), c.message);
    }
  }
  // A row well formed in every way restores, wherever it stands.
  Tree t(binary);
  Tree::item(narrow_rows(t), ManyRows::kRows / 2) = node::seq({node::integer(7), node::seq({node::integer(-7)})});
  Value server = restored(t.bytes());
  std::vector<Value> rows = rows_of(server, "narrow");
  ASSERT_EQ(rows.size(), size_t{ManyRows::kRows});
  // The row is still at place 150 although its ctid is 7, so rows keep the order of the image and
  // are not sorted by ctid.
  EXPECT_TRUE(rt::deep_equal(rows[ManyRows::kRows / 2], L({I(7), L({I(-7)})})));
}

TEST(Restore, AbsentOptionalKeys) {
  Families f;
  Tree t(f_im_checkpoint(f.e.server, T("binary")));
  // Without stored row types the restore has to give out new ids, which the checks below expect to
  // be 16409 and its partner.
  Tree::drop(t.table(), "types");
  Tree::drop(Tree::item(Tree::at(t.database(), "procs"), kFirst), "language");
  // Images written before routines kept their planner hints.
  for (const char* key : {"parallel", "cost", "rows", "leakproof"}) {
    Tree::drop(Tree::item(Tree::at(t.database(), "procs"), kFirst), key);
  }
  Tree::drop(Tree::item(Tree::at(t.table(), "columns"), kFirst), "domain");
  Tree::drop(Tree::item(Tree::at(t.table(), "columns"), kFirst), "default-text");
  Tree::drop(Tree::item(Tree::at(t.table(), "constraints"), kFirst), "check-text");
  rt::ValueList tuple;
  for (int i = 0; i < 11; ++i) tuple.push_back(node::integer(i));
  // Together with the next two lines this gives the eleven places their kinds: texts at 1, 4 and
  // 10, sequences at 5, 6 and 9, a boolean at 7, and integers at 0, 2, 3 and 8.
  for (size_t i : {1, 4, 10}) tuple[i] = node::text("x");
  for (size_t i : {5, 6, 9}) tuple[i] = node::seq({});
  tuple[7] = node::boolean(true);
  Tree::at(t.database(), "triggers") = node::seq({node::seq(rt::ValueList(tuple))});
  // An image without roles must leave the server's own roles as they are, which the last check
  // compares.
  Tree::drop(t.image(), "roles");
  Engine target = fresh();
  Value roles_before = get(target.server, server::kRoles);
  f_im_restore(target.server, t.bytes());
  Value database = first_db(target.server);
  const Value& table = rt::item_at(get(database, db::kRelations), kFirst);
  EXPECT_TRUE(rt::deep_equal(get(table, rel::kRowTypes), L({I(16409), I(16409 + (int64_t{1} << 30))})));
  // One id was used for the missing row types, so the counter moves from 16409 to 16410. The
  // partner id is computed and takes none from the counter.
  EXPECT_EQ(int_at(database, db::kNextOid), 16410);
  const Value& routine = rt::item_at(get(database, db::kProcs), kFirst);
  EXPECT_EQ(get(routine, proc::kLanguage).text_view(), "sql");
  // The routine's list ends before the first planner hint, so nothing was filled in. The lines
  // below show that the defaults come from the function that reads an option.
  EXPECT_EQ(routine.items().size(), proc::kParallel);
  EXPECT_EQ(f_mv_proc_option(routine, proc::kParallel).text_view(), "u");
  EXPECT_TRUE(rt::deep_equal(f_mv_proc_option(routine, proc::kCost), f_mv_float4_bits(100)));
  EXPECT_TRUE(rt::deep_equal(f_mv_proc_option(routine, proc::kRows), f_mv_float4_bits(0)));
  EXPECT_FALSE(f_mv_proc_option(routine, proc::kLeakproof).as_bool());
  // Zero means that the column has no domain.
  EXPECT_EQ(int_of(get(rt::item_at(get(table, rel::kColumns), kFirst), column::kDomain)), 0);
  // Images written before the source texts were kept restore them as absent.
  const Value& first_column = rt::item_at(get(table, rel::kColumns), kFirst);
  // Unlike the routine, a column is restored at full size, with null in the place of the absent
  // text. The constraint below works the same way. The size is asserted first because the next
  // line reads a place near the end.
  ASSERT_EQ(record_items(first_column).size(), column::kSize);
  EXPECT_TRUE(get(first_column, column::kDefaultText).is_null());
  const Value& first_constraint = rt::item_at(get(table, rel::kConstraints), kFirst);
  ASSERT_EQ(record_items(first_constraint).size(), cons::kSize);
  EXPECT_TRUE(get(first_constraint, cons::kCheckText).is_null());
  const Value& trigger = rt::item_at(get(database, db::kTriggers), kFirst);
  // The eleven values are widened to the full trigger record: the parent becomes 0 and the other
  // added places null.
  ASSERT_EQ(trigger.items().size(), trigger::kSize);
  EXPECT_EQ(int_of(get(trigger, trigger_slot::kParent)), 0);
  EXPECT_TRUE(get(trigger, trigger_slot::kTransitions).is_null() && get(trigger, trigger_slot::kConstraint).is_null() &&
              get(trigger, trigger_slot::kWhenCache).is_null());
  EXPECT_TRUE(rt::deep_equal(get(target.server, server::kRoles), roles_before));
}

// A SECURITY DEFINER routine stays one through an image; an image written
// before the flag was kept restores its routines as running as the caller.
TEST(Restore, SecurityDefinerSurvivesAndOlderImagesRunAsTheCaller) {
  Families f;
  const Value& routine = rt::item_at(get(f.e.db, db::kProcs), kFirst);
  // The routine was built without its optional places, so the list is widened first. Otherwise
  // there would be no place for the flag to be put into.
  record_items(routine).resize(proc::kSize);
  put(routine, proc::kSecdef, B(true));
  // Taken after the flag is set, so both this image and the text form below carry it.
  Value binary = f_im_checkpoint(f.e.server, T("binary"));
  for (const Value& image : {binary, f_im_checkpoint(f.e.server, T("text"))}) {
    Value server = restored(image);
    const Value& back = rt::item_at(get(first_db(server), db::kProcs), kFirst);
    EXPECT_TRUE(rt::truth(f_mv_proc_option(back, proc::kSecdef)));
  }
  Tree t(binary);
  // Removes only this key and keeps the planner hints, which stands for an image from between the
  // two additions.
  Tree::drop(Tree::item(Tree::at(t.database(), "procs"), kFirst), "secdef");
  Engine target = fresh();
  f_im_restore(target.server, t.bytes());
  const Value& older = rt::item_at(get(first_db(target.server), db::kProcs), kFirst);
  // The list ends just before the flag's place, so the option reader has to supply the default,
  // which is false.
  EXPECT_EQ(older.items().size(), proc::kSecdef);
  EXPECT_FALSE(rt::truth(f_mv_proc_option(older, proc::kSecdef)));
}

}  // namespace
}  // namespace st
