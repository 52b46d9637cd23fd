// Downloads and opening files on the real screen state over a fresh profile,
// with a fake file picker and save target: the Download menu's entries, the
// CSV and Markdown bytes and names, cancelling, notes after the write, a
// failed write, and the open-file road with each of its refusals. The
// native save target is tested on real files, without a dialog.
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "document/exchange/word/word.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "interface/toolbar.h"
#include "editors/database/database.h"
#include "notation/text.h"
#include "platform/handover.h"
#include "sql/library/library.h"
#include "storage/package/package_parts.h"
#include "storage/storage.h"
#include "tests/support/zip_forge.h"
#include "tests/workspace/tree_support.h"
#include "workspace/state/document_files.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"

namespace workspace_test {
namespace {

namespace fs = std::filesystem;
namespace docs = test_support::documents;
namespace node = rt::node;
using workspace::DocumentDestination;
using workspace::ExportFormat;
using workspace::PickedDocument;
using workspace::WorkspaceState;
using workspace::WorkspaceWindow;

// ---- Pure helpers ---------------------------------------------------------------

TEST(DocumentFiles, FileNamesAndImporters) {
  // Outer spaces are trimmed, while tabs and characters that file names cannot hold on some
  // systems each become "_". So " \t " gives "_", but a title of spaces alone ends up empty and
  // falls back to "document". In the "<x>" row the two letters stay and the eight other characters
  // each turn into one underscore.
  struct Name {
    std::string title, extension, expected;
  } names[] = {
      {"Budget - Q1", "csv", "Budget - Q1.csv"},
      {" \t ", "md", "_.md"},
      {"   ", "md", "document.md"},
      {"", "tvrl", "document.tvrl"},
      {"a/b:c", "tvrl", "a_b_c.tvrl"},
      {"\tPlan\t", "jpg", "_Plan_.jpg"},
      {"<x>|\"y\"?*\\", "pdf", "_x___y____.pdf"},
      {"  Grüße  ", "md", "Grüße.md"},
  };
  for (const Name& n : names) EXPECT_EQ(workspace::documentFilename(n.title, n.extension), n.expected) << n.title;
  // Without an extension argument the name gets the Tavrel one.
  EXPECT_EQ(workspace::documentFilename("Notes"), "Notes.tvrl");

  // The extension is matched without regard to case, and the macro and template variants share the
  // importer of their family. A Tavrel file has no importer because it is read as source, and a
  // bare "docx" has none because there is no dot before it.
  struct Importer {
    const char* name;
    std::optional<std::string> importer;
  } importers[] = {
      {"Report.DOCX", "docx"}, {"Plan.xltm", "xlsx"}, {"Sales.xlsm", "xlsx"}, {"Budget.xltx", "xlsx"},
      {"a.dotm", "docx"},      {"notes.tvrl", {}},    {"README", {}},         {"data.txt", {}},
      {"docx", {}},
  };
  for (const Importer& i : importers) EXPECT_EQ(workspace::importFormatOf(i.name), i.importer) << i.name;
  // The comparison covers the order too, with the Tavrel extension ahead of the Office ones.
  EXPECT_EQ(workspace::openableExtensions(),
            (std::vector<std::string>{"tvrl", "docx", "docm", "dotx", "dotm", "xlsx", "xlsm", "xltx", "xltm"}));

  // A name with an importer keeps its content as raw bytes and leaves the text empty. The \xff
  // here could not stand in UTF-8 text, so it shows that no decoding takes place.
  PickedDocument package = workspace::pickedFrom("Report.docx", "PK\x03\x04\xff");
  EXPECT_EQ(package.text, "");
  EXPECT_EQ(package.bytes, "PK\x03\x04\xff");
  PickedDocument tavrel = workspace::pickedFrom("notes.tvrl", "%tavrel 0 x\n");
  EXPECT_EQ(tavrel.text, "%tavrel 0 x\n");
  EXPECT_FALSE(tavrel.bytes);
  // \xc3 begins a two-byte UTF-8 sequence and "(" cannot continue it, so the file is refused when
  // it is picked and not later in the parser.
  EXPECT_THROW(workspace::pickedFrom("notes.tvrl", "ok \xc3("), storage::FormatError);
}

TEST(DocumentFiles, ExportedFileBytes) {
  // The list form carries a media type in fourth place, which the brace form below does not have.
  // That is why kind and scope are read from the fifth and sixth places here.
  const ExportFormat csv = ExportFormat::from(L({T("csv"), T("CSV"), T("csv"), T("text/csv"), T("text"), T("sheet")}));
  EXPECT_EQ(csv.kind, "text");
  EXPECT_EQ(csv.scope, "sheet");
  // The media type is required: a null in its place is an error even though the other five values
  // are good.
  EXPECT_THROW(ExportFormat::from(L({T("csv"), T("CSV"), T("csv"), Value(), T("text"), T("sheet")})), rt::ArgumentError);
  const ExportFormat md{"md", "Markdown", "md", "text", "subject"};
  const ExportFormat xlsx{"xlsx", "Excel", "xlsx", "package", "subject"};

  workspace::ExportedFile file = workspace::exportedFile(L({T("text"), T("a,b\r\n"), L({T("lost")})}), csv);
  // CSV text gets a UTF-8 byte order mark in front, while the Markdown below is written as it is.
  // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part of
  // the \xBF escape.
  EXPECT_EQ(file.bytes, "\xEF\xBB\xBF" "a,b\r\n");
  EXPECT_EQ(file.notes, std::vector<std::string>{"lost"});
  EXPECT_EQ(workspace::exportedFile(L({T("text"), T("# Hi"), L({})}), md).bytes, "# Hi");
  // A package result holds a list of parts, each a name with its content, and these are packed
  // into a zip file. The four bytes checked below are the signature that opens a zip entry.
  std::string zip = workspace::exportedFile(L({T("package"), L({L({T("a.xml"), T("<a/>")})}), L({})}), xlsx).bytes;
  EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
  // The failure is caught by hand because its text is checked too. ADD_FAILURE covers the case
  // where nothing is thrown.
  try {
    workspace::exportedFile(L({T("picture"), T(""), L({})}), md);
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.displayText(), "Bad state: Unknown export result picture");
  }
}

// No dialog: the write beside the target, over an existing file, and a
// failed write that leaves the target and no temporary directory.
TEST(DocumentFiles, NativeDestinationReplacesByRename) {
  const fs::path dir = freshStoreDirectory("native_destination");
  fs::create_directories(dir);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Counts the temporary directories a write makes beside its target, recognised by their name
  // prefix; rfind with position 0 matches only at the start of a name.
  auto leftovers = [&dir] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(".velmar-download-", 0) == 0;
    return n;
  };
  const std::string target = (dir / "Notes.tvrl").string();
  workspace::NativeDestination destination(target);
  platform::Result<std::string> first = await(destination.write("first"));
  ASSERT_TRUE(first.ok()) << failureText(first);
  EXPECT_EQ(first.value(), "File saved: " + target);
  // The length is given because a plain literal would end at the NUL. The 12 bytes are 6 for
  // "second", 1 for the NUL and 5 for "bytes", and all of them must reach the file.
  ASSERT_TRUE(await(destination.write(std::string("second\0bytes", 12))).ok());
  EXPECT_EQ(read(target), std::string("second\0bytes", 12));

