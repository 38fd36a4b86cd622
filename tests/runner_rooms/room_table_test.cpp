// The room table and the ROOM chunk: templates, names, order, the id counters, and what the loader
// does with damaged or unusual records.
#include "world/room_table.h"

#include <string>

#include <gtest/gtest.h>

#include "core/code.h"
#include "gamedata/game_header.h"
#include "world/room.h"
#include "world/run_room.h"
#include "tests/runner_rooms/rooms_test_game.h"

TEST(RoomTable, TemplatesNamesAndOrderFromTheChunk) {
  LoadRoomsGame();
  // The number counts table slots, so the empty slot 2 is included.
  EXPECT_EQ(Room_Number(), 4);
  struct {
    int32_t room;
    bool exists;
    const char* name;
  } rows[] = {{0, true, "rStart"}, {1, true, "rNext"},        {2, false, "<undefined>"},
              {3, true, "rLast"},  {4, false, "<undefined>"}, {-1, false, "<undefined>"}};
  // The three lookups have to agree for each index, including the gap at 2 and the indices just
  // outside the table at 4 and -1.
  for (const auto& r : rows) {
    EXPECT_EQ(Room_Exists(r.room), r.exists) << r.room;
    EXPECT_STREQ(Room_GetName(r.room), r.name) << r.room;
    EXPECT_EQ(Room_Data(r.room) != nullptr, r.exists) << r.room;
  }
  EXPECT_EQ(Room_Find("rLast"), 3);
  EXPECT_EQ(Room_Find("RLast"), -1);  // names are case-sensitive
  // The text given for a missing room is not a name that can be found.
  EXPECT_EQ(Room_Find("<undefined>"), -1);
  EXPECT_EQ(Room_First(), 0);
  EXPECT_EQ(Room_Last(), 3);
  EXPECT_EQ(Room_Next(0), 1);
  // The order steps over the gap, from 1 to 3. A result of -1 means either the end of the order or
  // a room that is not in it.
  EXPECT_EQ(Room_Next(1), 3);
  EXPECT_EQ(Room_Next(3), -1);
  EXPECT_EQ(Room_Previous(0), -1);
  EXPECT_EQ(Room_Previous(3), 1);
  EXPECT_EQ(Room_Next(2), -1);  // not in the order
}

TEST(RoomTable, RecordFieldsReachTheTemplate) {
  LoadRoomsGame();
  CRoom* start = Room_Data(0);
  ASSERT_NE(start, nullptr);
  EXPECT_STREQ(start->caption, "Start");
  // The game description does not set size or speed for this room, so these are the values the
  // builder fills in.
  EXPECT_EQ(start->width, 854);
  EXPECT_EQ(start->height, 480);
  EXPECT_EQ(start->speed, 30);
  EXPECT_FALSE(start->persistent);
  EXPECT_TRUE(Room_Data(1)->persistent);
  EXPECT_NE(start->creationCode, nullptr);
  EXPECT_EQ(Room_Data(3)->creationCode, nullptr);
  // Flags word 2: views off, clear before the views, display buffer cleared.
  EXPECT_FALSE(start->viewsEnabled);
  EXPECT_TRUE(start->clearViewBackground);
  EXPECT_TRUE(start->clearDisplayBuffer);
  EXPECT_TRUE(start->backgrounds[0]->visible);
  EXPECT_FLOAT_EQ(start->backgrounds[0]->hspeed, 2);
  EXPECT_FLOAT_EQ(start->backgrounds[0]->vspeed, 3);
  EXPECT_EQ(start->backgrounds[0]->blend, 0xFFFFFF);
  EXPECT_TRUE(start->views[0]->visible);
  // View 0 follows object index 0, which is oBase; a view that the description leaves alone
  // follows nothing, shown as -1.
  EXPECT_EQ(start->views[0]->objectToFollow, 0);
  EXPECT_EQ(start->views[1]->objectToFollow, -1);
  ASSERT_EQ(start->instanceDefCount, 5);
  EXPECT_EQ(start->instanceDefs[0].id, 100001);
  // The placement without an object keeps its place in the list, which is why the count is 5 and
  // not 4.
  EXPECT_EQ(start->instanceDefs[3].objectIndex, -1);
  // Code words hold code-table positions; a missing code is position of a null entry.
  EXPECT_NE(CodeByIndex(start->instanceDefs[0].creationCode), nullptr);
  EXPECT_EQ(CodeByIndex(start->instanceDefs[1].creationCode), nullptr);
  EXPECT_EQ(start->tileDefCount, 2);
  EXPECT_EQ(Room_Data(3)->instanceDefCount, 0);
  EXPECT_EQ(Room_Data(3)->tileDefCount, 0);
}

