// The zone document: tzdata's zones as the generator writes them, held to
// Python's zoneinfo around every change of 50 zones; lookup by any name;
// and a malformed document refused once, as an SQL error, and cached.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "sql/storage/storage.h"
#include "tests/sql_time/helpers.h"
#include "value/node.h"
#include "value/cbor.h"
#include "value/runtime.h"

namespace pg_library::time_test {
namespace {

using rt::Value;

const ZoneDocumentRef& tzdata() {
  static const ZoneDocumentRef doc = f_ti_zone_document(config_of(file_bytes(VELMAR_ZONES_FILE)));
  return doc;
}

ResolvedZone named(const ZoneDocumentRef& doc, const std::string& name) {
  std::optional<ResolvedZone> z = f_ti_zone_resolve(doc, name, false);
  EXPECT_TRUE(z && z->rules) << name;
  return z.value_or(ResolvedZone{});
}

TEST(ZoneDocument, TzdataMatchesZoneinfoAtEveryChange) {
  ASSERT_FALSE(tzdata()->fault) << tzdata()->fault->message;
  ASSERT_GT(tzdata()->zones.size(), 300u);
  std::ifstream table(VELMAR_ZONEINFO_TABLE);
  ASSERT_TRUE(table) << VELMAR_ZONEINFO_TABLE;
  std::map<std::string, ResolvedZone> zones;
  std::string kind, name;
  int64_t t = 0, expected = 0;
  size_t rows = 0;
  while (table >> kind >> name >> t >> expected) {
    auto it = zones.find(name);
    if (it == zones.end()) it = zones.emplace(name, named(tzdata(), name)).first;
    const ZoneRules& rules = *it->second.rules;
    if (kind == "U") {
      ASSERT_EQ(f_tz_offset(rules, t), expected) << name << " at " << t;
    } else {
      ASSERT_EQ(f_tz_local(rules, t), expected) << name << " local " << t;
    }
    ++rows;
  }
  EXPECT_EQ(zones.size(), 50u);
  EXPECT_GT(rows, 50000u);
}

TEST(ZoneDocument, NamesResolveAsWrittenAndAcrossStatements) {
  const ZoneDocumentRef& doc = tzdata();
  // A zone under two names shows the name that matched.
  EXPECT_EQ(named(doc, "us/eastern").name, "US/Eastern");
  EXPECT_EQ(named(doc, " America/New_York").name, "America/New_York");
  EXPECT_EQ(named(doc, "America/New_York").rules, named(doc, "US/Eastern").rules);
  // Without the document only POSIX strings know EST5EDT, with the document
  // it is a zone of its own; both give the gap rule.
  for (const ZoneDocumentRef& d : {ZoneDocumentRef{}, doc}) {
    ResolvedZone z = named(d, "EST5EDT");
    TimeResult<int64_t> r = f_ti_timestamp_in("2024-03-10 02:30", -1, true, z);
    EXPECT_EQ(f_ti_timestamptz_text(r.value, z), "2024-03-10 03:30:00-04");
  }
  // MSK stands for the document's Europe/Moscow and needs it.
  EXPECT_FALSE(f_ti_zone_resolve(nullptr, "MSK", true));
  std::optional<ResolvedZone> msk = f_ti_zone_resolve(doc, "MSK", true);
  ASSERT_TRUE(msk && msk->rules);
  EXPECT_EQ(msk->name, "Europe/Moscow");
  // A zone word inside timestamptz input is resolved against the document
  // of the session zone, here through UTC.
  ResolvedZone utc = *f_ti_zone_resolve(doc, "UTC", false);
  TimeResult<int64_t> berlin = f_ti_timestamp_in("2024-07-01 12:00 Europe/Berlin", -1, true, utc);
  EXPECT_EQ(f_ti_timestamptz_text(berlin.value, utc), "2024-07-01 10:00:00+00");
  EXPECT_EQ(error_of(f_ti_timestamp_in("2024-07-01 12:00 Mars/Olympus", -1, true, utc)),
            "22023 time zone \"mars/olympus\" not recognized");
  // The session zone as the type layer carries it keeps the document, so a
  // fixed session offset still finds the names (a gap moves forward).
  ResolvedZone carried = f_ti_zone_of(f_ti_zone_value(utc));
  TimeResult<int64_t> gap = f_ti_timestamp_in("2024-03-10 02:30 America/New_York", -1, true, carried);
  EXPECT_EQ(f_ti_timestamptz_text(gap.value, carried), "2024-03-10 07:30:00+00");
  // Before the first transition type 0 (local mean time) governs; the zone
  // rule governs after the last transition.
  ResolvedZone ny = named(doc, "America/New_York");
  EXPECT_EQ(f_tz_at(*ny.rules, -3000000000).abbr, "LMT");
  EXPECT_EQ(f_tz_at(*ny.rules, 4102444800 + 180 * 86400).abbr, "EDT");
}

Value node_doc(Value zone) {
  namespace n = rt::node;
  return n::map({n::pair(n::text("doc"), n::map({n::pair(n::text("zones"), n::seq({std::move(zone)}))}))});
}

Value zone_node(Value types, Value transitions) {
  namespace n = rt::node;
  return n::map({n::pair(n::text("names"), n::seq({n::text("Test/Zone")})), n::pair(n::text("types"), types),
                 n::pair(n::text("transitions"), transitions), n::pair(n::text("rule"), n::text(""))});
}

TEST(ZoneDocument, TextFormReadsTheSameShape) {
  ZoneDocumentRef doc = f_ti_zone_document(config_of(
      "%tavrel 0 velmar/zones/v0\n"
      "zones {\n"
      "  zones [\n"
      "    { names [\"Test/A\", \"Test/B\"], types [[3600, false, \"ONE\"], [7200, true, \"TWO\"]],\n"
      "      transitions [[0, 1], [86400, 0]], rule \"ONE-1TWO,M3.5.0,M10.5.0/3\" }\n"
      "  ]\n"
      "}\n"));
  ASSERT_FALSE(doc->fault) << doc->fault->message;
  ResolvedZone b = named(doc, "test/b");
  EXPECT_EQ(b.name, "Test/B");
  // Type 0 before the first transition; a transition takes effect at its
  // own instant; the rule governs from the last one on.
  EXPECT_EQ(f_tz_offset(*b.rules, -1), 3600);
  EXPECT_EQ(f_tz_offset(*b.rules, 0), 7200);
  EXPECT_EQ(f_tz_offset(*b.rules, 86399), 7200);
  EXPECT_EQ(f_tz_at(*b.rules, 86400).abbr, "ONE");
  EXPECT_EQ(f_tz_at(*b.rules, 86400 * 200).abbr, "TWO");
}

TEST(ZoneDocument, MalformedDocumentsAreOneCachedSqlError) {
  namespace n = rt::node;
  Value one_type = n::seq({n::seq({n::integer(3600), n::boolean(false), n::text("ONE")})});
  Value good = zone_node(one_type, n::seq({}));
  ASSERT_FALSE(f_ti_zone_document(config_of(rt::encode(node_doc(good))))->fault);
  struct Case {
    std::string bytes;
    const char* fault;
  };
  const Case cases[] = {
      {"\xff", nullptr},
      {"%\xff", "invalid zone document: zone document is not UTF-8"},
      {rt::encode(n::seq({})), "invalid zone document: the root is not a map with an entry"},
      {rt::encode(node_doc(n::text("x"))), "invalid zone document: zone 0 is not a map"},
      {rt::encode(node_doc(zone_node(n::seq({}), n::seq({})))),
       "invalid zone document: zone 0 has unusable types or transitions"},
      {rt::encode(node_doc(zone_node(one_type, n::seq({n::seq({n::integer(0), n::integer(1)})})))),
       "invalid zone document: zone 0 has unusable types or transitions"},
      {rt::encode(node_doc(zone_node(one_type, n::text("none")))),
       "invalid zone document: zone 0 transitions is not a sequence"},
  };
  for (const Case& c : cases) {
    ZoneDocumentRef doc = f_ti_zone_document(config_of(c.bytes));
    ASSERT_TRUE(doc->fault) << c.bytes;
    EXPECT_EQ(doc->fault->sqlstate, "22023");
    if (c.fault) {
      EXPECT_EQ(doc->fault->message, c.fault);
    }
    EXPECT_TRUE(doc->zones.empty());
  }

  // In a server: read once, kept in the server state, reported at each use.
  Value server = Value::list(rt::ValueList(server::kSize));
  put(server, server::kConfig, config_of("\x01\x02"));
  Value session = Value::list(rt::ValueList(sess::kZoneCache + 1));
  TimeResult<ResolvedZone> first = f_ti_session_zone(server, session, "Europe/Berlin");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error->sqlstate, "22023");
  Value kept = get(server, server::kZoneDb);
  EXPECT_FALSE(f_ti_session_zone(server, session, "UTC").ok());
  EXPECT_TRUE(get(server, server::kZoneDb).same(kept));
}

TEST(ZoneDocument, SessionZoneIsCachedPerSettingText) {
  Value server = Value::list(rt::ValueList(server::kSize));
  put(server, server::kConfig, config_of(file_bytes(VELMAR_ZONES_FILE)));
  Value session = Value::list(rt::ValueList(sess::kZoneCache + 1));
  TimeResult<ResolvedZone> z = f_ti_session_zone(server, session, "europe/berlin");
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(z.value.name, "Europe/Berlin");
  EXPECT_EQ(f_ti_session_zone(server, session, "europe/berlin").value.rules, z.value.rules);
  // A text that does not resolve is UTC; without a "zones" entry only the
  // built-in names are known.
  EXPECT_EQ(f_ti_session_zone(server, session, "Nowhere/City").value.offset, 0);
  EXPECT_FALSE(f_ti_session_zone(server, session, "Nowhere/City").value.rules);
  Value bare = Value::list(rt::ValueList(server::kSize));
  put(bare, server::kConfig, Value::list());
  EXPECT_FALSE(f_ti_session_zone(bare, session, "Europe/Berlin").value.rules);
  EXPECT_TRUE(f_ti_session_zone(bare, session, "EST5EDT").value.rules);
}

}  // namespace
}  // namespace pg_library::time_test
