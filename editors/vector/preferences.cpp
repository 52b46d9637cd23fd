// The shape preference file (preferences.h).
#include "editors/vector/preferences.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "notation/text.h"
#include "value/node.h"

namespace editors::vector {

namespace node = rt::node;

namespace {

// Writes a"b as "a\"b", so a quote or backslash in an id cannot end the string early.
std::string quoted(const std::string& id) {
  std::string out = "\"";
  for (char c : id) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Steps from a value tagged 70101 to the last item of its content, for at most 64 levels, and
// stops where the content is no sequence of two or more. The result is a reference that can point
// into v, so decodeShapePreferences copies it into a value of its own while the temporary still
// lives.
const rt::Value& stripped(const rt::Value& v) {
  const rt::Value* at = &v;
  for (int depth = 0; depth < 64 && node::tag_is(*at, 70101); ++depth) {
    const rt::Value& content = node::tag_content(*at);
    if (!node::is(content, node::NodeKind::Seq) || node::seq_items(content).size() < 2) break;
    at = &node::seq_items(content).back();
  }
  return *at;
}

rt::Value entry(const rt::Value& map, const char* key) {
  if (!node::is(map, node::NodeKind::Map)) throw std::runtime_error("not a map");
  return node::map_get(map, key);
}

}  // namespace

std::string encodeShapePreferences(const std::set<std::string>& ids) {
  std::vector<std::string> sorted(ids.begin(), ids.end());
  // The set is ordered by bytes, which differs from UTF-16 order above U+FFFF: U+FF01 comes before
  // U+1F600 in UTF-8 but after it in UTF-16, where the latter starts with D83D.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a) < QString::fromStdString(b);
  });
  std::string list;
  for (const std::string& id : sorted) list += (list.empty() ? "" : ",") + quoted(id);
  return "%tavrel 0 velmar/preferences/v0\nsettings { libraries [" + list + "] }\n";
}

// Whatever goes wrong on the way, from the parser to a missing level, leaves as the one sentence
// kDamagedPreferences. No partial set is returned.
std::set<std::string> decodeShapePreferences(const std::string& text) {
  std::set<std::string> ids;
  try {
    const rt::Value root = stripped(text::document_root(text::parse(text)));
    const rt::Value settings = stripped(entry(root, "settings"));
    const rt::Value libraries = stripped(entry(settings, "libraries"));
    if (!node::is(libraries, node::NodeKind::Seq)) throw std::runtime_error("not a sequence");
    for (const rt::Value& item : node::seq_items(libraries)) {
      const rt::Value& v = stripped(item);
      // Items of another kind than text are skipped.
      if (node::is(v, node::NodeKind::Text)) ids.insert(std::string(node::payload(v).text_view()));
    }
  } catch (const std::exception&) {
    throw std::runtime_error(kDamagedPreferences);
  }
  return ids;
}

QString LocalShapePreferences::file() const {
  QString dir = directory_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : directory_;
  if (dir.isEmpty()) throw std::runtime_error("No application support directory is available for shape libraries.");
  return dir + "/shape-libraries.tvrl";
}

std::set<std::string> LocalShapePreferences::load() {
  QFile f(file());
  // A missing file means nothing was stored yet and is no error, unlike a file that exists but
  // does not open.
  if (!f.exists()) return {};
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(kDamagedPreferences);
  const QByteArray bytes = f.read(1024 * 1024);
  return decodeShapePreferences(bytes.toStdString());
}

void LocalShapePreferences::save(const std::set<std::string>& ids) {
  const QString path = file();
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw std::runtime_error("The shape library settings could not be saved.");
  // The pending file lies beside the real one, so the rename stays within one directory.
  const QString pending = path + ".pending";
  const std::string text = encodeShapePreferences(ids);
  QFile f(pending);
  // The flush is part of the test because write may only fill QFile's buffer; a full disk can show
  // up first when the buffer goes out.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !f.flush()) {
    f.remove();
    throw std::runtime_error("The shape library settings could not be saved.");
  }
  f.close();
  // QFile::rename refuses to replace an existing file, while std::rename on POSIX systems swaps it
  // in one step. The old file stays as it was if this fails.
  if (std::rename(pending.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
    QFile::remove(pending);
    throw std::runtime_error("The shape library settings could not be saved.");
  }
}

}  // namespace editors::vector
