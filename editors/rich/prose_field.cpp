// The prose field: a QTextEdit over one block's runs whose changes go out
// as "doc-edit" at once. `staged_` is the text the document is believed to
// hold; it runs ahead of the view while edits are in flight, and the view's
// text is taken again only when nothing is pending, composing or retained.
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextLayout>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <utility>

#include "editors/rich/internal.h"

namespace editors {

using namespace view;

namespace {

// Keeps an editable text widget in step with a document that is changed only by commands. A
// keystroke reaches changed(), which sends the old and new text and counts the edit in `pending_`;
// the answer ends in settle(), which redraws the runs and answers waiting flushes. New views
// arrive through takeBlock and are drawn by applyRuns only when the field is quiet. A rejected
// edit sets `retained_`, which freezes the field with the user's text until release(). Splitting
// and joining blocks go through structuralEdit, with keys held meanwhile.
constexpr char kComposing[] = "Bad state: Finish composing text before this action.";
constexpr char kRetained[] = "Bad state: Copy your retained draft before reopening the document.";

bool splitsOnEnter(const std::string& kind) { return kind == "paragraph" || kind == "list-item"; }

QString label(const std::string& kind) {
  if (kind == "section") return "Section heading";
  if (kind == "table-header") return "Table heading";
  if (kind == "table-cell") return "Table cell";
  return "Paragraph";
}

}  // namespace

ProseField::ProseField(RichDocument* editor, const rt::Value& block, QWidget* parent)
    : QTextEdit(parent), editor_(editor), block_(block), alive_(std::make_shared<bool>(true)) {
  setFrameStyle(QFrame::NoFrame);
  // The widget's own history is off because undo and redo are passed to the editor in
  // keyPressEvent.
  setUndoRedoEnabled(false);
  setAcceptRichText(false);
  setTabChangesFocus(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);

  setAccessibleName(label(kind()));
  // The height follows the text, but not the steps of putting new runs in:
  // a passing height would lay out the whole page again.
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
    if (!applying_) fitHeight();
  });
  QString initial = proseText(block_);
  // The text is staged and drawn before contentsChanged is connected, so filling the field is not
  // taken for typing.
  staged_ = initial;
  applyRuns(initial, 0, 0);
  connect(document(), &QTextDocument::contentsChanged, this, [this] { changed(); });
  connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
    // Drawing a field also moves its cursor; without this test a field being refreshed in the
    // background would take over the selection.
    if (!hasFocus()) return;
    editor_->selectField(this);
    editor_->revealCaret(this);
  });
  updateReadOnly();
}

// Answers to commands may arrive after the field is gone. They hold a weak pointer to `alive_`,
// find it expired and leave the field alone.
ProseField::~ProseField() { *alive_ = false; }

rt::Value ProseField::blockPath() const { return slot(block_, views::block::kPath); }
std::string ProseField::kind() const { return view::kind(block_); }

QString ProseField::text() const {
  // Raw text has separate characters for block ends and soft line breaks. Each becomes one
  // newline, so offsets in this string equal cursor positions, on which the selection and Enter
  // handling rely.
  QString raw = document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, '\n');
  raw.replace(QChar::LineSeparator, '\n');
  return raw;
}

int ProseField::selectionStart() const { return textCursor().selectionStart(); }
int ProseField::selectionEnd() const { return textCursor().selectionEnd(); }

void ProseField::setSelection(int start, int end) {
  int length = int(text().size());
  QTextCursor cursor(document());
  cursor.setPosition(std::clamp(start, 0, length));
  cursor.setPosition(std::clamp(end, 0, length), QTextCursor::KeepAnchor);
  setTextCursor(cursor);
}

void ProseField::collapseSelection() {
  QTextCursor cursor = textCursor();
  cursor.clearSelection();
  setTextCursor(cursor);
}

