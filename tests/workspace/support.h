// Helpers of the workspace tests: waiting on the event loop for a result,
// reading keyed maps and observations, and a fake store writer.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/records/state.h"
#include "tests/support/documents.h"
#include "value/node.h"
#include "value/runtime.h"
#include "workspace/workspace.h"

namespace workspace_test {

using rt::Value;
using platform::Task;
using platform::Result;

inline Value T(std::string_view s) { return Value::text(s); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }

// Runs the event loop until the result is settled (at most `ms`).
template <class T>
platform::Result<T> await(const platform::Task<T>& async, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!async.settled() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  if (!async.settled()) return platform::Result<T>(platform::Failure::state("test: not settled in time"));
  return async.result();
}

// Lets the loop deliver whatever is already posted.
inline void drain(int ms = 50) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class T>
std::string failureText(const platform::Result<T>& r) {
  return r.ok() ? std::string("(succeeded)") : r.failure().displayText();
}

inline std::string text(const Value& v) { return v.is_text() ? std::string(v.text_view()) : "(" + std::string(rt::kind_name(v)) + ")"; }

// The keys of a keyed map, in order.
inline std::vector<std::string> keys(const Value& map) {
  std::vector<std::string> out;
  for (const Value& pair : map.items()) out.push_back(text(rt::node::pair_key(pair)));
  return out;
}

// Observation readers: status text, stored revision, title of a subject.
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;
inline std::string status(const Value& o) { return text(observation::status(o)); }
inline Value storedRevision(const Value& o) { return observation::stored_revision(o); }
inline std::string title(const Value& o, std::string_view subject) {
  const Value subjects = observation::subjects(o);
  for (const Value& row : subjects.items())
    if (text(subject_row::id(row)) == subject) return text(subject_row::title(row));
  return "(no subject)";
}

// The arguments of "doc-edit" that turn paragraph `index` of "report" from one text into another.
inline Value docEdit(int index, const std::string& from, const std::string& to) {
  return L({L({T("report"), T("content"), T(std::to_string(index)), T("content")}), T(from), T(to)});
}

// A store that records what it was given and answers with revisions
// "rev-1", "rev-2", ..., or fails with `failWith` when that is set.
struct FakeStore {
  struct Write {
    std::string text;
    Value expected;
  };
  std::vector<Write> writes;
  std::string failWith;

  workspace::LiveEditor::Writer writer() {
    return [this](const Value& source, const Value& expected) {
      writes.push_back({text(source), expected});
      if (!failWith.empty()) return platform::Task<Value>::failed(platform::Failure::state(failWith));
      return platform::Task<Value>::resolved(T("rev-" + std::to_string(writes.size())));
    };
  }
};

}  // namespace workspace_test
