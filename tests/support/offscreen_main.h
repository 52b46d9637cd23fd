// The main of the test binaries that drive widgets: one QApplication on the
// offscreen platform (unless QT_QPA_PLATFORM names another), so that queued
// deliveries and widgets work as in the program, without the platform's
// warning that it cannot resize windows to their hints. Workers a test left
// running are joined before the statics go, as the program does.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include "platform/joining.h"

namespace velmar_test {

inline QtMessageHandler& defaultMessageHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}

inline void quietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("propagateSizeHints")) return;
  defaultMessageHandler()(type, context, message);
}

// `setup` runs on the application before the tests (to name it, say).
inline int runOffscreenTests(int& argc, char** argv, void (*setup)(QApplication&) = nullptr) {
  defaultMessageHandler() = qInstallMessageHandler(quietMessageHandler);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (setup) setup(app);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  platform::joinAllWorkers();
  return status;
}

}  // namespace velmar_test
