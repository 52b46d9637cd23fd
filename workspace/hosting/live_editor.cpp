/*
 * Keeps the interface side's copy of one open document's projections and sends its requests to the
 * worker through a chain, one after another. Operations that change the document get back a
 * snapshot, which apply merges into the held maps, filling nulls from the values held before.
 * Immediate reads answer from those maps without asking the worker. As a snapshot is a change from
 * the one before it, each must be applied once and in the order the worker made them, which the
 * chain sees to.
 */
#include "workspace/hosting/live_editor.h"

#include "document/records/generated/values.h"
#include "document/records/rich_view.h"
#include "document/records/sheet.h"
#include "document/records/state.h"
#include "value/node.h"
#include "value/runtime.h"
#include "workspace/hosting/editor_service.h"
#include "platform/keyed.h"
#include "workspace/hosting/generated/builders.h"

namespace workspace {

using rt::Value;

namespace {

constexpr const char* kClosed = "Editor is closed";
// The document's status while it holds edits its store has not taken.
constexpr std::string_view kUnsaved = "Unsaved changes";

Value T(std::string_view s) { return Value::text(s); }

// A writer or remover that throws instead of yielding a failed result.
platform::Task<Value> attempted(const std::function<platform::Task<Value>()>& step) {
  // Turning the throw into a failed task lets the sequence around it go on as for any other
  // failure: save still reports to the worker, and queue still settles its result and starts the
  // next operation.
  try {
    return step();
  } catch (const std::exception& e) {
    return platform::Task<Value>::failed(platform::Failure::of(e));
  }
}

// A list change made whole: a null item is the item at its position in the
// list known before, so the new list shares it.
Value filledFrom(const rt::ValueList& items, const rt::ValueList* known) {
  // The new list decides the length. For example, [null, X, null] over a known [A, B, C] gives [A,
  // X, C], and [null] over the same list gives [A]. A null at a position the known list does not
  // have, or with no known list at all, has nothing to stand for and fails.
  rt::ValueList filled;
  filled.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_null()) {
      filled.push_back(items[i]);
    } else if (known && i < known->size()) {
      filled.push_back((*known)[i]);
    } else {
      throw platform::Failure::state("The editor sent a change of a view it never sent");
    }
  }
  return Value::list(std::move(filled));
}

// Tells a change from a whole list. A list without nulls needs no earlier one, so it is passed on
// as it came, even for a subject never seen before.
bool holdsNull(const rt::ValueList& items) {
  for (const Value& item : items)
    if (item.is_null()) return true;
  return false;
}

// The document views of a snapshot made whole: their top-level blocks are
// list changes from the view of the same subject before, so the new view
// shares them and an editor sees by identity what did not change.
Value withEarlierBlocks(const Value& views, const Value& earlier) {
  namespace rich = velmar::rich;
  // The result holds the subjects of the new map only; one that is missing from it is dropped,
  // whatever the earlier map held.
  Value out = Value::list();
  for (const Value& pair : rt::r_list(views).items()) {
    const Value& key = rt::node::pair_key(pair);
    Value view = rt::node::pair_value(pair);
    if (view.is_list() && view.items().size() > rich::views::document::kBlocks && view.items()[rich::views::document::kBlocks].is_list() &&
        holdsNull(view.items()[rich::views::document::kBlocks].items())) {
      // The earlier view is found by subject and not by place in the map, so subjects may come in
      // another order than last time.
      Value before = platform::keyed::get(earlier, rt::r_text(key).text_view());
      const rt::ValueList* known = before.is_list() && before.items().size() > rich::views::document::kBlocks &&
                                           before.items()[rich::views::document::kBlocks].is_list()
                                       ? &before.items()[rich::views::document::kBlocks].items()
                                       : nullptr;
      // Only the block list is replaced in this copy; the view's other entries are taken from the
      // new snapshot as they are.
      rt::ValueList items = view.items();
      items[rich::views::document::kBlocks] = filledFrom(view.items()[rich::views::document::kBlocks].items(), known);
      view = Value::list(std::move(items));
    }
    platform::keyed::add(out, rt::r_text(key).text_view(), std::move(view));
  }
  return out;
}

