// Datetime templates: compilation into nodes, reading and assembly, and the
// answers PostgreSQL 15's .datetime(template) gives for a few hundred
// template/string pairs (tools/datetime_templates/generate.py).
#include <fstream>
#include <map>
#include <sstream>

#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

std::u32string points(std::string_view s) { return std::u32string(s.begin(), s.end()); }

// Keywords as "[YYYY]" (fill mode "[FM:..]", suffix "..TH"), literals as
// themselves.
std::string shape(std::string_view tmpl) {
  std::string out;
  for (const TemplateNode& n : f_jp_dt_nodes(points(tmpl))) {
    if (!n.keyword) {
      out.push_back(static_cast<char>(n.code_point));
      continue;
    }
    out += "[" + std::string(n.fill ? "FM:" : "") + n.written + (n.ordinal ? "TH" : "") + "]";
  }
  return out;
}

TEST(DatetimeTemplate, CompilesKeywordsAndLiterals) {
  struct Case {
    const char* tmpl;
    const char* nodes;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"YYYY-MM-DD", "[YYYY]-[MM]-[DD]"},
           {"yyyy-mm-dd", "[yyyy]-[mm]-[dd]"},
           {"Yyyy-Mm-Dd", "[Yyyy]-[Mm]-[Dd]"},
           {"yYYY", "[y][YYY]"},
           {"mONTH", "mONTH"},
           {"DDTH DDth DDTh", "[DDTH] [DDTH] [DD]Th"},
           {"MONTHTH", "[MONTH]TH"},
           {"FMDD-FMMM", "[FM:DD]-[FM:MM]"},
           {"FM-DD", "-[FM:DD]"},
           {"FXYYYY", "[YYYY]"},
           {"\"T\"", "T"},
           {"\"a\\\"b\"c", "a\"bc"},
           {"\"YYYY", "YYYY"},
           {"HH24MI HHMI HH2", "[HH24][MI] [HH][MI] [HH]2"},
           {"Y,YYY A.M. p.m. B.C.", "[Y,YYY] [A.M.] [p.m.] [B.C.]"},
           {"SSSSS SSSS IDDD IYYY FF6", "[SSSSS] [SSSS] [IDDD] [IYYY] [FF6]"},
           {"   ", "   "},
           {"", ""},
       })
    EXPECT_EQ(shape(c.tmpl), c.nodes) << c.tmpl;
  EXPECT_EQ(f_jp_dt_keys().size(), 55u);
  EXPECT_EQ(f_jp_dt_literal_kind(' '), LiteralKind::Space);
  EXPECT_EQ(f_jp_dt_literal_kind('x'), LiteralKind::Char);
  EXPECT_EQ(f_jp_dt_literal_kind(0xE9), LiteralKind::Char);
  EXPECT_EQ(f_jp_dt_literal_kind('\t'), LiteralKind::Sep);
  EXPECT_EQ(f_jp_dt_literal_kind(127), LiteralKind::Sep);
}

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char c = s[++i];
    out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c);
  }
  return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
}

std::string answer(std::string_view string, std::string_view tmpl) {
  DatetimeParse p = f_jp_dt_parse(string, tmpl);
  if (p.ok()) return "ok\t" + f_jp_dt_text(*p.value);
  const DatetimeError& e = p.error;
  return "error\t" + e.sqlstate + "\t" + e.message + "\t" + e.detail.value_or("\\N") + "\t" + e.hint.value_or("\\N");
}

// The rows of a table file: template, string and the answer's cells.
struct Row {
  std::string tmpl, string, answer;
};
std::vector<Row> read_rows(const char* name, size_t answer_from) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_time/data/" + name);
  EXPECT_TRUE(in) << name;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells = split_tabs(line);
    EXPECT_GT(cells.size(), answer_from) << line;
    if (cells.size() <= answer_from) continue;
    Row r{unescape(cells[0]), cells.size() > 1 ? unescape(cells[1]) : "", ""};
    for (size_t i = answer_from; i < cells.size(); ++i)
      r.answer += (i > answer_from ? "\t" : "") + (cells[i] == "\\N" ? cells[i] : unescape(cells[i]));
    rows.push_back(std::move(r));
  }
  return rows;
}

// PostgreSQL's answers, except where the reader's own rules decide
// otherwise; each such row is pinned to the reader's answer, with its
// reason: letters outside quotes are literals that must stand in the
// string (PostgreSQL refuses them as separators); a name that does not
// match quotes the rest of the string; Y,YYY reads exactly three digits
// after its comma; TZ and OF are refused before anything is read; and the
// assembly's order of checks and ranges (month and day 0 are out of range,
// a Julian day wins over the calendar fields, seconds of day add to the
// clock fields, partial years are compared as the years they stand for).
TEST(DatetimeTemplate, MatchesPostgresAnswers) {
  std::map<std::pair<std::string, std::string>, std::string> own;
  for (const Row& r : read_rows("datetime_template_differences.tsv", 3)) own[{r.tmpl, r.string}] = r.answer;
  std::vector<Row> rows = read_rows("datetime_templates.tsv", 2);
  size_t differing = 0;
  for (const Row& r : rows) {
    auto it = own.find({r.tmpl, r.string});
    if (it != own.end()) {
      ++differing;
      EXPECT_NE(it->second, r.answer) << "no longer a difference: " << r.tmpl << " on " << r.string;
    }
    EXPECT_EQ(answer(r.string, r.tmpl), it != own.end() ? it->second : r.answer)
        << "template " << r.tmpl << " string " << r.string;
  }
  EXPECT_EQ(differing, own.size());
  EXPECT_GT(rows.size(), 300u);
}

}  // namespace
}  // namespace pg_library::time_test

