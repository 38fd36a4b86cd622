// One turn of the main loop: RunFrame paces the game to its room speed (sleep, then spin on the
// clock while pumping messages), measures the frames shown per second, wraps the frame step in a
// scene and then acts on the new-room code: end, restart, load, abort or another room.
#pragma once
#include <cstdint>

// A frame-rate timer in microseconds. With a target rate above 0 it runs on game time (each tick
// advances 1,000,000 / rate whatever the clock says); otherwise it follows the clock.
class FrameTimer {
 public:
  void Reset();
  void SetFPS(double rate);
  double GetFPS() const;
  void Tick();

  uint64_t accumulated = 0;
  uint64_t lastTick = 0;
  uint8_t paused = 0;
  double targetRate = 0;
  int64_t lastDelta = 0;
};
// The game-speed timer (layer-mode games).
extern FrameTimer g_GameSpeedTimer;

// Runs one frame; returns the frame rate used (60 without a room or when the loop is ending).
int64_t RunFrame();

// The frames whose wait ended in the last whole second of the clock (fps).
int32_t MainLoop_MeasuredFps();
// The rate the display is asked for (the frame rate of the last frame).
int32_t MainLoop_DisplayTargetRate();
// Frame pacing: on (the default), each frame waits out the rest of its time; the remote debugger can
// switch it off.
void MainLoop_SetPacing(bool on);
bool MainLoop_Pacing();
// Sets the last frame time and the second start to now and clears the measurement.
void MainLoop_ResetPacing(int64_t now);

// The wait between frames: Timing_Wait unless a test installs another (null restores it).
typedef void (*FrameWaitFn)(int64_t microseconds);
void MainLoop_SetWait(FrameWaitFn wait);
