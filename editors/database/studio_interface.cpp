// The interface document of the database studio: its state, filled by the
// studio from the workspace on every change notice, and its surface, which
// the surface builder draws. Every control that changes something emits an
// intent that the studio runs through the workspace; the document computes
// nothing itself beyond showing and hiding (the studio's state carries every
// text and every enabled flag ready-made). Held as a constant JSON text and
// decoded once, at its first use.
#include "editors/database/studio.h"

namespace editors {
namespace {

// The raw string keeps backslashes and quotes as typed, so the \n in the headline is a JSON escape
// that the decoder turns into a line break, and the text may not contain the closing )json"
// sequence. Each state.* reference needs its key in the state block. Elements sharing an id, such
// as title or tableEntry, carry opposite conditions, so one of the two shows: a table with
// selected true gets the strong button, otherwise the quiet one. In a grid row, a cell with null
// and actions both false shows its text, null true shows the dash, and actions true shows the edit
// and remove buttons.
constexpr char kStudioText[] = R"json({
"target": "ui/target/wendlet/v0",
"locale": {"language": "en", "direction": "ltr"},
"title": "Database studio",
"state": {
  "open": {"initial": false}, "wide": {"initial": true}, "idle": {"initial": true},
  "progress": {"initial": false}, "running": {"initial": false}, "error": {"initial": ""},
  "title": {"initial": "A place for your records"},
  "subtitle": {"initial": "Collect · organise · bring into your work"},
  "saveConflict": {"initial": false}, "conflictText": {"initial": ""},
  "saveNotice": {"initial": ""}, "viewNotice": {"initial": ""},
  "items": {"initial": []},
  "tables": {"initial": []}, "views": {"initial": []}, "noViews": {"initial": true},
  "hasTables": {"initial": false}, "hasViews": {"initial": false},
  "tablePick": {"initial": ""}, "tableChoices": {"initial": []}, "viewsMenu": {"initial": false},
  "canAdd": {"initial": false}, "canBrowse": {"initial": false}, "canUse": {"initial": false},
  "toolbarTitle": {"initial": "Your tables"},
  "showFilters": {"initial": false}, "fieldChoices": {"initial": []},
  "filterColumn": {"initial": ""}, "filterCondition": {"initial": "contains"},
  "filterText": {"initial": ""}, "valueEnabled": {"initial": true},
  "showSql": {"initial": false}, "sql": {"initial": ""},
  "hasColumns": {"initial": false}, "grid": {"initial": true}, "notice": {"initial": false},
  "headers": {"initial": []}, "rows": {"initial": []}, "noRows": {"initial": false},
  "canEdit": {"initial": false},
  "emptyTitle": {"initial": ""}, "emptyText": {"initial": ""},
  "status": {"initial": ""}, "page": {"initial": "1"},
  "canPrevious": {"initial": false}, "canNext": {"initial": false}
},
"messages": {},
"surface": {"role": "surface", "id": "databaseStudio", "name": "Database studio", "size": {"block": "fill"},
 "layout": {"axis": "block", "gap": "tight"},
 "children": [
  {"role": "stack", "id": "header", "layout": {"axis": "block", "gap": "none"}, "children": [
    {"role": "stack", "layout": {"axis": "inline", "along": "between"}, "children": [
      {"role": "stack", "layout": {"axis": "inline", "gap": "normal"}, "children": [
        {"role": "icon", "symbol": "storage", "decorative": true},
        {"role": "heading", "id": "title", "when": {"$ref": "state.wide"}, "text": {"$ref": "state.title"},
         "style": {"type": "serif"}},
        {"role": "heading", "id": "title", "when": {"$expr": ["not", {"$ref": "state.wide"}]},
         "text": {"$ref": "state.title"}, "style": {"type": "serif-small"}}]},
      {"role": "button", "id": "closeDatabase", "when": {"$ref": "state.open"}, "symbol": "power",
       "name": "Close database", "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
       "on": {"activate": [{"do": "emit", "intent": "close-database"}]}}]},
    {"role": "text", "id": "subtitle", "text": {"$ref": "state.subtitle"}}]},
  {"role": "stack", "id": "progressRow", "when": {"$ref": "state.progress"},
   "layout": {"axis": "inline", "gap": "normal"}, "children": [
    {"role": "progress", "id": "progress", "size": {"inline": "fill"}},
    {"role": "button", "id": "stopStatement", "when": {"$ref": "state.running"}, "symbol": "stop", "name": "Stop",
     "style": {"labelling": "symbol-only"},
     "on": {"activate": [{"do": "emit", "intent": "stop-statement"}]}}]},
  {"role": "alert", "id": "error", "when": {"$expr": ["present", {"$ref": "state.error"}]},
   "text": {"$ref": "state.error"}},
  {"role": "stack", "id": "saveConflictRow", "when": {"$ref": "state.saveConflict"},
   "layout": {"axis": "inline", "gap": "normal"}, "children": [
    {"role": "alert", "id": "saveConflict", "text": {"$ref": "state.conflictText"}},
    {"role": "button", "id": "reloadStored", "symbol": "sweep", "name": "Reload stored database",
     "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
     "on": {"activate": [{"do": "emit", "intent": "reload-stored"}]}},
    {"role": "button", "id": "keepCopy", "symbol": "confirm", "name": "Keep this copy",
     "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
     "on": {"activate": [{"do": "emit", "intent": "keep-copy"}]}}]},
  {"role": "alert", "id": "saveNotice", "when": {"$expr": ["present", {"$ref": "state.saveNotice"}]},
   "text": {"$ref": "state.saveNotice"}},
  {"role": "text", "id": "viewNotice", "when": {"$expr": ["present", {"$ref": "state.viewNotice"}]},
   "text": {"$ref": "state.viewNotice"}},

  {"role": "scroll", "id": "welcomeScroll", "when": {"$expr": ["not", {"$ref": "state.open"}]},
   "size": {"block": "fill"}, "children": [
  {"role": "stack", "id": "welcome", "size": {"max-width": 580},
   "layout": {"axis": "block", "gap": "normal"}, "children": [
    {"role": "heading", "id": "headline", "text": "Less query-writing.\nMore getting things done."},
    {"role": "text", "text": "Build a table with fields that make sense to you. Add records through a simple form, find what matters, then carry it into a report or spreadsheet."},
    {"role": "group", "id": "createCard", "style": {"colour": "surface", "shape": "rounded", "space": "normal"},
     "layout": {"axis": "inline", "along": "between"}, "children": [
      {"role": "stack", "layout": {"axis": "block", "gap": "none"}, "children": [
        {"role": "text", "text": "Create database", "style": {"emphasis": "strong"}},
        {"role": "text", "text": "Save and sync records as a workspace item"}]},
      {"role": "button", "id": "createDatabase", "symbol": "add-box", "name": "Create database",
       "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
       "on": {"activate": [{"do": "emit", "intent": "create-database"}]}}]},
    {"role": "list", "id": "items", "each": {"as": "item", "of": {"$ref": "state.items"}, "key": {"$ref": "item.id"}},
     "children": [
      {"role": "group", "id": "itemCard", "style": {"colour": "surface", "shape": "rounded", "space": "normal"},
       "layout": {"axis": "inline", "along": "between"}, "children": [
        {"role": "stack", "layout": {"axis": "inline", "gap": "normal"}, "children": [
          {"role": "icon", "symbol": "storage", "decorative": true},
          {"role": "text", "id": "itemTitle", "text": {"$ref": "item.title"}, "style": {"emphasis": "strong"}}]},
        {"role": "button", "id": "openItem", "symbol": "folder-open", "name": {"$ref": "item.open"},
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "open-item", "payload": {"id": {"$ref": "item.id"}}}]}}]}]}]}]},

