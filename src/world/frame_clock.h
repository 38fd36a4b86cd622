// The frame's clocks that every part reads: the game-speed timer (layer-mode games), the frame rate
// the main loop measured, whether it paces frames, the frame steps counted since the game started
// and the time between the last two. The program's main loop and frame step keep them.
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

// The frames a second that lengths given in time are counted in (audio fades, effects): in a
// layer-mode game the game-speed timer's rate, truncated to whole frames; otherwise the current
// room's speed, or 30 while no room runs. It may be 0 or below; each caller says what that means.
int32_t FrameClock_GameSpeed();
// The same for a game running `room` (a room being built before it is the current one).
struct CRoom;
int32_t FrameClock_GameSpeedOf(const CRoom* room);

// The frames whose wait ended in the last whole second of the clock (fps).
int32_t MainLoop_MeasuredFps();
void MainLoop_SetMeasuredFps(int32_t fps);

// Frame pacing: on (the default), each frame waits out the rest of its time; the remote debugger can
// switch it off.
void MainLoop_SetPacing(bool on);
bool MainLoop_Pacing();

// Frames stepped since the game started (+1 at the end of every frame step).
int32_t FrameStep_StepCounter();
void FrameStep_ResetStepCounter();
// A loaded game goes on counting from its own step.
void FrameStep_SetStepCounter(int32_t steps);
// The clock difference between the starts of the last two frame steps (delta_time).
int64_t FrameStep_DeltaTime();
void FrameStep_SetDeltaTime(int64_t delta);
