// The SQL face of the engine: the flags argument of the regexp functions,
// the functions themselves, the match operators and the statement's pattern
// cache. Positions seen by SQL are 1-based code-point positions. Every
// error goes to the statement context (first error wins) and the function
// then yields null, or no rows; checks run in the documented order, so a
// bad flag is reported before a bad pattern, and both before a bad start.
#include <algorithm>

#include "sql/regex/limits.h"
#include "sql/regex/regex.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace pg_library {
namespace {

using rt::Value;

constexpr std::string_view kInvalidRegex = "2201B";
constexpr std::string_view kInvalidParameter = "22023";

// Where each function keeps its optional arguments (-1: it has none).
struct Layout {
  // Indexes count from zero into the argument list. The string is 0 and the pattern 1 in each
  // function, so those two are not stored here.
  std::string_view name;
  int start, n, endoption, flags, subexpr;
};
// The replacement text takes index 2 in regexp_replace, which moves its optional arguments one
// place on: its start is at 3, while regexp_count has it at 2.
constexpr Layout kLayouts[] = {
    {"regexp_like", -1, -1, -1, 2, -1},
    {"regexp_match", -1, -1, -1, 2, -1},
    {"regexp_matches", -1, -1, -1, 2, -1},
    {"regexp_split_to_array", -1, -1, -1, 2, -1},
    {"regexp_split_to_table", -1, -1, -1, 2, -1},
    {"regexp_count", 2, -1, -1, 3, -1},
    {"regexp_instr", 2, 3, 4, 5, 6},
    {"regexp_substr", 2, 3, -1, 4, 5},
    {"regexp_replace", 3, 4, -1, 5, -1},
};
// kReplacement and kEscape may share index 2 because they belong to different functions,
// regexp_replace and the internal substring_re.
constexpr size_t kString = 0, kPattern = 1, kReplacement = 2, kEscape = 2;

// Null for a name without a row. substring_re has none, so f_ex_regexp_call must branch off to it
// before calling this.
const Layout* layout_of(std::string_view name) {
  for (const Layout& l : kLayouts) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

// Argument i, null when absent.
Value arg_at(const Value& args, int i) {
  // A -1 from the layout table and an index past the arguments actually passed both end as null,
  // so callers need not check how many arguments there are.
  if (i < 0) return Value();
  const rt::ValueList& items = rt::r_list(args).items();
  return static_cast<size_t>(i) < items.size() ? items[static_cast<size_t>(i)] : Value();
}
// The fallback covers an explicit null as well as a missing argument, and also any value that is
// not a native integer.
int64_t int_arg(const Value& args, int i, int64_t fallback) {
  Value v = arg_at(args, i);
  return v.is_native() ? v.as_native() : fallback;
}

// `compile` goes to the pattern compiler and is part of the cache key. `global` only steers the
// match loops here, so the same pattern with and without 'g' shares one compiled program.
struct Flags {
  std::string compile;
  bool global = false;
};

// Letters are applied left to right and a later one overrides an earlier one it conflicts with:
// "ic" ends case-sensitive, "ci" case-insensitive. Null flags give the defaults. nullopt means the
// error is already recorded in ctx.
std::optional<Flags> parse_flags(const Value& ctx, const Value& flags, std::string_view function, bool global_ok) {
  bool icase = false, stop = false, anchors = false, expanded = false, literal = false, global = false;
  char flavour = 0;
  if (flags.is_text()) {
    for (char32_t c : rx_points(flags.text_view())) {
      switch (c) {
        case 'i': icase = true; break;
        case 'c': icase = false; break;
        case 'n':
        // The letters n, m, p, w and s each set both `stop` and `anchors`, so the last of them
        // decides alone: "np" leaves only `stop` on, and "ns" leaves both off.
        case 'm': stop = anchors = true; break;
        case 'p': stop = true; anchors = false; break;
        case 'w': stop = false; anchors = true; break;
        case 's': stop = anchors = false; break;
        case 'x': expanded = true; break;
        case 't': expanded = false; break;
        // Literal mode and the b/e flavour exclude each other, each clearing the other. "eq" ends
        // as literal and "qe" as flavour 'e', so at most one of q, b and e reaches the compile
        // string.
        case 'q': literal = true; flavour = 0; break;
        case 'b':
        case 'e': literal = false; flavour = static_cast<char>(c); break;
        case 'g':
          // Only regexp_replace and regexp_matches pass global_ok as true. For the others 'g' is
          // an error, not a flag that is silently ignored.
          if (!global_ok) {
            std::string message = std::string(function) + "() does not support the \"global\" option";
            Value hint = function == "regexp_match" ? Value::text("Use the regexp_matches function instead.") : Value();
            f_ex_fail_full(ctx, Value::text(kInvalidParameter), Value::text(message), Value::native(0), Value(), hint);
            return std::nullopt;
          }
          global = true;
          break;
        default: {
          std::string message = "invalid regular expression option: \"";
          // The option is a whole code point and may need several bytes, so it is encoded back to
          // UTF-8 rather than appended as one char.
          rt::append_utf8(message, c);
          message += '"';
          ex_fail(ctx, kInvalidParameter, message);
          return std::nullopt;
        }
      }
    }
  }
  // The letters are written in a fixed order whatever order the user gave, so "xi" and "ix" lead
  // to one cache entry. They are the compiler's own letters, not SQL's: SQL 'n' becomes "na", SQL
  // 'w' becomes "a", and "mxi" becomes "inax".
  Flags out;
  if (icase) out.compile += 'i';
  if (stop) out.compile += 'n';
  if (anchors) out.compile += 'a';
  if (expanded) out.compile += 'x';
  if (literal) out.compile += 'q';
  if (flavour) out.compile += flavour;
  out.global = global;
  return out;
}

void fail_regex(const Value& ctx, std::string_view message) {
  ex_fail(ctx, kInvalidRegex, "invalid regular expression: " + std::string(message));
}

// f_ex_rx_compile: the program, or null after recording 2201B. The program
// is copied out of the cache, which a later compile may rearrange.
std::optional<RegexProgram> compile(const Value& ctx, RegexCache& cache, std::string_view pattern,
                                    std::string_view flags) {
  const RegexCompiled& c = cache.compile(pattern, flags);
  if (!c.program) {
    fail_regex(ctx, c.error);
    return std::nullopt;
  }
  return c.program;
}

// The subject's code points, in the cache's buffer.
std::u32string_view subject_of(RegexCache& cache, const Value& text) {
  // The returned view points into the cache's buffer, which the next call with the same cache
  // overwrites. Use it up before converting another subject this way.
  rx_points(text.text_view(), cache.subject());
  return cache.subject();
}

// Opens the step budget that every match of one call over `text` shares.
void open_budget(RegexCache& cache, std::u32string_view text) { cache.scratch().open_budget(text.size()); }

// f_rx_exec with the step bound reported as 2201B; false after an error.
// The call's budget must be open.
bool exec(const Value& ctx, const RegexProgram& program, std::u32string_view text, int32_t start,
          RegexCache& cache, std::optional<RegexMatch>& out) {
  RegexMatch m;
  RegexOutcome r = f_rx_exec(program, text, start, cache.scratch(), m);
  // There are three outcomes for the caller: false is an error already recorded, true with `out`
  // empty is no match, and true with `out` set is a match. Callers therefore test both the result
  // and `out`.
  if (r == RegexOutcome::kTooComplex) {
    fail_regex(ctx, regex_limits::kTooComplex);
    return false;
  }
  if (r == RegexOutcome::kMatch) {
    out = std::move(m);
  } else {
    out.reset();
  }
  return true;
}

std::optional<bool> search(const Value& ctx, const RegexProgram& program, std::u32string_view text,
                           RegexCache& cache) {
  // Asks only whether there is a match, with no extents or groups. nullopt stands for a recorded
  // error and must not be read as "no match".
  RegexOutcome r = f_rx_search(program, text, cache.scratch());
  if (r == RegexOutcome::kTooComplex) {
    fail_regex(ctx, regex_limits::kTooComplex);
    return std::nullopt;
  }
  return r == RegexOutcome::kMatch;
}

// f_ex_rx_all: the matches from `start` in text order, or nullopt after an
// error. With skip_degenerate an empty match at the very end of the text or
// right after the previous kept match is dropped.
std::optional<std::vector<RegexMatch>> all_matches(const Value& ctx, const RegexProgram& program,
                                                   std::u32string_view text, int32_t start, bool global,
                                                   bool skip_degenerate, RegexCache& cache) {
  std::vector<RegexMatch> found;
  int32_t n = static_cast<int32_t>(text.size());
  // previous_end begins at the start position, so an empty match right there also counts as
  // degenerate and is dropped when skip_degenerate is set.
  int32_t position = start, previous_end = start;
  open_budget(cache, text);
  while (position <= n) {
    std::optional<RegexMatch> m;
    if (!exec(ctx, program, text, position, cache, m)) return std::nullopt;
    if (!m) break;
    // With an empty pattern on "abc", the empty matches at 0 and 3 are dropped and those at 1 and
    // 2 kept, which lets a split produce a, b, c without empty fields at the ends. A non-empty
    // match passes this test, because it starts no earlier than previous_end.
    bool keep = !skip_degenerate || (m->whole.start < n && m->whole.end > previous_end);
    // Both values are read before `m` is moved into the result, since the loop still needs them to
    // advance.
    int32_t end = m->whole.end;
    bool empty = m->whole.start == end;
    if (keep) {
      // A match's spans, charged to the statement's memory budget.
      if (!f_ex_mem_charge(ctx, 32 + 8 * int64_t(m->groups.size()))) return std::nullopt;
      previous_end = end;
      found.push_back(std::move(*m));
    }
    if (!global) break;
    // After an empty match the search must step one point on, or it would find the same match
    // forever. At the end of the text this makes position n + 1 and ends the loop. For a* on "ab"
    // the matches are [0,1), [1,1) and [2,2).
    position = end + (empty ? 1 : 0);
  }
  return found;
}

Value span_text(std::u32string_view text, RegexSpan span) {
  // A negative start marks a group that took no part in the match. It becomes null, unlike a group
  // that matched the empty string, which becomes an empty text.
  if (span.start < 0) return Value();
  return rx_text(text.substr(static_cast<size_t>(span.start), static_cast<size_t>(span.end - span.start)));
}

// f_ex_rx_groups: the group texts, or the whole match when there are none.
Value group_array(std::u32string_view text, const RegexMatch& m) {
  Value items = Value::list();
  if (m.groups.empty()) {
    items.items().push_back(span_text(text, m.whole));
  } else {
    // A group without a span still adds a null element, so that element k of the array remains
    // group k.
    for (const RegexSpan& g : m.groups) items.items().push_back(span_text(text, g));
  }
  return f_ty_arr1(items);
}

// Expects the matches in text order and not overlapping, as all_matches delivers them. k matches
// make k + 1 fields: "a,,b" split at "," gives a, an empty text and b. Without a match the single
// field is the whole text.
std::vector<Value> split_fields(std::u32string_view text, const std::vector<RegexMatch>& matches) {
  std::vector<Value> fields;
  int32_t from = 0;
  for (const RegexMatch& m : matches) {
    fields.push_back(span_text(text, RegexSpan{from, m.whole.start}));
    from = m.whole.end;
  }
  fields.push_back(span_text(text, RegexSpan{from, static_cast<int32_t>(text.size())}));
  return fields;
}

// `least` is the smallest value allowed, so zero can pass: start needs at least 1, while subexpr
// and the n of regexp_replace accept 0.
bool check_positive(const Value& ctx, std::string_view parameter, int64_t value, int64_t least) {
  if (value >= least) return true;
  ex_fail(ctx, kInvalidParameter,
          "invalid value for parameter \"" + std::string(parameter) + "\": " + std::to_string(value));
  return false;
}

// f_ex_regexp_expand: the replacement for one match, appended to `out`.
void expand_replacement(std::u32string& out, std::u32string_view replacement, std::u32string_view text,
                        const RegexMatch& m) {
  auto append = [&](RegexSpan span) {
    // A group that took no part in the match contributes nothing to the replacement.
    if (span.start >= 0)
      out.append(text.substr(static_cast<size_t>(span.start), static_cast<size_t>(span.end - span.start)));
  };
  for (size_t i = 0; i < replacement.size(); ++i) {
    char32_t c = replacement[i];
    // A backslash as the last point has nothing to escape and is copied as it is.
    if (c != '\\' || i + 1 == replacement.size()) {
      out.push_back(c);
      continue;
    }
    char32_t next = replacement[i + 1];
    // One digit only: "\10" is group 1 followed by a literal 0. "\0" is not a reference and falls
    // through to the last branch.
    if (next >= '1' && next <= '9') {
      size_t k = next - '0';
      // A reference to a group the pattern does not have adds nothing, but its digit is still
      // consumed.
      if (k <= m.groups.size()) append(m.groups[k - 1]);
      ++i;
    } else if (next == '&') {
      append(m.whole);
      ++i;
    } else if (next == '\\') {
      out.push_back('\\');
      ++i;
    } else {
      // For an unknown escape only the backslash is written and `i` is not moved further, so the
      // next round copies the following character: "\q" stays "\q".
      out.push_back(c);
    }
  }
}

Value regexp_replace(const Value& ctx, const Value& args, RegexCache& cache) {
  const Layout& l = *layout_of("regexp_replace");
  Value replacement = arg_at(args, kReplacement);
  // The caller has already dealt with a null string or pattern. A null replacement is caught here,
  // before the flags, so it yields null even when the flags are bad.
  if (replacement.is_null()) return Value();
  // Four arguments with a text fourth: that is the flags, start and N omitted.
  bool short_form = rt::r_list(args).items().size() == 4 && arg_at(args, l.start).is_text();
  // In the short form the slot of `start` holds the flags: for regexp_replace(s, p, r, 'g') that
  // is argument 3.
  Value flags = short_form ? arg_at(args, l.start) : arg_at(args, l.flags);
  std::optional<Flags> f = parse_flags(ctx, flags, "regexp_replace", true);
  if (!f) return Value();
  std::optional<RegexProgram> program = compile(ctx, cache, arg_at(args, kPattern).text_view(), f->compile);
  if (!program) return Value();
  int64_t start = short_form ? 1 : int_arg(args, l.start, 1);
  if (!check_positive(ctx, "start", start, 1)) return Value();
  Value n_value = short_form ? Value() : arg_at(args, l.n);
  // 0 means replace every match. An explicit N wins over 'g', so N = 2 together with 'g' replaces
  // only the second match counted from start.
  int64_t n = n_value.is_native() ? n_value.as_native() : (f->global ? 0 : 1);
  if (!check_positive(ctx, "n", n, 0)) return Value();
  std::u32string text = rx_points(arg_at(args, kString).text_view());
  std::u32string with = rx_points(replacement.text_view());
  std::u32string out;
  int64_t length = static_cast<int64_t>(text.size());
  // Kept in 64 bits because the user's start can exceed 32. The narrowing cast below is reached
  // only while position <= length. A start beyond the end skips the loop, and the text comes back
  // unchanged.
  int64_t position = start - 1, copied = 0, count = 0;
  open_budget(cache, text);
  while (position <= length) {
    std::optional<RegexMatch> m;
    if (!exec(ctx, *program, text, static_cast<int32_t>(position), cache, m)) return Value();
    if (!m) break;
    ++count;
    // Matches before the Nth are only counted. `copied` does not move for them, so their text is
    // carried over with the next stretch that is copied.
    if (n == 0 || count == n) {
      // The expansion is at most the replacement with the whole match in
      // place of each of its code points.
      size_t most = static_cast<size_t>(m->whole.start - copied) +
                    with.size() * static_cast<size_t>(std::max(1, m->whole.end - m->whole.start));
      // Tested before this match's text is appended. With a gap of 5, the replacement "\1-\1" (5
      // points) and a match of 3, `most` is 5 + 5 * 3 = 20, while the real growth is at most 12.
      if (out.size() + most > regex_limits::kMaxResultPoints) {
        ex_fail(ctx, "54000", "program limit exceeded");
        return Value();
      }
      out.append(text, static_cast<size_t>(copied), static_cast<size_t>(m->whole.start - copied));
      expand_replacement(out, with, text, *m);
      copied = m->whole.end;
      if (n > 0) break;
    }
    position = m->whole.end + (m->whole.start == m->whole.end ? 1 : 0);
  }
  // Adds what follows the last replaced match. `copied` is still 0 if nothing was replaced, so
  // this is then the whole text.
  out.append(text, static_cast<size_t>(copied));
  return rx_text(out);
}

// substring(string FROM pattern) and substring(string SIMILAR pattern ESCAPE e).
Value substring_re(const Value& ctx, const Value& args, RegexCache& cache) {
  Value string = arg_at(args, kString), pattern = arg_at(args, kPattern);
  if (string.is_null() || pattern.is_null()) return Value();
  std::string regex(pattern.text_view());
  // A third argument marks the SIMILAR form, whose pattern is first translated into a regular
  // expression. A null escape makes the result null.
  if (rt::r_list(args).items().size() > kEscape) {
    Value escape = arg_at(args, kEscape);
    if (escape.is_null()) return Value();
    std::optional<std::u32string> translated =
        f_ex_similar_regex(ctx, rx_points(pattern.text_view()), rx_points(escape.text_view()));
    if (!translated) return Value();
    // The cache takes patterns as UTF-8. The value from rx_text is a temporary, so its text is
    // copied into `regex` before the view expires.
    regex = std::string(rx_text(*translated).text_view());
  }
  std::optional<RegexProgram> program = compile(ctx, cache, regex, "");
  if (!program) return Value();
  std::u32string text = rx_points(string.text_view());
  std::optional<RegexMatch> m;
  open_budget(cache, text);
  if (!exec(ctx, *program, text, 0, cache, m) || !m) return Value();
  // With groups in the pattern the result is the first group, not the whole match, and it is null
  // if that group took no part.
  return span_text(text, m->groups.empty() ? m->whole : m->groups[0]);
}

// regexp_count, regexp_instr and regexp_substr: all matches from start.
Value positional(const Value& ctx, const Layout& l, const Value& args, const RegexProgram& program,
                 RegexCache& cache) {
  int64_t start = int_arg(args, l.start, 1);
  if (!check_positive(ctx, "start", start, 1)) return Value();
  std::u32string text = rx_points(arg_at(args, kString).text_view());
  // A start past the end is clamped to size + 1, one more than the last position all_matches
  // tries, so it finds nothing, and the cast to 32 bits holds. For a text of 3, start 4 can still
  // match the empty end, while start 10 becomes 4 and cannot.
  int32_t from = static_cast<int32_t>(std::min<int64_t>(start - 1, static_cast<int64_t>(text.size()) + 1));
  // Empty matches are kept here, so they count for regexp_count and for N. This runs before the
  // remaining arguments are checked, so a matching error is reported ahead of a bad n, endoption
  // or subexpr.
  std::optional<std::vector<RegexMatch>> matches = all_matches(ctx, program, text, from, true, false, cache);
  if (!matches) return Value();
  if (l.name == "regexp_count") return Value::integer(static_cast<int64_t>(matches->size()));
  bool instr = l.name == "regexp_instr";
  // What "not found" looks like: position 0 for regexp_instr, null for regexp_substr.
  Value none = instr ? Value::integer(0) : Value();
  int64_t n = int_arg(args, l.n, 1);
  if (!check_positive(ctx, "n", n, 1)) return Value();
  int64_t endoption = instr ? int_arg(args, l.endoption, 0) : 0;
  if (endoption != 0 && endoption != 1) {
    ex_fail(ctx, kInvalidParameter, "invalid value for parameter \"endoption\": " + std::to_string(endoption));
    return Value();
  }
  int64_t subexpr = int_arg(args, l.subexpr, 0);
  if (!check_positive(ctx, "subexpr", subexpr, 0)) return Value();
  // Compared in 64 bits before either value is used as an index. Too large an n or subexpr is not
  // an error but simply "not found".
  if (static_cast<int64_t>(matches->size()) < n || subexpr > program.capture_count()) return none;
  const RegexMatch& m = (*matches)[static_cast<size_t>(n - 1)];
  RegexSpan span = subexpr == 0 ? m.whole : m.groups[static_cast<size_t>(subexpr - 1)];
  if (span.start < 0) return none;
  // Turns the zero-based span into a 1-based position. For b in "abc" the span is [1,2), giving 2,
  // or with endoption 1 the position just after the match, 3.
  if (instr) return Value::integer((endoption == 1 ? span.end : span.start) + 1);
  return span_text(text, span);
}

}  // namespace

// ---- Conversions and cache ----------------------------------------------------------

// A text has at most one code point per byte: the points are written in
// place and the string cut to their count.
void rx_points(std::string_view s, std::u32string& out) {
  out.resize(s.size());
  char32_t* o = out.data();
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = b[i];
    if (lead < 0x80) {
      *o++ = lead;
      ++i;
      continue;
    }
    // The lead byte alone gives the number of continuation bytes, and the mask below strips its
    // length bits. C3 A9 has one: 0x03 shifted by 6, joined with 0x29, gives U+00E9.
    size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = lead & (extra == 3 ? 0x07 : extra == 2 ? 0x0F : 0x1F);
    // The i + j < n test keeps a sequence cut off at the end of the string from reading past it.
    for (size_t j = 1; j <= extra && i + j < n; ++j) cp = (cp << 6) | (b[i + j] & 0x3F);
    *o++ = cp;
    i += extra + 1;
  }
  // Each round consumes at least one byte and writes one point, so `o` cannot run past the size
  // reserved above.
  out.resize(static_cast<size_t>(o - out.data()));
}

