#include "workspace/editor_area.h"

#include <utility>

#include "editors/grid/grid.h"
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

// The grid of the active spreadsheet subject: kept while it shows the same
// item and subject under the same activation (gridKey), and handed the
// item's newest grid model.
editors::EditorControl* gridControl(WorkspaceState& state, editors::EditorControl* current) {
  EditorPtr editor = state.session();
  Value grids = editor->grid(state.activeSubject);
  auto* shown = dynamic_cast<editors::SpreadsheetGrid*>(current);
  const QString key = QString::fromStdString(state.activeItem + "#" + std::to_string(state.gridKey));
  if (shown && shown->property("item").toString() == key && shown->subjectId() == state.activeSubject) {
    shown->setGrids(grids);
    return shown;
  }
  delete current;
  auto* grid = new editors::SpreadsheetGrid(grids, state.activeSubject, state.focusLink, editorCallback(state));
  grid->setProperty("item", key);
  return grid;
}

}  // namespace

editors::EditorControl* editorControl(WorkspaceState& state, editors::EditorControl* current) {
  // Each editor joins here as it is built; a subject without one shows the
  // fallback view.
  switch (chooseEditor(state)) {
    case EditorChoice::Grid: return gridControl(state, current);
    default: break;
  }
  delete current;
  return nullptr;
}

}  // namespace workspace
