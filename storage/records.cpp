// Item records over the notation: the writer builds the record's value nodes
// and formats them (the codec checks the value first); the reader parses the
// text and takes each field only when its node has the kind the record
// defines, so no later comparison meets a number where a text belongs.
#include "storage/records.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "digest/digest.h"
#include "notation/text.h"
#include "platform/json_value.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace storage {

namespace {

constexpr const char* kUnsupported = "Unsupported workspace record";
constexpr size_t kMaxIdLength = 80;

[[noreturn]] void unsupported() { throw ui::UiError(kUnsupported); }

void requireUtf8(std::string_view text) {
  if (!rt::utf8_valid(text)) throw ui::UiError("Item text is not valid UTF-8", ui::UiError::Kind::Argument);
}

rt::Value keyed(std::string_view key, rt::Value value) { return rt::node::pair(rt::node::text(key), std::move(value)); }

// The fields of the record map by key text; a later entry of the same key
// wins, as a map built from the entries would have it.
struct Fields {
  static constexpr std::array<std::string_view, 6> kNames{"version", "id", "revision", "parent", "source", "deleted"};
  std::array<const rt::Value*, 6> nodes{};

  const rt::Value* get(std::string_view name) const {
    for (size_t i = 0; i < kNames.size(); ++i)
      if (kNames[i] == name) return nodes[i];
    return nullptr;
  }
};

Fields collect(const rt::Value& recordMap) {
  Fields fields;
  for (const rt::Value& pair : rt::node::map_pairs(recordMap)) {
    const rt::Value& key = rt::node::pair_key(pair);
    if (!rt::node::is(key, rt::node::NodeKind::Text)) continue;
    std::string_view name = rt::node::payload(key).text_view();
    for (size_t i = 0; i < Fields::kNames.size(); ++i)
      if (Fields::kNames[i] == name) fields.nodes[i] = &rt::node::pair_value(pair);
  }
  return fields;
}

const rt::Value& required(const Fields& fields, std::string_view name) {
  const rt::Value* node = fields.get(name);
  if (node == nullptr) throw ui::UiError("Workspace record has no \"" + std::string(name) + "\"");
  return *node;
}

std::string textField(const Fields& fields, std::string_view name) {
  const rt::Value& node = required(fields, name);
  if (!rt::node::is(node, rt::node::NodeKind::Text)) unsupported();
  return std::string(rt::node::payload(node).text_view());
}

// A map layout whose flag keeps the entries in the order given (the
// formatter sorts them by key otherwise); `valueLayouts` by position, null
// past its end.
rt::Value writtenOrder(const rt::ValueList& pairs, std::vector<rt::Value> valueLayouts) {
  rt::ValueList entries;
  for (size_t i = 0; i < pairs.size(); ++i) {
    rt::Value valueLayout = i < valueLayouts.size() ? std::move(valueLayouts[i]) : rt::Value();
    entries.emplace_back(text::make_entry_layout(rt::node::payload(rt::node::pair_key(pairs[i])),
                                                 std::move(valueLayout), rt::Value::list(), rt::Value()));
  }
  return text::make_map_layout(rt::Value::list(std::move(entries)), rt::Value::list(), true);
}

}  // namespace

namespace {

std::string formatted(std::string_view id, std::string_view revision, const std::optional<std::string>& parent,
                      std::string_view source, bool deleted) {
  rt::ValueList fields;
  fields.emplace_back(keyed("version", rt::node::integer(1)));
  fields.emplace_back(keyed("id", rt::node::text(id)));
  fields.emplace_back(keyed("revision", rt::node::text(revision)));
  fields.emplace_back(keyed("parent", parent ? rt::node::text(*parent) : rt::node::null()));
  fields.emplace_back(keyed("source", rt::node::text(source)));
  if (deleted) fields.emplace_back(keyed("deleted", rt::node::boolean(true)));
  rt::Value recordLayout = writtenOrder(fields, {});
  rt::Value recordMap = rt::node::map(std::move(fields));
  rt::ValueList root;
  root.emplace_back(keyed("record", std::move(recordMap)));
  rt::Value rootLayout = writtenOrder(root, {std::move(recordLayout)});
  try {
    rt::Value document = text::make_document(rt::Value(), rt::Value(), rt::node::map(std::move(root)),
                                             std::move(rootLayout), rt::Value::list());
    return std::string(text::format(document).text_view());
  } catch (const rt::ArgumentError& e) {
    throw ui::UiError(e.message(), ui::UiError::Kind::Argument);
  }
}

// A source this long is written past any one-line form, as the stand-in is.
constexpr size_t kSplicedSource = 1024;

void requireUtf8(std::string_view id, std::string_view revision, const std::optional<std::string>& parent,
                 std::string_view source) {
  requireUtf8(id);
  requireUtf8(revision);
  requireUtf8(source);
  if (parent) requireUtf8(*parent);
}

// A long source (a database item's is tens of megabytes) goes where a
// stand-in was formatted (text::splice_long, text::around_long), so that
// it is not carried through a value and the formatter.
std::optional<std::string> withStandIn(std::string_view id, std::string_view revision,
                                       const std::optional<std::string>& parent, std::string_view source,
                                       bool deleted) {
  if (source.size() < kSplicedSource) return std::nullopt;
  return formatted(id, revision, parent, text::stand_in(), deleted);
}

}  // namespace

std::string record(std::string_view id, std::string_view revision, const std::optional<std::string>& parent,
                   std::string_view source, bool deleted) {
  requireUtf8(id, revision, parent, source);
  if (std::optional<std::string> made = withStandIn(id, revision, parent, source, deleted)) {
    if (std::optional<std::string> spliced = text::splice_long(*made, source)) return std::move(*spliced);
  }
  return formatted(id, revision, parent, source, deleted);
}

