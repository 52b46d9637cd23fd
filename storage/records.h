// Item records: the one text form in which every store keeps an item, its
// revision and the identifier rule. A record text is the notation text of
// {"record": {"version": 1, "id", "revision", "parent", "source"[, "deleted"]}},
// keys in that order, no header line. The reader refuses any field of the
// wrong kind, so a StoredItem always holds texts where texts belong.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace storage {

// What a local store's read returns: a live item or a tombstone.
struct StoredItem {
  std::string id;
  std::string revision;
  std::optional<std::string> parent;  // the revision this record replaced; none on a first write
  std::string source;                 // a tombstone keeps the last source
  bool deleted = false;

  bool operator==(const StoredItem&) const = default;
};

// The record text. Texts must be UTF-8; raises ui::UiError (argument) when
// one is not, or when the notation's codec refuses the value.
std::string record(std::string_view id, std::string_view revision, const std::optional<std::string>& parent,
                   std::string_view source, bool deleted = false);
// For a long source, the record text before and after it: `before`, the
// source quoted as text::append_quoted quotes it, then `after` is record()'s
// text, so that a writer may put the source in a slice at a time
// (text::append_escaped between two quotes). None for a short source, whose
// record is record()'s alone. The same checks as record().
struct RecordAround {
  std::string before, after;
};
std::optional<RecordAround> recordAround(std::string_view id, std::string_view revision,
                                         const std::optional<std::string>& parent, std::string_view source,
                                         bool deleted = false);

// Parses a record text. A text the notation cannot parse fails with its
// rt::ProgramError; a wrong version or a field of the wrong kind with
// ui::UiError "Unsupported workspace record"; a missing field with a
// ui::UiError that names it.
StoredItem readRecord(std::string_view text);

// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string revisionOf(std::string_view text);

// The revision of a tombstone: revisionOf("deleted\n" + expected + "\n" + source),
// with an empty text for no expected revision.
std::string tombstoneRevision(const std::optional<std::string>& expected, std::string_view source);

// 1 to 80 ASCII letters, digits, "_" or "-"; otherwise raises ui::UiError
// (argument) "Invalid item identifier". Generated identifiers such as
// "item-" with 16 or 32 hex digits, "folder-…" and "row-…" all fit.
void checkId(std::string_view id);
bool isValidId(std::string_view id) noexcept;

}  // namespace storage
