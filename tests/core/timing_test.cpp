#include "core/timing.h"

#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "platform/system/system.h"

namespace {

// A fake clock: sleeping and pumping move it forward by set amounts, nothing really waits.
int64_t g_now = 0;
std::vector<int64_t> g_sleeps;  // milliseconds asked of each sleep
int g_pumps = 0;
int64_t g_pumpStep = 1000;  // microseconds each pump takes

int64_t FakeClock() { return g_now; }
void FakeSleep(int64_t ms) {
  g_sleeps.push_back(ms);
  g_now += ms * 1000;
}
void FakePump() {
  g_pumps++;
  g_now += g_pumpStep;
}
// The window's wait: asked for at most some microseconds, it comes back after g_idleShare of them
// (a message arriving part way through when below 1). Kept: the clock time each asked to wake at,
// and how many pumps had run by then.
std::vector<int64_t> g_idleEnds;
std::vector<int> g_idlePumps;
double g_idleShare = 1.0;
void FakeIdle(int64_t us) {
  g_idleEnds.push_back(g_now + us);
  g_idlePumps.push_back(g_pumps);
  g_now += int64_t(double(us) * g_idleShare);
}

class TimingWait : public testing::Test {
 protected:
  void SetUp() override {
    g_now = 7000000;
    g_sleeps.clear();
    g_pumps = 0;
    g_pumpStep = 1000;
    Timing_SetSource(FakeClock, FakeSleep);
    Timing_SetMessagePump(FakePump);
    Timing_Init();
  }
  void TearDown() override {
    Timing_SetSource(nullptr, nullptr);
    Timing_SetMessagePump(nullptr);
    Timing_SetIdleWait(nullptr);
    Timing_SetSleepMargin(10);
    Timing_Init();
  }
};

}  // namespace

TEST_F(TimingWait, SleepsAllButTheMarginThenSpins) {
  struct Case {
    int margin;       // ms
    int64_t wait;     // us asked
    int64_t sleptMs;  // one sleep of this many ms, or none for 0
    int pumps;        // 1 ms per pump
    int64_t waited;   // us on the clock when the wait returns
  } cases[] = {
      {10, 0, 0, 0, 0},  // nothing at all, not even a pump
      {10, -5000, 0, 0, 0},
      {10, 5000, 0, 5, 5000},             // shorter than the margin: spin only
      {10, 9999, 0, 10, 10000},           // (9999 - 10000) / 1000 truncates to 0
      {10, 25000, 15, 10, 25000},         // 15 ms asleep, the margin spinning
      {10, 10000000, 2990, 10, 3000000},  // cut to 3 s
      {10, 3000000, 2990, 10, 3000000},
      {1, 33333, 32, 2, 34000},   // this game's margin at 30 frames a second
      {0, 5000, 5, 1, 6000},      // the sleep covered it all: still one pump
      {-5, 25000, 25, 1, 26000},  // a negative margin sleeps the wait, not more
      {-2000000000, 10000000, 3000, 1, 3001000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "margin " << c.margin << " wait " << c.wait);
    SetUp();
    Timing_SetSleepMargin(c.margin);
    int64_t start = Timing_Time();
    Timing_WaitPlatform(c.wait);
    if (c.sleptMs > 0) {
      EXPECT_EQ(g_sleeps, std::vector<int64_t>{c.sleptMs});
    } else {
      EXPECT_TRUE(g_sleeps.empty());
    }
    EXPECT_EQ(g_pumps, c.pumps);
    EXPECT_EQ(Timing_Time() - start, c.waited);
  }
}

TEST_F(TimingWait, WaitIsTheSameAsWaitPlatform) {
  Timing_Wait(25000);
  EXPECT_EQ(g_sleeps, std::vector<int64_t>{15});
  EXPECT_EQ(g_pumps, 10);
}

TEST_F(TimingWait, ClockGoingBackEndsTheSpin) {
  g_pumpStep = -1;  // the first pump sees the clock before the start
  Timing_WaitPlatform(5000);
  EXPECT_EQ(g_pumps, 1);
}

TEST_F(TimingWait, NoPumpStillSpinsToTheTarget) {
  Timing_SetMessagePump(nullptr);
  Timing_SetSleepMargin(0);
  Timing_WaitPlatform(4000);
  EXPECT_EQ(g_sleeps, std::vector<int64_t>{4});
  EXPECT_EQ(Timing_Time(), 4000);
}

TEST_F(TimingWait, TheMarginWaitsOnTheWindowBetweenPumpsAndSpinsItsLast50Microseconds) {
  // share of each window wait before a message comes; the window waits asked
  // (0: a window that cannot be waited on returns at once, and the pumps spin through the margin)
  const std::pair<double, size_t> cases[] = {{1.0, 1}, {0.5, 8}, {0.0, 494}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    SetUp();
    g_pumpStep = 10;
    g_idleEnds.clear();
    g_idlePumps.clear();
    g_idleShare = c.first;
    Timing_SetIdleWait(FakeIdle);
    const int64_t start = g_now;
    Timing_WaitPlatform(5000);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(g_idleEnds.size(), c.second);
    for (size_t i = 0; i < g_idleEnds.size(); i++) {
      EXPECT_EQ(g_idleEnds[i], start + 5000 - 50) << i;  // never into the spun end
      EXPECT_EQ(g_idlePumps[i], int(i) + 1) << i;        // a pump before each wait
    }
    EXPECT_GE(Timing_Time(), 5000);
    EXPECT_LT(Timing_Time(), 5000 + g_pumpStep);
  }
  // Asleep past the target already: one pump and no wait on the window.
  SetUp();
  g_idleEnds.clear();
  Timing_SetIdleWait(FakeIdle);
  Timing_SetSleepMargin(0);
  Timing_WaitPlatform(5000);
  EXPECT_TRUE(g_idleEnds.empty());
  EXPECT_EQ(g_pumps, 1);
}

TEST_F(TimingWait, TimeCountsFromInit) {
  EXPECT_EQ(Timing_Time(), 0);
  EXPECT_EQ(Timing_StartCount(), 7000000);
  g_now += 123456;
  EXPECT_EQ(Timing_Time(), 123456);
  EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

TEST(Timing, RealClockNeverGoesBack) {
  Timing_Init();
  // The thread the clock starts on is the one whose frame waits end on time, with a short spin.
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
  int64_t last = Timing_Time();
  EXPECT_GE(last, 0);
  for (int i = 0; i < 1000; i++) {
    int64_t now = Timing_Time();
    EXPECT_GE(now, last);
    last = now;
  }
  int64_t a = sys::MonotonicMicros();
  sys::SleepMilliseconds(1);
  EXPECT_GE(sys::MonotonicMicros() - a, 1000);  // at least the time asked, never less
  sys::SleepMilliseconds(0);
  sys::SleepMilliseconds(-5);
}