std::u32string rx_points(std::string_view utf8) {
  std::u32string out;
  rx_points(utf8, out);
  return out;
}

Value rx_text(std::u32string_view points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) rt::append_utf8(out, c);
  return Value::text(std::move(out));
}

RegexCache::RegexCache() = default;
RegexCache::~RegexCache() = default;

// The reference is good only until the next compile on this cache, which may reallocate the
// entries or overwrite this one. A failed compile is stored as well, so repeating a bad pattern
// returns the stored error without compiling again.
const RegexCompiled& RegexCache::compile(std::string_view pattern, std::string_view flags) {
  ++clock_;
  for (Entry& e : entries_) {
    if (e.pattern == pattern && e.flags == flags) {
      e.used = clock_;
      return e.compiled;
    }
  }
  Entry fresh{std::string(pattern), std::string(flags), f_rx_compile(rx_points(pattern), flags), clock_};
  if (entries_.size() < regex_limits::kCacheEntries) {
    entries_.push_back(std::move(fresh));
    return entries_.back().compiled;
  }
  // The cache is full, so the entry with the smallest stamp, the one unused for longest, is
  // replaced: of stamps 3, 7 and 5 it is the 3. This needs kCacheEntries to be at least 1.
  Entry& oldest = *std::min_element(entries_.begin(), entries_.end(),
                                    [](const Entry& a, const Entry& b) { return a.used < b.used; });
  oldest = std::move(fresh);
  return oldest.compiled;
}

