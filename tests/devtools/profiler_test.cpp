// The profiler against a clock the tests move by hand: the call tree (reuse, growth, nesting), the
// frame records, the debugger's section and its reset, and the dump text and file.
#include "devtools/profiler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/code.h"
#include "core/console.h"
#include "core/timing.h"
#include "gamedata/game_data.h"
#include "lib/byte_buffer.h"
#include "lib/save_area.h"
#include "tests/support/builtin_call.h"

#include "wire_reader.h"

namespace {

int64_t g_now = 0;
int64_t g_tickPerRead = 0;  // each read takes this long: a clock that moves while the profiler works
int64_t FakeClock() {
  g_now += g_tickPerRead;
  return g_now;
}
void FakeSleep(int64_t) {}

class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    g_tickPerRead = 0;
    Timing_SetSource(FakeClock, FakeSleep);
    g_Profiler = CProfiler{};
    ProfilerActive = 0;
    Profiler_Install();  // as the program's start-up does: measured sites reach g_Profiler
  }
  void TearDown() override {
    g_Profiler.Free();
    Timing_SetSource(nullptr, nullptr);
  }
  // One section of `us` microseconds.
  static void Section(uint32_t category, uint32_t id, int64_t us) {
    g_Profiler.Begin(category, id);
    g_now += us;
    g_Profiler.End();
  }
  static const ProfileNode& Node(int32_t i) { return g_Profiler.nodes.nodes[size_t(i)]; }
};

TEST_F(ProfilerTest, SameSectionTwiceReusesItsNodeAndNestingMakesChildren) {
  g_Profiler.Init(nullptr, 0);
  g_Profiler.SetEnabled(true);
  g_Profiler.BeginFrame();
  ASSERT_EQ(ProfilerActive, 1);
  Section(6, 4, 100);
  Section(6, 4, 50);
  // (6, 4) inside itself: a second node, child of the first.
  g_Profiler.Begin(6, 4);
  g_now += 10;
  Section(6, 4, 5);
  g_now += 1;
  g_Profiler.End();
  Section(1, 7, 3);
  g_Profiler.EndFrame();

  ASSERT_EQ(g_Profiler.nodes.count, 4);  // root, (6,4), (6,4) inside it, (1,7)
  EXPECT_EQ(Node(1).key, (6u << 28) | 4u);
  EXPECT_EQ(Node(1).calls, 3u);
  EXPECT_EQ(Node(1).time, 100u + 50u + 16u);
  EXPECT_EQ(Node(1).firstChild, 2);
  EXPECT_EQ(Node(1).nextSibling, 3);
  EXPECT_EQ(Node(2).calls, 1u);
  EXPECT_EQ(Node(2).time, 5u);
  EXPECT_EQ(Node(0).firstChild, 1);
  EXPECT_EQ(g_Profiler.currentNode, 0);
  // An End with nothing open counts nothing.
  g_Profiler.End();
  EXPECT_EQ(g_Profiler.currentNode, 0);
}

TEST_F(ProfilerTest, NodeArrayAndCallStackGrow) {
  g_Profiler.Init(nullptr, 0);
  g_Profiler.SetEnabled(true);
  g_Profiler.BeginFrame();
  EXPECT_EQ(g_Profiler.nodes.capacity, 128);
  // 126 children of the root make 127 nodes: still room for 128.
  for (uint32_t id = 0; id < 126; id++) Section(1, id, 1);
  EXPECT_EQ(g_Profiler.nodes.count, 127);
  EXPECT_EQ(g_Profiler.nodes.capacity, 128);
  Section(1, 126, 1);  // the 128th node
  EXPECT_EQ(g_Profiler.nodes.count, 128);
  EXPECT_EQ(g_Profiler.nodes.capacity, 256);
  EXPECT_EQ(Node(127).key, (1u << 28) | 126u);

  EXPECT_EQ(g_Profiler.callStack.capacity, 10);
  for (uint32_t i = 0; i < 10; i++) g_Profiler.Begin(6, i);
  EXPECT_EQ(g_Profiler.callStack.capacity, 10);
  g_Profiler.Begin(6, 10);  // the 11th nested section
  EXPECT_EQ(g_Profiler.callStack.capacity, 20);
  for (int i = 0; i < 11; i++) g_Profiler.End();
  EXPECT_EQ(g_Profiler.callStack.count, 0);
  // Links kept across the growth: the chain of nested sections.
  int32_t n = 128, depth = 0;
  for (; n >= 0; n = Node(n).firstChild) depth++;
  EXPECT_EQ(depth, 11);
}

