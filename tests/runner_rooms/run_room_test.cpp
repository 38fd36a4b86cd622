// Running rooms: made from their templates, instances by id and depth, removals and activation
// between phases, persistent rooms and persistent instances across room changes, running tiles.
#include "world/run_room.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ref_array.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_table.h"
#include "tests/runner_rooms/rooms_test_game.h"

static std::vector<int32_t> Ids(const CInstanceList& list) {
  std::vector<int32_t> ids;
  for (CInstance* i = list.head; i; i = i->next) ids.push_back(i->id);
  return ids;
}

static std::vector<int32_t> ObjectIds(int32_t object) {
  std::vector<int32_t> ids;
  for (ObjectInstanceNode* n = ObjectByIndex(object)->instances.head; n; n = n->next)
    ids.push_back(n->instance->id);
  return ids;
}

// A room change as the frame step makes it, without the events.
static CRoom* SwitchTo(int32_t room, bool* made = nullptr) {
  bool m = false;
  RunRoom_Leave();
  CRoom* r = RunRoom_Enter(room, &m);
  RunRoom_DeliverCarried();
  RunRoom_ClearPendingCreations();
  if (made) *made = m;
  return r;
}

TEST(RunningRoom, PlacedInstancesKeepTheirIdsAndRunTimeIdsFollowTheLast) {
  LoadRoomsGame();
  bool made = false;
  CRoom* room = RunRoom_Enter(0, &made);
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(made);
  EXPECT_EQ(CurrentRoom, room);
  EXPECT_EQ(CurrentRoomIndex, 0);
  // Equal depths keep the placed order; object -1 places nothing.
  EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100001, 100002, 100003, 100005}));
  int32_t count = 0;
  const int32_t* pending = RunRoom_PendingCreations(&count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::vector<int32_t>(pending, pending + count),
            (std::vector<int32_t>{100001, 100002, 100003, 100005}));
  EXPECT_EQ(InstanceById(100004), nullptr);

  CInstance* first = InstanceById(100001);
  ASSERT_NE(first, nullptr);
  EXPECT_FLOAT_EQ(first->x, 10);
  EXPECT_FLOAT_EQ(first->y, 20);
  EXPECT_FLOAT_EQ(first->image_xscale, 2);
  EXPECT_EQ(first->image_blend, 0xFF0000u);
  EXPECT_NEAR(first->image_alpha, 128.0f / 255.0f, 1e-6);
  ASSERT_NE(first->creationCode, nullptr);
  EXPECT_EQ(first->preCreationCode, nullptr);
  EXPECT_EQ(ObjectIds(O_BASE), (std::vector<int32_t>{100001}));

  CInstance* made1 = room->CreateInstance(1, 2, O_OTHER);
  CInstance* made2 = room->CreateInstanceDepth(1, 2, -5, O_OTHER);
  EXPECT_EQ(made1->id, 100011);
  EXPECT_EQ(made2->id, 100012);
  EXPECT_EQ(InstanceById(100012), made2);
  EXPECT_EQ(room->active.head, made2);  // depth -5 sorts first
  EXPECT_EQ(room->active.tail, made1);  // equal depth: after the placed ones
  // The running room took the template's tiles.
  ASSERT_EQ(room->tileCount, 2);
  EXPECT_EQ(room->tiles[0].id, 20000001);
  EXPECT_FLOAT_EQ(room->tiles[1].depth, 1000000);
  EXPECT_EQ(room->tiles[0].blend, 0x00FF00u);
  EXPECT_FLOAT_EQ(room->tiles[0].alpha, 1.0f);
}

TEST(RunningRoom, PersistentInstanceCarriedToTheNextRoomDeactivatedOneNot) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  RunRoom_ClearPendingCreations();
  CInstance* keeper = InstanceById(100003);
  keeper->x = 123;
  RValue v;
  ValueMakeReal(&v, 7);
  ValueAssign(SlotRef(keeper, 3), &v, ARRAY_NO_INDEX);
  CInstance* sleeper = room->CreateInstance(0, 0, O_KEEPER);
  sleeper->SetDeactivated(true);
  Instance_ActivationChangeAdd(sleeper);
  room->ApplyActivation();
  Instance_ActivationChangesClear();
  EXPECT_EQ(Ids(room->inactive), (std::vector<int32_t>{100011}));

  CRoom* next = SwitchTo(1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(CurrentRoomIndex, 1);
  EXPECT_EQ(RunRooms_Get(0), nullptr);  // not persistent: deleted
  EXPECT_EQ(Ids(next->active), (std::vector<int32_t>{100010, 100003}));
  CInstance* carried = InstanceById(100003);
  ASSERT_NE(carried, nullptr);
  EXPECT_TRUE(carried->carriedOver);
  EXPECT_FLOAT_EQ(carried->x, 123);
  EXPECT_DOUBLE_EQ(ValueToReal(SlotRef(carried, 3)), 7);
  EXPECT_EQ(ObjectIds(O_KEEPER), (std::vector<int32_t>{100003}));
  EXPECT_EQ(InstanceById(100011), nullptr);  // the deactivated keeper stayed behind and went
  EXPECT_EQ(InstanceById(100001), nullptr);
  EXPECT_EQ(RunRoom_CarriedCount(), 0);
}

