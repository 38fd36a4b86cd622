// The run state that the frame step, the room and instance commands and the built-in variables
// share: the pending room request, the room being played and the runtime room array (one running
// room per room index, kept between visits only for persistent rooms).
#pragma once
#include <cstdint>

class CRoom;

// The new-room code: -1 nothing pending, 0 and above a room index, -100 end the game, -200 restart
// it, -300 load a saved game, -400 abort. Commands only set it; the frame step acts on it.
extern int32_t NewRoom;
// The running room being played; null before the first room and after the game ends.
extern CRoom* CurrentRoom;
// Index of that room in the room table; -1 without one.
extern int32_t CurrentRoomIndex;

// The runtime room array. An entry is null until its room has run; a persistent room keeps its
// running copy here between visits.
int32_t RunRooms_Count();
// Null outside 0 .. count-1.
CRoom* RunRooms_Get(int32_t index);
// Stores the room at index, growing the array (new entries null) when the index is past its end;
// a negative index does nothing. The previous entry is not deleted.
void RunRooms_Set(int32_t index, CRoom* room);
// Sets the length: entries past the new end are deleted, new entries are null. Length 0 deletes
// every running room (and CurrentRoom becomes null when it was one of them).
void RunRooms_SetLength(int32_t length);
// True while a room change is pending (NewRoom is not -1).
inline bool RunRoom_ChangePending() { return NewRoom != -1; }
