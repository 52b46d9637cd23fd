// A pixel-art item made through the New document dialog opens in the pixel
// studio; a pencil stroke drawn with the mouse is stored, and the PNG
// download is the stored file, read back by pngcheck and by Python's zlib.
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "editors/pixel/canvas.h"
#include "editors/pixel/pixel.h"
#include "tests/support/child_process.h"
#include "tests/workspace/tree_support.h"
#include "workspace/app/app.h"
#include "workspace/state/document_files.h"
#include "workspace/screen/item_operations.h"
#include "workspace/screen/new_document_dialog.h"
#include "workspace/state/workspace_organisation.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"

namespace workspace_test {
namespace {

namespace fs = std::filesystem;
using workspace::ExportFormat;
using workspace::WorkspaceState;
using workspace::WorkspaceWindow;

// Downloads land in memory.
struct MemoryFiles : workspace::DocumentFiles {
  // One entry for each finished write, the newest last; download() relies on that order.
  std::vector<std::string> written;
  struct Destination : workspace::DocumentDestination {
    // A plain pointer back to the owner, so the MemoryFiles must outlive each destination it hands
    // out. The fixture's shared pointer sees to that.
    MemoryFiles* files;
    explicit Destination(MemoryFiles* f) : files(f) {}
    platform::Task<std::string> write(std::string bytes) override {
      files->written.push_back(std::move(bytes));
      return platform::Task<std::string>::resolved("File saved");
    }
  };
  platform::Task<std::optional<workspace::PickedDocument>> pickDocument() override {
    // Answers as if no document had been picked.
    return platform::Task<std::optional<workspace::PickedDocument>>::resolved(std::nullopt);
  }
  platform::Task<std::shared_ptr<workspace::DocumentDestination>> chooseSave(std::string, ExportFormat) override {
    // The suggested name and the format are ignored. The variable has the base type because that
    // is what the task carries.
    std::shared_ptr<workspace::DocumentDestination> d = std::make_shared<Destination>(this);
    return platform::Task<std::shared_ptr<workspace::DocumentDestination>>::resolved(d);
  }
};

// Runs a program with the bytes as its file argument; its standard output.
std::string run(const QString& program, QStringList arguments, const std::string& bytes, const std::string& name) {
  const std::string path = testing::TempDir() + name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program opens it. A second call with the same name overwrites the file.
  std::ofstream(path, std::ios::binary) << bytes;
  // The path goes last. For Python, which gets its script through -c, that makes it sys.argv[1].
  arguments << QString::fromStdString(path);
  std::vector<std::string> words;
  for (const QString& argument : arguments) words.push_back(argument.toStdString());
  const test_support::ToolRun run = test_support::runTool(program.toStdString(), words, std::chrono::seconds(30));
  if (!run.finished) return "(did not finish)";
  // Error output is appended, so a Python traceback or a complaint of pngcheck shows up in the
  // failed comparison.
  return run.output + run.errors;
}

// Python's own PNG reading: the red pixels of an 8-bit RGBA picture.
const char* const kRedPixels = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat, w, h = 8, b'', 0, 0
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR': w, h = struct.unpack('>II', body[:8])
    if kind == b'IDAT': idat += body
    pos += 12 + n
raw, stride, red = zlib.decompress(idat), 1 + 4 * w, []
prev = bytearray(4 * w)
for y in range(h):
    f, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
    for i in range(len(line)):
        a = line[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        p = a + b - c
        pr = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)
        line[i] = (line[i] + [0, a, b, (a + b) // 2, pr][f]) & 255
    for x in range(w):
        px = tuple(line[4 * x:4 * x + 4])
        if px != (0, 0, 0, 0): red.append('%d,%d:%02x%02x%02x%02x' % ((x, y) + px))
    prev = line
print(' '.join(red))
)";

struct PixelItem : ::testing::Test {
  std::unique_ptr<WorkspaceWindow> state;
  std::shared_ptr<MemoryFiles> files = std::make_shared<MemoryFiles>();

  void SetUp() override {
    // The running test's name goes into the directory, so tests do not share a store.
    const std::string profile =
        freshStoreDirectory(std::string("pixel_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(profile);
    // Has to be set before the window is made, since QStandardPaths takes the data location from
    // this variable. Its test mode is switched off because it would use a location of its own
    // instead.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(profile));
    QStandardPaths::setTestModeEnabled(false);
    state = std::make_unique<WorkspaceWindow>(WorkspaceState::Options{true, true});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the body can count on a
    // loaded window.
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }, 30000)) << state->messageText();
    ASSERT_TRUE(await(workspace::openOrganisation(*state)).ok());
    state->files = files;
    state->resize(1100, 760);
    state->show();
  }
  void TearDown() override { state.reset(); }

  // Null while no editor, or one of another kind, is shown. It is looked up afresh on each call.
  editors::PixelStudio* studio() { return dynamic_cast<editors::PixelStudio*>(state->screen()->shownEditor()); }
  // ADD_FAILURE records the failure without leaving the function, hence the empty format returned
  // after it.
  ExportFormat png() {
    for (const ExportFormat& f : state->downloadFormats())
      if (f.id == "png") return f;
    ADD_FAILURE() << "no PNG download";
    return {};
  }
  std::string download() {
    // The count taken before tells a new file from an older one: when nothing is written the
    // result is empty, not the previous download.
    const size_t before = files->written.size();
    EXPECT_TRUE(await(state->downloadAs(png()), 30000).ok()) << state->messageText();
    return files->written.size() > before ? files->written.back() : std::string();
  }
};

TEST_F(PixelItem, NewPixelArtIsPaintedWithTheMouseAndDownloadedAsItsPng) {
  workspace::newItem(*state);
  workspace::NewDocumentDialog* dialog = nullptr;
  // The condition also stores what it finds, so the dialog is set once the wait succeeds.
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog<workspace::NewDocumentDialog>()) != nullptr; }));
  dialog->choiceButton("Pixelart")->click();
  control(dialog, "Create")->click();
  // The order of the checks matters: the studio must exist before its pixels are asked for. A
  // scale above 1 is awaited too, as the mouse positions below are worked out from the transform.
  ASSERT_TRUE(waitUntil([&] { return studio() && studio()->pixels() && studio()->transform().scale > 1; }, 30000))
      << state->messageText();
  screenshot(state.get(), "pixel_studio_new");

  // A new item's download: the stored 32 × 32 transparent picture.
  const std::string blank = download();
  // The size adds up for an uncompressed picture. 32 rows of 1 + 128 bytes make 4128, and one
  // stored zlib block adds 11, giving 4139. With 12 bytes around that IDAT data, 8 for the
  // signature, 25 for IHDR, 13 for sRGB and 12 for IEND, the total is 4209.
  EXPECT_EQ(blank.size(), 4209u);
  const std::string check = run("pngcheck", {"-v"}, blank, "blank.png");
  EXPECT_NE(check.find("32 x 32 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check;
  EXPECT_NE(check.find("sRGB"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors"), std::string::npos) << check;
  // The script lists only pixels that differ from 0,0,0,0, so a fully transparent picture prints
  // just the line end.
  EXPECT_EQ(run("python3", {"-c", kRedPixels}, blank, "blank.png"), "\n");

  // Red with brush 1 from (0,0) to (3,1), drawn with the mouse.
  editors::PixelStudio* s = studio();
  s->colourField()->setFocus();
  s->colourField()->setText("#ff0000");
  QTest::keyClick(s->colourField(), Qt::Key_Return);
  // The colour is held as RGBA with alpha in the lowest byte: ff0000 from the field, followed by
  // ff for opaque.
  ASSERT_TRUE(waitUntil([&] { return s->colour() == 0xFF0000FF; }));
  // Turns picture coordinates into a point on the canvas. The halves used below aim at the middle
  // of a pixel, away from its edges.
  auto at = [&](double x, double y) { return s->transform().matrix().map(QPointF(x, y)).toPoint(); };
  QTest::mousePress(s->canvas(), Qt::LeftButton, {}, at(0.5, 0.5));
  // A move has no button of its own, so the held left button is given in the buttons argument;
  // this is what makes it a drag.
  QMouseEvent move(QEvent::MouseMove, at(3.5, 1.5), s->canvas()->mapToGlobal(at(3.5, 1.5)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(s->canvas(), &move);
  QTest::mouseRelease(s->canvas(), Qt::LeftButton, {}, at(3.5, 1.5));
  // Waits until the stroke has left the preview and its first pixel is in the picture. A download
  // asked for earlier could still get the blank file.
  ASSERT_TRUE(waitUntil([&] { return !s->busy() && s->stroke().empty() && s->pixels() && (*s->pixels())[0] != 0; }));
  screenshot(state.get(), "pixel_studio_stroke");
  workspace::VelmarApp::applyTheme(true);
  state->rebuild();
  // The condition never holds, so this just runs the event loop for 100 ms to let the new theme be
  // painted.
  waitUntil([] { return false; }, 100);
  screenshot(state.get(), "pixel_studio_dark");
  // The theme belongs to the whole application, so it is set back before anything else runs in
  // this process.
  workspace::VelmarApp::applyTheme(false);
  state->rebuild();

  const std::string painted = download();
  // The stroke rises one row over three columns. At x = 1 the height is 0.33, rounded to 0, and at
  // x = 2 it is 0.67, rounded to 1.
  EXPECT_EQ(run("python3", {"-c", kRedPixels}, painted, "painted.png"),
            "0,0:ff0000ff 1,0:ff0000ff 2,1:ff0000ff 3,1:ff0000ff\n");
}

}  // namespace
}  // namespace workspace_test