// ---- SQL entries ----------------------------------------------------------------------

Value f_ex_regexp_call(const Value& ctx, std::string_view name, const Value& args, RegexCache& cache) {
  // The matches live only during the call: what they charged is given back.
  MemoryScope scope(ctx);
  if (name == "substring_re") return substring_re(ctx, args, cache);
  const Layout* l = layout_of(name);
  // The two row-returning functions do have a layout, but they are served by f_ex_regexp_rows and
  // count as unknown here.
  if (!l || name == "regexp_matches" || name == "regexp_split_to_table") {
    ex_fail(ctx, "42883", "function " + std::string(name) + " does not exist");
    return Value();
  }
  Value string = arg_at(args, kString), pattern = arg_at(args, kPattern);
  // Tested before the flags are parsed, so a null string or pattern gives null even with a bad
  // flag.
  if (string.is_null() || pattern.is_null()) return Value();
  // Branches off before the common flag parsing, because regexp_replace accepts 'g' and may carry
  // its flags in the place of start.
  if (name == "regexp_replace") return regexp_replace(ctx, args, cache);
  std::optional<Flags> f = parse_flags(ctx, arg_at(args, l->flags), name, false);
  if (!f) return Value();
  std::optional<RegexProgram> program = compile(ctx, cache, pattern.text_view(), f->compile);
  if (!program) return Value();
  if (name == "regexp_like") {
    std::optional<bool> r = search(ctx, *program, subject_of(cache, string), cache);
    return r ? Value::boolean(*r) : Value();
  }
  if (name == "regexp_match") {
    std::u32string text = rx_points(string.text_view());
    std::optional<RegexMatch> m;
    open_budget(cache, text);
    if (!exec(ctx, *program, text, 0, cache, m) || !m) return Value();
    return group_array(text, *m);
  }
  if (name == "regexp_split_to_array") {
    std::u32string text = rx_points(string.text_view());
    // Splitting uses all matches without needing 'g', and drops the degenerate ones so that they
    // do not create empty fields.
    std::optional<std::vector<RegexMatch>> matches = all_matches(ctx, *program, text, 0, true, true, cache);
    if (!matches) return Value();
    return f_ty_arr1(Value::list(rt::ValueList(split_fields(text, *matches))));
  }
  return positional(ctx, *l, args, *program, cache);
}

