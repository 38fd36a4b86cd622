// The game starts: the program and the in-process session reach the first room, the level rooms are
// where the rest of the game expects them, and the first frame is drawn.
#include <string>

#include <gtest/gtest.h>

#include "world/room_table.h"
#include "tests/game/game_session.h"
#include "tests/program_run.h"
#include "tests/support/golden.h"

#include "game_ids.h"

TEST(GameStart, TheProgramRunsItsFirstFramesHeadless) {
  // The program keeps its files in a save area of this test's own.
  const char* tmp = std::getenv("TEST_TMPDIR");
  setenv("XDG_DATA_HOME", (std::string(tmp ? tmp : "/tmp") + "/program_home").c_str(), 1);
  ProgramRun run = RunProgram("pelmora", "-headless -noaudio -frames 30");
  EXPECT_EQ(run.exitCode, 0) << run.out;
}

TEST(GameStart, TheSessionReachesTheFirstRoomAndEveryRoomHasItsName) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  game.Frame();
  EXPECT_EQ(game.Room(), rm::room_intro);
  EXPECT_EQ(game.RoomName(), "room_intro");
  for (int n = 1; n <= 100; n++)
    EXPECT_EQ(std::string(Room_GetName(16 + n)), "room_level" + std::to_string(n));
  EXPECT_EQ(rm::kCount, 117);
}

TEST(GameStart, ALevelRoomMakesItsPlacedInstances) {
  GameSession game;
  std::string error;
  GameSessionOptions options;
  options.room = rm::room_level1;
  ASSERT_TRUE(game.Start(options, &error)) << error;
  EXPECT_EQ(game.RoomName(), "room_level1");
  EXPECT_EQ(game.Count(obj::oPlayerArrows), 1);
  EXPECT_EQ(game.Count(obj::oFinal), 1);
  EXPECT_GE(game.Count(obj::oMonte), 1);
  EXPECT_EQ(game.Count(obj::oFechado2), game.Count(obj::oMonte));
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
}

// The game asks for the whole screen: the headless window's screen is 1920 x 1080.
TEST(GameStart, TheFirstFrameDrawsTheFirstRoom) {
  GameSession game;
  std::string error;
  ASSERT_TRUE(game.Start(GameSessionOptions(), &error)) << error;
  game.Frames(2);
  int w = 0, h = 0;
  const uint8_t* frame = game.Presented(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(Golden_MatchFrame(frame, w, h, "game_start_frame_2"), "");
}
