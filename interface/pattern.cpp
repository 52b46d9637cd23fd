// The pattern is translated before compiling: outside a class "." becomes
// ECMAScript's "any but a line terminator" and "\s"/"\S" its white-space set;
// inside a class "\s" becomes the set's members. Everything else is PCRE2's
// reading of the same syntax with ALT_BSUX ("\u0041", "\x41"), empty classes
// allowed ("[^]" matches anything), unset back references matching empty and
// "$" only at the very end. Compiled patterns are not kept: documents match
// short patterns against short texts.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

#include "interface/limits.h"
#include "interface/pattern.h"
#include "interface/utf.h"
#include "interface/values.h"

namespace ui {
namespace {

// Written with ALT_BSUX's "\\uhhhh" escapes.
constexpr std::u16string_view kDot = u"[^\\n\\r\\u2028\\u2029]";
constexpr std::u16string_view kSpaceMembers =
    u"\\t\\n\\u000b\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";

}  // namespace

std::u16string ecmaPatternSource(std::u16string_view p) {
  std::u16string out;
  out.reserve(p.size() + 16);
  bool inClass = false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char16_t c = p[i];
    if (c == u'\\' && i + 1 < p.size()) {
      const char16_t next = p[i + 1];
      ++i;
      if (next == u's') {
        if (inClass) {
          out += kSpaceMembers;
        } else {
          out += u"[";
          out += kSpaceMembers;
          out += u"]";
        }
        continue;
      }
      if (next == u'S' && !inClass) {
        out += u"[^";
        out += kSpaceMembers;
        out += u"]";
        continue;
      }
      out.push_back(c);
      out.push_back(next);
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
      out.push_back(c);
      continue;
    }
    if (c == u'[') {
      inClass = true;
      out.push_back(c);
      // A "]" or "^]" right after "[" is ECMAScript's empty class, not a member.
      continue;
    }
    if (c == u'.') {
      out += kDot;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

bool patternMatches(std::string_view pattern, std::string_view subject) {
  const std::u16string source = toUtf16(pattern);
  if (source.size() > kMaxPatternLength) fail("Pattern is too long");
  const std::u16string translated = ecmaPatternSource(source);
  std::unique_ptr<pcre2_compile_context, CompileContextFree> compileContext(pcre2_compile_context_create(nullptr));
  pcre2_set_compile_extra_options(compileContext.get(), PCRE2_EXTRA_ALLOW_LOOKAROUND_BSK);
  pcre2_set_parens_nest_limit(compileContext.get(), 250);
  int error = 0;
  PCRE2_SIZE offset = 0;
  const uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                           PCRE2_DOLLAR_ENDONLY | PCRE2_DOTALL | PCRE2_NO_UTF_CHECK;
  std::unique_ptr<pcre2_code, CodeFree> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options, &error,
                    &offset, compileContext.get()));
  if (!code) fail("Invalid pattern: " + std::string(pattern));
  std::unique_ptr<pcre2_match_context, MatchContextFree> matchContext(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(matchContext.get(), kMaxPatternSteps);
  pcre2_set_depth_limit(matchContext.get(), kMaxPatternDepth);
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  const std::u16string text = toUtf16(subject);
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data.get(), matchContext.get());
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
    fail("Pattern needs too many steps: " + std::string(pattern));
  }
  fail("Pattern could not be matched: " + std::string(pattern));
}

}  // namespace ui