  // The target of this write is a directory with something in it. A file cannot be renamed over a
  // directory, so the write fails without any change of permissions.
  fs::create_directories(dir / "taken" / "inside");
  workspace::NativeDestination blocked((dir / "taken").string());
  platform::Result<std::string> failed = await(blocked.write("lost"));
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failureText(failed).find("Could not save"), std::string::npos) << failureText(failed);
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
  // One check covers all three writes, the two that succeeded and the one that failed.
  EXPECT_EQ(leftovers(), 0);
  EXPECT_EQ(read(target), std::string("second\0bytes", 12));
}

// ---- On the screen state ----------------------------------------------------------

struct FakeFiles : workspace::DocumentFiles {
  // The file that the next pick hands out. Left empty, the pick counts as cancelled.
  std::optional<PickedDocument> next;
  // When set, chooseSave gives a null destination, which is how a cancelled save dialog is
  // reported.
  bool cancel = false;
  std::string failure;  // each write fails with this text when set
  // suggested gets an entry for each chooseSave, cancelled or not, while written grows only when a
  // write succeeds. Comparing the two shows how far a download got.
  std::vector<std::string> suggested, written;

  // Points back to the fake without owning it, so the fake must outlive its destinations.
  // chooseSave records a name before it makes one, so suggested is not empty when write reads its
  // last entry.
  struct Destination : DocumentDestination {
    FakeFiles* files;
    explicit Destination(FakeFiles* f) : files(f) {}
    platform::Task<std::string> write(std::string bytes) override {
      // The failure is read at the time of the write, so a test can set or clear it between
      // downloads.
      if (!files->failure.empty()) return platform::Task<std::string>::failed(platform::Failure::state(files->failure));
      files->written.push_back(std::move(bytes));
      return platform::Task<std::string>::resolved("File saved: /fake/" + files->suggested.back());
    }
  };

