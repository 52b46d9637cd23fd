// The engine's dates, times, timestamps and intervals: civil-calendar
// arithmetic over 64-bit integers, ISO text output, date/time and interval
// text input, interval arithmetic, EXTRACT fields and date_trunc.
//
// Encodings: a date is days since 2000-01-01 (proleptic Gregorian), a time
// microseconds since midnight (24:00:00 included), a timestamp wall-clock
// microseconds since 2000-01-01 00:00:00 and a timestamptz microseconds since
// 2000-01-01 00:00:00 UTC. Years are astronomical (year 0 is 1 BC). Values
// keep PostgreSQL's ranges so that they fit the 4- and 8-byte binary forms.
//
// Nothing here throws for bad input: a failure comes back as a TimeError
// (SQLSTATE and message) for the caller to record in its statement context.
//
// The type layer's dispatchers reach these types through the re-entries it
// declares (f_ti_type_out, f_ti_type_in, f_ti_type_send, f_ti_zone_cast in
// sql/types/types.h), defined here (type_routines.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {
class Value;
}

namespace pg_library {

inline constexpr int32_t kDateInfinity = INT32_MAX;
inline constexpr int32_t kDateMinusInfinity = INT32_MIN;
inline constexpr int64_t kTimestampInfinity = INT64_MAX;
inline constexpr int64_t kTimestampMinusInfinity = INT64_MIN;

inline constexpr int64_t kUsPerSecond = 1000000;
inline constexpr int64_t kUsPerMinute = 60 * kUsPerSecond;
inline constexpr int64_t kUsPerHour = 60 * kUsPerMinute;
inline constexpr int64_t kUsPerDay = 24 * kUsPerHour;
// Seconds from 1970-01-01 to 2000-01-01.
inline constexpr int64_t kUnixEpochShift = 946684800;

// PostgreSQL's ranges: dates from 4714-11-24 BC (Julian day 0) up to but not
// including 5874898-01-01; timestamps from 4714-11-24 BC 00:00 up to but not
// including 294277-01-01 00:00.
inline constexpr int64_t kMinDay = -2451545;
inline constexpr int64_t kDateEndDay = 2145031949;
inline constexpr int64_t kTimestampEndDay = 106751983;
inline constexpr int64_t kMinTimestamp = kMinDay * kUsPerDay;
inline constexpr int64_t kTimestampEnd = kTimestampEndDay * kUsPerDay;

// Zone offsets are whole seconds east of UTC; a displacement may be at most
// 15:59:59 either way.
inline constexpr int32_t kMaxOffsetHours = 15;

struct TimeError {
  std::string sqlstate;
  std::string message;
  bool operator==(const TimeError&) const = default;
};

template <class T>
struct TimeResult {
  T value{};
  std::optional<TimeError> error;
  bool ok() const { return !error.has_value(); }
};

struct Civil {
  int64_t year = 0;
  int32_t month = 1;
  int32_t day = 1;
  bool operator==(const Civil&) const = default;
};

// [months, days, microseconds]: three independent fields, each with its own
// sign; months and days fit 4 bytes as in the binary form.
struct Interval {
  int32_t months = 0;
  int32_t days = 0;
  int64_t micros = 0;
  bool operator==(const Interval&) const = default;
};

// An exact decimal [unscaled, scale], as EXTRACT and interval scaling use.
struct Decimal {
  __int128 unscaled = 0;
  int32_t scale = 0;
};
std::string decimal_text(const Decimal& d);

// A day of a POSIX TZ rule: 'M' month a, week b (5 the last), weekday c
// (0 Sunday); 'J' day a of 1..365 never counting February 29; 'N' day a of
// 0..365 counting it. time: seconds after local midnight.
struct RuleDate {
  char kind = 'M';
  int32_t a = 0, b = 0, c = 0;
  int64_t time = 7200;
};

// A POSIX TZ string; offsets are seconds east of UTC.
struct PosixRule {
  std::string std_abbr;
  int32_t std_offset = 0;
  std::optional<std::string> dst_abbr;  // none: no daylight time
  int32_t dst_offset = 0;
  RuleDate start, end;
};

// One offset type of a zone: seconds east of UTC, daylight flag, abbreviation.
struct ZoneType {
  int32_t offset = 0;
  bool daylight = false;
  std::string abbr;
  bool operator==(const ZoneType&) const = default;
};

// A compiled zone: the type in force before the first transition is
// types[0]; instants ascend and each has the index of its type; the POSIX
// rule, when there is one, governs every instant from the last transition on.
struct ZoneRules {
  std::vector<ZoneType> types;  // never empty
  std::vector<int64_t> instants;
  std::vector<uint32_t> type_of;
  std::optional<PosixRule> rule;
};

// One zone of the zone document as read: its names lower-cased for lookup
// and as written for display, its types, transitions [Unix second, type
// index] and rule text; compiled on its first lookup.
struct ZoneEntry {
  std::vector<std::string> keys;
  std::vector<std::string> names;
  std::vector<ZoneType> types;
  std::vector<std::pair<int64_t, uint32_t>> transitions;
  std::string rule;
  mutable std::shared_ptr<const ZoneRules> compiled;
};

// The zones of every "zones" configuration entry, in order. A document that
// could not be read keeps its fault (22023) instead of zones, so that the
// refusal is found once and reported at every use.
struct ZoneDocument {
  std::vector<ZoneEntry> zones;
  std::optional<TimeError> fault;
};
using ZoneDocumentRef = std::shared_ptr<const ZoneDocument>;

// A zone as resolved for a statement: a fixed offset, or a named zone whose
// rules decide the offset at each instant. Either way it keeps the zone
// document it was resolved against, so that names met later in the same
// context (a zone inside timestamptz input) are resolved against it too.
struct ResolvedZone {
  ResolvedZone() = default;
  ResolvedZone(int32_t fixed_offset) : offset(fixed_offset) {}  // NOLINT: a fixed offset is a zone
  ResolvedZone(std::shared_ptr<const ZoneRules> zone_rules, std::string zone_name)
      : rules(std::move(zone_rules)), name(std::move(zone_name)) {}
  int32_t offset = 0;  // seconds east of UTC, when there are no rules
  std::shared_ptr<const ZoneRules> rules;
  std::string name;  // as written in the document, or the POSIX text as given
  ZoneDocumentRef document;
  // An abbreviation whose meaning the zone's history decides ("msk"): the
  // offset is the one the zone gave it around each instant, not the zone's.
  std::string abbreviation;
};

// ---- Calendar -------------------------------------------------------------------

int64_t f_ti_fdiv(int64_t a, int64_t b);
int64_t f_ti_fmod(int64_t a, int64_t b);
bool f_ti_is_leap(int64_t year);
int32_t f_ti_month_days(int64_t year, int32_t month);
// Unvalidated: a day past the month's end runs on into the next month.
int64_t f_ti_date_from_civil(int64_t year, int32_t month, int32_t day);
Civil f_ti_civil_from_date(int64_t day);
int64_t f_ti_era_year(int64_t year);

struct IsoWeek {
  int64_t year = 0;
  int64_t week = 0;
};
IsoWeek f_ti_iso_week(int64_t day);
int64_t f_ti_add_months(int64_t day, int64_t months);

// ---- Text output ------------------------------------------------------------------

std::string f_ti_date_text(int32_t date);
std::string f_ti_time_text(int64_t micros);
std::string f_ti_timestamp_text(int64_t ts);
std::string f_ti_offset_text(int64_t seconds);
std::string f_ti_timestamptz_text(int64_t ts, const ResolvedZone& zone);
std::string f_ti_interval_text(const Interval& iv);
// ISO 8601 for JSON; oid 1082 date, 1083 time, 1184 timestamptz, others timestamp.
std::string f_ti_json_text(int64_t type_oid, int64_t value, const ResolvedZone& zone);

// ---- Text input ---------------------------------------------------------------------

enum class ParseStatus : uint8_t { Ok, Syntax, Range, OffsetRange, Infinity, MinusInfinity };

struct ParsedDatetime {
  ParseStatus status = ParseStatus::Syntax;
  std::optional<int64_t> day;     // day number of the date
  std::optional<int64_t> time;    // microseconds of day
  std::optional<int32_t> offset;  // seconds east
  std::optional<std::string> zone;  // lower-cased zone word
};

ParsedDatetime f_ti_parse(std::string_view text);
// The one displacement rule of every reader: hours 0..15, minutes and
// seconds 0..59. Returns the signed offset in seconds, or nothing.
std::optional<int32_t> f_ti_offset_from_fields(bool negative, int64_t hours, int64_t minutes, int64_t seconds);

TimeResult<int32_t> f_ti_date_in(std::string_view text);
// precision < 0: none.
TimeResult<int64_t> f_ti_time_in(std::string_view text, int32_t precision);
TimeResult<int64_t> f_ti_timestamp_in(std::string_view text, int32_t precision, bool with_zone,
                                      const ResolvedZone& session_zone);
int64_t f_ti_round(int64_t value, int32_t precision);

// ---- Intervals ------------------------------------------------------------------------

TimeResult<Interval> f_ti_interval_in(std::string_view text);
TimeResult<Interval> f_ti_interval_neg(const Interval& a);
TimeResult<Interval> f_ti_interval_add(const Interval& a, const Interval& b);
TimeResult<Interval> f_ti_interval_mul(const Interval& a, const Decimal& n);
// The caller refuses a zero divisor (22012) first.
TimeResult<Interval> f_ti_interval_div(const Interval& a, const Decimal& n);
TimeResult<Interval> f_ti_timestamp_diff(int64_t a, int64_t b);
TimeResult<Decimal> f_ti_interval_extract(std::string_view field, const Interval& iv);
__int128 f_ti_interval_span(const Interval& iv);
int f_ti_interval_cmp(const Interval& a, const Interval& b);

// ---- Zones, arithmetic, fields and truncation ---------------------------------------------

int32_t f_ti_zone_utc(const ResolvedZone& zone, int64_t instant);
int32_t f_ti_zone_local(const ResolvedZone& zone, int64_t local);
int64_t f_ti_to_local(const ResolvedZone& zone, int64_t instant);
int64_t f_ti_from_local(const ResolvedZone& zone, int64_t local);
// The built-in abbreviations, each a fixed offset or (zone not empty) a
// name of a zone of the zone document.
struct Abbreviation {
  std::string_view name;
  int32_t offset;
  bool daylight;
  std::string_view zone;
};
std::span<const Abbreviation> f_ti_abbreviations();
// UTC aliases and ISO numeric offsets (east positive), else nothing.
std::optional<int32_t> f_ti_zone_offset(std::string_view text);
// UTC names and numeric offsets, then the abbreviations when allowed, then
// the zones of the document (may be null), then POSIX TZ strings (the name
// as given). Nothing when the name does not resolve.
std::optional<ResolvedZone> f_ti_zone_resolve(const ZoneDocumentRef& document, std::string_view name,
                                              bool allow_abbreviations);
// The first zone of the document bearing the lower-cased name, compiled on
// first use, under the name as written at the matching position.
std::optional<ResolvedZone> f_ti_zone_find(const ZoneDocumentRef& document, std::string_view key);

// POSIX TZ strings, whole or nothing.
std::optional<PosixRule> f_tz_posix(std::string_view text);
ZoneType f_tz_rule_at(const PosixRule& rule, int64_t unix_seconds);
int32_t f_tz_rule_offset(const PosixRule& rule, int64_t unix_seconds);
// The rule's offset at an instant, given the change instants of its year.
int32_t f_tz_rule_offset_in(const PosixRule& rule, std::pair<int64_t, int64_t> changes, int64_t unix_seconds);
// Daylight start and end instants of the rule in a UTC year.
std::pair<int64_t, int64_t> f_tz_rule_changes(const PosixRule& rule, int64_t year);
int64_t f_tz_year_of(int64_t unix_seconds);

// Compiled zones (Unix seconds throughout). f_tz_zone refuses types or
// transitions that could not be searched (nothing when so).
std::optional<ZoneRules> f_tz_zone(std::vector<ZoneType> types,
                                   const std::vector<std::pair<int64_t, uint32_t>>& transitions,
                                   std::string_view rule_text);
// A zone of one type governed by a POSIX rule throughout.
ZoneRules f_tz_posix_zone(PosixRule rule);
int32_t f_tz_offset(const ZoneRules& zone, int64_t unix_seconds);
ZoneType f_tz_at(const ZoneRules& zone, int64_t unix_seconds);
// The offset that applies to a local wall-clock time (Unix-scale seconds):
// in a gap the offset before the change, in an overlap the one after it.
int32_t f_tz_local(const ZoneRules& zone, int64_t local_seconds);
// The offset the zone gave the (lower-case) abbreviation at a UTC instant:
// the type in force when it bears the abbreviation, else the latest type
// before the instant that bore it, else the earliest after it; the zone's
// own offset when it never bore it.
int32_t f_tz_abbreviation_offset(const ZoneRules& zone, std::string_view abbreviation, int64_t unix_seconds);

// The zone document of an engine configuration (a list of [key, value]
// entries; every "zones" entry is a byte string, notation text when it
// begins with "%", else canonical CBOR). Never throws: a malformed document
// comes back with its fault.
ZoneDocumentRef f_ti_zone_document(const rt::Value& config);
// The server's zone document, read from its configuration on first use and
// kept in the server state for the server's life.
ZoneDocumentRef f_ti_zone_db(const rt::Value& server_state);
// The session's zone for its TimeZone setting text, cached in the session
// record per distinct text. A setting that does not resolve is UTC; a zone
// document that could not be read is its 22023 fault.
TimeResult<ResolvedZone> f_ti_session_zone(const rt::Value& server_state, const rt::Value& session,
                                           std::string_view setting);

// The zone as the type layer carries it: a native offset for a fixed zone,
// else an opaque value that only this folder's routines read back.
rt::Value f_ti_zone_value(const ResolvedZone& zone);
ResolvedZone f_ti_zone_of(const rt::Value& zone);

// timestamp/timestamptz plus interval on the local calendar of the zone
// (offset 0 for timestamp and date); 22008 "timestamp out of range".
TimeResult<int64_t> f_ti_timestamp_plus(int64_t value, const Interval& iv, const ResolvedZone& zone);
// EXTRACT and date_trunc take the field as written and the source type's
// name for the 22023 "unit ... not recognized" refusal.
TimeResult<Decimal> f_ti_extract(std::string_view field, int64_t local, int32_t offset, std::string_view type);
TimeResult<int64_t> f_ti_trunc(std::string_view field, int64_t local, std::string_view type);

// ---- Datetime templates ---------------------------------------------------------------
// The templates of the JSON path method .datetime(template): compiled into
// keyword and literal nodes, then a string is read field by field and the
// fields assembled into a date, time, timetz, timestamp or timestamptz.

struct TemplateKeyword {
  std::string_view keyword;  // upper case, as "YYYY" or "A.M."
  bool numeric;              // read as digits; may carry TH
  char convention;           // 'g' Gregorian, 'i' ISO week date, 'n' neither
};
std::span<const TemplateKeyword> f_jp_dt_keys();

enum class LiteralKind : uint8_t { Space, Char, Sep };
LiteralKind f_jp_dt_literal_kind(uint32_t code_point);

// A keyword node (keyword set) or a literal node (keyword null).
struct TemplateNode {
  const TemplateKeyword* keyword = nullptr;
  std::string written;       // the template's own characters for the keyword
  bool ordinal = false;      // followed by TH or th
  bool fill = false;         // FM stood before it
  uint32_t code_point = 0;   // literal
  LiteralKind kind = LiteralKind::Char;
};
// Never fails; the caller bounds the template's length.
std::vector<TemplateNode> f_jp_dt_nodes(std::u32string_view tmpl);

// An error of the reader: SQLSTATE, message, optional detail and hint.
struct DatetimeError {
  std::string sqlstate, message;
  std::optional<std::string> detail, hint;
  bool operator==(const DatetimeError&) const = default;
};

// The value read: type oid 1082 date (days), 1083 time (microseconds),
// 1266 timetz (microseconds of day, offset), 1114 timestamp, 1184
// timestamptz (UTC microseconds, printed at offset).
struct DatetimeValue {
  int32_t type_oid = 0;
  int64_t value = 0;
  int32_t offset = 0;
  bool operator==(const DatetimeValue&) const = default;
};

// Ok, or an error; unsupported marks the 0A000 of TZ and OF, which the
// method reports even when silent.
struct DatetimeParse {
  std::optional<DatetimeValue> value;
  DatetimeError error;
  bool unsupported = false;
  bool ok() const { return value.has_value(); }
};
DatetimeParse f_jp_dt_parse(std::string_view string, std::string_view tmpl);
// The 19 templates tried, in order, when .datetime() has none.
std::span<const std::string_view> f_jp_iso_formats();
// The text of a datetime value as it leaves a path, and of its offset.
std::string f_jp_dt_text(const DatetimeValue& v);
std::string f_jp_offset_text(int32_t seconds);
// The value-level half of the path method .datetime([template]), for the
// JSON path executor to call: with a template the string is read by it;
// without one the ISO formats are tried in order, and when none fits the
// result is the 22031 "datetime format is not recognized" error.
DatetimeParse f_jp_dt_read(std::string_view string, std::optional<std::string_view> tmpl);
// The order of two datetime values in a path predicate: -1, 0 or 1, or
// nothing when a time meets a date or timestamp. Where a comparison needs
// the session's zone and use_tz is false, zone_error holds the 22023 error
// (and order is 0).
struct DatetimeOrder {
  std::optional<int> order;
  std::optional<DatetimeError> zone_error;
};
DatetimeOrder f_jp_compare_dt(const DatetimeValue& left, const DatetimeValue& right, bool use_tz,
                              const ResolvedZone& session_zone);
// The Monday of ISO week w of ISO year y, and a day's weekday (Sunday 0).
int64_t f_jp_dt_isoweek(int64_t year, int64_t week);
int64_t f_jp_dt_dow(int64_t day);

}  // namespace pg_library
