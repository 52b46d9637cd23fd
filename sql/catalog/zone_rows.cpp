// The rows of the time-zone views. pg_timezone_abbrevs lists the built-in
// abbreviations: a fixed one with its own offset, one defined by a zone with
// that zone's offset and daylight flag at the statement's clock reading,
// left out when the zone database lacks the zone. pg_timezone_names lists
// every name of every zone of the zone database with the zone's
// abbreviation, offset and flag at that reading; none without a database.
#include <cctype>
#include <string>

#include "sql/catalog/catalog.h"
#include "sql/storage/storage.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr int64_t kUnixSecondsAt2000 = 946684800;
constexpr int64_t kMicrosPerSecond = 1000000;

Value interval_of(int32_t seconds) {
  return Value::list({Value::native(0), Value::native(0), Value::integer(int64_t(seconds) * kMicrosPerSecond)});
}

// The statement's clock reading in Unix seconds (2000-01-01 when unset).
int64_t statement_seconds(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  const Value& clock = session.is_list() ? get(session, sess::kStatementStart) : Value();
  int64_t micros = clock.is_int() ? int_of(clock) : 0;
  int64_t seconds = micros / kMicrosPerSecond - (micros % kMicrosPerSecond < 0 ? 1 : 0);
  return seconds + kUnixSecondsAt2000;
}

ZoneType type_at(const ResolvedZone& zone, int64_t seconds) {
  if (zone.rules) return f_tz_at(*zone.rules, seconds);
  return ZoneType{zone.offset, false, ""};
}

std::string cased(std::string_view text, int (*to)(int)) {
  std::string out(text);
  for (char& c : out) c = char(to(static_cast<unsigned char>(c)));
  return out;
}

ZoneDocumentRef zone_document(const Value& ctx) {
  const Value& server = get(ctx, ctx::kServer);
  if (!server.is_list()) return nullptr;
  ZoneDocumentRef document = f_ti_zone_db(server);
  return document && !document->fault ? document : nullptr;
}

Value abbreviation_rows(const Value& ctx) {
  Value out = Value::list();
  ZoneDocumentRef document = zone_document(ctx);
  int64_t now = statement_seconds(ctx);
  for (const Abbreviation& a : f_ti_abbreviations()) {
    ZoneType type{a.offset, a.daylight, ""};
    if (!a.zone.empty()) {
      std::optional<ResolvedZone> zone =
          document ? f_ti_zone_find(document, cased(a.zone, std::tolower)) : std::nullopt;
      if (!zone) continue;
      type = type_at(*zone, now);
    }
    out.items().push_back(Value::list(
        {Value::text(cased(a.name, std::toupper)), interval_of(type.offset), Value::boolean(type.daylight)}));
  }
  return out;
}

Value zone_name_rows(const Value& ctx) {
  Value out = Value::list();
  ZoneDocumentRef document = zone_document(ctx);
  if (!document) return out;
  int64_t now = statement_seconds(ctx);
  for (const ZoneEntry& entry : document->zones) {
    for (const std::string& name : entry.names) {
      std::optional<ResolvedZone> zone = f_ti_zone_find(document, cased(name, std::tolower));
      if (!zone) continue;
      ZoneType type = type_at(*zone, now);
      out.items().push_back(Value::list({Value::text(name), Value::text(type.abbr), interval_of(type.offset),
                                         Value::boolean(type.daylight)}));
    }
  }
  return out;
}

}  // namespace

Value f_ca_zone_rows(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  if (name.text_view() == "pg_timezone_abbrevs") return abbreviation_rows(ctx);
  if (name.text_view() == "pg_timezone_names") return zone_name_rows(ctx);
  return Value();
}

}  // namespace pg_library
