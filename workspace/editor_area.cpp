#include "workspace/editor_area.h"

#include <utility>

#include "editors/rich/rich.h"
#include "workspace/live_editor.h"
#include "workspace/workspace_state.h"

namespace workspace {

using rt::Value;

EditorChoice chooseEditor(const WorkspaceState& state) {
  if (state.activeItem == "database" || state.isDatabase()) return EditorChoice::Database;
  std::string kind = state.activeSubjectKind();
  if (kind == "graphic") return EditorChoice::Drawing;
  if (kind == "spreadsheet") return EditorChoice::Grid;
  if (kind == "document") return EditorChoice::RichDocument;
  return EditorChoice::Fallback;
}

editors::CommandCallback editorCallback(WorkspaceState& state) {
  auto run = state.editorCommand();
  return [run = std::move(run)](const std::string& command, const Value& arguments, editors::Completion done) {
    run(command, arguments).then([done = std::move(done)](const Result<Value>& outcome) {
      if (!done) return;
      if (outcome.ok())
        done(editors::Outcome::success(outcome.value()));
      else
        done(editors::Outcome::failed(outcome.failure().displayText()));
    });
  };
}

namespace {

// The rich-document editor of the active subject: the one shown is kept
// while it shows the same item and subject and takes the newest view; before
// the first snapshot the view is empty and the editor shows an empty page.
editors::EditorControl* richDocumentControl(WorkspaceState& state, editors::EditorControl* current) {
  EditorPtr session = state.session();
  Value view = session ? session->document(state.activeSubject) : Value::list();
  auto* shown = dynamic_cast<editors::RichDocument*>(current);
  if (shown && shown->property("velmarItem").toString().toStdString() == state.activeItem &&
      shown->subjectId() == state.activeSubject) {
    if (!shown->view().same(view)) shown->setView(view);
    return shown;
  }
  delete current;
  std::weak_ptr<LiveEditor> bound = session;
  std::string subject = state.activeSubject;
  editors::ResourceLoader loader = [bound, subject](const Value& resource, const std::string& cacheKey,
                                                    editors::Completion done) {
    auto editor = bound.lock();
    if (!editor) return done(editors::Outcome::failed("Editor is closed"));
    editor->resource(Value::text(subject), resource, cacheKey).then([done](const Result<Value>& outcome) {
      if (outcome.ok())
        done(editors::Outcome::success(outcome.value()));
      else
        done(editors::Outcome::failed(outcome.failure().displayText()));
    });
  };
  auto* made = new editors::RichDocument(view, subject, editorCallback(state), std::move(loader));
  made->setProperty("velmarItem", QString::fromStdString(state.activeItem));
  return made;
}

}  // namespace

editors::EditorControl* editorControl(WorkspaceState& state, editors::EditorControl* current) {
  // Each editor joins here as it is built; a subject without one shows the
  // fallback view.
  if (chooseEditor(state) == EditorChoice::RichDocument) return richDocumentControl(state, current);
  delete current;
  return nullptr;
}

}  // namespace workspace