TEST(RoomTable, IdCountersSeededFromTheHeader) {
  LoadRoomsGame();
  EXPECT_EQ(g_GameHeader.lastInstanceId, 100010);
  // Reading the last id does not advance the counter. Room_NextInstanceId advances first and then
  // returns, so 100010 gives 100011 and then 100012.
  EXPECT_EQ(Room_LastInstanceId(), 100010);
  EXPECT_EQ(Room_NextInstanceId(), 100011);
  EXPECT_EQ(Room_NextInstanceId(), 100012);
  EXPECT_EQ(Room_LastTileId(), 20000002);
}

TEST(RoomTable, LoadingTwiceReadsTheSameCodeEntries) {
  // The loader copies placed instances out of the data: loading the same bytes again (a restart)
  // must not find code-table positions where code entry indices were.
  LoadRoomsGame();
  CCode* first = CodeByIndex(Room_Data(0)->instanceDefs[0].creationCode);
  ASSERT_NE(first, nullptr);
  // Only the number is carried over the second load, since the entry behind the pointer belongs to
  // the first one.
  int32_t entry = first->index;
  LoadRoomsGame();
  CCode* again = CodeByIndex(Room_Data(0)->instanceDefs[0].creationCode);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->index, entry);
}

TEST(RoomTable, ListOffsetsOfZeroLoadAsEmptyLists) {
  std::string error;
  ASSERT_TRUE(LoadPatchedRoomsGame(
      [](std::vector<uint8_t>* bytes) {
        uint32_t r = RoomRecordOffset(*bytes, 0);
        // These four words of the room record are the offsets of its background, view,
        // placed-instance and tile lists.
        for (uint32_t field : {0x28u, 0x2Cu, 0x30u, 0x34u}) WriteU32(bytes, r + field, 0);
      },
      &error))
      << error;
  CRoom* start = Room_Data(0);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->instanceDefCount, 0);
  EXPECT_EQ(start->tileDefCount, 0);
  EXPECT_FALSE(start->backgrounds[0]->visible);  // defaults kept
  EXPECT_EQ(start->views[0]->objectToFollow, -1);
  bool made = false;
  // An empty template also has to be enterable; the first entry makes the running room.
  CRoom* running = RunRoom_Enter(0, &made);
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(made);
  EXPECT_EQ(running->active.count, 0);
  EXPECT_EQ(running->tileCount, 0);
}