  platform::Task<std::optional<PickedDocument>> pickDocument() override {
    auto picked = std::move(next);
    // An optional that was moved from still counts as holding a value. Without the reset, the next
    // pick would return an emptied file instead of a cancelled pick.
    next.reset();
    return platform::Task<std::optional<PickedDocument>>::resolved(std::move(picked));
  }
  platform::Task<std::shared_ptr<DocumentDestination>> chooseSave(std::string name, ExportFormat format) override {
    // Name and format are joined into one string, such as "Report.md [Markdown .md]", so a single
    // comparison checks both.
    suggested.push_back(name + " [" + format.label + " ." + format.extension + "]");
    std::shared_ptr<DocumentDestination> d = cancel ? nullptr : std::make_shared<Destination>(this);
    return platform::Task<std::shared_ptr<DocumentDestination>>::resolved(d);
  }
};

// The subject with `key` set to `value`, in place or appended.
Value withEntry(const Value& subject, const std::string& key, const Value& value) {
  rt::ValueList pairs;
  // Pairs with other keys are passed on unchanged and in order into a new map. The flag remembers
  // whether the key was met, so the entry is appended only when it was missing.
  bool found = false;
  for (const Value& pair : node::map_pairs(subject)) {
    const bool same = text(node::payload(node::pair_key(pair))) == key;
    found = found || same;
    pairs.push_back(same ? docs::entry(key, value) : pair);
  }
  if (!found) pairs.push_back(docs::entry(key, value));
  return node::map(std::move(pairs));
}

// The sheet is named "Q1" and the title is set to "Budget", which together give the CSV name
// "Budget - Q1.csv" that a download test expects.
Value budget() { return withEntry(docs::sheetSubject(2, 2, "Q1"), "title", node::text("Budget")); }

// The image of an empty database, as its engine writes it, in base64.
std::string emptyDatabaseImage() {
  // Opens a new library from constant arguments and takes its state out of the result list. The
  // checkpoint below needs that state, so the two calls cannot change places.
  rt::Value opened = pg_library::f_pg_library(rt::Value::list({rt::Value::text("open"), rt::Value(),
                                                               rt::Value::text("velmar-records"), rt::Value(), rt::Value(),
                                                               rt::Value::integer(1765000000000000),
                                                               rt::Value::bytes(std::string(32, '\x2a'))}));
  rt::Value state = rt::item_at(opened, pg_library::library_result::kState);
  rt::Value image = rt::item_at(pg_library::f_pg_library(rt::Value::list({rt::Value::text("checkpoint"), state})),
                                pg_library::library_result::kPayload);
  // The image is binary, while the subject stores it as a text value, hence the base64.
  return editors::base64Encode(image.bytes_view());
}

// The identity matters most to the tests: a valid one becomes the id of the opened item, a
// malformed one is refused, and one already in the workspace is refused as well.
Value databaseSubject(const std::string& identity) {
  return node::map({docs::entry("version", node::integer(1)), docs::entry("format", node::text("tavrel-pg-checkpoint")),
                    docs::entry("identity", node::text(identity)), docs::entry("title", node::text("Records")),
                    docs::entry("image", node::text(emptyDatabaseImage()))});
}

// Gives each test a window on its own empty profile, with the fake in place of the real file
// dialogs. Tests either wait for a whole operation through the helpers or start one and watch it
// through messageText, busy and the fake's records.
struct Files : ::testing::Test {
  std::unique_ptr<WorkspaceWindow> state;
  std::shared_ptr<FakeFiles> fake = std::make_shared<FakeFiles>();

