// What an editor control of the document area gets from the workspace that
// shows it: a command callback that runs document commands through the
// item's live editor, a loader for resources, and the flush the workspace
// calls before it saves or switches documents. Everything here runs on the
// interface thread; completions are called later on its event loop, never
// inside the call that starts them.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "value/value.h"

namespace editors {

// What an asynchronous step came to: its value, or the display text of its
// failure.
struct Outcome {
  std::optional<std::string> failure;
  rt::Value value;

  bool ok() const noexcept { return !failure.has_value(); }
  static Outcome success(rt::Value value = rt::Value()) { return {std::nullopt, std::move(value)}; }
  static Outcome failed(std::string text) { return {std::move(text), rt::Value()}; }
};
using Completion = std::function<void(const Outcome&)>;

// Runs one document command (its name and argument list) through the item's
// live editor; the completion gets the command's value or its failure.
using CommandCallback = std::function<void(const std::string& command, const rt::Value& arguments, Completion done)>;
// Loads the bytes of a resource of the subject (the value is a byte string);
// one load per cache key while it succeeds.
using ResourceLoader = std::function<void(const rt::Value& resource, const std::string& cacheKey, Completion done)>;

// An editor control shown in the document area for one subject.
class EditorControl : public QWidget {
 public:
  using QWidget::QWidget;
  ~EditorControl() override;

  // Hands every pending input to the document through the command callback;
  // the completion fails when some input could not be handed over (the
  // workspace then neither saves nor switches).
  virtual void flush(Completion done) = 0;
  // Whether input is still on its way to the document: sent and not yet
  // answered, being composed, refused and retained, or an open draft. The
  // workspace keeps the item's live editor while it is, so that a download
  // never replaces the document under the user's typing.
  virtual bool holdsInput() const { return false; }
  // Puts the keyboard where typing goes first (the start of a text, a grid's
  // current cell), as for an item just made; a control without such a place
  // keeps the focus where it is.
  virtual void takeKeyboard() {}
};

}  // namespace editors
