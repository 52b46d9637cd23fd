// Zone names: UTC aliases, numeric offsets and the built-in abbreviations.
#include <array>

#include "sql/time/internal/text_scan.h"
#include "sql/time/time.h"

namespace pg_library {
namespace {

// Turns a zone name into a ResolvedZone by trying one reading after another: UTC alias or signed
// offset, abbreviation, key of the zone document, and last a POSIX rule. The public resolver runs
// that chain and then attaches the document to whatever came out. Lookups in the document compile
// an entry's rules on first use and keep them in the entry for later calls.
constexpr std::array<std::string_view, 16> kUtcAliases = {
    "utc", "gmt", "z", "zulu", "etc/utc", "etc/gmt", "universal", "etc/universal",
    "uct", "etc/uct", "greenwich", "gmt0", "+00", "-00", "+00:00", "00:00"};

// An offset of 0 with no zone marks the row that names a zone of the zone
// document instead ("msk").
constexpr std::array<Abbreviation, 45> kAbbreviations = {{
    {"acdt", 37800, true, {}},   {"acst", 34200, false, {}},  {"aedt", 39600, true, {}},
    {"aest", 36000, false, {}},  {"akdt", -28800, true, {}},  {"akst", -32400, false, {}},
    {"ast", -14400, false, {}},  {"awst", 28800, false, {}},  {"bst", 3600, true, {}},
    {"cdt", -18000, true, {}},   {"cest", 7200, true, {}},    {"cet", 3600, false, {}},
    {"cst", -21600, false, {}},  {"eat", 10800, false, {}},   {"edt", -14400, true, {}},
    {"eest", 10800, true, {}},   {"eet", 7200, false, {}},    {"est", -18000, false, {}},
    {"gmt", 0, false, {}},       {"hkt", 28800, false, {}},   {"hst", -36000, false, {}},
    {"idt", 10800, true, {}},    {"ist", 7200, false, {}},    {"jst", 32400, false, {}},
    {"kst", 32400, false, {}},   {"mdt", -21600, true, {}},   {"mest", 7200, true, {}},
    {"met", 3600, false, {}},    {"msk", 0, false, "Europe/Moscow"},
    {"mst", -25200, false, {}},  {"ndt", -9000, true, {}},    {"nst", -12600, false, {}},
    {"nzdt", 46800, true, {}},   {"nzst", 43200, false, {}},  {"pdt", -25200, true, {}},
    {"pst", -28800, false, {}},  {"sgt", 28800, false, {}},   {"uct", 0, false, {}},
    {"ut", 0, false, {}},        {"utc", 0, false, {}},       {"wat", 3600, false, {}},
    {"west", 3600, true, {}},    {"wet", 0, false, {}},       {"z", 0, false, {}},
    {"zulu", 0, false, {}},
}};

std::optional<ResolvedZone> resolve(const ZoneDocumentRef& document, std::string_view name,
                                    bool allow_abbreviations) {
  // Aliases win over the table below, so "utc" or "z" ends here with offset 0 even when
  // abbreviations are allowed, while "ut" is no alias and goes on to its row.
  if (std::optional<int32_t> offset = f_ti_zone_offset(name)) return ResolvedZone{*offset};
  std::string key = trimmed_lower(name);
  if (allow_abbreviations)
    for (const Abbreviation& a : kAbbreviations)
      if (a.name == key) {
        if (a.zone.empty()) return ResolvedZone{a.offset};
        std::optional<ResolvedZone> z = f_ti_zone_find(document, lower(a.zone));
        // Leaves only the abbreviation search: without the zone of its row, "msk" is still tried
        // as a document key and then as a POSIX rule.
        if (!z) break;
        z->abbreviation = key;
        return z;
      }
  if (std::optional<ResolvedZone> z = f_ti_zone_find(document, key)) return z;
  // Takes the name as given, not the lowered key, and the result carries that same spelling.
  if (std::optional<PosixRule> rule = f_tz_posix(name))
    return ResolvedZone(std::make_shared<const ZoneRules>(f_tz_posix_zone(std::move(*rule))), std::string(name));
  return std::nullopt;
}

}  // namespace

std::span<const Abbreviation> f_ti_abbreviations() { return kAbbreviations; }

std::optional<int32_t> f_ti_zone_offset(std::string_view text) {
  std::string key = trimmed_lower(text);
  for (std::string_view alias : kUtcAliases)
    if (key == alias) return 0;
  // The empty test must come first, since key[0] is read next. Without a sign "05:00" is no
  // offset, whereas "00:00" has already matched as an alias.
  if (key.empty() || (key[0] != '+' && key[0] != '-')) return std::nullopt;
  // Read by the date/time reader so that one displacement rule holds.
  ParsedDatetime p = f_ti_parse("00:00 " + key);
  if (p.status != ParseStatus::Ok || !p.offset) return std::nullopt;
  return p.offset;
}

std::optional<ResolvedZone> f_ti_zone_find(const ZoneDocumentRef& document, std::string_view key) {
  if (!document) return std::nullopt;
  for (const ZoneEntry& e : document->zones)
    for (size_t i = 0; i < e.keys.size(); ++i) {
      // The match is exact, so callers pass the key already lowered. The index i also selects the
      // display name, as keys and names run in parallel.
      if (e.keys[i] != key) continue;
      // All keys of one entry share a single compiled ZoneRules, built by whichever lookup comes
      // first.
      if (!e.compiled) {
        std::optional<ZoneRules> rules = f_tz_zone(e.types, e.transitions, e.rule);
        if (!rules) return std::nullopt;  // the reader refuses such zones
        e.compiled = std::make_shared<const ZoneRules>(std::move(*rules));
      }
      ResolvedZone z(e.compiled, e.names[i]);
      z.document = document;
      return z;
    }
  return std::nullopt;
}

std::optional<ResolvedZone> f_ti_zone_resolve(const ZoneDocumentRef& document, std::string_view name,
                                              bool allow_abbreviations) {
  std::optional<ResolvedZone> out = resolve(document, name, allow_abbreviations);
  // Offsets and POSIX zones get the document here too, not just zones found in it.
  if (out) out->document = document;
  return out;
}

}  // namespace pg_library