  void SetUp() override {
    // The test's own name is part of the directory, so tests do not see each other's stored items.
    const std::string profile =
        freshStoreDirectory(std::string("files_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(profile);
    // The variable must be set before the window is made, so that its storage starts in the fresh
    // profile and not in the user's own data directory.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(profile));
    state = std::make_unique<WorkspaceWindow>(WorkspaceState::Options{true, true});
    // The fake goes in only after loading has finished, and every test begins with a settled
    // screen. The message line is printed if loading takes longer than 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }, 30000)) << state->messageText();
    state->files = fake;
  }
  // The window is destroyed here, while the rest of the fixture still exists. Left to the members'
  // own order, the fixture's fake would be dropped first, because it is declared after the window.
  void TearDown() override { state.reset(); }

  // Opens a picked file; the message line afterwards.
  std::string open(const std::string& name, const std::string& bytes) {
    fake->next = workspace::pickedFrom(name, bytes);
    // A refused file also ends with an ok result: the refusal is reported in the message line.
    // This check therefore holds for good and bad files alike, and callers compare the returned
    // text.
    platform::Result<platform::Done> done = await(state->openFileDocument());
    EXPECT_TRUE(done.ok()) << failureText(done);
    EXPECT_FALSE(state->busy);
    return state->messageText();
  }
  std::string openItem(const std::string& name, std::initializer_list<std::pair<std::string, Value>> subjects) {
    return open(name, docs::itemSource(subjects));
  }
  std::vector<std::string> storedItems() {
    std::vector<std::string> ids;
    // The manager also holds editors of documents that were not stored by a test, so only ids
    // beginning with "item-" are kept.
    for (const auto& [id, editor] : state->documents.openEditors())
      if (id.rfind("item-", 0) == 0) ids.push_back(id);
    return ids;
  }
  // The entries of the Download menu as the popup shows them.
  ui::ToolbarMenu* downloadMenu() {
    // The menu is found by its accessible name, and null means that the screen offers no Download
    // menu at the moment.
    for (auto* m : state->findChildren<ui::ToolbarMenu*>())
      if (m->accessibleName() == "Download") return m;
    return nullptr;
  }
  std::vector<std::string> menuEntries(int* dividers, const QString& picture = {}) {
    ui::ToolbarMenu* menu = downloadMenu();
    // A text that no entry would have, so a missing menu reads differently in a failed comparison
    // from a menu that opened empty.
    if (!menu) return {"(no menu)"};
    // The entries are made when the menu opens, so the popup cannot be read before this call.
    menu->open();
    std::vector<std::string> labels;
    // On this path, as on the one without a menu, dividers is left untouched. The caller starts it
    // at -1 so that such a case cannot pass for a count of 0.
    if (!menu->popup()) return labels;
    for (QToolButton* b : menu->popup()->entryButtons()) labels.push_back(b->accessibleName().toStdString());
    *dividers = static_cast<int>(menu->popup()->findChildren<QFrame*>("entryDivider").size());
    if (!picture.isEmpty()) screenshot(state.get(), picture);
    // Closed again so that the next call opens a new popup for whichever document is then active.
    menu->popup()->close();
    return labels;
  }
};

TEST_F(Files, DownloadMenuListsTavrelThenTheConversions) {
  int dividers = -1;
  state->resize(1100, 700);
  // This test shows the window because it opens the menu's popup and takes a picture of it.
  state->show();
  ASSERT_EQ(openItem("Budget.tvrl", {{"budget", budget()}}),
            "Opened Budget.tvrl.");
  EXPECT_EQ(menuEntries(&dividers, "download_menu"),
            (std::vector<std::string>{"Tavrel (.tvrl)", "Excel (.xlsx)", "CSV (.csv)"}));
  // The single divider stands between the Tavrel entry and the conversions. A database has no
  // conversions, so its menu further down has one entry and no divider.
  EXPECT_EQ(dividers, 1);
  ASSERT_EQ(openItem("Records.tvrl", {{"database", databaseSubject("item-00112233445566ff")}}), "Opened Records.tvrl.");
  EXPECT_EQ(menuEntries(&dividers), std::vector<std::string>{"Tavrel (.tvrl)"});
  EXPECT_EQ(dividers, 0);
}

TEST_F(Files, CsvAndMarkdownDownloads) {
  ASSERT_EQ(openItem("Budget.tvrl", {{"budget", budget()}}),
            "Opened Budget.tvrl.");
  // The code takes CSV as the last format of a spreadsheet, and the check of its id stops the test
  // if that order changes.
  const ExportFormat csv = state->downloadFormats().back();
  ASSERT_EQ(csv.id, "csv");
  ASSERT_TRUE(await(state->downloadAs(csv)).ok());
  ASSERT_EQ(fake->written.size(), 1u) << state->messageText();
  EXPECT_EQ(fake->suggested.back(), "Budget - Q1.csv [CSV .csv]");
  // The 14 bytes are 3 for the byte order mark, 9 for the two quoted headings with their comma and
  // 2 for the line end.
  EXPECT_EQ(fake->written[0].substr(0, 14), "\xEF\xBB\xBF\"C0\",\"C1\"\r\n");
  // The message is the text returned by the destination, which in the fake is built from the
  // suggested name.
  EXPECT_EQ(state->messageText(), "File saved: /fake/Budget - Q1.csv [CSV .csv]");
  EXPECT_FALSE(state->busy);

  ASSERT_EQ(openItem("Report.tvrl", {{"report", docs::richSubject(3, "Report")}}), "Opened Report.tvrl.");
  const ExportFormat md = state->downloadFormats().back();
  ASSERT_EQ(md.id, "md");
  ASSERT_TRUE(await(state->downloadAs(md)).ok());
  // The same document is exported a second time. The comparison of the two results below shows
  // that the output is stable and that exporting leaves the document as it was.
  ASSERT_TRUE(await(state->downloadAs(md)).ok());
  // One CSV file and two Markdown files, so the Markdown ones are at 1 and 2.
  ASSERT_EQ(fake->written.size(), 3u);
  EXPECT_EQ(fake->suggested.back(), "Report.md [Markdown .md]");
  EXPECT_NE(fake->written[1].find(docs::paragraphText(0)), std::string::npos);
  EXPECT_NE(fake->written[1].substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(fake->written[1], fake->written[2]);

  // The Tavrel source goes through the command bar's Download control.
  state->chooseDownload(ExportFormat::tavrel());
  ASSERT_TRUE(waitUntil([&] { return fake->written.size() == 4; }));
  EXPECT_EQ(fake->suggested.back(), "Report.tvrl [Tavrel .tvrl]");
  EXPECT_EQ(fake->written[3].substr(0, 8), "%tavrel ");
  // The message gets its own wait because it may appear after the write. For the Tavrel source it
  // is a fixed text and not the one the destination returns.
  EXPECT_TRUE(waitUntil([&] { return state->messageText() == "Download started"; }));
}

// Conversions that are not made here end in the message line, with nothing
// written and busy cleared.
TEST_F(Files, UnavailableConversions) {
  ASSERT_EQ(openItem("Report.tvrl", {{"report", docs::richSubject(2, "Report")}}), "Opened Report.tvrl.");
  struct Case {
    ExportFormat format;
    std::string message;
  } cases[] = {
      {{"svg", "SVG", "svg", "render", "subject"}, "SVG download is not available here"},
  };
  for (const Case& c : cases) {
    // The format is passed in directly, without looking it up in the menu, so the refusal is
    // tested in the download code itself.
    state->chooseDownload(c.format);
    // Message and busy are waited for together, since either one alone could be seen before the
    // download has fully ended.
    EXPECT_TRUE(waitUntil([&] { return state->messageText() == c.message && !state->busy; })) << state->messageText();
  }
  EXPECT_TRUE(fake->written.empty());
  // No name was suggested either, so the refusal comes before the user would be asked where to
  // save.
  EXPECT_TRUE(fake->suggested.empty());
}

// The PDF download renders the document view through the rich editor's PDF
// writer and saves it under the title.
TEST_F(Files, PdfDownload) {
  ASSERT_EQ(openItem("Report.tvrl", {{"report", docs::richSubject(2, "Report")}}), "Opened Report.tvrl.");
  // PDF is looked up by its id because it is not the last format of a rich document; Markdown is.
  std::optional<ExportFormat> pdf;
  for (const ExportFormat& format : state->downloadFormats())
    if (format.id == "pdf") pdf = format;
  ASSERT_TRUE(pdf);
  ASSERT_TRUE(await(state->downloadAs(*pdf)).ok());
  ASSERT_EQ(fake->written.size(), 1u);
  EXPECT_EQ(fake->suggested.back(), "Report.pdf [PDF .pdf]");
  // Only the signature that opens a PDF file is checked, not the pages.
  EXPECT_EQ(fake->written[0].substr(0, 5), "%PDF-");
  EXPECT_EQ(state->messageText(), "File saved: /fake/Report.pdf [PDF .pdf]");
  EXPECT_FALSE(state->busy);
}

TEST_F(Files, CancelFailureAndNotes) {
  Value report = docs::richSubject(2, "Report");
  // The direction sits in a map inside the subject, so the inner call changes the locale and the
  // outer one puts it back. Right-to-left text gives the Markdown export something it cannot
  // carry, which produces the notes at the end of this test.
  Value rtl = withEntry(report, "locale", withEntry(node::map_get(report, "locale"), "direction", docs::sym("rtl")));
  ASSERT_EQ(openItem("Report.tvrl", {{"report", rtl}}), "Opened Report.tvrl.");
  const ExportFormat md = state->downloadFormats().back();
  ASSERT_EQ(md.id, "md");

  // First case: the save is cancelled. Nothing is written, no notes appear, and the message line
  // still holds the text from the opening.
  fake->cancel = true;
  ASSERT_TRUE(await(state->downloadAs(md)).ok());
  EXPECT_TRUE(fake->written.empty());
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(openDialog<QDialog>(), nullptr);
  EXPECT_EQ(state->messageText(), "Opened Report.tvrl.");

  // Second case: a destination is chosen again, but its write fails. The notes must not appear,
  // since they say that the file was saved.
  fake->cancel = false;
  fake->failure = "Disk full";
  state->chooseDownload(md);
  ASSERT_TRUE(waitUntil([&] { return state->messageText() == "Bad state: Disk full" && !state->busy; }))
      << state->messageText();
  EXPECT_EQ(openDialog<QDialog>(), nullptr);

  // The notes show once the file is written.
  fake->failure.clear();
  // The task is kept instead of awaited, because it does not end while the notes are open.
  // Awaiting it here would wait for a dialog that nothing closes.
  platform::Task<platform::Done> running = state->downloadAs(md);
  QDialog* notes = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (notes = openDialog<QDialog>()) != nullptr; }));
  EXPECT_EQ(notes->windowTitle(), "Markdown download notes");
  // The file is already written when the notes come up, yet the screen stays busy until they are
  // closed.
  EXPECT_EQ(fake->written.size(), 1u);
  EXPECT_TRUE(state->busy);
  // The sentence may be in any label of the dialog, so all of them are searched instead of relying
  // on their order.
  bool lead = false;
  for (QLabel* l : notes->findChildren<QLabel*>())
    lead = lead || l->text() == "The file was saved. Markdown could not carry everything exactly:";
  EXPECT_TRUE(lead);
  // Closing the notes lets the task finish, and only then is busy cleared.
  notes->reject();
  EXPECT_TRUE(await(running).ok());
  EXPECT_FALSE(state->busy);
}