TEST(RoomTable, DamagedRecordsAreRefusedWithTheChunkAndOffset) {
  struct Case {
    const char* what;
    // A plain function pointer, so the patches cannot capture anything and have to find their
    // place from the bytes alone.
    void (*patch)(std::vector<uint8_t>*);
  } cases[] = {
      {"placed-instance list outside the data",
       [](std::vector<uint8_t>* b) { WriteU32(b, RoomRecordOffset(*b, 0) + 0x30, 0x7FFFFFF0u); }},
      {"tile list count past the chunk",
       [](std::vector<uint8_t>* b) {
         // The list is reached through its offset in the record, and its first word is the count.
         uint32_t list = ReadU32(*b, RoomRecordOffset(*b, 0) + 0x34);
         WriteU32(b, list, 1000000);
       }},
      {"room name that is no text", [](std::vector<uint8_t>* b) { WriteU32(b, RoomRecordOffset(*b, 0), 3); }},
      {"nine backgrounds",
       [](std::vector<uint8_t>* b) {
         uint32_t list = ReadU32(*b, RoomRecordOffset(*b, 0) + 0x28);
         // Only the count changes; no ninth entry is written.
         WriteU32(b, list, 9);
       }},
      {"creation code outside the compiled table",
       [](std::vector<uint8_t>* b) { WriteU32(b, RoomRecordOffset(*b, 0) + 0x20, 4000); }},
      {"room slot pointing past the data",
       [](std::vector<uint8_t>* b) {
         // The walk is repeated here because the patch needs the position of the slot's offset
         // word, while RoomRecordOffset returns the value stored there.
         for (uint32_t at = 8; at + 8 <= b->size();) {
           if (memcmp(b->data() + at, "ROOM", 4) == 0) {
             // The chunk body starts at at + 8 with the count, so slot 0 is 4 bytes further. The
             // new offset leaves 8 bytes before the end, too few for a record with a field at
             // 0x34.
             WriteU32(b, at + 8 + 4, uint32_t(b->size()) - 8);
             return;
           }
           at += 8 + ReadU32(*b, at + 4);
         }
       }},
  };
  for (const Case& c : cases) {
    // A fresh string for each case keeps an earlier message from satisfying the check.
    std::string error;
    EXPECT_FALSE(LoadPatchedRoomsGame(c.patch, &error)) << c.what;
    EXPECT_NE(error.find("chunk ROOM at offset"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(RoomTable, AddDuplicateAndAssign) {
  LoadRoomsGame();
  // A new room is appended at 4; the empty slot 2 is not reused. The default name is formed from
  // the index.
  EXPECT_EQ(Room_Add(), 4);
  EXPECT_STREQ(Room_GetName(4), "__newroom4");
  EXPECT_TRUE(Room_Exists(4));
  EXPECT_EQ(Room_Data(4)->speed, 30);
  EXPECT_EQ(Room_Next(4), -1);  // not in the order

  // A failed duplicate uses up no index, so the next copy gets 5.
  EXPECT_EQ(Room_Duplicate(2), -1);
  int32_t copy = Room_Duplicate(0);
  EXPECT_EQ(copy, 5);
  EXPECT_STREQ(Room_GetName(5), "__newroom5");
  CRoom* dup = Room_Data(5);
  EXPECT_EQ(dup->instanceDefCount, 5);
  // With a shared array, editing the copy would change the source room as well.
  EXPECT_NE(dup->instanceDefs, Room_Data(0)->instanceDefs);  // its own copy
  EXPECT_EQ(dup->active.count, 0);                           // no instances made in a template
  EXPECT_STREQ(dup->caption, "Start");

  // The first argument is the target and the second the source. Here the target is missing, in the
  // next call the source.
  EXPECT_FALSE(Room_Assign(2, 0));
  EXPECT_FALSE(Room_Assign(3, 9));
  EXPECT_TRUE(Room_Assign(3, 0));
  EXPECT_EQ(Room_Data(3)->instanceDefCount, 5);
  EXPECT_EQ(Room_Data(3)->active.count, 0);
  // Copying definitions makes no instances, so an id named in a definition is not found yet.
  EXPECT_EQ(InstanceById(100001), nullptr);

  // A template edited at run time: the new definition takes the next instance id.
  int32_t id = Room_Data(4)->AddInstanceDef(3.7f, -2.5f, O_OTHER);
  // The duplicate and the assignment copied five definitions each without drawing on the counter,
  // so the next id still follows 100010.
  EXPECT_EQ(id, 100011);
  // Positions are cut towards zero: 3.7 becomes 3 and -2.5 becomes -2, where rounding down would
  // give -3.
  EXPECT_EQ(Room_Data(4)->instanceDefs[0].x, 3);
  EXPECT_EQ(Room_Data(4)->instanceDefs[0].y, -2);
  bool made;
  CRoom* running = RunRoom_Enter(4, &made);
  ASSERT_EQ(running->active.count, 1);
  // The instance made on entry takes over the id of its definition.
  EXPECT_EQ(running->active.head->id, 100011);
  EXPECT_FLOAT_EQ(running->active.head->image_alpha, 1.0f);
}
