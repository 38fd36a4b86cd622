// The programs: the scenario tool writes a playback file, the runner records and plays back.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "input/io_record.h"
#include "tests/program_run.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

long FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? long(in.tellg()) : -1;
}

TEST(InputPrograms, ScenarioToolThenRecordAndPlayback) {
  const std::string scenario = TempPath("run.rec"), recorded = TempPath("recorded.rec");
  ProgramRun tool = RunProgram("kq_input_scenario", "-o " + scenario + " \"hold D 3; tap Return\"");
  ASSERT_EQ(tool.exitCode, 0) << tool.out;
  EXPECT_EQ(FileSize(scenario), 5 * long(IO_RECORD_FRAME_SIZE));
  ProgramRun bad = RunProgram("kq_input_scenario", "-o " + TempPath("bad.rec") + " \"hold D\"");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("hold D"), std::string::npos) << bad.out;

  ProgramRun play = RunProgram("kq_fixture_runner", "-playback " + scenario + " -frames 8");
  EXPECT_EQ(play.exitCode, 0) << play.out;
  // Every frame is recorded.
  ProgramRun record = RunProgram("kq_fixture_runner", "-record " + recorded + " -frames 6");
  EXPECT_EQ(record.exitCode, 0) << record.out;
  EXPECT_EQ(FileSize(recorded), 6 * long(IO_RECORD_FRAME_SIZE));
  // A playback file that does not exist leaves the game running without input.
  ProgramRun missing = RunProgram("kq_fixture_runner", "-playback " + TempPath("none.rec") + " -frames 2");
  EXPECT_EQ(missing.exitCode, 0) << missing.out;
}

// The mapping line of the environment is parsed at start-up like any other line: a value it cannot
// read is named as in a file, but a line that does not parse at all is dropped without a word.
TEST(InputPrograms, EnvironmentMappingLineAtStartUp) {
  struct Case {
    const char* line;
    const char* named;  // what the program prints about it, null for nothing
  };
  const Case cases[] = {
      {"ffff,Env Pad,platform:Windows,a:q1,", "Unable to parse gamepad mapping value - q1"},
      {"no commas in this one", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(setenv("SDL_GAMECONTROLLERCONFIG", c.line, 1), 0);
    ProgramRun run = RunProgram("kq_fixture_runner", "-frames 1");
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    if (c.named) {
      EXPECT_NE(run.out.find(c.named), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find("Unable to parse mapping string"), std::string::npos) << run.out;
  }
}

}  // namespace