// A document downloads as a Word package, and that file opens again as a
// rich document holding the same text.
TEST_F(Files, WordDownloadOpensAgain) {
  ASSERT_EQ(openItem("Report.tvrl", {{"report", docs::richSubject(2, "Report")}}), "Opened Report.tvrl.");
  std::optional<ExportFormat> word;
  for (const ExportFormat& format : state->downloadFormats())
    if (format.id == "docx") word = format;
  ASSERT_TRUE(word);
  ASSERT_TRUE(await(state->downloadAs(*word)).ok());
  ASSERT_EQ(fake->written.size(), 1u);
  EXPECT_EQ(fake->suggested.back(), "Report.docx [Word .docx]");
  // A copy of the downloaded bytes, which are handed back below as if the user had picked them.
  const std::string docx = fake->written[0];
  EXPECT_EQ(docx.substr(0, 4), "PK\x03\x04");

  // What Word files cannot carry is listed once the document is open.
  fake->next = workspace::pickedFrom("Copy.docx", docx);
  // As with the download notes, the opening task waits for its dialog, so it is awaited only after
  // that dialog is closed.
  platform::Task<platform::Done> opening = state->openFileDocument();
  QDialog* notes = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (notes = openDialog<QDialog>()) != nullptr; }));
  EXPECT_EQ(notes->windowTitle(), "Import notes");
  notes->reject();
  ASSERT_TRUE(await(opening).ok());
  EXPECT_EQ(state->messageText(), "Opened Copy.docx.");
  // The newly opened document is the active item. Reading it from storage shows that the import
  // was stored and not merely displayed.
  std::optional<storage::StoredItem> stored = await(state->readItem(state->activeItem())).value();
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->source.find(docs::paragraphText(0)), std::string::npos);
  // The stored source names the rich document vocabulary, so the Word file became an ordinary rich
  // document.
  EXPECT_NE(stored->source.find("vocab/rich-document/v0"), std::string::npos);
}

