// The fast-collision option: the tree of boxes against a brute-force search, the pass that only
// searches from instances that moved, entries of deleted instances, a change of room, and
// position_meeting's whole-number point on the tree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime_error.h"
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
#include "tests/support/builtin_call.h"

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
// A coordinate moved by a small step: a box at the end of the range stays there rather than wrapping
// round.
int32_t Shift(int32_t v, int32_t d) {
  return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
}

// What a search meets must be every entry whose box overlaps the query, edges included, each once.
struct Model {
  std::vector<RTreeRect> boxes;
  std::vector<bool> present;
  std::vector<int32_t> ids;
  std::vector<int32_t> Expected(const RTreeRect& q) const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < boxes.size(); i++) {
      const RTreeRect& r = boxes[i];
      if (present[i] && r.minX <= q.maxX && q.minX <= r.maxX && r.minY <= q.maxY && q.minY <= r.maxY)
        out.push_back((int32_t)i);
    }
    return out;
  }
};

struct Met {
  std::vector<std::pair<CInstance*, int32_t>> hits;
};

bool CollectHit(CInstance* inst, int32_t id, void* c) {
  static_cast<Met*>(c)->hits.push_back({inst, id});
  return true;
}

// Searches the tree with the query and compares the hits with the model: the same entries (by
// address, with their ids), none twice, and the count the search answers.
void ExpectSearch(RTree& tree, const Model& model, const RTreeRect& q) {
  Met met;
  int32_t count = tree.Search(q, CollectHit, &met);
  std::vector<std::pair<CInstance*, int32_t>> expected;
  for (int32_t i : model.Expected(q)) expected.push_back({FakeAddress(i), model.ids[i]});
  std::vector<std::pair<CInstance*, int32_t>> got = met.hits;
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected) << "query " << q.minX << "," << q.minY << " " << q.maxX << "," << q.maxY;
  EXPECT_EQ(count, (int32_t)expected.size());
}

TEST(CollisionTree, SearchFindsEveryOverlappingEntryAfterInsertsAndRemovals) {
  RTree tree;
  Model model;
  Sequence next{3u};
  for (int32_t i = 0; i < 600; i++) {
    int32_t x = next(1000), y = next(1000);
    model.boxes.push_back({x, y, x + next(40), y + next(40)});
    model.present.push_back(true);
    model.ids.push_back(100000 + i);
    tree.Enter(model.boxes.back(), FakeAddress(i), 100000 + i);
  }
  for (int32_t i = 0; i < 600; i += 2) {
    EXPECT_FALSE(tree.Remove(FakeAddress(i)));
    model.present[i] = false;
  }
  EXPECT_TRUE(tree.Remove(FakeAddress(0)));     // gone already
  EXPECT_TRUE(tree.Remove(FakeAddress(5000)));  // never there
  EXPECT_EQ(tree.Count(), 300);
  EXPECT_GT(tree.Height(), 0);
  for (int32_t q = 0; q < 200; q++) {
    int32_t x = next(1000), y = next(1000);
    ExpectSearch(tree, model, {x, y, x + next(80), y + next(80)});
  }
}

TEST(CollisionTree, BoxesThatOnlyTouchOverlapAndAStopEndsTheSearch) {
  RTree tree;
  CInstance* a = reinterpret_cast<CInstance*>(64);
  CInstance* b = reinterpret_cast<CInstance*>(128);
  tree.Enter({0, 0, 10, 10}, a, 1);
  tree.Enter({10, 10, 20, 20}, b, 2);
  std::vector<CInstance*> found;
  EXPECT_EQ(tree.Search({10, 10, 10, 10}, Collect, &found), 2);
  EXPECT_EQ(tree.Search({11, 0, 30, 9}, nullptr, nullptr), 0);
  EXPECT_EQ(tree.Search({20, 20, 30, 30}, nullptr, nullptr), 1);  // b's corner
  EXPECT_EQ(tree.Search({-5, 10, 0, 30}, nullptr, nullptr), 1);   // a's bottom left corner
  EXPECT_EQ(tree.Search(
                {0, 0, 30, 30}, [](CInstance*, int32_t, void*) { return false; }, nullptr),
            1);
}

