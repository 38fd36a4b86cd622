// Ready-map requests: events in the order posted, raised by the next pass; the map is destroyed
// after its event, and a request dropped undelivered frees its map and buffer.
#include "lib/async_events.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/value.h"
#include "ds/ds_map.h"
#include "world/builtin_variables_services.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "app/event_passes.h"
#include "tests/lib/lib_test_game.h"

namespace {

std::vector<double> g_seen;

int32_t NumberedMap(double n) {
  int32_t map = DsMapCreate();
  RValue k, v;
  ValueMakeString(&k, "n");
  ValueMakeReal(&v, n);
  DsMapAdd(map, &k, &v);
  ValueRelease(&k);
  return map;
}

void RecordN() {
  RValue k;
  ValueMakeString(&k, "n");
  CDS_Map* m = DsMapGet(g_BuiltinSeam.asyncLoad);
  DsMapPair* p = m ? m->Find(&k) : nullptr;
  ValueRelease(&k);
  g_seen.push_back(p ? p->value.real : -1);
}

TEST(AsyncMapEvents, RaisedInOrderByTheNextPassThenFreed) {
  LibTestGame_Load();
  CRoom* room = LibTestGame_NewRoom();
  LibTestGame_AddInstance(room, O_LONE);
  LibTestGame_AsyncHook() = RecordN;
  g_seen.clear();
  int32_t first = NumberedMap(1), second = NumberedMap(2);
  int32_t buffer = Buffer_Create(4, buffer_grow, 1);
  Async_PostMapEvent(first, 62);
  Async_PostMapEventWithBuffer(second, buffer, 62);
  EXPECT_TRUE(g_seen.empty()) << "nothing before the pass";
  ProcessAsyncQueue();
  EXPECT_EQ(g_seen, (std::vector<double>{1, 2}));
  EXPECT_EQ(DsMapGet(first), nullptr);
  EXPECT_EQ(DsMapGet(second), nullptr);
  EXPECT_EQ(Buffer_Get(buffer), nullptr) << "the buffer goes with its event";
  ProcessAsyncQueue();
  EXPECT_EQ(g_seen.size(), 2u) << "each event once";

  // Dropped at shut-down: nothing raised, map and buffer freed.
  int32_t dropped = NumberedMap(3);
  buffer = Buffer_Create(4, buffer_grow, 1);
  Async_PostMapEventWithBuffer(dropped, buffer, 62);
  AsyncRequest_FreeAll();
  EXPECT_EQ(DsMapGet(dropped), nullptr);
  EXPECT_EQ(Buffer_Get(buffer), nullptr);
  EXPECT_EQ(g_seen.size(), 2u);
  LibTestGame_AsyncHook() = nullptr;
}

TEST(AsyncMapEvents, EveryRequestHoldsAHeadersMapUntilItGoes) {
  // A script's maps take the indices they would take beside any queued request: each holds a map
  // of its own from the moment it is queued, gone with the request.
  LibTestGame_Load();
  CRoom* room = LibTestGame_NewRoom();
  LibTestGame_AddInstance(room, O_LONE);
  int32_t event = NumberedMap(1);
  Async_PostMapEvent(event, 62);
  const int32_t headers = event + 1;
  ASSERT_NE(DsMapGet(headers), nullptr) << "the request's headers map";
  int32_t mine = DsMapCreate();
  EXPECT_EQ(mine, event + 2);
  ProcessAsyncQueue();
  EXPECT_EQ(DsMapGet(headers), nullptr) << "destroyed with the request";
  EXPECT_NE(DsMapGet(mine), nullptr);
  DsMapDestroy(mine);

  Async_PostMapEvent(NumberedMap(2), 62);
  AsyncRequest_FreeAll();  // dropped undelivered: its headers map goes too
  EXPECT_EQ(DsMapGet(headers), nullptr);
}

TEST(AsyncMapEvents, OtherRequestsGoAtTheHeadOfTheList) {
  // A request of any other kind (HTTP, dialogs, buffer saving) is linked at the head, ready-map
  // requests at the tail: one that finishes in the same frame as an older one is delivered first.
  LibTestGame_Load();
  CRoom* room = LibTestGame_NewRoom();
  LibTestGame_AddInstance(room, O_LONE);
  LibTestGame_AsyncHook() = RecordN;
  g_seen.clear();
  Async_PostMapEvent(NumberedMap(1), 62);
  Async_PostMapEvent(NumberedMap(2), 62);
  AsyncRequest* other = new AsyncRequest;
  other->state = ASYNC_FINISHED;
  other->complete = [](AsyncRequest*, void*, int32_t* map) {
    *map = NumberedMap(3);
    return 62;
  };
  other->id = AsyncRequest_NextId();
  AsyncRequest_Add(other);
  ProcessAsyncQueue();
  EXPECT_EQ(g_seen, (std::vector<double>{3, 1, 2}));
  LibTestGame_AsyncHook() = nullptr;
}

TEST(AsyncMapEvents, AMapTheEventMadeInItsMapsPlaceIsKept) {
  // The event destroys async_load and makes a map of its own, which takes the freed index: the
  // pass that destroys the event's map after the event must leave the script's map alone.
  LibTestGame_Load();
  CRoom* room = LibTestGame_NewRoom();
  LibTestGame_AddInstance(room, O_LONE);
  static int32_t mine;
  mine = -1;
  LibTestGame_AsyncHook() = [] {
    const int32_t index = g_BuiltinSeam.asyncLoad;
    DsMapDestroy(index);
    mine = NumberedMap(7);
    ASSERT_EQ(mine, index) << "the lowest free index is taken again";
  };
  Async_PostMapEvent(NumberedMap(1), 62);
  ProcessAsyncQueue();
  ASSERT_GE(mine, 0);
  ASSERT_NE(DsMapGet(mine), nullptr) << "the script's own map is kept";
  g_BuiltinSeam.asyncLoad = mine;
  g_seen.clear();
  RecordN();
  EXPECT_EQ(g_seen, (std::vector<double>{7}));
  g_BuiltinSeam.asyncLoad = -1;
  DsMapDestroy(mine);
  LibTestGame_AsyncHook() = nullptr;
}

}  // namespace
