// The engine's own regular expressions: PostgreSQL's advanced (ARE),
// extended (ERE) and basic (BRE) dialects with their flags and embedded
// options, a backtracking matcher with POSIX-style match extents, and the
// SQL functions and operators built on them (regexp_*, substring, ~, ~*,
// !~, !~*, SIMILAR TO).
//
// Compilation never raises: it gives a program or the compiler's message.
// Matching runs on an explicit backtracking stack with a step budget
// (limits.h) that covers a whole SQL call, every match of regexp_count or
// regexp_replace 'g' together, so no pattern or subject can exhaust the
// native stack or run unbounded; a search that reaches a bound reports
// kTooComplex.
//
// The SQL entries take the statement context and argument values, record
// SQL errors in the context (never throw for bad input) and yield null or
// no rows after an error. They take the statement's RegexCache, which keeps
// compiled patterns and the matcher's scratch between rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace pg_library {

namespace regex_detail {
struct ProgramData;
struct Scratch;
}  // namespace regex_detail

// A compiled expression: immutable and cheap to copy (shared), so a caller
// may keep it (the JSON path parser keeps one inside a parsed path).
class RegexProgram {
 public:
  RegexProgram() = default;
  explicit RegexProgram(std::shared_ptr<const regex_detail::ProgramData> data) : data_(std::move(data)) {}
  // "i", "n", "a" in this order, each when the option is on.
  const std::string& flags() const;
  int32_t capture_count() const;
  const regex_detail::ProgramData& data() const { return *data_; }

 private:
  std::shared_ptr<const regex_detail::ProgramData> data_;
};

// f_rx_compile: a program, or the compiler's message (without the
// "invalid regular expression: " prefix the SQL callers add).
struct RegexCompiled {
  std::optional<RegexProgram> program;
  std::string error;
};
RegexCompiled f_rx_compile(std::u32string_view pattern, std::string_view flags);

// A span of code points [start, end); start -1 for a group that did not participate.
struct RegexSpan {
  int32_t start = -1;
  int32_t end = -1;
  bool operator==(const RegexSpan&) const = default;
};
// One match: its span and one span per capture group (group 1 first).
struct RegexMatch {
  RegexSpan whole;
  std::vector<RegexSpan> groups;
};

enum class RegexOutcome { kMatch, kNoMatch, kTooComplex };

// Reusable matcher memory; one per thread of work, never shared.
class RegexScratch {
 public:
  RegexScratch();
  ~RegexScratch();
  RegexScratch(const RegexScratch&) = delete;
  RegexScratch& operator=(const RegexScratch&) = delete;
  regex_detail::Scratch& get() { return *scratch_; }
  // Opens the step budget of one call over a text of `length` code points
  // (limits.h). f_rx_exec pays from it until the next opening, so a call
  // that enumerates matches is bounded as a whole, however many it finds;
  // f_rx_search opens its own.
  void open_budget(size_t length);

 private:
  std::unique_ptr<regex_detail::Scratch> scratch_;
};

// f_rx_search: whether the program matches anywhere in the text.
RegexOutcome f_rx_search(const RegexProgram& program, std::u32string_view text, RegexScratch& scratch);
// f_rx_exec: the first match starting at or after `start`, its extent and
// groups chosen by the leftmost-longest rules with per-node preferences;
// its steps are paid from the budget the scratch's open_budget opened.
RegexOutcome f_rx_exec(const RegexProgram& program, std::u32string_view text, int32_t start,
                       RegexScratch& scratch, RegexMatch& match);

// The compiled patterns of one statement, keyed by pattern and flags, and
// the matcher's scratch. The caller owns it for as long as the statement
// runs; nothing in it outlives the statement unless the caller keeps it.
class RegexCache {
 public:
  RegexCache();
  ~RegexCache();
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;
  // Compiles or finds (pattern as UTF-8, flags); compile errors are
  // cached too. The reference holds until the next compile call.
  const RegexCompiled& compile(std::string_view pattern, std::string_view flags);
  RegexScratch& scratch() { return scratch_; }
  // A buffer for the subject's code points, kept to spare an allocation
  // per row.
  std::u32string& subject() { return subject_; }

 private:
  struct Entry {
    std::string pattern;
    std::string flags;
    RegexCompiled compiled;
    uint64_t used = 0;
  };
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
  RegexScratch scratch_;
  std::u32string subject_;
};

// Code points of UTF-8 text (as the value layer holds it), and back.
void rx_points(std::string_view utf8, std::u32string& out);
std::u32string rx_points(std::string_view utf8);
rt::Value rx_text(std::u32string_view points);

// ---- SQL entries ------------------------------------------------------------------
// Argument lists arrive with every optional argument present (null when
// omitted), numbers as integers and texts as texts.

// Scalar functions by name: "regexp_like", "regexp_match",
// "regexp_split_to_array", "regexp_count", "regexp_instr",
// "regexp_substr", "regexp_replace" and "substring_re" (substring with a
// pattern: two arguments, or three for the SIMILAR form with its escape).
// Arrays are text[] values [[n], [1], elements]. regexp_replace takes
// [string, pattern, replacement, start, N, flags], or the four-argument
// form [string, pattern, replacement, flags] when the fourth is a text.
rt::Value f_ex_regexp_call(const rt::Value& ctx, std::string_view name, const rt::Value& args,
                           RegexCache& cache);
// Set-returning functions "regexp_matches" and "regexp_split_to_table": the
// list of their rows' single column values (empty after an error).
rt::Value f_ex_regexp_rows(const rt::Value& ctx, std::string_view name, const rt::Value& args,
                           RegexCache& cache);
// The operators "~", "~*", "!~", "!~*": a bool, or null.
rt::Value f_ex_regexop(const rt::Value& ctx, std::string_view op, const rt::Value& subject,
                       const rt::Value& pattern, RegexCache& cache);
// [NOT] SIMILAR TO; `escape` is absent when no ESCAPE clause was written
// (a null escape value gives null).
rt::Value f_ex_similar(const rt::Value& ctx, const rt::Value& subject, const rt::Value& pattern,
                       const std::optional<rt::Value>& escape, bool negated, RegexCache& cache);
// f_ex_similar_regex: the ARE text for an SQL pattern, or nullopt after
// recording 22025 or 2200C.
std::optional<std::u32string> f_ex_similar_regex(const rt::Value& ctx, std::u32string_view pattern,
                                                 std::u32string_view escape);

}  // namespace pg_library
