// A gallery document holding every role, built in a panel in the light and
// the dark theme and saved as pictures beside the test binary (in the build
// folder) for looking at.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>

#include <gtest/gtest.h>

#include "interface/json.h"
#include "interface/surface.h"
#include "support.h"

namespace {

// Builds one document through the real decoder, runtime and panel, once for each theme, and looks
// at the widgets that come out. The document is decoded once and shared, while each theme gets a
// runtime of its own, so nothing opened or recorded in the first pass carries into the second.
// Nodes are opened and one constraint is run before the panel is rebuilt; only then are control
// names checked and the content painted into a picture. The test addresses nodes by the ids
// "open", "confirm", "sheet", "pop" and "name", so renaming one in the JSON must be matched in the
// test.
const char* const kGallery = R"({
  "target": "ui/target/wendlet/v0",
  "title": "Gallery",
  "state": {
    "name": {"initial": "Ada"}, "secret": {"initial": "hunter2"}, "query": {}, "amount": {"initial": 12.5},
    "when": {"initial": {"$time": "09:30"}}, "day": {"initial": {"$time": "2026-12-15"}},
    "colour": {"initial": "#326352"}, "notes": {"initial": "Two lines\nof notes"},
    "on": {"initial": true}, "check": {"initial": false}, "size": {"initial": "m"}, "shape": {"initial": 2},
    "font": {"initial": "Serif"}, "count": {"initial": 3}, "level": {"initial": 6}, "done": {"initial": 40},
    "rows": {"initial": [{"id": 1, "item": "Paper", "qty": 4, "price": "2.50"},
                         {"id": 2, "item": "Ink", "qty": 1, "price": "9.00"},
                         {"id": 3, "item": "Pens", "qty": 12, "price": "0.80"}]},
    "tags": {"initial": [{"id": "a", "label": "draft"}, {"id": "b", "label": "shared"}]}
  },
  "surface": {"role": "surface", "layout": {"gap": "loose"}, "children": [
    {"role": "heading", "text": "Gallery", "style": {"type": "display"}},
    {"role": "toolbar", "layout": {"axis": "inline", "gap": "tight"}, "children": [
      {"role": "button", "name": "Save", "symbol": "save"},
      {"role": "button", "name": "Remove", "symbol": "trash", "style": {"colour": "danger"}},
      {"role": "button", "name": "Search", "symbol": "search", "style": {"prominence": "quiet"}},
      {"role": "button", "name": "Back", "symbol": "back"},
      {"role": "button", "name": "Settings", "symbol": "gear", "style": {"prominence": "strong"}},
      {"role": "button", "name": "Publish", "style": {"prominence": "strong"}},
      {"role": "button", "name": "Star", "symbol": "star"},
      {"role": "button", "name": "Done", "symbol": "check", "style": {"labelling": "name-only"}},
      {"role": "button", "name": "Delete all", "style": {"colour": "danger"}},
      {"role": "button", "name": "Disabled", "enabled-when": false},
      {"role": "link", "name": "Learn more"},
      {"role": "file-field", "name": "Attach"}]},
    {"role": "region", "style": {"colour": "surface", "shape": "rounded"}, "children": [
      {"role": "heading", "text": "Texts and indicators"},
      {"role": "text", "text": "Plain text that wraps when the row is narrow."},
      {"role": "navigation", "layout": {"axis": "inline"}, "children": [
        {"role": "text", "text": "Mono", "style": {"type": "mono"}},
        {"role": "text", "text": "Caption", "style": {"type": "caption"}},
        {"role": "text", "text": "Strong", "style": {"emphasis": "strong"}},
        {"role": "text", "text": "Italic", "style": {"emphasis": "italic"}},
        {"role": "text", "text": "Danger", "style": {"colour": "danger"}}]},
      {"role": "breadcrumb", "layout": {"axis": "inline", "gap": "tight"}, "children": [
        {"role": "status", "text": "Saved 2 minutes ago"}, {"role": "alert", "text": "Sync failed"},
        {"role": "badge", "value": {"$ref": "state.count"}}, {"role": "tooltip", "text": "Hold to preview"},
        {"role": "icon", "symbol": "heart", "name": "Liked"}, {"role": "icon", "symbol": "info", "decorative": true},
        {"role": "busy"}, {"role": "label", "name": "hidden label"}]},
      {"role": "separator"},
      {"role": "grid", "layout": {"axis": "inline", "gap": "normal"}, "children": [
        {"role": "image", "name": "Logo"}, {"role": "media", "name": "Intro"},
        {"role": "image", "name": "spacer", "decorative": true},
        {"role": "stack", "children": [
          {"role": "progress", "name": "Upload", "value": {"$ref": "state.done"}},
          {"role": "meter", "name": "Level", "value": {"$ref": "state.level"}, "max": 10},
          {"role": "progress", "name": "Waiting"}]}]}]},
    {"role": "split", "children": [
      {"role": "form", "size": {"inline": 1}, "style": {"colour": "surface", "space": "normal"}, "children": [
        {"role": "heading", "text": "Inputs"},
        {"role": "text-field", "id": "name", "name": "Name", "value": {"$ref": "state.name"}, "placeholder": "Your name",
         "constraints": [{"must": false, "message": "Names are checked on save"}]},
        {"role": "text-field", "name": "Password", "value": {"$ref": "state.secret"}, "secret": true},
        {"role": "search-field", "name": "Search", "value": {"$ref": "state.query"}, "placeholder": "Find…"},
        {"role": "number-field", "name": "Amount", "value": {"$ref": "state.amount"}},
        {"role": "time-field", "name": "Time", "value": {"$ref": "state.when"}},
        {"role": "date-field", "name": "Date", "value": {"$ref": "state.day"}},
        {"role": "colour-field", "name": "Colour", "value": {"$ref": "state.colour"}},
        {"role": "text-field", "name": "Notes", "value": {"$ref": "state.notes"}, "lines": 2}]},
      {"role": "field-group", "size": {"inline": 1}, "style": {"colour": "surface", "space": "normal"}, "children": [
        {"role": "heading", "text": "Choices"},
        {"role": "toggle", "name": "Snap to grid", "value": {"$ref": "state.on"}},
        {"role": "checkbox", "name": "Show rulers", "value": {"$ref": "state.check"}},
        {"role": "radio-group", "name": "Size", "value": {"$ref": "state.size"}, "layout": {"axis": "inline"},
         "options": [{"value": "s", "label": "Small"}, {"value": "m", "label": "Medium"}, {"value": "l", "label": "Large"}]},
        {"role": "select", "name": "Shape", "value": {"$ref": "state.shape"},
         "options": [{"value": 1, "label": "Square"}, {"value": 2, "label": "Circle"}]},
        {"role": "combobox", "name": "Font", "value": {"$ref": "state.font"},
         "options": [{"value": "Sans", "label": "Sans"}, {"value": "Serif", "label": "Serif"}]},
        {"role": "stepper", "name": "Copies", "value": {"$ref": "state.count"}, "min": 0, "max": 9},
        {"role": "slider", "name": "Level", "value": {"$ref": "state.level"}, "min": 0, "max": 10}]}]},
    {"role": "group", "id": "tables", "children": [
      {"role": "heading", "text": "Lists and tables"},
      {"role": "table", "each": {"of": {"$ref": "state.rows"}, "as": "row", "key": {"$ref": "row.id"}}, "children": [
        {"role": "table-row", "children": [{"role": "table-header", "text": "Item", "sort": true},
          {"role": "table-header", "text": "Quantity"}, {"role": "table-header", "text": "Price"}]},
        {"role": "table-row", "children": [
          {"role": "table-cell", "text": {"$ref": "row.item"}},
          {"role": "table-cell", "children": [{"role": "text", "value": {"$ref": "row.qty"}}]},
          {"role": "table-cell", "text": {"$ref": "row.price"}}]}]},
      {"role": "list", "each": {"of": {"$ref": "state.tags"}, "as": "tag", "key": {"$ref": "tag.id"}}, "children": [
        {"role": "list-item", "layout": {"axis": "inline", "gap": "tight"}, "children": [
          {"role": "icon", "symbol": "document"}, {"role": "text", "value": {"$ref": "tag.label"}}]}]},
      {"role": "wrap", "layout": {"gap": "tight"}, "children": [
        {"role": "badge", "text": "alpha"}, {"role": "badge", "text": "beta"}, {"role": "badge", "text": "gamma"}]},
      {"role": "scroll", "children": [{"role": "text", "text": "A short scrolling box."}]},
      {"role": "menu", "children": [{"role": "menu-item", "text": "Duplicate"}, {"role": "menu-item", "text": "Rename"}]},
      {"role": "overlay", "children": [{"role": "image", "name": "Under"}, {"role": "badge", "text": "over"}]}]},
    {"role": "group", "children": [
      {"role": "heading", "text": "Disclosure, tabs and overlays"},
      {"role": "disclosure", "id": "closed", "name": "Closed section", "children": [{"role": "text", "text": "x"}]},
      {"role": "disclosure", "id": "open", "name": "Open section", "children": [
        {"role": "text", "text": "Shown while open."}]},
      {"role": "tabs", "id": "tabs", "children": [{"role": "tab", "text": "General"}, {"role": "tab", "text": "Layout"},
        {"role": "tab-panel", "children": [{"role": "text", "text": "General settings"}]},
        {"role": "tab-panel", "children": [{"role": "text", "text": "Layout settings"}]}]},
      {"role": "dialog", "id": "confirm", "children": [{"role": "heading", "text": "Discard changes?"},
        {"role": "text", "text": "The draft is not saved."},
        {"role": "stack", "layout": {"axis": "inline", "gap": "tight", "along": "end"}, "children": [
          {"role": "button", "name": "Keep", "style": {"prominence": "quiet"}},
          {"role": "button", "name": "Discard", "style": {"colour": "danger"}}]}]},
      {"role": "sheet", "id": "sheet", "children": [{"role": "text", "text": "A sheet rounds its top corners."}]},
      {"role": "popover", "id": "pop", "children": [{"role": "text", "text": "A popover card."}]}]}
  ]}
})";