TEST_F(Files, OpeningFilesAndItsRefusals) {
  // A cancelled pick changes nothing.
  const std::string before = state->messageText();
  // The fake has no file to give at this point, so the pick counts as cancelled and the message
  // line must stay the same.
  ASSERT_TRUE(await(state->openFileDocument()).ok());
  EXPECT_EQ(state->messageText(), before);
  EXPECT_FALSE(state->busy);

  ASSERT_EQ(openItem("Notes.tvrl", {{"report", docs::richSubject(1, "Notes")}}), "Opened Notes.tvrl.");
  ASSERT_EQ(storedItems().size(), 1u);
  // Exactly one item is stored, so the first id is the one just made.
  const std::string id = storedItems()[0];
  EXPECT_EQ(state->activeItem(), id);
  std::optional<storage::StoredItem> stored = await(state->readItem(id)).value();
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->source.find(docs::paragraphText(0)), std::string::npos);

  // Builds a small real package with two parts. The second is given in hexadecimal and is a single
  // byte.
  std::string tooLarge = storage::packageParts(
      L({L({T("word/document.xml"), T("x")}), L({T("word/media/big.png"), T("79"), T("hex")})}));
  // One entry is made to claim 209715200 bytes, which is 200 times 1048576, although the file
  // itself stays tiny. The size refusal can be tested this way without a large file.
  test_support::forgeSize(tooLarge, 1, 209715200, true, true);
  const std::string database = docs::itemSource({{"database", databaseSubject("item-00112233445566ff")}});
  // The cases run in order on one workspace. The last two rows are the same database: the first
  // opening succeeds, and only because of that is the second refused. The two identities before
  // them fail for different reasons, "item-XYZ" for not being hexadecimal and "item-0011" for
  // having 4 digits where the accepted one has 16.
  struct Case {
    std::string name, bytes, message;
  } cases[] = {
      {"Report.docx", "just text", "Could not open file: This file is not an Office document."},
      {"Report.docx", tooLarge, "Could not open file: This document is too large to import."},
      {"Empty.tvrl", docs::itemSource({}), "Could not open file: Bad state: This file contains no Tavrel subjects."},
      {"Odd.tvrl", docs::itemSource({{"database", databaseSubject("item-XYZ")}}),
       "Could not open file: Bad state: Invalid database identity"},
      {"Short.tvrl", docs::itemSource({{"database", databaseSubject("item-0011")}}),
       "Could not open file: Bad state: Invalid database identity"},
      {"Records.tvrl", database, "Opened Records.tvrl."},
      {"Records.tvrl", database,
       "Could not open file: Bad state: This database is already in the workspace. Open its existing item."},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.name, c.bytes), c.message) << c.name;
  // Only the first database open added an item, under the database's own identity.
  EXPECT_NE(state->documents.editorFor("item-00112233445566ff"), nullptr);
  // The two items are the notes from the start of the test and the database, so none of the
  // refused files left an item behind.
  EXPECT_EQ(storedItems().size(), 2u);
}

