// Package parts: the round trip through a zip file, identical bytes with the
// fixed date and mode (read back by zipinfo), which entries are kept, the
// text decoding of XML parts, and the refusals of damaged, forged and
// oversized archives, zip bombs among them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "interface/values.h"
#include "storage/package/package_parts.h"
#include "tests/support/zip_forge.h"
#include "value/value.h"

namespace storage {
namespace {

rt::Value part(std::initializer_list<std::string_view> items) {
  rt::Value out = rt::Value::list();
  for (std::string_view item : items) out.items().push_back(rt::Value::text(item));
  return out;
}

rt::Value partsOf(std::initializer_list<rt::Value> items) { return rt::Value::list(items); }

// The parts as [[item, ...], ...] texts, for comparisons with readable failures.
std::vector<std::vector<std::string>> plain(const rt::Value& parts) {
  std::vector<std::vector<std::string>> out;
  for (const rt::Value& p : parts.items()) {
    std::vector<std::string> items;
    for (const rt::Value& item : p.items()) items.emplace_back(item.text_view());
    out.push_back(items);
  }
  return out;
}

std::string unpackFailure(const std::string& bytes, const UnpackLimits& limits = {}) {
  try {
    unpackParts(bytes, limits);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "";
}

// The parts as plain lists, or the refusal's message alone.
std::vector<std::vector<std::string>> readBack(const std::string& bytes) {
  try {
    return plain(unpackParts(bytes));
  } catch (const FormatError& e) {
    return {{e.what()}};
  }
}

std::string zipinfo(const std::string& bytes) {
  std::string path = testing::TempDir() + "package_" + std::to_string(std::hash<std::string>{}(bytes)) + ".zip";
  std::ofstream(path, std::ios::binary) << bytes;
  FILE* pipe = popen(("zipinfo " + path + " 2>&1").c_str(), "r");
  std::string out;
  char line[512];
  while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) out += line;
  if (pipe != nullptr) pclose(pipe);
  return out;
}

using test_support::forgeSize;

TEST(PackageParts, RoundTrip) {
  std::string picture = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
  rt::Value parts = partsOf({
      part({"[Content_Types].xml", "<Types/>"}),
      part({"_rels/.rels", "<Relationships/>"}),
      part({"word/document.xml", "<w:document>Grüße ✓</w:document>"}),
      part({"word/media/image1.png", bytesHex(picture), "hex"}),
      part({"word/embeddings/object.bin", "ff00", "hex"}),
      part({"word/média/ünïcode.xml", "<x/>"}),
  });
  std::vector<std::vector<std::string>> expected = {
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/.rels", "<Relationships/>"},
      {"word/document.xml", "<w:document>Grüße ✓</w:document>"},
      {"word/media/image1.png", "", bytesHex(picture), digest::sha256_hex(picture)},
      {"word/média/ünïcode.xml", "<x/>"},
  };
  EXPECT_EQ(plain(unpackParts(packageParts(parts))), expected);
}

// The same parts give the same bytes; zipinfo sees only deflated regular
// files with mode 0644 dated 1980-01-01.
TEST(PackageParts, FixedBytes) {
  rt::Value parts = partsOf({part({"word/document.xml", std::string(5000, 'a')}), part({"word/media/a.png", "00ff", "hex"}),
                             part({"empty.xml", ""})});
  std::string first = packageParts(parts);
  EXPECT_EQ(packageParts(parts), first);
  std::string info = zipinfo(first);
  size_t entries = 0;
  for (size_t at = 0; (at = info.find("\n-", at)) != std::string::npos; ++at, ++entries) {
    std::string line = info.substr(at + 1, info.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.rfind("-rw-r--r--", 0), 0u) << line;
    EXPECT_NE(line.find(" def"), std::string::npos) << line;  // deflated
    EXPECT_NE(line.find(" 80-Jan-01 00:00 "), std::string::npos) << line;
  }
  EXPECT_EQ(entries, 3u) << info;

  std::string empty = packageParts(rt::Value::list());
  EXPECT_NE(zipinfo(empty).find("Empty zipfile"), std::string::npos) << zipinfo(empty);
  rt::Value unpackParts_list = unpackParts(empty);
  EXPECT_TRUE(unpackParts_list.items().empty());
}

TEST(PackageParts, HexParts) {
  struct Case {
    std::string hex;
    std::string bytes;  // what the entry holds
  };
  const std::vector<Case> cases = {{"", ""}, {"0aFf", "\x0a\xff"}, {"abc", "\xab"}, {"7", ""}};
  for (const Case& c : cases) {
    rt::Value parts = unpackParts(packageParts(partsOf({part({"x/media/a", c.hex, "hex"})})));
    EXPECT_EQ(plain(parts)[0][2], bytesHex(c.bytes)) << c.hex;
  }
  EXPECT_THROW(packageParts(partsOf({part({"x/media/a", "0g", "hex"})})), FormatError);
  EXPECT_THROW(packageParts(partsOf({rt::Value::list({rt::Value::text("a.xml"), rt::Value::integer(1)})})),
               rt::ArgumentError);
  EXPECT_THROW(packageParts(partsOf({part({"a.xml", "1"}), part({"a.xml", "2"})})), FormatError);
  EXPECT_EQ(bytesHex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

TEST(PackageParts, KeptEntries) {
  rt::Value parts = partsOf({
      part({"word/", ""}),
      part({"word/media/chart.xml", "<c/>"}),
      part({"customXml/item1.XML", "<i/>"}),
      part({"docProps/thumbnail.jpeg", "ffd8", "hex"}),
      part({"fonts/font1.odttf", "00", "hex"}),
      part({"word/media/", ""}),
      part({"word/styles.rels.bak", "<r/>"}),
      // The BOM goes; malformed UTF-8 becomes U+FFFD, one per maximal subpart.
      part({"word/bad.xml", bytesHex("\xEF\xBB\xBF" "a\xFF" "b\xE2\x82" "c\xED\xA0\x80" "d\xF0\x9F\x99\x82"), "hex"}),
      part({"word/twice.xml", bytesHex("\xEF\xBB\xBF\xEF\xBB\xBFx"), "hex"}),
  });
  std::vector<std::vector<std::string>> expected = {
      {"word/media/chart.xml", "", bytesHex("<c/>"), digest::sha256_hex("<c/>")},
      {"word/bad.xml", "a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFDd\U0001F642"},
      {"word/twice.xml", "\uFEFFx"},
  };
  EXPECT_EQ(plain(unpackParts(packageParts(parts))), expected);
}

TEST(PackageParts, Refusals) {
  std::string good = packageParts(partsOf({part({"word/document.xml", std::string(3000, 'x')})}));
  std::string truncated = good.substr(0, good.size() / 2);
  std::string damaged = good;
  // Inside the deflated data, past the local header and its 17-byte name.
  const size_t data = 30 + std::string("word/document.xml").size();
  damaged[data + 4] = static_cast<char>(damaged[data + 4] ^ 0x55);
  std::string badCentral = good;
  forgeSize(badCentral, 0, 2999, false, true);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a text file", "Hello, this is plain text and not a package at all."},
      {"nothing", ""},
      {"half an archive", truncated},
      {"damaged data", damaged},
      {"the central size disagrees", badCentral},
  };
  for (const Case& c : cases) EXPECT_EQ(unpackFailure(c.bytes), kNotOfficeDocument) << c.what;
}

// What other writers put in archives that read whole: local headers that
// disagree with the central directory where the central directory decides
// (version needed, date, a size the content then matches), two entries of
// one name, bytes after the end record. The parts come out in entry order,
// the duplicate included, as from any archive.
TEST(PackageParts, ReadableArchivesAreNotRefused) {
  const rt::Value parts = partsOf({part({"_rels/.rels", "<r/>"}), part({"word/main1.xml", std::string(300, 'a')}),
                                   part({"word/main2.xml", "<b/>"})});
  const std::string good = packageParts(parts);
  const std::vector<std::vector<std::string>> as_written = plain(parts);
  // Local header fields: version needed at 4, date at 12.
  auto local_field = [](std::string& zip, size_t offset, uint32_t value) {
    test_support::forgeField(zip, test_support::headerAt(zip, "PK\x03\x04", 1), offset, value, 2);
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> forge;
  };
  const Case cases[] = {
      {"a local header needs a later version", [&](std::string& z) { local_field(z, 4, 45); }},
      {"a local header has another date", [&](std::string& z) { local_field(z, 12, 0x5821); }},
      {"a local header records another size", [](std::string& z) { forgeSize(z, 1, 299, true, false); }},
      {"bytes after the end record", [](std::string& z) { z += "trailing bytes"; }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.forge(bytes);
    EXPECT_EQ(readBack(bytes), as_written) << c.what;
  }

  std::string twice = good;
  test_support::forgeName(twice, 2, "word/main1.xml");
  std::vector<std::vector<std::string>> expected = as_written;
  expected[2][0] = "word/main1.xml";
  EXPECT_EQ(readBack(twice), expected);
}

// An entry that cannot be read without being damaged (a compression method
// or an encryption the reader lacks: Deflate64, as Windows writes large
// entries, or a password) is left out
// when nothing in the package needs it; a relationships part, or a part a
// relationship names, that cannot be read still refuses the file.
TEST(PackageParts, UnreadableEntriesAreRefusedOnlyWhereTheRelationshipsNeedThem) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"t/officeDocument\" Target=\"/word/main.xml\"/></Relationships>";
  const std::string main_rels =
      "<Relationships><Relationship Id=\"r2\" Type=\"t/styles\" Target='../word/./styles.xml'/></Relationships>";
  const rt::Value parts = partsOf({part({"_rels/.rels", rels}), part({"word/main.xml", "<d/>"}),
                                   part({"word/_rels/main.xml.rels", main_rels}), part({"word/styles.xml", "<s/>"}),
                                   part({"customXml/item1.xml", "<c/>"}), part({"docProps/th.wmf", "x"})});
  const std::string good = packageParts(parts);
  // Header fields: flags at 6 (local) and 8 (central), method at 8 and 10.
  auto forge = [](std::string& zip, size_t entry, size_t local, size_t central, uint32_t value) {
    test_support::forgeField(zip, test_support::headerAt(zip, "PK\x03\x04", entry), local, value, 2);
    test_support::forgeField(zip, test_support::headerAt(zip, "PK\x01\x02", entry), central, value, 2);
  };
  auto method = [&](size_t entry) { return [=](std::string& z) { forge(z, entry, 8, 10, 9); }; };
  auto encrypted = [&](size_t entry) { return [=](std::string& z) { forge(z, entry, 6, 8, 0x0801); }; };
  std::vector<std::vector<std::string>> without_extra = plain(parts);
  without_extra.erase(without_extra.begin() + 4);
  without_extra.pop_back();  // a picture outside a media folder is never kept
  struct Case {
    const char* what;
    std::function<void(std::string&)> forge;
    std::vector<std::vector<std::string>> parts;
  };
  const Case cases[] = {
      {"an extra part in an unknown method", method(4), without_extra},
      {"an encrypted extra part", encrypted(4), without_extra},
      {"the main part in an unknown method", method(1), {{kNotOfficeDocument}}},
      {"a part that the main part's relationships name, encrypted", encrypted(3), {{kNotOfficeDocument}}},
      {"the package relationships in an unknown method", method(0), {{kNotOfficeDocument}}},
      {"a part's relationships, encrypted", encrypted(2), {{kNotOfficeDocument}}},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.forge(bytes);
    EXPECT_EQ(readBack(bytes), c.parts) << c.what;
  }
}

// Damaged data (bytes that do not match the entry's CRC) in a part that no
// relationship names leaves that part out; in a part a relationship names
// it refuses the file, as does damage in a package without relationships.
TEST(PackageParts, DamagedEntriesAreRefusedOnlyWhereTheRelationshipsNeedThem) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"t/officeDocument\" Target=\"word/main.xml\"/></Relationships>";
  const std::string body(3000, 'x');
  auto archive = [&](bool with_rels) {
    std::vector<rt::Value> list;
    if (with_rels) list.push_back(part({"_rels/.rels", rels}));
    list.push_back(part({"word/main.xml", body}));
    list.push_back(part({"customXml/item1.xml", body}));
    return packageParts(rt::Value::list(std::move(list)));
  };
  // Flips a byte inside the deflated data of entry `index`.
  auto damage = [](std::string zip, size_t index, size_t name_length) {
    size_t data = test_support::headerAt(zip, "PK\x03\x04", index) + 30 + name_length;
    zip[data + 4] = static_cast<char>(zip[data + 4] ^ 0x55);
    return zip;
  };
  const std::string extra = damage(archive(true), 2, std::string("customXml/item1.xml").size());
  EXPECT_EQ(readBack(extra), (std::vector<std::vector<std::string>>{{"_rels/.rels", rels}, {"word/main.xml", body}}));
  EXPECT_EQ(unpackFailure(damage(archive(true), 1, std::string("word/main.xml").size())), kNotOfficeDocument);
  EXPECT_EQ(unpackFailure(damage(archive(false), 1, std::string("customXml/item1.xml").size())), kNotOfficeDocument);
}

// A zip bomb: both headers record a small size, the data inflates far past
// it. Reading stops at the recorded size and the archive is refused.
TEST(PackageParts, ZipBombIsRefused) {
  std::string bomb = packageParts(partsOf({part({"word/document.xml", std::string(16 << 20, '\0')})}));
  ASSERT_LT(bomb.size(), 50000u);
  forgeSize(bomb, 0, 1000, true, true);
  EXPECT_EQ(unpackFailure(bomb), kNotOfficeDocument);
}

TEST(PackageParts, SizeLimits) {
  rt::Value parts = partsOf({part({"a.xml", std::string(600, 'a')}), part({"b/media/c", std::string(400, 'c')}),
                             part({"skipped.bin", std::string(5000, 's')})});
  std::string zip = packageParts(parts);
  EXPECT_EQ(unpackFailure(zip, {1000, 10}), "");
  EXPECT_EQ(unpackFailure(zip, {999, 10}), kDocumentTooLarge);
  EXPECT_EQ(unpackFailure(zip, {1000, 3}), "");
  EXPECT_EQ(unpackFailure(zip, {1000, 2}), kDocumentTooLarge);

  // Kept entries that record 209,715,201 bytes in all, refused before the
  // big one is read (its real content is one byte).
  std::string forged = packageParts(partsOf({part({"word/document.xml", "x"}), part({"word/media/big.png", "y"})}));
  forgeSize(forged, 1, 209715200, true, true);
  EXPECT_EQ(unpackFailure(forged), kDocumentTooLarge);
  forgeSize(forged, 1, 209715199, true, true);
  EXPECT_EQ(unpackFailure(forged), kNotOfficeDocument);  // within the limit, but the content disagrees
}

// Every kept entry's recorded size is counted before any is inflated: 150
// entries recording 100 MiB each are too large, though the first entry's
// content disagrees with its record and would have been refused as damaged.
TEST(PackageParts, RecordedSizesAreTestedBeforeInflating) {
  rt::ValueList entries;
  for (int i = 0; i < 150; ++i) entries.push_back(part({"xl/media/image" + std::to_string(i) + ".png", "00", "hex"}));
  std::string forged = packageParts(rt::Value::list(std::move(entries)));
  for (size_t i = 0; i < 150; ++i) forgeSize(forged, i, 100u << 20, true, true);
  EXPECT_EQ(unpackFailure(forged), kDocumentTooLarge);
}

// The growth of the process's peak resident size while `body` runs, in
// KiB, from the kernel's high-water mark reset first; -1 where it cannot be
// reset.
long peakGrowthKiB(const std::function<void()>& body) {
  auto field = [](const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
    return -1L;
  };
  malloc_trim(0);
  if (!(std::ofstream("/proc/self/clear_refs") << "5").flush()) return -1;
  const long before = field("VmRSS:");
  body();
  const long peak = field("VmHWM:");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

// The central directory's bounds, at the limits as given: the count, the
// directory's size, ZIP64 records and a count that the directory's headers
// exceed.
TEST(PackageParts, DirectoryLimits) {
  using test_support::storedArchive;
  const uint64_t directory = test_support::storedEntries(10).central.size();
  struct Case {
    const char* what;
    std::string bytes;
    UnpackLimits limits;
    size_t parts;  // read when not refused
    const char* refusal;
  };
  const Case cases[] = {
      {"entries at the limit", storedArchive(10), {1000, 10}, 10, ""},
      {"one entry more", storedArchive(11), {1000, 10}, 0, kDocumentTooLarge},
      {"a count of 5 over 11 entries", storedArchive(11, {.count = 5}), {1000, 10}, 0, kDocumentTooLarge},
      {"ZIP64 records at the limit", storedArchive(10, {.zip64 = true}), {1000, 10}, 10, ""},
      {"ZIP64 records over it", storedArchive(11, {.zip64 = true}), {1000, 10}, 0, kDocumentTooLarge},
      {"ZIP64 records counting 5 over 11 entries", storedArchive(11, {.count = 5, .zip64 = true}), {1000, 10}, 0,
       kDocumentTooLarge},
      {"the directory at its limit", storedArchive(10), {1000, 10, directory}, 10, ""},
      {"the directory over it", storedArchive(10), {1000, 10, directory - 1}, 0, kDocumentTooLarge},
      {"a recorded size past the directory's bytes", storedArchive(10, {.size = 1 << 20}), {}, 0, kNotOfficeDocument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unpackFailure(c.bytes, c.limits), c.refusal) << c.what;
    if (*c.refusal != '\0') continue;
    const rt::Value parts = unpackParts(c.bytes, c.limits);
    EXPECT_EQ(parts.items().size(), c.parts) << c.what;
  }
}

// An archive of many entries costs its refusal little beside its own size:
// 100,000 empty entries (10 MB), counted in ZIP64 records or
// in a count that wraps at 65,536, and the forgeries that would have the
// directory read whole are refused before libzip reads it, in under 16 MiB
// over what the process held, by either road.
TEST(PackageParts, ManyEntriesAreRefusedBeforeTheDirectoryIsRead) {
  const test_support::StoredEntries many = test_support::storedEntries(100000);
  const std::string emptyEnd = packageParts(rt::Value::list());
  const std::string wrapped = many.archive();
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;
  };
  const Case cases[] = {
      {"ZIP64 records", many.archive({.zip64 = true}), kDocumentTooLarge},
      {"a count that wraps", wrapped, kDocumentTooLarge},
      {"a count of 5", many.archive({.count = 5}), kDocumentTooLarge},
      {"ZIP64 records counting 5", many.archive({.count = 5, .zip64 = true}), kDocumentTooLarge},
      {"an empty archive's end record in the comment", many.archive({.comment = emptyEnd}), kDocumentTooLarge},
      {"an end record cut short after the real one", many.archive({.after = emptyEnd.substr(0, 12)}),
       kDocumentTooLarge},
      {"the end record cut short", wrapped.substr(0, wrapped.size() - 5), kNotOfficeDocument},
  };
  const std::string path = testing::TempDir() + "package_many_entries.docx";
  for (const Case& c : cases) {
    EXPECT_EQ(unpackFailure(c.bytes), c.refusal) << c.what;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    std::string fromFile;
    long grown = peakGrowthKiB([&] {
      try {
        unpackPartsFromFile(path);
      } catch (const FormatError& e) {
        fromFile = e.what();
      }
    });
    EXPECT_EQ(fromFile, c.refusal) << c.what;
    if (grown >= 0) {
      EXPECT_LT(grown, 16 << 10) << c.what;
    }
  }
  std::remove(path.c_str());
}

// The file road gives what the bytes road gives, and refuses alike.
TEST(PackageParts, FromFile) {
  auto file = [](const std::string& name, const std::string& bytes) {
    std::string path = testing::TempDir() + "package_file_" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  };
  auto failure = [](const std::string& path) -> std::string {
    try {
      unpackPartsFromFile(path);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  std::string picture(200000, '\x7f');
  rt::Value parts = partsOf({part({"word/document.xml", "<w:document/>"}), part({"word/media/a.png", bytesHex(picture), "hex"})});
  std::string zip = packageParts(parts);
  EXPECT_EQ(plain(unpackPartsFromFile(file("good.docx", zip))), plain(unpackParts(zip)));
  EXPECT_EQ(plain(unpackPartsFromFile(file("good.docx", zip)))[1][3], digest::sha256_hex(picture));

  std::string forged = zip;
  forgeSize(forged, 1, 209715200, true, true);
  EXPECT_EQ(failure(file("large.docx", forged)), kDocumentTooLarge);
  EXPECT_EQ(failure(file("empty.docx", "")), kNotOfficeDocument);
  EXPECT_EQ(failure(file("text.docx", "plain text")), kNotOfficeDocument);
  EXPECT_EQ(failure(file("half.docx", zip.substr(0, zip.size() / 2))), kNotOfficeDocument);
  std::string missing = testing::TempDir() + "package_file_missing.docx";
  EXPECT_EQ(failure(missing), "Could not read " + missing);
}

}  // namespace
}  // namespace storage
