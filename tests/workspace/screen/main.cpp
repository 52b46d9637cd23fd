// The shell tests run inside one QApplication on the offscreen platform,
// named and themed as the program is, so that the stores land in the
// application data folder of the fresh profile each test makes.
#include "tests/support/offscreen_main.h"
#include "workspace/app/app.h"

int main(int argc, char** argv) {
  return velmar_test::runOffscreenTests(argc, argv, [](QApplication& app) {
    workspace::VelmarApp::name(app);
    workspace::VelmarApp::applyTheme(false);
  });
}