// The field lists of a snapshot made whole: list changes from the list of
// the same subject before.
Value withEarlierFields(const Value& lists, const Value& earlier) {
  Value out = Value::list();
  for (const Value& pair : rt::r_list(lists).items()) {
    const Value& key = rt::node::pair_key(pair);
    Value entries = rt::node::pair_value(pair);
    // A field list has no record around it, so its own items are the entries that may be null.
    if (entries.is_list() && holdsNull(entries.items())) {
      Value before = platform::keyed::get(earlier, rt::r_text(key).text_view());
      // Without an earlier list for the subject no known entries are passed, and a null entry then
      // fails in filledFrom.
      entries = filledFrom(entries.items(), before.is_list() ? &before.items() : nullptr);
    }
    platform::keyed::add(out, rt::r_text(key).text_view(), std::move(entries));
  }
  return out;
}

// The grid views of a snapshot made whole (the worker's gridChangeFrom): a
// null sheet or column is the one at its position in the view of the same
// subject before, and a column change is that column's texts with its rows
// put in.
Value withEarlierGrids(const Value& views, const Value& earlier) {
  namespace sheet = velmar::records::grid_sheet;
  namespace column = velmar::records::grid_column;
  auto never = [] { return platform::Failure::state("The editor sent a change of a view it never sent"); };
  // Steps into an earlier view with the bounds checked, so a null whose sheet or column was not
  // held before fails instead of reading past the end. The result is a reference into the given
  // list and is good only while that list lives.
  auto at = [&](const Value& list, size_t i) -> const Value& {
    if (!list.is_list() || i >= list.items().size()) throw never();
    return list.items()[i];
  };
  Value out = Value::list();
  for (const Value& pair : rt::r_list(views).items()) {
    const Value& key = rt::node::pair_key(pair);
    Value view = rt::node::pair_value(pair);
    if (view.is_list()) {
      Value before = platform::keyed::get(earlier, rt::r_text(key).text_view());
      rt::ValueList sheets;
      sheets.reserve(view.items().size());
      for (size_t i = 0; i < view.items().size(); ++i) {
        const Value& s = view.items()[i];
        if (s.is_null()) {
          sheets.push_back(at(before, i));
          continue;
        }
        // A sheet too short to have columns yields a null here, counts as not partial and passes
        // through unchanged.
        const Value& columns = s.is_list() && s.items().size() > sheet::kColumns ? s.items()[sheet::kColumns] : Value();
        // A whole column and a column change are told apart by their number of entries alone. The
        // two records must therefore keep different sizes, or whole columns would be taken for
        // changes.
        bool partial = false;
        if (columns.is_list())
          for (const Value& c : columns.items())
            partial = partial || c.is_null() || (c.is_list() && c.items().size() == rec::column_change::kSize);
        if (!partial) {
          sheets.push_back(s);
          continue;
        }
        // The earlier sheet is needed only from here on, so a whole sheet is accepted even where
        // none was held at its position. These references point into before, which outlives the
        // loop.
        const Value& sentColumns = at(at(before, i), sheet::kColumns);
        rt::ValueList filled;
        filled.reserve(columns.items().size());
        for (size_t j = 0; j < columns.items().size(); ++j) {
          const Value& c = columns.items()[j];
          if (c.is_null()) {
            filled.push_back(at(sentColumns, j));
          } else if (c.is_list() && c.items().size() == rec::column_change::kSize) {
            const Value& sentTexts = at(at(sentColumns, j), column::kTexts);
            if (!sentTexts.is_list()) throw never();
            // The texts are copied before rows are put in, so the earlier column, which others may
            // still hold, stays as it was. A changed row 2 with text x over [a, b, c] gives [a, b,
            // x]. The row must already exist: a column change cannot add or remove rows, so a
            // column of another length has to come whole.
            rt::ValueList texts = sentTexts.items();
            for (const Value& row : rt::r_list(rec::column_change::rows(c)).items()) {
              int64_t r = -1;
              if (!rt::to_int64(rec::changed_row::row(row), r) || r < 0 || static_cast<size_t>(r) >= texts.size())
                throw never();
              texts[static_cast<size_t>(r)] = rec::changed_row::text(row);
            }
            // Only the texts rest on the earlier column; key, header, type, calculated and formula
            // come from the change.
            filled.push_back(column::make(rec::column_change::key(c), rec::column_change::header(c),
                                          rec::column_change::type(c), rec::column_change::calculated(c),
                                          Value::list(std::move(texts)), rec::column_change::formula(c)));
          } else {
            filled.push_back(c);
          }
        }
        sheets.push_back(sheet::make(sheet::key(s), sheet::title(s), Value::list(std::move(filled)), sheet::cells(s)));
      }
      view = Value::list(std::move(sheets));
    }
    platform::keyed::add(out, rt::r_text(key).text_view(), std::move(view));
  }
  return out;
}

}  // namespace

