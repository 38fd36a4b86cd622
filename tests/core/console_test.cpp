/*
 * Checks where console text ends up, along with the string builder and the run-time error reports.
 * The console tests set up log files in a temporary folder, write through the global consoles,
 * then compare captured standard output and file contents. Console settings are global, so they
 * are put back after each test. The later tests cover growing text buffers, length limits, and
 * errors that are suppressed, recorded or end the process.
 */
#include "core/console.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/random.h"
#include "core/runtime_error.h"
#include "core/string_builder.h"

#include "error_capture.h"
#include "value_test_util.h"

namespace {

// A file that can't be opened reads as "", so an expected "" covers both a missing log and an
// empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Consoles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kq_console_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    m_output = m_dir + "/o.txt";
    m_debug = m_dir + "/d.txt";
  }
  void TearDown() override {
    // The consoles are detached from the logs first. The files then go before the folder, since
    // rmdir only removes an empty one.
    Console_Configure(nullptr, nullptr, false);
    unlink(m_output.c_str());
    unlink(m_debug.c_str());
    rmdir(m_dir.c_str());
  }
  // Writes one line on each console and returns what reached standard output.
  std::string WriteAll() {
    testing::internal::CaptureStdout();
    DebugConsole->Output("debug %d\n", 1);
    ReleaseConsole->Output("release %s\n", "line");
    ErrorConsole->Output("error %s\n", "line");
    return testing::internal::GetCapturedStdout();
  }
  std::string m_dir, m_output, m_debug;
};

TEST_F(Consoles, WhereEachConsoleWrites) {
  // Error lines go to the -output file and release lines to the -debugoutput file. Debug lines
  // need -debugoutput to appear at all, and reach a file only when -output is given too. Headless
  // empties standard output and leaves the files as they were: "both, headless" expects the same
  // two files as "both".
  struct {
    const char* name;
    bool output, debugOutput, headless;
    const char* stdoutText;
    const char* outputFile;
    const char* debugFile;
  } cases[] = {
      {"no options", false, false, false, "release line\nerror line\n", "", ""},
      {"-debugoutput only", false, true, false, "debug 1\nrelease line\nerror line\n", "", "release line\n"},
      {"-output only", true, false, false, "release line\nerror line\n", "error line\n", ""},
      {"both", true, true, false, "debug 1\nrelease line\nerror line\n", "debug 1\nerror line\n",
       "release line\n"},
      {"both, headless", true, true, true, "", "debug 1\nerror line\n", "release line\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing both logs keeps text from the previous case out of this one's comparison.
    unlink(m_output.c_str());
    unlink(m_debug.c_str());
    Console_Configure(c.output ? m_output.c_str() : nullptr, c.debugOutput ? m_debug.c_str() : nullptr,
                      c.headless);
    EXPECT_EQ(WriteAll(), c.stdoutText);
    EXPECT_EQ(ReadFile(m_output), c.outputFile);
    EXPECT_EQ(ReadFile(m_debug), c.debugFile);
  }
}

TEST_F(Consoles, TextReachesTheLogUnchanged) {
  Console_Configure(m_output.c_str(), nullptr, true);
  // The percent signs are in the argument, not the format, so they must come out as they are. The
  // null format further down must add nothing.
  ErrorConsole->Output("%s", "100% sure %d\n");
  ErrorConsole->Output("%s", "second\n");
  ErrorConsole->Output(nullptr);
  EXPECT_EQ(ReadFile(m_output), "100% sure %d\nsecond\n");
}

TEST_F(Consoles, LongLinesAreCut) {
  Console_Configure(m_output.c_str(), nullptr, true);
  std::string longLine(5000, 'x');
  ErrorConsole->Output("%s", longLine.c_str());
  // One call writes at most 4095 bytes; the other 905 of the 5000 are dropped.
  EXPECT_EQ(ReadFile(m_output).size(), 4095u);
}

TEST_F(Consoles, LayerModeJoinsLineBreakPairs) {
  Console_Configure(nullptr, nullptr, false);
  Console_SetLayerMode(true);
  testing::internal::CaptureStdout();
  // Both "\r\n" and "\n\r" come out as a single "\n", while a lone "\n" stays.
  ReleaseConsole->Output("a\r\nb\n\rc\n");
  std::string out = testing::internal::GetCapturedStdout();
  // TearDown does not reset layer mode, so it is switched off here, before the check.
  Console_SetLayerMode(false);
  EXPECT_EQ(out, "a\nb\nc\n");
}

TEST_F(Consoles, UnwritableLogFileIsSkipped) {
  // The parent folders don't exist, so opening the log fails. The test passes if the call simply
  // returns.
  std::string bad = m_dir + "/missing/dir/log.txt";
  Console_Configure(bad.c_str(), nullptr, true);
  ErrorConsole->Output("lost\n");
  SUCCEED();
}

// The skeleton runtime's errors are release-console lines: with -debugoutput they reach its file.
TEST_F(Consoles, SkeletonErrorsGoToTheReleaseConsole) {
  Console_Configure(m_output.c_str(), m_debug.c_str(), true);
  // The "% g" in this message would be read as a conversion if the text were used as a format.
  SpineErrorCallback("atlas page missing: 100% gone");
  EXPECT_EQ(ReadFile(m_debug), "Spine Error:atlas page missing: 100% gone\n");
  EXPECT_EQ(ReadFile(m_output), "");
}

TEST(ErrStreamConsole, CollectsAndGrows) {
  TErrStreamConsole c;
  EXPECT_STREQ(c.Text(), "");
  c.Output("a=%d ", 1);
  c.Output("b=%s", "two");
  EXPECT_STREQ(c.Text(), "a=1 b=two");
  std::string piece(16000, 'y');
  // Each piece stays under the limit for one call, so nothing is cut: 9 + 8 * 16000 = 128009
  // characters, which forces the buffer beyond 102400.
  for (int k = 0; k < 8; k++) c.Output("%s", piece.c_str());
  EXPECT_EQ(strlen(c.Text()), 9u + 8 * 16000);
  EXPECT_GT(c.m_capacity, 102400);
  std::string tooLong(20000, 'z');
  TErrStreamConsole d;
  d.Output("%s", tooLong.c_str());
  EXPECT_EQ(strlen(d.Text()), 16383u);
}

TEST(StringBuilderTest, ReserveGrowsByHalf) {
  struct {
    int32_t prepareReserve;  // first reserve on an empty builder (0: none)
    int32_t length;
    int32_t ask;
    int32_t capacity;
  } cases[] = {
      {0, 0, 10, 15}, {10, 9, 10, 22}, {3, 2, 10, 18}, {10, 4, 10, 15},  // 10 <= 15 - 4 - 1: no change
  };
  for (auto& c : cases) {
    StringBuilder b = {};
    if (c.prepareReserve) b.Reserve(c.prepareReserve);
    if (c.length) {
      // Fills the text and sets the length by hand, so that Reserve sees that much of the buffer
      // as used.
      memset(b.text, 'q', (size_t)c.length);
      b.length = c.length;
    }
    char* at = b.Reserve(c.ask);
    EXPECT_EQ(b.capacity, c.capacity) << c.prepareReserve << "/" << c.length << "/" << c.ask;
    // Reserve returns the place to append at, not the start. The text pointer is read after the
    // call because growing may move the buffer.
    EXPECT_EQ(at, b.text + b.length);
    b.Free();
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.capacity, 0);
  }
}

