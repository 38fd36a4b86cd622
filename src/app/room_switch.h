// Room changes as the main loop carries them out: starting the game in its first room, starting a
// room (persistent instances carried in, the placed instances' creation events and codes, the
// room's creation code, game start and room start), ending a room (room end, persistent instances
// carried out), switching, ending the game, and the start of the main loop. The running room and
// its pieces (entering, leaving, the carry-over list) are the rooms layer's (run_room.h).
#pragma once
#include <cstdint>

#include "world/program_state.h"
#include "world/run_room.h"

class CInstance;

// CRoom::ProcessRemovals on the current room.
void RoomSwitch_ProcessRemovals();

// Starts the game in its first room; 0 when the extensions failed to start.
int32_t StartGame();
// StartGame asks the first-room hold (world/program_state.h) and hands it StartFirstRoom, which
// starts the room once the hold lets go.
void StartFirstRoom();
void StartRoom(int32_t index, bool firstRoom);
// Called by the frame before it works out its wait: the first frame of a room that has just started
// decodes the pages its instances show (the first on the calling thread, any others on threads of
// their own), so that the time this takes comes out of the wait.
void RoomSwitch_BeforeFirstWait();
void EndRoom(bool gameEnd);
void SwitchRoom(int32_t index);
void EndGame();
// New-room code -300: nothing in this program fills the load request; clears the code.
void Run_LoadGameRequest();
// Starts the game when it is not running and enters the main loop.
void Run_Start();
void Run_EnterMainLoop();

// Called right after a room's creation code ran (the headless exit); null does nothing.
void RoomSwitch_SetCreationCodeHook(void (*afterCreationCode)());
