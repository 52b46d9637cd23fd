// The editors' tests run inside one QApplication on the offscreen platform,
// so that completions posted to the event loop arrive as in the program.
#include "tests/support/offscreen_main.h"

int main(int argc, char** argv) { return velmar_test::runOffscreenTests(argc, argv); }
