// The text merge: hunks against the base, widened to whole characters,
// combined or a conflict; its limits; the mark table; and git merge-file
// as an independent reference on line edits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/merge/support.h"

namespace {

using namespace merge_test;
namespace slot = document_merge::context_slot;

// What one merge left behind. Both strings stay "" when their slot holds no record, so a test can
// tell a merge that combined from one that conflicted.
struct Outcome {
  rt::Value value;
  std::string conflict;  // the kind of the recorded conflict, or ""
  std::string from;      // the automatic resolution, or ""
};

// Merges three plain strings as the value at path t and reads the outcome back from the context.
// The context is built anew for each call, so records of an earlier case cannot show up in a later
// one. The limits travel inside it, which is how a test passes a lowered text limit.
Outcome text_merge(const std::string& base, const std::string& ours, const std::string& theirs,
                   rt::Value limits = document_merge::f_dm_limits()) {
  Context context = document_merge::f_dm_context(false, L({}), L({}), limits);
  const rt::Value path = L({tx("t")});
  Outcome out;
  out.value = document_merge::f_dm_text_merge(context, tx(base), tx(ours), tx(theirs), path, T("\"t\""), rt::Value());
  if (!context.get(slot::kConflicts).items().empty()) {
    out.conflict = rt::item_at(context.get(slot::kConflicts).items().front(), cf::kKind).text_view();
  }
  if (!context.get(slot::kAutomatic).items().empty()) {
    out.from = rec::automatic::from(context.get(slot::kAutomatic).items().front()).text_view();
  }
  return out;
}

std::u32string points(const std::string& s) { return rt::text_code_points(T(s)); }

const char* kFr = "\U0001F1EB\U0001F1F7";  // a flag: two regional indicators
const char* kFi = "\U0001F1EB\U0001F1EE";

TEST(TextMerge, CombinesOrConflicts) {
  struct Case {
    std::string base, ours, theirs;
    const char* result;  // nullptr: a "text" conflict
  };
  // Offsets here are into the base. Two insertions at one offset conflict: X and Y both at 3 of
  // "abc". An insertion against a deletion depends on the end it touches: with 'b', [1, 2),
  // deleted from "abc", X at 1 conflicts, while X at 2 gives "aXc". In the same way Z at 4 follows
  // the replacement of [2, 4) in "abcdef" and gives "abXYZef". An insertion strictly inside a
  // deletion, X at 2 within [1, 3) of "abcd", conflicts.
  const Case cases[] = {
      {"abc", "aXbc", "abcY", "aXbcY"},
      {"abc", "aXbc", "aYbc", nullptr},
      {"abc", "abcX", "abcY", nullptr},
      {"abc", "Xabc", "abcY", "XabcY"},
      {"abcd", "bcdX", "bYcd", "bYcdX"},  // one deletion on both sides, taken once
      {"abcdef", "abXYef", "abcdZef", "abXYZef"},
      {"ab", "b", "a", ""},
      {"abcd", "ad", "abXcd", nullptr},
      {"abc", "aXbc", "ac", nullptr},
      {"abc", "abXc", "ac", "aXc"},
      {"abc", "bc", "Xbc", nullptr},
      // A mark stays with its letter; a joiner with both neighbours; CR with LF.
      {"cafe", "cafe\u0301", "Cafe", "Cafe\u0301"},
      {"cafe", "cafe\u0301", "cafE", nullptr},
      {"ab c", "a\u200Db c", "aX c", nullptr},
      {"ab c", "a\u200Db c", "ab C", "a\u200Db C"},
      {"x\r\ny", "x\ny", "x\r\nY", "x\nY"},
      // A change inside a flag takes the whole run of indicators and the code point before it.
      {std::string("I ") + kFr, std::string("I ") + kFi, std::string("i ") + kFr, "i \U0001F1EB\U0001F1EE"},
      {std::string("I ") + kFr, std::string("I ") + kFi, std::string("I-") + kFr, nullptr},
  };
  for (const Case& c : cases) {
    Outcome out = text_merge(c.base, c.ours, c.theirs);
    if (c.result) {
      EXPECT_EQ(out.value, tx(c.result)) << c.base << " | " << c.ours << " | " << c.theirs;
      EXPECT_EQ(out.from, "combined") << c.base << " | " << c.ours << " | " << c.theirs;
      EXPECT_EQ(out.conflict, "") << c.base << " | " << c.ours << " | " << c.theirs;
    } else {
      // On a conflict the merge still returns a value, an open one, and records no automatic
      // resolution.
      EXPECT_TRUE(document_merge::f_dm_is_open(out.value)) << c.base << " | " << c.ours << " | " << c.theirs;
      EXPECT_EQ(out.conflict, "text") << c.base << " | " << c.ours << " | " << c.theirs;
      EXPECT_EQ(out.from, "") << c.base << " | " << c.ours << " | " << c.theirs;
    }
  }
}

TEST(TextMerge, WideningTakesWholeCharacters) {
  struct Case {
    std::string base, side;
    size_t start, end;
    std::string replacement;
  };
  // start and end are a half-open range of code points, not bytes, in the base. The accent added
  // to "cafe" is an insertion at 4, which widens to [3, 4) with the letter repeated in the
  // replacement. Dropping the CR is [1, 2) and widens over the LF to [1, 3). In the flag row the
  // code point at 3 alone changes, yet the hunk runs from the space at 1 to 4.
  const Case cases[] = {
      {"cafe", "cafe\u0301", 3, 4, "e\u0301"},
      {"ab c", "a\u200Db c", 0, 2, "a\u200Db"},
      {"x\r\ny", "x\ny", 1, 3, "\n"},
      {std::string("I ") + kFr, std::string("I ") + kFi, 1, 4, std::string(" ") + kFi},
  };
  for (const Case& c : cases) {
    rt::Budget work = rt::Budget::unbounded();
    const std::u32string base = points(c.base);
    auto hunks = document_merge::f_dm_hunks(base, points(c.side), 2000, work);
    ASSERT_TRUE(hunks.has_value());
    const document_merge::Hunks wide = document_merge::f_dm_widen(base, *hunks, work);
    ASSERT_EQ(wide.size(), 1u) << c.side;
    EXPECT_EQ(wide[0].start, c.start) << c.side;
    EXPECT_EQ(wide[0].end, c.end) << c.side;
    EXPECT_EQ(wide[0].replacement, points(c.replacement)) << c.side;
  }
}

TEST(TextMerge, LimitsGiveReplacementConflicts) {
  // Each side changes one end of the text; a text of exactly the limit is merged.
  const std::string middle(19998, 'a');
  EXPECT_EQ(text_merge("<" + middle + ">", "[" + middle + ">", "<" + middle + "]").value, tx("[" + middle + "]"));
  for (int which = 0; which < 3; ++which) {
    std::string texts[3] = {"<" + middle + ">", "[" + middle + ">", "<" + middle + "]"};
    // 19998 letters and two brackets make 20000 code points. Position 10 lies within the run of
    // letters, so the edits at the two ends stay as they are while this one text grows to 20001.
    // The base is held to the limit like the two sides.
    texts[which].insert(10, "a");
    EXPECT_EQ(text_merge(texts[0], texts[1], texts[2]).conflict, "replacement") << which;
  }
  // A policy's lower text limit.
  rt::Value limits = document_merge::f_dm_limits();
  // Called for its effect on limits, which it lowers in place; the returned policies are not
  // needed. The texts that follow are 100 and 101 code points long.
  document_merge::f_dm_policies(doc("p {\nconforms -> @vocab/merge-policy/v0\nlimits { text 100 }\n}"), limits);
  const std::string short_middle(98, 'a');
  EXPECT_EQ(text_merge("<" + short_middle + ">", "[" + short_middle + ">", "<" + short_middle + "]", limits).conflict, "");
  EXPECT_EQ(text_merge("<a" + short_middle + ">", "[a" + short_middle + ">", "<a" + short_middle + "]", limits).conflict,
            "replacement");
  // The edit budget: 2000 single insertions are merged, 2001 are a replacement.
  EXPECT_EQ(text_merge("x", "zx", "x" + std::string(2000, 'y')).value,
            tx("zx" + std::string(2000, 'y')));
  EXPECT_EQ(text_merge("x", "zx", "x" + std::string(2001, 'y')).conflict, "replacement");
}

TEST(TextMerge, TheSearchPicksOneShortestScript) {
  // Turning the base into theirs takes one insertion and one deletion, and deleting any of the
  // 20000 equal letters would do. The test pins the choice: 'b' goes in at 0 and the last letter,
  // [19999, 20000), is deleted. A search that picked another letter would be just as short, yet
  // could turn conflicts into merges.
  const std::string base(20000, 'a');
  const std::string theirs = "b" + std::string(19999, 'a');
  rt::Budget work = rt::Budget::unbounded();
  auto hunks = document_merge::f_dm_hunks(points(base), points(theirs), 2000, work);
  ASSERT_TRUE(hunks.has_value());
  ASSERT_EQ(hunks->size(), 2u);
  EXPECT_EQ((*hunks)[0].start, 0u);
  EXPECT_EQ((*hunks)[0].end, 0u);
  EXPECT_EQ((*hunks)[0].replacement, points("b"));
  EXPECT_EQ((*hunks)[1].start, 19999u);
  EXPECT_EQ((*hunks)[1].end, 20000u);
  EXPECT_TRUE((*hunks)[1].replacement.empty());
  // The result hangs on that choice: theirs reaches the end of the base, where ours puts its 'b'.
  // Had theirs replaced the first letter, it would touch nothing beyond offset 1.
  EXPECT_EQ(text_merge(base, std::string(19999, 'a') + "b", theirs).conflict, "text");
}

TEST(TextMerge, ThroughTheStructuralMergeUnderAHunksRule) {
  // The rule covers t alone, so the same edits under u show what happens without one.
  rt::Value blocks = document_merge::f_dm_policies(
      doc("p {\nconforms -> @vocab/merge-policy/v0\ntext [{ at [\"t\"], by :hunks }]\n}"),
      document_merge::f_dm_limits());
  Context context = round(false, blocks);
  rt::Value merged = merge_root(context, doc("s { t \"abc\", u \"abc\" }"), doc("s { t \"aXbc\", u \"aXbc\" }"),
                                doc("s { t \"abcY\", u \"abcY\" }"));
  const rt::Value s = rt::node::map_get(merged, "s");
  EXPECT_EQ(rt::node::map_get(s, "t"), tx("aXbcY"));
  EXPECT_TRUE(document_merge::f_dm_is_open(rt::node::map_get(s, "u")));  // "whole" outside the rule
  EXPECT_EQ(rt::item_at(context.get(slot::kConflicts).items().front(), cf::kIdentifier), T("replacement:\"s\".\"u\""));
}

TEST(TextMerge, MarkTable) {
  const rt::Value ranges = document_merge::f_dm_mark_ranges();
  // The table is a flat list of low and high bounds in turn, so 642 entries are 321 ranges.
  ASSERT_EQ(ranges.items().size(), 642u);
  int64_t count = 0, previous_high = -2;
  for (size_t i = 0; i < ranges.items().size(); i += 2) {
    const int64_t low = ranges.items()[i].as_native(), high = ranges.items()[i + 1].as_native();
    EXPECT_LE(low, high);
    // A range starting right after the last one ended, 0x370 after 0x36F, would have to be part of
    // it, hence the + 1.
    EXPECT_GT(low, previous_high + 1) << "ranges are maximal and ascending";
    count += high - low + 1;
    previous_high = high;
  }
  EXPECT_EQ(count, 2501);
  const int64_t starts[] = {0x300, 0x36F, 0x483, 0x489, 0x591, 0x5BD, 0x5BF, 0x5BF};
  const rt::ValueList& bounds = ranges.items();
  for (size_t i = 0; i < std::size(starts); ++i) EXPECT_EQ(bounds[i].as_native(), starts[i]);
  EXPECT_EQ(bounds[638].as_native(), 0x1E944);
  EXPECT_EQ(bounds[641].as_native(), 0xE01EF);

  struct Case {
    char32_t u;
    bool extends;
  };
  // The joiner 0x200D, the skin tones, the tag characters and the regional indicators are not
  // marks in Unicode, yet they extend what stands before them. Several false rows sit next to true
  // ones to fix the edges: 0x02FF and 0x0370 around the block from 0x300, 0x1F3FA below the skin
  // tones, 0xE01F0 after the last mark.
  const Case cases[] = {{0x0301, true},  {0x0488, true},  {0x0903, true},  {0x200D, true},   {0x1F3FB, true},
                        {0x1F3FF, true}, {0xE0020, true}, {0xE007F, true}, {0x1F1E6, true},  {0x1F1FF, true},
                        {0xE01EF, true}, {0x02FF, false}, {0x0370, false}, {U'e', false},   {0x200C, false},
                        {0x1F3FA, false}, {0xE01F0, false}, {0x10FFFF, false}};
  for (const Case& c : cases) EXPECT_EQ(document_merge::f_dm_extends(c.u), c.extends) << std::hex << static_cast<uint32_t>(c.u);
}

// ---- git merge-file as the reference on line edits --------------------------------

class TempDir {
 public:
  // mkdtemp writes the name it chose over the X's in the string itself, so the pattern must be a
  // buffer of its own. When it fails, path_ stays empty, which ok() reports.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmar-text-merge-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path file(const char* name) const { return path_ / name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

void write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct GitMerge {
  int conflicts;  // git merge-file's exit status: the number of conflicts
  std::string text;
};

// Each call overwrites the same files. -p sends the merged text to standard output, here the file
// out, and leaves the ours file as written. The command takes ours, base and theirs in that order.
GitMerge git_merge(const TempDir& dir, const std::string& base, const std::string& ours, const std::string& theirs) {
  write(dir.file("base"), base);
  write(dir.file("ours"), ours);
  write(dir.file("theirs"), theirs);
  const std::string command = "git merge-file -p '" + dir.file("ours").string() + "' '" + dir.file("base").string() +
                              "' '" + dir.file("theirs").string() + "' > '" + dir.file("out").string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(dir.file("out"))};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Each side edits only lines whose number leaves `phase` modulo 6, so the
// two sides' edits keep unchanged lines between them.
std::vector<std::string> edit_lines(Random& r, const std::vector<std::string>& base, int phase) {
  std::vector<std::string> out;
  for (size_t i = 0; i < base.size(); ++i) {
    // The draw is made just for lines of the phase, and about half of those stay as they are. With
    // phases 1 and 4 at least two untouched lines lie between edits of the two sides: 2 and 3,
    // then 5 and 6.
    if (static_cast<int>(i % 6) != phase || r.below(2)) {
      out.push_back(base[i]);
      continue;
    }
    switch (r.below(4)) {
      case 0: break;  // deleted
      case 1: out.push_back(base[i] + " " + words(r)); break;
      case 2: out.push_back(words(r)); break;
      default:
        out.push_back(base[i]);
        out.push_back(words(r));
    }
  }
  return out;
}

TEST(TextMerge, AgreesWithGitMergeFileOnLineEdits) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  // A fixed seed repeats the same texts on every run. It must not be zero, since the shifts and
  // xors would then give zero for ever.
  Random r{0x2545f4914f6cdd1dull};
  for (int round_number = 0; round_number < 40; ++round_number) {
    std::vector<std::string> base;
    for (int i = 0, n = 12 + r.below(30); i < n; ++i) base.push_back(words(r));
    const std::string b = joined(base);
    const std::string o = joined(edit_lines(r, base, 1));
    const std::string t = joined(edit_lines(r, base, 4));
    if (o == b || t == b || o == t) continue;
    const GitMerge reference = git_merge(dir, b, o, t);
    // A reference with conflicts would contain git's markers and be no text to compare with, so
    // the test stops.
    ASSERT_EQ(reference.conflicts, 0) << b << "\n--\n" << o << "\n--\n" << t;
    Outcome out = text_merge(b, o, t);
    EXPECT_EQ(out.conflict, "") << b << "\n--\n" << o << "\n--\n" << t;
    EXPECT_EQ(out.value, tx(reference.text)) << b << "\n--\n" << o << "\n--\n" << t;
  }
  // Lines inserted at the same place conflict in both.
  const std::string b = "one\ntwo\nthree\n";
  struct Case {
    std::string ours, theirs;
  };
  const Case same_place[] = {{"one\nXX\ntwo\nthree\n", "one\nYY\ntwo\nthree\n"},
                             {"XX\none\ntwo\nthree\n", "YY\none\ntwo\nthree\n"},
                             {"one\ntwo\nthree\nXX\n", "one\ntwo\nthree\nYY\n"}};
  for (const Case& c : same_place) {
    EXPECT_GT(git_merge(dir, b, c.ours, c.theirs).conflicts, 0) << c.ours;
    EXPECT_EQ(text_merge(b, c.ours, c.theirs).conflict, "text") << c.ours;
  }
}

}  // namespace
