#include "workspace/screen/editor_area.h"

#include <utility>

#include "editors/database/database.h"
#include "editors/grid/grid.h"
#include "editors/pixel/pixel.h"
#include "interface/json.h"
#include "editors/rich/rich.h"
#include "editors/vector/vector.h"
#include "workspace/hosting/hosting.h"
#include "workspace/screen/item_operations.h"
#include "workspace/state/state.h"

namespace workspace {

using rt::Value;

namespace {

// The showing a control belongs to: the active item under the editor's
// activation key, which the workspace renews when it reopens the item.
QString showingOf(const WorkspaceState& state, uint64_t key) {
  return QString::fromStdString(state.activeItem() + "#" + std::to_string(key));
}

editors::Outcome outcomeOf(const platform::Result<Value>& result) {
  if (result.ok()) return editors::Outcome::success(result.value());
  return editors::Outcome::failed(result.failure().displayText());
}

}  // namespace

EditorChoice chooseEditor(const WorkspaceState& state) {
  if (state.activeItem() == "database" || state.isDatabase()) return EditorChoice::Database;
  std::string kind = state.activeSubjectKind();
  if (kind == "graphic") return isPixelArt(state.session(), state.activeSubject()) ? EditorChoice::Pixel : EditorChoice::Drawing;
  if (kind == "spreadsheet") return EditorChoice::Grid;
  if (kind == "document") return EditorChoice::RichDocument;
  return EditorChoice::Fallback;
}

editors::CommandCallback editorCallback(WorkspaceState& state) {
  auto run = state.editorCommand();
  return [run = std::move(run)](const std::string& command, const Value& arguments, editors::Completion done) {
    run(command, arguments).then([done = std::move(done)](const platform::Result<Value>& outcome) {
      if (done) done(outcomeOf(outcome));
    });
  };
}

namespace {

// The grid of the active spreadsheet subject: kept while it shows the same
// item and subject under the same activation (gridKey), and handed the
// item's newest grid model with the callback of the live editor it came
// from (a download may have replaced the live editor).
editors::EditorControl* gridControl(WorkspaceState& state, editors::EditorControl* current) {
  EditorPtr editor = state.session();
  Value grids = editor->grid(state.activeSubject());
  auto* shown = dynamic_cast<editors::SpreadsheetGrid*>(current);
  const QString key = showingOf(state, state.gridKey());
  if (shown && shown->property("showing").toString() == key && shown->subjectId() == state.activeSubject()) {
    shown->rebind(editorCallback(state));
    shown->setGrids(grids);
    return shown;
  }
  delete current;
  auto* grid = new editors::SpreadsheetGrid(grids, state.activeSubject(), state.focusLink(), editorCallback(state));
  grid->setProperty("showing", key);
  return grid;
}

editors::ResourceLoader resourceLoader(const EditorPtr& session, std::string subject) {
  std::weak_ptr<LiveEditor> bound = session;
  return [bound, subject](const Value& resource, const std::string& cacheKey, editors::Completion done) {
    auto editor = bound.lock();
    if (!editor) return done(editors::Outcome::failed("Editor is closed"));
    editor->resource(Value::text(subject), resource, cacheKey).then([done](const platform::Result<Value>& outcome) {
      done(outcomeOf(outcome));
    });
  };
}

// The rich-document editor of the active subject: the one shown is kept
// while it shows the same item and subject, and takes the newest view with
// the callbacks of the live editor it came from (a download may have
// replaced the live editor); before the first snapshot the view is empty and
// the editor shows an empty page.
editors::EditorControl* richDocumentControl(WorkspaceState& state, editors::EditorControl* current) {
  EditorPtr session = state.session();
  Value view = session ? session->document(state.activeSubject()) : Value::list();
  auto* shown = dynamic_cast<editors::RichDocument*>(current);
  const QString key = showingOf(state, state.richDocumentKey());
  if (shown && shown->property("showing").toString() == key && shown->subjectId() == state.activeSubject()) {
    shown->rebind(editorCallback(state), resourceLoader(session, state.activeSubject()));
    if (!shown->view().same(view)) shown->setView(view);
    return shown;
  }
  delete current;
  auto* made = new editors::RichDocument(view, state.activeSubject(), editorCallback(state),
                                         resourceLoader(session, state.activeSubject()));
  made->setProperty("showing", key);
  return made;
}

// A command of the pixel studio: it runs on the item's live editor and
// answers the subject's projection as the editor holds it afterwards.
editors::PixelStudio::ProjectionCommand pixelCommand(WorkspaceState& state) {
  auto run = state.editorCommand();
  std::weak_ptr<LiveEditor> bound = state.session();
  std::string subject = state.activeSubject();
  return [run = std::move(run), bound, subject](const std::string& operation, const Value& arguments) {
    platform::Promise<std::string> done;
    run(operation, arguments).then([done, bound, subject](const platform::Result<Value>& outcome) mutable {
      if (!outcome.ok()) return done.reject(outcome.failure());
      auto editor = bound.lock();
      if (!editor) return done.reject(platform::Failure::state("Editor is closed"));
      done.resolve(std::string(editor->vector(subject).text_view()));
    });
    return done.future();
  };
}

// The pixel studio of the active subject: kept while it shows the same item
// and subject under the same activation (pixelStudioKey), and handed the
// newest projection, which it loads only when it changed.
editors::EditorControl* pixelControl(WorkspaceState& state, editors::EditorControl* current) {
  EditorPtr editor = state.session();
  const std::string model = editor ? std::string(editor->vector(state.activeSubject()).text_view()) : std::string("{}");
  auto* shown = dynamic_cast<editors::PixelStudio*>(current);
  const QString key = showingOf(state, state.pixelStudioKey());
  if (shown && shown->property("showing").toString() == key && shown->subjectId() == state.activeSubject()) {
    shown->rebind(pixelCommand(state));
    shown->setModel(model);
    return shown;
  }
  delete current;
  auto* made = new editors::PixelStudio(model, state.activeSubject(), pixelCommand(state));
  made->setProperty("showing", key);
  return made;
}

// The vector studio of the active graphic subject (pixel art has a studio
// of its own): kept while the workspace keeps its key and it shows the same
// subject, and handed the newest projection text with the callbacks of the
// live editor it came from.
editors::EditorControl* vectorControl(WorkspaceState& state, editors::EditorControl* current) {
  EditorPtr session = state.session();
  if (!session) {
    delete current;
    return nullptr;
  }
  auto textOf = [](const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string("{}"); };
  const std::string subject = state.activeSubject();
  const std::string model = textOf(session->vector(subject));
  std::weak_ptr<LiveEditor> bound = session;
  editors::ModelSource source = [bound, subject, textOf] {
    auto editor = bound.lock();
    return editor ? textOf(editor->vector(subject)) : std::string("{}");
  };
  QPointer<WorkspaceState> self(&state);
  editors::ImportCallback import = [bound, self, subject](const std::string& text, editors::Completion done) {
    auto editor = bound.lock();
    if (!editor) return done(editors::Outcome::failed("Editor is closed"));
    editor->importGraphic(Value::text(subject), Value::text(text)).then([self, done](const platform::Result<Value>& r) {
      if (r.ok() && self && self->shown()) self->message("");
      done(outcomeOf(r));
    });
  };
  auto* shown = dynamic_cast<editors::VectorStudio*>(current);
  const QString key = showingOf(state, state.vectorStudioKey());
  if (shown && shown->property("showing").toString() == key && shown->subjectId() == subject) {
    shown->rebind(editorCallback(state), import, source);
    shown->setModel(model);
    return shown;
  }
  delete current;
  auto* made = new editors::VectorStudio(model, subject, editorCallback(state), import, source);
  made->setProperty("showing", key);
  return made;
}

// The database studio over the screen's one database workspace; kept while
// it is shown, handed the open database items anew.
editors::EditorControl* databaseControl(WorkspaceState& state, editors::EditorControl* current) {
  if (auto* shown = dynamic_cast<editors::DatabaseStudio*>(current)) {
    shown->setDatabaseItems(state.databaseItems());
    return shown;
  }
  delete current;
  auto open = [&state](std::string id) { return state.select(std::move(id)); };
  auto use = [&state](editors::DatabaseResults results) { return useDatabaseResults(state, std::move(results)); };
  return new editors::DatabaseStudio(state.database, use, open, state.databaseItems());
}

}  // namespace

editors::EditorControl* editorControl(WorkspaceState& state, editors::EditorControl* current) {
  // Each editor joins here as it is built; a subject without one shows the
  // fallback view.
  switch (chooseEditor(state)) {
    case EditorChoice::Database: return databaseControl(state, current);
    case EditorChoice::Pixel: return pixelControl(state, current);
    case EditorChoice::Grid: return gridControl(state, current);
    case EditorChoice::RichDocument: return richDocumentControl(state, current);
    case EditorChoice::Drawing: return vectorControl(state, current);
    default: break;
  }
  delete current;
  return nullptr;
}

}  // namespace workspace
