// The fast-collision option: the tree of boxes against a brute-force search, the pass that only
// searches from instances that moved, entries of deleted instances, a change of room, and
// position_meeting's whole-number point on the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "gamedata/options.h"
#include "world/builtins_collision.h"
#include "world/collision.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/motion.h"
#include "world/room.h"
#include "world/run_room.h"
#include "tests/runner_motion/motion_fixture.h"
#include "tests/runner_motion/room_fixture.h"

namespace {

static bool Collect(CInstance* inst, int32_t, void* c) {
  static_cast<std::vector<CInstance*>*>(c)->push_back(inst);
  return true;
}

// A seeded sequence of numbers below n, the same on every machine.
struct Sequence {
  uint32_t seed;
  int32_t operator()(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (int32_t)((seed >> 8) % n);
  }
};

// Fake addresses: the tree never follows them.
CInstance* FakeAddress(int32_t i) { return reinterpret_cast<CInstance*>((uintptr_t)(i + 1) * 64); }

// A search's hits (address and id, in order) folded into a fingerprint.
bool FoldHit(CInstance* inst, int32_t id, void* c) {
  uint64_t& p = *static_cast<uint64_t*>(c);
  p = (p ^ ((uint64_t)(uintptr_t)inst + ((uint64_t)id << 40))) * 1099511628211ull;
  return true;
}

TEST(CollisionTree, SearchFindsEveryOverlappingEntryAfterInsertsAndRemovals) {
  RTree tree;
  std::vector<RTreeRect> rects;
  Sequence next{3u};
  auto address = FakeAddress;
  for (int32_t i = 0; i < 600; i++) {
    int32_t x = next(1000), y = next(1000);
    rects.push_back({x, y, x + next(40), y + next(40)});
    tree.Insert(rects.back(), address(i), 100000 + i);
  }
  std::vector<bool> present(600, true);
  for (int32_t i = 0; i < 600; i += 2) {
    EXPECT_FALSE(tree.Remove(rects[i], address(i), false));
    present[i] = false;
  }
  EXPECT_TRUE(tree.Remove(rects[0], address(0), true));  // gone already
  EXPECT_EQ(tree.Count(), 300);
  EXPECT_GT(tree.Height(), 0);
  for (int32_t q = 0; q < 200; q++) {
    int32_t x = next(1000), y = next(1000);
    RTreeRect query = {x, y, x + next(80), y + next(80)};
    std::vector<CInstance*> found;
    int32_t hits = tree.Search(query, Collect, &found);
    std::set<CInstance*> expected;
    for (int32_t i = 0; i < 600; i++) {
      const RTreeRect& r = rects[i];
      if (present[i] && r.minX <= query.maxX && query.minX <= r.maxX && r.minY <= query.maxY && query.minY <= r.maxY)
        expected.insert(address(i));
    }
    EXPECT_EQ(std::set<CInstance*>(found.begin(), found.end()), expected);
    EXPECT_EQ(hits, (int32_t)expected.size());
  }
}

TEST(CollisionTree, BoxesThatOnlyTouchOverlapAndAStopEndsTheSearch) {
  RTree tree;
  CInstance* a = reinterpret_cast<CInstance*>(64);
  CInstance* b = reinterpret_cast<CInstance*>(128);
  tree.Insert({0, 0, 10, 10}, a, 1);
  tree.Insert({10, 10, 20, 20}, b, 2);
  std::vector<CInstance*> found;
  EXPECT_EQ(tree.Search({10, 10, 10, 10}, Collect, &found), 2);
  EXPECT_EQ(tree.Search({11, 0, 30, 9}, nullptr, nullptr), 0);
  EXPECT_EQ(tree.Search({0, 0, 30, 30}, [](CInstance*, int32_t, void*) { return false; }, nullptr), 1);
}

// The order of hits is what scripts see as the order of collision events, and it follows the tree's
// shape: however the tree is kept in memory, the same changes must give the same hits in the same
// order. The fingerprint was taken from the tree as first built.
TEST(CollisionTree, TheSameChangesGiveTheSameHitsInTheSameOrder) {
  // Moves of 32 x 32 boxes in a crowded square, each a removal and an insertion as the pass makes
  // them, with searches in between; every hit (address and id, in order) goes into the fingerprint.
  RTree tree;
  Sequence next{7u};
  auto address = FakeAddress;
  std::vector<RTreeRect> boxes;
  for (int32_t i = 0; i < 400; i++) {
    int32_t x = next(640), y = next(640);
    boxes.push_back({x, y, x + 31, y + 31});
    tree.Insert(boxes[i], address(i), i);
  }
  uint64_t print = 1469598103934665603ull;
  auto fold = FoldHit;
  for (int32_t step = 0; step < 6000; step++) {
    int32_t i = next(400);
    RTreeRect& b = boxes[i];
    int32_t dx = next(9) - 4, dy = next(9) - 4;
    tree.Remove(b, address(i), true);
    b = {b.minX + dx, b.minY + dy, b.maxX + dx, b.maxY + dy};
    tree.Insert(b, address(i), i);
    tree.Search(boxes[next(400)], fold, &print);
  }
  tree.Search({-100, -100, 800, 800}, fold, &print);  // every entry, in the tree's order
  EXPECT_EQ(print, 0x3bc61eede6e1d9f3ull);
}

// The same, through the removals that do not simply find their entry: boxes of no width (the
// corner past the origin), a removal under a box the entry no longer has (found again only with the
// retry), one that finds nothing, and an address entered twice (an entry left behind by a failed
// removal, then the address entered anew), whose removals take the entries in the tree's order.
TEST(CollisionTree, RemovalsThatMissOrMeetTwinsKeepTheSameOrder) {
  RTree tree;
  Sequence next{11u};
  auto address = FakeAddress;
  std::vector<RTreeRect> boxes;
  for (int32_t i = 0; i < 300; i++) {
    int32_t x = next(400), y = next(400);
    int32_t w = i % 7 == 0 ? -1 : next(40);  // every seventh box has its max corner before its min
    boxes.push_back({x, y, x + w, y + next(40)});
    tree.Insert(boxes[i], address(i), i);
  }
  uint64_t print = 1469598103934665603ull;
  auto fold = FoldHit;
  auto mix = [&print](uint64_t v) { print = (print ^ v) * 1099511628211ull; };
  for (int32_t step = 0; step < 4000; step++) {
    int32_t i = next(300);
    RTreeRect& b = boxes[i];
    switch (next(6)) {
      case 0: {  // under a box it does not have; the retry alone may find it
        RTreeRect wrong = {b.minX + 500, b.minY + 500, b.maxX + 500, b.maxY + 500};
        bool retry = next(2) == 0;
        mix(tree.Remove(wrong, address(i), retry) ? 1 : 2);
        mix(tree.Remove(b, address(i), false) ? 3 : 4);
        tree.Insert(b, address(i), i);
        break;
      }
      case 1:  // a second entry for the address, under another box and id
        tree.Insert({b.minX + 3, b.minY - 2, b.maxX + 3, b.maxY - 2}, address(i), 1000 + i);
        break;
      case 2:  // an address the tree never held
        mix(tree.Remove(b, address(5000 + i), true) ? 5 : 6);
        break;
      default: {
        int32_t dx = next(21) - 10, dy = next(21) - 10;
        mix(tree.Remove(b, address(i), true) ? 7 : 8);
        b = {b.minX + dx, b.minY + dy, b.maxX + dx, b.maxY + dy};
        tree.Insert(b, address(i), i);
      }
    }
    tree.Search(boxes[next(300)], fold, &print);
    mix((uint64_t)tree.Count() << 8 | (uint64_t)tree.Height());
  }
  tree.Search({-1000, -1000, 2000, 2000}, fold, &print);
  EXPECT_EQ(print, 0x8e6f24acddb54f76ull);
}

// The choice of branch on the way down takes shortcuts for boxes held whole by a branch; every kind
// of box must still build the tree the arithmetic alone builds. Each case enters its boxes, moves
// them (a removal and an insertion each) and searches in between, every hit folded in as above;
// the fingerprints were taken from the tree before the shortcuts.
TEST(CollisionTree, EveryKindOfBoxBuildsTheSameTree) {
  struct Case {
    const char* name;
    uint32_t seed;
    RTreeRect (*box)(Sequence& next, int32_t i);
    uint64_t print;
  };
  const Case cases[] = {
      // Nested squares of a few sizes around a few centres: several branches hold a box, some of
      // equal area.
      {"nested", 17u,
       [](Sequence& next, int32_t) -> RTreeRect {
         int32_t cx = 100 * next(4), cy = 100 * next(4), half = 4 * (1 + next(12));
         return {cx - half, cy - half, cx + half, cy + half};
       },
       0xdcc69a7db8fa4937ull},
      // Lines and points on a few rows and columns beside squares: boxes of no width or height,
      // and covers of none, which a line may join without growing them.
      {"thin", 19u,
       [](Sequence& next, int32_t i) -> RTreeRect {
         int32_t x = next(300), y = next(300), line = 60 * next(5);
         switch (i % 4) {
           case 0: return {line, y, line, y + next(60)};
           case 1: return {x, line, x + next(60), line};
           case 2: return {line, line, line, line};
           default: return {x, y, x + 1 + next(60), y + 1 + next(60)};
         }
       },
       0x2609c215d850132dull},
      // Boxes turned inside out (max corner before min) among proper ones, some alike, so that a
      // cover may be turned inside out too and grow by less than nothing.
      {"inside out", 23u,
       [](Sequence& next, int32_t i) -> RTreeRect {
         int32_t x = 20 * next(10), y = 20 * next(10);
         if (i % 3 == 0) return {x + 40, y + 40, x, y};
         return {x, y, x + 1 + next(40), y + 1 + next(40)};
       },
       0x66e498ef86b529e8ull},
      // Far out and vast: areas past 2^53, where the double arithmetic rounds.
      {"vast", 29u,
       [](Sequence& next, int32_t) -> RTreeRect {
         int32_t x = (next(2) ? 1 : -1) * (1 << 20) * next(1000), y = (1 << 20) * next(1900) - (1 << 30);
         return {x, y, x + (1 << 16) * (1 + next(15000)), y + (1 << 16) * (1 + next(15000))};
       },
       0x6a0e41ab9d145d65ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RTree tree;
    Sequence next{c.seed};
    std::vector<RTreeRect> boxes;
    for (int32_t i = 0; i < 300; i++) {
      boxes.push_back(c.box(next, i));
      tree.Insert(boxes[i], FakeAddress(i), i);
    }
    uint64_t print = 1469598103934665603ull;
    for (int32_t step = 0; step < 3000; step++) {
      int32_t i = next(300);
      tree.Remove(boxes[i], FakeAddress(i), true);
      boxes[i] = c.box(next, i);
      tree.Insert(boxes[i], FakeAddress(i), i);
      tree.Search(boxes[next(300)], FoldHit, &print);
    }
    tree.Search({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, FoldHit, &print);
    print = (print ^ (uint64_t)tree.Height()) * 1099511628211ull;
    EXPECT_EQ(print, c.print);
  }
}

class FastCollisions : public RoomTest {
 protected:
  void SetUp() override {
    RoomTest::SetUp();
    g_Options.flags |= OPTION_FAST_COLLISIONS;
    InstanceServices services = Instance_GetServices();
    services.collisionMarkMoved = Collision_MarkMoved;
    Instance_SetServices(&services);
    Collision_Install();
    Collision_DeleteTree();
  }
  void TearDown() override {
    Collision_DeleteTree();
    Room_SetCollisionHooks(nullptr);
    InstanceServices services = Instance_GetServices();
    services.collisionMarkMoved = nullptr;
    Instance_SetServices(&services);
    g_Options.flags = 0;
    RoomTest::TearDown();
    // Leftovers of the lists name deleted instances; the id table tells them apart.
    HandleCollision();
  }
  std::vector<std::string> Pairs() {
    std::vector<std::string> p;
    for (const CollisionTrace& t : MotionTrace()) p.push_back(t.event + ":" + std::to_string(t.self) + ">" + std::to_string(t.other));
    return p;
  }
};

TEST_F(FastCollisions, TwoInstancesThatBothMovedMakeOnePair) {
  CInstance* player = Make(M_PLAYER, 0, 0);
  CInstance* wall = Make(M_WALL, 20, 0);
  HandleCollision();
  EXPECT_EQ(Pairs(), (std::vector<std::string>{"player-wall:" + std::to_string(player->id) + ">" +
                                                std::to_string(wall->id)}));
}

TEST_F(FastCollisions, AnInstanceThatDidNotMoveIsNotSearchedAgain) {
  Make(M_PLAYER, 0, 0);
  Make(M_WALL, 200, 0);
  HandleCollision();
  EXPECT_GT(Collision_TestCount(), 0);
  HandleCollision();
  EXPECT_EQ(Collision_TestCount(), 0);
  EXPECT_TRUE(MotionTrace().empty());
}

TEST_F(FastCollisions, AnOverlapThatStaysKeepsFiringThroughTheLinkedPartner) {
  Make(M_PLAYER, 0, 0);
  Make(M_WALL, 20, 0);
  for (int i = 0; i < 3; i++) HandleCollision();
  EXPECT_EQ(MotionTrace().size(), 3u);
}

TEST_F(FastCollisions, FindsTheSamePairsAsThePairListOnSeparatedOverlaps) {
  std::vector<CInstance*> made;
  for (int i = 0; i < 12; i++) {
    float x = (float)(i * 100);
    made.push_back(Make(M_PLAYER, x, 0));
    made.push_back(Make(i % 2 ? M_HEAP : M_WALL, x + 10, 5));
    made.push_back(Make(M_SAME, x, 300));
    made.push_back(Make(M_SAME, x + 4, 300));
  }
  HandleCollision();
  std::vector<std::string> fastList = Pairs();
  std::set<std::string> fast(fastList.begin(), fastList.end());
  MotionTrace().clear();
  g_Options.flags &= ~OPTION_FAST_COLLISIONS;
  HandleCollision();
  std::vector<std::string> plainList = Pairs();
  std::set<std::string> plain(plainList.begin(), plainList.end());
  // The pair list meets a same-object pair in both orders; the fast pass handles it once.
  EXPECT_EQ(fast, plain);
  EXPECT_EQ(fastList.size(), 12u + 12u * 2);  // one traced event per player pair, two per same-object pair
  EXPECT_EQ(plainList.size(), 12u + 12u * 4);
  g_Options.flags |= OPTION_FAST_COLLISIONS;
}

// The order of the collision events over many frames of a crowded room, where the pass meets every
// kind of pair: instances that both moved, partners linked in by an earlier collision, solid walls
// that put both back, heaps pushed by players, instances made and deleted between frames. However
// the pass and its tree are arranged in memory, the events and where they leave the instances must
// come out the same. The fingerprint was taken from the pass as first built.
TEST_F(FastCollisions, ACrowdedRoomGivesTheSameEventsInTheSameOrder) {
  InstanceServices services = Instance_GetServices();
  services.collisionRemove = Collision_RemoveInstance;
  Instance_SetServices(&services);
  Sequence next{23u};
  const int32_t kinds[] = {M_WALL, M_WALL, M_PLAYER, M_HEAP, M_SAME};
  std::vector<CInstance*> live;
  auto make = [&](int32_t i) {
    CInstance* inst = Make(kinds[i % 5], (float)next(400), (float)next(400));
    if (inst->object_index != M_WALL) {
      Motion_SetDirection(inst, (float)next(360));
      Motion_SetSpeed(inst, (float)(1 + next(3)));
    }
    live.push_back(inst);
  };
  for (int32_t i = 0; i < 250; i++) make(i);
  uint64_t print = 1469598103934665603ull;
  auto mix = [&print](uint64_t v) { print = (print ^ v) * 1099511628211ull; };
  for (int32_t frame = 0; frame < 60; frame++) {
    for (CInstance* inst : live) {
      inst->xprevious = inst->x;
      inst->yprevious = inst->y;
      float x = inst->x + inst->hspeed, y = inst->y + inst->vspeed;
      // Round the square, so the crowd stays as dense.
      if (x < 0) x += 400;
      if (x >= 400) x -= 400;
      if (y < 0) y += 400;
      if (y >= 400) y -= 400;
      inst->SetPosition(x, y);
    }
    HandleCollision();
    for (const CollisionTrace& t : MotionTrace()) {
      mix((uint64_t)t.event.size() << 48 | (uint64_t)(uint32_t)t.self << 20 | (uint32_t)(t.other - 100000));
      mix((uint64_t)(int64_t)(t.selfX * 8) ^ (uint64_t)(int64_t)(t.otherY * 8) << 24);
    }
    mix((uint64_t)Collision_TestCount() << 32 | (uint64_t)Collision_HitCount());
    MotionTrace().clear();
    // Every fifth frame two instances go and two come. (An instance deleted without telling the pass
    // leaves an entry whose fate depends on whether the allocator hands its address out again, so
    // every deletion here tells the pass.)
    if (frame % 5 == 4) {
      for (int32_t k = 0; k < 2; k++) {
        size_t at = (size_t)next((uint32_t)live.size());
        CurrentRoom->RemoveInstance(live[at]);
        live.erase(live.begin() + (ptrdiff_t)at);
      }
      make(frame);
      make(frame + 1);
    }
  }
  for (CInstance* inst : live) mix((uint64_t)(int64_t)(inst->x * 8) << 32 ^ (uint64_t)(int64_t)(inst->y * 8));
  EXPECT_EQ(print, 0x7e9ad14873f1cdb8ull);
  services.collisionRemove = nullptr;
  Instance_SetServices(&services);
}

TEST_F(FastCollisions, DeletedInstancesLeaveNoTraceThatIsFollowed) {
  CInstance* player = Make(M_PLAYER, 0, 0);
  CInstance* wall = Make(M_WALL, 20, 0);
  HandleCollision();
  MotionTrace().clear();
  CurrentRoom->RemoveInstance(wall);  // deleted without telling the pass
  player->SetPosition(1, 0);
  HandleCollision();
  EXPECT_TRUE(MotionTrace().empty());
  EXPECT_FALSE(F_PositionMeeting(player, nullptr, 25, 5, M_WALL));
}

// A room that keeps making and deleting instances must not fill the tree with dead entries.
TEST_F(FastCollisions, DeletedInstancesLeaveTheTree) {
  InstanceServices services = Instance_GetServices();
  services.collisionRemove = Collision_RemoveInstance;
  Instance_SetServices(&services);
  std::vector<CInstance*> walls;
  for (int i = 0; i < 300; i++) walls.push_back(Make(M_WALL, (float)(i % 20) * 40, (float)(i / 20) * 40));
  HandleCollision();
  const int32_t everywhere[4] = {-1000, -1000, 10000, 10000};
  EXPECT_EQ(Collision_SearchTree(everywhere, [](CInstance*, void*) { return true; }, nullptr), 300);
  for (int i = 0; i < 300; i += 3) CurrentRoom->RemoveInstance(walls[i]);
  for (int i = 0; i < 300; i += 3) walls[i] = nullptr;
  std::vector<CInstance*> found;
  EXPECT_EQ(Collision_SearchTree(everywhere, [](CInstance* inst, void* c) {
              static_cast<std::vector<CInstance*>*>(c)->push_back(inst);
              return true;
            }, &found), 200);
  std::set<CInstance*> expected;
  for (CInstance* w : walls)
    if (w) expected.insert(w);
  EXPECT_EQ(std::set<CInstance*>(found.begin(), found.end()), expected);
  services.collisionRemove = nullptr;
  Instance_SetServices(&services);
}

TEST_F(FastCollisions, ANewRoomGetsANewTree) {
  Make(M_WALL, 0, 0);
  HandleCollision();
  ASSERT_TRUE(Collision_TreeActive());
  CRoom* first = CurrentRoom;
  CurrentRoom = new CRoom();
  EXPECT_FALSE(F_PositionMeeting(nullptr, nullptr, 5, 5, -3));  // the old room's wall is not here
  CInstance* other = Make(M_WALL, 100, 100);
  EXPECT_TRUE(F_PositionMeeting(nullptr, nullptr, 105, 105, -3));
  (void)other;
  delete CurrentRoom;
  CurrentRoom = first;
}

TEST_F(FastCollisions, PositionMeetingOnTheTreeTakesTheWholeNumberPoint) {
  Make(M_WALL, 0, 0);
  HandleCollision();  // makes the tree
  // -0.5 truncates to 0, on the box's left edge; the linear search tests -0.5 itself.
  EXPECT_TRUE(F_PositionMeeting(nullptr, nullptr, -0.5f, 5, -3));
  g_Options.flags &= ~OPTION_FAST_COLLISIONS;
  EXPECT_FALSE(F_PositionMeeting(nullptr, nullptr, -0.5f, 5, -3));
  g_Options.flags |= OPTION_FAST_COLLISIONS;
}

}  // namespace
