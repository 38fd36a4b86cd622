// The program itself on data files: it logs every chunk with -debugoutput and exits 0 on good data,
// and exits 1 with a message naming the fault on bad data.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gamedata/le_bytes.h"
#include "tests/gamedata/gamedata_test_util.h"
#include "tests/program_run.h"
#include "tests/support/program_game.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

std::string Fixture() { return std::string(std::getenv("KQ_BINARY_DIR")) + "/tests/fixtures/fixture.win"; }

bool ProgramBuilt() {
  std::string program = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kqrunner";
  FILE* f = std::fopen(program.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// The fixture's program (its data embedded, its compiled functions linked) runs one frame and ends.
TEST(RunnerProgram, LogsEveryChunkOfTheFixtureAndExitsCleanly) {
  ProgramRun r =
      RunProgram("kq_fixture_runner", "-frames 1 -debugoutput " + ::testing::TempDir() + "kq_debug.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  size_t at = 0;
  for (const char* code : kGameDataChunkOrder) {
    at = r.out.find(std::string("Process Chunk: ") + code + "   ", at);
    EXPECT_NE(at, std::string::npos) << code << "\n" << r.out;
  }
}

// The start says what it does on the debug console, in this order: the banner, the game it loads, the
// working folder (set as soon as the game file is chosen), where it looks for the options and what it
// reads, the objects it prepares and the main loop.
TEST(RunnerProgram, TheStartTracesItsStepsInOrder) {
  ProgramRun r =
      RunProgram("kq_fixture_runner", "-frames 1 -debugoutput " + ::testing::TempDir() + "kq_debug.txt");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string program = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kq_fixture_runner";
  const std::string folder = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/";
  const std::string rule(73, '#');
  const std::string steps[] = {
      "\n***************************************\n*     Tesk Games Runner v1.0(999)[r32908]    *\n"
      "***************************************\t \n",
      "RunnerLoadGame: \n",
      rule + "\n####!!!!$$$$$$ pwd - " + folder + "\n" + rule + "\n",
      "ZVG Game launching. Game file: " + program + "\n",
      "Checking if INIFile exists at " + folder + "options.ini\n",
      "Reading File " + program + "\n",
      "Preparing 4 objects:\n\tObjects 0: oParent\n\tObjects 1: oChild\n\tObjects 2: oGrandChild\n"
      "\tObjects 3: oWall\n",
      "**********************************.\nEntering main loop.\n**********************************.\n",
  };
  size_t at = 0;
  for (const std::string& step : steps) {
    size_t found = r.out.find(step, at);
    EXPECT_NE(found, std::string::npos) << step << "\n" << r.out;
    if (found != std::string::npos) at = found + step.size();
  }
}

TEST(RunnerProgram, WithoutDebugOutputTheDebugConsoleIsSilent) {
  ProgramRun r = RunProgram("kq_fixture_runner", "-frames 1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("Process Chunk"), std::string::npos) << r.out;
}

TEST(RunnerProgram, BadOrMissingDataExitsWithItsMessage) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  std::string whole;
  {
    FILE* in = std::fopen(Fixture().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) whole.append(buffer, n);
    std::fclose(in);
  }
  auto write = [](const std::string& path, const std::string& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  };
  std::string cut = ::testing::TempDir() + "kq_cut.win";
  write(cut, whole.substr(0, 1000));
  // Framed well, with a chunk at the end under a code no loader knows: the file is read, the chunk walk
  // names the chunk and its code, and the start stops there.
  std::string unknown = ::testing::TempDir() + "kq_unknown.win";
  std::string extended = whole + "ZZZZ" + std::string("\4\0\0\0", 4) + std::string(4, '\0');
  const uint32_t length = uint32_t(extended.size() - 8);
  for (int i = 0; i < 4; i++) extended[4 + i] = char(length >> (8 * i));
  write(unknown, extended);
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"-game " + cut, "kqrunner: bad game data at offset 4 (0x4): the container's length word says"},
      {"-game " + cut + ".none", "kqrunner: Unable to find game!!: " + cut + ".none"},
      {"-game " + unknown, "\nunknown Chunk ZZZZ:1515870810\nFailed to load the game\n"},
      // -game as the last word names the empty name, which no file has: the game is not found (and
      // data.win beside the program would not be taken instead).
      {"-game", "FAILED to load File \nUnable to find game!!: \nkqrunner: Unable to find game!!: \n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = RunProgram("kqrunner", c.arguments);
    EXPECT_EQ(r.exitCode, 1) << c.arguments;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // No game found is also said in a message box (without a display, its text on standard error);
  // a headless run shows no box.
  const std::string box = "\nUnable to find game!!: " + cut + ".none\n";
  ProgramRun shown = RunProgram("kqrunner", "-game " + cut + ".none");
  EXPECT_NE(shown.out.find(box), std::string::npos) << shown.out;
  ProgramRun headless = RunProgram("kqrunner", "-headless -game " + cut + ".none");
  EXPECT_EQ(headless.exitCode, 1) << headless.out;
  EXPECT_EQ(headless.out.find(box), std::string::npos) << headless.out;
}

// A file of `size` bytes, all holes but `head` at its start: a file the size of a large game that
// costs the disk nothing.
bool SparseFile(const std::string& path, uint64_t size, const std::string& head) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, off_t(size)) == 0 &&
            (head.empty() || pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()));
  close(fd);
  return ok;
}