std::optional<RecordAround> recordAround(std::string_view id, std::string_view revision,
                                         const std::optional<std::string>& parent, std::string_view source,
                                         bool deleted) {
  requireUtf8(id, revision, parent, source);
  std::optional<std::string> made = withStandIn(id, revision, parent, source, deleted);
  if (!made) return std::nullopt;
  std::optional<text::AroundLong> found = text::around_long(*made);
  if (!found) return std::nullopt;
  return RecordAround{std::string(found->before), std::string(found->after)};
}

namespace {

StoredItem readParsed(std::string_view text) {
  rt::Value document = text::parse(text);
  const rt::Value& root = text::document_root(document);
  if (!rt::node::is(root, rt::node::NodeKind::Map)) unsupported();
  const rt::Value* recordMap = rt::node::map_find(root, "record");
  if (recordMap == nullptr) throw ui::UiError("Workspace record has no \"record\" entry");
  if (!rt::node::is(*recordMap, rt::node::NodeKind::Map)) unsupported();

  Fields fields = collect(*recordMap);
  const rt::Value& version = required(fields, "version");
  if (!rt::node::is(version, rt::node::NodeKind::Int) || rt::node::payload(version).text_view() != "1") unsupported();

  StoredItem item;
  if (const rt::Value* deleted = fields.get("deleted")) {
    if (!rt::node::is(*deleted, rt::node::NodeKind::Bool)) unsupported();
    item.deleted = rt::node::payload(*deleted).as_bool();
  }
  item.id = textField(fields, "id");
  item.revision = textField(fields, "revision");
  const rt::Value& parent = required(fields, "parent");
  if (rt::node::is(parent, rt::node::NodeKind::Text)) {
    item.parent = std::string(rt::node::payload(parent).text_view());
  } else if (!rt::node::is(parent, rt::node::NodeKind::Null)) {
    unsupported();
  }
  item.source = textField(fields, "source");
  return item;
}

// A quoted text from just past its opening quote, as append_quoted spells
// it: the text and where its closing quote stands. Only those spellings
// are read (the escapes \" \\ \t \r, every other byte as it is, never a
// raw tab or carriage return), so the bytes are the quoting of the text
// read; anything else gives nothing.
std::optional<std::pair<std::string, size_t>> unquoted(std::string_view s, size_t from) {
  std::string out;
  size_t copied = from;
  for (size_t i = from;;) {
    i = rt::speed::find_json_escape_in_words(s, i);
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && s[i] != '"' && s[i] != '\\') ++i;
    if (i >= s.size()) return std::nullopt;
    const char c = s[i];
    if (c == '"') {
      out.append(s.substr(copied, i - copied));
      return std::pair{std::move(out), i};
    }
    if (c == '\t' || c == '\r') return std::nullopt;
    if (c != '\\') {
      ++i;  // a line feed or another control byte, as it is
      continue;
    }
    if (i + 1 >= s.size()) return std::nullopt;
    char decoded;
    switch (s[i + 1]) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case 't': decoded = '\t'; break;
      case 'r': decoded = '\r'; break;
      default: return std::nullopt;
    }
    if (out.empty()) out.reserve(s.size() - from);
    out.append(s.substr(copied, i - copied));
    out.push_back(decoded);
    i += 2;
    copied = i;
  }
}

// A record that record() wrote around a long source, read without parsing
// the source: the record with an empty source is parsed, and the text must
// be exactly what record() writes for its fields and the source read.
std::optional<StoredItem> readLong(std::string_view text) {
  constexpr std::string_view kSourceKey = "\n  source   \"";
  const size_t key = text.substr(0, 4096).find(kSourceKey);
  if (key == std::string_view::npos) return std::nullopt;
  const size_t from = key + kSourceKey.size();
  std::optional<std::pair<std::string, size_t>> source = unquoted(text, from);
  if (!source || source->first.size() < kSplicedSource) return std::nullopt;
  const size_t closing = source->second;
  std::string shell(text.substr(0, from));
  shell.append(text.substr(closing));
  StoredItem item;
  try {
    item = readParsed(shell);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!item.source.empty()) return std::nullopt;
  std::optional<std::string> made = withStandIn(item.id, item.revision, item.parent, source->first, item.deleted);
  std::optional<text::AroundLong> around = made ? text::around_long(*made) : std::nullopt;
  if (!around || text.substr(0, from - 1) != around->before || text.substr(closing + 1) != around->after) {
    return std::nullopt;
  }
  item.source = std::move(source->first);
  return item;
}

}  // namespace

// A long source is read straight from the record's text when the record is
// as record() writes it; any other record is parsed whole.
StoredItem readRecord(std::string_view text) {
  if (!rt::utf8_valid(text)) unsupported();
  if (std::optional<StoredItem> item = readLong(text)) return std::move(*item);
  return readParsed(text);
}

std::string revisionOf(std::string_view text) { return digest::sha256_hex(text); }

std::string tombstoneRevision(const std::optional<std::string>& expected, std::string_view source) {
  std::string text = "deleted\n";
  if (expected) text += *expected;
  text += '\n';
  text += source;
  return revisionOf(text);
}

bool isValidId(std::string_view id) noexcept {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void checkId(std::string_view id) {
  if (!isValidId(id)) throw ui::UiError("Invalid item identifier", ui::UiError::Kind::Argument);
}

}  // namespace storage