// Puts the text into the field, one span per run when it is the runs'
// text, else plain in the block's font.
void ProseField::applyRuns(const QString& text, int anchor, int position) {
  // While set, changed() ignores the rewriting and the height is not adjusted. It is cleared just
  // before fitHeight, so the field is sized once, from the finished text.
  applying_ = true;
  const rt::Value& docView = editor_->view();
  std::string kindWord = kind();
  QFont base = blockFont(docView, kindWord, true);
  document()->setDefaultFont(base);
  QTextOption option = document()->defaultTextOption();
  option.setTextDirection(editor_->layoutDirection());
  std::string align = view::text(block_, views::block::kAlign);
  option.setAlignment(align == "center" ? Qt::AlignHCenter : align == "end" ? Qt::AlignTrailing
                      : align == "justify" ? Qt::AlignJustify : Qt::AlignLeading);
  document()->setDefaultTextOption(option);
  document()->clear();
  QTextCursor cursor(document());
  QTextBlockFormat paragraph;
  paragraph.setLineHeight(lineHeightOf(kindWord) * 100, QTextBlockFormat::ProportionalHeight);
  paragraph.setAlignment(option.alignment());
  cursor.setBlockFormat(paragraph);
  double scale = pointScale(docView);
  auto insert = [&](const QString& span, const QTextCharFormat& format) {
    QStringList lines = span.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // Passing the format along gives an empty line the font of its run. "a\nb" makes two blocks
      // with one insertBlock.
      if (i > 0) cursor.insertBlock(paragraph, format);
      cursor.insertText(lines[i], format);
    }
  };
  // The runs describe the text of the view. While edits are in flight the staged text may differ,
  // and then there are no runs that fit it.
  if (text == proseText(block_)) {
    for (const rt::Value& run : items(block_, views::block::kRuns)) {
      QTextCharFormat format;
      format.setFont(proseRunFont(run, scale, base));
      if (auto colour = runColour(run)) format.setForeground(*colour);
      insert(qtext(run, views::run::kText), format);
    }
  } else {
    QTextCharFormat format;
    format.setFont(base);
    insert(text, format);
  }
  int length = int(text.size());
  QTextCursor place(document());
  place.setPosition(std::clamp(anchor, 0, length));
  place.setPosition(std::clamp(position, 0, length), QTextCursor::KeepAnchor);
  setTextCursor(place);
  applying_ = false;
  fitHeight();
}

// The height of the laid-out text at the field's present width; a field
// never scrolls inside itself, the page scrolls instead.
void ProseField::fitHeight() {
  const int height = std::max(1, int(std::ceil(document()->documentLayout()->documentSize().height())));
  // Skips a needless layout of the page. The second test makes sure that the height is fixed at
  // least once, even if it happens to match already.
  if (height == this->height() && minimumHeight() == maximumHeight()) return;
  setFixedHeight(height);
  if (hasFocus()) editor_->revealCaret(this);
}

void ProseField::takeBlock(const rt::Value& block) {
  // Compared before `block_` is replaced, as the old runs are gone afterwards.
  bool sameRuns = equal(slot(block_, views::block::kRuns), slot(block, views::block::kRuns)) &&
                  view::text(block_, views::block::kAlign) == view::text(block, views::block::kAlign);
  block_ = block;
  updateReadOnly();
  // Drawing now would overwrite typed text that the view does not hold yet. The new block is kept,
  // and settle() or release() draws it later.
  if (pending_ > 0 || retained_ || composing_) return;
  QString viewText = proseText(block_);
  if (sameRuns && viewText == text() && viewText == staged_) return;
  staged_ = viewText;
  QTextCursor cursor = textCursor();
  applyRuns(viewText, cursor.anchor(), cursor.position());
}

void ProseField::setLocked(bool locked) {
  if (locked_ == locked) return;
  locked_ = locked;
  updateReadOnly();
}