// The chain starts as a finished task, so the first queued operation has nothing to wait for. The
// maps start as empty lists, which gives the reads their defaults and the first merge an earlier
// value to look in.
LiveEditor::LiveEditor(EditorTransport::CallFunction call, EditorTransport::CloseFunction close)
    : callWorker_(std::move(call)),
      closeWorker_(std::move(close)),
      chain_(platform::Task<platform::Done>::resolved({})),
      observation_(Value::list()),
      grids_(Value::list()),
      fields_(Value::list()),
      documents_(Value::list()),
      vectors_(Value::list()),
      exports_(Value::list()),
      databaseLinks_(Value::list()) {}

platform::Task<std::shared_ptr<LiveEditor>> LiveEditor::open(Value source, const Value& revision,
                                                    TransportOptions options) {
  platform::Promise<std::shared_ptr<LiveEditor>> opened;
  rt::ValueList items;
  items.push_back(std::move(source));
  items.push_back(revision);
  // Held by this request alone, the source (tens of megabytes for a large
  // database item) is handed to the worker instead of copied.
  Value arguments = Value::list(std::move(items));
  // The lambda is mutable so that it can move its captured arguments on. A const capture would be
  // copied, leaving a second holder of the source and losing the hand-over without a copy.
  EditorTransport::open(std::move(options)).then([opened, arguments = std::move(arguments)](const auto& transport) mutable {
    if (!transport.ok()) return opened.reject(transport.failure());
    std::shared_ptr<EditorTransport> channel = transport.value();
    std::shared_ptr<LiveEditor> editor(new LiveEditor(channel->callFunction(), channel->closeFunction()));
    channel->call("open", std::move(arguments)).then([opened, editor](const platform::Result<Value>& snapshot) mutable {
      if (!snapshot.ok()) {
        // The editor has not been handed out at this point, so nobody else could close it; its
        // worker is stopped here and the caller gets only the failure.
        editor->closed_ = true;
        editor->closeWorker_();
        return opened.reject(snapshot.failure());
      }
      // The first snapshot is applied before the editor is handed out, so its reads have content
      // from the start.
      editor->apply(snapshot.value());
      opened.resolve(editor);
    });
  });
  return opened.future();
}

platform::Task<Value> LiveEditor::importSource(const Value& format, const Value& packageParts, const Value& date, const Value& name,
                                      TransportOptions options) {
  platform::Promise<Value> imported;
  Value arguments = Value::list({format, packageParts, date, name});
  EditorTransport::open(std::move(options)).then([imported, arguments](const auto& transport) mutable {
    if (!transport.ok()) return imported.reject(transport.failure());
    std::shared_ptr<EditorTransport> channel = transport.value();
    // Capturing the channel keeps the transport alive until the answer comes: its port handlers
    // hold it weakly, and its destructor would kill the worker in the middle of the import. The
    // worker serves this one request and is closed whether it succeeded or not.
    channel->call("import", arguments).then([imported, channel](const platform::Result<Value>& answer) mutable {
      channel->close();
      if (!answer.ok()) return imported.reject(answer.failure());
      imported.resolve(rec::imported_source::make(platform::keyed::get(answer.value(), "source"),
                                                  platform::keyed::get(answer.value(), "notices", Value::list())));
    });
  });
  return imported.future();
}

// ---- The call chain ----------------------------------------------------------------

