/*
 * Keeps two parallel arrays, templates and names, that grow and shrink together through SetLength
 * and so share one index per room. Loading fills them from the chunk, while adding or duplicating
 * appends at the end; a slot may be empty, so lookups test for that. The room order is kept in
 * g_GameHeader and the id counters start from that header too, so it must be filled before they
 * are seeded.
 */
#include "world/room_table.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "gamedata/le_bytes.h"
#include "world/room.h"
#include "world/run_room.h"

static CRoom** s_templates;
static char** s_names;
static int32_t s_count;
static int32_t s_lastInstanceId, s_lastTileId;
static bool s_idsSeeded;

static char* CopyText(const char* text) {
  size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(KQ_ALLOC(n));
  memcpy(copy, text, n);
  return copy;
}

// Drops every slot from `length` on (deleting templates, freeing names); new slots are empty.
static void SetLength(int32_t length) {
  for (int32_t i = length; i < s_count; i++) {
    delete s_templates[i];
    KQ_FREE(s_names[i]);
  }
  if (length == 0) {
    KQ_FREE(s_templates);
    KQ_FREE(s_names);
    s_templates = nullptr;
    s_names = nullptr;
  } else {
    s_templates = static_cast<CRoom**>(KQ_REALLOC(s_templates, sizeof(CRoom*) * (size_t)length));
    s_names = static_cast<char**>(KQ_REALLOC(s_names, sizeof(char*) * (size_t)length));
    for (int32_t i = s_count; i < length; i++) {
      s_templates[i] = nullptr;
      s_names[i] = nullptr;
    }
  }
  s_count = length;
}

void Room_Init() {
  SetLength(0);
  // Makes the next Room_Prepare take the ids from the header again, unless something has set them
  // by then.
  s_idsSeeded = false;
}

static void SeedIds() {
  s_lastInstanceId = g_GameHeader.lastInstanceId;
  s_lastTileId = g_GameHeader.lastTileId;
  s_idsSeeded = true;
}

bool Room_Load(uint8_t* body, uint32_t, uint8_t* formBase) {
  SeedIds();
  int32_t n = (int32_t)Le_ReadU32(body);
  // Growing keeps the existing slots, so the drop to 0 is what deletes the old templates before
  // the table gets n empty ones.
  SetLength(0);
  SetLength(n);
  for (int32_t i = 0; i < n; i++) {
    // Entry i follows the 4-byte count, so entry 2 is read at body + 12. A zero offset leaves the
    // slot null but keeps its index, so later rooms do not shift.
    uint32_t offset = Le_ReadU32(body + 4 + 4 * i);
    if (offset == 0) continue;
    CRoom* room = new CRoom();
    room->LoadFromChunk(formBase + offset, formBase);
    s_templates[i] = room;
    s_names[i] = CopyText(room->GetName() ? room->GetName() : "");
  }
  return true;
}

void Room_SetOrder(const int32_t* rooms, int32_t count) {
  g_GameHeader.roomOrder.assign(rooms, rooms + (count > 0 ? count : 0));
}

void Room_SetLastInstanceId(int32_t id) {
  s_lastInstanceId = id;
  // Marks the ids as seeded, so that a later Room_Prepare does not replace this one with the
  // header's.
  s_idsSeeded = true;
}
void Room_SetLastTileId(int32_t id) { s_lastTileId = id; }
int32_t Room_LastInstanceId() { return s_lastInstanceId; }
int32_t Room_LastTileId() { return s_lastTileId; }
// The counter holds the last id given out, so it is raised before it is returned: after 500 comes
// 501.
int32_t Room_NextInstanceId() { return ++s_lastInstanceId; }
int32_t Room_NextTileId() { return ++s_lastTileId; }

bool Room_Prepare() {
  if (!s_idsSeeded) SeedIds();
  return true;
}

void Room_Free() {
  CurrentRoom = nullptr;
  SetLength(0);
  g_GameHeader.roomOrder.clear();
}

int32_t Room_Number() { return s_count; }

bool Room_Exists(int32_t room) { return room >= 0 && room < s_count && s_templates[room]; }

CRoom* Room_Data(int32_t room) { return Room_Exists(room) ? s_templates[room] : nullptr; }

const char* Room_GetName(int32_t room) {
  if (!Room_Exists(room) || !s_names[room]) return "<undefined>";
  return s_names[room];
}

int32_t Room_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < s_count; i++)
    if (s_templates[i] && s_names[i] && strcmp(s_names[i], name) == 0) return i;
  return -1;
}

int32_t Room_OrderCount() { return (int32_t)g_GameHeader.roomOrder.size(); }

int32_t Room_OrderEntry(int32_t position) {
  return position >= 0 && position < Room_OrderCount() ? g_GameHeader.roomOrder[(size_t)position] : -1;
}

int32_t Room_First() { return Room_OrderEntry(0); }
int32_t Room_Last() { return Room_OrderEntry(Room_OrderCount() - 1); }

// The search runs forward and Room_Next's runs backward, which matters for a room listed twice:
// with the order 1, 2, 1, 3, Room_Previous(1) is -1 from the first entry and Room_Next(1) is 3
// from the third.
int32_t Room_Previous(int32_t room) {
  int32_t n = Room_OrderCount();
  if (n < 2) return -1;
  for (int32_t i = 0; i < n; i++)
    if (g_GameHeader.roomOrder[(size_t)i] == room) return i == 0 ? -1 : g_GameHeader.roomOrder[(size_t)i - 1];
  return -1;
}

int32_t Room_Next(int32_t room) {
  int32_t n = Room_OrderCount();
  if (n < 2) return -1;
  for (int32_t i = n - 1; i >= 0; i--)
    if (g_GameHeader.roomOrder[(size_t)i] == room)
      return i == n - 1 ? -1 : g_GameHeader.roomOrder[(size_t)i + 1];
  return -1;
}

// Appends a slot with the name "__newroom<i>" and the template.
static int32_t AppendRoom(CRoom* room) {
  // Taken before SetLength changes s_count: with 12 slots the room gets index 12 and the name
  // "__newroom12".
  int32_t i = s_count;
  SetLength(i + 1);
  char name[128];
  snprintf(name, sizeof name, "__newroom%d", i);
  s_names[i] = CopyText(name);
  s_templates[i] = room;
  return i;
}

int32_t Room_Add() {
  CRoom* room = new CRoom();
  room->InitBlankRecord();
  return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t source) {
  if (!Room_Exists(source)) return -1;
  CRoom* room = new CRoom();
  room->ownsDefinitions = true;
  room->CopyFrom(s_templates[source], false);
  return AppendRoom(room);
}

bool Room_Assign(int32_t destination, int32_t source) {
  if (!Room_Exists(destination) || !Room_Exists(source)) return false;
  // Built like a duplicate: a template holds definitions, never live instances, so the source's
  // placed instances are not made here (they would enter the id table with no event and no room).
  CRoom* room = new CRoom();
  room->ownsDefinitions = true;
  room->CopyFrom(s_templates[source], false);
  // The copy is complete before the old template goes, so a room can be assigned to itself. The
  // slot keeps its name, but pointers that Room_Data gave to the old template become invalid.
  delete s_templates[destination];
  s_templates[destination] = room;
  return true;
}

bool IsGameDataPointer(const void* address) {
  const uint8_t* p = static_cast<const uint8_t*>(address);
  return g_GameData.formBase && p >= g_GameData.formBase && p <= g_GameData.dataEnd;
}
