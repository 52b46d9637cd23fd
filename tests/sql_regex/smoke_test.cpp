/*
 * Checks that the one-letter pattern a compiles without flags.
 */
#include <gtest/gtest.h>
#include "sql/regex/regex.h"
TEST(Smoke, Compiles) { EXPECT_TRUE(pg_library::f_rx_compile(U"a", "").program.has_value()); }
