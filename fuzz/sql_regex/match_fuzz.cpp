// Fuzzes the regular-expression compiler and matcher. The first byte picks
// the compile flags (one bit each for i, n, a, x, q, and b or e), the rest
// is the pattern, a zero byte, and the subject. Nothing raises or runs past
// its budget; a compile error is one of the engine's messages; a search
// and a match agree on whether there is one, and so does the automaton
// that decides a search past the matcher's budget; a match and its groups lie
// inside the subject, and every group inside the match.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sql/regex/internal/nfa.h"
#include "sql/regex/regex.h"

namespace {

using namespace pg_library;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kMessages[] = {
    "invalid argument to regex function", "invalid embedded option", "parentheses () not balanced",
    "quantifier operand invalid", "braces {} not balanced", "invalid repetition count(s)",
    "invalid escape \\ sequence", "invalid backreference number", "brackets [] not balanced",
    "invalid character range", "invalid character class", "invalid collating element",
    "regular expression is too complex",
};

bool known(const std::string& message) {
  for (std::string_view m : kMessages) {
    if (m == message) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  std::string flags;
  const char letters[] = {'i', 'n', 'a', 'x', 'q'};
  for (int bit = 0; bit < 5; ++bit) {
    if (pick >> bit & 1) flags += letters[bit];
  }
  if (pick >> 5 & 1) flags += (pick >> 6 & 1) ? 'b' : 'e';
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t zero = rest.find('\0');
  std::string_view pattern = rest.substr(0, zero);
  std::string_view subject = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
  // Bytes are taken as Latin-1 code points, so every input is valid text.
  std::u32string p(pattern.begin(), pattern.end()), s(subject.begin(), subject.end());
  for (char32_t& c : p) c &= 0xFF;
  for (char32_t& c : s) c &= 0xFF;
  RegexCompiled compiled = f_rx_compile(p, flags);
  if (!compiled.program) {
    check(known(compiled.error));
    return 0;
  }
  RegexScratch scratch;
  RegexOutcome found = f_rx_search(*compiled.program, s, scratch);
  RegexMatch m;
  scratch.open_budget(s.size());
  RegexOutcome matched = f_rx_exec(*compiled.program, s, 0, scratch, m);
  // The automaton that decides a search past the matcher's budget agrees
  // with the matcher wherever both answer.
  RegexOutcome automaton = regex_detail::f_rx_nfa_search(compiled.program->data(), s);
  check(automaton != RegexOutcome::kMatch || found != RegexOutcome::kNoMatch);
  check(automaton != RegexOutcome::kNoMatch || found != RegexOutcome::kMatch);
  if (found == RegexOutcome::kTooComplex || matched == RegexOutcome::kTooComplex) return 0;
  check(found == matched);
  if (matched != RegexOutcome::kMatch) return 0;
  const int32_t n = static_cast<int32_t>(s.size());
  check(0 <= m.whole.start && m.whole.start <= m.whole.end && m.whole.end <= n);
  check(m.groups.size() == static_cast<size_t>(compiled.program->capture_count()));
  for (const RegexSpan& g : m.groups) {
    if (g.start < 0) continue;
    check(m.whole.start <= g.start && g.start <= g.end && g.end <= m.whole.end);
  }
  return 0;
}