TEST_F(ProfilerTest, ElapsedTimesAddTheirLow32Bits) {
  g_Profiler.Init(nullptr, 0);
  g_Profiler.SetEnabled(true);
  g_Profiler.BeginFrame();
  Section(6, 1, (int64_t(1) << 32) + 7);
  EXPECT_EQ(Node(1).time, 7u);
  EXPECT_EQ(Node(1).frameTime, 7u);
}

TEST_F(ProfilerTest, OverheadOfBeginIsNotChargedToTheSection) {
  g_Profiler.Init(nullptr, 0);
  g_Profiler.SetEnabled(true);
  g_Profiler.BeginFrame();
  g_tickPerRead = 3;  // every clock read costs 3 us
  g_Profiler.Begin(6, 4);
  g_tickPerRead = 0;
  g_now += 100;
  g_Profiler.End();
  // Begin read the clock twice (3 us inside it); End's own read is after the 100 us.
  EXPECT_EQ(g_Profiler.overhead, 3u);
  EXPECT_EQ(Node(1).time, 100u);
  g_Profiler.EndFrame();
  g_Profiler.BeginFrame();
  EXPECT_EQ(ProfilerLastFrameOverhead, 3u);
  EXPECT_EQ(g_Profiler.overhead, 0u);
}

TEST_F(ProfilerTest, FrameRecordsAndDebuggerSection) {
  g_Profiler.Init(nullptr, 0);
  ASSERT_TRUE(g_Profiler.recordPerFrame);
  // Not enabled yet: frames count nothing and the section is a single 0.
  g_Profiler.BeginFrame();
  EXPECT_EQ(ProfilerActive, 0);
  g_Profiler.EndFrame();
  IBuffer empty(0, buffer_grow, 1);
  g_Profiler.WriteDebugSection(&empty);
  EXPECT_EQ(empty.Position(), 4);

  g_Profiler.SetEnabled(true);
  // Frame 1: only the root.
  g_Profiler.BeginFrame();
  g_now += 400;
  g_Profiler.EndFrame();
  // Frame 2: a step holding one section, then a section after it.
  g_now += 600;  // wall time between the frame starts: 1,000
  g_Profiler.BeginFrame();
  g_Profiler.BeginStep();
  Section(6, 4, 30);
  g_now += 5;
  g_Profiler.EndStep();
  Section(6, 12, 20);
  g_now += 45;
  // A section asked for inside a frame is the single 0, and resets nothing.
  IBuffer inFrame(0, buffer_grow, 1);
  g_Profiler.WriteDebugSection(&inFrame);
  EXPECT_EQ(inFrame.Position(), 4);
  g_Profiler.EndFrame();

  const std::vector<uint32_t> expected = {
      400,    0,  1,  // frame 1: time, step, N
      100,    35, 4,  // frame 2: time, step, N, then per node: code, frame time, links
      0,      0,  (0xFFFFu << 16) | 1u,
      600021, 35, (3u << 16) | 2u,
      600004, 30, 0xFFFFFFFFu,
      600012, 20, 0xFFFFFFFFu,
  };
  ASSERT_EQ(g_Profiler.sampleCount, int32_t(expected.size()));
  EXPECT_EQ(
      std::vector<uint32_t>(g_Profiler.samples.begin(), g_Profiler.samples.begin() + g_Profiler.sampleCount),
      expected);
  // A record clears the frame times it took.
  EXPECT_EQ(Node(2).frameTime, 0u);

  IBuffer reply(0, buffer_grow, 1);
  g_Profiler.WriteDebugSection(&reply);
  devtest::WireReader r(reply.Data(), size_t(reply.Position()));
  EXPECT_EQ(r.S32(), 2);
  EXPECT_FLOAT_EQ(r.F32(), 0.5f);    // 500 us of frames
  EXPECT_FLOAT_EQ(r.F32(), 0.035f);  // 35 us of steps
  EXPECT_FLOAT_EQ(r.F32(), 1.0f);    // 1,000 us of wall time
  ASSERT_EQ(r.S32(), 4);
  struct N {
    uint32_t code, calls, time;
    int32_t child, sibling;
  };
  const N nodes[] = {
      {0, 0, 0, 1, -1}, {600021, 1, 35, 2, 3}, {600004, 1, 30, -1, -1}, {600012, 1, 20, -1, -1}};
  for (const N& n : nodes) {
    EXPECT_EQ(r.U32(), n.code);
    EXPECT_EQ(r.U32(), n.calls);
    EXPECT_EQ(r.U32(), n.time);
    EXPECT_EQ(r.S32(), n.child);
    EXPECT_EQ(r.S32(), n.sibling);
  }
  EXPECT_EQ(r.U32(), 1u);
  for (uint32_t w : expected) EXPECT_EQ(r.U32(), w);
  EXPECT_TRUE(r.AtEnd());

  // The section started a new period: the tree is back to its root, the samples are taken, and the
  // wall time measures on from the last frame start.
  EXPECT_EQ(g_Profiler.frameCount, 0);
  EXPECT_EQ(g_Profiler.nodes.count, 1);
  EXPECT_EQ(g_Profiler.sampleCount, 0);
  g_now += 250;
  g_Profiler.BeginFrame();
  g_Profiler.EndFrame();
  EXPECT_EQ(g_Profiler.totalWallTime, 250u + 100u);
}

