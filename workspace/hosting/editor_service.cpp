// The editor service and its session. Every state change goes through the
// document library's dispatcher as [command, state, arguments]; the session
// keeps the state the dispatcher returns and nothing else changes it, so a
// failing command leaves the session as it was.
#include "workspace/hosting/editor_service.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/records/generated/rich_arguments.h"
#include "document/records/generated/values.h"
#include "document/records/rich_view.h"
#include "document/records/sheet.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "editors/database/database.h"
#include "notation/text.h"
#include "value/runtime.h"
#include "platform/failure.h"
#include "workspace/hosting/identity.h"
#include "platform/keyed.h"
#include "workspace/limits.h"
#include "workspace/hosting/generated/builders.h"
#include "workspace/hosting/notation_source.h"

namespace workspace {

namespace records = velmar::records;
using rt::Value;

namespace {

Value T(std::string_view s) { return Value::text(s); }

Value dispatch(std::string_view command, const Value& state, Value arguments) {
  return velmar::f_velmar(Value::list({T(command), state, std::move(arguments)}));
}

// Projections that the document library does not offer yet stay empty
// rather than failing every snapshot.
bool libraryHas(std::string_view command) {
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> all;
    for (std::string_view name : velmar::command_names()) all.emplace(name);
    return all;
  }();
  return names.find(command) != names.end();
}

std::string_view textOf(const Value& v) { return rt::r_text(v).text_view(); }

// The slot of a rich text command that carries the record the subject's
// last view left, whose checks the command's target check then need not
// make again; none for other commands.
std::optional<size_t> checkedSlot(std::string_view command) {
  namespace args = velmar::rich_args;
  if (command == "doc-edit") return args::text_change::kChecked;
  if (command == "doc-split") return args::block_split::kChecked;
  if (command == "doc-join") return args::block_join::kChecked;
  return std::nullopt;
}

Value workspaceItemSource(const Value& document) {
  static constexpr std::string_view kTemplate = "%tavrel 0 velmar/workspace/v0\nitem {}";
  return formatWith(text::parse(kTemplate), document);
}

// A list as it travels: each item that is the very value sent at its
// position goes as null, which the interface side fills from its own copy.
Value listChangeFrom(const rt::ValueList& items, const rt::ValueList& before) {
  rt::ValueList changed;
  changed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    changed.push_back(i < before.size() && items[i].same(before[i]) ? Value() : items[i]);
  return Value::list(std::move(changed));
}

// The view as it travels: its top-level block views as a list change.
Value changeFrom(const Value& view, const Value* sent) {
  namespace rich = velmar::rich;
  if (!sent || !view.is_list() || view.items().size() != rich::views::document::kSize || !sent->is_list() ||
      sent->items().size() != rich::views::document::kSize || !view.items()[rich::views::document::kBlocks].is_list() ||
      !sent->items()[rich::views::document::kBlocks].is_list())
    return view;
  rt::ValueList items = view.items();
  items[rich::views::document::kBlocks] = listChangeFrom(view.items()[rich::views::document::kBlocks].items(), sent->items()[rich::views::document::kBlocks].items());
  return Value::list(std::move(items));
}

// A grid view as it travels. A sheet that is the very record sent at its
// position goes as null; in a sheet of the same key and as many columns, so
// does each column that is the very one sent at its position, and a column
// of the same key with as many display texts goes as a column change that
// carries only the rows whose texts are not the very texts sent (unless
// most rows changed, when it goes whole).
Value gridChangeFrom(const Value& view, const Value* sent) {
  namespace sheet = velmar::records::grid_sheet;
  namespace column = velmar::records::grid_column;
  auto sameKey = [](const Value& a, const Value& b, size_t width, size_t key) {
    return a.is_list() && b.is_list() && a.items().size() == width && b.items().size() == width &&
           a.items()[key].is_text() && b.items()[key].is_text() && a.items()[key].text_view() == b.items()[key].text_view();
  };
  if (!sent || !view.is_list() || !sent->is_list() || view.items().size() != sent->items().size()) return view;
  constexpr size_t kSheetSlots = sheet::kCells + 1, kColumnSlots = column::kFormula + 1;
  rt::ValueList sheets;
  sheets.reserve(view.items().size());
  for (size_t i = 0; i < view.items().size(); ++i) {
    const Value& now = view.items()[i];
    const Value& before = sent->items()[i];
    if (now.same(before)) {
      sheets.emplace_back();
      continue;
    }
    const Value& nowColumns = sameKey(now, before, kSheetSlots, sheet::kKey) ? now.items()[sheet::kColumns] : Value();
    const Value& sentColumns = before.is_list() && before.items().size() == kSheetSlots ? before.items()[sheet::kColumns] : Value();
    if (!nowColumns.is_list() || !sentColumns.is_list() || nowColumns.items().size() != sentColumns.items().size()) {
      sheets.push_back(now);
      continue;
    }
    rt::ValueList columns;
    columns.reserve(nowColumns.items().size());
    for (size_t j = 0; j < nowColumns.items().size(); ++j) {
      const Value& c = nowColumns.items()[j];
      const Value& b = sentColumns.items()[j];
      if (c.same(b)) {
        columns.emplace_back();
        continue;
      }
      const Value& texts = sameKey(c, b, kColumnSlots, column::kKey) ? c.items()[column::kTexts] : Value();
      const Value& sentTexts = b.is_list() && b.items().size() == kColumnSlots ? b.items()[column::kTexts] : Value();
      if (!texts.is_list() || !sentTexts.is_list() || texts.items().size() != sentTexts.items().size()) {
        columns.push_back(c);
        continue;
      }
      rt::ValueList rows;
      const rt::ValueList& shown = texts.items();
      for (size_t r = 0; r < shown.size() && rows.size() <= shown.size() / 2; ++r)
        if (!shown[r].same(sentTexts.items()[r]))
          rows.push_back(rec::changed_row::make(Value::native(static_cast<int64_t>(r)), shown[r]));
      if (rows.size() > shown.size() / 2) {
        columns.push_back(c);
        continue;
      }
      columns.push_back(rec::column_change::make(column::key(c), column::header(c), column::type(c),
                                                 column::calculated(c), Value(), column::formula(c),
                                                 Value::list(std::move(rows))));
    }
    sheets.push_back(sheet::make(sheet::key(now), sheet::title(now), Value::list(std::move(columns)), sheet::cells(now)));
  }
  return Value::list(std::move(sheets));
}

// A source this long whose parse holds one text of at least half its bytes
// (a database item's image) is kept split around that text, whose bytes the
// parse holds already: the session keeps the image once, not twice.
constexpr size_t kSplitLeast = size_t{1} << 20;

// The longest text of the parse when it has at least `least` bytes.
const Value* largeText(const Value& parsed, size_t least) {
  const Value* longest = nullptr;
  std::vector<const Value*> stack{&parsed};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    if (v->is_text() && v->text_view().size() >= least) {
      if (!longest || v->text_view().size() > longest->text_view().size()) longest = v;
    }
    if (v->is_list()) {
      for (const Value& item : v->items()) {
        if (item.is_list() || item.is_text()) stack.push_back(&item);
      }
    }
  }
  return longest;
}

