// The generator's state at program start, in a process that has drawn nothing yet.
#include <gtest/gtest.h>

#include "image/image.h"

TEST(RandomStart, StateIsOneBeforeTheFirstDraw) {
  EXPECT_EQ(random_state(), 1u);
  EXPECT_EQ(random_next(), 16838u);
  EXPECT_EQ(random_next(), 5758u);
}
