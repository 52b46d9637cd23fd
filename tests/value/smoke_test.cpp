/*
 * Checks that the runtime links and runs, by computing 1 + 2.
 */
#include <gtest/gtest.h>

#include "value/runtime.h"

TEST(Smoke, Builds) { EXPECT_TRUE(rt::eq(rt::r_add(rt::Value::native(1), rt::Value::native(2)), rt::Value::native(3))); }
