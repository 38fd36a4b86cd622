// Every level of the game played through the real runner, headless, from its committed solution
// (content/levels/levelNNN.solution), for one player and for two: one session a mode plays the
// hundred levels in order over one save file, as a player would, going from each passed level to the
// next. Each level must end passed (in the two-player run with a heap pushed by each player), with
// SaveGame.sav holding it as passed and its play time, the total play time the sum of the levels'
// own, and the process's memory flat from the first level to the last. The frames run without drawing (the
// pictures are the playthrough's business).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "tests/e2e/game_e2e.h"
#include "tests/game/puzzle_play.h"
#include "tools/level_solver/level.h"

using namespace puzzle_play;

namespace {

constexpr int kLevels = 100;
constexpr int kRoomSpeed = 30;

struct Memory {
  long rssKiB = 0;
  size_t heapBytes = 0;  // the C library's heap in use
};

bool ReadLevel(int number, level::Level* out, std::string* error) {
  const char* root = std::getenv("KQ_SOURCE_DIR");
  char name[64];
  std::snprintf(name, sizeof name, "/content/levels/level%03d.txt", number);
  std::string text;
  if (!GameSession_ReadFile(std::string(root ? root : ".") + name, &text)) {
    *error = std::string("cannot read ") + name;
    return false;
  }
  return level::ParseLevel(text, out, error);
}

Cell CellOf(int cell) {
  if (cell == level::kNoCell) return Cell();
  return AtCell(level::ColOf(cell), level::RowOf(cell));
}

std::vector<std::pair<double, double>> HeapsOf(const std::vector<int>& cells) {
  std::vector<std::pair<double, double>> out;
  for (int cell : cells) out.push_back({level::ColOf(cell) * 52.0, level::RowOf(cell) * 52.0});
  std::sort(out.begin(), out.end());
  return out;
}

Memory MemoryNow() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) m.rssKiB = std::atol(line.c_str() + 6);
  m.heapBytes = mallinfo2().uordblks;
  return m;
}

void PlayEveryLevel(const std::string& which, const LevelSetup& setup) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(StartLevel(&game, 1, setup, &error)) << error;

  double totalSeconds = 0;
  std::vector<Memory> memory;  // after each level
  for (int level = 1; level <= kLevels; level++) {
    SCOPED_TRACE("level " + std::to_string(level) + " (" + which + ")");
    if (level > 1) {
      ASSERT_TRUE(game.GoTo(LevelRoom(level)));
    }
    ASSERT_EQ(game.Global("gameOver").Num(), 0);

    // The room as the level's text has it, and player two where the puzzle's rules put it (beside
    // player one, or nowhere in a level with no free cell there).
    level::Level lv;
    ASSERT_TRUE(ReadLevel(level, &lv, &error)) << error;
    level::State state = level::StartState(lv, which == "two");
    EXPECT_EQ(At(game, PlayerOne(game)), CellOf(state.p1));
    EXPECT_EQ(At(game, PlayerTwo(game)), CellOf(state.p2));
    EXPECT_EQ(Heaps(game), HeapsOf(state.heaps));

    const std::string moves = Solution(level, which);
    ASSERT_FALSE(moves.empty()) << "no committed solution";
    const int64_t start = game.FramesRun();
    // Move by move, as a player keys them: whose move shifted a heap in the game.
    int pushes[3] = {0, 0, 0};
    for (char m : moves) {
      const auto before = Heaps(game);
      Step(&game, KeyOf(m));
      if (Heaps(game) != before) pushes[m >= 'a' ? 1 : 2]++;
    }
    const int64_t frames = game.FramesRun() - start;
    if (which == "two") {
      EXPECT_GT(pushes[1], 0) << "player one pushes no heap";
      EXPECT_GT(pushes[2], 0) << "player two pushes no heap";
    }
    for (const std::string& line : game.TakeDebugLines())
      EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    // The heaps end where the rules put them.
    for (char m : moves) level::Step(lv, &state, m >= 'a' ? 1 : 2, level::DirOfMove(m));
    ASSERT_TRUE(state.passed) << "the committed solution does not pass the level by the rules";
    EXPECT_EQ(Heaps(game), HeapsOf(state.heaps));

    ASSERT_EQ(game.Global("gameOver").Num(), 1)
        << "the level is not passed after " << moves.size() << " moves";
    EXPECT_EQ(game.Count(obj::oFimFase), 1);
    EXPECT_EQ(game.Count(obj::oPlayerArrows) + game.Count(obj::oPlayerArrows2), 0) << "the players left";

    const e2e::Ini save = e2e::ParseIni(game.SaveGameText());
    EXPECT_EQ(e2e::IniValue(save, "Levels", "Level" + std::to_string(level)), "2.000000")
        << "passed in the save file";
    // The clock beats once a second of frames from the room's start; the level's time is the beats
    // before the exit.
    const double seconds = e2e::IniNumber(save, "Tempo", "room_level" + std::to_string(level));
    EXPECT_GE(seconds, double(frames / kRoomSpeed - 1)) << frames << " frames";
    EXPECT_LE(seconds, double(frames / kRoomSpeed + 1)) << frames << " frames";
    totalSeconds += seconds;
    const double total = e2e::IniNumber(save, "Tempo", "Total");
    EXPECT_EQ(total, totalSeconds) << "the total play time is the levels' times added up";
    EXPECT_EQ(e2e::IniNumber(save, "Tempo", "Horas") * 3600 + e2e::IniNumber(save, "Tempo", "Minutos") * 60 +
                  e2e::IniNumber(save, "Tempo", "Segundos"),
              total);
    memory.push_back(MemoryNow());
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Every level is still passed in the final file (no level's record lost on the way).
  const e2e::Ini save = e2e::ParseIni(game.SaveGameText());
  for (int level = 1; level <= kLevels; level++)
    EXPECT_EQ(e2e::IniValue(save, "Levels", "Level" + std::to_string(level)), "2.000000") << level;

  // Memory: the first level warms the pools and caches; from there to the last level the process
  // stays flat.
  for (int level : {1, 10, 20, 40, 60, 80, 100})
    std::printf("[ memory   ] %s: after level %3d: RSS %ld KiB, heap in use %zu KiB\n", which.c_str(), level,
                memory[level - 1].rssKiB, memory[level - 1].heapBytes / 1024);
  const long rssGrowth = memory.back().rssKiB - memory.front().rssKiB;
  const long heapGrowth = long(memory.back().heapBytes) - long(memory.front().heapBytes);
  std::printf("[ memory   ] %s: level 1 to level 100: RSS %+ld KiB, heap in use %+ld KiB; %lld frames\n",
              which.c_str(), rssGrowth, heapGrowth / 1024, (long long)game.FramesRun());
  // The save file grows by a few keys a level; anything the size of a room's instances a level
  // would pass these bounds many times over.
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer freed blocks wait in its quarantine before reuse and the heap counts
  // read zero, so neither figure says anything; its leak check at exit stands in for them.
  (void)heapGrowth;
  (void)rssGrowth;
#else
  EXPECT_LT(heapGrowth, 512 * 1024);
  EXPECT_LT(rssGrowth, 4 * 1024);
#endif
}

}  // namespace

TEST(GameLevels, EveryLevelPassedByOnePlayerFromItsSolution) {
  LevelSetup setup;
  PlayEveryLevel("one", setup);
}

TEST(GameLevels, EveryLevelPassedByTwoPlayersFromTheirSolution) {
  LevelSetup setup;
  setup.mode = "twoPlayersOne";
  PlayEveryLevel("two", setup);
}