std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) bytes += char(w >> (8 * i));
  return bytes;
}

// What a program may reach in memory while refusing or skipping a file: far below the 2 GiB the files
// here are, which reading them whole would take.
constexpr long kFewMiB = 512 * 1024;

// A game file is judged by its size, its header and its chunk headers before it is read whole: 2 GiB
// that are no container or whose header claims more than the file holds are refused at once with the
// fault, and the program stays small; an empty file says so, rather than that there is no game.
TEST(RunnerProgram, AGameFileIsJudgedByItsHeadersBeforeItIsReadWhole) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  const std::string dir = ::testing::TempDir() + "kq_big_games/";
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  const uint64_t big = 2ull << 30;
  struct Case {
    const char* file;
    uint64_t size;
    std::string head;
    std::string message;
  } cases[] = {
      {"empty.win", 0, "", "kqrunner: the game file " + dir + "empty.win is empty"},
      {"zeros.win", big, "", "kqrunner: bad game data at offset 0 (0x0): the data does not start with FORM"},
      {"longer.win", big, "FORM" + Words({0xFFFFFFF0u}),
       "bad game data at offset 4 (0x4): the container's length word says 4294967280 bytes follow, the data "
       "holds 2147483640"},
      {"chunk.win", big, "FORM" + Words({uint32_t(big - 8)}) + "GEN8" + Words({0xFFFFFF00u}),
       "bad game data: chunk GEN8 at offset 12 (0xc): the chunk's body of 4294967040 bytes runs past"},
      // The second chunk's header, past a good first chunk.
      {"after.win", big,
       "FORM" + Words({uint32_t(big - 8)}) + "GEN8" + Words({16}) + std::string(16, '\0') + "STRG" +
           Words({0x7FFFFFFFu}),
       "bad game data: chunk STRG at offset 36 (0x24): the chunk's body of 2147483647 bytes runs past"},
      {"huge.win", 5ull << 30, "FORM", "is not read: it is 5368709120 bytes, more than a game file can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(SparseFile(dir + c.file, c.size, c.head));
    ProgramRun r = RunProgram("kqrunner", "-game " + dir + c.file);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unable to find game"), std::string::npos) << r.out;
    EXPECT_LT(r.peakKiB, kFewMiB) << "the file was read before it was judged";
    std::remove((dir + c.file).c_str());
  }
  std::system(("rm -rf " + dir).c_str());
}

