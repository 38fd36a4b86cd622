#include "app/room_switch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/code.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "gfx/texture.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/script_object.h"
#include "lib/ini_builtins.h"
#include "lib/library.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "draw/camera.h"
#include "draw/layers/layer_model.h"
#include "app/entry.h"
#include "app/frame_step.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "app/subsystem_seams.h"

static void (*s_afterCreationCode)() = nullptr;

void RoomSwitch_SetCreationCodeHook(void (*afterCreationCode)()) { s_afterCreationCode = afterCreationCode; }

void RoomSwitch_ProcessRemovals() {
  if (CurrentRoom) CurrentRoom->ProcessRemovals();
}

static void RunCode(CInstance* self, CCode* code) {
  if (!code) return;
  RValue result;
  ValueSetUndefined(&result);
  CodeExecuteAndReport(self, self, code, &result, 0);
  ValueFree(&result);
}

static bool s_decodeAheadPending = false;
static bool s_prefaultPending = false;  // set when a game starts

// The pages the room's visible instances show at its first drawing (the sprite's frame at the image
// index, and at the index a step further on), made ready in the frame's wait instead of one after
// another at the first draw. The first is decoded here, on the frame's own thread: the frame would
// only sleep meanwhile, and a thread of its own costs its start, its stack and its own heap's first
// pages (and on one core gives nothing back). Any others are decoded on threads beside it. Only those
// pages: a page decoded ahead that the frame does not draw would cost its memory and the frame's time.
static void DecodeAheadForRoom(const CRoom* room) {
  if (!g_RunnerGlobals.drawEventsEnabled) return;  // nothing drawn: nothing to have ready
  constexpr size_t kMostPages = 4;
  std::vector<int32_t> pages;
  std::vector<CD3DTexture*> decode;
  for (CInstance* inst = room->active.head; inst && pages.size() < kMostPages; inst = inst->next) {
    if (!inst->visible) continue;
    CSprite* sprite = Sprite_Data(inst->sprite_index);
    if (!sprite || !sprite->UsesGameDataEntries() || sprite->frameCount < 1) continue;
    for (double at : {double(inst->image_index), double(inst->image_index) + double(inst->image_speed)}) {
      if (!std::isfinite(at) || pages.size() >= kMostPages) continue;
      int32_t f = int32_t(std::fmod(std::floor(at), double(sprite->frameCount)));
      if (f < 0) f += sprite->frameCount;
      const TPageEntry* e = sprite->FrameEntry(f);
      if (!e) continue;
      int32_t id = e->texture;
      if (std::find(pages.begin(), pages.end(), id) != pages.end()) continue;
      pages.push_back(id);
      if (Texture_Slot(id)) decode.push_back(Texture_Get(id));
    }
  }
  for (size_t i = 1; i < decode.size(); i++) GR_Texture_DecodeAhead(decode[i]);
  if (!decode.empty()) GR_Texture_EnsureCreated(decode[0]);
}

void StartRoom(int32_t index, bool firstRoom) {
  NewRoom = -1;
  if (firstRoom) IO_Clear();
  GR_Effect_Clear();
  bool made = false;
  if (!Room_Exists(index) || !RunRoom_Enter(index, &made)) {
    CurrentRoom = nullptr;
    // Nothing to play in: end the game with the reason rather than run frames without a room.
    Error_Show(("Unable to start room " + std::to_string(index) + ": it does not exist").c_str(), true);
    return;
  }
  // Camera scripts run as the manager's own instance, which lives as long as the room.
  if (g_GameHeader.layerMode) g_CameraManager.CreateScriptInstance();
  GR_Window_FitToRoom();
  RunRoom_DeliverCarried();
  Layer_RoomStart(CurrentRoom);
  // Systems kept from the last room (and ones cleared since) go back onto a layer of this room.
  ParticleSystem_AddLayerElements();

  if (made) {
    int32_t count = 0;
    const int32_t* ids = RunRoom_PendingCreations(&count);
    for (int32_t i = 0; i < count; i++) {
      CInstance* inst = InstanceById(ids[i]);
      if (!inst) continue;
      if (inst->carriedOver) {
        // The persistent instance that carries this id keeps its state and gets no creation events.
        inst->carriedOver = false;
        continue;
      }
      if (inst->markedForRemoval) continue;
      PerformEventChecked(inst, inst, inst->object_index, EV_PRE_CREATE, 0);
      RunCode(inst, inst->preCreationCode);
      PerformEventChecked(inst, inst, inst->object_index, EV_CREATE, 0);
      RunCode(inst, inst->creationCode);
      inst->created = true;
    }
    RunRoom_ClearPendingCreations();
  }
  RoomSwitch_ProcessRemovals();

  if (firstRoom) {
    PerformEventAll(EV_OTHER, EV_GAME_START);
    RoomSwitch_ProcessRemovals();
  }
  if (made && CurrentRoom && CurrentRoom->creationCode) {
    // Self and other of a room's creation code: an instance of its own that joins no list.
    CInstance* temp = new CInstance(0, 0, 0, 0, false);
    RunCode(temp, CurrentRoom->creationCode);
    delete temp;
    if (s_afterCreationCode) s_afterCreationCode();
  }
  PerformEventAll(EV_OTHER, EV_ROOM_START);
  RoomSwitch_ProcessRemovals();
  // What the instances show is known once the creation events have run; the decoding starts with
  // the first frame's wait (RoomSwitch_BeforeFirstWait), so a room left before any frame, or one whose
  // frames are not drawn, decodes nothing ahead.
  s_decodeAheadPending = true;
}

