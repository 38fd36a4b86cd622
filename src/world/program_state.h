// The running program's state that every part reads or asks for, kept here below the parts so that
// none of them reaches up into the program (src/app) for it: whether the main loop goes on, the
// message pump, the runner globals the built-in variables read and write, the save folder's
// prefix, a game change asked for by a script, the object runtime's start-up steps and the hold on
// the first room. The program fills and acts on them.
#pragma once
#include <cstdint>
#include <string>

#include "core/value.h"
#include "world/command_line.h"

// 1 while the main loop is to go on; cleared by a quit message and at the start of a pass.
extern uint8_t RunnerRunning;
extern uint8_t QuitRequested;
// Set until the first pass ends (zvg_player_restarted).
extern uint8_t FirstPass;

// Empties the window's message queue on the main thread; on a quit message it clears
// RunnerRunning, sets QuitRequested and leaves the rest queued. Nothing on other threads.
void ProcessMessages();
// Posts the quit message to the game window.
void PostQuit();
// Called by ProcessMessages before it empties the queue (the program's entry acts there on an
// interrupt or termination request); null: nothing.
void ProcessMessages_SetBeforePump(void (*beforePump)());
auto ProcessMessages_BeforePump() -> void (*)();  // as installed

// The runner globals that the built-in variables read and write.
struct RunnerGlobals {
  RValue captionScore;  // undefined until assigned
  RValue captionLives;
  RValue captionHealth;  // "Health: "
  uint8_t debuggerPaused;
  int32_t transitionKind;
  double score;
  bool showScore;
  bool showCaption;
  double lives;
  bool showLives;
  double health;
  bool showHealth;
  bool fileModuleFlag;
  int32_t cursorSprite;
  bool drawEventsEnabled;
  int32_t gameId;
};
extern RunnerGlobals g_RunnerGlobals;

// The save-folder prefix: set once from the save area and the game's name (the folder ends in '/'),
// empty while the game has no name or the folder cannot be found (the next call tries again).
extern std::string SavePrefix;
const char* SaveFolderPrefix();

// A game change asked for by a script (zvg_player_run): applied at the end of the frame, after which
// the next pass starts the named game. The names stay values; nothing is re-parsed.
struct PendingGameChange {
  bool pending = false;
  CGameChange change;
  std::string savePrefix;
};
void GameChange_Request(const CGameChange& change, const std::string& savePrefix);
bool GameChange_Pending();
// The change asked for (pending false when none), cleared by taking it.
PendingGameChange GameChange_Take();

// The object runtime lives above the runner, so it hands its start-up steps in here (the program
// installs them before the first pass). registerBuiltins runs with every game's built-ins; createGlobals
// and then afterChunks run once every chunk is read, only for a game whose object-runtime flag is set.
struct ObjectRuntimeHooks {
  void (*registerBuiltins)() = nullptr;
  void (*createGlobals)() = nullptr;
  void (*afterChunks)() = nullptr;
};
void Runner_SetObjectRuntimeHooks(const ObjectRuntimeHooks* hooks);  // null: none
const ObjectRuntimeHooks& Runner_ObjectRuntimeHooks();

// While the hook answers true, the game starts no room (the remote debugger holds the first room
// until it lets the game go); StartGame_StartHeldRoom then starts it.
void StartGame_SetFirstRoomHold(bool (*hold)());
// Asked by the game's start: true when the room is held, start being what starts it later.
bool StartGame_HoldFirstRoom(void (*start)());
// Starts the first room the hold kept back (nothing before the game's start asked).
void StartGame_StartHeldRoom();
