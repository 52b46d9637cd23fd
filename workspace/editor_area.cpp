#include "workspace/editor_area.h"

#include <utility>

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

editors::EditorControl* editorControl(WorkspaceState& state, editors::EditorControl* current) {
  // Each editor joins here as it is built; a subject without one shows the
  // fallback view.
  (void)state;
  delete current;
  return nullptr;
}

}  // namespace workspace
