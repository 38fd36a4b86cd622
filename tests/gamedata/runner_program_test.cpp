// The program itself on data files: it logs every chunk with -debugoutput and exits 0 on good data,
// and exits 1 with a message naming the fault on bad data.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/program_run.h"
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
  ProgramRun r = RunProgram("kq_fixture_runner", "-frames 1 -debugoutput " + ::testing::TempDir() + "kq_debug.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  size_t at = 0;
  for (const char* code : kGameDataChunkOrder) {
    at = r.out.find(std::string("Process Chunk: ") + code + "   ", at);
    EXPECT_NE(at, std::string::npos) << code << "\n" << r.out;
  }
}

TEST(RunnerProgram, WithoutDebugOutputTheDebugConsoleIsSilent) {
  ProgramRun r = RunProgram("kq_fixture_runner", "-frames 1");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("Process Chunk"), std::string::npos) << r.out;
}

TEST(RunnerProgram, BadOrMissingDataExitsWithItsMessage) {
  if (!ProgramBuilt()) GTEST_SKIP() << "kqrunner is not built";
  std::string cut = ::testing::TempDir() + "kq_cut.win";
  {
    FILE* in = std::fopen(Fixture().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    FILE* out = std::fopen(cut.c_str(), "wb");
    char buffer[1000];
    size_t n = std::fread(buffer, 1, sizeof buffer, in);
    std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    std::fclose(out);
  }
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"-game " + cut, "kqrunner: bad game data at offset 4 (0x4): the container's length word says"},
      {"-game " + cut + ".none", "kqrunner: Unable to find game!!: " + cut + ".none"},
  };
  for (const Case& c : cases) {
    ProgramRun r = RunProgram("kqrunner", c.arguments);
    EXPECT_EQ(r.exitCode, 1) << c.arguments;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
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
  ProgramRun r = RunProgram("kq_fixture_runner",
                            "-frames 1 -game /nonexistent/other.win -debugoutput " + ::testing::TempDir() + "kq_debug.txt");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("ZVG Game launching. Game file: " + program + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Process Chunk: ROOM"), std::string::npos) << r.out;
}

}  // namespace