void RoomSwitch_BeforeFirstWait() {
  if (!s_decodeAheadPending) return;
  s_decodeAheadPending = false;
  if (CurrentRoom) DecodeAheadForRoom(CurrentRoom);
  // The game's first frame also takes the back buffer's page faults: they come in during its wait.
  if (s_prefaultPending && g_RunnerGlobals.drawEventsEnabled) GR_D3D_PrefaultBackBuffer();
  s_prefaultPending = false;
}

void EndRoom(bool gameEnd) {
  if (g_GameHeader.layerMode) g_CameraManager.DestroyScriptInstance();
  if (!CurrentRoom) return;
  CurrentRoom->ProcessRemovals();
  // The room's own end events run even while a room change is pending.
  int32_t kept = NewRoom;
  NewRoom = -1;
  PerformEventAll(EV_OTHER, EV_ROOM_END);
  RoomSwitch_ProcessRemovals();
  if (gameEnd && CurrentRoom) {
    CurrentRoom->CleanUpPersistent();
    PerformEventAll(EV_OTHER, EV_GAME_END);
    RoomSwitch_ProcessRemovals();
  }
  // An error that ended the game in these events keeps its end request.
  if (!ErrorAbort || NewRoom != -400) NewRoom = kept;
  ParticleSystem_RoomEnd();
  IO_DeleteAllVirtualKeys();
  RunRoom_Leave();
  Layer_RoomEndCleanup();
  // A non-persistent room was deleted by leaving it; a persistent one waits in its slot.
  CurrentRoom = nullptr;
  Instance_ActivationChangesClear();
}

void SwitchRoom(int32_t index) {
  if (DebugTag_Wanted())
    DebugTag(2, "Room switch from %s to %s", Room_GetName(CurrentRoomIndex), Room_GetName(index));
  EndRoom(false);
  // An error in the old room's end events ended the game: no room starts, the end request stays.
  if (ErrorAbort) return;
  StartRoom(index, false);
}

int32_t StartGame() {
  s_prefaultPending = true;
  ObjectLists_Build();
  g_RunnerGlobals.score = 0;
  g_RunnerGlobals.lives = -1;
  g_RunnerGlobals.cursorSprite = -1;
  g_RunnerGlobals.transitionKind = 0;
  FrameStep_ResetStepCounter();
  if (!Extension_Initialise()) return 0;
  GR_Window_SetCursor(g_GameWindow.showCursorOption ? 0 : -1);
  RunRooms_SetLength(0);
  RunRooms_SetLength(Room_Number());
  FreeCarriedInstances();
  // An error has already ended the game (while it started, or in the end events of a restart): its
  // end request stands and no room starts.
  if (ErrorAbort) return 1;
  NewRoom = Room_First();
  if (!Room_Exists(NewRoom)) {
    NewRoom = -1;
    Error_Show("The game has no room to start.", true);
    return 1;
  }
  if (StartGame_HoldFirstRoom(StartFirstRoom)) {
    // Started later, once whoever holds it lets go (StartFirstRoom).
    NewRoom = -1;
  } else {
    StartFirstRoom();
  }
  MemPrintTotal();
  return 1;
}

void StartFirstRoom() {
  NewRoom = Room_First();
  if (!Room_Exists(NewRoom)) {
    NewRoom = -1;
    return;
  }
  StartRoom(NewRoom, true);
  if (NewRoom >= 0) SwitchRoom(NewRoom);
}

void EndGame() {
  EndRoom(true);
  // Progress kept in the open INI file is written even when the game never closed it.
  Ini_FlushOpen();
  RunRooms_SetLength(0);
  CurrentRoom = nullptr;
  if (!Extension_Finalise()) return;
  GR_Window_SetCursor(0);
  Audio_StopAll();
  GR_Text_ResetState();
  CRenderStateCache_Reset();
  GarbageCollect(nullptr);  // the game's objects no root holds any longer go (object runtime only)
}

void Run_LoadGameRequest() {
  NewRoom = -1;
  IO_Clear();
}

void Run_EnterMainLoop() {
  MainLoop_ResetPacing(Timing_Time());
  ProcessMessages();
  DebugConsole->Output("**********************************.\n");
  DebugConsole->Output("Entering main loop.\n");
  DebugConsole->Output("**********************************.\n");
  MemDumpStats(-1, "Current Memory Stats");
  FrameStep_ResetDeltaBase(Timing_Time());
}

void Run_Start() {
  if (RunnerRunning == 0) {
    RunnerRunning = 1;
    StartGame();
  }
  RunnerRunning = 1;
  Run_EnterMainLoop();
}
