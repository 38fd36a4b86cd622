// The hundred authored levels: each validates and becomes its room, its committed solutions replay to
// a pass with the pushes and moves the solver's table of measures states, the difficulty rules hold
// over that table, and no two levels are near copies. The heavy solving is the offline tool's
// (`kq_level_solver --write`); here the small levels are solved again to check the table's figures.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tools/gamedata_builder/level_room.h"
#include "tools/level_solver/level_files.h"
#include "tools/level_solver/measures.h"
#include "tools/level_solver/room_tiles.h"
#include "tools/level_solver/solver.h"

using namespace level;

namespace {

std::string LevelsFolder() {
  const char* src = std::getenv("KQ_SOURCE_DIR");
  return std::string(src ? src : ".") + "/content/levels";
}

const std::map<int, Measures>& Table() {
  static const std::map<int, Measures> table = [] {
    std::map<int, Measures> t;
    std::string text, error;
    EXPECT_TRUE(ReadTextFile(LevelsFolder() + "/" + kMeasuresFile, &text)) << "no " << kMeasuresFile;
    EXPECT_TRUE(ParseMeasures(text, &t, &error)) << error;
    return t;
  }();
  return table;
}

Level Load(int n) {
  Level lv;
  std::string error;
  EXPECT_TRUE(LoadLevel(LevelsFolder(), n, &lv, &error)) << error;
  return lv;
}

}  // namespace

class World : public ::testing::TestWithParam<int> {};

TEST_P(World, EveryLevelValidatesBecomesItsRoomAndReplaysItsSolutionsAsTheTableSays) {
  int world = GetParam();
  for (int n = (world - 1) * 20 + 1; n <= world * 20; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    Level lv = Load(n);
    for (const std::string& e : Validate(lv)) ADD_FAILURE() << e;
    RoomDescription room;
    int nextId = 0;
    std::string error;
    EXPECT_TRUE(LevelToRoom(lv, 100000, &room, &nextId, &error)) << error;
    std::string text;
    Solutions committed;
    std::string path = LevelsFolder() + "/" + SolutionFileName(n);
    if (!ReadTextFile(path, &text) || !ParseSolutions(text, &committed, &error)) {
      ADD_FAILURE() << "no readable " << path << " " << error;
      continue;
    }
    for (const std::string& e : CheckAgainstTable(lv, committed, Table())) ADD_FAILURE() << e;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, World, ::testing::Values(1, 2, 3, 4, 5));

// World 1 teaches, the heaps interact from world 2 on, each world opens at least as hard as the middle
// of the one before, level 100 is the hardest, rooms and corridors, both players push.
TEST(Levels, TheDifficultyRulesHoldOverTheSolversTable) {
  for (const std::string& e : CheckDifficultyRules(Table())) ADD_FAILURE() << e;
}

// The table's fewest pushes are the solver's: the levels it solves in a moment are solved again.
TEST(Levels, TheSmallLevelsFewestPushesAreTheSolversOwn) {
  int solved = 0;
  for (const auto& [n, m] : Table()) {
    if (m.states > 3000) continue;
    Level lv = Load(n);
    SolveResult r = Solve(lv, SolveOptions{});
    ASSERT_EQ(r.outcome, SolveResult::kSolved) << "level " << n << ": " << r.message;
    EXPECT_TRUE(r.fewestPushes);
    EXPECT_EQ(r.pushes, m.pushes) << "level " << n;
    EXPECT_EQ(r.statesSeen, m.states) << "level " << n;
    ++solved;
  }
  EXPECT_GE(solved, 20);
}

TEST(Levels, NoTwoLevelsAreWithinFifteenCellsOfEachOther) {
  std::vector<std::string> grids;
  for (int n = 1; n <= 100; ++n) grids.push_back(FormatGrid(Load(n)));
  for (size_t a = 0; a < grids.size(); ++a)
    for (size_t b = a + 1; b < grids.size(); ++b) {
      int differ = 0;
      for (size_t i = 0; i < grids[a].size(); ++i) differ += grids[a][i] != grids[b][i];
      EXPECT_GT(differ, 15) << "levels " << a + 1 << " and " << b + 1 << " differ in " << differ << " cells";
    }
}

TEST(Levels, TheRoomPlacesPlayerOneBeforeEveryCodeInstanceAndTheFixedPieces) {
  for (int n : {1, 2, 27, 34, 74, 100}) {
    Level lv = Load(n);
    RoomDescription room;
    int nextId = 0;
    std::string error;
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
        EXPECT_EQ(in.creationCode, n == 2 ? ""
                                          : "kql_RoomCC_room_level" + std::to_string(n) + "_" +
                                                std::to_string(733 + 2 * n) + "_Create");
      }
      if (in.object == "oPortaoFechado") {
        EXPECT_EQ(in.x, 416);
        EXPECT_EQ(in.y, n == 27 ? 104 : 52);
      }
    }
    for (const char* one :
         {"oPlayerArrows", "oControl", "oClock", "oFinal", "oPortaoFechado", "oPause", "oMusica"})
      EXPECT_EQ(count[one], 1) << one << " in level " << n;
    EXPECT_EQ(count["oMonte"], static_cast<int>(lv.heaps.size()));
    EXPECT_EQ(count[GoalPairOf(n) == 1 ? "oFechado" : "oFechado2"], static_cast<int>(lv.heaps.size()));
    // The world's interior obstacles stand on the walls the converter picks, and only there.
    std::vector<std::string> kinds = InteriorObstaclesOf(n);
    std::vector<int> cells = InteriorObstacleCells(lv);
    int obstacles = 0;
    for (const InstanceDescription& in : room.instances)
      if (std::find(kinds.begin(), kinds.end(), in.object) != kinds.end()) {
        ++obstacles;
        int cell = CellOf(in.x / 52, in.y / 52);
        EXPECT_TRUE(lv.wall[cell]) << in.object << " off a wall in level " << n;
      }
    EXPECT_EQ(obstacles, static_cast<int>(cells.size())) << "level " << n;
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
      bool wallTile =
          it != at.end() &&
          (it->second->top / kTileSlot) * kTileColumns + it->second->left / kTileSlot < kWallTiles;
      if (lv.wall[c]) {
        EXPECT_TRUE(wallTile) << "level " << n << ": the wall at column " << col << ", row " << row
                              << " is not drawn";
        if (it == at.end()) continue;
        TileRect want =
            WallTileRect(WallShapeIndex(ReduceWallMask(WallMask(lv, col, row))), VariantOf(col, row));
        EXPECT_EQ(it->second->left, want.left);
        EXPECT_EQ(it->second->top, want.top);
      } else {
        EXPECT_FALSE(wallTile) << "level " << n << ": a wall tile on the floor at column " << col << ", row "
                               << row;
        bool shaded = row > 0 && lv.wall[CellOf(col, row - 1)];
        EXPECT_EQ(it != at.end(), shaded) << "level " << n << ": column " << col << ", row " << row;
      }
    }
  }
}
