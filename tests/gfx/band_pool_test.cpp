// The drawing threads: every piece of a run's work is done once, by whichever threads join it, and
// the call returns only when every thread that joined is done.
#include "platform/d3d9/band_pool.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace d3d9 {
namespace {

TEST(BandPool, SharesEveryPieceOutOnceAndWaitsForThoseThatJoin) {
  constexpr int kPieces = 64;
  for (int count : {1, 2, 5}) {
    BandPool pool(count);
    EXPECT_EQ(count, pool.Count());
    std::vector<std::atomic<int>> hits(kPieces), entered(count), left(count);
    for (int run = 1; run <= 20; run++) {
      std::atomic<int> next{0};
      pool.Run([&](int k) {
        entered[k]++;
        for (int p; (p = next.fetch_add(1)) < kPieces;) hits[p]++;
        if (k > 0)
          std::this_thread::sleep_for(std::chrono::microseconds(300));  // still busy when the caller is done
        left[k]++;
      });
      for (int p = 0; p < kPieces; p++) ASSERT_EQ(run, hits[p].load()) << "count " << count << " piece " << p;
      ASSERT_EQ(run, left[0].load());
      for (int k = 1; k < count; k++)
        ASSERT_EQ(entered[k].load(), left[k].load()) << "count " << count << " thread " << k;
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

TEST(BandPool, LeftToTheDeviceCountsTheCoresTheProcessMayUse) {
  // A child held to one core draws on its calling thread alone (the setting looks at the cores again);
  // the parent's count is not touched.
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
    SetRasterThreads(0);
    _exit(RasterThreadCount());
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
}

}  // namespace
}  // namespace d3d9
