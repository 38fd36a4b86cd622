// The room table: a template and a name per room index, the room order (first, next, previous
// room) and the last instance and tile ids that new instances and tiles count on from. Templates
// are never run; a running room is a copy of its template (room.h).
#pragma once
#include <cstdint>

class CRoom;

// Empties the templates, names and order.
void Room_Init();
// The ROOM chunk loader (the container was checked before; a list offset of 0 is an empty list).
bool Room_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
// Replaces the room order (the general header's loader fills it; tests set their own).
void Room_SetOrder(const int32_t* rooms, int32_t count);
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_LastInstanceId();
int32_t Room_LastTileId();
// The next instance id (the counter advances).
int32_t Room_NextInstanceId();
int32_t Room_NextTileId();
bool Room_Prepare();
// Shut-down: no current room, every template, name and the order freed.
void Room_Free();

int32_t Room_Number();
bool Room_Exists(int32_t room);
// Null outside the table or for an empty slot.
CRoom* Room_Data(int32_t room);
// "<undefined>" when the room does not exist.
const char* Room_GetName(int32_t room);
// First slot whose name equals the text (case-sensitive); -1 when none.
int32_t Room_Find(const char* name);
// Undefined (-1 here) for an empty order.
int32_t Room_First();
int32_t Room_Last();
// -1 at the ends, for a room not in the order, and when the order has fewer than two entries.
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
int32_t Room_OrderCount();
int32_t Room_OrderEntry(int32_t position);

// room_add, room_duplicate (-1 for a missing source), room_assign (false for a missing room).
int32_t Room_Add();
int32_t Room_Duplicate(int32_t source);
bool Room_Assign(int32_t destination, int32_t source);

// True when the address lies inside the loaded game data.
bool IsGameDataPointer(const void* address);

// Wires rooms and instances into the rest of the runner: the ROOM loader and its clearing, the room
// preparation step, the instance iterator's sources, the dispatcher's room state and active list,
// the global object's creation and the built-in variable lookup. Start-up calls it once, before the
// game data is loaded; calling it again does no harm.
void RunnerRooms_Install();
