// LiveEditor: the interface thread's handle on one open document. It owns
// the channel to the document's editor worker, runs every operation on that
// worker one after the other on its call chain and keeps a copy of what the
// worker last reported (the observation and the projections), which editors
// read without waiting.
//
// The chain is the only ordering device: an operation starts when the one
// before it has ended, whatever its outcome, so a failed operation never
// holds up the next and each sees the snapshot its predecessor applied.
// Saving is two-phase (the worker hands out the text, the caller's writer
// stores it, the worker is told the outcome); a rename stores the renamed
// text before the worker applies the rename. Everything here runs on the
// interface thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "value/value.h"
#include "platform/task.h"
#include "workspace/hosting/editor_transport.h"

namespace workspace {

class LiveEditor : public std::enable_shared_from_this<LiveEditor> {
 public:
  // Stores a text at an expected revision (text or null); yields the new
  // revision.
  using Writer = std::function<platform::Task<rt::Value>(const rt::Value& text, const rt::Value& expected)>;
  // Removes the item at its stored revision (text or null).
  using Remover = std::function<platform::Task<rt::Value>(const rt::Value& revision)>;

  // A source the caller lets go of (moved in) reaches the worker as it is;
  // one the caller keeps is copied for it.
  static platform::Task<std::shared_ptr<LiveEditor>> open(rt::Value source, const rt::Value& revision,
                                                 TransportOptions options = {});
  // [item source text, notice texts] of an office file, from a worker of its
  // own that is closed afterwards.
  static platform::Task<rt::Value> importSource(const rt::Value& format, const rt::Value& packageParts, const rt::Value& date,
                                       const rt::Value& name, TransportOptions options = {});

  // Queued operations; those without a value of their own yield null.
  platform::Task<rt::Value> command(const std::string& command, const rt::Value& arguments);
  platform::Task<rt::Value> save(Writer writer);
  platform::Task<rt::Value> saveCommand(const rt::Value& arguments, Writer writer);
  platform::Task<rt::Value> remove(Remover remover);
  platform::Task<rt::Value> inspectSource();
  platform::Task<rt::Value> serialize();
  // The document's database item, [identity, title, image bytes]
  // (editors::DatabaseModel::readItemImage), read and decoded by the worker
  // from the document it holds rather than from its source.
  platform::Task<rt::Value> databaseItem();
  platform::Task<rt::Value> exportSubject(const rt::Value& subject, const rt::Value& format, const rt::Value& options);
  platform::Task<rt::Value> importGraphic(const rt::Value& subject, const rt::Value& text);
  // The resource's bytes; one worker request per cache key while it
  // succeeds (a failed load is not kept, so a later request tries again).
  platform::Task<rt::Value> resource(const rt::Value& subject, const rt::Value& resource, const std::string& key = {});

  // Immediate reads of the copies.
  rt::Value vector(std::string_view subject) const;  // "{}" when none
  rt::Value grid(std::string_view subject) const;    // empty list when none
  rt::Value fields(std::string_view subject) const;
  rt::Value document(std::string_view subject) const;
  rt::Value exportFormats(std::string_view subject) const;
  const rt::Value& observation() const noexcept { return observation_; }
  const rt::Value& databaseLinks() const noexcept { return databaseLinks_; }
  // Whether the document holds edits its store has not taken. The document
  // library tells so only by its status text; it is read once here, as
  // each snapshot arrives, so that nothing else treats a text as state.
  bool unsaved() const noexcept { return unsaved_; }
  // Called after every snapshot is taken in; one observer, the holder of
  // the item's record.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  platform::Task<platform::Done> close();
  bool closed() const noexcept { return closed_; }

 private:
  LiveEditor(EditorTransport::CallFunction call, EditorTransport::CloseFunction close);
  platform::Task<rt::Value> queue(std::function<platform::Task<rt::Value>()> action);
  platform::Task<rt::Value> prepare(const std::string& command, const rt::Value& arguments);
  void apply(const rt::Value& snapshot);
  platform::Task<rt::Value> applying(platform::Task<rt::Value> snapshot);

  EditorTransport::CallFunction callWorker_;
  EditorTransport::CloseFunction closeWorker_;
  platform::Task<platform::Done> chain_;
  rt::Value observation_;
  rt::Value grids_, fields_, documents_, vectors_, exports_;
  rt::Value databaseLinks_;
  bool closed_ = false;
  bool unsaved_ = false;
  std::function<void()> observer_;
  std::map<std::string, platform::Task<rt::Value>> resources_;
};

}  // namespace workspace
