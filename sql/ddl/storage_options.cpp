// Storage parameters (WITH ( ... ), ALTER TABLE/INDEX SET and RESET): the
// parameters PostgreSQL 15 knows for heap tables, their TOAST tables and the
// btree, hash and gin indexes, checked with its messages and kept as
// pg_class.reloptions shows them ("name=value" texts in the order set). They
// change nothing in how rows are stored. The engine has no TOAST tables, so
// "toast." parameters are checked and then dropped, as PostgreSQL drops them
// for a table that needs none. A partitioned table takes no parameters.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "sql/base/base.h"
#include "sql/ddl/ddl.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ro = tree::rel_option;

enum class Kind { Bool, Int, Real, Enum };

// Where a parameter applies.
enum Target : unsigned { kHeap = 1, kToast = 2, kBtree = 4, kHash = 8, kGin = 16 };

struct Parameter {
  const char* name;
  Kind kind;
  double low, high;
  unsigned targets;
};

constexpr double kIntMax = std::numeric_limits<int32_t>::max();

constexpr Parameter kParameters[] = {
    {"fillfactor", Kind::Int, 10, 100, kHeap | kBtree | kHash},
    {"autovacuum_enabled", Kind::Bool, 0, 0, kHeap | kToast},
    {"autovacuum_vacuum_threshold", Kind::Int, 0, kIntMax, kHeap | kToast},
    {"autovacuum_vacuum_insert_threshold", Kind::Int, -1, kIntMax, kHeap | kToast},
    {"autovacuum_analyze_threshold", Kind::Int, 0, kIntMax, kHeap},
    {"autovacuum_vacuum_cost_limit", Kind::Int, 1, 10000, kHeap | kToast},
    {"autovacuum_freeze_min_age", Kind::Int, 0, 1000000000, kHeap | kToast},
    {"autovacuum_freeze_max_age", Kind::Int, 100000, 2000000000, kHeap | kToast},
    {"autovacuum_freeze_table_age", Kind::Int, 0, 2000000000, kHeap | kToast},
    {"autovacuum_multixact_freeze_min_age", Kind::Int, 0, 1000000000, kHeap | kToast},
    {"autovacuum_multixact_freeze_max_age", Kind::Int, 10000, 2000000000, kHeap | kToast},
    {"autovacuum_multixact_freeze_table_age", Kind::Int, 0, 2000000000, kHeap | kToast},
    {"log_autovacuum_min_duration", Kind::Int, -1, kIntMax, kHeap | kToast},
    {"toast_tuple_target", Kind::Int, 128, 8160, kHeap},
    {"parallel_workers", Kind::Int, 0, 1024, kHeap},
    {"autovacuum_vacuum_cost_delay", Kind::Real, 0, 100, kHeap | kToast},
    {"autovacuum_vacuum_scale_factor", Kind::Real, 0, 100, kHeap | kToast},
    {"autovacuum_vacuum_insert_scale_factor", Kind::Real, 0, 100, kHeap | kToast},
    {"autovacuum_analyze_scale_factor", Kind::Real, 0, 100, kHeap},
    {"user_catalog_table", Kind::Bool, 0, 0, kHeap},
    {"vacuum_index_cleanup", Kind::Enum, 0, 0, kHeap | kToast},
    {"vacuum_truncate", Kind::Bool, 0, 0, kHeap | kToast},
    {"deduplicate_items", Kind::Bool, 0, 0, kBtree},
    {"vacuum_cleanup_index_scale_factor", Kind::Real, 0, 1e10, kBtree},
    {"fastupdate", Kind::Bool, 0, 0, kGin},
    {"gin_pending_list_limit", Kind::Int, 64, kIntMax, kGin},
};

