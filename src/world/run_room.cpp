#include "world/run_room.h"

#include "core/memory_manager.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_hooks.h"
#include "world/room_table.h"

int32_t NewRoom = -1;
CRoom* CurrentRoom;

CInstance* RoomSwitch_ActiveHead() { return CurrentRoom ? CurrentRoom->active.head : nullptr; }
int32_t CurrentRoomIndex = -1;

static CRoom** s_rooms;
static int32_t s_roomCount;

static CInstance** s_carried;
static int32_t s_carriedCount, s_carriedCapacity;

int32_t RunRooms_Count() { return s_roomCount; }

CRoom* RunRooms_Get(int32_t index) { return index >= 0 && index < s_roomCount ? s_rooms[index] : nullptr; }

void RunRooms_SetLength(int32_t length) {
  if (length < 0) length = 0;
  for (int32_t i = length; i < s_roomCount; i++) {
    CRoom* room = s_rooms[i];
    s_rooms[i] = nullptr;
    if (room == CurrentRoom) CurrentRoom = nullptr;
    delete room;
  }
  if (length == 0) {
    KQ_FREE(s_rooms);
    s_rooms = nullptr;
  } else {
    s_rooms = static_cast<CRoom**>(KQ_REALLOC(s_rooms, sizeof(CRoom*) * (size_t)length));
    for (int32_t i = s_roomCount; i < length; i++) s_rooms[i] = nullptr;
  }
  s_roomCount = length;
}

void RunRooms_Set(int32_t index, CRoom* room) {
  if (index < 0) return;
  if (index >= s_roomCount) RunRooms_SetLength(index + 1);
  s_rooms[index] = room;
}

CRoom* RunRoom_Enter(int32_t index, bool* made) {
  *made = false;
  if (index < 0) {
    CurrentRoom = nullptr;
    return nullptr;
  }
  if (index >= s_roomCount) RunRooms_SetLength(index + 1);
  CurrentRoomIndex = index;
  CRoom* room = s_rooms[index];
  if (room) {
    // What the room set aside when it was left: its whole active list.
    for (CInstance* inst = room->active.head; inst; inst = inst->next) {
      if (inst->object) inst->object->AddInstance(inst);
      Instance_TableAdd(inst);
    }
    for (CInstance* inst = room->inactive.head; inst; inst = inst->next) Instance_TableAdd(inst);
  } else {
    room = new CRoom();
    s_rooms[index] = room;
    CurrentRoom = room;
    // A missing room gives an empty running room, so the frame step always has one to run.
    room->CopyFrom(Room_Data(index), true);
    *made = true;
  }
  CurrentRoom = room;
  return room;
}

void RunRoom_Leave() {
  CRoom* room = CurrentRoom;
  if (!room) return;
  for (CInstance* inst = room->active.head; inst; inst = inst->next) {
    if (!inst->persistent || !inst->IsLive()) continue;
    CInstance* copy = new CInstance(inst->x, inst->y, inst->id, inst->object_index, false);
    copy->CopyFrom(inst, false);
    if (s_carriedCount >= s_carriedCapacity) {
      s_carriedCapacity = s_carriedCount + (s_carriedCapacity ? 5 : 10);
      s_carried =
          static_cast<CInstance**>(KQ_REALLOC(s_carried, sizeof(CInstance*) * (size_t)s_carriedCapacity));
    }
    s_carried[s_carriedCount++] = copy;
    inst->markedForRemoval = true;
    RoomDestroyCount++;
  }
  room->ProcessRemovals();
  if (!room->persistent) {
    for (int32_t i = 0; i < s_roomCount; i++)
      if (s_rooms[i] == room) s_rooms[i] = nullptr;
    delete room;
    CurrentRoom = nullptr;
  } else {
    // Everything still in the active list waits with the room: the persistent live instances have
    // gone with the removals, and one deactivated by a room-end event (its lists no longer moved)
    // must not stay in its object's lists or the id table either.
    for (CInstance* inst = room->active.head; inst; inst = inst->next) {
      if (inst->object) inst->object->RemoveInstance(inst);
      Instance_TableRemoveInstance(inst);
    }
    // Its deactivated instances leave the id table too: the table then holds only the instances of
    // the room being played, so emptying it (a game load) never deletes an instance that a waiting
    // room still links.
    for (CInstance* inst = room->inactive.head; inst; inst = inst->next) Instance_TableRemoveInstance(inst);
  }
  Instance_ActivationChangesClear();
}

void RunRoom_DeliverCarried() {
  CRoom* room = CurrentRoom;
  for (int32_t k = 0; k < s_carriedCount; k++) {
    CInstance* carried = s_carried[k];
    s_carried[k] = nullptr;
    if (!room) {
      delete carried;
      continue;
    }
    CInstance* held = nullptr;
    for (CInstance* inst = room->active.head; inst && !held; inst = inst->next)
      if (inst->id == carried->id) held = inst;
    if (held) {
      // It keeps its place in the list even when the carried state brings another depth.
      held->CopyFrom(carried, true);
      // Its body in this room's world was made where it stood before: it is made again where it comes in.
      if (Room_PhysicsHooks().replaceBody) Room_PhysicsHooks().replaceBody(held, room);
    } else {
      held = new CInstance(carried->x, carried->y, carried->id, carried->object_index, false);
      held->CopyFrom(carried, true);
      if (Room_PhysicsHooks().replaceBody) Room_PhysicsHooks().replaceBody(held, room);
      CInstanceList::InsertByDepth(&room->active, held);
      Instance_TableAdd(held);
    }
    held->carriedOver = true;
    held->layerId = -1;
    held->onLayer = false;
    delete carried;
  }
  KQ_FREE(s_carried);
  s_carried = nullptr;
  s_carriedCount = s_carriedCapacity = 0;
}

int32_t RunRoom_CarriedCount() { return s_carriedCount; }

void FreeCarriedInstances() {
  for (int32_t k = 0; k < s_carriedCount; k++) delete s_carried[k];
  KQ_FREE(s_carried);
  s_carried = nullptr;
  s_carriedCount = s_carriedCapacity = 0;
}

const int32_t* RunRoom_PendingCreations(int32_t* count) {
  if (!CurrentRoom) {
    *count = 0;
    return nullptr;
  }
  *count = CurrentRoom->pendingCreationCount;
  return CurrentRoom->pendingCreations;
}

void RunRoom_ClearPendingCreations() {
  if (!CurrentRoom) return;
  KQ_FREE(CurrentRoom->pendingCreations);
  CurrentRoom->pendingCreations = nullptr;
  CurrentRoom->pendingCreationCount = 0;
}