TEST(RunningRoom, PersistentRoomKeepsItsInstancesBetweenVisits) {
  LoadRoomsGame();
  bool made;
  RunRoom_Enter(1, &made);
  RunRoom_ClearPendingCreations();
  CInstance* placed = InstanceById(100010);
  ASSERT_NE(placed, nullptr);
  placed->x = 99;

  CRoom* last = SwitchTo(3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(InstanceById(100010), nullptr);  // out of the table while another room runs
  EXPECT_TRUE(ObjectIds(O_BASE).empty());
  ASSERT_NE(RunRooms_Get(1), nullptr);

  bool remade = true;
  CRoom* back = SwitchTo(1, &remade);
  EXPECT_FALSE(remade);
  EXPECT_EQ(back, RunRooms_Get(1));
  EXPECT_EQ(InstanceById(100010), placed);
  EXPECT_FLOAT_EQ(placed->x, 99);
  EXPECT_EQ(ObjectIds(O_BASE), (std::vector<int32_t>{100010}));
  int32_t count = -1;
  RunRoom_PendingCreations(&count);
  EXPECT_EQ(count, 0);  // no creation runs again
}

TEST(RunningRoom, CarriedInstanceMeetsItsPlacedTwinInARemadeRoom) {
  LoadRoomsGame();
  bool made;
  RunRoom_Enter(0, &made);
  RunRoom_ClearPendingCreations();
  InstanceById(100003)->y = -40;
  SwitchTo(3);
  bool m = false;
  RunRoom_Leave();
  CRoom* start = RunRoom_Enter(0, &m);
  EXPECT_TRUE(m);
  RunRoom_DeliverCarried();
  int32_t n = 0;
  for (CInstance* i = start->active.head; i; i = i->next) n += i->id == 100003;
  EXPECT_EQ(n, 1);
  CInstance* twin = InstanceById(100003);
  EXPECT_TRUE(twin->carriedOver);  // the room start skips its creation once
  EXPECT_FLOAT_EQ(twin->y, -40);
  EXPECT_EQ(ObjectIds(O_KEEPER), (std::vector<int32_t>{100003}));
}

TEST(RunningRoom, CarriedStateKeepsThePlacedTwinsPlaceInTheList) {
  // The twin takes the carried depth but stays where its placed record put it: only a depth
  // change made through the depth setter moves an instance in the list.
  struct Case {
    float depth;
    std::vector<int32_t> order;
  } cases[] = {
      {0, {100001, 100002, 100003, 100005}},
      {-10, {100001, 100002, 100003, 100005}},
      {10, {100001, 100002, 100003, 100005}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    LoadRoomsGame();
    bool made;
    RunRoom_Enter(0, &made);
    RunRoom_ClearPendingCreations();
    InstanceById(100003)->depth = c.depth;
    SwitchTo(3);
    CRoom* start = SwitchTo(0);
    EXPECT_EQ(Ids(start->active), c.order);
    EXPECT_FLOAT_EQ(InstanceById(100003)->depth, c.depth);
  }
}

TEST(RunningRoom, RemovalsBetweenPhases) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  CInstance* gone = InstanceById(100002);
  gone->markedForRemoval = true;
  Instance_DepthChangeAdd(gone);
  EXPECT_EQ(InstanceById(100002), gone);  // kept until the pass
  room->ProcessRemovals();
  EXPECT_EQ(InstanceById(100002), nullptr);
  EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100001, 100003, 100005}));
  int32_t count = -1;
  Instance_DepthChanges(&count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ObjectIds(O_KID).empty());
  EXPECT_EQ(RoomDestroyCount, 0);
}

