// One turn of the main loop: RunFrame paces the game to its room speed (sleep, then spin on the
// clock while pumping messages), measures the frames shown per second, wraps the frame step in a
// scene and then acts on the new-room code: end, restart, load, abort or another room.
#pragma once
#include <cstdint>

#include "world/frame_clock.h"

// The game-speed timer, the measured rate and the pacing switch are the frame clock's
// (world/frame_clock.h).

// Runs one frame; returns the frame rate used (60 without a room or when the loop is ending).
int64_t RunFrame();

// The rate the display is asked for (the frame rate of the last frame).
int32_t MainLoop_DisplayTargetRate();
// Sets the last frame time and the second start to now and clears the measurement.
void MainLoop_ResetPacing(int64_t now);

// The wait between frames: Timing_Wait unless a test installs another (null restores it).
typedef void (*FrameWaitFn)(int64_t microseconds);
void MainLoop_SetWait(FrameWaitFn wait);