namespace pg_library::time_test {
namespace {

std::string read_iso(std::string_view s) {
  DatetimeParse p = f_jp_dt_read(s, std::nullopt);
  if (!p.ok()) return p.error.sqlstate + " " + p.error.message + " / " + p.error.hint.value_or("");
  return std::to_string(p.value->type_oid) + " " + f_jp_dt_text(*p.value);
}

TEST(DatetimeItems, IsoFormatsWithoutTemplate) {
  struct Case {
    const char* string;
    const char* read;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2020-01-05", "1082 2020-01-05"},
           {"2020-01-05 10:00:00", "1114 2020-01-05T10:00:00"},
           {"2020-01-05T10:00:00", "1114 2020-01-05T10:00:00"},
           {"2020-01-05T10:00:00+05", "1184 2020-01-05T10:00:00+05:00"},
           {"2020-01-05 10:00:00.25-03:30", "1184 2020-01-05T10:00:00.25-03:30"},
           {"12:34:56+05:30", "1266 12:34:56+05:30"},
           {"12:34:56.5", "1083 12:34:56.5"},
           {"2020-01-05t10:00:00",
            "22031 datetime format is not recognized: \"2020-01-05t10:00:00\" / Use a datetime template argument to "
            "specify the input data format."},
       })
    EXPECT_EQ(read_iso(c.string), c.read) << c.string;
  // The instant of a timestamptz is UTC whatever the zone it was written in.
  EXPECT_EQ(f_jp_dt_read("2020-01-05T10:00:00+05", std::nullopt).value->value,
            f_jp_dt_read("2020-01-05T05:00:00+00", std::nullopt).value->value);
  EXPECT_EQ(f_jp_offset_text(-(5 * 3600 + 30 * 60 + 15)), "-05:30:15");
}

DatetimeValue item(const char* s) { return *f_jp_dt_read(s, std::nullopt).value; }

TEST(DatetimeItems, ComparisonsAndZoneUsage) {
  const ResolvedZone east{3600};
  struct Case {
    const char* left;
    const char* right;
    bool use_tz;
    std::optional<int> order;
    const char* zone_error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2020-01-05", "2020-01-05 00:00:00", false, 0, nullptr},
           {"2020-01-05", "2020-01-04 23:59:59", false, 1, nullptr},
           {"10:00:00", "2020-01-05", false, std::nullopt, nullptr},
           {"10:00:00+01", "2020-01-05T10:00:00+01", true, std::nullopt, nullptr},
           {"12:00:00+01", "11:00:00+00", false, -1, nullptr},
           {"11:00:00+00", "12:00:00+01", false, 1, nullptr},
           {"10:00:00", "09:00:00", false, 1, nullptr},
           {"2020-01-05", "2020-01-05T00:00:00+00", false, 0, "cannot convert value from date to timestamptz"},
           {"2020-01-05 00:00:00", "2020-01-05T00:00:00+00", false, 0,
            "cannot convert value from timestamp to timestamptz"},
           {"10:00:00", "10:00:00+01", false, 0, "cannot convert value from time to timetz"},
           // With zone usage the wall-clock side takes the session's zone.
           {"2020-01-05", "2020-01-04T23:00:00+00", true, 0, nullptr},
           {"10:00:00", "10:00:00+01", true, 0, nullptr},
       }) {
    DatetimeOrder o = f_jp_compare_dt(item(c.left), item(c.right), c.use_tz, east);
    EXPECT_EQ(o.order, c.order) << c.left << " vs " << c.right;
    if (c.zone_error) {
      ASSERT_TRUE(o.zone_error) << c.left << " vs " << c.right;
      EXPECT_EQ(o.zone_error->sqlstate, "22023");
      EXPECT_EQ(o.zone_error->message, std::string(c.zone_error) + " without time zone usage");
    } else {
      EXPECT_FALSE(o.zone_error) << c.left << " vs " << c.right;
    }
  }
}

}  // namespace
}  // namespace pg_library::time_test

namespace pg_library::time_test {
namespace {

// ISO input and the TZH/TZM fields keep one displacement rule: at most
// 15:59 either way, beyond it 22009.
TEST(DatetimeTemplate, OffsetsFollowTheIsoRule) {
  for (const char* offset : {"+15:59", "-15:59", "+00:00", "+16:00", "-16:00", "+15:60"}) {
    TimeResult<int64_t> iso = f_ti_timestamp_in(std::string("2020-01-05 10:00") + offset, -1, true, ResolvedZone{});
    DatetimeParse tmpl = f_jp_dt_parse(std::string("2020-01-05 10:00") + offset, "YYYY-MM-DD HH24:MITZH:TZM");
    EXPECT_EQ(iso.ok(), tmpl.ok()) << offset;
    if (iso.ok() && tmpl.ok()) {
      EXPECT_EQ(iso.value, tmpl.value->value) << offset;
    } else {
      EXPECT_EQ(iso.error ? iso.error->sqlstate : "", tmpl.error.sqlstate) << offset;
    }
  }
}

}  // namespace
}  // namespace pg_library::time_test