// Every kind of box, under every kind of change the pass makes: single moves with searches in
// between (changed in place), many moves at once (the tree built anew), removals, addresses
// entered again, and an address entered anew under another id (which its entry takes). Every
// search is held against the model.
TEST(CollisionTree, EveryKindOfBoxIsFoundUnderEveryKindOfChange) {
  struct Case {
    const char* name;
    uint32_t seed;
    RTreeRect (*box)(Sequence& next, int32_t i);
  };
  const Case cases[] = {
      // 32 x 32 boxes in a crowded square, as the pass moves them.
      {"crowded", 7u,
       [](Sequence& next, int32_t) -> RTreeRect {
         int32_t x = next(640), y = next(640);
         return {x, y, x + 31, y + 31};
       }},
      // Nested squares of a few sizes around a few centres, some alike.
      {"nested", 17u,
       [](Sequence& next, int32_t) -> RTreeRect {
         int32_t cx = 100 * next(4), cy = 100 * next(4), half = 4 * (1 + next(12));
         return {cx - half, cy - half, cx + half, cy + half};
       }},
      // Lines and points on a few rows and columns beside squares: boxes of no width or height.
      {"thin", 19u,
       [](Sequence& next, int32_t i) -> RTreeRect {
         int32_t x = next(300), y = next(300), line = 60 * next(5);
         switch (i % 4) {
           case 0: return {line, y, line, y + next(60)};
           case 1: return {x, line, x + next(60), line};
           case 2: return {line, line, line, line};
           default: return {x, y, x + 1 + next(60), y + 1 + next(60)};
         }
       }},
      // Boxes turned inside out (max corner before min) among proper ones.
      {"inside out", 23u,
       [](Sequence& next, int32_t i) -> RTreeRect {
         int32_t x = 20 * next(10), y = 20 * next(10);
         if (i % 3 == 0) return {x + 40, y + 40, x, y};
         return {x, y, x + 1 + next(40), y + 1 + next(40)};
       }},
      // Far out and vast, up to the ends of the range.
      {"vast", 29u,
       [](Sequence& next, int32_t i) -> RTreeRect {
         if (i % 50 == 0) return {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
         if (i % 50 == 1) return {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
         int32_t x = (next(2) ? 1 : -1) * (1 << 20) * next(1000), y = (1 << 20) * next(1900) - (1 << 30);
         return {x, y, x + (1 << 16) * (1 + next(15000)), y + (1 << 16) * (1 + next(15000))};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RTree tree;
    Model model;
    Sequence next{c.seed};
    const int32_t n = 300;
    for (int32_t i = 0; i < n; i++) {
      model.boxes.push_back(c.box(next, i));
      model.present.push_back(true);
      model.ids.push_back(i);
      tree.Enter(model.boxes[i], FakeAddress(i), i);
    }
    auto someBox = [&]() { return model.boxes[next(n)]; };
    for (int32_t step = 0; step < 1500; step++) {
      int32_t i = next(n);
      switch (next(8)) {
        case 0:  // out, or back in
          if (model.present[i]) {
            EXPECT_FALSE(tree.Remove(FakeAddress(i)));
            model.present[i] = false;
          } else {
            model.present[i] = true;
            tree.Enter(model.boxes[i], FakeAddress(i), model.ids[i]);
          }
          break;
        case 1:  // a new instance at the address: another id
          model.ids[i] += 1000;
          model.present[i] = true;
          tree.Enter(model.boxes[i], FakeAddress(i), model.ids[i]);
          break;
        case 2:  // bursts: a third of the boxes change at once, a few times in a row (the builds
                 // after the first merge the changes into the last one's leaves)
          for (int32_t burst = 0; burst < 3; burst++) {
            for (int32_t k = 0; k < n / 3; k++) {
              int32_t j = next(n);
              if (next(4) == 0) {
                model.boxes[j] = c.box(next, j);
              } else {
                RTreeRect& b = model.boxes[j];
                int32_t dx = next(9) - 4, dy = next(9) - 4;
                b = {Shift(b.minX, dx), Shift(b.minY, dy), Shift(b.maxX, dx), Shift(b.maxY, dy)};
              }
              if (next(10) == 0) model.present[j] = !model.present[j];
              if (!model.present[j])
                tree.Remove(FakeAddress(j));
              else
                tree.Enter(model.boxes[j], FakeAddress(j), model.ids[j]);
            }
            ExpectSearch(tree, model, someBox());
          }
          break;
        default: {  // a small move, or a new box now and then
          RTreeRect& b = model.boxes[i];
          if (next(10) == 0) {
            b = c.box(next, i);
          } else {
            int32_t dx = next(9) - 4, dy = next(9) - 4;
            b = {Shift(b.minX, dx), Shift(b.minY, dy), Shift(b.maxX, dx), Shift(b.maxY, dy)};
          }
          if (model.present[i]) tree.Enter(b, FakeAddress(i), model.ids[i]);
        }
      }
      ExpectSearch(tree, model, someBox());
      if (::testing::Test::HasFailure()) return;
    }
    ExpectSearch(tree, model, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    EXPECT_EQ(tree.Count(), (int32_t)std::count(model.present.begin(), model.present.end(), true));
  }
}

// The order of hits is the tree's, set by the changes made: the same changes at other addresses
// (as another run of the program would have them) give the same hits in the same order.
TEST(CollisionTree, TheOrderOfHitsDoesNotHangOnAddresses) {
  auto run = [](CInstance* (*address)(int32_t)) {
    RTree tree;
    Sequence next{31u};
    std::vector<RTreeRect> boxes;
    std::vector<int32_t> order;
    auto fold = [](CInstance*, int32_t id, void* c) {
      static_cast<std::vector<int32_t>*>(c)->push_back(id);
      return true;
    };
    for (int32_t i = 0; i < 500; i++) {
      int32_t x = next(800), y = next(800);
      boxes.push_back({x, y, x + 31, y + 31});
      tree.Enter(boxes[i], address(i), i);
    }
    for (int32_t step = 0; step < 3000; step++) {
      int32_t i = next(500);
      if (next(20) == 0) {
        tree.Remove(address(i));
      } else {
        RTreeRect& b = boxes[i];
        int32_t dx = next(9) - 4, dy = next(9) - 4;
        b = {b.minX + dx, b.minY + dy, b.maxX + dx, b.maxY + dy};
        tree.Enter(b, address(i), i);
      }
      if (step % 500 == 499)  // many at once
        for (int32_t j = 0; j < 500; j += 2) tree.Enter(boxes[j], address(j), j);
      tree.Search(boxes[next(500)], fold, &order);
      order.push_back(-tree.Height());
    }
    tree.Search({-100, -100, 900, 900}, fold, &order);
    return order;
  };
  std::vector<int32_t> first = run(FakeAddress);
  std::vector<int32_t> second = run([](int32_t i) { return FakeAddress(100000 - 37 * i); });
  EXPECT_EQ(first, second);
  EXPECT_GT(first.size(), 3000u);
}

// The pass searches for all moved instances at once: each query must meet what its own search
// meets, in the same order, however many queries go together, on trees of one leaf and of many
// levels, with queries far outside, alike, or covering everything.
TEST(CollisionTree, SearchingManyAtOnceMeetsWhatEachSearchMeets) {
  struct Case {
    const char* name;
    int32_t entries, queries;
  };
  const Case cases[] = {
      {"one leaf", 9, 5}, {"a few levels", 700, 40}, {"many queries", 3000, 1200}, {"empty", 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RTree tree;
    Sequence next{53u};
    std::vector<RTreeRect> boxes;
    for (int32_t i = 0; i < c.entries; i++) {
      int32_t x = next(2000), y = next(2000);
      boxes.push_back(i % 97 == 0 ? RTreeRect{x, y, x - 5, y + 40}
                                  : RTreeRect{x, y, x + 1 + next(60), y + 1 + next(60)});
      tree.Enter(boxes[i], FakeAddress(i), i);
    }
    std::vector<RTreeRect> queries;
    for (int32_t q = 0; q < c.queries; q++) {
      int32_t x = next(2200) - 100, y = next(2200) - 100;
      switch (q % 11) {
        case 0: queries.push_back({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}); break;
        case 1: queries.push_back({5000, 5000, 5100, 5100}); break;  // outside everything
        case 2: queries.push_back(queries.empty() ? RTreeRect{0, 0, 10, 10} : queries[q / 2]); break;
        default: queries.push_back({x, y, x + next(70), y + next(70)});
      }
    }
    // Fresh; after one change (made in place); after many (the tree built anew); with new ids at
    // old addresses and removals among them.
    std::vector<int32_t> ids(c.entries);
    for (int32_t i = 0; i < c.entries; i++) ids[i] = i;
    for (int32_t round = 0; round < 4; round++) {
      SCOPED_TRACE(round);
      // A sixteenth at once stays below the share that builds the tree anew.
      int32_t changes = round == 0 || c.entries == 0 ? 0 : (round == 1 ? 1 + c.entries / 16 : c.entries / 3);
      for (int32_t k = 0; k < changes; k++) {
        int32_t i = next((uint32_t)c.entries);
        int32_t x = next(2000), y = next(2000);
        switch (next(5)) {
          case 0: tree.Remove(FakeAddress(i)); break;
          case 1:  // a new instance at the address, where the old one was
            ids[i] += 10000;
            tree.Enter(boxes[i], FakeAddress(i), ids[i]);
            break;
          case 2: ids[i] += 10000; [[fallthrough]];
          default:
            boxes[i] = {x, y, x + 1 + next(60), y + 1 + next(60)};
            tree.Enter(boxes[i], FakeAddress(i), ids[i]);
        }
      }
      std::vector<std::vector<std::pair<CInstance*, int32_t>>> alone(queries.size()),
          together(queries.size());
      for (size_t q = 0; q < queries.size(); q++)
        tree.Search(
            queries[q],
            [](CInstance* inst, int32_t id, void* out) {
              static_cast<std::vector<std::pair<CInstance*, int32_t>>*>(out)->push_back({inst, id});
              return true;
            },
            &alone[q]);
      const RTree::ManyHandler collect = {
          [](int32_t q, CInstance* inst, int32_t id, void* out) {
            (*static_cast<std::vector<std::vector<std::pair<CInstance*, int32_t>>>*>(out))[q].push_back(
                {inst, id});
          },
          nullptr, nullptr, &together};
      tree.SearchMany(queries.data(), (int32_t)queries.size(), collect);
      EXPECT_EQ(together, alone);
      // With a call after each query: every query once, in order, after its own hits and before the
      // next query's (an empty tree too).
      std::vector<int32_t> log, expected;
      for (size_t q = 0; q < queries.size(); q++) {
        expected.insert(expected.end(), alone[q].size(), (int32_t)q);
        expected.push_back(-1 - (int32_t)q);
      }
      const RTree::ManyHandler handler = {
          [](int32_t q, CInstance*, int32_t, void* out) {
            static_cast<std::vector<int32_t>*>(out)->push_back(q);
          },
          [](int32_t q, void* out) { static_cast<std::vector<int32_t>*>(out)->push_back(-1 - q); }, nullptr,
          &log};
      tree.SearchMany(queries.data(), (int32_t)queries.size(), handler);
      EXPECT_EQ(log, expected);
    }
  }
}

// A hit may change the tree (a callback that works out a box enters it): the search goes on over
// the tree as it found it, and the next search sees the change.
TEST(CollisionTree, AChangeMadeFromAHitWaitsForTheNextSearch) {
  RTree tree;
  for (int32_t i = 0; i < 100; i++) tree.Enter({i * 10, 0, i * 10 + 5, 5}, FakeAddress(i), i);
  struct Context {
    RTree* tree;
    std::vector<int32_t> ids;
  } context = {&tree, {}};
  int32_t hits = tree.Search(
      {0, 0, 1000, 5},
      [](CInstance*, int32_t id, void* c) {
        Context* ctx = static_cast<Context*>(c);
        ctx->ids.push_back(id);
        if (id == 10) {
          ctx->tree->Remove(FakeAddress(11));                                   // gone before it is met
          ctx->tree->Enter({0, 100, 5, 105}, FakeAddress(12), 12);              // moved away
          ctx->tree->Enter({0, 0, 5, 5}, FakeAddress(500), 500);                // new
          EXPECT_EQ(ctx->tree->Search({0, 0, 1000, 5}, nullptr, nullptr), 99);  // the tree as found
        }
        return true;
      },
      &context);
  EXPECT_EQ(hits, 99);
  std::set<int32_t> ids(context.ids.begin(), context.ids.end());
  EXPECT_EQ(ids.size(), context.ids.size());
  EXPECT_EQ(ids.count(11), 0u);
  EXPECT_EQ(tree.Search({0, 0, 1000, 5}, nullptr, nullptr), 99);  // 11 and 12 gone, 500 new
  EXPECT_EQ(tree.Search({0, 100, 5, 105}, nullptr, nullptr), 1);
  EXPECT_EQ(tree.Count(), 100);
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
    for (const CollisionTrace& t : MotionTrace())
      p.push_back(t.event + ":" + std::to_string(t.self) + ">" + std::to_string(t.other));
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

// Candidates go mover by mover in the moved list's order, and each pair is handled once, from the
// side that searched first, with the searcher's event first. The order of one mover's partners is
// the tree's; the next pass follows it, since the partners join the moved list as they are handled.
TEST_F(FastCollisions, PairsComeMoverByMoverInTheMovedListsOrder) {
  // Made in this order, so they join the moved list in it: a meets b, c and d (16 x 16 boxes about
  // their positions; d narrowed, so that b, c and d stay apart), e meets f.
  CInstance* a = Make(M_SAME, 0, 0);
  CInstance* b = Make(M_SAME, 15, 0);
  CInstance* c = Make(M_SAME, -15, 0);
  CInstance* d = Make(M_SAME, 0, -15);
  d->SetImageXScale(0.25f);
  CInstance* e = Make(M_SAME, 300, 0);
  CInstance* f = Make(M_SAME, 300, 15);
  auto pair = [](CInstance* self, CInstance* other) {
    return "same-same:" + std::to_string(self->id) + ">" + std::to_string(other->id);
  };
  auto partner = [&](const std::string& event) {
    for (CInstance* x : {b, c, d})
      if (event == pair(a, x)) return x;
    return (CInstance*)nullptr;
  };
  HandleCollision();
  std::vector<std::string> events = Pairs();
  ASSERT_EQ(events.size(), 8u);
  std::vector<CInstance*> partners;
  for (size_t k = 0; k < 6; k += 2) {
    CInstance* x = partner(events[k]);
    ASSERT_NE(x, nullptr) << events[k];
    EXPECT_EQ(events[k + 1], pair(x, a));
    partners.push_back(x);
  }
  EXPECT_EQ(std::set<CInstance*>(partners.begin(), partners.end()), (std::set<CInstance*>{b, c, d}));
  EXPECT_EQ(events[6], pair(e, f));
  EXPECT_EQ(events[7], pair(f, e));
  // Nothing moves: the partners, linked in as they were handled, search in that order.
  MotionTrace().clear();
  HandleCollision();
  std::vector<std::string> expected;
  for (CInstance* x : partners) {
    expected.push_back(pair(x, a));
    expected.push_back(pair(a, x));
  }
  expected.push_back(pair(f, e));
  expected.push_back(pair(e, f));
  EXPECT_EQ(Pairs(), expected);
}

// Same-object instances moving about a crowded square, where every instance moves every frame, so
// every overlap must be handled: each frame's pairs are exactly the overlapping ones (edges
// included), each once, both events in a row.
TEST_F(FastCollisions, EveryOverlapOfMovingInstancesIsHandledOnceAFrame) {
  Sequence next{41u};
  std::vector<CInstance*> live;
  std::vector<std::pair<int32_t, int32_t>> steps;  // whole numbers, never both 0: every frame a move
  for (int32_t i = 0; i < 300; i++) {
    live.push_back(Make(M_SAME, (float)next(300), (float)next(300)));
    int32_t dx = next(7) - 3, dy = next(7) - 3;
    steps.push_back({dx, dx == 0 && dy == 0 ? 1 : dy});
  }
  size_t total = 0;
  for (int32_t frame = 0; frame < 30; frame++) {
    for (size_t i = 0; i < live.size(); i++) {
      // Round the square, so the crowd stays as dense; whole numbers, so boxes touch exactly.
      float x = (float)(((int32_t)live[i]->x + steps[i].first + 300) % 300);
      float y = (float)(((int32_t)live[i]->y + steps[i].second + 300) % 300);
      live[i]->SetPosition(x, y);
    }
    HandleCollision();
    std::set<std::pair<int32_t, int32_t>> expected;
    for (size_t i = 0; i < live.size(); i++)
      for (size_t j = i + 1; j < live.size(); j++) {
        const int32_t *p = live[i]->bbox, *q = live[j]->bbox;
        if (p[0] <= q[2] && q[0] <= p[2] && p[1] <= q[3] && q[1] <= p[3])
          expected.insert({std::min(live[i]->id, live[j]->id), std::max(live[i]->id, live[j]->id)});
      }
    const std::vector<CollisionTrace>& trace = MotionTrace();
    ASSERT_EQ(trace.size() % 2, 0u);
    std::set<std::pair<int32_t, int32_t>> handled;
    for (size_t k = 0; k < trace.size(); k += 2) {
      EXPECT_EQ(trace[k].self, trace[k + 1].other);
      EXPECT_EQ(trace[k].other, trace[k + 1].self);
      EXPECT_TRUE(
          handled.insert({std::min(trace[k].self, trace[k].other), std::max(trace[k].self, trace[k].other)})
              .second)
          << "frame " << frame << ": " << trace[k].self << " and " << trace[k].other << " twice";
    }
    EXPECT_EQ(handled, expected) << "frame " << frame;
    total += handled.size();
    MotionTrace().clear();
  }
  EXPECT_GT(total, 300u);  // the square is crowded enough to test something
}

// Many frames of a crowded room, where the pass meets every kind of pair: instances that both
// moved, partners linked in by an earlier collision, solid walls that put both back, heaps pushed by
// players, instances made and deleted between frames. No pair is handled twice in a frame, and the
// room plays out the same at other addresses (as another run of the program would have it).
TEST_F(FastCollisions, ACrowdedRoomHandlesEachPairOnceAFrameTheSameOnEveryRun) {
  InstanceServices services = Instance_GetServices();
  services.collisionRemove = Collision_RemoveInstance;
  Instance_SetServices(&services);
  // Events and places of every frame, instances named by the order they were made in.
  auto run = [this]() {
    Sequence next{23u};
    const int32_t kinds[] = {M_WALL, M_WALL, M_PLAYER, M_HEAP, M_SAME};
    std::vector<CInstance*> live;
    std::map<int32_t, int32_t> made;  // id -> the order it was made in
    auto make = [&](int32_t i) {
      CInstance* inst = Make(kinds[i % 5], (float)next(400), (float)next(400));
      if (inst->object_index != M_WALL) {
        Motion_SetDirection(inst, (float)next(360));
        Motion_SetSpeed(inst, (float)(1 + next(3)));
      }
      made[inst->id] = (int32_t)made.size();
      live.push_back(inst);
    };
    for (int32_t i = 0; i < 250; i++) make(i);
    std::vector<std::string> story;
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
      std::set<std::pair<int32_t, int32_t>> sides;
      for (const CollisionTrace& t : MotionTrace()) {
        EXPECT_TRUE(sides.insert({t.self, t.other}).second)
            << "frame " << frame << ": " << t.event << " twice";
        char line[160];
        snprintf(line, sizeof line, "%d %s %d>%d %.3f,%.3f %.3f,%.3f", frame, t.event.c_str(), made[t.self],
                 made[t.other], t.selfX, t.selfY, t.otherX, t.otherY);
        story.push_back(line);
      }
      story.push_back(std::to_string(Collision_TestCount()) + " " + std::to_string(Collision_HitCount()));
      MotionTrace().clear();
      // Every fifth frame two instances go and two come.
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
    for (CInstance* inst : live) story.push_back(std::to_string(inst->x) + "," + std::to_string(inst->y));
    for (CInstance* inst : live) CurrentRoom->RemoveInstance(inst);
    return story;
  };
  std::vector<std::string> first = run();
  Collision_DeleteTree();
  // Instances of the second run take other places in memory.
  std::vector<std::unique_ptr<CInstance>> spacers;
  for (int32_t i = 0; i < 7; i++) spacers.emplace_back(new CInstance(0, 0, 900000 + i, M_PLAIN, false));
  std::vector<std::string> second = run();
  EXPECT_EQ(first, second);
  EXPECT_GT(first.size(), 1000u);
  services.collisionRemove = nullptr;
  Instance_SetServices(&services);
}

// position_meeting searches the tree for all instances and for an object with at least as many
// instances as the tree's root is high, and walks the object's instances below that; the tree takes
// the point in whole numbers, the walk as it is.
TEST_F(FastCollisions, PositionMeetingWalksObjectsWithFewerInstancesThanTheTreeIsHigh) {
  for (int32_t i = 0; i < 600; i++) Make(M_HEAP, (float)(1000 + (i % 30) * 40), (float)((i / 30) * 40));
  Make(M_WALL, 0, 0);
  HandleCollision();
  int32_t height = Collision_TreeHeight();
  ASSERT_GE(height, 2);
  std::vector<CInstance*> walls;
  for (int32_t count = 1; count <= height + 1; count++) {
    SCOPED_TRACE(count);
    // -0.5 truncates to 0, on the box's left edge; the walk tests -0.5 itself.
    EXPECT_EQ(F_PositionMeeting(nullptr, nullptr, -0.5f, 5, M_WALL), count >= height);
    EXPECT_TRUE(F_PositionMeeting(nullptr, nullptr, -0.5f, 5, -3));
    Make(M_WALL, 0, 0);
  }
  EXPECT_EQ(Collision_TreeHeight(), height);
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
  EXPECT_EQ(Collision_SearchTree(
                everywhere, [](CInstance*, void*) { return true; }, nullptr),
            300);
  for (int i = 0; i < 300; i += 3) CurrentRoom->RemoveInstance(walls[i]);
  for (int i = 0; i < 300; i += 3) walls[i] = nullptr;
  std::vector<CInstance*> found;
  EXPECT_EQ(Collision_SearchTree(
                everywhere,
                [](CInstance* inst, void* c) {
                  static_cast<std::vector<CInstance*>*>(c)->push_back(inst);
                  return true;
                },
                &found),
            200);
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

// position_meeting reads its point only once it knows how it searches: with the integer reader for
// the tree (which takes a numeric text), with the real reader for the walk (which refuses one), and
// not at all for an object that does not exist.
TEST_F(FastCollisions, PositionMeetingReadsThePointAsItsSearchTakesIt) {
  static std::vector<std::string> errors;
  errors.clear();
  ErrorReportFn oldReport =
      RuntimeError_SetReportHandler([](const char* text, bool) { errors.push_back(text); });
  ErrorEndFn oldEnd = RuntimeError_SetEndHandler([]() {});
  Make(M_WALL, 10, 0);  // a refused x reads 0, left of the wall
  HandleCollision();    // makes the tree
  const std::string refused = "position_meeting argument 1 incorrect type (string) expecting a Number (ZVGF)";
  struct Case {
    bool fast;
    int32_t target;
    bool meets;
    std::vector<std::string> errors;
  } cases[] = {
      {true, -3, true, {}},           // the tree: "15" reads as 15
      {true, 99, false, {}},          // no such object: nothing is read
      {false, -3, false, {refused}},  // the walk: a text is no real
      {false, 99, false, {refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.fast ? "fast, " : "linear, ") << c.target);
    if (c.fast)
      g_Options.flags |= OPTION_FAST_COLLISIONS;
    else
      g_Options.flags &= ~OPTION_FAST_COLLISIONS;
    errors.clear();
    RValue r = kqtest::CallValue("position_meeting", {Text("15"), Num(5), Num(c.target)});
    EXPECT_EQ(ValueKind(&r), VALUE_BOOL);
    EXPECT_EQ(r.real != 0, c.meets);
    ValueRelease(&r);
    std::vector<std::string> first;
    for (const std::string& e : errors) first.push_back(e.substr(0, e.find('\n')));
    EXPECT_EQ(first, c.errors);
  }
  g_Options.flags |= OPTION_FAST_COLLISIONS;
  RuntimeError_SetReportHandler(oldReport);
  RuntimeError_SetEndHandler(oldEnd);
}

}  // namespace
