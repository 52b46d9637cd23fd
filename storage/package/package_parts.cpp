// Zip packages over libzip. Writing goes to an in-memory source that is kept
// past zip_close and read back. Reading opens the archive over the file or
// the bytes from its central directory, which alone decides each entry's
// name, method and sizes. libzip's stricter consistency check is not asked
// for: it refuses archives that read whole, as other writers make them (a
// local header with another version or date, two entries of one name, bytes
// after the end record). Safety does not rest on it: the entry count and the
// directory's size are tested on the raw end records before libzip reads
// the directory (zip_directory.cpp), the recorded sizes of all kept entries
// against the limits before any entry is inflated; then each entry's inflated bytes are counted and
// one that gives more or fewer than it records, or fails its CRC, is
// refused, so a forged size cannot make a small archive inflate without
// bound. Media are hashed and hex-encoded as they inflate, so the largest
// package costs about its hex, twice its media, in memory.
#include "storage/package/package_parts.h"

#include <zip.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "digest/digest.h"
#include "storage/package/internal/zip_directory.h"
#include "document/records/generated/values.h"
#include "value/part_name.h"
#include "value/pool.h"
#include "value/runtime.h"
#include "value/value.h"

namespace storage {

namespace {
namespace package_part = velmar::rec::package_part;

constexpr zip_uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr zip_uint16_t kDosMidnight = 0;
constexpr zip_uint32_t kRegularFile0644 = 0100644u << 16;  // Unix mode in the high half
constexpr size_t kReadChunk = 65536;
// The end-of-central-directory record of an archive without entries.
constexpr std::string_view kEmptyArchive{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

[[noreturn]] void notOffice() { throw FormatError(kNotOfficeDocument); }
[[noreturn]] void tooLarge() { throw FormatError(kDocumentTooLarge); }
[[noreturn]] void invalidPart() { throw rt::ArgumentError("Invalid package part"); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD, as the
// Unicode standard recommends.
std::string decodeLenient(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      appendReplacement(out);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need && i + j < in.size(); ++j) {
      const auto c = static_cast<unsigned char>(in[i + j]);
      if (c < (j == 1 ? low : 0x80) || c > (j == 1 ? high : 0xBF)) break;
    }
    if (j == need + 1) {
      out.append(in.substr(i, j));
    } else {
      appendReplacement(out);
    }
    i += j;
  }
  return out;
}

const rt::Value& partItem(const rt::Value& part, size_t i) {
  if (!part.is_list() || i >= part.items().size() || !part.items()[i].is_text()) invalidPart();
  return part.items()[i];
}

// Closes the archive on every path out of unpackParts.
struct Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

struct Entry {
  zip_file_t* file = nullptr;
  ~Entry() {
    if (file != nullptr) zip_fclose(file);
  }
};

// An entry that becomes a part, with the size the archive records for it.
// `unreadable`: its compression or encryption is one this reader lacks, so
// it can be read only if nothing needs it.
struct Kept {
  zip_uint64_t index;
  std::string name;
  uint64_t size;
  bool media;
  bool unreadable;
};

// Opens the archive over its source (taken over in every case) once its
// end records pass the directory's bounds. Fewer bytes than an empty
// archive's are no archive; libzip would take an empty file for an empty
// one. `path` names the file of a file source, for the failure to read it.
void openArchive(Archive& archive, zip_source_t* source, const std::string* path, const UnpackLimits& limits) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0) {
    int code = zip_error_code_zip(zip_source_error(source));
    zip_source_free(source);
    if (path != nullptr && (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ))
      throw std::runtime_error("Could not read " + *path);
    notOffice();
  }
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size < kEmptyArchive.size()) {
    zip_source_free(source);
    notOffice();
  }
  try {
    package_internal::checkDirectory(source, stat.size, limits);
  } catch (...) {
    zip_source_free(source);
    throw;
  }
  zip_error_t error;
  zip_error_init(&error);
  archive.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive.zip == nullptr) {
    zip_source_free(source);
    notOffice();
  }
}

// The kept entries in archive order, every one's recorded size counted
// against the limit before any content is read.
std::vector<Kept> keptEntries(zip_t* zip, const UnpackLimits& limits) {
  zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0) notOffice();
  if (static_cast<uint64_t>(count) > limits.maxEntries) tooLarge();
  std::vector<Kept> kept;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(zip, i, 0, &stat) != 0) notOffice();
    if ((stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) notOffice();
    std::string_view name(stat.name);
    if (!rt::utf8_valid(name)) notOffice();
    if (name.empty() || name.back() == '/') continue;  // a directory
    bool media = name.find("/media/") != std::string_view::npos;
    if (!media && !name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    if (stat.size > limits.maxBytes - total) tooLarge();
    total += stat.size;
    bool unreadable = ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 &&
                       !zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0)) ||
                      ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE);
    kept.push_back({i, std::string(name), stat.size, media, unreadable});
  }
  return kept;
}

