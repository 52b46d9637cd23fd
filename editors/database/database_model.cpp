// DatabaseModel's commands and the base64 form of the engine image.
#include "editors/database/database_model.h"

#include <QtCore/QByteArray>

#include "document/velmar.h"
#include "notation/text.h"
#include "value/runtime.h"

namespace editors {

namespace {

using rt::Value;

// [title, query, database] of "db-view-read"; [identity, title, image] of
// "db-item-read".
namespace read_fields {
inline constexpr size_t kFirst = 0, kSecond = 1, kThird = 2;
}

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

}  // namespace

std::string DatabaseModel::sql(const std::string& action, const Value& arguments) {
  return textOf(library("db-sql", Value::list({Value::text(action), arguments})));
}

std::string DatabaseModel::itemSource(const std::optional<std::string>& source, const std::string& itemId,
                                      const std::string& title, const std::string& image) {
  Value document = parsed(source.value_or(std::string(kWorkspaceHeader) + "\n"));
  Value root = dispatch("db-item", Value::list({rootOf(document), Value::text(itemId), Value::text(title), Value::text(image)}));
  return formatWithRoot(document, root);
}

DatabaseItemFields DatabaseModel::readItem(const std::string& source) {
  Value fields = dispatch("db-item-read", Value::list({rootOf(parsed(source))}));
  return {textOf(rt::item_at(fields, read_fields::kFirst)), textOf(rt::item_at(fields, read_fields::kSecond)),
          textOf(rt::item_at(fields, read_fields::kThird))};
}

std::string DatabaseModel::viewSource(const std::string& name, const Value& browse, const std::string& databaseId) {
  Value document = parsed(std::string(kWorkspaceHeader) + "\nitem {}");
  Value root = dispatch("db-view", Value::list({Value::text(name), browse, Value::text(databaseId)}));
  return formatWithRoot(document, root);
}

SavedViewFields DatabaseModel::readView(const std::string& source) {
  Value fields = dispatch("db-view-read", Value::list({rootOf(parsed(source))}));
  return {textOf(rt::item_at(fields, read_fields::kFirst)), textOf(rt::item_at(fields, read_fields::kSecond)),
          textOf(rt::item_at(fields, read_fields::kThird))};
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

std::string base64Encode(std::string_view bytes) {
  return QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64().toStdString();
}

std::string base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) rt::fail("The database image is not valid base64");
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) rt::fail("The database image is not valid base64");
  return decoded.decoded.toStdString();
}

}  // namespace editors