// The removal pass skips its walk while nothing was marked since its last one; every way a mark
// reaches the active list must still be found by the next pass.
TEST(RunningRoom, RemovalsAfterAPassThatFoundNothing) {
  struct Case {
    const char* how;
    void (*mark)(CRoom* room, CInstance* inst);
  };
  const Case cases[] = {
      {"flag set", [](CRoom*, CInstance* inst) { inst->markedForRemoval = true; }},
      {"mark copied from another flag",
       [](CRoom*, CInstance* inst) {
         CInstance* other = InstanceById(100005);
         other->markedForRemoval = true;
         inst->markedForRemoval = other->markedForRemoval;
         other->markedForRemoval = false;
       }},
      {"marked while deactivated, activated after a pass",
       [](CRoom* room, CInstance* inst) {
         inst->SetDeactivated(true);
         room->ApplyActivation();
         inst->markedForRemoval = true;
         room->ProcessRemovals();  // not in the active list: stays
         room->ProcessRemovals();
         EXPECT_EQ(InstanceById(100002), inst);
         inst->SetDeactivated(false);
         room->ApplyActivation();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    LoadRoomsGame();
    bool made;
    CRoom* room = RunRoom_Enter(0, &made);
    room->ProcessRemovals();
    room->ProcessRemovals();
    EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100001, 100002, 100003, 100005}));
    c.mark(room, InstanceById(100002));
    room->ProcessRemovals();
    EXPECT_EQ(InstanceById(100002), nullptr);
    EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100001, 100003, 100005}));
  }
}

TEST(RunningRoom, ActivationMovesBetweenListsAndBackByDepth) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  CInstance* first = room->active.head;
  first->SetDeactivated(true);
  room->ApplyActivation();
  EXPECT_EQ(Ids(room->inactive), (std::vector<int32_t>{100001}));
  EXPECT_TRUE(ObjectIds(O_BASE).empty());
  first->SetDeactivated(false);
  room->ApplyActivation();
  EXPECT_EQ(room->inactive.count, 0);
  // Back by depth: after the instances of equal depth.
  EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100002, 100003, 100005, 100001}));
  EXPECT_EQ(ObjectIds(O_BASE), (std::vector<int32_t>{100001}));
}

TEST(RunningRoom, RemovingAnInstanceDeactivatedThisPhaseUnlinksItFromTheActiveList) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  CInstance* inst = InstanceById(100002);
  inst->SetDeactivated(true);  // flag set, lists not yet moved
  room->RemoveInstance(inst);
  EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100001, 100003, 100005}));
  EXPECT_EQ(room->active.count, 3);
  EXPECT_EQ(room->inactive.count, 0);
  EXPECT_EQ(InstanceById(100002), nullptr);
}

TEST(RunningRoom, DeletingTheRoomLeavesNoInstanceBehind) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  CInstance* changed = InstanceById(100005);
  changed->ChangeObject(O_BASE);  // queued on the object-change list
  Instance_DepthChangeAdd(InstanceById(100001));
  Instance_ActivationChangeAdd(InstanceById(100002));
  RunRooms_SetLength(0);
  EXPECT_EQ(CurrentRoom, nullptr);
  EXPECT_EQ(Instance_TableCount(), 0);
  int32_t count = 0;
  Instance_DepthChanges(&count);
  EXPECT_EQ(count, 0);
  Instance_ActivationChanges(&count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ObjectIds(O_BASE).empty());
  Instance_ApplyObjectChanges();  // must not reach the deleted instance
  (void)room;
}

TEST(RunningRoom, TileOperations) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  room->TileLayerDelete(5);  // no tile at that depth
  EXPECT_EQ(room->tileCount, 2);
  room->SortTiles();  // larger depth first
  EXPECT_EQ(room->tiles[0].id, 20000002);
  EXPECT_EQ(room->FindTile(20000001), 1);
  // Half-open rectangles, mirrored by a negative scale.
  room->tiles[1].xscale = -1;
  struct {
    float x, y;
    int32_t found;
  } points[] = {{0, 0, -1}, {-16, 0, 1}, {-0.5f, 15.9f, 1}, {-0.5f, 16, -1}};
  for (const auto& p : points) EXPECT_EQ(room->TileLayerFind(10, p.x, p.y), p.found) << p.x << "," << p.y;
  room->TileLayerDeleteAt(10, -8, 8);
  room->TileLayerDelete(1000000);
  EXPECT_EQ(room->tileCount, 0);
  EXPECT_EQ(room->tiles, nullptr);
  EXPECT_EQ(room->tileCapacity, 0);
  RoomTile t = {};
  t.depth = 3;
  int32_t index = room->AddRunningTile(&t);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(room->tileCapacity, 10);
  EXPECT_EQ(room->tiles[0].id, 20000003);  // the next tile id
  // Stable sort: equal depths keep their order.
  t.depth = 3;
  room->AddRunningTile(&t);
  t.depth = 9;
  room->AddRunningTile(&t);
  room->SortTiles();
  EXPECT_EQ(room->tiles[0].id, 20000005);
  EXPECT_EQ(room->tiles[1].id, 20000003);
  EXPECT_EQ(room->tiles[2].id, 20000004);
  room->DeleteTile(7);  // out of range: nothing
  EXPECT_EQ(room->tileCount, 3);
}