// The debug-symbol file beside a game has a bound of its own and must be framed as its loader needs;
// one that is not is left out with a line that says why, before it is read, and the game is read
// all the same.
TEST(RunnerProgram, ADebugSymbolFileTooLargeOrUnframedIsLeftOutWithALine) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  const std::string dir = ::testing::TempDir() + "kq_big_symbols/";
  const std::string setup =
      "rm -rf " + dir + " && mkdir -p " + dir + " && cp " + Fixture() + " " + dir + "game.win";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  struct Case {
    uint64_t size;
    std::string head;
    const char* reason;
  } cases[] = {
      {2ull << 30, "", "(it is 2147483648 bytes, more than the 268435456 read for debug symbols)"},
      {64, "FORM" + Words({1000}), "(its length word says 1000 bytes follow, the file holds 56)"},
      {5, "FORM", "(it is 5 bytes, too few for a chunk file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ASSERT_TRUE(SparseFile(dir + "game.zvdebug", c.size, c.head));
    ProgramRun r = RunProgram("kqrunner", "-game " + dir + "game.win -debugoutput " + dir + "debug.txt");
    EXPECT_NE(r.out.find("kqrunner: " + dir + "game.zvdebug is not read " + c.reason +
                         ": the game starts without it"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Process Chunk: ROOM"), std::string::npos) << "the game was read: " << r.out;
    EXPECT_LT(r.peakKiB, kFewMiB) << "the symbol file was read before it was judged";
    std::remove((dir + "game.zvdebug").c_str());
  }
  std::system(("rm -rf " + dir).c_str());
}

TEST(RunnerProgram, DataWinBesideTheProgramIsTheGameUnlessGameNamesAnother) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  std::string dir = ::testing::TempDir() + "kq_beside_" + std::to_string(getpid());
  std::string setup = "rm -rf " + dir + " && mkdir -p " + dir + " && cp " + std::getenv("KQ_BINARY_DIR") +
                      "/bin/kqrunner " + dir + "/ && cp " + Fixture() + " " + dir + "/data.win";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  FILE* p = popen((dir + "/kqrunner -debugoutput " + dir + "/d.txt 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // kqrunner has no compiled game linked, so it loads every chunk and then cannot prepare the game.
  EXPECT_EQ(pclose(p) >> 8, 1) << out;
  EXPECT_NE(out.find("Game file: " + dir + "/data.win\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Process Chunk: AUDO"), std::string::npos) << out;
  EXPECT_NE(out.find("kqrunner: the game could not be prepared"), std::string::npos) << out;
  p = popen((dir + "/kqrunner -game " + dir + "/missing.win 2>&1").c_str(), "r");
  out.clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  EXPECT_NE(pclose(p), 0);
  EXPECT_NE(out.find("Unable to find game!!: " + dir + "/missing.win"), std::string::npos) << out;
  std::system(("rm -rf " + dir).c_str());
}

TEST(RunnerProgram, EmbeddedDataWinsOverAGameFile) {
  std::string program = std::string(std::getenv("KQ_BINARY_DIR")) + "/bin/kq_fixture_runner";
  ProgramRun r = RunProgram("kq_fixture_runner", "-frames 1 -game /nonexistent/other.win -debugoutput " +
                                                     ::testing::TempDir() + "kq_debug.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("ZVG Game launching. Game file: " + program + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Process Chunk: ROOM"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// options.ini beside a game file, as the running game sees it: the sleep margin that its [Windows]
// section gives (the game data sets none of its own), printed by the first room. The file is read as
// the INI files of the file built-ins are.
TEST(RunnerProgram, OptionsIniBesideTheGameIsReadAsAnIniFile) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  const std::string home = Home("kq_options_ini_");
  const std::string game = home + "/kqoptions.win";
  {
    GameDescription g = ScriptGame(
        "kqoptions", "  call.i display_get_sleep_margin 0\n  call.i show_debug_message 1\n  popz.v\n");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(GameDataBuilder_Build(g, {}, &bytes, &error)) << error;
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  struct Case {
    const char* ini;
    const char* margin;
  } cases[] = {
      {"[Windows]\nSleepMargin=7 ; seven\n", "7"},
      // A byte-order mark before the first section, as an editor saves a UTF-8 text.
      {"\xEF\xBB\xBF[Windows]\r\nSleepMargin=4\r\n", "4"},
      {"[Windows]\nSleepMargin=\"6\"\n", "6"},
      // Names compare byte for byte: neither of these is the key.
      {"[windows]\nsleepmargin=3\n", "10"},
      // Of two sections of one name, the last is the one read.
      {"[Windows]\nSleepMargin=3\n[Windows]\nCreateTexturesOnDemand=0\n", "10"},
      // A number past the int range is held at its end, not wrapped to 1.
      {"[Windows]\nSleepMargin=4294967297\n", "2147483647"},
      {"[Windows]\nSleepMargin=-5\n", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    std::ofstream(home + "/options.ini", std::ios::binary | std::ios::trunc) << c.ini;
    ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(std::string("\n") + c.margin + "\n"), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(home);
}

// A place of the texture page list holding 0 names no record: the program starts the game and its
// sprite is there, instead of refusing the file as damaged.
TEST(RunnerProgram, AGameWhosePageListHoldsAZeroPlaceStarts) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  const std::string home = Home("kq_page_list_");
  GameDescription g = ScriptGame("kqpages",
                                 "  push.d 0\n  conv.d.v\n  call.i sprite_get_width 1\n"
                                 "  call.i show_debug_message 1\n  popz.v\n");
  SpriteDescription sprite;
  sprite.name = "sDot";
  Picture picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels.assign(6, 0xFFFFFFFFu);
  sprite.frames = {picture};
  g.sprites = {sprite};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(GameDataBuilder_Build(g, {}, &bytes, &error)) << error;
  Le_WriteU32(bytes.data() + ChunkBody(bytes, "TPAG") + 4, 0);
  const std::string game = home + "/kqpages.win";
  std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ProgramRun r = RunProgram("kqrunner", "-frames 1 -game " + game);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("bad game data"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n3\n"), std::string::npos) << r.out;
  std::filesystem::remove_all(home);
}

}  // namespace
