#include "app/frame_step.h"

#include <cmath>
#include <vector>

#include "platform/window/window.h"
#include "core/timing.h"
#include "gamedata/game_header.h"
#include "gamedata/options.h"
#include "world/collision.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/path_motion.h"
#include "world/room.h"
#include "world/run_room.h"
#include "world/script_object.h"
#include "app/event_passes.h"
#include "app/game_load.h"
#include "app/room_switch.h"
#include "app/startup.h"
#include "app/subsystem_seams.h"

static int64_t s_lastStepStart = 0;

void FrameStep_ResetDeltaBase(int64_t now) { s_lastStepStart = now; }

void ApplyDepthChanges() {
  int32_t count = 0;
  CInstance** list = Instance_DepthChanges(&count);
  if (CurrentRoom) {
    // Only an instance that was in the active list goes back into it.
    std::vector<uint8_t> taken(size_t(count), 0);
    for (int32_t i = 0; i < count; i++)
      if (list[i] && !list[i]->deactivated)
        taken[size_t(i)] = CInstanceList::Remove(&CurrentRoom->active, list[i]);
    for (int32_t i = 0; i < count; i++)
      if (taken[size_t(i)]) CInstanceList::InsertByDepth(&CurrentRoom->active, list[i]);
  }
  Instance_DepthChangesClear();
}

void UpdateActiveLists() {
  ProfileScope section(PROFILE_MARKER, kProfileUpdateActiveLists);
  int32_t count = 0;
  Instance_ActivationChanges(&count);
  if (count) {
    if (CurrentRoom) CurrentRoom->ApplyActivation();
    Instance_ActivationChangesClear();
  }
  Instance_ObjectChanges(&count);
  if (count) Instance_ApplyObjectChanges();
  Instance_DepthChanges(&count);
  if (count) ApplyDepthChanges();
}

void AdvanceImage(CInstance* inst) {
  inst->image_index += g_GameHeader.layerMode ? LayerMode_ImageStep(inst) : inst->image_speed;
  int32_t n = inst->GetImageNumber();
  // One cycle back or forth, not a modulo: a wrap each way raises animation end once.
  // Compared as a real: a script may store any value in image_index.
  if (std::trunc(double(inst->image_index)) < double(n)) {
    if (inst->image_index >= 0) return;
    inst->image_index += float(n);
  } else {
    inst->image_index -= float(n);
  }
  PerformInstanceEvent(inst, inst, EV_OTHER, EV_ANIMATION_END);
}

bool HandleInstanceMovement(bool anyPath) {
  // A room with a physics world moves its instances through the world instead.
  if (Physics_MotionPhase(anyPath)) return true;
  int64_t pass = EventPassCounter++;
  for (CInstance* inst = RoomSwitch_ActiveHead(); inst;) {
    Instance_PrefetchWalkAhead(inst);
    CInstance* next = inst->next;
    bool pathEnded = Motion_StepBeforeMove(inst);
    if (pathEnded && inst->creationStamp <= pass) PerformInstanceEvent(inst, inst, EV_OTHER, EV_END_OF_PATH);
    inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
    inst = next;
  }
  return false;
}

// After every phase: the pending lists, then out at once on a room change.
#define CHECK()                \
  do {                         \
    UpdateActiveLists();       \
    if (NewRoom != -1) return; \
  } while (0)

// Bars the step opened and left open by returning early are closed when it returns.
struct StepBars {
  int32_t depth = DebugOverlay_TimingDepth();
  ~StepBars() { DebugOverlay_TimingCloseTo(depth); }
};

void FrameStep() {
  StepBars bars;
  int64_t now = Timing_Time();
  FrameStep_SetDeltaTime(now - s_lastStepStart);
  s_lastStepStart = now;
  // Objects of the object runtime that nothing reaches any longer, paced by how many the game made
  // since the last pass; nothing at all without it.
  DebugOverlay_TimingBegin(0xFF808080u, "Garbage Collector");
  GC_FrameCollect();
  DebugOverlay_TimingEnd();
  CRenderStateCache_ForceFlush();
  GameLoad_Apply();
  DebugOverlay_TimingBegin(0xFF00FF00u, "IO&Tesk");
  IO_Update();
  Services_Update();
  DebugOverlay_TimingEnd();
  // Paused while in the background; a window that lives only in memory never has the focus, and
  // never pauses.
  if ((g_Options.flags & OPTION_PAUSE_INACTIVE) && !Window_IsInMemory() && !Window_HasFocus()) return;
  if (!CurrentRoom) return;

  bool timeLines = false, anyPath = false;
  for (CInstance* inst = RoomSwitch_ActiveHead(); inst;) {
    Instance_PrefetchWalkAhead(inst);
    CInstance* next = inst->next;
    inst->xprevious = inst->x;
    inst->yprevious = inst->y;
    inst->path_positionprevious = inst->path_position;
    AdvanceImage(inst);
    if (inst->timeline_running) timeLines = true;
    if (inst->path_index >= 0) anyPath = true;
    inst = next;
  }
  CurrentRoom->Update();

  // The overlay's "Update" bar: the event and motion passes up to the particles; a room change
  // returns early and the frame's end closes the bar.
  DebugOverlay_TimingBegin(0xFF0000FFu, "Update");
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleStep);
    HandleStep(EV_STEP_BEGIN);
  }
  CHECK();
  Network_Poll();
  Steam_Update();
  CHECK();
  if (timeLines) HandleTimelines();
  CHECK();
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleAlarm);
    HandleAlarm();
  }
  CHECK();
  IO_HandleKeyboardEvents();
  CHECK();
  IO_HandleJoystickEvents();
  CHECK();
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleMouse);
    HandleMouse();
  }
  CHECK();
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleStep);
    HandleStep(EV_STEP_NORMAL);
  }
  CHECK();
  bool physics;
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleInstanceMovement);
    physics = HandleInstanceMovement(anyPath);
  }
  CHECK();
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleOther);
    HandleOther();
  }
  CHECK();
  ProcessAsyncQueue();
  CHECK();
  if (!physics) {
    ProfileScope section(PROFILE_MARKER, kProfileHandleCollision);
    HandleCollision();
  }
  CHECK();
  {
    ProfileScope section(PROFILE_MARKER, kProfileHandleStep);
    HandleStep(EV_STEP_END);
  }
  CHECK();
  ParticleSystem_UpdateAll();
  DebugOverlay_TimingEnd();
  RoomSwitch_ProcessRemovals();
  if (g_RunnerGlobals.drawEventsEnabled) {
    DebugOverlay_TimingBegin(0xFF00FFFFu, "Draw");
    DrawRoom(RoomSwitch_ActiveHead());
    DebugOverlay_TimingEnd();
    UpdateActiveLists();
  }
  DebugOverlay_TimingBegin(0xFF008080u, "Scroll");
  if (CurrentRoom) CurrentRoom->Scroll();
  DebugOverlay_TimingEnd();
  UpdateActiveLists();
  FrameStep_SetStepCounter(FrameStep_StepCounter() + 1);
}
