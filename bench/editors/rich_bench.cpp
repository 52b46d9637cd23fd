// The rich-document editor over a 200-page document (5,000 paragraphs) in
// an item's live editor: one keystroke from the key press through the
// worker's "doc-edit" and its new view to the block's repaint on screen, and
// the PDF of the whole document, beside the same keystroke in a document of
// three paragraphs. A keystroke in the last cell of a table of
// 30 rows of 6 cells is timed against one in the paragraph before the table.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFuture>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollArea>

#include <functional>
#include <memory>
#include <string>

#include "bench/editors/app.h"
#include "editors/rich/rich.h"
#include "editors/rich/view.h"
#include "workspace/state/app_assets.h"
#include "workspace/hosting/live_editor.h"

namespace {

using velmar_bench::waitFor;

constexpr int kParagraphs = 5000;

std::string longSource() {
  std::string s =
      "%tavrel 0 velmar/workspace/v0\nreport {\n  at       2026-01-05T09:00:00Z\n"
      "  conforms -> @vocab/rich-document/v0\n  flow     :reflowable\n"
      "  locale   { direction :ltr, language \"en\" }\n  status   :draft\n  title    \"Long report\"\n  content  [\n";
  for (int i = 0; i < kParagraphs; ++i)
    s += "    { block :paragraph, content [ \"Paragraph " + std::to_string(i) +
         ": the orchard rows, the workshop benches and the school shelves.\" ] }\n";
  return s + "  ]\n}\n";
}

// An item's live editor of a document and its editor on screen, each
// command answered with the worker's new view as the workspace does.
struct Opened {
  std::shared_ptr<workspace::LiveEditor> live;
  std::unique_ptr<editors::RichDocument> editor;

  explicit Opened(const std::string& source) {
    velmar_bench::application();
    auto opened = workspace::LiveEditor::open(rt::Value::text(source), rt::Value());
    if (!waitFor([&] { return opened.settled(); })) return;
    opened.then([this](const platform::Result<std::shared_ptr<workspace::LiveEditor>>& r) {
      if (r.ok()) live = r.value();
    });
    if (!waitFor([&] { return live != nullptr; }, 5000)) return;
    std::weak_ptr<workspace::LiveEditor> bound = live;
    editors::CommandCallback callback = [this, bound](const std::string& c, const rt::Value& a, editors::Completion done) {
      auto session = bound.lock();
      if (!session) return done(editors::Outcome::failed("closed"));
      session->command(c, a).then([this, bound, done](const platform::Result<rt::Value>& r) {
        if (auto s = bound.lock()) editor->setView(s->document("report"));
        done(r.ok() ? editors::Outcome::success(r.value()) : editors::Outcome::failed(r.failure().displayText()));
      });
    };
    editor = std::make_unique<editors::RichDocument>(live->document("report"), "report", callback,
                                                     editors::ResourceLoader());
    editor->resize(1000, 800);
    editor->show();
    waitFor([&] { return editor->isVisible(); }, 5000);
  }
};

// Notes the editor's view at each paint of a widget as the window draws it.
struct PaintWatch : QObject {
  const editors::RichDocument* editor = nullptr;
  rt::Value paintedView;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) paintedView = editor->view();
    return false;
  }
};

Opened& longDocument() {
  static Opened* shared = new Opened(longSource());
  return *shared;
}

// Two paragraphs and a table of 30 rows of 6 cells after them, inserted by
// the editor's own command (with no block selected it goes at the end).
Opened& tableDocument() {
  static Opened* shared = [] {
    std::string source =
        "%tavrel 0 velmar/workspace/v0\nreport {\n  at       2026-01-05T09:00:00Z\n"
        "  conforms -> @vocab/rich-document/v0\n  flow     :reflowable\n"
        "  locale   { direction :ltr, language \"en\" }\n  status   :draft\n  title    \"Visits\"\n  content  [\n"
        "    { block :paragraph, content [ \"Visits of the quarter, by site and week.\" ] }\n"
        "    { block :paragraph, content [ \"Counted by the site leads.\" ] }\n  ]\n}\n";
    auto* d = new Opened(source);
    if (!d->editor) return d;
    d->editor->insertTable(30, 6, "Visits", true);
    waitFor([&] { return editors::view::items(d->editor->view(), editors::view::views::document::kBlocks).size() == 3; });
    waitFor([&] { return !d->editor->busy(); });
    return d;
  }();
  return *shared;
}