// The text, or [before, literal, after] when it holds the parse's large text
// byte for byte (a literal written with escapes does not, and stays whole).
Value keptSource(const Value& text, const Value& parsed) {
  const std::string_view whole = text.text_view();
  if (whole.size() < kSplitLeast) return text;
  const Value* literal = largeText(parsed, whole.size() / 2);
  if (!literal) return text;
  const std::string_view bytes = literal->text_view();
  // Written without escapes, the text holds no quote and stands between two:
  // each quote of the source is tried, and a comparison ends at the next
  // quote at the latest, so the search reads the source about once.
  if (bytes.find('"') != std::string_view::npos) return text;
  for (size_t quote = whole.find('"'); quote != std::string_view::npos; quote = whole.find('"', quote + 1)) {
    const size_t at = quote + 1;
    if (whole.size() - at > bytes.size() && whole[at + bytes.size()] == '"' &&
        whole.compare(at, bytes.size(), bytes) == 0) {
      return Value::list({Value::text(whole.substr(0, at)), *literal, Value::text(whole.substr(at + bytes.size()))});
    }
  }
  return text;
}

// The text kept by keptSource.
Value openedText(const Value& kept) { return kept.is_list() ? rt::r_text_join(kept, Value::text("")) : kept; }

}  // namespace

