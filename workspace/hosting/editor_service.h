// The worker side of live editing. One EditorService lives in each editor
// worker and answers its requests one at a time; it holds at most one
// EditorSession, the open document's application state with the notation
// source it came from and the caches that keep a keystroke cheap.
//
// Change is judged by identity only: a command that leaves the document
// value it found costs no projections, the snapshot carries projections
// only when the document is not the value of the previous snapshot, and an
// unedited document serialises as the very text it was opened from. A
// document view is built over the one before it, and travels as its change
// from the view the previous snapshot carried: a top-level block view that
// is the very value sent at its position then goes as null, which the
// interface side fills from its own copy (LiveEditor). Grid views and field
// lists are built and travel alike: a grid by sheet, column and row
// (gridChangeFrom), fields by entry. No clock and no file; the only outside source is the secure random source
// of fresh row identities.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "value/value.h"

namespace workspace {

class EditorSession {
 public:
  EditorSession(const rt::Value& source, const rt::Value& revision);

  const rt::Value& state() const noexcept { return state_; }
  // The parse of the text the session was opened from.
  const rt::Value& parsedSource() const noexcept { return parsed_; }
  rt::Value document() const;
  rt::Value observe() const;
  rt::Value commandNative(std::string_view command, const rt::Value& arguments);
  // The arguments through the host bridge's import, the effects back
  // through its export.
  rt::Value command(std::string_view command, const rt::Value& arguments);
  rt::Value commandEntropy(const rt::Value& command, const rt::Value& arguments) const;
  rt::Value previewCommand(std::string_view command, const rt::Value& arguments);
  rt::Value serialize();
  rt::Value serialize(const rt::Value& document);
  rt::Value inspectSource() const;
  rt::Value importGraphic(const rt::Value& subject, const rt::Value& text);

  // Projections of the current state; grid, fields and document are cached
  // per subject until a command changes the document.
  rt::Value grid(const rt::Value& subject);
  rt::Value fields(const rt::Value& subject);
  rt::Value documentView(const rt::Value& subject);

  static rt::Value importSource(const rt::Value& format, const rt::Value& packageParts, const rt::Value& date,
                                const rt::Value& name);
  static rt::Value newSource(const rt::Value& kind, const rt::Value& title, const rt::Value& created);
  // The subject rows of a source as an opened session would observe them,
  // without opening it: no editor spelling, no expectations.
  static rt::Value subjectsOf(const rt::Value& source);

 private:
  rt::Value reusing(std::map<std::string, rt::Value>& cache, std::map<std::string, rt::Value>& records,
                    const char* query, const rt::Value& subject);
  rt::Value formatWithRoot(const rt::Value& root) const;
  rt::Value withViewRecord(std::string_view command, const rt::Value& arguments) const;

  rt::Value source_;  // the opened text, or that text split around the parse's large text
  rt::Value parsed_;
  rt::Value state_;
  rt::Value expectations_;
  std::optional<rt::Value> serialisedDocument_;
  rt::Value serialisedText_;
  std::map<std::string, rt::Value> gridCache_, fieldsCache_, documentCache_;
  std::map<std::string, rt::Value> viewRecords_, gridRecords_, fieldsRecords_;  // what each view leaves for the next
  rt::Value recalculationMemo_;  // what a cell edit's recalculation leaves for the next
  bool dirty_ = false;
};

class EditorService {
 public:
  // Runs one request; throws a platform::Failure (or a runtime failure) when it fails.
  rt::Value call(std::string_view operation, const rt::Value& arguments);
  rt::Value snapshot();
  bool hasSession() const noexcept { return session_.has_value(); }

 private:
  struct Route;
  class Arguments;
  static const Route kRoutes[];

  EditorSession& session();

  std::optional<EditorSession> session_;
  std::optional<rt::Value> snapshotDocument_;
  // The document views, grid views and fields the last snapshot carried.
  std::map<std::string, rt::Value> sentViews_, sentGrids_, sentFields_;
};

// `count` fresh row identities: "row-" and 16 lower-case hexadecimal digits
// from 8 secure random bytes each.
rt::Value newRowIdentities(int64_t count);

// Whether a command joins the dirty family (after it the document no longer
// serialises as its opened text): every command whose route pushes a
// document, and the state commands outside the save protocol.
bool isDirtyingCommand(std::string_view command);

}  // namespace workspace
