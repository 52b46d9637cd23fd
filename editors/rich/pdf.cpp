// documentPdf: the fonts are read here, the view is copied into plain
// records, and the layout runs once on the thread pool; its bytes or its
// failure come back through the future.
#include <QtCore/QFile>
#include <QtCore/QPromise>

#include <exception>
#include <memory>
#include <utility>

#include "editors/rich/pdf.h"
#include "editors/rich/rich.h"
#include "editors/rich/view.h"
#include "interface/values.h"
#include "platform/handover.h"

namespace editors {

namespace pdf {

using namespace view;

const char* const kFontAssets[6] = {
    "fonts/NotoSerif-Regular.ttf", "fonts/NotoSerif-Bold.ttf",   "fonts/NotoSerif-Italic.ttf",
    "fonts/NotoSerif-BoldItalic.ttf", "fonts/NotoNaskhArabic.ttf", "fonts/NotoColorEmoji.ttf",
};

namespace {

Run runOf(const rt::Value& run) {
  Run r;
  r.text = qtext(run, kRunText);
  r.bold = flag(run, kRunBold);
  r.italic = flag(run, kRunItalic);
  r.underline = flag(run, kRunUnderline);
  r.strike = flag(run, kRunStrikethrough);
  r.colour = qtext(run, kRunColour);
  r.target = qtext(run, kRunTarget);
  r.family = qtext(run, kRunFamily);
  r.size = qtext(run, kRunSize);
  r.preserved = flag(run, kRunPreserved);
  return r;
}

Block blockOf(const rt::Value& b) {
  Block out;
  out.kind = qtext(b, kBlockKind);
  out.align = qtext(b, kBlockAlign);
  out.name = qtext(b, kBlockName);
  for (const rt::Value& run : items(b, kBlockRuns)) out.runs.push_back(runOf(run));
  const rt::ValueList& labels = items(b, kBlockLabels);
  for (size_t i = 0; i < labels.size(); ++i) out.labels.push_back(qtext(slot(b, kBlockLabels), i));
  for (const rt::Value& entry : items(b, kBlockContents))
    out.contents.emplace_back(qtext(entry, kContentsText), int(integer(entry, kContentsLevel, 1)));
  out.depth = int(integer(b, kBlockDepth));
  out.indent = int(integer(b, kBlockIndent));
  rt::Value span = slot(b, kBlockSpan);
  out.columns = int(integer(span, kSpanColumns, 1));
  out.rows = int(integer(span, kSpanRows, 1));
  rt::Value figure = slot(b, kBlockFigure);
  if (b.is_list() && b.items().size() > kBlockFigure && figure.is_list() && !figure.items().empty()) {
    out.figure = true;
    out.pictureKey = text(figure, kFigureKey);
    out.mediaType = qtext(figure, kFigureMediaType);
    out.width = qtext(figure, kFigureWidth);
  }
  return out;
}

// Copies the block trees below `roots` into `source`, each block before its
// children, and returns the positions of the roots.
std::vector<size_t> copyBlocks(const rt::ValueList& roots, Source& source) {
  struct Pending {
    rt::Value block;
    size_t parent;  // SIZE_MAX for a root
    int level;
  };
  std::vector<size_t> top;
  std::vector<Pending> stack;
  for (size_t i = roots.size(); i-- > 0;) stack.push_back({roots[i], SIZE_MAX, 0});
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (p.level >= kMaxNesting) throw ui::UiError("PDF export does not support blocks nested this deeply.");
    size_t at = source.blocks.size();
    source.blocks.push_back(blockOf(p.block));
    (p.parent == SIZE_MAX ? top : source.blocks[p.parent].children).push_back(at);
    const rt::ValueList& children = items(p.block, kBlockChildren);
    for (size_t k = children.size(); k-- > 0;) stack.push_back({children[k], at, p.level + 1});
  }
  return top;
}

}  // namespace

Source sourceOf(const rt::Value& view) {
  Source s;
  s.title = qtext(view, kViewTitle);
  s.rtl = text(view, kViewDirection) == "rtl";
  rt::Value defaults = slot(view, kViewDefaults);
  s.family = qtext(defaults, kDefaultFamily);
  s.defaultSize = qtext(defaults, kDefaultSize);
  s.body = copyBlocks(items(view, kViewBlocks), s);
  for (const rt::Value& note : items(view, kViewNotes)) {
    Note n;
    n.label = qtext(note, kNoteText);
    n.blocks = copyBlocks(items(note, kNoteBlocks), s);
    s.notes.push_back(std::move(n));
  }
  return s;
}

}  // namespace pdf

QFuture<QByteArray> documentPdf(const rt::Value& view, std::map<std::string, QByteArray> pictures,
                                const AssetLocator& assets) {
  auto promise = std::make_shared<QPromise<QByteArray>>();
  QFuture<QByteArray> future = promise->future();
  promise->start();
  pdf::FontFiles fonts;
  pdf::Source source;
  try {
    for (size_t i = 0; i < fonts.size(); ++i) {
      QFile file(QString::fromStdString(assets(pdf::kFontAssets[i])));
      if (!file.open(QIODevice::ReadOnly)) throw ui::UiError(std::string("The font ") + pdf::kFontAssets[i] + " could not be loaded.");
      fonts[i] = file.readAll();
    }
    source = pdf::sourceOf(view);
  } catch (const std::exception&) {
    promise->setException(std::current_exception());
    promise->finish();
    return future;
  }
  platform::startPooled(
      [promise, owner = platform::LoopHandle::current(), source = std::move(source), fonts = std::move(fonts),
       pictures = std::move(pictures)]() mutable {
        try {
          promise->addResult(pdf::render(source, fonts, pictures));
        } catch (const std::exception&) {
          promise->setException(std::current_exception());
        }
        platform::finishAcross(promise, owner);
      });
  return future;
}

}  // namespace editors
