// The interface tests run inside one QApplication on the offscreen platform,
// so that queued intent deliveries and widgets work as in the program.
#include "tests/support/offscreen_main.h"

int main(int argc, char** argv) { return velmar_test::runOffscreenTests(argc, argv); }
