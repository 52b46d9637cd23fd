// What the PDF export is made of: the plain copy of a DocumentView that crosses
// into the background layout, the layout itself, and the finishing of the
// written file (page boxes, links, the outline and the text of the emoji).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "value/value.h"

namespace editors::pdf {

struct Run {
  QString text, colour, target, family, size;
  bool bold = false, italic = false, underline = false, strike = false, preserved = false;
};

// One block; its children are positions in Source::blocks.
struct Block {
  QString kind, align, name;
  std::vector<Run> runs;
  std::vector<size_t> children;
  std::vector<QString> labels;
  std::vector<std::pair<QString, int>> contents;  // [text, level]
  int depth = 0, indent = 0, columns = 1, rows = 1;
  bool figure = false;
  std::string pictureKey;
  QString mediaType, width;
};

struct Note {
  QString label;
  std::vector<size_t> blocks;
};

struct Source {
  QString title, family, defaultSize;
  bool rtl = false;
  std::vector<Block> blocks;
  std::vector<size_t> body;
  std::vector<Note> notes;
};

// The deepest nesting of blocks the export lays out.
inline constexpr int kMaxNesting = 100;

// A copy of the view that shares nothing with it; refuses blocks nested
// deeper than kMaxNesting.
Source sourceOf(const rt::Value& view);

// The six font files in their fixed order: serif regular, bold, italic,
// bold italic, Naskh Arabic, colour emoji.
using FontFiles = std::array<QByteArray, 6>;
extern const char* const kFontAssets[6];

// The whole layout and writing; raises ui::UiError with the refusal.
QByteArray render(const Source& source, const FontFiles& fonts, const std::map<std::string, QByteArray>& pictures);

// What the writer cannot say itself, added to its file as an update.
struct Link {
  int page = 0;
  QRectF rect;  // in the text area's coordinates, points from its top left
  QString url;
};
struct Finish {
  std::vector<Link> links;
  std::optional<std::pair<int, double>> notes;  // page and top of the "Notes" heading
  // The text of each emoji font glyph, by its number in the written font.
  std::map<int, QString> emojiText;
};
QByteArray finishFile(const QByteArray& written, const Finish& finish);

}  // namespace editors::pdf
