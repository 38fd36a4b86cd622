// The error report: its text for a fatal error raised inside an event (with the script call stack),
// what a fatal and a non-fatal error do to the game, the dialog's answers, the runner's own fault of
// one built-in variable too many, and the event names.
#include "world/error_report.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "gfx/game_window.h"
#include "world/command_line.h"
#include "world/event_dispatch.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "tests/runner_loop/loop_test_game.h"

namespace {

std::string LastErrorText() {
  return ValueKind(&ErrorLast) == VALUE_STRING && ErrorLast.str ? ErrorLast.str->text : "";
}

TEST(ErrorReport, FatalErrorInAnEventReadsWithItsCallStackAndEndsTheGame) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start(2)) << pass.error;  // rFail: oFail's step raises "boom 42"
  RunFrame();
  const std::string expected =
      std::string(92, '#') + "\n" +
      "FATAL ERROR in\naction number 1\nof  Step Event0\nfor object oFail:\n\n\nboom 42\n" +
      std::string(92, '#') + "\n" + std::string(92, '-') + "\n" +
      "called from - kql_Script_scr_fail (line 7)\n"
      "called from - kql_Object_oFail_Step_0 (line 3)\n";
  EXPECT_EQ(LastErrorText(), expected);
  EXPECT_EQ(ErrorOccurred, 1);
  EXPECT_EQ(ErrorAbort, 1);
  EXPECT_EQ(RunnerRunning, 0);
  // A second error after the game was ended is not shown.
  Error_Report("second", true);
  EXPECT_EQ(LastErrorText(), expected);
}

TEST(ErrorReport, TimeLineAndShaderTexts) {
  int32_t kind = CurrentEventKind, sub = CurrentEventSubKind, object = CurrentEventObject;
  CurrentEventKind = 100000;
  CurrentEventSubKind = 5;
  CurrentEventObject = -1;
  std::string text = Error_BuildReport("bad", false);
  EXPECT_NE(text.find("ERROR in\naction number 1\nat time step5\nof time line "), std::string::npos) << text;
  EXPECT_EQ(text.find("FATAL"), std::string::npos);
  CurrentEventKind = -1;
  ErrorShaderName = "shBlur";
  ErrorShaderIsFragment = true;
  text = Error_BuildReport("no compiler", true);
  EXPECT_NE(
      text.find("#\nFATAL ERROR in Fragment Shader compilation\n\nShaderName: shBlur\n\n\nno compiler\n\n#"),
      std::string::npos)
      << text;
  ErrorShaderIsFragment = false;
  text = Error_BuildReport("no compiler", true);
  EXPECT_NE(
      text.find("#\nFATAL ERROR in Vertex Shader compilation\n\nShaderName: shBlur\n\n\nno compiler\n\n#"),
      std::string::npos)
      << text;
  ErrorShaderName = nullptr;
  // Outside every event (kind -1 without a shader) the general form is used.
  text = Error_BuildReport("early", false);
  EXPECT_NE(text.find("ERROR in\naction number 1\nof <Unknown Event>\nfor object "), std::string::npos)
      << text;
  CurrentEventKind = kind;
  CurrentEventSubKind = sub;
  CurrentEventObject = object;
}

TEST(ErrorReport, MainTextIsCutAt32767Characters) {
  std::string message(40000, 'x');
  std::string text = Error_BuildReport(message.c_str(), false);
  size_t first = text.find('\n') + 1;
  size_t end = text.find("\n#", first);
  EXPECT_EQ(end - first, 32767u);
}

// The dialog's buttons as a test presses them.
int g_pressed = 0;
int g_shown = 0;
std::string g_dialogText;
int PressButton(const TDialogRequest& request) {
  g_shown++;
  g_dialogText = request.text;
  return g_pressed;
}

