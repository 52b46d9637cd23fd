// The rich-document editor over hand-made views and a recording command
// callback: what typing, composing and refusals send, the compact layout,
// the empty view, and that a new view redraws only the block that changed.
#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "document/records/generated/rich_arguments.h"
#include "document/records/rich_view.h"
#include "editors/rich/rich.h"
#include "editors/rich/view.h"
#include "interface/toolbar.h"
#include "value/runtime.h"
#include "value/value_list.h"

namespace {

using editors::Outcome;
using rt::Value;

Value T(const std::string& s) { return Value::text(s); }
Value L(std::initializer_list<Value> items) { return Value::list(items); }
Value B(bool b) { return Value::boolean(b); }

// Slot 0 carries the text; the four flags stay off and the five text slots stay empty, so the run
// has no style of its own.
Value run(const std::string& text) {
  return L({T(text), B(false), B(false), B(false), B(false), T(""), T(""), T(""), T(""), T("")});
}

// The index becomes part of the path, which keeps the blocks of one view apart: paragraph(1,
// "two") gets the path report, content, 1, content. A section's path ends in "name" instead. An
// empty text gives a block with no runs at all, not one run holding an empty string.
Value paragraph(int i, const std::string& text, const std::string& kind = "paragraph") {
  Value path = L({T("report"), T("content"), T(std::to_string(i)), T(kind == "section" ? "name" : "content")});
  return L({path, T(kind), text.empty() ? L({}) : L({run(text)}), L({}), B(true), T(""), Value::native(0),
            Value::native(0), T(""), L({}), T(""), B(false), L({Value::native(1), Value::native(1)}), T(""), L({}), L({})});
}

// Each text becomes one paragraph whose path index is its position in the list. Two calls with the
// same texts build equal but separate views, which the redraw and draft tests rely on.
Value docView(std::vector<std::string> texts) {
  rt::ValueList blocks;
  for (size_t i = 0; i < texts.size(); ++i) blocks.push_back(paragraph(int(i), texts[i]));
  return L({T("Report"), Value::list(std::move(blocks)), T("ltr"), L({}), L({T(""), T("")})});
}

// One command as the editor sent it. The completion is kept and not called, so the command stays
// in flight until a test calls done with the outcome it wants.
struct Sent {
  std::string command;
  Value arguments;
  editors::Completion done;
};

// The callback holds a pointer to this recorder, so the recorder must outlive the editor. Each
// test declares it before the editor, and locals are destroyed in reverse order.
struct Recorder {
  std::vector<Sent> sent;
  editors::CommandCallback callback() {
    return [this](const std::string& c, const Value& a, editors::Completion d) { sent.push_back({c, a, d}); };
  }
};

// The slot numbers come from the generated argument constants. The text is copied into a string of
// its own, so the result does not depend on the list.
std::string textAt(const Value& list, size_t i) { return std::string(list.items()[i].text_view()); }

// Handling one event can post others, for example a layout request after a resize, so a single
// pass may leave work behind. The number of passes is fixed so that a widget that keeps posting
// events cannot hang the test.
void drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The editor's equality of view values, which decides what a new view
// redraws, agrees with the runtime's deep equality at every depth.
TEST(RichEditor, ViewEqualityAgreesWithDeepEquality) {
  Value shared = paragraph(0, "one");
  struct Case {
    Value a, b;
  } cases[] = {
      {shared, shared},
      {paragraph(0, "one"), paragraph(0, "one")},
      {paragraph(0, "one"), paragraph(0, "two")},
      {docView({"a", "b"}), docView({"a", "b"})},
      {docView({"a", "b"}), docView({"a", "c"})},
      {docView({"a", "b"}), docView({"a", "b", "c"})},
      {L({L({L({T("x")})}), T("y")}), L({L({L({T("x"), T("z")})}), T("y")})},
      {L({Value::native(1), B(true), Value()}), L({Value::native(1), B(true), Value()})},
      {L({Value::native(1)}), L({Value::native(2)})},
      {L({B(true)}), L({Value::native(1)})},
      {L({Value()}), L({L({})})},
      {T("a"), T("a")},
  };
  // Both orders are compared with the same reference result, so an answer that depends on which
  // side comes first shows up. The pairs include lists where one is the start of the other, a
  // boolean against a number, and a default value against an empty list, where a loose comparison
  // could go wrong.
  for (const Case& c : cases) {
    EXPECT_EQ(editors::view::equal(c.a, c.b), rt::deep_equal(c.a, c.b));
    EXPECT_EQ(editors::view::equal(c.b, c.a), rt::deep_equal(c.a, c.b));
  }
}

TEST(RichEditor, TypingSendsEachChangeAtOnceWithItsOldText) {
  Recorder commands;
  editors::RichDocument editor(docView({""}), "report", commands.callback(), {});
  editor.resize(1000, 800);
  editor.show();
  editors::ProseField* field = editor.fields().at(0);
  field->setFocus();
  // No completion is called between the two keys, so the second edit is sent while the first is
  // still in flight. Its old text must therefore be "a", the field's own latest text, and not the
  // empty text of the view.
  QTest::keyClicks(field, "ab");
  ASSERT_EQ(commands.sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(commands.sent[i].command, "doc-edit");
  EXPECT_EQ(textAt(commands.sent[0].arguments, velmar::rich_args::text_change::kOldText), "");
  EXPECT_EQ(textAt(commands.sent[0].arguments, velmar::rich_args::text_change::kNewText), "a");
  EXPECT_EQ(textAt(commands.sent[1].arguments, velmar::rich_args::text_change::kOldText), "a");
  EXPECT_EQ(textAt(commands.sent[1].arguments, velmar::rich_args::text_change::kNewText), "ab");

  // A flush waits for both edits in flight.
  bool flushed = false;
  // The flag takes o.ok(), so it stays false both while the flush is waiting and if it fails. Only
  // a successful answer turns it true, which must come with the second completion and not the
  // first.
  editor.flush([&](const Outcome& o) { flushed = o.ok(); });
  EXPECT_FALSE(flushed);
  commands.sent[0].done(Outcome::success());
  EXPECT_FALSE(flushed);
  commands.sent[1].done(Outcome::success());
  EXPECT_TRUE(flushed);
}

TEST(RichEditor, CompositionSendsOneEditWhenCommitted) {
  Recorder commands;
  editors::RichDocument editor(docView({""}), "report", commands.callback(), {});
  editor.resize(1000, 800);
  editor.show();
  editors::ProseField* field = editor.fields().at(0);
  field->setFocus();
  // The event carries preedit text and no commit string, so the document text is unchanged and
  // there is nothing to send yet. The second event replaces the first preedit text.
  QInputMethodEvent compose("にほ", {});
  QCoreApplication::sendEvent(field, &compose);
  QInputMethodEvent more("にほん", {});
  QCoreApplication::sendEvent(field, &more);
  EXPECT_TRUE(commands.sent.empty());
  std::string refusal;
  // With a composition open, the flush answers at once with a failure instead of waiting. The
  // string would stay empty if the callback had not run or had reported success.
  editor.flush([&](const Outcome& o) { refusal = o.failure.value_or(""); });
  EXPECT_EQ(refusal, "Bad state: Finish composing text before this action.");
  // An event with an empty preedit and a commit string ends the composition. The field goes from
  // empty to the committed text in one step, hence a single edit.
  QInputMethodEvent commit;
  commit.setCommitString("日本");
  QCoreApplication::sendEvent(field, &commit);
  ASSERT_EQ(commands.sent.size(), 1u);
  EXPECT_EQ(textAt(commands.sent[0].arguments, velmar::rich_args::text_change::kNewText), "日本");
}

TEST(RichEditor, RefusedEditKeepsTheDraftUntilCopiedOrDiscarded) {
  Recorder commands;
  editors::RichDocument editor(docView({"x"}), "report", commands.callback(), {});
  editor.resize(1000, 800);
  editor.show();
  editors::ProseField* field = editor.fields().at(0);
  field->setFocus();
  // The caret is put after "x" so that the typed "y" gives "xy".
  field->moveCursor(QTextCursor::End);
  QTest::keyClicks(field, "y");
  ASSERT_EQ(commands.sent.size(), 1u);
  commands.sent[0].done(Outcome::failed("Bad state: The paragraph changed"));
  EXPECT_TRUE(editor.status().startsWith("Draft retained: "));
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_EQ(field->text(), "xy");
  // The view's older text does not replace the draft.
  editor.setView(docView({"x"}));
  EXPECT_EQ(editor.fields().at(0)->text(), "xy");

  std::string refusal;
  // With a draft retained the flush fails, although no command is in flight any more.
  editor.flush([&](const Outcome& o) { refusal = o.failure.value_or(""); });
  EXPECT_NE(refusal.find("Copy your retained draft before reopening the document."), std::string::npos);
  // A toolbar command is refused before it is sent.
  editor.history("undo");
  EXPECT_EQ(commands.sent.size(), 1u);
  EXPECT_EQ(editor.status(), "Bad state: Copy your retained draft before reopening the document.");

  // Copying puts the draft on the clipboard and also releases it. After that a flush succeeds and
  // the field goes back to the view's text, "x".
  editor.copyDrafts();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "xy");
  EXPECT_TRUE(editor.retainedDrafts().empty());
  bool flushed = false;
  editor.flush([&](const Outcome& o) { flushed = o.ok(); });
  EXPECT_TRUE(flushed);
  EXPECT_EQ(editor.fields().at(0)->text(), "x");
}

TEST(RichEditor, EmptyViewShowsAnEmptyReadOnlyPage) {
  Recorder commands;
  // The view is a list with no items at all, unlike docView({""}), which is a document with one
  // empty paragraph and gives an editable field.
  editors::RichDocument editor(Value::list(), "report", commands.callback(), {});
  editor.resize(1000, 800);
  editor.show();
  EXPECT_TRUE(editor.readOnlyPage());
  EXPECT_TRUE(editor.fields().empty());
  bool flushed = false;
  // There is nothing to wait for, so the callback must run before flush returns; no events are
  // processed in between.
  editor.flush([&](const Outcome& o) { flushed = o.ok(); });
  EXPECT_TRUE(flushed);
  editor.setView(docView({"first"}));
  EXPECT_FALSE(editor.readOnlyPage());
  ASSERT_EQ(editor.fields().size(), 1u);
  EXPECT_EQ(editor.fields()[0]->text(), "first");
}

TEST(RichEditor, CompactLayoutGathersTheTextStyles) {
  Recorder commands;
  editors::RichDocument editor(docView({"a"}), "report", commands.callback(), {});
  auto hasMenu = [&](const QString& title) {
    for (auto* menu : editor.findChildren<ui::ActionMenu*>())
      if (menu->toolTip() == title || menu->accessibleName() == title) return true;
    return false;
  };
  // A button counts if it sits directly on the toolbar and is not marked "deleted". Without these
  // two tests, a button from the previous layout that still exists, or one placed elsewhere in the
  // editor, could be taken for a visible one.
  auto hasButton = [&](const QString& tip) {
    for (auto* b : editor.findChildren<QToolButton*>())
      if (b->toolTip() == tip && !b->property("deleted").toBool() && b->parentWidget() == editor.toolbar()) return true;
    return false;
  };
  // A width of 640 gives the compact layout and 1000 the full one. The events are drained after
  // each resize so that the toolbar has been rebuilt before it is searched.
  editor.resize(640, 800);
  editor.show();
  drain();
  EXPECT_TRUE(editor.compact());
  EXPECT_TRUE(hasMenu("Text style"));
  EXPECT_FALSE(hasButton("Bold"));
  editor.resize(1000, 800);
  drain();
  EXPECT_FALSE(editor.compact());
  EXPECT_TRUE(hasButton("Bold"));
}

TEST(RichEditor, NewViewRedrawsOnlyTheChangedBlock) {
  Recorder commands;
  editors::RichDocument editor(docView({"one", "two", "three"}), "report", commands.callback(), {});
  editor.resize(1000, 800);
  editor.show();
  // The field pointers are kept to compare identities: equal lists afterwards mean that the
  // widgets were reused, the changed block's included, and not created again.
  std::vector<editors::ProseField*> before = editor.fields();
  editor.setView(docView({"one", "two!", "three"}));
  std::vector<editors::ProseField*> after = editor.fields();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after, before);
  EXPECT_EQ(after[1]->text(), "two!");
  // A view that shares the other block views redraws the changed one alone
  // and its field's height follows the new text, once it is in.
  Value shared = editor.view();
  // This is a list of its own, but its entries are the values the editor already shows. Replacing
  // entry 1 leaves entries 0 and 2 as they were.
  rt::ValueList blocks = rt::item_at(shared, velmar::rich::views::document::kBlocks).items();
  int oneLine = after[1]->height();
  // The 2,000 letters have no space between them and cannot fit on one line of a 1000 pixel
  // window, so the field must grow to more than twice its one-line height.
  blocks[1] = paragraph(1, std::string(2000, 'w') + " wraps");
  editor.setView(L({T("Report"), Value::list(rt::ValueList(blocks)), T("ltr"), L({}), L({T(""), T("")})}));
  EXPECT_EQ(editor.fields(), before);
  EXPECT_GT(after[1]->height(), 2 * oneLine);
  blocks[1] = paragraph(1, "two");
  editor.setView(L({T("Report"), Value::list(rt::ValueList(blocks)), T("ltr"), L({}), L({T(""), T("")})}));
  // Going back to a short text must shrink the field to exactly its first height; a height that
  // could only grow would fail here.
  EXPECT_EQ(after[1]->height(), oneLine);
}

