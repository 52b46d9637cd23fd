// Item records: the round trip of every field, the key order of the text,
// revisions against the system's sha256sum, tombstone revisions, the reader's
// refusals, and the identifier rule as one table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "interface/values.h"
#include "notation/text.h"
#include "storage/records.h"
#include "value/value.h"

namespace storage {
namespace {

// The message of the failure readRecord raises, "" for none.
std::string readFailure(const std::string& text) {
  try {
    // Only the failure counts here, so the item read is dropped; tests that need the fields call
    // readRecord themselves.
    readRecord(text);
  } catch (const ui::UiError& e) {
    return e.what();
  } catch (const rt::ProgramError& e) {
    // The prefix sets a parser failure apart from a refusal by the record reader, so a test can
    // check which of the two it got even where the parser's own wording is not fixed.
    return "program error: " + e.message();
  }
  return "";
}

// The fields go in exactly as given, so a case can leave one out or give it the wrong kind.
std::string wrap(const std::string& fields) { return "record { " + fields + " }"; }

TEST(Records, RoundTrip) {
  struct Case {
    std::optional<std::string> parent;
    std::string source;
    bool deleted;
  };
  // The parent is any text or none: "merge-pending" must come back just as a 64-character revision
  // does. The deleted cases keep their source, and the third source mixes quotes, a backslash, a
  // line feed, a tab and characters of two to four bytes.
  const std::vector<Case> cases = {
      {std::nullopt, "", false},
      {std::string(64, 'a'), "{title: \"Plan\", rows: [1, 2]}\n", false},
      {std::nullopt, "quotes \" and \\ and\nlines\tand é ✓ 🙂", true},
      {std::string("merge-pending"), "x", true},
  };
  for (const Case& c : cases) {
    std::string revision = revisionOf(c.source);
    std::string text = record("item-0123456789abcdef", revision, c.parent, c.source, c.deleted);
    StoredItem item = readRecord(text);
    EXPECT_EQ(item, (StoredItem{"item-0123456789abcdef", revision, c.parent, c.source, c.deleted})) << text;
  }
}

// A long source is quoted into its record as the formatter quotes a text:
// the record is the text that formatting its own parse gives, and reads back
// to the very source, whatever the source holds.
TEST(Records, ALongSourceIsWrittenAsTheFormatterWritesIt) {
  const std::string line = "image \"QUJD+/9=\" -- a \\ b\tc\r\x01 é ✓ 🙂\n";
  // 1023 and 1024 sit on either side of the length from which recordAround gives a result. In the
  // 5000 quotes every byte needs an escape.
  std::vector<std::string> sources = {std::string(1023, 'a'), std::string(1024, 'a'), std::string(5000, '"')};
  std::string lines;
  while (lines.size() < 20000) lines += line;
  sources.push_back(lines);
  sources.push_back("source-" + lines);
  // A line feed as the first byte and a quote as the last test both ends of the quoted text, where
  // the source meets the record's own quotes.
  sources.push_back("\n" + lines + "\"");
  for (const std::string& source : sources) {
    // The parent also decides the deleted flag below, so two forms are tested: a live record
    // without a parent and a deleted one with a parent.
    for (const std::optional<std::string>& parent : {std::optional<std::string>(), std::optional<std::string>("p")}) {
      const std::string text = record("item-0123456789abcdef", revisionOf(source), parent, source, parent.has_value());
      EXPECT_EQ(readRecord(text), (StoredItem{"item-0123456789abcdef", revisionOf(source), parent, source,
                                              parent.has_value()}))
          << source.size();
      EXPECT_EQ(std::string(text::format(text::parse(text)).text_view()), text) << source.size();
      // The same text around the source escaped a few bytes at a time.
      std::optional<RecordAround> around =
          recordAround("item-0123456789abcdef", revisionOf(source), parent, source, parent.has_value());
      // Below 1024 bytes there is no split form and the slicing check is skipped; the assertion
      // makes sure that the skip happens for the short source alone.
      ASSERT_EQ(around.has_value(), source.size() >= 1024) << source.size();
      if (!around) continue;
      // The texts before and after leave out the quotes around the source, so the test adds both.
      std::string sliced = around->before + '"';
      // Slices of 7 bytes cut through characters. Each repeated line is 42 bytes long with ✓ at
      // offsets 33 to 35, so one slice ends after its second byte and the next starts with its
      // third. Escaping must therefore give the same bytes wherever the source is cut.
      for (size_t at = 0; at < source.size(); at += 7) text::append_escaped(sliced, std::string_view(source).substr(at, 7));
      EXPECT_EQ(sliced + '"' + around->after, text) << source.size();
    }
  }
}

// A long source is read straight from a record as record() writes it; a
// record spelled otherwise, or one that only looks like that, is read whole
// and gives the fields its text holds.
TEST(Records, ARecordNotAsWrittenIsReadWhole) {
  std::string source = "%tavrel 0 velmar/workspace/v0\n\nnote \"";
  while (source.size() < 3000) source += "a \\ \" b\n";
  source += "\"\n";
  const std::string text = record("item-1", "r1", std::string("p0"), source);
  // The key, its three spaces and the quote are 10 bytes, so adding 9 lands on the opening quote,
  // and open + 1 is the first byte of the source.
  const size_t open = text.find("source   \"") + 9;
  // Puts a backslash and an n in place of the first raw line feed after the opening quote. The
  // text changes but the value it stands for does not, so the expected source is the same.
  auto escapedFirstLine = [&] {
    std::string t = text;
    const size_t line = t.find('\n', open);
    return t.replace(line, 1, "\\n");
  };
  struct Case {
    const char* what;
    std::string text;
    StoredItem expected;
  };
  // The revision "r1" is not the hash of the source, and reading returns it as it stands. In the
  // last case the id itself holds the source key, a quote and 2000 more bytes, so a search for the
  // key that stopped inside the id would return the wrong source.
  const std::vector<Case> cases = {
      {"as written", text, {"item-1", "r1", std::string("p0"), source, false}},
      {"a comment after it", text + "-- kept\n", {"item-1", "r1", std::string("p0"), source, false}},
      {"its first line feed escaped", escapedFirstLine(), {"item-1", "r1", std::string("p0"), source, false}},
      {"a raw tab in the source", std::string(text).insert(open + 1, "\t"),
       {"item-1", "r1", std::string("p0"), "\t" + source, false}},
      {"another parent", std::string(text).replace(text.find("\"p0\""), 4, "\"p1\""),
       {"item-1", "r1", std::string("p1"), source, false}},
      {"the key spelled within the id", record("x\n  source   \"" + std::string(2000, 'y'), "r1", std::nullopt, source),
       {"x\n  source   \"" + std::string(2000, 'y'), "r1", std::nullopt, source, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(readRecord(c.text), c.expected) << c.what;
  std::string cut = text;
  // The loss is at the very end, after thousands of good source bytes, so a reader that stopped at
  // the source without looking at what follows would miss it.
  cut.resize(text.size() - 4);
  EXPECT_NE(readFailure(cut), "") << "a record cut short still fails";
}

TEST(Records, KeysInOrder) {
  // Deleted is true here because the key is written for deleted items alone, as the last check of
  // this test shows. The one-letter values cannot be mistaken for a key.
  std::string text = record("a", "r", std::nullopt, "s", true);
  std::vector<std::string> keys = {"record", "version", "id", "revision", "parent", "source", "deleted"};
  size_t at = 0;
  for (const std::string& key : keys) {
    size_t found = text.find(key, at);
    // Must stop the test: adding a key's length to npos would wrap round to a small offset and the
    // search would start again near the front.
    ASSERT_NE(found, std::string::npos) << key << " in " << text;
    at = found + key.size();
  }
  EXPECT_EQ(record("a", "r", std::nullopt, "s").find("deleted"), std::string::npos);
}

// The revision is what sha256sum prints for the same bytes.
TEST(Records, RevisionMatchesSha256sum) {
  const std::vector<std::string> sources = {"", "a", "line\n", "é", "e\xCC\x81", std::string(100000, 'z')};
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string path = testing::TempDir() + "revision_" + std::to_string(i);
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before sha256sum opens it.
    std::ofstream(path, std::ios::binary) << sources[i];
    FILE* pipe = popen(("sha256sum " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    // The output line starts with 64 hex digits, followed by the file name, which is cut off here.
    EXPECT_EQ(revisionOf(sources[i]), std::string(line, 64)) << i;
  }
  // Normalisation is not applied: "é" and "e" with a combining accent differ.
  EXPECT_NE(revisionOf("é"), revisionOf("e\xCC\x81"));
}

TEST(Records, TombstoneRevision) {
  // Without a parent its line stays empty, but the line feed after it remains.
  EXPECT_EQ(tombstoneRevision(std::nullopt, ""), revisionOf("deleted\n\n"));
  std::string r1 = revisionOf("one");
  EXPECT_EQ(tombstoneRevision(r1, "src"), revisionOf("deleted\n" + r1 + "\nsrc"));
  // The parent is part of the hash, so deleting the same source after different revisions gives
  // different tombstones.
  EXPECT_NE(tombstoneRevision(r1, "src"), tombstoneRevision(revisionOf("two"), "src"));
  EXPECT_NE(tombstoneRevision(std::nullopt, "src"), revisionOf("src"));
}

TEST(Records, Reading) {
  // Every required field except the version, all valid, so a case built on it fails for its
  // version or for what it adds.
  const std::string rest = "id \"a\", revision \"r\", parent null, source \"s\"";
  struct Case {
    std::string text;
    std::string failure;  // "" when the read succeeds
  };
  // The version must be the integer 1; the text "1" and 1.0 are refused. A missing deleted reads
  // as false, while parent must be present even when it is null, and leaving it out gives a
  // message of its own.
  const std::vector<Case> cases = {
      {wrap("version 1, " + rest), ""},
      {wrap("version 1, " + rest + ", deleted false"), ""},
      {"-- a comment\n" + wrap("version 1, " + rest), ""},
      {wrap("version 2, " + rest), "Unsupported workspace record"},
      {wrap("version \"1\", " + rest), "Unsupported workspace record"},
      {wrap("version 1.0, " + rest), "Unsupported workspace record"},
      // Fields of the wrong kind.
      {wrap("version 1, id 7, revision \"r\", parent null, source \"s\""), "Unsupported workspace record"},
      {wrap("version 1, id \"a\", revision null, parent null, source \"s\""), "Unsupported workspace record"},
      {wrap("version 1, id \"a\", revision \"r\", parent 3, source \"s\""), "Unsupported workspace record"},
      {wrap("version 1, id \"a\", revision \"r\", parent null, source [1]"), "Unsupported workspace record"},
      {wrap("version 1, " + rest + ", deleted \"yes\""), "Unsupported workspace record"},
      {"record [1, 2]", "Unsupported workspace record"},
      {"record 5", "Unsupported workspace record"},
      // Missing entries.
      {"other {}", "Workspace record has no \"record\" entry"},
      {wrap(rest), "Workspace record has no \"version\""},
      {wrap("version 1, id \"a\", revision \"r\", source \"s\""), "Workspace record has no \"parent\""},
      {wrap("version 1, id \"a\", revision \"r\", parent null"), "Workspace record has no \"source\""},
  };
  for (const Case& c : cases) EXPECT_EQ(readFailure(c.text), c.failure) << c.text;

  // The table shows only that both spellings are accepted; these two lines check the value that is
  // read.
  EXPECT_FALSE(readRecord(wrap("version 1, " + rest + ", deleted false")).deleted);
  EXPECT_TRUE(readRecord(wrap("version 1, " + rest + ", deleted true")).deleted);
  // Not notation: the parser's positioned failure arrives unchanged.
  EXPECT_EQ(readFailure("record {").rfind("program error: ", 0), 0u);
}

TEST(Records, Identifiers) {
  struct Case {
    std::string id;
    bool valid;
  };
  // Valid identifiers have 1 to 80 bytes, so 80 passes and 81 fails. The last case needs its
  // explicit length of 3: without it the string would end at the zero byte and become the valid
  // "a".
  const std::vector<Case> cases = {
      {"a", true},
      {std::string(80, 'x'), true},
      {"item-0123456789abcdef", true},
      {"item-0123456789abcdef0123456789abcdef", true},
      {"folder-00ff00ff00ff00ff", true},
      {"row-a1b2c3d4e5f60718", true},
      {"workspace-organisation", true},
      {"Under_score-9", true},
      {"", false},
      {std::string(81, 'x'), false},
      {"item.tvrl", false},
      {"a b", false},
      {"a/b", false},
      {"..", false},
      {"caf\xC3\xA9", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      checkId(c.id);
    } catch (const ui::UiError& e) {
      // The display text carries the prefix for the failure's kind, so the comparison also checks
      // that it was raised as an argument error.
      message = e.displayText();
    }
    EXPECT_EQ(message, c.valid ? "" : "Invalid argument(s): Invalid item identifier") << c.id;
  }
}

}  // namespace
}  // namespace storage