// A package is unpacked on a pool thread, not the interface thread: while
// every pool thread is held, the open waits with the screen busy and the
// interface thread goes on handling events; once the pool is free the
// refusal arrives.
TEST_F(Files, PackagesAreUnpackedOffTheInterfaceThread) {
  QThreadPool* pool = QThreadPool::globalInstance();
  // The holders read this flag on pool threads while the test clears it on the interface thread,
  // so it has to be atomic.
  std::atomic<bool> held{true};
  // The pool's own order is invisible to ThreadSanitizer: each holder takes
  // over from this thread at its start and hands back at its end.
  for (int i = 0; i < pool->maxThreadCount(); ++i)
    platform::startPooled([&held] {
      while (held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      platform::handOver(&held);
    });
  // The file is opened only when every pool thread is taken. With one still free, the unpacking
  // could run at once and the test would show nothing.
  ASSERT_TRUE(waitUntil([&] { return pool->activeThreadCount() == pool->maxThreadCount(); }, 5000));
  // Plain text under a Word name gives a short and certain refusal, whose arrival marks the moment
  // the package was looked at.
  fake->next = workspace::pickedFrom("Report.docx", "just text");
  platform::Task<platform::Done> running = state->openFileDocument();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  // Twenty timer ticks show that the event loop keeps running while the open waits for a thread.
  EXPECT_TRUE(waitUntil([&] { return ticks >= 20; }, 5000));
  EXPECT_TRUE(state->busy) << state->messageText();
  // The refusal has not been reported yet, so the package was not examined on the interface thread
  // in the meantime.
  EXPECT_EQ(state->messageText().find("Could not open file"), std::string::npos) << state->messageText();
  // The threads must be released before the await below, which could not end while all of them are
  // held.
  held = false;
  ASSERT_TRUE(await(running).ok());
  EXPECT_EQ(state->messageText(), "Could not open file: This file is not an Office document.");
  EXPECT_FALSE(state->busy);
  // The holders use the local flag by reference, so all of them must have finished before this
  // function returns.
  pool->waitForDone();
  // The counterpart of the handOver call in each holder, made on the same address once all of them
  // are done.
  platform::takeOver(&held);
}

}  // namespace
}  // namespace workspace_test

