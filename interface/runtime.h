// UiRuntime: the live side of one interface document. It owns the panel's
// state S (every value entering it is a deep copy, so the shared document and
// the host's data are never changed through it), the open flags, tab
// selections, validation messages and text controllers, and it carries the
// exchange with the host: change notices, intents delivered one queued call
// each on the interface thread's event loop, and state patches. The
// generation number, advanced by every reset, keeps deliveries and answers
// from before a reset out of the state after it.
//
// Single-threaded: every operation runs on the thread that owns the object.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interface/document.h"
#include "interface/values.h"

namespace ui {

class UiTextController;
class UiRuntime;

// One level of an "each" iteration: item name, reference text of the list,
// position of the item. A scope lists frames outermost first.
struct Frame {
  std::string as;
  std::string of;
  int64_t index = 0;
};
using Scope = std::vector<Frame>;

// What one build read from the runtime, and the writes it made, so that a
// host can tell whether building the same node again would come out the same
// (UiRuntime::readsUnchanged) and repeat the writes when it keeps the built
// controls instead (UiRuntime::repeatWrites). Reads made inside another read
// (the references of an expression) are covered by the outer one.
struct UiBuildLog {
  enum class Kind { Eval, Read, Message, Flags, Typed, Controller, Constraints };
  struct Entry {
    Kind kind;
    Json value;        // the expression, message marker or constraint rules
    std::string text;  // the reference or node path
    Scope scope;
    Json result;
    uint64_t version = 0;  // of the open flags, selections and messages
  };
  std::vector<Entry> entries;
  bool opaque = false;  // a read that cannot be checked again
  // What the control built later, after its build returned (a table's rows
  // as they scroll into view), checked along with the build's own reads.
  std::shared_ptr<UiBuildLog> later;
};

// The host's answer to one delivered intent. Only the first answer counts;
// one that arrives after a reset of the runtime (or after its end) is dropped.
class IntentAnswer {
 public:
  void resolve(const Json& patch) const;
  void reject(const UiError& failure) const;

 private:
  friend class UiRuntime;
  QPointer<UiRuntime> runtime_;
  uint64_t generation_ = 0;
  std::shared_ptr<bool> answered_;
};

class UiRuntime : public QObject {
  Q_OBJECT

 public:
  using ChangeHandler = std::function<void()>;
  using IntentHandler =
      std::function<void(const std::string& intent, const Json& payload, const IntentAnswer& answer)>;
  using ErrorHandler = std::function<void(const UiError& failure)>;

  // Fails when the document has no "state" map.
  explicit UiRuntime(Document document, QObject* parent = nullptr);
  ~UiRuntime() override;

  const Json& document() const { return *document_; }
  const Json& S() const { return *S_; }
  const Json& EMITS() const { return *emits_; }
  const std::map<std::string, bool>& OPEN() const {
    noteFlags();
    return open_;
  }
  const std::map<std::string, int64_t>& SEL() const {
    noteFlags();
    return sel_;
  }
  const std::map<std::string, std::string>& INVALID() const {
    noteFlags();
    return invalid_;
  }
  uint64_t generation() const { return generation_; }
  bool dirty() const { return dirty_; }
  bool inEffects() const { return inEffects_; }

  // Set by the host.
  ChangeHandler onChange;
  IntentHandler onIntent;
  ErrorHandler onError;

  // Open flags and selections written by controls; both mark the runtime changed.
  void setOpen(const std::string& key, bool open);
  void select(const std::string& nodePath, int64_t position);
  void markChanged() { dirty_ = true; }

  Json refRead(std::string_view path, const Scope& scope) const;
  void refWrite(std::string_view path, const Scope& scope, const Json& value);
  UiTextController* controller(const std::string& nodePath, const QString& text);
  // The controller kept for a node path, or nullptr when none was made.
  const UiTextController* existingController(const std::string& nodePath) const;

  Json ev(const Json& value, const Scope& scope, const Json* it = nullptr) const;
  Json evDeep(const Json& value, const Scope& scope) const;

  void runEffects(const Json& effects, const Scope& scope);
  void registerConstraints(const std::string& nodePath, const Json& rules, const Scope& scope);
  bool checkConstraints(const std::string& nodePath);
  void resetState();

  std::string fmtMessage(const Json& marker, const Scope& scope) const;

  // While a log is set, every read and write above that a build makes is
  // entered in it. Returns the log that was set before.
  UiBuildLog* setBuildLog(UiBuildLog* log) const;
  UiBuildLog* buildLog() const { return buildLog_; }
  // Sets another log (none by default) while it lives.
  struct Unlogged {
    explicit Unlogged(const UiRuntime& runtime, UiBuildLog* log = nullptr)
        : runtime(runtime), outer(runtime.setBuildLog(log)) {}
    ~Unlogged() { runtime.setBuildLog(outer); }
    Unlogged(const Unlogged&) = delete;
    Unlogged& operator=(const Unlogged&) = delete;
    const UiRuntime& runtime;
    UiBuildLog* outer;
  };
  // Whether every read of the log gives the same value now.
  bool readsUnchanged(const UiBuildLog& log) const;
  // Makes the writes of the log again (text controllers, constraints).
  void repeatWrites(const UiBuildLog& log);

  static std::string pluralCategory(std::string_view language, const Json& n);

  // Writes declared state on the host's behalf and sends a change notice.
  // Fails with "Host wrote undeclared state: " and the key, writing nothing.
  void applyHostState(const Json& patch);

 private:
  friend class IntentAnswer;
  struct Registered;

  // Runs one effect of a list.
  void runEffect(const Json& effect, const Scope& scope);
  void emitIntent(const Json& effect, const Scope& scope);
  void deliver(const Json& entry, IntentHandler handler, uint64_t generation);
  void answer(uint64_t generation, const Json& patch);
  void report(uint64_t generation, const UiError& failure);
  // The value in S a path names, for writing: fails where the path cannot reach.
  Json* locate(std::string_view path, const Scope& scope, std::string* lastKey);
  Json evOperation(const Json& expr, const Scope& scope, const Json* it) const;
  Json evValue(const Json& value, const Scope& scope, const Json* it) const;
  Json refValue(std::string_view path, const Scope& scope) const;
  std::string messageText(const Json& marker, const Scope& scope) const;
  void noteFlags() const;
  // Suspends the build log for the reads inside one logged read.
  struct LogPause {
    explicit LogPause(const UiRuntime& runtime) : runtime(runtime), log(runtime.setBuildLog(nullptr)) {}
    ~LogPause() { runtime.setBuildLog(log); }
    LogPause(const LogPause&) = delete;
    LogPause& operator=(const LogPause&) = delete;
    const UiRuntime& runtime;
    UiBuildLog* log;
  };
  void flagsChanged() { ++flagsVersion_; }

  Document document_;
  std::unique_ptr<Json> S_;
  std::map<std::string, bool> open_;
  std::map<std::string, int64_t> sel_;
  std::map<std::string, std::string> invalid_;
  std::unique_ptr<Json> emits_;
  bool dirty_ = false;
  bool inEffects_ = false;
  std::map<std::string, std::string> baseline_;
  uint64_t generation_ = 0;
  std::map<std::string, UiTextController*> controllers_;
  std::vector<std::string> registryOrder_;
  std::map<std::string, std::unique_ptr<Registered>> registry_;
  mutable int evDepth_ = 0;
  mutable UiBuildLog* buildLog_ = nullptr;
  uint64_t flagsVersion_ = 0;
};

}  // namespace ui
