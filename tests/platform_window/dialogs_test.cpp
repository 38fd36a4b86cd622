/*
 * Tests the error dialog's answers, its repeated showings and its text layout without opening a
 * window. ScriptedUser is installed as the dialog backend; Window_ErrorDialog calls it once per
 * showing, and it logs what was shown and plays the next press. Copy, Clear and a plain close lead
 * to another showing, while Ignore ends with 0 and Abort with 1. The script and logs are globals
 * because the backend is a bare function, so the fixture resets them before each test.
 */
#include "platform/window/dialogs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/window.h"

namespace {

// A scripted user: presses the listed buttons by name, one per showing; "" closes the box.
std::vector<std::string> g_presses;
// One entry per showing, so its size tells how often the dialog was opened.
std::vector<std::vector<std::string>> g_buttonsShown;
std::vector<std::string> g_textsShown;
bool g_backendFails = false;

// Returns the index of the pressed button, -1 for a box closed without one, or -2 when the dialog
// cannot be shown. A failure by g_backendFails returns before logging, so it leaves no entry.
int ScriptedUser(const TDialogRequest& request) {
  if (g_backendFails) return -2;
  std::vector<std::string> buttons(request.buttons, request.buttons + request.buttonCount);
  g_buttonsShown.push_back(buttons);
  g_textsShown.push_back(request.text);
  // A script that has run out gives -2 and not -1: a close reopens the dialog, so -1 would loop
  // forever.
  if (g_presses.empty()) return -2;
  std::string press = g_presses.front();
  g_presses.erase(g_presses.begin());
  // Matched by name because positions shift: "Copy" is index 2 when Ignore is offered and 1 when
  // it is not.
  for (int i = 0; i < request.buttonCount; i++) {
    if (buttons[i] == press) return i;
  }
  return -1;
}

class DialogTest : public ::testing::Test {
 protected:
  // The clipboard gets a known value so that a test can prove nothing was copied over it.
  void SetUp() override {
    g_presses.clear();
    g_buttonsShown.clear();
    g_textsShown.clear();
    g_backendFails = false;
    Window_SetClipboardText("before");
  }
  // Back to headless with no backend, so the script does not outlive its test.
  void TearDown() override {
    Window_SetDialogBackend(nullptr);
    Window_SetHeadless(true);
  }
  // Replaces the remaining presses but keeps the logs, so a test can call it twice and compare
  // both showings.
  void UseScriptedUser(std::vector<std::string> presses) {
    Window_SetHeadless(false);
    Window_SetDialogBackend(ScriptedUser);
    g_presses = std::move(presses);
  }
};

}  // namespace

TEST_F(DialogTest, HeadlessTakesTheDefaultAnswerAndPrints) {
  Window_SetHeadless(true);
  Window_SetDialogBackend(ScriptedUser);  // never asked while headless
  struct {
    bool ignoreAllowed;
    int answer;
    const char* printed;
  } table[] = {
      {true, 0, "answered Ignore"},
      {false, 1, "answered Abort"},
  };
  for (auto& row : table) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Window_ErrorDialog("\r\nline one\r\nline two", row.ignoreAllowed), row.answer);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Code Error\n\nline one\nline two\n"), std::string::npos) << err;
    EXPECT_NE(err.find(row.printed), std::string::npos) << err;
  }
  testing::internal::CaptureStderr();
  Window_MessageBox("Unable to find game!!", "Game");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game: Unable to find game!!\n");
  // No logged showing proves that the installed backend was not called.
  EXPECT_TRUE(g_buttonsShown.empty());
}

TEST_F(DialogTest, IgnoreIsOfferedOnlyWhenAllowed) {
  UseScriptedUser({"Ignore"});
  EXPECT_EQ(Window_ErrorDialog("oops", true), 0);
  UseScriptedUser({"Abort"});
  EXPECT_EQ(Window_ErrorDialog("oops", false), 1);
  ASSERT_EQ(g_buttonsShown.size(), 2u);
  EXPECT_EQ(g_buttonsShown[0], (std::vector<std::string>{"Abort", "Ignore", "Copy", "Clear"}));
  EXPECT_EQ(g_buttonsShown[1], (std::vector<std::string>{"Abort", "Copy", "Clear"}));
}

TEST_F(DialogTest, CopyPutsTheTextOnTheClipboardAndTheDialogStaysOpen) {
  UseScriptedUser({"Copy", "Ignore"});
  EXPECT_EQ(Window_ErrorDialog("first\r\nsecond", true), 0);
  EXPECT_EQ(g_buttonsShown.size(), 2u);
  EXPECT_EQ(Window_GetClipboardText(), "first\nsecond");
}

// After Clear the box shows a single space, not an empty string, and Copy leaves the clipboard at
// the fixture's "before".
TEST_F(DialogTest, ClearBlanksTheTextSoCopyCopiesNothing) {
  UseScriptedUser({"Clear", "Copy", "Abort"});
  EXPECT_EQ(Window_ErrorDialog("secret details", true), 1);
  ASSERT_EQ(g_textsShown.size(), 3u);
  EXPECT_EQ(g_textsShown[0], "secret details");
  EXPECT_EQ(g_textsShown[1], " ");
  EXPECT_EQ(Window_GetClipboardText(), "before");
}

TEST_F(DialogTest, ClosingWithoutAButtonReopens) {
  UseScriptedUser({"", "", "Abort"});
  EXPECT_EQ(Window_ErrorDialog("x", true), 1);
  EXPECT_EQ(g_buttonsShown.size(), 3u);
}

// The default is Ignore (0) where allowed, otherwise Abort (1), the same as when headless.
TEST_F(DialogTest, ADialogThatCannotBeShownTakesTheDefault) {
  UseScriptedUser({});
  g_backendFails = true;
  // Captured only to keep the test output quiet; the text is not checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Window_ErrorDialog("x", true), 0);
  EXPECT_EQ(Window_ErrorDialog("x", false), 1);
  testing::internal::GetCapturedStderr();
}

// Each text follows a rule of 43 underscores. A line feed directly after another is swallowed, so
// three in a row give two breaks: the first two make one, the third makes the next. A tab becomes
// seven spaces whatever the column, and null formats like an empty string.
TEST(ErrorDialogText, LineBreaksAndTabs) {
  const std::string head = "\r\n" + std::string(43, '_') + "\r\n";
  struct {
    const char* in;
    std::string out;
  } table[] = {
      {"", head},
      {"one", head + "one"},
      {"a\nb", head + "a\r\nb"},
      {"a\r\nb", head + "a\r\nb"},
      {"a\n\nb", head + "a\r\nb"},  // two line feeds make one break
      {"a\n\n\nb", head + "a\r\n\r\nb"},
      {"a\tb", head + "a       b"},
      {"end\n", head + "end\r\n"},
  };
  for (auto& row : table) EXPECT_EQ(ErrorDialog_FormatText(row.in), row.out) << row.in;
  EXPECT_EQ(ErrorDialog_FormatText(nullptr), head);
}

// The header takes 2 + 43 + 2 = 47 characters and the tabs 35000, so 35047 in all; a fixed-size
// buffer or a cut would show up in the length.
TEST(ErrorDialogText, ManyTabsDoNotOverflow) {
  std::string tabs(5000, '\t');
  std::string out = ErrorDialog_FormatText(tabs.c_str());
  EXPECT_EQ(out.size(), 2 + 43 + 2 + 5000u * 7);
}
