// The editor's text styles: the font of each family word, the base font of
// a block's text by its kind, and the font and colour of a run view, scaled
// so that the document's default size shows as 17 px body text.
#include <QtCore/QRegularExpression>
#include <QtGui/QColor>

#include <cmath>

#include "editors/rich/internal.h"

namespace editors {

using namespace view;

namespace {

double defaultSize(const rt::Value& docView) {
  rt::Value defaults = slot(docView, views::document::kDefaults);
  bool ok = false;
  double size = qtext(defaults, views::defaults::kFontSize).toDouble(&ok);
  return ok && size > 0 && std::isfinite(size) ? size : 12.0;
}

// The families of a family word; empty for an inherited family.
QStringList familiesOf(const std::string& word) {
  if (word == "serif") return {"VelmarSerif", "Noto Serif"};
  if (word == "sans") return {"Roboto", "Segoe UI", "Helvetica Neue", "Arial"};
  if (word == "mono") return {"monospace", "Consolas", "Menlo", "Courier New"};
  return {};
}

}  // namespace

double pointScale(const rt::Value& docView) { return 17.0 / defaultSize(docView); }

std::string documentFamily(const rt::Value& docView) {
  std::string family = text(slot(docView, views::document::kDefaults), views::defaults::kFamily);
  return family.empty() ? "serif" : family;
}

std::optional<QColor> runColour(const rt::Value& run) {
  static const QRegularExpression hex("^#[0-9a-fA-F]{6}$");
  QString colour = qtext(run, views::run::kColour);
  if (!hex.match(colour).hasMatch()) return std::nullopt;
  return QColor(colour);
}

QFont proseRunFont(const rt::Value& run, double scale, const QFont& base) {
  QFont font = base;
  QStringList families = familiesOf(text(run, views::run::kFamily));
  if (!families.isEmpty()) font.setFamilies(families);
  font.setWeight(flag(run, views::run::kBold) ? QFont::Bold : QFont::Normal);
  font.setItalic(flag(run, views::run::kItalic));
  bool ok = false;
  double size = qtext(run, views::run::kFontSize).toDouble(&ok);
  if (ok && scale > 0 && size > 0 && std::isfinite(size)) font.setPixelSize(std::max(1, int(std::lround(size * scale))));
  font.setUnderline(flag(run, views::run::kUnderline));
  font.setStrikeOut(flag(run, views::run::kStrikethrough));
  return font;
}

QFont blockFont(const rt::Value& docView, const std::string& kind, bool editable) {
  QFont font;
  bool cell = kind == "table-cell" || kind == "table-header";
  if (!(editable && cell)) {
    QStringList families = familiesOf(documentFamily(docView));
    if (!families.isEmpty()) font.setFamilies(families);
  }
  int px = kind == "section" ? 28 : (editable && cell ? 13 : 17);
  font.setPixelSize(px);
  return font;
}

double lineHeightOf(const std::string& kind) { return kind == "section" ? 1.35 : 1.75; }

}  // namespace editors