TEST(RunningRoom, BackgroundsScroll) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  room->Scroll();
  room->Scroll();
  EXPECT_FLOAT_EQ(room->backgrounds[0]->x, 4);
  EXPECT_FLOAT_EQ(room->backgrounds[0]->y, 6);
  EXPECT_FLOAT_EQ(Room_Data(0)->backgrounds[0]->x, 0);  // the template is untouched
}

TEST(RunningRoom, InstalledHooksReachTheRunningRoom) {
  LoadRoomsGame();
  bool made;
  CRoom* room = RunRoom_Enter(0, &made);
  // The dispatcher walks the running room's active list: oBase's own and its child's instance.
  PerformEventAll(0, 0);
  EXPECT_EQ(RoomsTrace(), (std::vector<std::string>{"kql_Object_oBase_Create_0:100001",
                                                    "kql_Object_oBase_Create_0:100002"}));
  // While a room change is pending nothing runs.
  RoomsTrace().clear();
  NewRoom = 3;
  PerformEventAll(0, 0);
  EXPECT_TRUE(RoomsTrace().empty());
  NewRoom = -1;
  // An object change lands on the depth-change list and, once applied, moves the instance to its
  // place by the new object's depth.
  CInstance* inst = InstanceById(100002);
  inst->ChangeObject(O_DEEP);
  int32_t count = 0;
  CInstance** depth = Instance_DepthChanges(&count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(depth[0], inst);
  Instance_ApplyObjectChanges();
  Instance_DepthChangesClear();
  EXPECT_EQ(Ids(room->active), (std::vector<int32_t>{100001, 100003, 100005, 100002}));
  EXPECT_EQ(ObjectIds(O_DEEP), (std::vector<int32_t>{100002}));
  EXPECT_TRUE(ObjectIds(O_KID).empty());
}

TEST(RunningRoom, AWaitingPersistentRoomSurvivesEmptyingTheIdTable) {
  LoadRoomsGame();
  bool made;
  CRoom* next = RunRoom_Enter(1, &made);
  RunRoom_ClearPendingCreations();
  CInstance* sleeper = next->CreateInstance(0, 0, O_OTHER);  // 100011
  sleeper->SetDeactivated(true);
  next->ApplyActivation();
  SwitchTo(3);
  // Only the running room's instances are reachable by id.
  EXPECT_EQ(InstanceById(100011), nullptr);
  EXPECT_EQ(InstanceById(100010), nullptr);
  // A game load empties the table, deleting what is left in it; the waiting room keeps its own.
  DestroyAllInstances();
  EXPECT_EQ(RunRooms_Get(1)->inactive.count, 1);
  SwitchTo(1);
  EXPECT_EQ(InstanceById(100011), sleeper);  // back in the table with its room
  EXPECT_TRUE(sleeper->deactivated);
  RunRooms_SetLength(0);
  EXPECT_EQ(Instance_TableCount(), 0);
}

TEST(RunningRoom, AnInstanceDeactivatedAtRoomEndWaitsWithItsPersistentRoom) {
  // Deactivated in a room-end event: the flag is set, but the lists are not moved any more, so the
  // instance still sits in the active list and its object's lists when the room is left.
  LoadRoomsGame();
  bool made;
  CRoom* next = RunRoom_Enter(1, &made);
  RunRoom_ClearPendingCreations();
  CInstance* sleeper = next->CreateInstance(0, 0, O_OTHER);  // 100011
  sleeper->SetDeactivated(true);
  SwitchTo(3);
  // Out of reach while another room runs, as the room's other instances are.
  ASSERT_EQ(InstanceById(100011), nullptr);
  EXPECT_TRUE(ObjectIds(O_OTHER).empty());
  // A game load empties the table; the waiting room keeps its own.
  DestroyAllInstances();
  SwitchTo(1);
  EXPECT_EQ(InstanceById(100011), sleeper);
  EXPECT_EQ(ObjectIds(O_OTHER), (std::vector<int32_t>{100011}));
  EXPECT_TRUE(sleeper->deactivated);
  RunRooms_SetLength(0);
  EXPECT_EQ(Instance_TableCount(), 0);
  EXPECT_TRUE(ObjectIds(O_OTHER).empty());
}
