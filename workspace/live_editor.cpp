/*
 * Runs each document operation as one or more requests to an editor worker and folds the snapshots
 * that come back into member values, which the getters return. Operations pass through queue(),
 * which gives each a turn; within that turn they call the worker directly. Requests answered by a
 * snapshot go through applying() or apply(), so the copies are current before the caller's task
 * resolves. open() and importSource() run before any queue exists and settle promises of their
 * own. After close(), queue() refuses new operations and those still waiting.
 */
#include "workspace/live_editor.h"

#include "document/records/rich_view.h"
#include "value/runtime.h"
#include "workspace/editor_service.h"
#include "workspace/keyed.h"

namespace workspace {

using rt::Value;

namespace {

constexpr const char* kClosed = "Editor is closed";

Value T(std::string_view s) { return Value::text(s); }

// A writer or remover that throws instead of yielding a failed result.
Async<Value> guarded(const std::function<Async<Value>()>& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    // queue() and save() settle their promises only from the outcome of such a step, so an
    // exception has to become an outcome too.
    return Async<Value>::failed(Failure::of(e));
  }
}

// The document views of a snapshot made whole: a null top-level block is the
// block at its position in the view of the same subject before, so the new
// view shares it and an editor sees by identity what did not change.
Value withEarlierBlocks(const Value& views, const Value& earlier) {
  namespace rich = velmar::rich;
  // Starts empty and gets the subjects of the new map only, so a subject missing there is dropped,
  // not carried over.
  Value out = Value::list();
  for (const Value& pair : rt::r_list(views).items()) {
    const Value& key = rt::item_at(pair, 0);
    Value view = rt::item_at(pair, 1);
    // Stays true for a view that is no list, is too short or has no list of blocks; such a view
    // passes through unchanged.
    bool whole = true;
    if (view.is_list() && view.items().size() > rich::kViewBlocks && view.items()[rich::kViewBlocks].is_list())
      for (const Value& block : view.items()[rich::kViewBlocks].items()) whole = whole && !block.is_null();
    if (!whole) {
      const rt::ValueList& blocks = view.items()[rich::kViewBlocks].items();
      Value before = keyed::get(earlier, rt::r_text(key).text_view());
      const rt::ValueList* known = before.is_list() && before.items().size() > rich::kViewBlocks &&
                                           before.items()[rich::kViewBlocks].is_list()
                                       ? &before.items()[rich::kViewBlocks].items()
                                       : nullptr;
      // Blocks are matched by position alone: [A, null, C] over an earlier [X, Y] becomes [A, Y,
      // C], while [A, B, null] over the same one throws because there is no third block to share.
      rt::ValueList filled;
      filled.reserve(blocks.size());
      for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].is_null()) {
          filled.push_back(blocks[i]);
        } else if (known && i < known->size()) {
          filled.push_back((*known)[i]);
        } else {
          throw Failure::state("The editor sent a change of a view it never sent");
        }
      }
      // The loop above reads blocks by reference out of view, so view may be replaced only once
      // filled is complete. The slots beside the blocks are taken over as they are.
      rt::ValueList items = view.items();
      items[rich::kViewBlocks] = Value::list(std::move(filled));
      view = Value::list(std::move(items));
    }
    keyed::add(out, rt::r_text(key).text_view(), std::move(view));
  }
  return out;
}

}  // namespace

// The chain starts out resolved so that the first queued operation has a predecessor that has
// already ended.
LiveEditor::LiveEditor(EditorTransport::CallFunction call, EditorTransport::CloseFunction close)
    : callWorker_(std::move(call)),
      closeWorker_(std::move(close)),
      chain_(Async<Done>::resolved({})),
      observation_(Value::list()),
      grids_(Value::list()),
      fields_(Value::list()),
      documents_(Value::list()),
      vectors_(Value::list()),
      exports_(Value::list()),
      databaseLinks_(Value::list()) {}

