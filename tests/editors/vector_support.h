// Helpers of the vector studio's tests: a drawing held in a document state
// of the document library, its commands run as the editor worker would, and
// a studio wired to it, whose command callback answers on the next turn of
// the event loop.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "document/records/generated/graphic.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "editors/vector/studio_internal.h"
#include "editors/vector/vector.h"
#include "interface/json.h"
#include "tests/document/graphic/support.h"
#include "tests/support/child_process.h"
#include "tests/workspace/screen/support.h"

namespace vector_test {

using editors::VectorStudio;
using editors::vector::Json;
using rt::Value;
using shell_test::drain;
using shell_test::waitUntil;

inline Value T(const std::string& s) { return Value::text(s); }

// One open drawing: the document state and the commands run on it.
struct Drawing {
  Value state;
  std::vector<std::string> sent;

  explicit Drawing(Value document = graphic_test::drawing()) {
    state = velmar::records::step::state(
        velmar::f_velmar(Value::list({T("open"), Value(), Value::list({document, T("R0")})})));
  }
  std::string model() const {
    return std::string(velmar::f_velmar(Value::list({T("vector"), state, Value::list({T("graphic")})})).text_view());
  }
  Json projection() const { return Json::parse(model()); }
  // Runs one command; the failure's display text, or "".
  std::string run(const std::string& command, const Value& arguments) {
    try {
      state = velmar::records::step::state(velmar::f_velmar(Value::list({T(command), state, arguments})));
      return "";
    } catch (const std::exception& e) {
      return "Bad state: " + platform::Failure::of(e).displayText();
    }
  }
};

// A studio over a drawing, shown at a fixed size; the canvas is 1240 × 840
// so that a 1200 × 800 page fits at scale 1 with the origin at (20, 20).
struct Studio {
  Drawing drawing;
  std::unique_ptr<VectorStudio> studio;

  explicit Studio(Value document = graphic_test::drawing(), QSize size = QSize(1500, 1100),
                  std::shared_ptr<editors::vector::ShapePreferences> preferences = nullptr)
      : drawing(std::move(document)) {
    studio = std::make_unique<VectorStudio>(
        drawing.model(), "graphic",
        [this](const std::string& command, const Value& arguments, editors::Completion done) {
          const bool vector = command == "vector-command";
          drawing.sent.push_back(vector ? std::string(velmar::graphic_args::command::operation(arguments).text_view())
                                        : command);
          std::string failure = drawing.run(command, arguments);
          QTimer::singleShot(0, [failure, done] {
            done(failure.empty() ? editors::Outcome::success() : editors::Outcome::failed(failure));
          });
        },
        [](const std::string&, editors::Completion done) { done(editors::Outcome::success()); },
        [this] { return drawing.model(); });
    if (preferences) studio->setPreferences(preferences);
    studio->resize(size);
    studio->show();
    drain(30);
  }
  void fixCanvas(QSize size = QSize(1240, 840)) {
    studio->canvas()->setFixedSize(size);
    drain(30);
    studio->fit();
    studio->refresh();
  }
  QPoint screen(QPointF document) const {
    QPointF p = studio->pan() + document * studio->scale();
    return QPoint(qRound(p.x()), qRound(p.y()));
  }
  QWidget* canvas() const { return studio->canvas(); }
  void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mousePress(canvas(), Qt::LeftButton, modifiers, screen(from));
    QPointF mid = (from + to) / 2;
    QTest::mouseMove(canvas(), screen(mid));
    QTest::mouseMove(canvas(), screen(to));
    QTest::mouseRelease(canvas(), Qt::LeftButton, modifiers, screen(to));
    waitUntil([&] { return !studio->busy(); });
    drain(20);
  }
  // Presses a button whose action opens a dialog (the action lasts while it is open).
  void open(const char* name) {
    auto* button = studio->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
    waitUntil([&] { return studio->openDialog() != nullptr; });
  }
  void click(const char* name) {
    auto* button = studio->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
    drain(30);
    waitUntil([&] { return !studio->busy(); });
    drain(20);
  }
  // Draws the boxes v1 (0, 0)-(100, 50) and v2 (200, 0)-(300, 50) and
  // selects both, the second with Shift held.
  void twoBoxesSelected() {
    for (auto [from, to] : {std::pair{QPointF(0, 0), QPointF(100, 50)}, std::pair{QPointF(200, 0), QPointF(300, 50)}}) {
      click("vector-rect");
      drag(from, to);
    }
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, screen({50, 40}));
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::ShiftModifier, screen({250, 40}));
    waitUntil([&] { return !studio->busy(); });
  }
  const Json* mark(const std::string& id) const {
    for (const Json& m : studio->projection()["scene"])
      if (m.value("id", "") == id) return &m;
    return nullptr;
  }
};

// Runs a program; its exit code and standard output.
inline std::pair<int, std::string> runTool(const QString& program, const QStringList& arguments) {
  std::vector<std::string> words;
  for (const QString& argument : arguments) words.push_back(argument.toStdString());
  const test_support::ToolRun run = test_support::runTool(program.toStdString(), words, std::chrono::seconds(60));
  if (!run.finished) return {-1, ""};
  return {run.exitCode, run.output + run.errors};
}

// A red picture file planted for a test, watched for any open or read.
struct PlantedFile {
  QTemporaryDir dir;
  QString path = dir.filePath("secret.png");
  int watch = -1;
  PlantedFile() {
    QImage red(20, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    red.save(path);
    watch = inotify_init1(IN_NONBLOCK);
    if (watch >= 0) inotify_add_watch(watch, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
  }
  ~PlantedFile() {
    if (watch >= 0) close(watch);
  }
  bool watched() const { return watch >= 0; }
  // Whether the file was opened or read since the last question.
  bool opened() const {
    char events[4096];
    return read(watch, events, sizeof events) > 0;
  }
};

inline QString buildFile(const QString& name) { return QCoreApplication::applicationDirPath() + "/" + name; }

}  // namespace vector_test
