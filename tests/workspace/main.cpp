// The workspace tests run inside one QApplication on the offscreen
// platform, so that results posted to the event loop are delivered as in
// the program and the screen's widgets can be driven.
#include "tests/support/offscreen_main.h"

int main(int argc, char** argv) { return velmar_test::runOffscreenTests(argc, argv); }
