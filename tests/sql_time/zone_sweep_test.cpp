// POSIX daylight rules against Python's zoneinfo, over the years in which
// the IANA zones follow the same rule: offsets at instants every 7 hours,
// and the offset chosen for local times (in a gap the one before the change,
// in an overlap the later instant, which in these zones is the smaller
// offset of the two folds).
#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/sql_time/helpers.h"

namespace pg_library::time_test {
namespace {

struct Sweep {
  const char* iana;
  const char* posix;
  int first_year, last_year;
};

std::string script(const Sweep& s) {
  std::ostringstream py;
  py << "python3 -c '\n"
     << "import datetime as d\nfrom zoneinfo import ZoneInfo\n"
     << "z = ZoneInfo(\"" << s.iana << "\")\nu = d.timezone.utc\nout = []\n"
     << "t = int(d.datetime(" << s.first_year << ", 1, 1, tzinfo=u).timestamp())\n"
     << "end = int(d.datetime(" << s.last_year << ", 12, 31, tzinfo=u).timestamp())\n"
     << "while t < end:\n"
     << "    off = int(d.datetime.fromtimestamp(t, z).utcoffset().total_seconds())\n"
     << "    w = d.datetime(1970, 1, 1) + d.timedelta(seconds=t)\n"
     << "    a = int(w.replace(tzinfo=z).utcoffset().total_seconds())\n"
     << "    b = int(w.replace(tzinfo=z, fold=1).utcoffset().total_seconds())\n"
     << "    out.append(\"%d %d %d\" % (t, off, min(a, b)))\n"
     << "    t += 7 * 3600 + 60\n"
     << "print(\"\\n\".join(out))\n'";
  return py.str();
}

TEST(ZoneSweep, PosixRulesMatchZoneinfo) {
  for (const Sweep& s : {Sweep{"America/New_York", "EST5EDT,M3.2.0,M11.1.0", 2008, 2037},
                         Sweep{"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", 1997, 2037},
                         Sweep{"Australia/Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3", 2009, 2037}}) {
    std::optional<PosixRule> rule = f_tz_posix(s.posix);
    ASSERT_TRUE(rule) << s.posix;
    const ZoneRules zone = f_tz_posix_zone(*rule);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(script(s).c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << "python3 is needed for this test";
    char line[96];
    size_t rows = 0;
    while (fgets(line, sizeof line, pipe.get())) {
      int64_t t = 0, offset = 0, local_offset = 0;
      std::istringstream(line) >> t >> offset >> local_offset;
      ASSERT_EQ(f_tz_rule_offset(*rule, t), offset) << s.iana << " " << line;
      ASSERT_EQ(f_tz_local(zone, t), local_offset) << s.iana << " local " << line;
      ++rows;
    }
    EXPECT_GT(rows, 30000u) << s.iana;
  }
}

}  // namespace
}  // namespace pg_library::time_test