platform::Task<Value> LiveEditor::queue(std::function<platform::Task<Value>()> action) {
  // Runs the action after everything queued before it has settled. An action must not wait for
  // another queued operation of the same editor, since that one starts only after this action has
  // settled and both would wait forever.
  if (closed_) return platform::Task<Value>::failed(platform::Failure::state(kClosed));
  platform::Promise<Value> result;
  auto self = shared_from_this();
  chain_.then([self, action = std::move(action), result](const platform::Result<platform::Done>&) mutable {
    // The editor may have been closed while the action waited its turn, so the flag is checked
    // again before anything is sent.
    if (self->closed_) return result.reject(platform::Failure::state(kClosed));
    attempted(action).then([result](const platform::Result<Value>& outcome) mutable { result.settle(outcome); });
  });
  // The chain carries order and no outcome: next resolves whether the action succeeded or failed,
  // so one failed command does not hold up or fail those behind it.
  platform::Promise<platform::Done> next;
  result.future().then([next](const platform::Result<Value>&) mutable { next.resolve({}); });
  chain_ = next.future();
  return result.future();
}

void LiveEditor::apply(const Value& snapshot) {
  Value found;
  // A key the snapshot lacks leaves the held value as it is, which is how an unchanged document
  // keeps its projections.
  if (platform::keyed::find(snapshot, "databaseLinks", found)) databaseLinks_ = found;
  if (platform::keyed::find(snapshot, "observation", found)) observation_ = found;
  // Each map arrived as a message copy of its own, so it is taken as it is.
  if (platform::keyed::find(snapshot, "exports", found)) exports_ = found;
  if (platform::keyed::find(snapshot, "vectors", found)) vectors_ = found;
  // The merge reads the map held so far and only then replaces it. Applying a snapshot twice or
  // leaving one out would fill nulls from the wrong views.
  if (platform::keyed::find(snapshot, "grids", found)) grids_ = withEarlierGrids(found, grids_);
  if (platform::keyed::find(snapshot, "fields", found)) fields_ = withEarlierFields(found, fields_);
  if (platform::keyed::find(snapshot, "documents", found)) documents_ = withEarlierBlocks(found, documents_);
  namespace observation = velmar::records::observation;
  // An observation too short to hold these entries, such as the empty list before the first
  // snapshot, counts as having nothing unsaved.
  unsaved_ = observation_.is_list() && observation_.items().size() > observation::kStoredRevision &&
             observation::status(observation_).is_text() && observation::status(observation_).text_view() == kUnsaved;
  if (observer_) {
    // The observer is called last, when all maps and unsaved_ agree. It is called through a copy
    // because it may replace or clear observer_, which would otherwise destroy the function while
    // it runs.
    std::function<void()> observer = observer_;
    observer();
  }
}

// The task resolves to null only after apply has run, so a caller that goes on from it reads the
// new projections.
platform::Task<Value> LiveEditor::applying(platform::Task<Value> snapshot) {
  auto self = shared_from_this();
  return snapshot.andThen<Value>([self](const Value& s) {
    self->apply(s);
    return platform::Task<Value>::resolved(Value());
  });
}

platform::Task<Value> LiveEditor::prepare(const std::string& command, const Value& arguments) {
  // The two commands named here may need identities for new rows; kept is how many leading
  // arguments stay in front of them. The worker is first asked for the number. If it answers 2 for
  // a grid-paste with five arguments, the command is sent with a sixth that holds two fresh
  // identities. Anything the caller gave beyond the kept arguments is replaced, while a count that
  // is not positive leaves the arguments untouched.
  size_t kept = command == "cell" ? 6 : command == "grid-paste" ? 5 : 0;
  if (kept == 0) return platform::Task<Value>::resolved(arguments);
  return callWorker_("command-entropy", Value::list({T(command), arguments}))
      .andThen<Value>([arguments, kept](const Value& count) {
        if (!rt::is_positive(count)) return platform::Task<Value>::resolved(arguments);
        int64_t n = 0;
        if (!rt::to_int64(count, n)) rt::fail("Too many new rows for one command");
        rt::ValueList items;
        const rt::ValueList& given = rt::r_list(arguments).items();
        for (size_t i = 0; i < kept && i < given.size(); ++i) items.push_back(given[i]);
        items.push_back(newRowIdentities(n));
        return platform::Task<Value>::resolved(Value::list(std::move(items)));
      });
}

