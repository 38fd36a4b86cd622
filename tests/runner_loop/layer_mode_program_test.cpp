// What the program's own start-up takes from the game's header: in the layer mode the consoles end
// lines with a single line feed on standard output (CR LF and LF CR pairs become one line feed),
// while the -output log keeps the text as written; a game of the older format prints it unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/program_run.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// A byte-code game whose first room's creation code shows one message with both kinds of pairs.
GameDescription MessageGame(bool layerMode) {
  GameDescription g;
  g.header.gameName = "consolelines";
  if (layerMode) g.header.versionWords[0] = 2;
  g.byteCode = R"(
.code room_start
        push.s "one\r\ntwo\n\rthree|"
        conv.s.v
        call.i show_debug_message 1
        popz.v
)";
  RoomDescription room;
  room.name = "r0";
  room.creationCode = "room_start";
  if (layerMode) room.flags = 2 | (2u << 16);
  g.rooms = {room};
  return g;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LayerModeProgram, ConsolesEndLinesAsTheHeaderSays) {
  struct Case {
    bool layerMode;
    const char* printed;  // on standard output
  } cases[] = {
      {true, "one\ntwo\nthree|\n"},
      {false, "one\r\ntwo\n\rthree|\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layerMode ? "layer mode" : "older format");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(GameDataBuilder_Build(MessageGame(c.layerMode), {}, &bytes, &error)) << error;
    const std::string dir = ::testing::TempDir();
    const std::string game = dir + "kq_console_lines.win", log = dir + "kq_console_lines.txt";
    std::remove(log.c_str());
    FILE* f = std::fopen(game.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // Not headless: standard output is only written then (the window stays in memory without a display).
    ProgramRun r = RunProgram("kqrunner", "-frames 1 -output " + log + " -game " + game);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    // The log file gets the text as the game wrote it.
    EXPECT_NE(ReadFile(log).find("one\r\ntwo\n\rthree|\n"), std::string::npos) << ReadFile(log);
  }
}

}  // namespace
