#include <gtest/gtest.h>

#include "format/vorn.h"

using namespace tovrin;

TEST(Format, placeholder) { EXPECT_EQ(bytespersample(16), 2); }
