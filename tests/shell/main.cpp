// The shell tests run inside one QApplication on the offscreen platform,
// named and themed as the program is, so that the stores land in the application data
// folder of the fresh profile each test makes.
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "workspace/app.h"

namespace {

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
  workspace::VelmarApp::name(app);
  workspace::VelmarApp::applyTheme(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
