/*
 * Holds the state shared between the program and the parts below it: the run and quit flags, the
 * save prefix, a pending game change and several installed callbacks. Most functions store or hand
 * back that state; ProcessMessages turns a quit message into the flags, and SaveFolderPrefix works
 * out its folder on demand.
 */
#include "world/program_state.h"

#include "platform/system/system.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "gamedata/game_header.h"

uint8_t RunnerRunning = 0;
uint8_t QuitRequested = 0;
uint8_t FirstPass = 1;

static void (*s_beforePump)() = nullptr;

void ProcessMessages_SetBeforePump(void (*beforePump)()) { s_beforePump = beforePump; }
auto ProcessMessages_BeforePump() -> void (*)() { return s_beforePump; }

void ProcessMessages() {
  // Only the main thread pumps; the work done before the pump (a stop request turned into the quit
  // message, the gamepad check) is the main thread's as well.
  if (!Window_OnMainThread()) return;
  // Runs first so that a quit message it posts can be found by the pump right after.
  if (s_beforePump) s_beforePump();
  if (Window_ProcessMessages()) {
    RunnerRunning = 0;
    QuitRequested = 1;
  }
}

void PostQuit() { Window_PostQuit(); }

RunnerGlobals g_RunnerGlobals;

std::string SavePrefix;

const char* SaveFolderPrefix() {
  if (SavePrefix.empty() && !g_GameHeader.gameName.empty()) {
    std::string folder;
    if (sys::SaveAreaFolder(g_GameHeader.gameName.c_str(), &folder)) {
      // Ends the folder in a slash so that a file name can be appended directly.
      if (!folder.empty() && folder.back() != '/') folder += '/';
      SavePrefix = folder;
      DebugConsole->Output("SavePrePend = %s\n", SavePrefix.c_str());
    }
  }
  // The pointer belongs to SavePrefix and holds until that string is changed.
  return SavePrefix.c_str();
}

static PendingGameChange s_gameChange;

// A later request replaces one not yet taken.
void GameChange_Request(const CGameChange& change, const std::string& savePrefix) {
  s_gameChange.pending = true;
  s_gameChange.change = change;
  s_gameChange.savePrefix = savePrefix;
}
bool GameChange_Pending() { return s_gameChange.pending; }

PendingGameChange GameChange_Take() {
  PendingGameChange taken = s_gameChange;
  s_gameChange = PendingGameChange();
  return taken;
}

static ObjectRuntimeHooks s_objectRuntimeHooks;

void Runner_SetObjectRuntimeHooks(const ObjectRuntimeHooks* hooks) {
  s_objectRuntimeHooks = hooks ? *hooks : ObjectRuntimeHooks{};
}
const ObjectRuntimeHooks& Runner_ObjectRuntimeHooks() { return s_objectRuntimeHooks; }

static bool (*s_holdFirstRoom)() = nullptr;
static void (*s_startHeldRoom)() = nullptr;

void StartGame_SetFirstRoomHold(bool (*hold)()) { s_holdFirstRoom = hold; }

bool StartGame_HoldFirstRoom(void (*start)()) {
  // Stored before the hook is asked, so the start function is in place whatever the hook answers.
  s_startHeldRoom = start;
  return s_holdFirstRoom && s_holdFirstRoom();
}

void StartGame_StartHeldRoom() {
  if (s_startHeldRoom) s_startHeldRoom();
}
