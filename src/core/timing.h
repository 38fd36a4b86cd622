// The microsecond clock and the frame wait.
//
// Timing_Time counts microseconds of a monotonic clock since Timing_Init. Timing_WaitPlatform
// sleeps for all of a wait but the sleep margin, then spends the rest pumping window messages,
// blocked on the window's events between pumps where it can be and spinning on the clock for the
// last quarter millisecond, so that frames start within the clock's resolution of their target.
#pragma once
#include <cstdint>

// Records the clock's start; called once by the runner's start-up.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// The clock's start as recorded by Timing_Init (a seed source for randomize).
int64_t Timing_StartCount();

// The frame wait of the main loop; same as Timing_WaitPlatform.
void Timing_Wait(int64_t microseconds);
// Waits the given time: nothing for <= 0, at most 3 seconds. Must run on the main thread, since
// it pumps window messages.
void Timing_WaitPlatform(int64_t microseconds);

// Milliseconds of each wait spent spinning rather than sleeping (default 10): the one sleep margin
// of the program. Start-up sets it from -sleepmargin or options.ini's SleepMargin, then from the
// game's "@@SleepMargin" option; display_set_sleep_margin and display_get_sleep_margin act on it.
int Timing_GetSleepMargin();
void Timing_SetSleepMargin(int milliseconds);

// The window layer installs its message pump here; null pumps nothing.
typedef void (*TimingPumpFn)();
void Timing_SetMessagePump(TimingPumpFn pump);
TimingPumpFn Timing_MessagePump();  // as installed
// And its wait for the next message: blocks at most the given microseconds, returning early when a
// message may have come. One that cannot watch the window returns at once (the wait then spins).
// Null: the whole margin spins.
typedef void (*TimingIdleFn)(int64_t microseconds);
void Timing_SetIdleWait(TimingIdleFn idle);
TimingIdleFn Timing_IdleWait();  // as installed

// The clock and the sleep behind the functions above. Tests install a fake pair; null for either
// restores the system's monotonic clock and sleep.
typedef int64_t (*TimingClockFn)();         // microseconds, monotonic
typedef void (*TimingSleepFn)(int64_t ms);  // suspends the caller for ms milliseconds
void Timing_SetSource(TimingClockFn clock, TimingSleepFn sleep);
