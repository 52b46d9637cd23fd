// The workspace tests run inside one QApplication on the offscreen
// platform, so that results posted to the event loop are delivered as in
// the program and the screen's widgets can be driven.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// The offscreen platform warns that it cannot resize windows to their hints.
QtMessageHandler defaultHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("propagateSizeHints")) return;
  defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(quietHandler);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