TEST(RichEditor, EnterSplitsAndShiftEnterAddsALine) {
  Recorder commands;
  editors::RichDocument editor(docView({"ab"}), "report", commands.callback(), {});
  editor.resize(1000, 800);
  editor.show();
  editors::ProseField* field = editor.fields().at(0);
  field->setFocus();
  // The caret stands between "a" and "b" with nothing selected.
  field->setSelection(1, 1);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(commands.sent.size(), 1u);
  EXPECT_EQ(commands.sent[0].command, "doc-split");
  commands.sent[0].done(Outcome::success());
  drain();  // keys typed meanwhile wait for the caret's new place
  // No new view was set after the split, so the field still holds "ab" with the caret in the
  // middle. The line break therefore gives "a\nb" as an ordinary text edit.
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_EQ(commands.sent.size(), 2u);
  EXPECT_EQ(commands.sent[1].command, "doc-edit");
  EXPECT_EQ(textAt(commands.sent[1].arguments, velmar::rich_args::text_change::kNewText), "a\nb");
}

// The first list holds the least widths, the second the wished ones. At 200, the 100 left over the
// least widths is shared by the room to grow, 50 to 150: 50 + 25 and 50 + 75. At 600, more than
// the wished 300, the wished widths are doubled. At 90 or at infinity the least widths stand.
TEST(RichEditor, FitColumnsSpreadsTheWidth) {
  editors::ColumnMeasures m{{50, 50}, {100, 200}};
  struct Case {
    double width;
    std::vector<double> expected;
  } cases[] = {{200, {75, 125}}, {600, {200, 400}}, {90, {50, 50}}, {std::numeric_limits<double>::infinity(), {50, 50}}};
  for (const Case& c : cases) EXPECT_EQ(editors::fitColumns(m, c.width), c.expected) << c.width;
}