Async<std::shared_ptr<LiveEditor>> LiveEditor::open(const Value& source, const Value& revision,
                                                    TransportOptions options) {
  Promise<std::shared_ptr<LiveEditor>> opened;
  Value arguments = Value::list({source, revision});
  EditorTransport::open(std::move(options)).then([opened, arguments](const auto& transport) mutable {
    if (!transport.ok()) return opened.reject(transport.failure());
    std::shared_ptr<EditorTransport> channel = transport.value();
    // The constructor is private, so make_shared cannot reach it. The editor must be held by a
    // shared_ptr from the start, since the queued operations call shared_from_this().
    std::shared_ptr<LiveEditor> editor(new LiveEditor(channel->callFunction(), channel->closeFunction()));
    // This call bypasses queue(): nobody else holds the editor yet, so nothing can compete with
    // it. The caller gets the editor only after the first snapshot is applied.
    editor->callWorker_("open", arguments).then([opened, editor](const Result<Value>& snapshot) mutable {
      if (!snapshot.ok()) {
        // The caller never receives this editor, so its worker has to be closed here.
        editor->closed_ = true;
        editor->closeWorker_();
        return opened.reject(snapshot.failure());
      }
      editor->apply(snapshot.value());
      opened.resolve(editor);
    });
  });
  return opened.future();
}

Async<Value> LiveEditor::importSource(const Value& format, const Value& packageParts, const Value& date, const Value& name,
                                      TransportOptions options) {
  Promise<Value> imported;
  Value arguments = Value::list({format, packageParts, date, name});
  EditorTransport::open(std::move(options)).then([imported, arguments](const auto& transport) mutable {
    if (!transport.ok()) return imported.reject(transport.failure());
    std::shared_ptr<EditorTransport> channel = transport.value();
    // The continuation holds the channel, which keeps the transport alive until the answer is in.
    channel->call("import", arguments).then([imported, channel](const Result<Value>& answer) mutable {
      // Closing comes before the outcome is looked at, so the worker ends after a failed import as
      // well.
      channel->close();
      if (!answer.ok()) return imported.reject(answer.failure());
      imported.resolve(Value::list({keyed::get(answer.value(), "source"),
                                    keyed::get(answer.value(), "notices", Value::list())}));
    });
  });
  return imported.future();
}

// ---- The call chain ----------------------------------------------------------------

Async<Value> LiveEditor::queue(std::function<Async<Value>()> action) {
  // An action must not wait for another queue() call on the same editor: that one starts only when
  // this action's result is settled, so both would wait forever. This is why the operations below
  // use callWorker_ and prepare() instead of each other.
  if (closed_) return Async<Value>::failed(Failure::state(kClosed));
  Promise<Value> result;
  auto self = shared_from_this();
  chain_.then([self, action = std::move(action), result](const Result<Done>&) mutable {
    // Checked again because close() may come while the action waits. With A running and B and C
    // queued, closing makes B and C fail without running their actions.
    if (self->closed_) return result.reject(Failure::state(kClosed));
    guarded(action).then([result](const Result<Value>& outcome) mutable { result.settle(outcome); });
  });
  // The next operation waits on this separate promise, which resolves for a failed result too.
  // chain_ is replaced before returning, so a call made right afterwards lines up behind this one.
  Promise<Done> next;
  result.future().then([next](const Result<Value>&) mutable { next.resolve({}); });
  chain_ = next.future();
  return result.future();
}

// A snapshot may be partial: a key it leaves out keeps its earlier copy.
void LiveEditor::apply(const Value& snapshot) {
  Value found;
  if (keyed::find(snapshot, "databaseLinks", found)) databaseLinks_ = found;
  if (keyed::find(snapshot, "observation", found)) observation_ = found;
  // Each map arrived as a message copy of its own, so it is taken as it is.
  if (keyed::find(snapshot, "exports", found)) exports_ = found;
  if (keyed::find(snapshot, "vectors", found)) vectors_ = found;
  if (keyed::find(snapshot, "grids", found)) grids_ = found;
  if (keyed::find(snapshot, "fields", found)) fields_ = found;
  // The old views are still needed to fill the gaps, so they are passed in before being replaced.
  // If that throws, documents_ keeps its earlier value.
  if (keyed::find(snapshot, "documents", found)) documents_ = withEarlierBlocks(found, documents_);
}

// Yields null, and only after the snapshot is applied, so a caller that waits for it can read the
// new state at once.
Async<Value> LiveEditor::applying(Async<Value> snapshot) {
  auto self = shared_from_this();
  return snapshot.andThen<Value>([self](const Value& s) {
    self->apply(s);
    return Async<Value>::resolved(Value());
  });
}

