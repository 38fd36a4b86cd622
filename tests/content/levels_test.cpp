// The hundred authored levels: each validates, becomes its room, is solvable by player one alone and
// with player two spawned, and its committed solutions replay to a pass; difficulty rises by world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "tools/gamedata_builder/level_room.h"
#include "tools/level_solver/level_files.h"
#include "tools/level_solver/room_tiles.h"
#include "tools/level_solver/solver.h"

using namespace level;

namespace {

std::string LevelsFolder() {
  const char* src = std::getenv("KQ_SOURCE_DIR");
  return std::string(src ? src : ".") + "/content/levels";
}

struct Measured {
  int pushes = 0;
  uint64_t states = 0;
};

Measured CheckLevel(int n) {
  Measured m;
  Level lv;
  std::string error;
  if (!LoadLevel(LevelsFolder(), n, &lv, &error)) {
    ADD_FAILURE() << error;
    return m;
  }
  for (const std::string& e : Validate(lv)) ADD_FAILURE() << "level " << n << ": " << e;
  RoomDescription room;
  int nextId = 0;
  EXPECT_TRUE(LevelToRoom(lv, 100000, &room, &nextId, &error)) << error;
  SolveResult r[2];
  for (int two = 0; two < 2; ++two) {
    SolveOptions o;
    o.twoPlayers = two;
    r[two] = Solve(lv, o);
    EXPECT_EQ(r[two].outcome, SolveResult::kSolved) << "level " << n << (two ? " (two players): " : ": ")
                                                    << r[two].message;
  }
  std::string text;
  Solutions committed;
  std::string path = LevelsFolder() + "/" + SolutionFileName(n);
  if (!ReadTextFile(path, &text) || !ParseSolutions(text, &committed, &error)) {
    ADD_FAILURE() << "level " << n << ": no readable " << path << " " << error;
  } else {
    EXPECT_TRUE(Replay(lv, false, committed.one, &error)) << "level " << n << ", one player: " << error;
    EXPECT_TRUE(Replay(lv, true, committed.two, &error)) << "level " << n << ", two players: " << error;
  }
  m.pushes = r[0].pushes;
  m.states = r[0].statesSeen;
  return m;
}

}  // namespace

class World : public ::testing::TestWithParam<int> {};

TEST_P(World, EveryLevelValidatesAndIsSolvedByOneAndTwoPlayers) {
  int world = GetParam();
  for (int n = (world - 1) * 20 + 1; n <= world * 20; ++n) CheckLevel(n);
}

INSTANTIATE_TEST_SUITE_P(Levels, World, ::testing::Values(1, 2, 3, 4, 5));

TEST(Levels, DifficultyRisesFromWorldToWorldAndLevel100IsTheHardest) {
  // The solver's measures, as means over each world: pushes of the shortest solution, its moves, and
  // the search effort to find it (states, on a log scale).
  double pushes[6] = {}, moves[6] = {}, effort[6] = {};
  int hardest = 0, hardestPushes = -1;
  for (int n = 1; n <= 100; ++n) {
    Level lv;
    std::string error;
    ASSERT_TRUE(LoadLevel(LevelsFolder(), n, &lv, &error)) << error;
    SolveOptions o;
    SolveResult r = Solve(lv, o);
    ASSERT_EQ(r.outcome, SolveResult::kSolved) << n;
    pushes[WorldOf(n)] += r.pushes / 20.0;
    moves[WorldOf(n)] += r.moveCount / 20.0;
    effort[WorldOf(n)] += std::log1p(static_cast<double>(r.statesSeen)) / 20.0;
    if (r.pushes >= hardestPushes) hardestPushes = r.pushes, hardest = n;
  }
  for (int w = 2; w <= 5; ++w) {
    EXPECT_GT(pushes[w], pushes[w - 1]) << "world " << w;
    EXPECT_GT(moves[w], moves[w - 1]) << "world " << w;
    EXPECT_GT(effort[w], effort[w - 1]) << "world " << w;
  }
  EXPECT_EQ(hardest, 100);
}

