#include "app/main_loop.h"

#include "platform/window/window.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "gamedata/game_header.h"
#include "world/command_line.h"
#include "world/frame_clock.h"
#include "world/room.h"
#include "world/run_room.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/room_switch.h"
#include "app/startup.h"
#include "app/subsystem_seams.h"

static int64_t s_frameStart = 0;
static int64_t s_lastFrameTime = 0;
static int32_t s_framesThisSecond = 0;
static int64_t s_secondStart = 0;
static int32_t s_displayTargetRate = 60;
static FrameWaitFn s_wait = nullptr;

int32_t MainLoop_DisplayTargetRate() { return s_displayTargetRate; }

void MainLoop_ResetPacing(int64_t now) {
  s_lastFrameTime = now;
  s_secondStart = now;
  MainLoop_SetMeasuredFps(0);
  s_framesThisSecond = 0;
}

void MainLoop_SetWait(FrameWaitFn wait) { s_wait = wait; }

// The frame rate as the current state gives it.
static int64_t CurrentRate(bool tickTimer) {
  if (g_GameHeader.layerMode) {
    if (tickTimer) g_GameSpeedTimer.Tick();
    return g_GameSpeedTimer.targetRate > 0 ? FrameClock_GameSpeedOf(CurrentRoom) : 60;
  }
  if (!CurrentRoom) return 60;
  // A speed below 1 is corrected in the room itself, so the wait never divides by 0.
  if (CurrentRoom->speed < 1) CurrentRoom->speed = 1;
  return CurrentRoom->speed;
}

int64_t RunFrame() {
  g_Profiler.BeginFrame();
  MemNextFrame();
  // A room's first frame gets its pages ready before the wait is worked out: the time that takes is
  // part of the frame's period, not added to it.
  RoomSwitch_BeforeFirstWait();
  s_frameStart = Timing_Time();
  // The clock went back: count from now rather than wait a negative time.
  if (s_frameStart < s_lastFrameTime) s_lastFrameTime = s_frameStart;
  int64_t rate = CurrentRate(true);
  s_displayTargetRate = int32_t(rate);
  int64_t elapsed = s_frameStart - s_lastFrameTime;
  // The profiler's own cost in the last frame is not the game's: the game keeps its whole time slot.
  if (ProfilerActive) {
    uint64_t overhead = ProfilerLastFrameOverhead;
    elapsed = overhead >= uint64_t(elapsed) ? 0 : elapsed - int64_t(overhead);
  }

  int64_t wait = 0;
  if (!g_GameHeader.layerMode || g_GameSpeedTimer.targetRate > 0) {
    // A speed below one frame a second truncates to 0: its period is longer than the longest wait.
    double w = rate > 0 ? 1000000.0 / double(rate) - double(elapsed) : 1000000.0;
    wait = w < 0 ? 0 : w > 1000000 ? 1000000 : int64_t(w);
  }
  // Manual vsync leaves the pacing to the present only when the present really waits for the
  // display; otherwise nothing would hold the frames back.
  if (g_RunnerFlags.manualVsync && Window_PresentWaitsForDisplay()) wait = 0;
  if (!MainLoop_Pacing()) wait = 0;
  {
    ProfileScope sync(PROFILE_MARKER, kProfileRoomSpeedSync);
    DebugOverlay_TimingBegin(0xFF804040u, "TimingWait");
    if (s_wait)
      s_wait(wait);
    else
      Timing_Wait(wait);
    DebugOverlay_TimingEnd();
  }
  // A quit message taken while waiting ends the loop without this frame.
  if (RunnerRunning == 0) {
    g_Profiler.EndFrame();
    return 60;
  }

  s_lastFrameTime = Timing_Time();
  if (s_lastFrameTime < s_secondStart) s_secondStart = s_lastFrameTime;
  if (s_lastFrameTime / 1000000 > s_secondStart / 1000000) {
    MainLoop_SetMeasuredFps(s_framesThisSecond);
    s_framesThisSecond = 0;
    s_secondStart = s_lastFrameTime;
  }
  s_framesThisSecond++;

  {
    ProfileScope sound(PROFILE_MARKER, kProfileSoundTick);
    SoundTick();
  }
  GR_D3D_RunPendingReset();
  Start_Frame();
  // While the remote debugger holds the game the frame skips its step and drawing.
  if (!Debug_IsPaused()) {
    bool stepProfiled = ProfilerActive != 0;
    if (stepProfiled) g_Profiler.BeginStep();
    FrameStep();
    if (stepProfiled && ProfilerActive) g_Profiler.EndStep();
  }
  IO_DrawVirtualKeys();
  End_Frame(NewRoom < 0 && g_RunnerGlobals.drawEventsEnabled);
  if (GameChange_Pending()) NewRoom = -400;

  switch (NewRoom) {
    case -100:
    case -400: RunnerRunning = 0; return 60;
    case -200:
      EndGame();
      Gamepad_PostDiscovered();
      StartGame();
      Runner_SeedCRandom();
      break;
    case -300: Run_LoadGameRequest(); break;
    case -1: break;
    default:
      if (NewRoom >= 0) SwitchRoom(NewRoom);
      // Any other negative code is no request anyone can make; drop it rather than stall.
      else
        NewRoom = -1;
      break;
  }
  // The profiler's frame is closed first, so a status poll answered by the tick reports it.
  g_Profiler.EndFrame();
  Debug_Tick();
  return CurrentRate(false);
}