// ---- Queued operations -------------------------------------------------------------

platform::Task<Value> LiveEditor::command(const std::string& command, const Value& arguments) {
  auto self = shared_from_this();
  // The count and the command run inside one queued action, so no other queued operation can
  // change the document between them.
  return queue([self, command, arguments] {
    return self->prepare(command, arguments).andThen<Value>([self, command](const Value& prepared) {
      return self->applying(self->callWorker_("command", Value::list({T(command), prepared})));
    });
  });
}

// One queued action covers save-begin, the writer and save-end, so edits requested while the store
// is writing wait until the outcome has been applied. The token from save-begin goes back with
// save-end and ties the two together.
platform::Task<Value> LiveEditor::save(Writer writer) {
  auto self = shared_from_this();
  return queue([self, writer] {
    return self->callWorker_("save-begin", Value::list()).andThen<Value>([self, writer](const Value& begun) {
      // This snapshot has to be applied although nothing is stored yet, because the next one is a
      // change from it.
      self->apply(platform::keyed::get(begun, "snapshot"));
      Value token = platform::keyed::get(begun, "token");
      Value source = platform::keyed::get(begun, "source");
      Value expected = platform::keyed::get(begun, "expected");
      platform::Promise<Value> saved;
      attempted([&] { return writer(source, expected); }).then([self, token, saved](const platform::Result<Value>& written) mutable {
        if (written.ok()) {
          self->applying(self->callWorker_("save-end", Value::list({token, written.value(), Value::boolean(true)})))
              .then([saved](const platform::Result<Value>& ended) mutable { saved.settle(ended); });
          return;
        }
        // The worker is told of the failed write as well, so that the save it began is ended. The
        // caller gets the writer's failure even if this report fails too.
        platform::Failure failure = written.failure();
        Value report = Value::list({token, T(failure.displayText()), Value::boolean(false)});
        self->applying(self->callWorker_("save-end", report)).then([saved, failure](const platform::Result<Value>&) mutable {
          saved.reject(failure);
        });
      });
      return saved.future();
    });
  });
}

// Writes first and commits afterwards: the worker previews the renamed source, the writer stores
// it, and only then is the command committed with the revision the writer returned. A failed write
// ends the sequence before the commit is sent.
platform::Task<Value> LiveEditor::saveCommand(const Value& arguments, Writer writer) {
  auto self = shared_from_this();
  return queue([self, arguments, writer] {
    const std::string rename = "rename-item";
    return self->prepare(rename, arguments).andThen<Value>([self, rename, writer](const Value& prepared) {
      return self->callWorker_("preview-command", Value::list({T(rename), prepared}))
          .andThen<Value>([writer](const Value& preview) {
            Value source = platform::keyed::get(preview, "source");
            Value expected = platform::keyed::get(preview, "expected");
            return attempted([&] { return writer(source, expected); });
          })
          .andThen<Value>([self, rename, prepared](const Value& revision) {
            // The commit gets the very arguments that were previewed, so it performs the command
            // whose text was stored.
            return self->applying(
                self->callWorker_("commit-saved-command", Value::list({T(rename), prepared, revision})));
          });
    });
  });
}

platform::Task<Value> LiveEditor::remove(Remover remover) {
  auto self = shared_from_this();
  return queue([self, remover] {
    namespace observation = velmar::records::observation;
    // The revision is read when the action runs and not when it is queued, so a save queued
    // earlier has already updated it. Without a full observation the remover is given null.
    Value revision = self->observation_.is_list() && self->observation_.items().size() > observation::kStoredRevision
                         ? observation::stored_revision(self->observation_)
                         : Value();
    return attempted([&] { return remover(revision); });
  });
}

// This and the next three requests are queued so that they see the effect of every operation
// requested before them. Their answers are not snapshots and go to the caller without passing
// through apply.
platform::Task<Value> LiveEditor::inspectSource() {
  auto self = shared_from_this();
  return queue([self] { return self->callWorker_("inspect-source", Value::list()); });
}

