/*
 * Keeps the game-speed timer and the plain values that the main loop and frame step publish.
 * SetFPS picks the timer's mode and restarts it, then each Tick moves it on by one frame. In layer
 * mode the game speed comes from this timer, otherwise from the room.
 */
#include "world/frame_clock.h"

#include <climits>

#include "core/timing.h"
#include "gamedata/game_header.h"
#include "world/room.h"
#include "world/run_room.h"

FrameTimer g_GameSpeedTimer;

void FrameTimer::Reset() {
  accumulated = 0;
  lastDelta = 0;
  paused = 0;
  lastTick = targetRate > 0 ? uint64_t(Timing_Time()) : 0;
}

void FrameTimer::SetFPS(double rate) {
  targetRate = rate;
  Reset();
}

double FrameTimer::GetFPS() const {
  if (targetRate > 0) return targetRate;
  // With no target the rate follows from the last tick's length: 20,000 microseconds give 50.
  // Before there is a positive delta the answer is 30.
  if (lastDelta > 0) return 1000000.0 / double(lastDelta);
  return 30.0;
}

void FrameTimer::Tick() {
  uint64_t tick;
  if (targetRate > 0) {
    // A rate so slow that one frame outlasts the clock's range steps by the longest time it holds.
    double step = 1000000.0 / targetRate;
    // The step loses its fraction: at 60 frames a second each tick adds 16,666.
    tick = lastTick + (step < double(INT64_MAX) ? uint64_t(step) : uint64_t(INT64_MAX));
  } else {
    tick = uint64_t(Timing_Time());
  }
  lastDelta = int64_t(tick - lastTick);
  // lastTick moves on even while paused, so the paused time is not added in one lump on resuming.
  if (!paused) accumulated += uint64_t(lastDelta);
  lastTick = tick;
}

int32_t FrameClock_GameSpeedOf(const CRoom* room) {
  if (g_GameHeader.layerMode) {
    // Truncated; a speed beyond any whole number of frames counts as the highest one.
    double fps = g_GameSpeedTimer.GetFPS();
    return fps < double(INT32_MAX) ? int32_t(fps) : INT32_MAX;
  }
  return room ? room->speed : 30;
}
int32_t FrameClock_GameSpeed() { return FrameClock_GameSpeedOf(CurrentRoom); }

static int32_t s_measuredFps = 0;
int32_t MainLoop_MeasuredFps() { return s_measuredFps; }
void MainLoop_SetMeasuredFps(int32_t fps) { s_measuredFps = fps; }

static bool s_pacing = true;
void MainLoop_SetPacing(bool on) { s_pacing = on; }
bool MainLoop_Pacing() { return s_pacing; }

static int32_t s_stepCounter = 0;
static int64_t s_deltaTime = 0;

int32_t FrameStep_StepCounter() { return s_stepCounter; }
void FrameStep_ResetStepCounter() { s_stepCounter = 0; }
void FrameStep_SetStepCounter(int32_t steps) { s_stepCounter = steps; }
int64_t FrameStep_DeltaTime() { return s_deltaTime; }
void FrameStep_SetDeltaTime(int64_t delta) { s_deltaTime = delta; }
