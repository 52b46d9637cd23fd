// Every built-in function pg_proc lists is called once, with non-null
// arguments of its signature (a strict function given a null would answer
// null without running): whatever it answers, it is never XX000, the
// answer of a name the catalogue lists but no routine evaluates.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sql_library/cases.h"

namespace {

// A literal of each argument type pg_proc's built-in rows use.
const std::map<std::string, std::string> kSamples = {
    {"16", "true"},
    {"17", "'\\x0102'::bytea"},
    {"20", "3::int8"},
    {"23", "3"},
    {"25", "'day'::text"},
    {"26", "'pg_class'::regclass::oid"},
    {"701", "2.5::float8"},
    {"1114", "timestamp '2020-03-04 05:06:07'"},
    {"1184", "timestamptz '2020-03-04 05:06:07+00'"},
    {"1700", "2.5::numeric"},
    {"2205", "'probe_seq'::regclass"},
    {"3802", "'[1, {\"a\": 2}]'::jsonb"},
};

// Text arguments that the function reads as a word of its own.
const std::map<std::string, std::vector<std::string>> kTextArguments = {
    {"encode", {"", "'hex'"}},
    {"decode", {"'0102'", "'hex'"}},
    {"current_setting", {"'TimeZone'"}},
    {"set_config", {"'probe.setting'", "'1'"}},
    {"timezone", {"'UTC'"}},
    {"date_trunc", {"'day'", "", "'UTC'"}},
    {"pg_notify", {"'probe_channel'", "'payload'"}},
};

std::string call_of(const std::string& name, const std::string& kind, const std::string& signature) {
  std::vector<std::string> args;
  std::istringstream in(signature);
  auto words = kTextArguments.find(name);
  std::string type;
  while (in >> type) {
    size_t i = args.size();
    bool worded = words != kTextArguments.end() && i < words->second.size() && !words->second[i].empty();
    auto sample = kSamples.find(type);
    args.push_back(worded ? words->second[i] : sample == kSamples.end() ? "NULL" : sample->second);
  }
  std::string list;
  for (const std::string& a : args) list += (list.empty() ? "" : ", ") + a;
  if (kind == "a") return "SELECT " + name + "(" + (list.empty() ? "*" : list) + ") FROM (VALUES (1), (2)) v(x)";
  return "SELECT " + name + "(" + list + ")";
}

TEST(BuiltinFunctions, EveryListedFunctionIsEvaluated) {
  ex::LibraryEngine engine;
  ASSERT_EQ(ex::answer(engine, "CREATE SEQUENCE probe_seq"), "[] CREATE SEQUENCE");
  // One text per row, "name|kind|argument type OIDs", read from the rows' text.
  std::string rows = ex::texts(ex::get(
      engine.report("SELECT proname || '|' || prokind || '|' || proargtypes::text FROM pg_proc WHERE pronamespace = 11"),
      ex::report::kRows));
  std::vector<std::string> listed;
  for (size_t at = 1; (at = rows.find('[', at)) != std::string::npos;) {
    size_t end = rows.find(']', at);
    listed.push_back(rows.substr(at + 1, end - at - 1));
    at = end;
  }
  ASSERT_GT(listed.size(), 80u);
  for (const std::string& entry : listed) {
    size_t bar = entry.find('|'), second = entry.find('|', bar + 1);
    std::string name = entry.substr(0, bar), kind = entry.substr(bar + 1, second - bar - 1);
    std::string signature = entry.substr(second + 1);
    std::string sql = call_of(name, kind, signature);
    ASSERT_EQ(sql.find("NULL"), std::string::npos) << "no sample for an argument type: " << name << "(" << signature
                                                   << ")";
    EXPECT_NE(ex::answer(engine, sql).rfind("XX000", 0), 0u) << sql << ": " << ex::answer(engine, sql);
  }
}

}  // namespace