// The scale is 17 divided by the default size, the second entry of the defaults: size 10 gives
// 1.7. A size of zero, one that is not a number, or no defaults at all count as 12.
TEST(RichEditor, PointScaleFromTheDefaultSize) {
  struct Case {
    Value defaults;
    double scale;
  } cases[] = {{L({T("serif"), T("10")}), 1.7}, {L({T(""), T("0")}), 17.0 / 12}, {L({T(""), T("big")}), 17.0 / 12},
               {L({}), 17.0 / 12}};
  for (const Case& c : cases) {
    Value v = L({T(""), L({}), T(""), L({}), c.defaults});
    EXPECT_DOUBLE_EQ(editors::pointScale(v), c.scale);
  }
}

}  // namespace

namespace {

// The editor may hold other scroll areas, so the page's is found by the name of the widget inside
// it.
QScrollArea* pageScroll(editors::RichDocument& editor) {
  for (auto* area : editor.findChildren<QScrollArea*>())
    if (area->widget() && area->widget()->objectName() == "richOuter") return area;
  return nullptr;
}

// The caret's box in the coordinates of the page's viewport.
QRect caretInPage(editors::RichDocument& editor, editors::ProseField* field) {
  // cursorRect is relative to the field's viewport, so the corner is mapped from there to the
  // page's viewport. mapTo needs the target to be an ancestor of the source, which holds because
  // the field lies inside the page.
  QScrollArea* scroll = pageScroll(editor);
  QRect caret = field->cursorRect();
  return QRect(field->viewport()->mapTo(scroll->viewport(), caret.topLeft()), caret.size());
}

}  // namespace