TEST_F(ProfilerTest, PausingInMidFrameStopsCountingUntilTheNextActiveFrame) {
  g_Profiler.Init(nullptr, 0);
  g_Profiler.SetEnabled(true);
  g_Profiler.BeginFrame();
  {
    ProfileScope outer(6, 4);
    g_Profiler.SetPaused(true);
    EXPECT_EQ(ProfilerActive, 0);
  }  // the closing is skipped: the profiler is no longer active
  g_Profiler.EndFrame();
  EXPECT_EQ(g_Profiler.frameCount, 0);
  EXPECT_EQ(g_Profiler.callStack.count, 1);
  g_Profiler.BeginFrame();
  EXPECT_EQ(ProfilerActive, 0);  // still paused
  g_Profiler.SetPaused(false);
  g_Profiler.BeginFrame();
  EXPECT_EQ(ProfilerActive, 1);
  EXPECT_EQ(g_Profiler.callStack.count, 0);
  EXPECT_EQ(g_Profiler.currentNode, 0);
}

class ProfilerDumpTest : public ProfilerTest {
 protected:
  void SetUp() override {
    ProfilerTest::SetUp();
    save_ = std::string(std::getenv("TEST_TMPDIR")) + "/profiler_save/";
    std::filesystem::create_directories(save_);
    LoadSave_SetFoldersForTest(save_.c_str(), save_.c_str());
    g_GameData.gameFileName = "/games/pelmora/data.win";
  }
  void TearDown() override {
    LoadSave_SetFoldersForTest(nullptr, nullptr);
    g_GameData.gameFileName.clear();
    ProfilerTest::TearDown();
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string save_;
};

TEST_F(ProfilerDumpTest, DumpTextMergesSectionsByKeyAndSortsByTime) {
  g_Profiler.Init("profile.txt", 0);
  EXPECT_TRUE(g_Profiler.enabled);
  EXPECT_FALSE(g_Profiler.recordPerFrame);
  EXPECT_EQ(g_Profiler.dumpFileName, save_ + "profile.txt");
  for (int frame = 0; frame < 2; frame++) {
    g_Profiler.BeginFrame();
    g_Profiler.BeginStep();
    Section(6, 4, 1500);  // [HandleStep] under DoAStep
    g_Profiler.EndStep();
    Section(6, 4, 500);      // and under the root: one line for both
    Section(0, 99999, 250);  // no such built-in
    g_now += 250;
    g_Profiler.EndFrame();
  }
  const std::string expected =
      "/games/pelmora/data.win (Win32)\n"
      "\n"
      "Frame Count:                   2\n"
      "Frame total ms:                5\n"
      "Average frame time(ms):        2.50\n"
      "Average step time(ms):         1.50\n"
      "\n"
      "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
      "[HandleStep]                                       2.000        1.000        2.000\n"
      "[DoAStep]                                          1.500        1.500        1.000\n"
      "<?>                                                0.250        0.250        1.000\n";
  EXPECT_EQ(g_Profiler.DumpText(), expected);
  // The dump file is written at exit, into the save area, and a dump does not reset the totals.
  g_Profiler.DumpAtExit();
  EXPECT_EQ(Read(save_ + "profile.txt"), expected);
  EXPECT_EQ(g_Profiler.frameCount, 2);
}

// A dump that cannot be written changes nothing: the code names are taken by the first dump that is
// written, so a code object made after a failed one is named.
TEST_F(ProfilerDumpTest, AFailedDumpLeavesTheCodeNamesToTheNextOne) {
  g_Profiler.Init("missing/p.txt", 0);
  g_Profiler.BeginFrame();
  Section(1, 0, 1000);
  g_Profiler.EndFrame();
  kqtest::CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  EXPECT_FALSE(g_Profiler.Dump());
  CCode* code = new CCode(0, 0);
  code->name = "kql_Script_late";
  g_Profiler.dumpFileName = save_ + "late.txt";
  EXPECT_TRUE(g_Profiler.Dump());
  ReleaseConsole = saved;
  delete code;
  EXPECT_NE(Read(save_ + "late.txt").find("\nkql_Script_late  "), std::string::npos)
      << Read(save_ + "late.txt");
}

TEST_F(ProfilerDumpTest, PeriodicDumpsComeOnlyAfterTheWholeInterval) {
  g_Profiler.Init("periodic.txt", 10);
  auto frame = [](int64_t us) {
    g_Profiler.BeginFrame();
    g_now += us;
    g_Profiler.EndFrame();
  };
  frame(1000);  // the first counted frame's end starts the period
  g_now += 10'000'000 - 1000;
  frame(1000);  // exactly 10 s after: not more than the interval yet
  EXPECT_FALSE(std::filesystem::exists(save_ + "periodic.txt"));
  frame(1000);
  ASSERT_TRUE(std::filesystem::exists(save_ + "periodic.txt"));
  EXPECT_NE(Read(save_ + "periodic.txt").find("Frame Count:                   3\n"), std::string::npos);
}

// A name with a folder is the path the user asked for, against the current folder, wherever it lies;
// a folder that does not exist is not made, and the failure says why.
TEST_F(ProfilerDumpTest, ANameWithAFolderIsUsedAsGiven) {
  const std::string here = std::filesystem::current_path().string();
  const std::string elsewhere = std::string(std::getenv("TEST_TMPDIR")) + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  struct Case {
    std::string name, path;
  } cases[] = {
      {"sub/dir/p.txt", here + "/sub/dir/p.txt"},
      {"sub\\p.txt", here + "/sub/p.txt"},
      {"../up.txt", std::filesystem::path(here).parent_path().string() + "/up.txt"},
      {elsewhere + "/./abs.txt", elsewhere + "/abs.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Profiler.Free();
    g_Profiler.Init(c.name.c_str(), 0);
    EXPECT_EQ(g_Profiler.dumpFileName, c.path);
  }
  kqtest::CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  EXPECT_TRUE(g_Profiler.Dump());
  EXPECT_TRUE(std::filesystem::exists(elsewhere + "/abs.txt"));
  g_Profiler.Free();
  g_Profiler.Init((elsewhere + "/missing/p.txt").c_str(), 0);
  EXPECT_FALSE(g_Profiler.Dump());
  ReleaseConsole = saved;
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/missing"));
  const std::string missing = elsewhere + "/missing/p.txt";
  // The two lines and nothing after them.
  const std::string said = "Dumping profile data to " + missing + "\n...FAILED to open file\n";
  ASSERT_GE(console.text.size(), said.size()) << console.text;
  EXPECT_EQ(console.text.substr(console.text.size() - said.size()), said) << console.text;
}

TEST(ProfilerNames, PlatformNames) {
  EXPECT_STREQ(Profiler_PlatformName(0), "Win32");
  EXPECT_STREQ(Profiler_PlatformName(6), "Linux");
  EXPECT_STREQ(Profiler_PlatformName(18), "Windows UWP");
  EXPECT_STREQ(Profiler_PlatformName(19), "?");
  EXPECT_STREQ(Profiler_PlatformName(-1), "?");
}

}  // namespace