bool isDirtyingCommand(std::string_view command) {
  std::optional<velmar::History> history = velmar::command_history(command);
  if (!history) return false;
  switch (*history) {
    case velmar::History::Push:
    case velmar::History::PushIfChanged: return true;
    // The state's own commands move the document (undo, redo, a cell),
    // except those of the save protocol, which only record where the
    // document stands.
    case velmar::History::State:
      return command != "open" && command != "save" && command != "saved" && command != "save-failed";
    case velmar::History::Value: return false;
  }
  return false;
}

Value newRowIdentities(int64_t count) {
  if (count < 0 || count > kMaxRowIdentities) rt::fail("Too many new rows for one command");
  rt::ValueList identities;
  for (int64_t i = 0; i < count; ++i) identities.push_back(Value::text(randomIdentity("row-")));
  return Value::list(std::move(identities));
}

// ---- EditorSession -----------------------------------------------------------------

EditorSession::EditorSession(const Value& source, const Value& revision)
    : source_(rt::r_text(source)), parsed_(text::f_tx_parse(source)) {
  // Frozen, the layouts of the source key what the formatter remembers of
  // each save for the next.
  rt::freeze(parsed_);
  source_ = keptSource(source_, parsed_);
  const Value& root = rootOf(parsed_);
  state_ = records::step::state(dispatch("open", Value(), Value::list({root, revision})));
  expectations_ = dispatch("expectations", Value(), Value::list({root}));
}

Value EditorSession::subjectsOf(const Value& source) {
  Value root = rootOf(text::f_tx_parse(source));
  Value state = records::state::make(root, Value::list(), Value::list(), Value(), root, T(""), Value::native(0),
                                     Value::list());
  return records::observation::subjects(dispatch("observe", state, Value::list()));
}

Value EditorSession::document() const { return records::state::document(state_); }

Value EditorSession::observe() const { return dispatch("observe", state_, Value::list()); }

// The arguments with the record of the last view of the path's subject in
// the command's checked slot; a record can only come from here, never from
// the caller. Arguments too short for the slot go as they came.
Value EditorSession::withViewRecord(std::string_view command, const Value& arguments) const {
  std::optional<size_t> slot = checkedSlot(command);
  if (!slot || !arguments.is_list() || arguments.items().size() < *slot) return arguments;
  const Value& path = arguments.items().front();
  const Value* subject = path.is_list() && !path.items().empty() ? &path.items().front() : nullptr;
  auto record = subject && subject->is_text() ? viewRecords_.find(std::string(subject->text_view())) : viewRecords_.end();
  rt::ValueList items(arguments.items().begin(), arguments.items().begin() + static_cast<std::ptrdiff_t>(*slot));
  items.push_back(record == viewRecords_.end() ? Value() : record->second);
  return Value::list(std::move(items));
}

Value EditorSession::commandNative(std::string_view command, const Value& arguments) {
  Value before = document();
  Value result;
  if (command == "cell") {
    // A cell edit recalculates over the memo the one before it left.
    Value made = dispatch("cell-reusing", state_, Value::list({arguments, recalculationMemo_}));
    recalculationMemo_ = velmar::rec::reused_step::memo(made);
    result = velmar::rec::reused_step::step(made);
  } else {
    result = dispatch(command, state_, withViewRecord(command, arguments));
  }
  Value next = records::step::state(result);
  Value effects = records::step::effects(result);
  state_ = std::move(next);
  if (!document().same(before)) {
    gridCache_.clear();
    fieldsCache_.clear();
    documentCache_.clear();
  }
  if (isDirtyingCommand(command)) dirty_ = true;
  return effects;
}

