// DatabaseModel's commands and the base64 form of the engine image.
#include "editors/database/database_model.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "document/records/generated/database.h"
#include "document/velmar.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/runtime.h"

namespace editors {

namespace {

using rt::Value;

namespace item_fields = velmar::db_args::item_fields;
namespace view_fields = velmar::db_args::view_fields;

std::string textOf(const Value& v) { return std::string(rt::r_text(v).text_view()); }

Value library(const char* command, Value arguments) {
  return velmar::run(Value::list({Value::text(command), Value(), std::move(arguments)}));
}
Value dispatch(const char* command, Value arguments) {
  return velmar::f_velmar(Value::list({Value::text(command), Value(), std::move(arguments)}));
}

Value parsed(const std::string& source) { return text::parse(source); }
Value rootOf(const Value& document) {
  return rt::item_at(rt::item_at(document, text::document_slot::kRoot), text::root_slot::kNode);
}
// The document with its root value replaced and its root layout dropped.
std::string formatWithRoot(const Value& document, const Value& root) {
  rt::ValueList parts = rt::r_list(document).items();
  parts[text::document_slot::kRoot] = Value::list({root, Value()});
  return std::string(rt::r_text(text::format(Value::list(std::move(parts)))).text_view());
}

// The frame of a parsed item source: its identity and title kept, its image
// a lone "=", which no base64 reader takes for an image.
std::string frameOfParsed(const Value& document) {
  const Value& root = rootOf(document);
  Value answer = DatabaseModel::readItemAnswer(root);
  Value framed = dispatch("db-item", Value::list({root, item_fields::identity(answer), item_fields::title(answer),
                                                  Value::text("=")}));
  return formatWithRoot(document, framed);
}

}  // namespace

std::string DatabaseModel::sql(const std::string& action, const Value& arguments) {
  return textOf(library("db-sql", Value::list({Value::text(action), arguments})));
}

namespace {

std::string formattedItem(const std::optional<std::string>& source, const std::string& itemId, const std::string& title,
                          std::string_view image) {
  Value document = parsed(source.value_or(std::string(kWorkspaceHeader) + "\n"));
  Value root = dispatch("db-item", Value::list({rootOf(document), Value::text(itemId), Value::text(title), Value::text(image)}));
  return formatWithRoot(document, root);
}

// An image this long is written past any one-line form, as the stand-in is.
constexpr size_t kSplicedImage = 1024;

}  // namespace

// A long image is spliced in where a stand-in was formatted
// (text::splice_long), so that it is not carried through the document's
// value and its formatting.
std::string DatabaseModel::itemSource(const std::optional<std::string>& source, const std::string& itemId,
                                      const std::string& title, std::string_view image) {
  if (image.size() >= kSplicedImage) {
    if (auto spliced = text::splice_long(formattedItem(source, itemId, title, text::stand_in()), image)) {
      return std::move(*spliced);
    }
  }
  return formattedItem(source, itemId, title, image);
}

std::string DatabaseModel::itemFrame(const std::string& source) { return frameOfParsed(parsed(source)); }

DatabaseItemFields DatabaseModel::readItem(const std::string& source) {
  Value fields = readItemAnswer(source);
  return {textOf(item_fields::identity(fields)), titleOf(fields), std::string(imageOf(fields))};
}

Value DatabaseModel::readItemAnswer(const std::string& source) { return readItemAnswer(rootOf(parsed(source))); }

Value DatabaseModel::readItemAnswer(const Value& root) { return dispatch("db-item-read", Value::list({root})); }

std::string DatabaseModel::titleOf(const Value& answer) { return textOf(item_fields::title(answer)); }

std::string_view DatabaseModel::imageOf(const Value& answer) {
  return rt::r_text(item_fields::image(answer)).text_view();
}

Value DatabaseModel::readItemImage(const std::string& source) {
  Value document = parsed(source);
  return readItemImage(rootOf(document), document);
}

Value DatabaseModel::readItemImage(const Value& root, const Value& parsed) {
  Value answer = readItemImage(root);
  rt::ValueList items = rt::r_list(answer).items();
  items.push_back(Value::text(frameOfParsed(parsed)));
  return Value::list(std::move(items));
}

std::optional<std::string> DatabaseModel::frameOf(const Value& answer) {
  const rt::ValueList& items = rt::r_list(answer).items();
  if (items.size() < 4 || !items[3].is_text()) return std::nullopt;
  return std::string(items[3].text_view());
}

Value DatabaseModel::readItemImage(const Value& root) {
  Value answer = readItemAnswer(root);
  return Value::list({item_fields::identity(answer), item_fields::title(answer), base64DecodeBytes(imageOf(answer))});
}

const Value& DatabaseModel::imageBytesOf(const Value& answer) { return rt::r_bytes(item_fields::image(answer)); }

std::string DatabaseModel::viewSource(const std::string& name, const Value& browse, const std::string& databaseId) {
  Value document = parsed(std::string(kWorkspaceHeader) + "\nitem {}");
  Value root = dispatch("db-view", Value::list({Value::text(name), browse, Value::text(databaseId)}));
  return formatWithRoot(document, root);
}

SavedViewFields DatabaseModel::readView(const std::string& source) {
  Value fields = dispatch("db-view-read", Value::list({rootOf(parsed(source))}));
  return {textOf(view_fields::title(fields)), textOf(view_fields::query(fields)),
          textOf(view_fields::database(fields))};
}

std::string DatabaseModel::readQuery(const std::string& query) {
  return textOf(library("db-read-query", Value::list({Value::text(query)})));
}

Value DatabaseResults::arguments(const std::string& targetSubject, const std::string& snapshotTitle) const {
  rt::ValueList columnPairs, rowValues;
  for (const ReportColumn& column : columns) {
    columnPairs.push_back(Value::list({Value::text(column.name), Value::text(column.typeOid)}));
  }
  for (size_t i = 0; i < rows.size() && i < 200; ++i) {
    rt::ValueList cells;
    for (const auto& cell : rows[i]) cells.push_back(cell ? Value::text(*cell) : Value());
    rowValues.push_back(Value::list(std::move(cells)));
  }
  return Value::list({Value::text(targetSubject), Value::text(snapshotTitle), Value::list(std::move(columnPairs)),
                      Value::list(std::move(rowValues)), Value::text(query), Value::text(database)});
}

namespace {

size_t base64Size(std::string_view bytes) { return (bytes.size() + 2) / 3 * 4; }

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two letters of each 12 bits.
constexpr auto kLetterPairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return pairs;
}();

// Writes the base64Size(bytes) letters of the bytes at `text`, for an image
// of tens of megabytes straight into the block that keeps them: three bytes
// to four letters, the last one or two bytes padded with "=".
void base64Into(std::string_view bytes, char* text) {
  auto byteAt = [&](size_t at) { return uint32_t(static_cast<unsigned char>(bytes[at])); };
  size_t out = 0, at = 0;
  for (; at + 3 <= bytes.size(); at += 3, out += 4) {
    const uint32_t group = byteAt(at) << 16 | byteAt(at + 1) << 8 | byteAt(at + 2);
    std::memcpy(text + out, kLetterPairs[group >> 12].data(), 2);
    std::memcpy(text + out + 2, kLetterPairs[group & 4095].data(), 2);
  }
  if (const size_t left = bytes.size() - at; left > 0) {
    const uint32_t group = byteAt(at) << 16 | (left == 2 ? byteAt(at + 1) << 8 : 0);
    text[out] = kAlphabet[group >> 18];
    text[out + 1] = kAlphabet[group >> 12 & 63];
    text[out + 2] = left == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text[out + 3] = '=';
  }
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string text(base64Size(bytes), '=');
  base64Into(bytes, text.data());
  return text;
}

Value base64EncodeText(std::string_view bytes) {
  const size_t length = base64Size(bytes);
  void* block = std::malloc(rt::kTextHeader + length);
  if (!block) throw std::bad_alloc();
  base64Into(bytes, static_cast<char*>(block) + rt::kTextHeader);
  return Value::text_adopt(block, length, length);
}

namespace {

[[noreturn]] void refuseBase64() { rt::fail("The database image is not valid base64"); }

// How many bytes the text stands for; refuses a length that is no whole
// number of groups.
size_t decodedSize(std::string_view text) {
  if (text.size() % 4 != 0) refuseBase64();
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  return text.size() / 4 * 3 - padding;
}

// Groups of four letters of the standard alphabet, the last one ending in
// "=" or "==" or in neither, written at `bytes` (decodedSize(text) of room).
void decodeInto(std::string_view text, char* bytes) {
  static constexpr auto kDigits = [] {
    std::array<int8_t, 256> digits{};
    digits.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) digits[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return digits;
  }();
  const size_t size = decodedSize(text);
  const size_t padding = text.size() / 4 * 3 - size;
  size_t out = 0;
  // Every group but the last holds four digits and no padding.
  const size_t whole = text.empty() ? 0 : text.size() - 4;
  auto digitAt = [&](size_t at) { return kDigits[static_cast<unsigned char>(text[at])]; };
  for (size_t at = 0; at < whole; at += 4) {
    const int a = digitAt(at), b = digitAt(at + 1), c = digitAt(at + 2), d = digitAt(at + 3);
    if ((a | b | c | d) < 0) refuseBase64();
    const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    bytes[out] = static_cast<char>(group >> 16);
    bytes[out + 1] = static_cast<char>(group >> 8);
    bytes[out + 2] = static_cast<char>(group);
    out += 3;
  }
  for (size_t at = whole; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    uint32_t group = 0;
    for (size_t i = 0; i < 4; ++i) {
      const bool padded = last && i >= 4 - padding;
      const int digit = kDigits[static_cast<unsigned char>(text[at + i])];
      if (padded ? text[at + i] != '=' : digit < 0) refuseBase64();
      group = group << 6 | uint32_t(padded ? 0 : digit);
    }
    for (size_t i = 0; i < 3 && out < size; ++i) bytes[out++] = static_cast<char>(group >> (16 - 8 * i));
  }
}

}  // namespace

std::string base64Decode(std::string_view text) {
  std::string bytes(decodedSize(text), '\0');
  decodeInto(text, bytes.data());
  return bytes;
}

// Written in the block the value keeps, so that an image of tens of
// megabytes is never held twice.
rt::Value base64DecodeBytes(std::string_view text) {
  const size_t size = decodedSize(text);
  void* block = std::malloc(rt::kBytesHeader + size);
  if (!block) throw std::bad_alloc();
  try {
    decodeInto(text, static_cast<char*>(block) + rt::kBytesHeader);
  } catch (...) {
    std::free(block);
    throw;
  }
  return rt::bytes_adopt(block, size);
}

}  // namespace editors