platform::Task<Value> LiveEditor::serialize() {
  auto self = shared_from_this();
  return queue([self] { return self->callWorker_("source", Value::list()); });
}

platform::Task<Value> LiveEditor::databaseItem() {
  auto self = shared_from_this();
  return queue([self] { return self->callWorker_("database-item", Value::list()); });
}

platform::Task<Value> LiveEditor::exportSubject(const Value& subject, const Value& format, const Value& options) {
  auto self = shared_from_this();
  Value arguments = Value::list({subject, format, options});
  return queue([self, arguments] { return self->callWorker_("export", arguments); });
}

platform::Task<Value> LiveEditor::importGraphic(const Value& subject, const Value& text) {
  auto self = shared_from_this();
  Value arguments = Value::list({subject, text});
  return queue([self, arguments] { return self->applying(self->callWorker_("import-graphic", arguments)); });
}

// The cache holds the task and not the bytes, so requests made while a load is still running share
// it. Without a key, subject s and resource r are cached as "s/r". A given key replaces that pair
// entirely and must stand for one resource only. No snapshot clears the cache, and a cached load
// is still answered after close.
platform::Task<Value> LiveEditor::resource(const Value& subject, const Value& resource, const std::string& key) {
  std::string cacheKey = key;
  if (cacheKey.empty()) {
    cacheKey = std::string(rt::r_text(subject).text_view()) + "/" + std::string(rt::r_text(resource).text_view());
  }
  auto found = resources_.find(cacheKey);
  if (found != resources_.end()) return found->second;
  auto self = shared_from_this();
  Value arguments = Value::list({subject, resource});
  platform::Task<Value> load = queue([self, arguments] {
    return self->callWorker_("resource", arguments).andThen<Value>([](const Value& answer) {
      // The bytes travel as hexadecimal text: "4869" becomes the two bytes 0x48 and 0x69.
      std::string bytes;
      if (!rt::unhex(rt::r_text(velmar::rec::resource::bytes(answer)).text_view(), bytes))
        throw platform::Failure::state("The resource bytes are not hexadecimal");
      return platform::Task<Value>::resolved(Value::bytes(std::move(bytes)));
    });
  });
  resources_.emplace(cacheKey, load);
  // Only a successful load answers later requests; a failed one is
  // forgotten so that the next request loads again.
  std::weak_ptr<LiveEditor> weak = self;
  // The handler is attached after the task is in the map, so a load that has failed already, as on
  // a closed editor, is still found and removed. It holds the editor weakly so that a load does
  // not prolong the editor's life through it, and sameAs makes sure that only this load's entry is
  // erased.
  load.then([weak, cacheKey, load](const platform::Result<Value>& outcome) {
    if (outcome.ok()) return;
    auto editor = weak.lock();
    if (!editor) return;
    auto entry = editor->resources_.find(cacheKey);
    if (entry != editor->resources_.end() && entry->second.sameAs(load)) editor->resources_.erase(entry);
  });
  return load;
}

// ---- Immediate reads ---------------------------------------------------------------

Value LiveEditor::vector(std::string_view subject) const { return platform::keyed::get(vectors_, subject, T("{}")); }
// These reads show the last applied snapshot and not the operations still queued, and they go on
// answering after close. A subject the snapshot did not carry yields an empty list.
Value LiveEditor::grid(std::string_view subject) const { return platform::keyed::get(grids_, subject, Value::list()); }
Value LiveEditor::fields(std::string_view subject) const { return platform::keyed::get(fields_, subject, Value::list()); }
Value LiveEditor::document(std::string_view subject) const { return platform::keyed::get(documents_, subject, Value::list()); }
Value LiveEditor::exportFormats(std::string_view subject) const {
  return platform::keyed::get(exports_, subject, Value::list());
}

platform::Task<platform::Done> LiveEditor::close() {
  // Closing does not wait for the chain. The flag is set before the worker is stopped, so queued
  // actions that start as a result of the failing calls find the editor closed and are rejected. A
  // second close does nothing.
  if (!closed_) {
    closed_ = true;
    closeWorker_();
  }
  return platform::Task<platform::Done>::resolved({});
}

}  // namespace workspace
