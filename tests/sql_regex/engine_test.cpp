// The compiler, the matcher and match dissection, through the engine's own
// entries: which patterns compile (and with which message they fail), what
// matches, which span a match takes and what each group captures, and the
// bounds that keep hostile patterns and subjects from running away.
#include <gtest/gtest.h>

#include "sql/regex/internal/nfa.h"
#include "sql/regex/regex.h"

namespace {

using namespace pg_library;

// Widens each char to one code point without decoding, so it fits ASCII only: where char is
// signed, a byte above 0x7F would turn into a huge value. Patterns stay within this by writing
// such characters as escapes, like \xe9.
std::u32string U(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// A row either expects a message or describes a program. The last two fields are checked only when
// error is empty, so in failing rows their values have no effect.
struct CompileCase {
  std::string pattern, flags;
  std::string error;  // empty: compiles
  int32_t groups = 0;
  // The flags the program ends up with, from the argument and the embedded options together. In an
  // expected "ina", i ignores case, n keeps dots and negated sets off newlines, and a lets ^ and $
  // match at lines. So (?n) sets both n and a, (?p) only n, (?w) only a, and (?ic) ends with none.
  std::string program_flags;
};

TEST(RegexCompile, OutcomesAndMessages) {
  // 150 levels are meant to lie beyond the parser's bound in both syntaxes. In the basic syntax a
  // group opens with a backslash and a parenthesis, so those strings need the loop instead of the
  // fill constructor.
  std::string deep_open(150, '('), deep_close(150, ')'), bre_open, bre_close;
  // The comma joins both appends into the single statement of the loop; a semicolon there would
  // leave the second outside it, and the pattern would be unbalanced.
  for (int i = 0; i < 150; ++i) bre_open += "\\(", bre_close += "\\)";
  // Several rows stand in pairs on either side of a limit: a{255} compiles and a{256} does not.
  // Groups inside a lookahead are out of reach of back-references, and a back-reference may not
  // stand inside one, while a lookahead between a group and its reference does no harm. The
  // argument "c" is refused although (?ic) accepts the letter as an embedded option.
  const CompileCase cases[] = {
      {"", "", "", 0, ""},
      {"(?i)abc", "", "", 0, "i"},
      {"***:(?i)abc", "", "", 0, "i"},
      {"(?n)a", "i", "", 0, "ina"},
      {"(?ip)a", "", "", 0, "in"},
      {"(?w)a", "", "", 0, "a"},
      {"(?ic)a", "", "", 0, ""},
      {"(?b)a\\{2\\}", "", "", 0, ""},
      {"(?e)(?:a)", "", "quantifier operand invalid", 0, ""},
      {"(?:ab)", "", "", 0, ""},
      {"(?)", "", "invalid embedded option", 0, ""},
      {"(?<=a)b", "", "invalid embedded option", 0, ""},
      {"(?z)x", "", "invalid embedded option", 0, ""},
      {"(?I)x", "", "invalid embedded option", 0, ""},
      {"a", "c", "invalid argument to regex function", 0, ""},
      {"a{255}", "", "", 0, ""},
      {"a{256}", "", "invalid repetition count(s)", 0, ""},
      {"a{3,2}", "", "invalid repetition count(s)", 0, ""},
      {"a{2", "", "braces {} not balanced", 0, ""},
      {"a{,2}", "", "", 0, ""},
      {"*a", "", "quantifier operand invalid", 0, ""},
      {"a**", "", "quantifier operand invalid", 0, ""},
      {"a*??", "", "quantifier operand invalid", 0, ""},
      {"^*", "", "quantifier operand invalid", 0, ""},
      {"(?=a)*", "", "quantifier operand invalid", 0, ""},
      {"\\y*", "", "", 0, ""},
      {"(a)\\1*", "", "", 1, ""},
      {"a)", "", "parentheses () not balanced", 0, ""},
      {"(a", "", "parentheses () not balanced", 0, ""},
      {"(x(y))(z)", "", "", 3, ""},
      {"(a\\1)", "", "", 1, ""},
      {"(a)\\2", "", "invalid backreference number", 0, ""},
      {"(a)(?=\\1)", "", "invalid backreference number", 0, ""},
      {"(a)(?!x\\1)", "", "invalid backreference number", 0, ""},
      {"(?=(a))\\1", "", "invalid backreference number", 0, ""},
      {"(a)(?=b)\\1", "", "", 1, ""},
      {"a+?", "e", "quantifier operand invalid", 0, ""},
      {"[z-a]", "", "invalid character range", 0, ""},
      {"[a-[:digit:]]", "", "invalid character range", 0, ""},
      {"[[:Alpha:]]", "", "invalid character class", 0, ""},
      {"[[:alpha:]", "", "brackets [] not balanced", 0, ""},
      {"[abc", "", "brackets [] not balanced", 0, ""},
      {"[[.ab.]]", "", "invalid collating element", 0, ""},
      {"[\\D]", "", "invalid escape \\ sequence", 0, ""},
      {"[\\y]", "", "invalid escape \\ sequence", 0, ""},
      {"\\u004", "", "invalid escape \\ sequence", 0, ""},
      {"\\x", "", "invalid escape \\ sequence", 0, ""},
      {"\\c", "", "invalid escape \\ sequence", 0, ""},
      {"\\k", "", "invalid escape \\ sequence", 0, ""},
      {"a\\", "", "invalid escape \\ sequence", 0, ""},
      {"a\\", "e", "invalid escape \\ sequence", 0, ""},
      {"a\\{,2\\}", "b", "braces {} not balanced", 0, ""},
      {"a\\{256\\}", "b", "invalid repetition count(s)", 0, ""},
      {"\\{2\\}", "b", "quantifier operand invalid", 0, ""},
      {"\\<*", "b", "quantifier operand invalid", 0, ""},
      {"a\\)", "b", "parentheses () not balanced", 0, ""},
      {"\\(a", "b", "parentheses () not balanced", 0, ""},
      {"***=(?i)", "", "", 0, ""},
      {"x(", "q", "", 0, ""},
      // Nesting past the parser's bound is refused, not recursed into.
      {deep_open + "a" + deep_close, "", "regular expression is too complex", 0, ""},
      {bre_open + "a" + bre_close, "b", "regular expression is too complex", 0, ""},
  };
  for (const CompileCase& c : cases) {
    RegexCompiled r = f_rx_compile(U(c.pattern), c.flags);
    SCOPED_TRACE("pattern " + c.pattern + " flags " + c.flags);
    if (!c.error.empty()) {
      // A failed compile must leave the program empty as well as set the message, since callers
      // tell the outcomes apart by the program's presence. The continue keeps the row from
      // reaching the assertion below, which demands a program.
      EXPECT_FALSE(r.program.has_value());
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    ASSERT_TRUE(r.program.has_value()) << r.error;
    EXPECT_EQ(r.program->capture_count(), c.groups);
    EXPECT_EQ(r.program->flags(), c.program_flags);
  }
}

struct SearchCase {
  std::string pattern, flags, subject;
  bool matches;
};

TEST(RegexSearch, MatchesAsTheRulesSay) {
  // Escapes with a fixed reach are checked by what follows them: \x000000411 takes eight digits
  // for A and leaves the last 1 as a literal, and \08 is a zero byte followed by 8. That subject
  // is built with an explicit length because its first byte would otherwise end the string. A
  // reference to a group that took no part fails, so ^(a)?b\1 does not match "b".
  const SearchCase cases[] = {
      {"", "", "", true},
      {"", "", "abc", true},
      {"$", "", "abc", true},
      {"^b", "", "a\nb", false},
      {"^b", "a", "a\nb", true},
      {"a$", "a", "a\nb", true},
      {"\\Ab", "a", "a\nb", false},
      {"a\\Z", "a", "a\nb", false},
      {"a.c", "n", "a\nc", false},
      {"a[^x]c", "n", "a\nc", false},
      {"a\\Dc", "n", "a\nc", false},
      {"a.c", "", "a\nc", true},
      {"ABC", "i", "abc", true},
      {"[a-c]", "i", "B", true},
      {"[A-C]", "i", "b", true},
      {"[[:upper:]]", "i", "a", true},
      {"^[^a]$", "i", "A", false},
      {"\\w", "", "\xc3\xa9", false},  // bytes as code points: never a word character
      {"(a|b)\\1", "", "aa", true},
      {"^(a|b)\\1$", "", "ab", false},
      {"(a)\\1", "i", "aA", true},
      {"^(a)?b\\1", "", "b", false},
      {"\\yfoo\\y", "", "a foo b", true},
      {"\\yfoo\\y", "", "afoob", false},
      {"\\mfoo\\M", "", "a foo b", true},
      {"\\mfoo\\M", "", "afoob", false},
      {"(?=a)a", "", "a", true},
      {"^(?!a).", "", "b", true},
      {"^(?!a).", "", "a", false},
      {"^a{2,3}$", "", "a", false},
      {"x{0}", "", "abc", true},
      {"(a*)*b", "", "aaaa", false},
      {"[]a]", "", "]", true},
      {"^[^]a]$", "", "a", false},
      {"[a-]", "", "-", true},
      {"[[:digit:]-z]", "", "-", true},
      {"[[.a.]-[.c.]]", "", "b", true},
      {"^[[=e=]]$", "", "e", true},
      {"[\\d_]", "", "_", true},
      {"[\\]]", "", "]", true},
      {"[\\]]", "e", "\\]", true},
      {"\\x41\\u0041\\U00000041", "", "AAA", true},
      {"^\\x000000411$", "", "A1", true},
      {"^\\cA$", "", "\x01", true},
      {"^\\012$", "", "\n", true},
      {"^\\08$", "", std::string("\0" "8", 2), true},
      {"\\w", "e", "w", true},
      {"a\\{2\\}", "b", "aa", true},
      {"^*a", "b", "*a", true},
      {"a$b", "b", "a$b", true},
      {"a|b", "b", "a|b", true},
      {"\\(a\\)\\1", "b", "aa", true},
      {"\\n", "b", "n", true},
      {"a b # note", "x", "ab", true},
      {"a\\ b", "x", "a b", true},
      {"[ ]", "x", " ", true},
      {"a.b", "q", "a.b", true},
      {"a.b", "q", "axb", false},
      // A prefix that fits stands for the kids it consumes whole, a repetition
      // the prefix cuts short included.
      {"[0-9]{3} (gamma|delta)", "", "ab12 delta 123 delta", true},
      {"[0-9]{3} (gamma|delta)", "", "123 deltx 12 gamma", false},
      {"abcdefg[0-9]{5}x", "", "abcdefg12345x", true},
      {"abcdefg[0-9]{5}x", "", "abcdefg1234x", false},
      {"ab", "", "xab", true},
      {"\\xe9[0-9]", "", "x\xe9" "1", true},
      {"\\xe9[0-9]", "", "x\xe9" "a", false},
      // Literal runs and the branches an alternation passes over.
      {"x(GAMMA|delta)", "i", "xGamma", true},
      {"(ab|cd|ce)f", "", "cef", true},
      {"(a|ab)c", "", "abc", true},
      {"(b|ab|a)$", "", "xa", true},
      {"abc$", "", "ab", false},
  };
  // One scratch serves all rows, so an answer that depended on what the previous search left in it
  // would show up as a mismatch.
  RegexScratch scratch;
  for (const SearchCase& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " flags " + c.flags + " subject " + c.subject);
    RegexCompiled r = f_rx_compile(U(c.pattern), c.flags);
    ASSERT_TRUE(r.program.has_value()) << r.error;
    std::u32string subject(c.subject.begin(), c.subject.end());
    // Undoes the sign extension of the copy above: where char is signed, byte 0xC3 arrives as
    // 0xFFFFFFC3 and becomes 0xC3 again. Each byte is then its own code point, so the two bytes of
    // an accented letter are two characters here, neither a word character.
    for (char32_t& cp : subject) cp &= 0xFF;
    EXPECT_EQ(f_rx_search(*r.program, subject, scratch),
              c.matches ? RegexOutcome::kMatch : RegexOutcome::kNoMatch);
    RegexOutcome automaton = regex_detail::f_rx_nfa_search(r.program->data(), subject);
    // The automaton's answer counts only where it gives one. Patterns with back-references are
    // left out, and kTooComplex is tolerated here, unlike in the next test.
    if (!r.program->data().has_refs && automaton != RegexOutcome::kTooComplex) {
      EXPECT_EQ(automaton, c.matches ? RegexOutcome::kMatch : RegexOutcome::kNoMatch) << "automaton";
    }
  }
}

// The automaton that decides a search past the matcher's budget answers as
// the matcher does wherever both answer: every pattern here over every
// subject and set of flags.
TEST(RegexSearch, TheAutomatonAnswersAsTheMatcher) {
  // None of these patterns has a back-reference or a lookahead, so the automaton is required to
  // answer each of them. Nested stars, empty branches and bounded repetitions are there because
  // the two engines reach their answers for them in different ways.
  const char* const patterns[] = {
      "a*b", "(ab|a)*c", "^(a|b)+$", "\\mfoo\\M", "\\yb", "o\\Y", "[[:alpha:]]+[0-9]{2,3}$", "a{2,4}?b",
      "(a|ab)(c|bcd)(d*)", "x(GAMMA|delta)", "^$", "a.c", ".*\n", "[^a-c]{3}", "^b", "a$", "\\Ab", "a\\Z",
      "(a*)*b", "(a|aa)*c", "((a+)?b?){2,5}$", "[[:digit:]]{0,2}z", "\\W+", "(x|y|){3}$", "\\Bo",
      "^a{2,4}b$", "^(ab){1,2}c?$", "\\mb", "b\\M", "^[a-c]{2}(x|yy){0,2}$",
  };
  const char* const subjects[] = {"",      "ab",   "aab",   "abc",   "abcd",   "aaaa", "xGamma", "foo bar",
                                  "a\nb", "ABC",  "a1234", "zz9",   "b",      "aaac", "oo",     "xyx",
                                  "12z",   "-- ",  "xfoo",  "a123",  "aaaab",  "ab_c", "b-a",    "abab",
                                  "ababc", "abyy", "abxyy", "abyyyy"};
  RegexScratch scratch;
  int compared = 0;
  for (const char* flags : {"", "i", "n"}) {
    for (const char* pattern : patterns) {
      RegexCompiled r = f_rx_compile(U(pattern), flags);
      ASSERT_TRUE(r.program.has_value()) << pattern << ": " << r.error;
      for (const char* subject : subjects) {
        RegexOutcome matcher = f_rx_search(*r.program, U(subject), scratch);
        RegexOutcome automaton = regex_detail::f_rx_nfa_search(r.program->data(), U(subject));
        // Giving up would be no disagreement, but it would make the comparison empty, so it fails
        // the test.
        ASSERT_NE(automaton, RegexOutcome::kTooComplex) << pattern;
        EXPECT_EQ(automaton, matcher) << "pattern " << pattern << " flags " << flags << " subject " << subject;
        ++compared;
      }
    }
  }
  // 3 flag sets, 30 patterns and 28 subjects make 2520 comparisons. The factors are written by
  // hand, so adding a row to either table means changing them too.
  EXPECT_EQ(compared, 3 * 30 * 28);
}

struct ExecCase {
  std::string pattern, subject;
  // Spans are half open and count from the start of the subject: {1, 5} in "XY1234Z" covers
  // "Y123".
  RegexSpan whole;
  std::vector<RegexSpan> groups;
};

TEST(RegexExec, ExtentsAndGroups) {
  // A default span stands for a group that captured nothing, which differs from an empty capture
  // such as {4, 4}.
  const RegexSpan none;
  // The overall length is settled first: Y* makes the whole match long and takes three digits, Y*?
  // makes it short and takes one, although the digit count is greedy in both. For the same reason
  // a|ab takes "ab", and b*? after a+ still takes both letters. A repeated group keeps its last
  // round, while an inner group not entered in that round keeps its earlier span, as in ((a)|b)+
  // over "ab".
  const ExecCase cases[] = {
      {"Y*([0-9]{1,3})", "XY1234Z", {1, 5}, {{2, 5}}},
      {"Y*?([0-9]{1,3})", "XY1234Z", {1, 3}, {{2, 3}}},
      {"a|ab", "abc", {0, 2}, {}},
      {"(a+)(b*?)", "aabb", {0, 4}, {{0, 2}, {2, 4}}},
      {"(a|ab)(c|bcd)(d*)", "abcd", {0, 4}, {{0, 2}, {2, 3}, {3, 4}}},
      {"(a)*", "b", {0, 0}, {none}},
      {"(a)+", "aaa", {0, 3}, {{2, 3}}},
      {"(a)|b", "b", {0, 1}, {none}},
      {"((a)|b)+", "ab", {0, 2}, {{1, 2}, {0, 1}}},
      {"a(?=(b))", "ab", {0, 1}, {none}},
      {"(a|b)\\1", "xbb", {1, 3}, {{1, 2}}},
      {"(a*)(a*)\\2", "aaaa", {0, 4}, {{0, 4}, {4, 4}}},
      {"", "abc", {0, 0}, {}},
  };
  RegexScratch scratch;
  for (const ExecCase& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " subject " + c.subject);
    RegexCompiled r = f_rx_compile(U(c.pattern), "");
    ASSERT_TRUE(r.program.has_value()) << r.error;
    RegexMatch m;
    // f_rx_exec works against the step budget held in the scratch, so it is opened for the row's
    // subject before the call. The f_rx_search calls in these tests go without this step.
    scratch.open_budget(c.subject.size());
    ASSERT_EQ(f_rx_exec(*r.program, U(c.subject), 0, scratch, m), RegexOutcome::kMatch);
    EXPECT_EQ(m.whole, c.whole);
    // The vector has an entry for each group, unset ones included, so the comparison also checks
    // the number of groups.
    EXPECT_EQ(m.groups, c.groups);
  }
}

TEST(RegexExec, StartPositions) {
  RegexScratch scratch;
  scratch.open_budget(4);
  RegexMatch m;
  RegexProgram empty = *f_rx_compile(U(""), "").program;
  // The search begins at offset 2, yet the span is still measured from the start of the subject.
  // An empty pattern matches right there, giving {2, 2}.
  ASSERT_EQ(f_rx_exec(empty, U("abc"), 2, scratch, m), RegexOutcome::kMatch);
  EXPECT_EQ(m.whole, (RegexSpan{2, 2}));
  // Offset 4 lies beyond the end of a subject of length 3, where not even the empty pattern
  // matches.
  EXPECT_EQ(f_rx_exec(empty, U("abc"), 4, scratch, m), RegexOutcome::kNoMatch);
  RegexProgram b = *f_rx_compile(U("b"), "").program;
  // The b at offset 1 lies before the start and must be passed over, so the match is the one at 3.
  EXPECT_EQ(f_rx_exec(b, U("abcb"), 2, scratch, m), RegexOutcome::kMatch);
  EXPECT_EQ(m.whole, (RegexSpan{3, 4}));
}

// Nested repetition is exponential for a backtracker: the step budget ends
// it, and a search is then decided by the automaton, as PostgreSQL answers
// it (false, in a millisecond); a match's extent still ends with
// kTooComplex. A back-reference has no automaton.
TEST(RegexBounds, CatastrophicPatternEndsWithinTheBudget) {
  RegexScratch scratch;
  for (const char* pattern : {"(a*)*b", "(a|a)*b", "((a+)+)+b", "(a|aa)*c"}) {
    RegexProgram p = *f_rx_compile(U(pattern), "").program;
    std::u32string subject(40, U'a');
    EXPECT_EQ(f_rx_search(p, subject, scratch), RegexOutcome::kNoMatch) << pattern;
    // The accented letter fits none of the patterns and so cuts the runs of a apart. Patterns
    // ending in b match in the second run and those ending in c in the third, so a match must
    // still be found after a long failing stretch.
    EXPECT_EQ(f_rx_search(p, subject + U"\u00e9" + subject + U"b" + subject + U"c", scratch), RegexOutcome::kMatch)
        << pattern;
    RegexOutcome searched = f_rx_search(p, subject, scratch);
    EXPECT_NE(searched, RegexOutcome::kMatch) << pattern;
    RegexMatch m;
    scratch.open_budget(subject.size());
    // Both kNoMatch and kTooComplex pass, because which one comes depends on whether the budget
    // runs out first. Only a reported match would be wrong, as the subject holds neither b nor c.
    EXPECT_NE(f_rx_exec(p, subject, 0, scratch, m), RegexOutcome::kMatch) << pattern;
  }
}

// Long subjects go through general repetitions on the explicit stack: no
// native recursion per character.
TEST(RegexBounds, LongSubjectsUseNoNativeStack) {
  RegexScratch scratch;
  std::u32string subject;
  // Two characters a round make 400000 in all, so the group's last round is {399998, 400000}.
  for (int i = 0; i < 200000; ++i) subject += U"ab";
  RegexProgram loop = *f_rx_compile(U("^(ab)*$"), "").program;
  EXPECT_EQ(f_rx_search(loop, subject, scratch), RegexOutcome::kMatch);
  RegexMatch m;
  scratch.open_budget(subject.size());
  ASSERT_EQ(f_rx_exec(loop, subject, 0, scratch, m), RegexOutcome::kMatch);
  EXPECT_EQ(m.whole.end, static_cast<int32_t>(subject.size()));
  EXPECT_EQ(m.groups[0], (RegexSpan{399998, 400000}));
  // The subject has no c, so the matcher must go back through all the rounds it stored before it
  // can say no, which tests unwinding as well as growth.
  RegexProgram miss = *f_rx_compile(U("^(ab|ba)*c"), "").program;
  EXPECT_EQ(f_rx_search(miss, subject, scratch), RegexOutcome::kNoMatch);
}

TEST(RegexCache, KeepsProgramsAndErrorsPerStatement) {
  RegexCache cache;
  const RegexCompiled& first = cache.compile("a+b", "i");
  ASSERT_TRUE(first.program.has_value());
  // A copy, not a reference: the entry behind first may leave the cache later. The address check
  // on the next line shows that a copy shares its data with the cached program and that the second
  // call did not compile anew.
  const RegexProgram kept = *first.program;
  EXPECT_EQ(&cache.compile("a+b", "i").program->data(), &kept.data());
  // The flags belong to the key, so the same pattern without "i" must be a different program.
  EXPECT_NE(&cache.compile("a+b", "").program->data(), &kept.data());
  EXPECT_EQ(cache.compile("(", "").error, "parentheses () not balanced");
  // Past its size the cache forgets the least recently used pattern; a kept
  // program stays valid.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(cache.compile("x" + std::to_string(i), "").program.has_value());
  // The pattern was pushed out and is compiled again. Comparing addresses is sound because kept
  // still holds the old data, so the new program cannot be placed at the same address. A cache
  // with room for all the patterns above would fail here.
  EXPECT_NE(&cache.compile("a+b", "i").program->data(), &kept.data());
  EXPECT_EQ(kept.flags(), "i");
}

}  // namespace
