// The profiler in the program: a game shipped as byte code, built with the game-data builder and run
// by the runner with -profiledump. The dump names the game's code (its step event, a script it calls),
// the built-ins the byte code calls, the sprite drawing and the frame's own sections; a dump file named
// with a folder is written there, and one whose folder does not exist is said and not made; a game
// built without its debugger has no profiler. Shutdown reports the overlay's frame-rate statistics.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program_run.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

const char* kByteCode = R"(
.code twice_code args=1
        push.v arg.0
        push.i.e 2
        mul.i.v
        ret.v

.code obj_step
        push.i.e -3
        conv.i.v
        call.i abs 1
        call.i twice 1
        pop.v.v self.total

.code painter_draw
        push.i.e 8
        conv.i.v
        push.i.e 8
        conv.i.v
        push.i.e 0
        conv.i.v
        push.i.e 0
        conv.i.v
        call.i draw_sprite 4
        popz.v
)";

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "profiled";
  g.header.debugFlag = 0;  // a game that lets its debugger and profiler run
  g.header.width = 64;
  g.header.height = 48;
  g.byteCode = kByteCode;
  g.scripts = {{"twice", "twice_code"}};
  SpriteDescription box;
  box.name = "sBox";
  Picture p;
  p.width = p.height = 8;
  p.pixels.assign(8 * 8, 0xFF808080u);
  box.frames = {p};
  g.sprites = {box};
  ObjectDescription mover, painter;
  mover.name = "obj";
  mover.sprite = 0;
  mover.events = {EventDescription{3, 0, "", "obj_step"}};
  painter.name = "oPainter";
  painter.events = {EventDescription{8, 0, "", "painter_draw"}};
  g.objects = {mover, painter};
  RoomDescription room;
  room.name = "rProfiled";
  room.width = 64;
  room.height = 48;
  InstanceDescription a, b;
  a.object = "obj";
  a.id = 100001;
  a.x = 20;
  a.y = 20;
  a.scaleX = 2;  // drawn scaled: the instance's default drawing goes the general way
  b.object = "oPainter";
  b.id = 100002;
  room.instances = {a, b};
  g.rooms = {room};
  return g;
}

std::string Read(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The section names of a dump's table, in its order.
std::vector<std::string> Sections(const std::string& dump) {
  std::vector<std::string> names;
  size_t at = dump.find("CALLS/FRAME\n");
  if (at == std::string::npos) return names;
  std::istringstream lines(dump.substr(at + 12));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

class ProfilerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::string(std::getenv("TEST_TMPDIR")) + "/profiled/";
    std::filesystem::create_directories(dir_ + "dumps");
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(GameDataBuilder_Build(Game(), {}, &data, &error)) << error;
    game_ = dir_ + "profiled.win";
    std::ofstream(game_, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // The runner on the game, headless, its release console written to a file of the test's.
  ProgramRun Run(const std::string& arguments) {
    const std::string console = " -debugoutput " + dir_ + "console.txt ";
    return RunProgram("kqrunner", "-headless -noaudio -game " + game_ + console + arguments);
  }
  std::string Console() const { return Read(dir_ + "console.txt"); }
  std::string dir_, game_;
};

TEST_F(ProfilerProgram, TheDumpNamesTheGamesCodeItsBuiltInsTheDrawingAndTheFrame) {
  const std::string dump = dir_ + "dumps/profile.txt";
  ProgramRun run = Run("-frames 5 -profiledump " + dump + " 0");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(Console().find("Dumping profile data to " + dump + "\n"), std::string::npos) << Console();
  std::vector<std::string> sections = Sections(Read(dump));
  for (const char* name :
       {"obj_step", "twice_code", "abs", "draw_sprite", "painter_draw", "[SpriteDraw]", "[SpriteDrawSimple]",
        "[Start_Frame]", "[End_Frame]", "[DoAStep]", "[HandleStep]"}) {
    EXPECT_NE(std::find(sections.begin(), sections.end(), name), sections.end()) << name << " missing from\n"
                                                                                 << Read(dump);
  }
  EXPECT_EQ(std::find(sections.begin(), sections.end(), "<?>"), sections.end()) << Read(dump);
}

TEST_F(ProfilerProgram, ADumpInAFolderThatDoesNotExistIsSaidAndNotMade) {
  const std::string dump = dir_ + "missing/profile.txt";
  ProgramRun run = Run("-frames 2 -profiledump " + dump + " 0");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string said = "Dumping profile data to " + dump + "\n...FAILED to open file\n";
  EXPECT_NE(Console().find(said), std::string::npos) << Console();
  // Only those two lines: the reason is not spelled out on the console.
  EXPECT_EQ(Console().find("No such file or directory"), std::string::npos) << Console();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "missing"));
}

// A game built with its debugger switched off has no profiler: -profiledump writes nothing and says
// nothing.
TEST_F(ProfilerProgram, AGameBuiltWithoutItsDebuggerIgnoresTheProfileDump) {
  GameDescription g = Game();
  g.header.debugFlag = 1;
  std::vector<uint8_t> data;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(g, {}, &data, &error)) << error;
  std::ofstream(game_, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  const std::string dump = dir_ + "dumps/off.txt";
  ProgramRun run = Run("-frames 3 -profiledump " + dump + " 0");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_FALSE(std::filesystem::exists(dump));
  EXPECT_EQ(Console().find("Dumping profile data"), std::string::npos) << Console();
}

// Shutdown reports the overlay's frame-rate statistics on the release console; a run shorter than the
// 102 frames they wait for gives their start values.
TEST_F(ProfilerProgram, ShutdownReportsTheFrameRateStatistics) {
  ProgramRun run = Run("-frames 3");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string rule = "---------------------------------------------------------------\n";
  EXPECT_NE(Console().find(rule + "minFPS, maxFPS, avgFPS\n2147483647, -2147483648, 30\n" + rule),
            std::string::npos)
      << Console();
}

}  // namespace