// One parameter as set: its namespace ("" or "toast"), name and value text.
struct Setting {
  std::string space, name, value;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// PostgreSQL's boolean words: true/false, yes/no and their prefixes, on/off,
// 1/0.
bool parses_bool(std::string_view v) {
  std::string w = lower(v);
  if (w.empty()) return false;
  for (std::string_view full : {"true", "false", "yes", "no"}) {
    if (full.starts_with(w)) return true;
  }
  if (w.size() >= 2 && (std::string_view("on").starts_with(w) || std::string_view("off").starts_with(w))) return true;
  return w == "1" || w == "0";
}

bool parses_enum(std::string_view v) {
  std::string w = lower(v);
  for (std::string_view ok : {"auto", "on", "off", "true", "false", "yes", "no", "1", "0"}) {
    if (w == ok) return true;
  }
  return false;
}

// An integer in C's notation (decimal, 0x hex, leading-0 octal) or a number
// rounded to the nearest integer, within int32; false otherwise.
bool parses_int(std::string_view v, double& out) {
  std::string s = trimmed(v);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(s.c_str(), &end, 0);
  if (*end == '\0' && errno == 0) {
    out = double(n);
    return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
  }
  errno = 0;
  double d = std::strtod(s.c_str(), &end);
  if (*end != '\0' || errno != 0 || !std::isfinite(d)) return false;
  d = std::rint(d);
  out = d;
  return d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max();
}

bool parses_real(std::string_view v, double& out) {
  std::string s = trimmed(v);
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(out);
}

std::string printed_bound(const Parameter& p, double bound) {
  char buffer[64];
  if (p.kind == Kind::Int) {
    std::snprintf(buffer, sizeof buffer, "%.0f", bound);
  } else {
    std::snprintf(buffer, sizeof buffer, "%f", bound);
  }
  return buffer;
}

void fail(const Value& ctx, const std::string& message, const std::string& detail = "") {
  f_ex_fail_full(ctx, Value::text("22023"), Value::text(message), Value::integer(0),
                 detail.empty() ? Value() : Value::text(detail), Value());
}

// Checks one value; false after recording the error.
bool value_ok(const Value& ctx, const Parameter& p, const Setting& s) {
  const std::string where = " option \"" + s.name + "\": " + s.value;
  double n = 0;
  switch (p.kind) {
    case Kind::Bool:
      if (parses_bool(s.value)) return true;
      fail(ctx, "invalid value for boolean" + where);
      return false;
    case Kind::Enum:
      if (parses_enum(s.value)) return true;
      fail(ctx, "invalid value for enum" + where, "Valid values are \"on\", \"off\", and \"auto\".");
      return false;
    case Kind::Int:
      if (!parses_int(s.value, n)) {
        fail(ctx, "invalid value for integer" + where);
        return false;
      }
      break;
    case Kind::Real:
      if (!parses_real(s.value, n)) {
        fail(ctx, "invalid value for floating point" + where);
        return false;
      }
      break;
  }
  if (n >= p.low && n <= p.high) return true;
  fail(ctx, "value " + s.value + " out of bounds for option \"" + s.name + "\"",
       "Valid values are between \"" + printed_bound(p, p.low) + "\" and \"" + printed_bound(p, p.high) + "\".");
  return false;
}

// Checks the parameters of one namespace against the target's table:
// unknown names, repeats and values, in the order written.
bool all_ok(const Value& ctx, const std::vector<Setting>& settings, unsigned target) {
  std::vector<std::string> seen;
  for (const Setting& s : settings) {
    const Parameter* found = nullptr;
    for (const Parameter& p : kParameters) {
      if ((p.targets & target) && s.name == p.name) found = &p;
    }
    if (found == nullptr) {
      fail(ctx, "unrecognized parameter \"" + s.name + "\"");
      return false;
    }
    for (const std::string& name : seen) {
      if (name == s.name) {
        fail(ctx, "parameter \"" + s.name + "\" specified more than once");
        return false;
      }
    }
    seen.push_back(s.name);
    if (!value_ok(ctx, *found, s)) return false;
  }
  return true;
}

unsigned target_of(std::string_view kind) {
  if (kind == "heap") return kHeap;
  if (kind == "btree") return kBtree;
  if (kind == "hash") return kHash;
  if (kind == "gin") return kGin;
  return 0;
}

// The settings of a stored reloptions list.
std::vector<Setting> stored(const Value& old) {
  std::vector<Setting> out;
  if (!old.is_list()) return out;
  for (const Value& v : old.items()) {
    std::string_view t = v.text_view();
    size_t eq = t.find('=');
    out.push_back({"", std::string(t.substr(0, eq)), eq == t.npos ? "" : std::string(t.substr(eq + 1))});
  }
  return out;
}

}  // namespace

Value f_dm_table_options(const Value& ctx, const Value& options, std::string_view kind) {
  // WITH (oids = false) is what every table is; a table with OIDs is refused.
  Value kept = Value::list();
  for (const Value& o : options.items()) {
    if (!ro::space(o).is_null() || ro::name(o).text_view() != "oids") {
      kept.items().push_back(o);
      continue;
    }
    const Value& value = ro::value(o);
    std::string v = value.is_null() ? "true" : std::string(value.text_view());
    if (!parses_bool(v)) {
      ex_fail(ctx, "42601", "oids requires a Boolean value");
      return Value();
    }
    if (std::string_view("true").starts_with(lower(v)) || std::string_view("yes").starts_with(lower(v)) ||
        lower(v) == "on" || v == "1") {
      ex_fail(ctx, "0A000", "tables declared WITH OIDS are not supported");
      return Value();
    }
  }
  return f_dm_storage_options(ctx, Value(), kept, kind, false);
}

Value f_dm_storage_options(const Value& ctx, const Value& old, const Value& options, std::string_view kind,
                           bool reset) {
  unsigned target = target_of(kind);
  std::vector<Setting> written;
  for (const Value& o : options.items()) {
    const Value& space = ro::space(o);
    const Value& value = ro::value(o);
    if (reset && !value.is_null()) {
      ex_fail(ctx, "42601", "RESET must not include values for parameters");
      return Value();
    }
    written.push_back({space.is_null() ? "" : std::string(space.text_view()), std::string(ro::name(o).text_view()),
                       value.is_null() ? "true" : std::string(value.text_view())});
  }
  std::vector<Setting> kept = stored(old), toast;
  auto drop_named = [&](const std::string& name) {
    std::erase_if(kept, [&](const Setting& s) { return s.name == name; });
  };
  // RESET checks no names: one never set is simply not there.
  for (const Setting& s : written) {
    if (reset) break;
    if (!s.space.empty() && !(s.space == "toast" && (target == kHeap || kind == "partitioned"))) {
      fail(ctx, "unrecognized parameter namespace \"" + s.space + "\"");
      return Value();
    }
  }
  if (reset) {
    for (const Setting& s : written) {
      if (s.space.empty()) drop_named(s.name);
    }
  } else {
    std::vector<Setting> added;
    for (const Setting& s : written) (s.space.empty() ? added : toast).push_back(s);
    for (const Setting& s : added) drop_named(s.name);
    // A repeat within one list stays, to be refused as one.
    kept.insert(kept.end(), added.begin(), added.end());
  }
  if (!all_ok(ctx, kept, target) || !all_ok(ctx, toast, kToast)) return Value();
  if (kept.empty()) return Value();
  Value out = Value::list();
  for (const Setting& s : kept) out.items().push_back(Value::text(s.name + "=" + s.value));
  return out;
}

}  // namespace pg_library