Value EditorSession::command(std::string_view command, const Value& arguments) {
  return rt::r_export(commandNative(command, rt::r_import(arguments)));
}

Value EditorSession::commandEntropy(const Value& command, const Value& arguments) const {
  return dispatch("command-entropy", state_, Value::list({command, arguments}));
}

Value EditorSession::previewCommand(std::string_view command, const Value& arguments) {
  Value result = dispatch(command, state_, rt::r_import(arguments));
  return serialize(records::state::document(records::step::state(result)));
}

Value EditorSession::serialize() { return serialize(document()); }

Value EditorSession::serialize(const Value& doc) {
  if (serialisedDocument_ && serialisedDocument_->same(doc)) return serialisedText_;
  bool unchanged = !dirty_ && doc.same(document());
  Value value = unchanged ? rootOf(parsed_) : doc;
  // Frozen, the document's unchanged subtrees are known by their address to
  // the checks and the formatter, which then skip them (only lists made
  // since the last save are walked to freeze them).
  rt::freeze(value);
  Value prepared = dispatch("prepare-document", Value(), Value::list({value, expectations_}));
  Value text;
  if (unchanged && rt::truth(velmar::rec::prepared::unchanged(prepared))) {
    text = openedText(source_);
  } else {
    text = formatWith(parsed_, velmar::rec::prepared::document(prepared));
  }
  serialisedDocument_ = doc;
  serialisedText_ = text;
  return text;
}

Value EditorSession::inspectSource() const {
  if (!dirty_) return openedText(source_);
  return formatWith(parsed_, dispatch("inspect-document", Value(), Value::list({document()})));
}

Value EditorSession::importGraphic(const Value& subject, const Value& text) {
  Value parsed = text::f_tx_parse(text);
  return commandNative("vector-import", Value::list({subject, rootOf(parsed)}));
}

// A view built over the record the one before it left, through a
// dispatcher query that answers [view, record].
Value EditorSession::reusing(std::map<std::string, Value>& cache, std::map<std::string, Value>& records,
                             const char* query, const Value& subject) {
  std::string key(textOf(subject));
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  auto record = records.find(key);
  Value earlier = record == records.end() ? Value() : record->second;
  Value made = dispatch(query, state_, Value::list({subject, earlier}));
  Value view = velmar::rec::reused_view::view(made);
  records[key] = velmar::rec::reused_view::record(made);
  cache.emplace(std::move(key), view);
  return view;
}

Value EditorSession::grid(const Value& subject) { return reusing(gridCache_, gridRecords_, "grid-reusing", subject); }
Value EditorSession::fields(const Value& subject) {
  return reusing(fieldsCache_, fieldsRecords_, "fields-reusing", subject);
}
Value EditorSession::documentView(const Value& subject) {
  return reusing(documentCache_, viewRecords_, "document-reusing", subject);
}

Value EditorSession::importSource(const Value& format, const Value& packageParts, const Value& date, const Value& name) {
  Value result = dispatch("import", Value(), Value::list({format, packageParts, date, name}));
  namespace answer = velmar::rec::import_answer;
  Value document = answer::document(result);
  Value notices = answer::notices(result);
  const Value& count = answer::new_rows(result);
  if (rt::is_positive(count)) {
    int64_t n = 0;
    if (!rt::to_int64(count, n)) rt::fail("Too many new rows for one command");
    document = dispatch("import-identities", Value(), Value::list({document, newRowIdentities(n)}));
  }
  return rec::imported_source::make(workspaceItemSource(document), notices);
}

Value EditorSession::newSource(const Value& kind, const Value& title, const Value& created) {
  return workspaceItemSource(dispatch("new-item", Value(), Value::list({kind, title, created})));
}

// ---- EditorService -----------------------------------------------------------------

EditorSession& EditorService::session() {
  if (!session_) throw platform::Failure::state("No document is open in this editor");
  return *session_;
}