// Hands the entry's content to `sink` a chunk at a time. The content must be
// exactly `recorded` bytes: reading stops at the first byte beyond it, and
// goes on to the end so that libzip checks the CRC.
template <class Sink>
void readEntry(zip_t* zip, zip_uint64_t index, uint64_t recorded, Sink&& sink) {
  Entry entry;
  entry.file = zip_fopen_index(zip, index, 0);
  if (entry.file == nullptr) notOffice();
  char buffer[kReadChunk];
  uint64_t done = 0;
  for (;;) {
    zip_int64_t n = zip_fread(entry.file, buffer, sizeof buffer);
    if (n < 0) notOffice();
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > recorded - done) notOffice();
    sink(std::string_view(buffer, static_cast<size_t>(n)));
    done += static_cast<uint64_t>(n);
  }
  if (done != recorded) notOffice();
}

// Huge pages for a large block about to be written through: a fault per
// 2 MiB instead of per 4 KiB, which is most of the cost of a picture's hex.
void adviseHuge(char* block, size_t size) {
  constexpr uintptr_t kPage = 4096;
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(block) + size;
  if (end > start + rt::pool::kHugeBlock) rt::pool::advise_huge(reinterpret_cast<void*>(start), end - start);
}

struct FreeBlock {
  void operator()(void* block) const noexcept { std::free(block); }
};

// [name, "", hex, SHA-256 hex]. The hex is written chunk by chunk straight
// into the text's own block and the digest follows the same chunks, so a
// picture is never held whole in memory beside its hex.
rt::Value mediaPart(zip_t* zip, const Kept& entry) {
  const size_t length = static_cast<size_t>(entry.size) * 2;
  std::unique_ptr<void, FreeBlock> block(std::malloc(rt::kTextHeader + length));
  if (!block) throw std::bad_alloc();
  char* out = static_cast<char*>(block.get()) + rt::kTextHeader;
  adviseHuge(out, length);
  digest::Sha256Stream sha;
  readEntry(zip, entry.index, entry.size, [&](std::string_view chunk) {
    sha.add(chunk);
    rt::hex_to(chunk, out);
    out += chunk.size() * 2;
  });
  rt::Value hex = rt::Value::text_adopt(block.release(), length, length);
  return rt::Value::list({rt::Value::text(entry.name), rt::Value::text(""), std::move(hex),
                          rt::Value::text(digest::hex(sha.finish()))});
}

// [name, text]: lenient UTF-8 without one leading byte order mark.
rt::Value xmlPart(zip_t* zip, const Kept& entry) {
  std::string content;
  content.reserve(static_cast<size_t>(entry.size));
  readEntry(zip, entry.index, entry.size, [&](std::string_view chunk) { content.append(chunk); });
  std::string text = decodeLenient(content);
  if (std::string_view(text).starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return rt::Value::list({rt::Value::text(entry.name), rt::Value::text(std::move(text))});
}

// The values of the Target attributes in a relationships part, with the
// five predefined entities read. A scan, not a parse: it may find more
// names than the part gives, which only keeps more entries needed.
std::vector<std::string> relationshipTargets(std::string_view xml) {
  std::vector<std::string> out;
  constexpr std::string_view kBlank = " \t\r\n";
  for (size_t from = 0, at; (at = xml.find("Target", from)) != std::string_view::npos;) {
    from = at + 6;
    if (at == 0 || kBlank.find(xml[at - 1]) == std::string_view::npos) continue;
    size_t i = at + 6;
    while (i < xml.size() && kBlank.find(xml[i]) != std::string_view::npos) ++i;
    if (i >= xml.size() || xml[i] != '=') continue;
    ++i;
    while (i < xml.size() && kBlank.find(xml[i]) != std::string_view::npos) ++i;
    if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) continue;
    size_t end = xml.find(xml[i], i + 1);
    if (end == std::string_view::npos) break;
    std::string value;
    for (size_t k = i + 1; k < end; ++k) {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool entity = false;
      for (const auto& [spelled, c] : kEntities) {
        if (xml.substr(k, spelled.size()) != spelled) continue;
        value += c;
        k += spelled.size() - 1;
        entity = true;
        break;
      }
      if (!entity) value += xml[k];
    }
    out.push_back(std::move(value));
    from = end + 1;
  }
  return out;
}

// The parts that the package's relationships name, each joined to its
// folder; a relationships part is always needed. Refuses the file when a
// relationships part cannot be read.
std::set<std::string> neededParts(zip_t* zip, const std::vector<Kept>& kept) {
  std::set<std::string> needed;
  for (const Kept& entry : kept) {
    if (!entry.name.ends_with(".rels")) continue;
    if (entry.unreadable) notOffice();
    size_t rels = entry.name.rfind("_rels/");
    std::string_view folder = std::string_view(entry.name).substr(0, rels == std::string::npos ? 0 : rels);
    rt::Value part = xmlPart(zip, entry);
    for (const std::string& target : relationshipTargets(package_part::content(part).text_view()))
      needed.insert(rt::part_name_joined(folder, target));
  }
  return needed;
}