TEST(ErrorReport, DialogAnswers) {
  struct Case {
    bool fatal;
    int pressed;  // 0 Abort, 1 Ignore (when shown)
    bool gameEnds;
  } cases[] = {
      {false, 1, false},  // Ignore: the game goes on
      {false, 0, true},   // Abort
      {true, 0, true},    // fatal: no Ignore button, and the game ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    LoopPass pass;
    ASSERT_TRUE(pass.Start()) << pass.error;
    Window_SetHeadless(false);
    g_RunnerFlags.noDialogs = false;
    Window_SetDialogBackend(PressButton);
    g_pressed = c.pressed;
    g_shown = 0;
    // Tabs and line breaks of any number make no difference to the dialog's text buffer.
    std::string message = "line one\n\nline two" + std::string(500, '\t');
    Error_Show(message.c_str(), c.fatal);
    Window_SetDialogBackend(nullptr);
    Window_SetHeadless(true);
    EXPECT_EQ(g_shown, 1);
    EXPECT_NE(g_dialogText.find("line one\nline two       "), std::string::npos) << g_dialogText;
    EXPECT_EQ(ErrorOccurred, 1);
    EXPECT_EQ(NewRoom == -400, c.gameEnds);
    EXPECT_EQ(LastErrorText(), message);
  }
}

std::vector<std::pair<std::string, std::string>> g_boxes;  // title, text
int RecordBox(const TDialogRequest& request) {
  g_boxes.emplace_back(request.title, request.text);
  return 0;
}
bool NoValue(CInstance*, int32_t, RValue*) { return false; }

// A fault of the runner itself, met as the built-in variables register: one more than the table holds
// is shown in a message box titled with the game's caption, and the table keeps what it had.
TEST(ErrorReport, OneBuiltInVariableTooManyIsShownInAMessageBox) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  std::vector<std::string> names;
  for (int32_t n = BuiltinVariableCount(); n < BUILTIN_VARIABLE_CAPACITY; n++)
    names.push_back("kq_filler_" + std::to_string(n));
  Window_SetHeadless(false);
  Window_SetDialogBackend(RecordBox);
  g_boxes.clear();
  for (const std::string& name : names) BuiltinVariableAdd(name.c_str(), NoValue, nullptr);
  const size_t whileItFits = g_boxes.size();
  BuiltinVariableAdd("kq_one_too_many", NoValue, nullptr);
  Window_SetDialogBackend(nullptr);
  Window_SetHeadless(true);
  EXPECT_EQ(whileItFits, 0u);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].first, GR_Window_GetCaption());
  EXPECT_EQ(g_boxes[0].second, "INTERNAL ERROR: Adding too many variables");
  EXPECT_EQ(BuiltinVariableCount(), BUILTIN_VARIABLE_CAPACITY);
  EXPECT_EQ(BuiltinVariableFind("kq_one_too_many"), -1);
}

TEST(ErrorReport, HeadlessNonFatalErrorIsLoggedAndTheGameGoesOn) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  Error_Show("just a warning", false);
  EXPECT_EQ(ErrorOccurred, 1);
  EXPECT_EQ(NewRoom, -1);
  RunFrame();
  EXPECT_EQ(RunnerRunning, 1);
}

TEST(ErrorReport, EventNames) {
  struct Case {
    int32_t kind, sub;
    const char* name;
  } cases[] = {
      {0, 0, "Create Event"},
      {1, 0, "Destroy Event"},
      {2, 3, "Alarm Event for alarm 3"},
      {3, 2, " Step Event2"},
      {5, 65, "Keyboard Event for A-key Key"},
      {5, 53, "Keyboard Event for 5-key Key"},
      {5, 100, "Keyboard Event for Keypad-4 Key"},
      {5, 113, "Keyboard Event for F2 Key"},
      {5, 37, "Keyboard Event for <Left> Key"},
      {5, 200, "Keyboard Event for <unknown> Key"},
      {6, 23, "Mouse Event for Joystick 1 Button 3"},
      {6, 53, "Mouse Event for Glob Left Pressed"},
      {6, 60, "Mouse Event for Mouse Wheel Up"},
      {7, 12, "Other Event: User Defined 2"},
      {7, 45, "Other Event: Outside View 5"},
      {7, 62, "Async Event: HTTP"},
      {7, 65, "Async Event: <unknown>"},
      {8, 0, "Draw Event"},
      {9, 32, "Key Press Event for <Space> Key"},
      {10, 13, "Key Release Event for <Enter> Key"},
      {11, 0, "<Unknown Event>"},
      {14, 0, "PreCreate Event"},
      {15, 0, "<Unknown Event>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Event_GetName(c.kind, c.sub), c.name) << c.kind << "," << c.sub;
}

}  // namespace