// Roles whose controls take input or act, so they must be named.
bool takesInput(QWidget* w) {
  // Each cast gives null for another class, so the chain is true as soon as one class fits.
  // Checkboxes, radio buttons, push buttons and tool buttons all come in through QAbstractButton.
  // A scroll bar does not match, since it derives from QAbstractSlider and not from QSlider. A
  // control built on a class outside these five is passed over by the name check, so add its class
  // here when a role starts to use one.
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
         qobject_cast<QComboBox*>(w) || qobject_cast<QSlider*>(w);
}

}  // namespace

// The passes run in the order light, dark. A failed ASSERT leaves the whole test, so a light pass
// that stops early also leaves the dark picture unwritten, while EXPECT and ADD_FAILURE record the
// failure and carry on.
TEST(SurfaceGallery, EveryRoleInBothThemes) {
  // Lives outside the loop because both runtimes and both panels read it; it must outlast them,
  // and as a local of the enclosing block it does.
  const ui::Document document = ui::decodeDocument(kGallery);
  for (const bool dark : {false, true}) {
    ui::UiRuntime rt(document);
    // Opened ahead of the panel's construction, so that whichever build comes first already finds
    // these four open. The disclosure with the id "closed" is left alone on purpose of contrast:
    // the pictures then show a shut section above an open one.
    rt.setOpen("open", true);
    rt.setOpen("confirm", true);
    rt.setOpen("sheet", true);
    rt.setOpen("pop", true);
    // The panel is handed the "surface" node alone; state is reached through the runtime, which is
    // why both must come from the same document. The passes differ in nothing but the dark flag.
    ui::UiPanel panel(rt, (*document)["surface"], ui::UiTheme::fromSeed(ui::kSeedColour, dark));
    // The constraint on this field has "must" set to false, so it fails whatever the field holds,
    // and its message is certain to appear. The path is the bare id because the field has one and
    // stands outside any "each", which would add an item key to it.
    rt.checkConstraints("name");
    // Rebuilds on the spot, so that the message recorded just before is in the widgets that are
    // examined and painted below.
    panel.rebuild();

    // A failed build leaves its reason as text here. It is checked first because the rest of the
    // pass walks the built content, and the text is printed so that the log names the cause.
    ASSERT_TRUE(panel.failure().isEmpty()) << panel.failure().toStdString();
    panel.resize(1100, 2600);
    panel.show();
    // Delivers the layout and show events posted so far. Without this the widgets could still have
    // their starting geometry when the picture is taken.
    QApplication::processEvents();
    // Every control that acts or takes input has a name for accessibility.
    for (QWidget* w : panel.content()->findChildren<QWidget*>()) {
      // Passes over whatever takes no input and whatever already has an accessible name; the two
      // lines below excuse two more cases before a control is reported.
      if (!takesInput(w) || w->accessibleName().isEmpty() == false) continue;
      // A button with a written face is named by that text, so the check bites on buttons that
      // show a picture alone. The static_cast is sound because the qobject_cast before it has just
      // succeeded.
      if (qobject_cast<QAbstractButton*>(w) && !static_cast<QAbstractButton*>(w)->text().isEmpty()) continue;
      // Excuses a control whose grandparent is a scroll area, as with one placed directly in a
      // viewport: area, viewport, control. The first parent is tested for null because it is
      // dereferenced; the second needs no test, since qobject_cast takes null and returns null.
      if (w->parentWidget() && qobject_cast<QAbstractScrollArea*>(w->parentWidget()->parentWidget())) continue;
      // Does not end the loop, so one run lists all the unnamed controls. The path printed is the
      // parent's, since the control may be an inner part of a node's widget.
      ADD_FAILURE() << "unnamed control " << w->metaObject()->className() << " of "
                    << ui::nodePathOf(w->parentWidget());
    }
    // This surface has no "fill" block size, so its content is a scroll area around the real
    // widgets. The pointer is used right after the check, hence ASSERT.
    auto* scroll = qobject_cast<QScrollArea*>(panel.content());
    ASSERT_NE(scroll, nullptr);
    // The whole content, not only what the viewport shows.
    QWidget* content = scroll->widget();
    // Each theme has its own file name, so the second pass does not overwrite the first picture.
    // The folder is that of the running binary, whatever the working directory is.
    const QString file = QCoreApplication::applicationDirPath() + (dark ? "/gallery_dark.png" : "/gallery_light.png");
    // The format follows from the ".png" suffix, and save gives false when the file cannot be
    // written.
    EXPECT_TRUE(content->grab().save(file));
  }
}