// Leaves out the entries that cannot be read when nothing needs them: a
// relationships part is always needed, and so is every part a relationship
// of a readable relationships part names. Refuses the file when a needed
// entry cannot be read.
void dropUnneeded(zip_t* zip, std::vector<Kept>& kept) {
  bool any = false;
  for (const Kept& entry : kept) any = any || entry.unreadable;
  if (!any) return;
  std::set<std::string> needed = neededParts(zip, kept);
  std::vector<Kept> readable;
  for (Kept& entry : kept) {
    if (!entry.unreadable) {
      readable.push_back(std::move(entry));
    } else if (needed.count(entry.name) != 0) {
      notOffice();
    }
  }
  kept = std::move(readable);
}

rt::Value partsOf(Archive& archive, const UnpackLimits& limits) {
  rt::Value parts = rt::Value::list();
  std::vector<Kept> kept = keptEntries(archive.zip, limits);
  dropUnneeded(archive.zip, kept);
  // An entry whose data is damaged (a CRC or size that its bytes do not
  // match) is left out as an unreadable one is, when the package has its
  // relationships and none of them names the entry; otherwise it refuses
  // the file.
  std::optional<std::set<std::string>> needed;
  for (const Kept& entry : kept) {
    try {
      parts.items().push_back(entry.media ? mediaPart(archive.zip, entry) : xmlPart(archive.zip, entry));
    } catch (const FormatError&) {
      if (entry.name.ends_with(".rels")) throw;
      bool has_relationships = false;
      for (const Kept& k : kept) has_relationships = has_relationships || k.name == "_rels/.rels";
      if (!has_relationships) throw;
      if (!needed) needed = neededParts(archive.zip, kept);
      if (needed->count(entry.name) != 0) throw;
    }
  }
  return parts;
}

}  // namespace

std::string bytesHex(std::string_view bytes) { return digest::hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

std::string hexBytes(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) throw FormatError("Invalid hexadecimal digits \"" + std::string(hex.substr(i, 2)) + "\"");
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string packageParts(const rt::Value& parts) {
  if (!parts.is_list()) invalidPart();
  if (parts.items().empty()) return std::string(kEmptyArchive);
  // Contents outlive zip_close, which compresses them; a deque keeps them in place.
  std::deque<std::string> contents;
  for (const rt::Value& part : parts.items()) {
    const rt::Value& content = partItem(part, package_part::kContent);
    bool hex = part.items().size() > package_part::kEncoding && package_part::encoding(part).is_text() &&
               package_part::encoding(part).text_view() == "hex";
    contents.push_back(hex ? hexBytes(content.text_view()) : std::string(content.text_view()));
    if (partItem(part, package_part::kPath).text_view().empty()) invalidPart();
  }

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw FormatError("Could not make the package");
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    zip_source_free(buffer);
    throw FormatError("Could not make the package");
  }
  zip_source_keep(buffer);
  auto fail = [&](const std::string& message) {
    zip_discard(zip);
    zip_source_free(buffer);
    throw FormatError(message);
  };
  for (size_t i = 0; i < contents.size(); ++i) {
    std::string name(partItem(parts.items()[i], package_part::kPath).text_view());
    zip_source_t* source = zip_source_buffer(zip, contents[i].data(), contents[i].size(), 0);
    if (source == nullptr) fail("Could not make the package");
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      fail("Could not add the package part " + name);
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip, at, ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_dostime(zip, at, kDosMidnight, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0)
      fail("Could not add the package part " + name);
  }
  if (zip_close(zip) != 0) fail("Could not make the package");

  std::string out;
  zip_stat_t stat;
  if (zip_source_open(buffer) != 0) {
    zip_source_free(buffer);
    throw FormatError("Could not make the package");
  }
  bool read = zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0;
  if (read) {
    out.resize(stat.size);
    read = zip_source_read(buffer, out.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (!read) throw FormatError("Could not make the package");
  return out;
}

rt::Value unpackParts(std::string_view bytes, const UnpackLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (source == nullptr) notOffice();
  Archive archive;
  openArchive(archive, source, nullptr, limits);
  return partsOf(archive, limits);
}

rt::Value unpackPartsFromFile(const std::string& path, const UnpackLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);  // -1: to the end
  zip_error_fini(&error);
  if (source == nullptr) throw std::runtime_error("Could not read " + path);
  Archive archive;
  openArchive(archive, source, &path, limits);
  return partsOf(archive, limits);
}

}  // namespace storage
