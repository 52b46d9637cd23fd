// Helpers of the viewer's tests: asset texts, a load through the pipeline
// and the description of its failure.
#pragma once

#include <QtCore/QFile>

#include <functional>
#include <string>

#include "viewer/prose_document.h"

namespace viewer_test {

using namespace velmar::viewer;

inline std::string asset(const std::string& name) {
  QFile file(QString::fromStdString(std::string(VELMAR_ASSETS) + "/" + name));
  if (!file.open(QIODevice::ReadOnly)) return "";
  return file.readAll().toStdString();
}

inline std::string defaultPresentation() { return asset("tavrel-default.tvrl"); }

// The failure description of a step, or "" when it succeeds.
inline std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    return failureDescription(e);
  }
  return "";
}

inline ProseDocumentPtr load(const std::string& source, const std::vector<std::string>& vocabularies = {}) {
  return loadPresentationOrDefault(source, defaultPresentation(), vocabularies);
}

}  // namespace viewer_test