void ProseField::updateReadOnly() {
  bool writable = flag(block_, views::block::kEditable) && !restructuring_ && !retained_ && !locked_;
  if (isReadOnly() == !writable) return;
  setReadOnly(!writable);
  // Set after setReadOnly, which chooses interaction flags itself; this keeps keyboard selection
  // available in a read-only field.
  setTextInteractionFlags(writable ? Qt::TextEditorInteraction
                                   : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void ProseField::release() {
  if (!retained_) return;
  retained_ = false;
  staged_ = proseText(block_);
  applyRuns(staged_, 0, 0);
  updateReadOnly();
}

void ProseField::changed() {
  if (applying_ || retained_) return;
  if (hasFocus()) editor_->selectField(this);
  // Text being composed is not sent; inputMethodEvent calls again when the composition ends.
  if (composing_) return;
  QString now = text();
  if (now == staged_) return;
  int caret = textCursor().position();
  // Catches an Enter that keyPressEvent left to the widget, such as a repeated key. With "abcd"
  // staged, the text "ab\ncd" and the caret at 3, removing character 2 gives the staged text back,
  // so it is a split at 2.
  bool enterTyped = !shiftHeld_ && now.size() == staged_.size() + 1 && caret >= 1 && now[caret - 1] == '\n' &&
                    QString(now).remove(caret - 1, 1) == staged_ &&
                    (splitsOnEnter(kind()) || (exitsTable_ && caret == now.size()));
  if (enterTyped) {
    // Takes the newline out again and puts the caret where it was typed, so that the split works
    // on the text without it.
    applyRuns(staged_, caret - 1, caret - 1);
    structuralEdit(true);
    return;
  }
  QString old = staged_;
  // Moved ahead without waiting for the answer, so quick typing sends a chain in which each edit
  // starts from the last: "" to "a", then "a" to "ab".
  staged_ = now;
  ++pending_;
  rt::Value arguments = rt::Value::list(
      {path(), rt::Value::text(old.toStdString()), rt::Value::text(now.toStdString())});
  std::weak_ptr<bool> alive = alive_;
  editor_->onCommand_("doc-edit", arguments, [this, alive](const Outcome& outcome) {
    if (alive.expired()) return;
    --pending_;
    // Only the first failure is reported. Edits already under way may fail too, but the field is
    // retained by then.
    if (!outcome.ok() && !retained_) {
      retained_ = true;
      updateReadOnly();
      editor_->retained(this, *outcome.failure);
    }
    settle();
  });
}

// Answers the flushes waiting for the edits in flight.
void ProseField::settle() {
  if (pending_ > 0) return;
  // The view that arrived while the edits were in flight is drawn with its
  // runs once it holds the text typed.
  if (!retained_ && !composing_ && proseText(block_) == staged_ && text() == staged_) {
    QTextCursor cursor = textCursor();
    applyRuns(staged_, cursor.anchor(), cursor.position());
  }
  // Moved out first, so a completion that calls flush again adds to a fresh list and not to the
  // one being walked.
  std::vector<Completion> waiting = std::move(waiting_);
  waiting_.clear();
  for (Completion& done : waiting) done(retained_ ? Outcome::failed(kRetained) : Outcome::success());
}

// Calls `done` at once when nothing is in flight, with a failure if the field is composing or
// retained; otherwise settle() calls it after the last answer.
void ProseField::flush(Completion done) {
  if (composing_) return done(Outcome::failed(kComposing));
  if (pending_ > 0) {
    waiting_.push_back(std::move(done));
    return;
  }
  done(retained_ ? Outcome::failed(kRetained) : Outcome::success());
}

void ProseField::structuralEdit(bool split) {
  // One split or join at a time; a second request is dropped until the first is answered.
  if (restructuring_) return;
  restructuring_ = true;
  updateReadOnly();
  editor_->holdKeys();
  std::weak_ptr<bool> alive = alive_;
  QPointer<RichDocument> editor(editor_);
  auto finish = [this, alive, editor](const Outcome& outcome) {
    // The caret's new place, queued before this, takes the held keys; when
    // none was queued they go to whatever has the focus.
    if (editor) QTimer::singleShot(0, editor, [editor] { editor->replayKeys(QApplication::focusWidget()); });
    // The held keys are released above even if the split or join destroyed this field; only the
    // lines below need it alive.
    if (alive.expired()) return;
    if (!outcome.ok()) editor_->retained(nullptr, *outcome.failure);
    restructuring_ = false;
    updateReadOnly();
  };
  if (split)
    editor_->split(this, finish);
  else
    editor_->join(this, finish);
}

bool ProseField::onFirstLine() const {
  QTextCursor cursor = textCursor();
  QTextBlock block = cursor.block();
  if (block != document()->firstBlock()) return false;
  QTextLayout* layout = block.layout();
  // Without a layout the wrapped lines are unknown, so only the very start counts as the first
  // line.
  if (!layout || layout->lineCount() == 0) return cursor.position() == 0;
  return layout->lineForTextPosition(cursor.positionInBlock()).lineNumber() == 0;
}

bool ProseField::onLastLine() const {
  QTextCursor cursor = textCursor();
  QTextBlock block = cursor.block();
  if (block != document()->lastBlock()) return false;
  QTextLayout* layout = block.layout();
  if (!layout || layout->lineCount() == 0) return cursor.position() == int(text().size());
  return layout->lineForTextPosition(cursor.positionInBlock()).lineNumber() == layout->lineCount() - 1;
}

void ProseField::keyPressEvent(QKeyEvent* event) {
  // Comes first, so that no key reaches the text while a split or join is under way.
  if (editor_->holdKey(*event)) return event->accept();
  // Remembered for changed(), which sees only the new text and could not tell Shift+Enter, a line
  // break, from Enter.
  shiftHeld_ = event->modifiers() & Qt::ShiftModifier;
  if (composing_ || event->isAutoRepeat()) return QTextEdit::keyPressEvent(event);
  Qt::KeyboardModifiers mods = event->modifiers();
  bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
  int key = event->key();
  if (command && !(mods & Qt::ShiftModifier) && (key == Qt::Key_Home || key == Qt::Key_End) &&
      editor_->toDocumentEdge(key == Qt::Key_End))
    return event->accept();
  if (command && (key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_U)) {
    editor_->format(key == Qt::Key_B ? "bold" : key == Qt::Key_I ? "italic" : "underline");
    return event->accept();
  }
  if (command && (key == Qt::Key_Z || key == Qt::Key_Y)) {
    editor_->history(key == Qt::Key_Y || (mods & Qt::ShiftModifier) ? "redo" : "undo");
    return event->accept();
  }
  QTextCursor cursor = textCursor();
  int length = int(text().size());
  bool collapsed = !cursor.hasSelection();
  // Paragraphs and list items split anywhere. Where `exitsTable_` is set, Enter acts only with the
  // caret at the very end and nothing selected; elsewhere it falls through to the widget.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & Qt::ShiftModifier) && !isReadOnly() &&
      (splitsOnEnter(kind()) || (exitsTable_ && collapsed && cursor.position() == length))) {
    structuralEdit(true);
    return event->accept();
  }
  bool plain = !(mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier)) && collapsed;
  bool atEdge = false;
  if (plain) {
    int at = cursor.position();
    atEdge = (key == Qt::Key_Left && at == 0) || (key == Qt::Key_Right && at == length) ||
             (key == Qt::Key_Up && (at == 0 || onFirstLine())) || (key == Qt::Key_Down && (at == length || onLastLine()));
  }
  // If the editor has nowhere to go, the key falls through to the widget's normal movement.
  if (atEdge && editor_->navigate(this, key)) return event->accept();
  if (key == Qt::Key_Backspace && collapsed && cursor.position() == 0 && kind() == "paragraph" && !isReadOnly()) {
    structuralEdit(false);
    return event->accept();
  }
  QTextEdit::keyPressEvent(event);
}

void ProseField::inputMethodEvent(QInputMethodEvent* event) {
  bool wasComposing = composing_;
  // Updated before the base class inserts committed text, so the change signal that follows is
  // handled as ordinary typing. The extra call below does nothing if that text was already sent.
  composing_ = !event->preeditString().isEmpty();
  QTextEdit::inputMethodEvent(event);
  if (wasComposing && !composing_) changed();
}

void ProseField::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  editor_->keepOneSelection(this);
  editor_->selectField(this);
}

// Tab moves between the document's blocks and never out of the page. A
// field hidden while it has the focus hands it on as any widget does.
bool ProseField::focusNextPrevChild(bool next) {
  if (isVisible() && editor_->tabFrom(this, next)) return true;
  return QTextEdit::focusNextPrevChild(next);
}

void ProseField::mousePressEvent(QMouseEvent* event) {
  // The base class places the caret first, so the editor is told of the field with its new
  // position.
  QTextEdit::mousePressEvent(event);
  editor_->selectField(this);
}

}  // namespace editors
