// The central directory's bound, read from the archive's last bytes. libzip
// looks for the end record only where the largest comment would put it (the
// last 65,577 bytes), takes whichever complete record there gives it a
// readable directory, and prefers a ZIP64 end record when a locator
// precedes the end record; so every such record is tested here, not only
// the last one, and a record hidden in a comment or followed by a cut one
// is not missed. Records that libzip refuses outright (another disk, a
// directory that does not end before its end record) are passed over: they
// cost nothing. What is read is bounded: the tail, the locator and two
// ZIP64 records for each end record, and four directory limits in all for
// the directories walked.
#include "storage/package/internal/zip_directory.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storage::package_internal {

namespace {

constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kLocator = 20;
constexpr uint64_t kEnd64Record = 56;
constexpr uint64_t kCentralHeader = 46;
// libzip's window: an end record with the largest comment and a locator.
constexpr uint64_t kTail = kEndRecord + 65535 + kLocator;
constexpr std::string_view kEndSignature{"PK\x05\x06", 4};
constexpr std::string_view kLocatorSignature{"PK\x06\x07", 4};
constexpr std::string_view kEnd64Signature{"PK\x06\x06", 4};
constexpr std::string_view kCentralSignature{"PK\x01\x02", 4};

[[noreturn]] void tooLarge() { throw FormatError(kDocumentTooLarge); }

uint64_t little(std::string_view bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Ranges of a source, which stays open while this lives.
class SourceRanges {
 public:
  SourceRanges(zip_source_t* source, uint64_t size) : source_(source), size_(size) {
    if (zip_source_open(source) != 0) throw FormatError(kNotOfficeDocument);
  }
  ~SourceRanges() { zip_source_close(source_); }
  SourceRanges(const SourceRanges&) = delete;
  SourceRanges& operator=(const SourceRanges&) = delete;

  uint64_t size() const { return size_; }

  // The `length` bytes at `offset`; none when the source ends before them.
  std::optional<std::string> read(uint64_t offset, uint64_t length) {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    if (zip_source_seek(source_, static_cast<zip_int64_t>(offset), SEEK_SET) != 0)
      throw FormatError(kNotOfficeDocument);
    std::string out(static_cast<size_t>(length), '\0');
    for (size_t done = 0; done < out.size();) {
      zip_int64_t n = zip_source_read(source_, out.data() + done, out.size() - done);
      if (n <= 0) throw FormatError(kNotOfficeDocument);
      done += static_cast<size_t>(n);
    }
    return out;
  }

 private:
  zip_source_t* source_;
  uint64_t size_;
};

struct Directory {
  uint64_t count;  // the larger of the record's two counts
  uint64_t size;
  uint64_t offset;
  bool operator==(const Directory&) const = default;
};

// The entry headers the directory's bytes hold one after another, as libzip
// reads them, counted up to one past the limit.
uint64_t headersIn(std::string_view bytes, uint64_t limit) {
  uint64_t count = 0;
  for (size_t at = 0; at + kCentralHeader <= bytes.size() && bytes.substr(at, 4) == kCentralSignature;) {
    if (++count > limit) break;
    at += kCentralHeader + little(bytes, at + 28, 2) + little(bytes, at + 30, 2) + little(bytes, at + 32, 2);
  }
  return count;
}

// Tests the directories that the end records name. A directory is walked
// once however many records name it, and all the walks together read at
// most four directory limits: past that, records were made to be walked.
class Check {
 public:
  Check(SourceRanges& source, const UnpackLimits& limits) : source_(source), limits_(limits) {}

  // `end`: where the end record that names the directory starts.
  void directory(const Directory& directory, uint64_t end) {
    if (directory.count > limits_.maxEntries) tooLarge();
    if (directory.offset > end || directory.size > end - directory.offset) return;  // libzip refuses it
    if (directory.size > limits_.maxDirectoryBytes) tooLarge();
    for (const Directory& seen : walked_)
      if (seen.offset == directory.offset && seen.size == directory.size) return;
    walked_.push_back(directory);
    if (directory.size > 4 * limits_.maxDirectoryBytes - read_) tooLarge();
    read_ += directory.size;
    std::optional<std::string> bytes = source_.read(directory.offset, directory.size);
    if (bytes && headersIn(*bytes, limits_.maxEntries) > limits_.maxEntries) tooLarge();
  }

  // The end record at `at` of the tail read from `start`, and the ZIP64
  // end records it may stand for: the one its locator names and the one
  // just before the locator. Where one of those is found, the end record's
  // fields that only say "see the ZIP64 record" take that record's values.
  void endRecord(std::string_view tail, uint64_t start, size_t at) {
    if (little(tail, at + 4, 2) != 0 || little(tail, at + 6, 2) != 0) return;  // another disk
    const Directory own{std::max(little(tail, at + 8, 2), little(tail, at + 10, 2)), little(tail, at + 12, 4),
                        little(tail, at + 16, 4)};
    const uint64_t end = start + at;
    std::vector<Directory> zip64 = zip64Records(end);
    if (zip64.empty()) return directory(own, end);
    for (const Directory& wide : zip64) {
      directory(wide, end);
      directory({own.count == 0xFFFF ? wide.count : own.count, own.size == 0xFFFFFFFF ? wide.size : own.size,
                 own.offset == 0xFFFFFFFF ? wide.offset : own.offset},
                end);
    }
  }

 private:
  std::vector<Directory> zip64Records(uint64_t end) {
    std::vector<Directory> found;
    if (end < kLocator) return found;
    std::optional<std::string> locator = source_.read(end - kLocator, kLocator);
    if (!locator || std::string_view(*locator).substr(0, 4) != kLocatorSignature) return found;
    std::vector<uint64_t> places{little(*locator, 8, 8)};
    if (end - kLocator >= kEnd64Record) places.push_back(end - kLocator - kEnd64Record);
    for (uint64_t at : places) {
      std::optional<std::string> record = source_.read(at, kEnd64Record);
      if (!record || std::string_view(*record).substr(0, 4) != kEnd64Signature) continue;
      if (little(*record, 16, 4) != 0 || little(*record, 20, 4) != 0) continue;  // another disk
      Directory wide{std::max(little(*record, 24, 8), little(*record, 32, 8)), little(*record, 40, 8),
                     little(*record, 48, 8)};
      if (found.empty() || !(found.front() == wide)) found.push_back(wide);
    }
    return found;
  }

  SourceRanges& source_;
  const UnpackLimits& limits_;
  std::vector<Directory> walked_;
  uint64_t read_ = 0;
};

}  // namespace

void checkDirectory(zip_source_t* zip_source, uint64_t size, const UnpackLimits& limits) {
  SourceRanges source(zip_source, size);
  const uint64_t start = size > kTail ? size - kTail : 0;
  std::optional<std::string> tail = source.read(start, size - start);
  if (!tail) throw FormatError(kNotOfficeDocument);
  const std::string_view bytes(*tail);
  Check check(source, limits);
  for (size_t at = bytes.find(kEndSignature); at != std::string_view::npos; at = bytes.find(kEndSignature, at + 1)) {
    if (at + kEndRecord > bytes.size()) break;  // cut short: libzip cannot take it
    check.endRecord(bytes, start, at);
  }
}

}  // namespace storage::package_internal
