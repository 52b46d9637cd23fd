// Compiled zones: the offset type in force at a UTC instant (a binary search
// over the transitions, then the POSIX rule past the last one) and the
// offset of a local wall-clock time, with the gap and overlap rules, and
// the meaning an abbreviation of the zone had around an instant.
//
// Every offset is bounded by kMaxZoneOffset (a week less an hour, as POSIX
// strings are), so shifting any timestamp by one stays inside 64 bits.
#include <algorithm>
#include <cctype>

#include "sql/time/time.h"

namespace pg_library {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMaxZoneOffset = 167 * 3600 + 3599;

// Index of the last instant not after t, or -1.
int64_t find_instant(const std::vector<int64_t>& instants, int64_t t) {
  auto it = std::upper_bound(instants.begin(), instants.end(), t);
  return static_cast<int64_t>(it - instants.begin()) - 1;
}

bool before_last(const ZoneRules& z, int64_t t) { return !z.instants.empty() && t < z.instants.back(); }

uint32_t type_index_at(const ZoneRules& z, int64_t t) {
  int64_t i = find_instant(z.instants, t);
  return i < 0 ? 0 : z.type_of[static_cast<size_t>(i)];
}

struct Next {
  int32_t before;
  std::optional<int64_t> change;
  int32_t after;
};

// The offset at t, the first change strictly after t and the offset from it.
Next next_change(const ZoneRules& z, int64_t t) {
  if (before_last(z, t)) {
    int64_t i = find_instant(z.instants, t);
    size_t n = static_cast<size_t>(i + 1);
    return Next{z.types[i < 0 ? 0 : z.type_of[static_cast<size_t>(i)]].offset, z.instants[n],
                z.types[z.type_of[n]].offset};
  }
  if (!z.rule || !z.rule->dst_abbr) {
    int32_t current = f_tz_offset(z, t);
    return Next{current, std::nullopt, current};
  }
  // The change instants of the years around t, computed once: the offset at
  // t and at the change are read from them rather than recomputed.
  const PosixRule& r = *z.rule;
  int64_t y = f_tz_year_of(t);
  std::pair<int64_t, int64_t> years[3] = {f_tz_rule_changes(r, y - 1), f_tz_rule_changes(r, y),
                                          f_tz_rule_changes(r, y + 1)};
  std::optional<int64_t> change;
  for (size_t i = 0; i < 3; ++i)
    for (int64_t at : {years[i].first, years[i].second})
      if (at > t && (!change || at < *change)) {
        change = at;
      }
  int32_t current = f_tz_rule_offset_in(r, years[1], t);
  if (!change) return Next{current, std::nullopt, current};
  int64_t cy = f_tz_year_of(*change);
  int32_t after = cy >= y - 1 && cy <= y + 1 ? f_tz_rule_offset_in(r, years[cy - y + 1], *change)
                                             : f_tz_rule_offset(r, *change);
  return Next{current, change, after};
}

bool bears(const std::string& abbr, std::string_view lower_name) {
  if (abbr.size() != lower_name.size()) return false;
  for (size_t i = 0; i < abbr.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(abbr[i])) != lower_name[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<ZoneRules> f_tz_zone(std::vector<ZoneType> types,
                                   const std::vector<std::pair<int64_t, uint32_t>>& transitions,
                                   std::string_view rule_text) {
  if (types.empty()) return std::nullopt;
  for (const ZoneType& t : types)
    if (t.offset < -kMaxZoneOffset || t.offset > kMaxZoneOffset) return std::nullopt;
  ZoneRules z;
  z.instants.reserve(transitions.size());
  z.type_of.reserve(transitions.size());
  for (const auto& [instant, index] : transitions) {
    if (index >= types.size() || (!z.instants.empty() && instant <= z.instants.back())) return std::nullopt;
    z.instants.push_back(instant);
    z.type_of.push_back(index);
  }
  z.types = std::move(types);
  z.rule = f_tz_posix(rule_text);
  return z;
}

ZoneRules f_tz_posix_zone(PosixRule rule) {
  ZoneRules z;
  z.types.push_back(ZoneType{rule.std_offset, false, rule.std_abbr});
  z.rule = std::move(rule);
  return z;
}

int32_t f_tz_offset(const ZoneRules& z, int64_t t) {
  if (before_last(z, t)) return z.types[type_index_at(z, t)].offset;
  if (z.rule) return f_tz_rule_offset(*z.rule, t);
  return z.types[z.instants.empty() ? 0 : z.type_of.back()].offset;
}

ZoneType f_tz_at(const ZoneRules& z, int64_t t) {
  if (before_last(z, t)) return z.types[type_index_at(z, t)];
  if (z.rule) return f_tz_rule_at(*z.rule, t);
  return z.types[z.instants.empty() ? 0 : z.type_of.back()];
}

int32_t f_tz_local(const ZoneRules& z, int64_t local) {
  Next n = next_change(z, local - kSecondsPerDay);
  if (!n.change) return n.before;
  int64_t u1 = local - n.before, u2 = local - n.after;
  if (u1 < *n.change && u2 < *n.change) return n.before;
  if (u1 >= *n.change && u2 >= *n.change) return n.after;
  // At the change: in a gap keep the offset before it (the time moves on by
  // the gap), in an overlap take the later instant.
  return u2 < u1 ? n.before : n.after;
}

int32_t f_tz_abbreviation_offset(const ZoneRules& z, std::string_view abbreviation, int64_t t) {
  ZoneType now = f_tz_at(z, t);
  if (bears(now.abbr, abbreviation)) return now.offset;
  // Each transition starts its type; types[0] holds before the first one.
  int64_t at = find_instant(z.instants, t);
  for (int64_t i = at; i >= -1; --i) {
    const ZoneType& type = z.types[i < 0 ? 0 : z.type_of[static_cast<size_t>(i)]];
    if (bears(type.abbr, abbreviation)) return type.offset;
  }
  for (size_t i = static_cast<size_t>(at + 1); i < z.instants.size(); ++i) {
    const ZoneType& type = z.types[z.type_of[i]];
    if (bears(type.abbr, abbreviation)) return type.offset;
  }
  if (z.rule) {
    if (bears(z.rule->std_abbr, abbreviation)) return z.rule->std_offset;
    if (z.rule->dst_abbr && bears(*z.rule->dst_abbr, abbreviation)) return z.rule->dst_offset;
  }
  return now.offset;
}

}  // namespace pg_library