TEST(Levels, TheRoomPlacesPlayerOneBeforeEveryCodeInstanceAndTheFixedPieces) {
  for (int n : {1, 2, 27, 34, 74, 100}) {
    Level lv;
    std::string error;
    ASSERT_TRUE(LoadLevel(LevelsFolder(), n, &lv, &error)) << error;
    RoomDescription room;
    int nextId = 0;
    ASSERT_TRUE(LevelToRoom(lv, 100000, &room, &nextId, &error)) << error;
    EXPECT_EQ(room.name, "room_level" + std::to_string(n));
    EXPECT_EQ(room.creationCode, "kql_Room_room_level" + std::to_string(n) + "_Create");
    EXPECT_EQ(nextId, 100000 + static_cast<int>(room.instances.size()));
    std::map<std::string, int> count;
    size_t player = room.instances.size();
    for (size_t i = 0; i < room.instances.size(); ++i) {
      const InstanceDescription& in = room.instances[i];
      ++count[in.object];
      if (in.object == "oPlayerArrows") {
        player = i;
        EXPECT_EQ(in.x, ColOf(lv.player) * 52);
        EXPECT_EQ(in.y, RowOf(lv.player) * 52);
        ASSERT_LT(i + 1, room.instances.size());
        EXPECT_EQ(room.instances[i + 1].object, "oControl");
      } else if (i < player) {
        // Only objects without Create code may come before player one.
        EXPECT_TRUE(in.object == "oWall" || in.object == "oMonte" || in.object == "oFechado" ||
                    in.object == "oFechado2")
            << in.object << " before player one in level " << n;
      }
      if (in.object == "oFinal") {
        EXPECT_EQ(in.x, 416);
        EXPECT_EQ(in.y, -52);
        EXPECT_EQ(in.creationCode, n == 2 ? "" : "kql_RoomCC_room_level" + std::to_string(n) + "_" +
                                                     std::to_string(733 + 2 * n) + "_Create");
      }
      if (in.object == "oPortaoFechado") {
        EXPECT_EQ(in.x, 416);
        EXPECT_EQ(in.y, n == 27 ? 104 : 52);
      }
    }
    for (const char* one : {"oPlayerArrows", "oControl", "oClock", "oFinal", "oPortaoFechado", "oPause", "oMusica"})
      EXPECT_EQ(count[one], 1) << one << " in level " << n;
    EXPECT_EQ(count["oMonte"], static_cast<int>(lv.heaps.size()));
    EXPECT_EQ(count[GoalPairOf(n) == 1 ? "oFechado" : "oFechado2"], static_cast<int>(lv.heaps.size()));
  }
}

// The room draws its world's floor and every wall cell itself (the wall object is invisible): the
// world's floor colour, its floor picture tiled in background slot 0, a wall tile on every wall cell of
// the visible room, a shadow tile under every wall above a floor cell, and the gate's posts.
TEST(Levels, TheRoomDrawsItsFloorAndEveryWallCell) {
  for (int n : {1, 27, 34, 55, 74, 100}) {
    Level lv;
    std::string error;
    ASSERT_TRUE(LoadLevel(LevelsFolder(), n, &lv, &error)) << error;
    RoomDescription room;
    int nextId = 0;
    ASSERT_TRUE(LevelToRoom(lv, 100000, &room, &nextId, &error)) << error;
    const int world = WorldOf(n);
    EXPECT_EQ(room.colour, FloorColourOf(world));
    EXPECT_EQ(room.showColour, 1u);
    EXPECT_EQ(room.backgrounds[0].visible, 1u);
    EXPECT_EQ(room.backgrounds[0].index, FloorBackground(world));
    EXPECT_EQ(room.backgrounds[0].tileX, 1u);
    EXPECT_EQ(room.backgrounds[0].tileY, 1u);
    std::map<int, const TileDescription*> at;  // cell -> its cell tile
    std::set<int> ids;
    int posts = 0;
    for (const TileDescription& t : room.tiles) {
      EXPECT_TRUE(ids.insert(t.id).second) << "tile id " << t.id << " twice in level " << n;
      EXPECT_EQ(t.background, TileSetBackground(world));
      EXPECT_GE(t.left, 0);
      EXPECT_LE(t.left + t.width, kTileSetWidth);
      EXPECT_LE(t.top + t.height, kTileSetHeight);
      if (t.depth == kPostsTileDepth) {
        ++posts;
        EXPECT_EQ(t.x, 7 * kCellSize);
        EXPECT_EQ(t.y, RowOf(lv.gate) * kCellSize);
        continue;
      }
      EXPECT_EQ(t.depth, kCellTileDepth);
      EXPECT_EQ(t.x % kCellSize, 0);
      EXPECT_EQ(t.y % kCellSize, 0);
      at[CellOf(t.x / kCellSize, t.y / kCellSize)] = &t;
    }
    EXPECT_EQ(posts, 1);
    for (int c = 0; c < kCells; ++c) {
      int col = ColOf(c), row = RowOf(c);
      auto it = at.find(c);
      bool wallTile = it != at.end() && (it->second->top / kTileSlot) * kTileColumns + it->second->left / kTileSlot < kWallTiles;
      if (lv.wall[c]) {
        EXPECT_TRUE(wallTile) << "level " << n << ": the wall at column " << col << ", row " << row << " is not drawn";
        if (it == at.end()) continue;
        TileRect want = WallTileRect(WallShapeIndex(ReduceWallMask(WallMask(lv, col, row))), VariantOf(col, row));
        EXPECT_EQ(it->second->left, want.left);
        EXPECT_EQ(it->second->top, want.top);
      } else {
        EXPECT_FALSE(wallTile) << "level " << n << ": a wall tile on the floor at column " << col << ", row " << row;
        bool shaded = row > 0 && lv.wall[CellOf(col, row - 1)];
        EXPECT_EQ(it != at.end(), shaded) << "level " << n << ": column " << col << ", row " << row;
      }
    }
  }
}