Value EditorService::snapshot() {
  EditorSession& s = session();
  Value observation = s.observe();
  Value map = Value::list();
  platform::keyed::add(map, "observation", observation);
  Value doc = s.document();
  if (snapshotDocument_ && snapshotDocument_->same(doc)) return map;

  const Value& state = s.state();
  std::map<std::string, Value> sent, sentGrids, sentFields;
  Value links = libraryHas("db-links") ? dispatch("db-links", state, Value::list()) : Value::list();
  Value grids = Value::list(), fields = Value::list(), documents = Value::list(), exports = Value::list(),
        vectors = Value::list();
  Value subjects = rt::r_list(records::observation::subjects(observation));
  for (const Value& row : subjects.items()) {
    Value id = records::subject_row::id(row);
    std::string_view kind = textOf(records::subject_row::kind(row));
    std::string_view key = textOf(id);
    if (kind == "spreadsheet") {
      Value grid = s.grid(id);
      auto before = sentGrids_.find(std::string(key));
      platform::keyed::add(grids, key, gridChangeFrom(grid, before == sentGrids_.end() ? nullptr : &before->second));
      sentGrids.emplace(std::string(key), grid);
    }
    if (kind == "document") {
      Value entries = s.fields(id);
      auto sentEntries = sentFields_.find(std::string(key));
      bool lists = sentEntries != sentFields_.end() && entries.is_list() && sentEntries->second.is_list();
      platform::keyed::add(fields, key, lists ? listChangeFrom(entries.items(), sentEntries->second.items()) : entries);
      sentFields.emplace(std::string(key), entries);
      Value view = s.documentView(id);
      auto before = sentViews_.find(std::string(key));
      platform::keyed::add(documents, key, changeFrom(view, before == sentViews_.end() ? nullptr : &before->second));
      sent.emplace(std::string(key), view);
    }
    platform::keyed::add(exports, key,
               libraryHas("export-formats") ? dispatch("export-formats", state, Value::list({id})) : Value::list());
    if (kind == "graphic")
      platform::keyed::add(vectors, key, libraryHas("vector") ? dispatch("vector", state, Value::list({id})) : T("{}"));
  }
  platform::keyed::add(map, "databaseLinks", links);
  platform::keyed::add(map, "grids", grids);
  platform::keyed::add(map, "fields", fields);
  platform::keyed::add(map, "documents", documents);
  platform::keyed::add(map, "exports", exports);
  platform::keyed::add(map, "vectors", vectors);
  snapshotDocument_ = doc;
  sentViews_ = std::move(sent);
  sentGrids_ = std::move(sentGrids);
  sentFields_ = std::move(sentFields);
  return map;
}

// ---- The operations ----------------------------------------------------------------
//
// One route per operation of the worker protocol: its name, the names of its
// arguments in the order the request lists them, and whether it needs an
// open document (refused with "No document is open in this editor" when
// none is). A request naming no route is refused as an unknown operation.

// The arguments of one request, read by the names its route gives them; a
// missing argument fails as an out-of-bounds read of the request.
class EditorService::Arguments {
 public:
  Arguments(const Value& list, const Route& route) : list_(list), route_(route) {}
  const Value& operator[](std::string_view name) const;

 private:
  const Value& list_;
  const Route& route_;
};

struct EditorService::Route {
  std::string_view name;
  std::initializer_list<std::string_view> arguments;
  bool needsDocument;
  Value (*run)(EditorService& service, const Arguments& in);
};

const Value& EditorService::Arguments::operator[](std::string_view name) const {
  size_t position = 0;
  for (std::string_view known : route_.arguments) {
    if (known == name) return rt::item_at(list_, position);
    ++position;
  }
  throw platform::Failure::state("The editor operation " + std::string(route_.name) + " has no argument " +
                                 std::string(name));
}

