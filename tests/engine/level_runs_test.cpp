#include "engine/level_runs.h"

#include <gtest/gtest.h>

#include <vector>

namespace tqe {
namespace {

// Every run length across the 8- and 16-pixel steps and their overlapping
// last loads, with one pixel off the level at every place in turn.
TEST(LevelRuns, OnePixelOffAnywhereInRunsOfEveryLength) {
  for (int count = 0; count <= 40; ++count) {
    // A guard pixel of another level on each side must never be read.
    std::vector<uint8_t> run(count + 2, 7);
    run.front() = run.back() = 8;
    const uint8_t* p = run.data() + 1;
    EXPECT_TRUE(HoldsLevel(p, count, 7)) << count;
    if (count > 0) {
      EXPECT_FALSE(HoldsLevel(p, count, 8)) << count;
    }
    for (int at = 0; at < count; ++at) {
      run[at + 1] = 6;
      EXPECT_FALSE(HoldsLevel(p, count, 7)) << count << " " << at;
      run[at + 1] = 7;
    }
  }
}

}  // namespace
}  // namespace tqe