  {"role": "stack", "id": "body", "when": {"$ref": "state.open"}, "size": {"block": "fill"},
   "layout": {"axis": "inline", "gap": "loose", "across": "start"}, "children": [
    {"role": "navigation", "id": "navigation", "name": "Tables and saved views", "when": {"$ref": "state.wide"},
     "size": {"width": 200},
     "layout": {"axis": "block", "gap": "tight"}, "children": [
      {"role": "text", "text": "TABLES", "style": {"emphasis": "strong", "type": "caption"}},
      {"role": "list", "id": "tableEntries", "layout": {"gap": "none"},
       "each": {"as": "t", "of": {"$ref": "state.tables"}, "key": {"$ref": "t.name"}}, "children": [
        {"role": "button", "id": "tableEntry", "when": {"$ref": "t.selected"}, "symbol": "table",
         "name": {"$ref": "t.name"}, "style": {"labelling": "symbol-and-name", "prominence": "strong"},
         "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "select-table", "payload": {"name": {"$ref": "t.name"}}}]}},
        {"role": "button", "id": "tableEntry", "when": {"$expr": ["not", {"$ref": "t.selected"}]}, "symbol": "table",
         "name": {"$ref": "t.name"}, "style": {"labelling": "symbol-and-name", "prominence": "quiet"},
         "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "select-table", "payload": {"name": {"$ref": "t.name"}}}]}}]},
      {"role": "text", "text": "SAVED VIEWS", "style": {"emphasis": "strong", "type": "caption"}},
      {"role": "text", "id": "noViewsHint", "when": {"$ref": "state.noViews"},
       "text": "Save a filtered table\nto return to it later."},
      {"role": "list", "id": "viewEntries", "layout": {"gap": "none"},
       "each": {"as": "v", "of": {"$ref": "state.views"}, "key": {"$ref": "v.id"}}, "children": [
        {"role": "button", "id": "viewEntry", "when": {"$ref": "v.selected"}, "symbol": "bookmark",
         "name": {"$ref": "v.title"}, "style": {"labelling": "symbol-and-name", "prominence": "strong"},
         "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "open-view", "payload": {"index": {"$ref": "v.index"}}}]}},
        {"role": "button", "id": "viewEntry", "when": {"$expr": ["not", {"$ref": "v.selected"}]}, "symbol": "bookmark",
         "name": {"$ref": "v.title"}, "style": {"labelling": "symbol-and-name", "prominence": "quiet"},
         "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "open-view", "payload": {"index": {"$ref": "v.index"}}}]}}]}]},
    {"role": "separator", "id": "navigationDivider", "when": {"$ref": "state.wide"}},

    {"role": "stack", "id": "main", "size": {"inline": "fill", "block": "fill"}, "layout": {"axis": "block", "gap": "normal"}, "children": [
      {"role": "wrap", "id": "selector", "when": {"$expr": ["not", {"$ref": "state.wide"}]},
       "layout": {"axis": "inline", "gap": "normal"}, "children": [
        {"role": "select", "id": "tableChoice", "name": "Table", "when": {"$ref": "state.hasTables"},
         "size": {"width": 190},
         "value": {"$ref": "state.tablePick"}, "options": {"$ref": "state.tableChoices"},
         "option-value": {"$ref": "option.value"}, "option-label": {"$ref": "option.label"},
         "enabled-when": {"$ref": "state.idle"},
         "on": {"change": [{"do": "emit", "intent": "select-table", "payload": {"name": {"$ref": "state.tablePick"}}}]}},
        {"role": "button", "id": "savedViews", "when": {"$ref": "state.hasViews"}, "symbol": "bookmarks",
         "name": "Saved views", "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "views-menu"}]}},
        {"role": "menu", "id": "savedViewsMenu", "name": "Saved views", "when": {"$ref": "state.viewsMenu"},
         "each": {"as": "v", "of": {"$ref": "state.views"}, "key": {"$ref": "v.id"}}, "children": [
          {"role": "menu-item", "id": "savedView", "text": {"$ref": "v.title"},
           "on": {"activate": [{"do": "emit", "intent": "open-view", "payload": {"index": {"$ref": "v.index"}}}]}}]}]},

      {"role": "scroll", "id": "toolbar", "layout": {"axis": "inline", "gap": "tight"}, "children": [
        {"role": "button", "id": "createTable", "symbol": "add-box", "name": "Create table",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "create-table"}]}},
        {"role": "button", "id": "addRecord", "symbol": "add-circle", "name": "Add record",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canAdd"},
         "on": {"activate": [{"do": "emit", "intent": "add-record"}]}},
        {"role": "separator"},
        {"role": "button", "id": "filterRecords", "symbol": "filter", "name": "Filter records",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canBrowse"},
         "on": {"activate": [{"do": "emit", "intent": "toggle-filters"}]}},
        {"role": "button", "id": "refreshRecords", "symbol": "refresh", "name": "Refresh records",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "refresh"}]}},
        {"role": "button", "id": "saveView", "symbol": "add-bookmark", "name": "Save a view",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canBrowse"},
         "on": {"activate": [{"do": "emit", "intent": "save-view"}]}},
        {"role": "separator"},
        {"role": "button", "id": "useResults", "symbol": "output", "name": "Use results",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canUse"},
         "on": {"activate": [{"do": "emit", "intent": "use-results"}]}},
        {"role": "button", "id": "sqlEditor", "symbol": "code", "name": "SQL editor",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "toggle-sql"}]}},
        {"role": "text", "id": "toolbarTitle", "text": {"$ref": "state.toolbarTitle"}, "style": {"emphasis": "strong"}}]},

      {"role": "wrap", "id": "filters", "when": {"$ref": "state.showFilters"},
       "layout": {"axis": "inline", "gap": "normal"}, "children": [
        {"role": "select", "id": "filterField", "name": "Field", "size": {"width": 160}, "value": {"$ref": "state.filterColumn"},
         "options": {"$ref": "state.fieldChoices"}, "option-value": {"$ref": "option.value"},
         "option-label": {"$ref": "option.label"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"change": [{"do": "emit", "intent": "filter-field", "payload": {"value": {"$ref": "state.filterColumn"}}}]}},
        {"role": "select", "id": "filterCondition", "name": "Condition", "size": {"width": 160}, "value": {"$ref": "state.filterCondition"},
         "options": [{"value": "contains", "label": "Contains"}, {"value": "equals", "label": "Equals"},
                     {"value": "greater", "label": "Greater than"}, {"value": "less", "label": "Less than"},
                     {"value": "empty", "label": "Is empty (null)"}, {"value": "present", "label": "Is not empty"}],
         "enabled-when": {"$ref": "state.idle"},
         "on": {"change": [{"do": "emit", "intent": "filter-condition", "payload": {"value": {"$ref": "state.filterCondition"}}}]}},
        {"role": "search-field", "id": "filterValue", "placeholder": "Value", "size": {"width": 180}, "value": {"$ref": "state.filterText"},
         "enabled-when": {"$ref": "state.valueEnabled"},
         "on": {"submit": [{"do": "emit", "intent": "apply-filter"}]}},
        {"role": "button", "id": "applyFilter", "symbol": "zoom-in", "name": "Apply filter",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "apply-filter"}]}}]},

      {"role": "stack", "id": "sqlRow", "when": {"$ref": "state.showSql"}, "layout": {"axis": "block", "gap": "tight"},
       "children": [
        {"role": "stack", "layout": {"axis": "inline", "gap": "normal", "across": "end"}, "children": [
          {"role": "text-field", "id": "sql", "name": "SQL query", "lines": 3, "style": {"type": "mono"},
           "size": {"inline": "fill"}, "value": {"$ref": "state.sql"}},
          {"role": "button", "id": "runQuery", "symbol": "play", "name": "Run query",
           "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
           "on": {"activate": [{"do": "emit", "intent": "run-query"}]}}]},
        {"role": "text", "text": "Use LIMIT for large results. SQL can change records.", "style": {"type": "caption"}}]},

      {"role": "stack", "id": "resultsArea", "when": {"$ref": "state.hasColumns"}, "size": {"block": "fill"},
       "layout": {"axis": "block", "gap": "normal"}, "children": [
        {"role": "text", "id": "notice", "when": {"$ref": "state.notice"},
         "text": "This table needs a primary key to safely edit existing records. SQL remains available."},
        {"role": "table", "id": "results", "name": "Records", "when": {"$ref": "state.grid"}, "size": {"block": "fill"},
         "layout": {"column-width": 190},
         "each": {"as": "row", "of": {"$ref": "state.rows"}, "key": {"$ref": "row.key"}}, "children": [
          {"role": "table-row", "id": "headerRow", "size": {"block": 48},
           "each": {"as": "h", "of": {"$ref": "state.headers"}, "key": {"$ref": "h.key"}}, "children": [
            {"role": "table-header", "id": "header", "when": {"$expr": ["not", {"$ref": "h.actions"}]},
             "text": {"$ref": "h.text"}, "sort": {"$ref": "h.name"},
             "enabled-when": {"$expr": ["and", {"$ref": "h.sortable"}, {"$ref": "state.idle"}]},
             "on": {"activate": [{"do": "emit", "intent": "sort", "payload": {"column": {"$ref": "h.name"}}}]}},
            {"role": "table-header", "id": "header", "when": {"$ref": "h.actions"}, "text": "",
             "size": {"width": 100}}]},
          {"role": "table-row", "id": "row", "size": {"block": 54},
           "each": {"as": "cell", "of": {"$ref": "row.cells"}, "key": {"$ref": "cell.key"}}, "children": [
            {"role": "table-cell", "id": "cell", "when": {"$expr": ["not", {"$expr": ["or", {"$ref": "cell.actions"},
                                                                                      {"$ref": "cell.null"}]}]},
             "text": {"$ref": "cell.text"}},
            {"role": "table-cell", "id": "nullCell", "when": {"$ref": "cell.null"}, "name": "Empty (null)", "children": [
              {"role": "text", "text": "—", "style": {"colour": "dimmed"}}]},
            {"role": "table-cell", "id": "actions", "when": {"$ref": "cell.actions"}, "children": [
              {"role": "stack", "layout": {"axis": "inline", "gap": "tight"}, "children": [
                {"role": "button", "id": "editRecord", "symbol": "pencil", "name": {"$ref": "row.edit"},
                 "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canEdit"},
                 "on": {"activate": [{"do": "emit", "intent": "edit-record", "payload": {"index": {"$ref": "row.index"}}}]}},
                {"role": "button", "id": "removeRecord", "symbol": "bin", "name": {"$ref": "row.remove"},
                 "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canEdit"},
                 "on": {"activate": [{"do": "emit", "intent": "remove-record", "payload": {"index": {"$ref": "row.index"}}}]}}]}]}]}]},
        {"role": "scroll", "id": "cardsScroll", "when": {"$expr": ["not", {"$ref": "state.grid"}]},
         "size": {"block": "fill"}, "children": [
        {"role": "list", "id": "cards", "layout": {"gap": "normal"},
         "each": {"as": "row", "of": {"$ref": "state.rows"}, "key": {"$ref": "row.key"}, "in-view": true}, "children": [
          {"role": "group", "id": "card", "style": {"colour": "surface", "shape": "rounded", "space": "normal"},
           "layout": {"axis": "block", "gap": "tight"}, "children": [
            {"role": "stack", "layout": {"axis": "inline", "along": "between"}, "children": [
              {"role": "text", "id": "cardTitle", "text": {"$ref": "row.title"}, "style": {"emphasis": "strong"}},
              {"role": "stack", "layout": {"axis": "inline", "gap": "tight"}, "children": [
                {"role": "button", "id": "editRecord", "symbol": "pencil", "name": {"$ref": "row.edit"},
                 "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canEdit"},
                 "on": {"activate": [{"do": "emit", "intent": "edit-record", "payload": {"index": {"$ref": "row.index"}}}]}},
                {"role": "button", "id": "removeRecord", "symbol": "bin", "name": {"$ref": "row.remove"},
                 "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canEdit"},
                 "on": {"activate": [{"do": "emit", "intent": "remove-record", "payload": {"index": {"$ref": "row.index"}}}]}}]}]},
            {"role": "stack", "id": "fields", "layout": {"axis": "block", "gap": "tight"},
             "each": {"as": "field", "of": {"$ref": "row.fields"}, "key": {"$ref": "field.key"}}, "children": [
              {"role": "stack", "layout": {"axis": "inline", "gap": "normal", "across": "start"}, "children": [
                {"role": "text", "text": {"$ref": "field.name"}, "style": {"type": "caption"}, "size": {"width": 95}},
                {"role": "text", "id": "fieldValue", "text": {"$ref": "field.value"}}]}]}]}]}]},
        {"role": "text", "id": "noRows",
         "when": {"$expr": ["and", {"$ref": "state.noRows"}, {"$expr": ["not", {"$ref": "state.grid"}]}]},
         "text": "No records yet. Use + to add one, or adjust your filter."}]},

      {"role": "scroll", "id": "emptyScroll", "when": {"$expr": ["not", {"$ref": "state.hasColumns"}]},
       "size": {"block": "fill"}, "children": [
      {"role": "group", "id": "emptyTable",
       "style": {"colour": "surface", "shape": "rounded"}, "layout": {"axis": "block", "gap": "normal"}, "children": [
        {"role": "icon", "symbol": "table", "decorative": true, "style": {"type": "display"}},
        {"role": "heading", "id": "emptyTitle", "text": {"$ref": "state.emptyTitle"}, "style": {"type": "serif-small"}},
        {"role": "text", "id": "emptyText", "text": {"$ref": "state.emptyText"}},
        {"role": "button", "id": "createFirstTable", "symbol": "add-box", "name": "Create your first table",
         "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.idle"},
         "on": {"activate": [{"do": "emit", "intent": "create-table"}]}}]}]},

      {"role": "separator"},
      {"role": "stack", "id": "footer", "layout": {"axis": "inline", "along": "between"}, "children": [
        {"role": "status", "id": "status", "text": {"$ref": "state.status"}},
        {"role": "stack", "layout": {"axis": "inline", "gap": "tight"}, "children": [
          {"role": "button", "id": "previousPage", "symbol": "chevron-left", "name": "Previous page",
           "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canPrevious"},
           "on": {"activate": [{"do": "emit", "intent": "previous-page"}]}},
          {"role": "text", "id": "page", "text": {"$ref": "state.page"}},
          {"role": "button", "id": "nextPage", "symbol": "chevron-right", "name": "Next page",
           "style": {"labelling": "symbol-only"}, "enabled-when": {"$ref": "state.canNext"},
           "on": {"activate": [{"do": "emit", "intent": "next-page"}]}}]}]}]}]}]},
"scripts": {},
"icons": {}
})json";

}  // namespace

// Hands every caller a reference to the same decoded object, which lives until static destruction
// at program exit, so a caller may keep the reference and need not copy or free it. Since it is
// const, the live values of an open studio have to be kept elsewhere; the document holds just the
// starting ones. Those describe a closed, idle database: open is false and idle is true, so the
// welcome area shows with its create button enabled, while the body and the close button stay
// hidden until open becomes true.
const ui::Document& databaseStudioInterface() {
  // The function-local static is initialised when control first reaches it, and the language makes
  // concurrent first callers wait for that one initialisation; later calls skip the decoding. If
  // decoding throws, the static counts as not initialised and the next call tries again. The text
  // is a constexpr array with static storage, so it is ready even if this is called while other
  // globals are still being constructed, and it outlives the document. An edit to the JSON is not
  // checked when the program is built, so a malformed text shows up only at this first call.
  static const ui::Document document = ui::decodeDocument(kStudioText);
  return document;
}

}  // namespace editors
