// COUNT_START and COUNT_STOP bound the instructions callgrind counts in a
// counter program run with --instr-atstart=no; without valgrind's header
// they do nothing and the program only runs.
#pragma once

#ifdef VELMAR_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#define COUNT_START() CALLGRIND_START_INSTRUMENTATION
#define COUNT_STOP() CALLGRIND_STOP_INSTRUMENTATION
#else
#define COUNT_START() ((void)0)
#define COUNT_STOP() ((void)0)
#endif