Value f_ex_regexp_rows(const Value& ctx, std::string_view name, const Value& args, RegexCache& cache) {
  Value rows = Value::list();
  bool matches = name == "regexp_matches";
  if (!matches && name != "regexp_split_to_table") {
    ex_fail(ctx, "42883", "function " + std::string(name) + " does not exist");
    return rows;
  }
  Value string = arg_at(args, kString), pattern = arg_at(args, kPattern);
  if (string.is_null() || pattern.is_null()) return rows;
  // layout_of cannot return null here, as the name was checked above and both names are in the
  // table.
  std::optional<Flags> f = parse_flags(ctx, arg_at(args, layout_of(name)->flags), name, matches);
  if (!f) return rows;
  std::optional<RegexProgram> program = compile(ctx, cache, pattern.text_view(), f->compile);
  if (!program) return rows;
  std::u32string text = rx_points(string.text_view());
  std::optional<std::vector<RegexMatch>> found;
  {
    // The matches live until the rows are made; the rows charge their own.
    MemoryScope scope(ctx);
    // regexp_matches without 'g' stops after the first match and so returns at most one row.
    // Splitting always goes through the whole text.
    found = all_matches(ctx, *program, text, 0, matches ? f->global : true, !matches, cache);
  }
  if (!found) return rows;
  // Charges a row before storing it. On false the callers below return a new empty list, so a
  // partly filled result does not get out.
  auto keep = [&](Value row) {
    if (!f_ex_mem_charge_value(ctx, row, 80)) return false;
    rows.items().push_back(std::move(row));
    return true;
  };
  if (matches) {
    for (const RegexMatch& m : *found) {
      if (!keep(group_array(text, m))) return Value::list();
    }
  } else {
    for (Value& field : split_fields(text, *found)) {
      if (!keep(std::move(field))) return Value::list();
    }
  }
  return rows;
}