TEST(StringBuilderTest, AppendsTextsNumbersAndValues) {
  StringBuilder b = {};
  b.Append("n=");
  b.AppendInt(-42);
  b.Append(nullptr);
  b.Append(" v=");
  Val half = Real(0.5);
  b.AppendValue(&half.v);
  Val arr;
  FillRow(&arr, {1, 2});
  b.Append(" a=");
  b.AppendValue(&arr.v);
  // The null Append adds nothing, the real 0.5 is written with two decimals, and the array keeps
  // its nested braces and trailing comma.
  EXPECT_STREQ(b.text, "n=-42 v=0.50 a={ { 1,2 },  }");
  EXPECT_EQ(b.length, (int32_t)strlen(b.text));
  b.Free();
}

TEST(RuntimeErrorTest, SuppressedErrorsOnlySetThePendingFlag) {
  ErrorCapture errors;
  ErrorPending = 0;
  ErrorsSuppressed = 1;
  RuntimeError("while watching %d", 1);
  // Suppression is global, so it ends before the checks.
  ErrorsSuppressed = 0;
  EXPECT_EQ(ErrorPending, 1);
  EXPECT_TRUE(ErrorCapture::Messages().empty());
  ErrorPending = 0;
}

TEST(RuntimeErrorTest, MessagesAreCutAt1023Bytes) {
  ErrorCapture errors;
  std::string huge(3000, 'e');
  RuntimeError("%s", huge.c_str());
  ASSERT_EQ(ErrorCapture::Messages().size(), 1u);
  EXPECT_EQ(ErrorCapture::Messages()[0].size(), 1023u);
}

TEST(RuntimeErrorDeathTest, DefaultReportsOnStandardErrorAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No ErrorCapture here: its end handler returns, and the process would not exit. The expected
  // text is matched against the child's standard error.
  EXPECT_EXIT(RuntimeError("boom %d", 7), ::testing::ExitedWithCode(1), "FATAL ERROR: boom 7");
}

TEST(RuntimeErrorDeathTest, UnsetValueInTextEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Val unset = Kind(VALUE_UNSET);
  EXPECT_EXIT(Text(&unset.v), ::testing::ExitedWithCode(1), "STRING argument is unset");
}

}  // namespace
