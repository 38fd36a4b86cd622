// The run state that the frame step, the room and instance commands and the built-in variables
// share: the pending room request, the room being played and the runtime room array (one running
// room per room index, kept between visits only for persistent rooms).
#pragma once
#include <cstdint>

class CInstance;
class CRoom;

// The new-room code: -1 nothing pending, 0 and above a room index, -100 end the game, -200 restart
// it, -300 load a saved game, -400 abort. Commands only set it; the frame step acts on it.
extern int32_t NewRoom;
// The running room being played; null before the first room and after the game ends.
extern CRoom* CurrentRoom;
// The current room's active list, or null.
CInstance* RoomSwitch_ActiveHead();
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

// The room pieces of a room change; the frame step runs the events between them.
//
// Entering: grows the array to index + 1 when shorter, sets CurrentRoomIndex and CurrentRoom. A
// persistent room visited again is reused: its active instances re-enter their objects' lists and
// the id table, and *made is false. Otherwise a new running room is copied from the template (its
// placed instances made, their ids in its pending creations) and *made is true. Null when the room
// does not exist (CurrentRoom is then null).
CRoom* RunRoom_Enter(int32_t index, bool* made);
// Leaving, after the room-end events: the live persistent instances are copied to the carry-over
// list and marked for removal, and the removals are applied. A persistent room then stays in its
// slot with the rest of its active list out of their objects' lists and the id table, and its
// inactive list out of the id table; any other room is deleted, its slot emptied and CurrentRoom
// set to null.
void RunRoom_Leave();
// The carried copies go into CurrentRoom (an instance of the same id that the room still holds
// takes the carried state), each with its carried-over flag set; the list ends empty.
void RunRoom_DeliverCarried();
int32_t RunRoom_CarriedCount();
// Deletes what is left on the carry-over list (shut-down).
void FreeCarriedInstances();
// The pending creations of CurrentRoom, in placed order, for the room start's creation events;
// RunRoom_ClearPendingCreations empties them afterwards. An id whose instance carries the
// carried-over flag gets no events: the caller clears the flag and goes on.
const int32_t* RunRoom_PendingCreations(int32_t* count);
void RunRoom_ClearPendingCreations();
