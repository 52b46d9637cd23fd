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

// Prepares a document view for PDF export on the calling thread and hands the outcome to a pooled
// task. sourceOf flattens the blocks of the body and of the notes into one vector, where blocks
// refer to each other by position, so the task works without any rt::Value. documentPdf needs the
// fonts and that copy complete before it starts the task; a failure while preparing them gives
// back a future that is already finished. The order of the paths here is the index order of
// FontFiles.
const char* const kFontAssets[6] = {
    "fonts/NotoSerif-Regular.ttf", "fonts/NotoSerif-Bold.ttf",   "fonts/NotoSerif-Italic.ttf",
    "fonts/NotoSerif-BoldItalic.ttf", "fonts/NotoNaskhArabic.ttf", "fonts/NotoColorEmoji.ttf",
};

namespace {

Run runOf(const rt::Value& run) {
  Run r;
  r.text = qtext(run, views::run::kText);
  r.bold = flag(run, views::run::kBold);
  r.italic = flag(run, views::run::kItalic);
  r.underline = flag(run, views::run::kUnderline);
  r.strike = flag(run, views::run::kStrikethrough);
  r.colour = qtext(run, views::run::kColour);
  r.target = qtext(run, views::run::kTarget);
  r.family = qtext(run, views::run::kFamily);
  r.size = qtext(run, views::run::kFontSize);
  r.preserved = flag(run, views::run::kPreserved);
  return r;
}

Block blockOf(const rt::Value& b) {
  Block out;
  out.kind = qtext(b, views::block::kKind);
  out.align = qtext(b, views::block::kAlign);
  out.name = qtext(b, views::block::kName);
  for (const rt::Value& run : items(b, views::block::kRuns)) out.runs.push_back(runOf(run));
  const rt::ValueList& labels = items(b, views::block::kLabels);
  // A label is an element of the list itself, not a field of a nested record, so it is read by its
  // position in the slot.
  for (size_t i = 0; i < labels.size(); ++i) out.labels.push_back(qtext(slot(b, views::block::kLabels), i));
  for (const rt::Value& entry : items(b, views::block::kContents))
    out.contents.emplace_back(qtext(entry, views::contents::kText), int(integer(entry, views::contents::kLevel, 1)));
  out.depth = int(integer(b, views::block::kDepth));
  out.indent = int(integer(b, views::block::kIndent));
  rt::Value span = slot(b, views::block::kSpan);
  out.columns = int(integer(span, views::span::kColumns, 1));
  out.rows = int(integer(span, views::span::kRows, 1));
  rt::Value figure = slot(b, views::block::kFigure);
  // Only a non-empty list in the figure slot makes a figure; otherwise the flag stays false and
  // the key, media type and width keep their empty defaults.
  if (b.is_list() && b.items().size() > views::block::kFigure && figure.is_list() && !figure.items().empty()) {
    out.figure = true;
    out.pictureKey = text(figure, views::figure::kKey);
    out.mediaType = qtext(figure, views::figure::kMediaType);
    out.width = qtext(figure, views::figure::kWidth);
  }
  return out;
}

// Copies the block trees below `roots` into `source`, each block before its
// children, and returns the positions of the roots.
std::vector<size_t> copyBlocks(const rt::ValueList& roots, Source& source) {
  // A block still to be copied. The parent is a position, not a pointer, because source.blocks may
  // reallocate as it grows.
  struct Pending {
    rt::Value block;
    size_t parent;  // SIZE_MAX for a root
    int level;
  };
  std::vector<size_t> top;
  std::vector<Pending> stack;
  // Pushed last to first so that the roots are popped, and stored, in document order.
  for (size_t i = roots.size(); i-- > 0;) stack.push_back({roots[i], SIZE_MAX, 0});
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    // Roots are level 0, so level 99 is the deepest one accepted.
    if (p.level >= kMaxNesting) throw ui::UiError("PDF export does not support blocks nested this deeply.");
    size_t at = source.blocks.size();
    source.blocks.push_back(blockOf(p.block));
    (p.parent == SIZE_MAX ? top : source.blocks[p.parent].children).push_back(at);
    const rt::ValueList& children = items(p.block, views::block::kChildren);
    // Reversed like the roots, which gives depth-first order: a root with children X and Y, where
    // X has a child Z, is stored as root, X, Z, Y.
    for (size_t k = children.size(); k-- > 0;) stack.push_back({children[k], at, p.level + 1});
  }
  return top;
}

}  // namespace

Source sourceOf(const rt::Value& view) {
  Source s;
  s.title = qtext(view, views::document::kTitle);
  s.rtl = text(view, views::document::kDirection) == "rtl";
  rt::Value defaults = slot(view, views::document::kDefaults);
  s.family = qtext(defaults, views::defaults::kFamily);
  s.defaultSize = qtext(defaults, views::defaults::kFontSize);
  // copyBlocks appends to s.blocks and returns only the roots, so the notes continue in the same
  // vector: after 10 body blocks, the first note block is at position 10.
  s.body = copyBlocks(items(view, views::document::kBlocks), s);
  for (const rt::Value& note : items(view, views::document::kNotes)) {
    Note n;
    n.label = qtext(note, views::note::kText);
    n.blocks = copyBlocks(items(note, views::note::kBlocks), s);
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
    // Nothing has been started yet, so the promise is finished right here and the caller meets the
    // error through the future, not as a throw.
    promise->setException(std::current_exception());
    promise->finish();
    return future;
  }
  // The captures are evaluated on the calling thread, so owner is the caller's loop and not a pool
  // thread's. The source, fonts and pictures are moved in, so the task owns what it reads.
  platform::startPooled(
      [promise, owner = platform::LoopHandle::current(), source = std::move(source), fonts = std::move(fonts),
       pictures = std::move(pictures)]() mutable {
        try {
          promise->addResult(pdf::render(source, fonts, pictures));
        } catch (const std::exception&) {
          promise->setException(std::current_exception());
        }
        // Reached after a result and after a caught exception alike, so the future ends in both
        // cases.
        platform::finishAcross(promise, owner);
      });
  return future;
}

}  // namespace editors