// One keystroke at the end of the field per iteration, a letter and its
// Backspace in turn: from the key press through the worker's "doc-edit" and
// its new view to the field's own repaint, as the user sees it
// (QWidget::render would add a walk of every widget of the window that no
// real repaint makes).
void typeInto(benchmark::State& s, Opened& d, editors::ProseField* field) {
  if (!field) return s.SkipWithError("no field to type into");
  field->setFocus();
  QTextCursor end = field->textCursor();
  end.movePosition(QTextCursor::End);
  field->setTextCursor(end);
  // The block is on screen, as the one a user types into.
  for (QWidget* w = field->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(field);
      break;
    }
  PaintWatch painted;
  painted.editor = d.editor.get();
  field->viewport()->installEventFilter(&painted);
  waitFor([&] { return painted.paintedView.same(d.editor->view()); }, 2000);
  int round = 0;
  for (auto _ : s) {
    velmar_bench::Counted step;
    rt::Value before = d.editor->view();
    bool typing = round++ % 2 == 0;
    QKeyEvent key(QEvent::KeyPress, typing ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, typing ? "x" : "");
    QCoreApplication::sendEvent(field, &key);
    // Back, settled and painted with the new view in place.
    if (!waitFor([&] {
          const rt::Value& now = d.editor->view();
          return field->pending() == 0 && !now.same(before) && painted.paintedView.same(now);
        }))
      return s.SkipWithError("the edit did not come back and repaint");
  }
  field->viewport()->removeEventFilter(&painted);
}

void BM_RichKeystrokeInA200PageDocument(benchmark::State& s) {
  Opened& d = longDocument();
  if (!d.editor || d.editor->fields().size() < size_t(kParagraphs))
    return s.SkipWithError("the long document did not open");
  typeInto(s, d, d.editor->fields()[2500]);
  s.counters["blocks"] = double(d.editor->fields().size());
}
BENCHMARK(BM_RichKeystrokeInA200PageDocument)->Unit(benchmark::kMillisecond)->Iterations(40);

// The peer of the one above: a document of three paragraphs.
void BM_RichKeystrokeInASmallDocument(benchmark::State& s) {
  static Opened* small = [] {
    std::string source =
        "%tavrel 0 velmar/workspace/v0\nreport {\n  at       2026-01-05T09:00:00Z\n"
        "  conforms -> @vocab/rich-document/v0\n  flow     :reflowable\n"
        "  locale   { direction :ltr, language \"en\" }\n  status   :draft\n  title    \"Short note\"\n  content  [\n";
    for (int i = 0; i < 3; ++i)
      source += "    { block :paragraph, content [ \"Paragraph " + std::to_string(i) + ": the orchard rows.\" ] }\n";
    return new Opened(source + "  ]\n}\n");
  }();
  if (!small->editor || small->editor->fields().size() < 3) return s.SkipWithError("the small document did not open");
  typeInto(s, *small, small->editor->fields()[1]);
}
BENCHMARK(BM_RichKeystrokeInASmallDocument)->Unit(benchmark::kMillisecond)->Iterations(40);

rt::Value blockPath(std::initializer_list<const char*> steps) {
  rt::ValueList path{rt::Value::text("report")};
  for (const char* step : steps) path.push_back(rt::Value::text(step));
  return rt::Value::list(std::move(path));
}

void BM_RichKeystrokeInATableCell(benchmark::State& s) {
  Opened& d = tableDocument();
  if (!d.editor) return s.SkipWithError("the table document did not open");
  typeInto(s, d, d.editor->field(blockPath({"content", "2", "children", "29", "children", "5", "content"})));
}
BENCHMARK(BM_RichKeystrokeInATableCell)->Unit(benchmark::kMillisecond)->Iterations(40);

// The peer of the one above: the paragraph before the same table.
void BM_RichKeystrokeBesideATable(benchmark::State& s) {
  Opened& d = tableDocument();
  if (!d.editor) return s.SkipWithError("the table document did not open");
  typeInto(s, d, d.editor->field(blockPath({"content", "1", "content"})));
}
BENCHMARK(BM_RichKeystrokeBesideATable)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_RichPdfOfA200PageDocument(benchmark::State& s) {
  Opened& d = longDocument();
  if (!d.live) return s.SkipWithError("the long document did not open");
  rt::Value view = d.live->document("report");
  QByteArray file;
  for (auto _ : s) {
    QFuture<QByteArray> pdf = editors::documentPdf(view, {}, workspace::assetPath);
    if (!waitFor([&] { return pdf.isFinished(); })) return s.SkipWithError("the PDF did not finish");
    file = pdf.result();
  }
  s.counters["bytes"] = double(file.size());
  s.counters["pages"] = double(file.count("/MediaBox [0 0.11 595.28 842]"));
}
BENCHMARK(BM_RichPdfOfA200PageDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
