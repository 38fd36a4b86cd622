#include "core/timing.h"

#include <atomic>

#include "platform/system/system.h"

// Written once at start-up, read from every thread afterwards.
static TimingClockFn s_clock = sys::MonotonicMicros;
static TimingSleepFn s_sleep = sys::SleepMilliseconds;
static TimingPumpFn s_pump = nullptr;
static TimingIdleFn s_idle = nullptr;
static int64_t s_start = 0;
static int64_t s_startCopy = 0;
static std::atomic<int> s_sleepMargin{10};

// The longest single wait: a stalled or absurd request must not freeze the game.
static const int64_t kMaxWait = 3000000;
// The end of the margin is spun on the clock even where the window can be waited on: a blocked
// thread wakes some microseconds late (tens on a busy machine), the spin does not. The waiting thread
// asks the kernel for wake-ups on time (sys::WakeOnTime), so the spin stays short and the frame wait
// costs little processor time.
static const int64_t kSpinTail = 50;

void Timing_Init() {
  sys::WakeOnTime();  // Timing_Init runs on the thread whose frame waits it paces
  s_start = s_clock();
  s_startCopy = s_start;
}

// The clock already counts microseconds, so no frequency scaling is needed (and nothing can
// overflow in any realistic run time).
int64_t Timing_Time() { return s_clock() - s_start; }

int64_t Timing_StartCount() { return s_startCopy; }

void Timing_Wait(int64_t us) { Timing_WaitPlatform(us); }

void Timing_WaitPlatform(int64_t us) {
  if (us <= 0) return;
  if (us >= kMaxWait) us = kMaxWait;
  int64_t start = Timing_Time();
  int64_t target = start + us;
  int64_t sleepMs = (us - (int64_t)s_sleepMargin.load() * 1000) / 1000;
  // A negative margin (the command line and display_set_sleep_margin take any number) must not sleep
  // past the wait itself.
  if (sleepMs > us / 1000) sleepMs = us / 1000;
  if (sleepMs > 0) s_sleep(sleepMs);
  // Pump at least once, also when the sleep already covered the whole wait; stop if the clock
  // ever reads below the start, so a clock change cannot make the wait endless. Between pumps the
  // margin is spent blocked on the window's events where the window layer can watch them (a
  // message wakes it and is pumped at once), which costs no processor time; the last stretch spins.
  for (;;) {
    if (s_pump) s_pump();
    const int64_t now = Timing_Time();
    if (now < start || now >= target) break;
    if (s_idle && target - now > kSpinTail) s_idle(target - now - kSpinTail);
  }
}

int Timing_GetSleepMargin() { return s_sleepMargin.load(); }
void Timing_SetSleepMargin(int ms) { s_sleepMargin.store(ms); }

void Timing_SetMessagePump(TimingPumpFn pump) { s_pump = pump; }
TimingPumpFn Timing_MessagePump() { return s_pump; }
void Timing_SetIdleWait(TimingIdleFn idle) { s_idle = idle; }
TimingIdleFn Timing_IdleWait() { return s_idle; }

void Timing_SetSource(TimingClockFn clock, TimingSleepFn sleep) {
  s_clock = clock ? clock : sys::MonotonicMicros;
  s_sleep = sleep ? sleep : sys::SleepMilliseconds;
}