namespace workspace_test {
namespace {

// Every rich document among the built-in samples downloads as a Word file
// that LibreOffice converts without an error and python-docx reads.
TEST(BuiltInDocuments, ExportAsWordThatLibreOfficeOpens) {
  // The test needs outside programs, so it is skipped and not failed on a machine without them.
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or pdftotext missing";
  // The process id in the name keeps runs at the same time out of each other's files.
  fs::path work = fs::temp_directory_path() / ("velmar_builtin_docx_" + std::to_string(getpid()));
  fs::create_directories(work);
  int exported = 0;
  // The samples are read from the source tree, so the test covers the files that are shipped and
  // not a copy of them.
  for (const char* sample : {"report.tvrl", "document-demo.tvrl"}) {
    std::ifstream in(fs::path(VELMAR_SOURCE_DIR) / "assets" / sample);
    std::stringstream text;
    text << in.rdbuf();
    // The local stream has the same name as the namespace text. That works because a name in front
    // of "::" is looked up without regard to variables.
    Value document = text::document_root(text::parse(text.str()));
    const Value pairs = velmar::f_ss_pairs(document);
    for (const Value& pair : pairs.items()) {
      Value subject = node::pair_value(pair);
      // A sample can hold subjects of several kinds. Those that do not conform to the rich
      // document vocabulary are passed over, since the Word export below is meant for rich
      // documents.
      if (velmar::f_vd_reference(velmar::f_vk_get(subject, Value::text("conforms"))).text_view() != "vocab/rich-document/v0")
        continue;
      Value id = node::payload(node::pair_key(pair));
      Value result = velmar::f_vxd_export(document, id);
      // Sample name and subject id both go into the file name, so equal ids in two samples do not
      // overwrite each other.
      fs::path file = work / (std::string(sample) + "." + std::string(id.text_view()) + ".docx");
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before LibreOffice reads it.
      std::ofstream(file, std::ios::binary) << storage::packageParts(rt::r_get(result, Value::native(velmar::rec::export_result::kContent)));
      // LibreOffice gets a profile of its own inside the work directory. With the user's profile,
      // a running instance could take over the request or hold the lock. The paths are quoted for
      // the shell.
      std::string convert = "cd '" + work.string() + "' && soffice -env:UserInstallation=file://" + (work / "profile").string() +
                            " --headless --convert-to pdf --outdir '" + work.string() + "' '" + file.string() + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(convert.c_str()), 0) << file;
      fs::path pdf = file;
      // Only the last extension is replaced, so "report.tvrl.<id>.docx" becomes
      // "report.tvrl.<id>.pdf", the name LibreOffice gives its output.
      pdf.replace_extension(".pdf");
      // The exit status alone does not prove that a file was made, so the PDF must also exist and
      // not be empty.
      EXPECT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 0) << pdf;
      // A second reader, independent of LibreOffice, opens the same file. Python exits with a
      // status other than 0 if python-docx raises an error.
      std::string read = "/usr/bin/python3 -c \"import docx,sys; docx.Document(sys.argv[1])\" '" + file.string() + "'";
      EXPECT_EQ(std::system(read.c_str()), 0) << file;
      ++exported;
    }
  }
  // Without this count the test would pass even if no subject matched and nothing was exported.
  EXPECT_GE(exported, 2);
  fs::remove_all(work);
}

}  // namespace
}  // namespace workspace_test