const EditorService::Route EditorService::kRoutes[] = {
    {"open", {"source", "revision"}, false,
     [](EditorService& service, const Arguments& in) {
       EditorSession made(in["source"], in["revision"]);
       service.session_.emplace(std::move(made));
       service.snapshotDocument_.reset();
       service.sentViews_.clear();
       service.sentGrids_.clear();
       service.sentFields_.clear();
       return service.snapshot();
     }},
    {"import", {"format", "packageParts", "date", "name"}, false,
     [](EditorService&, const Arguments& in) {
       Value result = EditorSession::importSource(in["format"], in["packageParts"], in["date"], in["name"]);
       const rt::ValueList& imported = result.items();  // [source, notices]
       Value map = Value::list();
       platform::keyed::add(map, "source", imported.front());
       platform::keyed::add(map, "notices", imported.back());
       return map;
     }},
    {"command", {"command", "arguments"}, true,
     [](EditorService& service, const Arguments& in) {
       service.session().commandNative(textOf(in["command"]), in["arguments"]);
       return service.snapshot();
     }},
    {"command-entropy", {"command", "arguments"}, true,
     [](EditorService& service, const Arguments& in) {
       return service.session().commandEntropy(in["command"], in["arguments"]);
     }},
    {"source", {}, true, [](EditorService& service, const Arguments&) { return service.session().serialize(); }},
    {"database-item", {}, true,
     [](EditorService& service, const Arguments&) {
       EditorSession& session = service.session();
       return editors::DatabaseModel::readItemImage(session.document(), session.parsedSource());
     }},
    {"export", {"subject", "format", "options"}, true,
     [](EditorService& service, const Arguments& in) {
       return dispatch("export", service.session().state(),
                       Value::list({in["subject"], in["format"], in["options"]}));
     }},
    {"resource", {"subject", "resource"}, true,
     [](EditorService& service, const Arguments& in) {
       return dispatch("resource", service.session().state(), Value::list({in["subject"], in["resource"]}));
     }},
    {"inspect-source", {}, true,
     [](EditorService& service, const Arguments&) { return service.session().inspectSource(); }},
    {"preview-command", {"command", "arguments"}, true,
     [](EditorService& service, const Arguments& in) {
       EditorSession& s = service.session();
       Value map = Value::list();
       platform::keyed::add(map, "source", s.previewCommand(textOf(in["command"]), in["arguments"]));
       platform::keyed::add(map, "expected", records::observation::stored_revision(s.observe()));
       return map;
     }},
    {"commit-saved-command", {"command", "arguments", "revision"}, true,
     [](EditorService& service, const Arguments& in) {
       EditorSession& s = service.session();
       s.command(textOf(in["command"]), in["arguments"]);
       Value effects = s.commandNative("save", Value::list());
       Value token = records::storage_write::revision(effects.items().front());
       s.command("saved", Value::list({token, in["revision"]}));
       return service.snapshot();
     }},
    {"import-graphic", {"subject", "text"}, true,
     [](EditorService& service, const Arguments& in) {
       service.session().importGraphic(in["subject"], in["text"]);
       return service.snapshot();
     }},
    {"save-begin", {}, true,
     [](EditorService& service, const Arguments&) {
       EditorSession& s = service.session();
       Value source = s.serialize();
       Value effects = s.commandNative("save", Value::list());
       const Value& effect = effects.items().front();
       Value map = Value::list();
       platform::keyed::add(map, "token", T(rt::integer_text(records::storage_write::revision(effect))));
       platform::keyed::add(map, "source", source);
       platform::keyed::add(map, "expected", records::storage_write::stored_revision(effect));
       platform::keyed::add(map, "snapshot", service.snapshot());
       return map;
     }},
    {"save-end", {"token", "revision", "ok"}, true,
     [](EditorService& service, const Arguments& in) {
       EditorSession& s = service.session();
       Value token = rt::decimal_value(textOf(in["token"]));
       bool ok = rt::truth(in["ok"]);
       s.command(ok ? "saved" : "save-failed", Value::list({token, in["revision"]}));
       return service.snapshot();
     }},
};

Value EditorService::call(std::string_view operation, const Value& arguments) {
  for (const Route& route : kRoutes) {
    if (route.name != operation) continue;
    if (route.needsDocument) session();  // refuses when no document is open
    return route.run(*this, Arguments(arguments, route));
  }
  throw platform::Failure::state("Unknown editor operation: " + std::string(operation));
}

}  // namespace workspace
