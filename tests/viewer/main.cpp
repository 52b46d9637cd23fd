// The viewer's tests run inside one QApplication on the offscreen platform,
// so that the background load's completion arrives on the event loop.
#include "tests/support/offscreen_main.h"

int main(int argc, char** argv) { return velmar_test::runOffscreenTests(argc, argv); }
