// Fuzzes datetime template reading and zone documents. An even first byte:
// the rest is a template, a line feed and the string read by it; every
// answer is a value inside its type's range that prints, or an error of
// class 22, 0A or 54 with a message. An odd first byte: the rest is a zone
// document; reading it never throws, and a document that reads has zones
// whose offsets stay bounded at any instant and local time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sql/time/time.h"
#include "value/value.h"

namespace {

using namespace pg_library;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr int32_t kOffsetBound = 167 * 3600 + 3599;

void read_template(std::string_view text) {
  size_t cut = text.find('\n');
  std::string_view tmpl = text.substr(0, cut);
  std::string_view string = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  DatetimeParse p = f_jp_dt_parse(string, tmpl);
  if (!p.ok()) {
    const std::string& s = p.error.sqlstate;
    check(s == "22007" || s == "22008" || s == "22009" || s == "0A000" || s == "54000");
    check(!p.error.message.empty() && p.unsupported == (s == "0A000"));
    return;
  }
  const DatetimeValue& v = *p.value;
  switch (v.type_oid) {
    case 1082: check(v.value >= kMinDay && v.value < kDateEndDay); break;
    case 1083: check(v.value >= 0 && v.value < kUsPerDay); break;
    case 1266: check(v.value >= 0 && v.value < kUsPerDay && v.offset > -16 * 3600 && v.offset < 16 * 3600); break;
    case 1114:
    case 1184: check(v.value >= kMinTimestamp - kUsPerDay && v.value < kTimestampEnd); break;
    default: check(false);
  }
  check(!f_jp_dt_text(v).empty());
}

void read_document(std::string_view bytes) {
  rt::Value config = rt::Value::list(
      {rt::Value::list({rt::Value::text("zones"), rt::Value::bytes(std::string(bytes))})});
  ZoneDocumentRef doc = f_ti_zone_document(config);
  check(!doc->fault || (doc->fault->sqlstate == "22023" && doc->zones.empty()));
  for (const ZoneEntry& e : doc->zones) {
    if (e.keys.empty()) continue;
    std::optional<ResolvedZone> z = f_ti_zone_find(doc, e.keys.front());
    check(z && z->rules);
    for (int64_t t : {kMinTimestamp, int64_t{0}, kTimestampEnd - 1}) {
      int32_t off = f_ti_zone_utc(*z, t);
      check(off >= -kOffsetBound && off <= kOffsetBound);
      check(f_ti_zone_local(*z, t) >= -kOffsetBound);
      f_ti_timestamptz_text(t, *z);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    read_document(rest);
  } else {
    read_template(rest);
  }
  return 0;
}
