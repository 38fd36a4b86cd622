// The drawing threads: every band index runs once per call, on as many threads as asked, and the
// call returns only when all are done.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/d3d9/band_pool.h"

namespace d3d9 {
namespace {

TEST(BandPool, RunsEveryBandOncePerCallAndWaitsForAll) {
  for (int count : {1, 2, 5}) {
    BandPool pool(count);
    EXPECT_EQ(count, pool.Count());
    std::vector<std::atomic<int>> hits(count);
    for (int run = 1; run <= 20; run++) {
      pool.Run([&](int k) { hits[k].fetch_add(1); });
      for (int k = 0; k < count; k++) ASSERT_EQ(run, hits[k].load()) << "count " << count << " band " << k;
    }
  }
}

TEST(BandPool, SettingGivesTheThreadCount) {
  int old = SetRasterThreads(3);
  EXPECT_EQ(3, RasterThreadCount());
  SetRasterThreads(0);  // left to the device: at least one
  EXPECT_GE(RasterThreadCount(), 1);
  EXPECT_EQ(0, SetRasterThreads(old));
}

}  // namespace
}  // namespace d3d9