Value f_ex_regexop(const Value& ctx, std::string_view op, const Value& subject, const Value& pattern,
                   RegexCache& cache) {
  if (subject.is_null() || pattern.is_null()) return Value();
  // Operators other than these count as case-sensitive and not negated.
  bool icase = op == "~*" || op == "!~*";
  bool negated = op == "!~" || op == "!~*";
  std::optional<RegexProgram> program = compile(ctx, cache, pattern.text_view(), icase ? "i" : "");
  if (!program) return Value();
  std::optional<bool> r = search(ctx, *program, subject_of(cache, subject), cache);
  if (!r) return Value();
  return Value::boolean(*r != negated);
}

Value f_ex_similar(const Value& ctx, const Value& subject, const Value& pattern, const std::optional<Value>& escape,
                   bool negated, RegexCache& cache) {
  if (subject.is_null() || pattern.is_null()) return Value();
  // An empty optional means no escape was given and the backslash applies. An optional that holds
  // null makes the result null.
  if (escape && escape->is_null()) return Value();
  std::u32string esc = escape ? rx_points(escape->text_view()) : std::u32string(U"\\");
  std::optional<std::u32string> translated = f_ex_similar_regex(ctx, rx_points(pattern.text_view()), esc);
  if (!translated) return Value();
  // The temporary from rx_text lives until the end of this full expression, so the view passed to
  // compile remains valid throughout the call.
  std::optional<RegexProgram> program = compile(ctx, cache, rx_text(*translated).text_view(), "");
  if (!program) return Value();
  std::optional<bool> r = search(ctx, *program, subject_of(cache, subject), cache);
  if (!r) return Value();
  // Comparing with `negated` flips the answer for the NOT form. An error has already left as null
  // above, so it is not turned into true.
  return Value::boolean(*r != negated);
}

}  // namespace pg_library
