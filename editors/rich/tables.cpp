// Column fitting of the editor's tables: a minimum width (the text without
// breaking words) and a preferred width (the text on one line, capped) per
// column, spread over the width the page gives; and the table exits, the
// cells from whose end Enter leaves the table.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QFontMetricsF>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "editors/rich/internal.h"

namespace editors {

using namespace view;

// Steps are written as JSON strings, so quotes or commas inside a step cannot blur the borders
// between steps. A path that is no list gives "[]", and a step that is no text becomes an empty
// string, which keeps the number of steps.
std::string pathKey(const rt::Value& path) {
  QJsonArray steps;
  if (path.is_list())
    for (const rt::Value& step : path.items())
      steps.append(step.is_text() ? QString::fromUtf8(step.text_view().data(), qsizetype(step.text_view().size())) : QString());
  return QJsonDocument(steps).toJson(QJsonDocument::Compact).toStdString();
}

QString proseText(const rt::Value& block) {
  QString out;
  for (const rt::Value& run : items(block, views::block::kRuns)) out += qtext(run, views::run::kText);
  return out;
}

// With minimums 50 and 100, preferred 100 and 300, and width 275, half of the slack is available
// ((275 - 150) / (400 - 150)), giving 75 and 200; at width 800 the preferred widths double to 200
// and 600. A width at or below the sum of the minimums returns those unchanged, so the columns may
// then add up to more than the width.
std::vector<double> fitColumns(const ColumnMeasures& m, double width) {
  double minSum = 0, prefSum = 0;
  for (double w : m.minimum) minSum += w;
  for (double w : m.preferred) prefSum += w;
  if (!std::isfinite(width) || width <= minSum) return m.minimum;
  std::vector<double> out(m.minimum.size());
  for (size_t i = 0; i < out.size(); ++i) {
    double lo = m.minimum[i], hi = i < m.preferred.size() ? m.preferred[i] : lo;
    // The first branch needs minSum < width < prefSum, so its divisor is positive.
    out[i] = width < prefSum ? lo + (width - minSum) / (prefSum - minSum) * (hi - lo) : hi * width / prefSum;
  }
  return out;
}

namespace {

// The narrowest width that holds the text without breaking a word.
double widestWord(const QString& text, const QFontMetricsF& metrics) {
  double widest = 0;
  for (const QString& line : text.split('\n'))
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) widest = std::max(widest, metrics.horizontalAdvance(word));
  return widest;
}

double oneLine(const QString& text, const QFontMetricsF& metrics) {
  double widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

}  // namespace

ColumnMeasures measureColumns(const rt::Value& rows, const QFont& font) {
  QFontMetricsF metrics(font);
  size_t columns = 0;
  // The longest row sets the column count; a shorter row leaves the later columns as they are.
  if (rows.is_list())
    for (const rt::Value& row : rows.items()) columns = std::max(columns, items(row, views::block::kChildren).size());
  ColumnMeasures m{std::vector<double>(columns, 48), std::vector<double>(columns, 48)};
  if (!rows.is_list()) return m;
  for (const rt::Value& row : rows.items()) {
    const rt::ValueList& cells = items(row, views::block::kChildren);
    for (size_t j = 0; j < cells.size(); ++j) {
      // A cell may hold nested blocks. Each is measured alone and the widest counts, since they do
      // not share a line.
      std::vector<rt::Value> stack{cells[j]};
      while (!stack.empty()) {
        rt::Value block = std::move(stack.back());
        stack.pop_back();
        QString text = proseText(block);
        if (!text.isEmpty()) {
          m.minimum[j] = std::max(m.minimum[j], std::ceil(widestWord(text, metrics)) + 30);
          m.preferred[j] = std::max(m.preferred[j], std::ceil(std::min(oneLine(text, metrics), 340.0)) + 30);
        }
        const rt::ValueList& children = items(block, views::block::kChildren);
        for (size_t k = children.size(); k-- > 0;) stack.push_back(children[k]);
      }
    }
  }
  // The 340 cap applies only to the preferred width, so a 400 px word gives minimum 430 but
  // preferred 370. Raising it to 430 keeps fitColumns from shrinking a column below its minimum.
  for (size_t j = 0; j < columns; ++j) m.preferred[j] = std::max(m.preferred[j], m.minimum[j]);
  return m;
}

std::vector<std::string> tableExits(const rt::Value& blocks) {
  // Depth first with the enclosing tables' node paths: each table remembers
  // its latest editable block, each block its innermost table.
  struct Frame {
    rt::Value block;
    size_t tables;  // how many enclosing tables apply
  };
  std::vector<std::string> enclosing;
  std::map<std::string, std::string> latest;  // table key -> block key
  std::map<std::string, std::string> innermost;
  std::vector<std::string> order;
  std::vector<Frame> stack;
  // Pushed backwards so that blocks pop in document order, on which "latest" depends.
  if (blocks.is_list())
    for (size_t i = blocks.items().size(); i-- > 0;) stack.push_back({blocks.items()[i], 0});
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    // Drops the tables entered in an earlier sibling's subtree; the first frame.tables entries are
    // still this block's own ancestors.
    enclosing.resize(frame.tables);
    const rt::Value& block = frame.block;
    rt::Value path = slot(block, views::block::kPath);
    if (kind(block) == "table") {
      size_t length = path.is_list() ? path.items().size() : 0;
      // The table's key is its path without the last step.
      enclosing.push_back(pathKey(prefix(path, length ? length - 1 : 0)));
    } else if (flag(block, views::block::kEditable) && !enclosing.empty()) {
      std::string key = pathKey(path);
      // Later blocks overwrite earlier ones, for outer tables too.
      for (const std::string& table : enclosing) latest[table] = key;
      innermost[key] = enclosing.back();
      order.push_back(key);
    }
    const rt::ValueList& children = items(block, views::block::kChildren);
    for (size_t k = children.size(); k-- > 0;) stack.push_back({children[k], enclosing.size()});
  }
  // Decided only after the walk, when "latest" is final. If an outer table holds cell A and then a
  // nested table with B and C, C is latest for both, so only C is an exit; an editable D after the
  // nested table would be one too.
  std::vector<std::string> exits;
  for (const std::string& key : order)
    if (latest[innermost[key]] == key) exits.push_back(key);
  return exits;
}

}  // namespace editors