// A paragraph of some 1,300 characters is drawn whole at every width: the
// field is as tall as its text (it never scrolls inside itself), the next
// block starts below it, and the caret at its end stays in view.
TEST(RichEditor, LongParagraphsShowWholeAndKeepTheCaretInView) {
  std::string sentence = "Field notes of the quarter, written down as they came, with every visit counted. ";
  // The sentence has 81 characters, so the loop stops after 17 copies, at 1,377 characters.
  std::string longText;
  while (longText.size() < 1300) longText += sentence;
  Recorder commands;
  editors::RichDocument editor(docView({longText, "The next paragraph."}), "report", commands.callback(), {});
  editor.show();
  // One editor goes through all the sizes, getting both narrower and wider, so a height left over
  // from the previous width would be noticed.
  for (QSize size : {QSize(1280, 800), QSize(800, 600), QSize(560, 700), QSize(1000, 480)}) {
    SCOPED_TRACE(size.width());
    editor.resize(size);
    drain();
    editors::ProseField* field = editor.fields().at(0);
    editors::ProseField* next = editor.fields().at(1);
    field->setFocus();
    QTextCursor end = field->textCursor();
    end.movePosition(QTextCursor::End);
    // textCursor returns a copy, so moving it has no effect on the field until it is set back.
    field->setTextCursor(end);
    drain();
    EXPECT_EQ(field->verticalScrollBar()->value(), 0) << "the field scrolled inside itself: its text is taller";
    EXPECT_LE(field->cursorRect().bottom(), field->viewport()->height());
    // Both edges are mapped to the editor's coordinates, since positions relative to different
    // widgets cannot be compared.
    QPoint fieldBottom = field->mapTo(&editor, QPoint(0, field->height()));
    EXPECT_LE(fieldBottom.y(), next->mapTo(&editor, QPoint(0, 0)).y()) << "the next block is drawn over the last line";
    QRect caret = caretInPage(editor, field);
    QRect shown = pageScroll(editor)->viewport()->rect();
    EXPECT_TRUE(shown.contains(caret)) << caret.y() << " in " << shown.height();
    // The picture is for looking at, for example rich-long-1280x800.png beside the test program.
    // The result of save is not checked, so a failed write does not fail the test.
    editor.grab().save(QCoreApplication::applicationDirPath() + QString("/rich-long-%1x%2.png").arg(size.width()).arg(size.height()));
    // Ctrl+Home takes the caret to the start of the text, and the page must follow it back up as
    // well.
    QTest::keyClick(field, Qt::Key_Home, Qt::ControlModifier);
    drain();
    EXPECT_TRUE(pageScroll(editor)->viewport()->rect().contains(caretInPage(editor, field)));
  }
}