Async<Value> LiveEditor::prepare(const std::string& command, const Value& arguments) {
  // The number of leading arguments to keep ahead of the new row identities. Zero means the
  // command takes none and goes on without asking the worker.
  size_t kept = command == "cell" ? 6 : command == "grid-paste" ? 5 : 0;
  if (kept == 0) return Async<Value>::resolved(arguments);
  return callWorker_("command-entropy", Value::list({T(command), arguments}))
      .andThen<Value>([arguments, kept](const Value& count) {
        // With a count of 0 the arguments stay untouched. For "grid-paste" with a count of 3, the
        // first five arguments are kept, anything after them is dropped and a list from
        // newRowIdentities(3) follows.
        if (!rt::is_positive(count)) return Async<Value>::resolved(arguments);
        int64_t n = 0;
        if (!rt::to_int64(count, n)) rt::fail("Too many new rows for one command");
        rt::ValueList items;
        const rt::ValueList& given = rt::r_list(arguments).items();
        for (size_t i = 0; i < kept && i < given.size(); ++i) items.push_back(given[i]);
        items.push_back(newRowIdentities(n));
        return Async<Value>::resolved(Value::list(std::move(items)));
      });
}

// ---- Queued operations -------------------------------------------------------------

Async<Value> LiveEditor::command(const std::string& command, const Value& arguments) {
  auto self = shared_from_this();
  return queue([self, command, arguments] {
    // Both requests belong to one turn, so no other queued operation can change the document
    // between the count of new rows and the command that uses it.
    return self->prepare(command, arguments).andThen<Value>([self, command](const Value& prepared) {
      return self->applying(self->callWorker_("command", Value::list({T(command), prepared})));
    });
  });
}

Async<Value> LiveEditor::save(Writer writer) {
  auto self = shared_from_this();
  return queue([self, writer] {
    return self->callWorker_("save-begin", Value::list()).andThen<Value>([self, writer](const Value& begun) {
      self->apply(keyed::get(begun, "snapshot"));
      Value token = keyed::get(begun, "token");
      Value source = keyed::get(begun, "source");
      Value expected = keyed::get(begun, "expected");
      // andThen alone would skip the report after a failed write, but the worker must hear of
      // either outcome, so this promise is settled by hand.
      Promise<Value> saved;
      // The step may capture by reference because guarded() calls it before returning.
      guarded([&] { return writer(source, expected); }).then([self, token, saved](const Result<Value>& written) mutable {
        if (written.ok()) {
          self->applying(self->callWorker_("save-end", Value::list({token, written.value(), Value::boolean(true)})))
              .then([saved](const Result<Value>& ended) mutable { saved.settle(ended); });
          return;
        }
        Failure failure = written.failure();
        Value report = Value::list({token, T(failure.displayText()), Value::boolean(false)});
        // Whatever the worker answers to the report, the caller gets the writer's failure, not
        // that of this request.
        self->applying(self->callWorker_("save-end", report)).then([saved, failure](const Result<Value>&) mutable {
          saved.reject(failure);
        });
      });
      return saved.future();
    });
  });
}

Async<Value> LiveEditor::saveCommand(const Value& arguments, Writer writer) {
  auto self = shared_from_this();
  return queue([self, arguments, writer] {
    const std::string rename = "rename-item";
    // prepare() returns the arguments of this command unchanged. The same prepared value goes into
    // the preview and the commit, so both concern the same rename.
    return self->prepare(rename, arguments).andThen<Value>([self, rename, writer](const Value& prepared) {
      return self->callWorker_("preview-command", Value::list({T(rename), prepared}))
          .andThen<Value>([writer](const Value& preview) {
            Value source = keyed::get(preview, "source");
            Value expected = keyed::get(preview, "expected");
            return guarded([&] { return writer(source, expected); });
          })
          .andThen<Value>([self, rename, prepared](const Value& revision) {
            return self->applying(
                self->callWorker_("commit-saved-command", Value::list({T(rename), prepared, revision})));
          });
    });
  });
}

Async<Value> LiveEditor::remove(Remover remover) {
  auto self = shared_from_this();
  return queue([self, remover] {
    // Read when the turn comes, not when remove() is called, so a save queued earlier has already
    // brought its snapshot. The revision is the fifth item of the observation; a shorter one gives
    // null. The editor stays open afterwards.
    Value revision = self->observation_.is_list() && self->observation_.items().size() > 4
                         ? self->observation_.items()[4]
                         : Value();
    return guarded([&] { return remover(revision); });
  });
}

Async<Value> LiveEditor::inspectSource() {
  auto self = shared_from_this();
  // The answer goes to the caller as it came and no snapshot is applied; serialize() and
  // exportSubject() work the same way.
  return queue([self] { return self->callWorker_("inspect-source", Value::list()); });
}

Async<Value> LiveEditor::serialize() {
  auto self = shared_from_this();
  return queue([self] { return self->callWorker_("source", Value::list()); });
}

Async<Value> LiveEditor::exportSubject(const Value& subject, const Value& format, const Value& options) {
  auto self = shared_from_this();
  Value arguments = Value::list({subject, format, options});
  return queue([self, arguments] { return self->callWorker_("export", arguments); });
}

Async<Value> LiveEditor::importGraphic(const Value& subject, const Value& text) {
  auto self = shared_from_this();
  Value arguments = Value::list({subject, text});
  return queue([self, arguments] { return self->applying(self->callWorker_("import-graphic", arguments)); });
}

Async<Value> LiveEditor::resource(const Value& subject, const Value& resource, const std::string& key) {
  std::string cacheKey = key;
  if (cacheKey.empty()) {
    // Subject "a" and resource "b" give the key "a/b". A key passed in is used as it stands, so it
    // must name the same resource each time.
    cacheKey = std::string(rt::r_text(subject).text_view()) + "/" + std::string(rt::r_text(resource).text_view());
  }
  auto found = resources_.find(cacheKey);
  // A load still under way is shared as well. A hit does not go through queue(), so it is answered
  // even after close().
  if (found != resources_.end()) return found->second;
  auto self = shared_from_this();
  Value arguments = Value::list({subject, resource});
  Async<Value> load = queue([self, arguments] {
    return self->callWorker_("resource", arguments).andThen<Value>([](const Value& answer) {
      std::string bytes;
      // The second item of the answer holds the bytes as hex digits: "4a4b" becomes the two bytes
      // "JK".
      if (!rt::unhex(rt::r_text(rt::item_at(answer, 1)).text_view(), bytes))
        throw Failure::state("The resource bytes are not hexadecimal");
      return Async<Value>::resolved(Value::bytes(std::move(bytes)));
    });
  });
  // Stored before the handler below is attached: on a closed editor queue() returns a task that
  // has already failed, and the handler must find the entry to erase it.
  resources_.emplace(cacheKey, load);
  // Only a successful load answers later requests; a failed one is
  // forgotten so that the next request loads again.
  std::weak_ptr<LiveEditor> weak = self;
  // The editor's map holds the load, so a strong reference in its handler would tie the two into a
  // cycle.
  load.then([weak, cacheKey, load](const Result<Value>& outcome) {
    if (outcome.ok()) return;
    auto editor = weak.lock();
    if (!editor) return;
    auto entry = editor->resources_.find(cacheKey);
    // Only the entry of this very load is erased; a newer load under the same key stays.
    if (entry != editor->resources_.end() && entry->second.sameAs(load)) editor->resources_.erase(entry);
  });
  return load;
}

// ---- Immediate reads ---------------------------------------------------------------

Value LiveEditor::vector(std::string_view subject) const { return keyed::get(vectors_, subject, T("{}")); }
// Shows the last applied snapshot, which can lag behind operations still queued.
Value LiveEditor::grid(std::string_view subject) const { return keyed::get(grids_, subject, Value::list()); }
Value LiveEditor::fields(std::string_view subject) const { return keyed::get(fields_, subject, Value::list()); }
Value LiveEditor::document(std::string_view subject) const { return keyed::get(documents_, subject, Value::list()); }
Value LiveEditor::exportFormats(std::string_view subject) const {
  return keyed::get(exports_, subject, Value::list());
}

// Does not wait for the chain: the task returned is already resolved, even with an operation under
// way. A second call does nothing more.
Async<Done> LiveEditor::close() {
  if (!closed_) {
    closed_ = true;
    closeWorker_();
  }
  return Async<Done>::resolved({});
}

}  // namespace workspace
