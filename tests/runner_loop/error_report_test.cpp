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
#include "core/ref_array.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "gamedata/options.h"
#include "gfx/game_window.h"
#include "world/command_line.h"
#include "world/event_dispatch.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "tests/runner_loop/loop_test_game.h"
#include "tests/support/builtin_call.h"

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

// A fatal error ends the game with its own request (-400), whatever the code that goes on after it
// asks for: the built-in that raised it acts on the 0 its reader gave, and the event runs on. No room
// starts or ends, and the game neither restarts nor ends some other way.
TEST(ErrorReport, AFatalErrorEndsTheGameWhateverIsAskedForAfterIt) {
  struct Case {
    const char* name;
    void (*step)(CInstance* self);
    const char* message;  // the first error's message, as the report holds it
  } cases[] = {
      {"room_goto of undefined",
       [](CInstance* self) {
         RValue undefined;
         ValueSetUndefined(&undefined);
         RValue r = CallValue("room_goto", {undefined}, self, self);
         ValueRelease(&r);
       },
       "room_goto argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"room = a never written value",
       [](CInstance* self) {
         RValue unset{};
         unset.kind = VALUE_UNSET;
         VariableSetDirect(self, BuiltinVariableFind("room"), (int32_t)ARRAY_NO_INDEX, &unset);
       },
       "REAL argument is unset"},
      {"a missing room, then room_goto",
       [](CInstance* self) {
         Call("room_goto", {9}, self, self);
         Call("room_goto", {1}, self, self);
       },
       "Unexisting room number: 9"},
      {"previous room from the first, then room_goto_next",
       [](CInstance* self) {
         Call("room_goto_previous", {}, self, self);
         Call("room_goto_next", {}, self, self);
       },
       "Moving to previous room before the first room."},
      {"a missing room, then room_restart",
       [](CInstance* self) {
         Call("room_goto", {9}, self, self);
         Call("room_restart", {}, self, self);
       },
       "Unexisting room number: 9"},
      {"a missing room, then game_restart",
       [](CInstance* self) {
         Call("room_goto", {9}, self, self);
         Call("game_restart", {}, self, self);
       },
       "Unexisting room number: 9"},
      {"a missing room, then game_end",
       [](CInstance* self) {
         Call("room_goto", {9}, self, self);
         Call("game_end", {}, self, self);
       },
       "Unexisting room number: 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopPass pass;
    ASSERT_TRUE(pass.Start()) << pass.error;
    StepCall() = c.step;
    LoopTrace().clear();
    RunFrame();
    EXPECT_NE(LastErrorText().find(std::string(":\n\n\n") + c.message + "\n"), std::string::npos)
        << LastErrorText();
    EXPECT_EQ(ErrorAbort, 1);
    EXPECT_EQ(NewRoom, -400);
    EXPECT_EQ(RunnerRunning, 0);
    EXPECT_EQ(CurrentRoomIndex, 0);
    // The step's phase ends and nothing follows it: no room end, no room start, no restart.
    EXPECT_EQ(LoopTrace(), std::vector<std::string>(
                               {"kql_Object_oTrace_BeginStep:100001", "kql_Object_oTrace_Step_0:100001"}));
  }
}

// A fatal error in the room-end event of a room change ends the game there: the room asked for does
// not start, and the end request stays.
TEST(ErrorReport, AFatalErrorWhileARoomEndsStartsNoOtherRoom) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  StepCall() = [](CInstance* self) { Call("room_goto", {1}, self, self); };
  TraceCall() = [](const char* function, CInstance* self) {
    if (std::string(function) == "kql_Object_oTrace_RoomEnd") Call("room_goto", {9}, self, self);
  };
  LoopTrace().clear();
  RunFrame();
  EXPECT_NE(LastErrorText().find("for object oTrace:\n\n\nUnexisting room number: 9\n"), std::string::npos)
      << LastErrorText();
  EXPECT_EQ(ErrorAbort, 1);
  EXPECT_EQ(NewRoom, -400);
  EXPECT_EQ(CurrentRoom, nullptr);
  EXPECT_EQ(LoopTrace(),
            std::vector<std::string>({"kql_Object_oTrace_BeginStep:100001", "kql_Object_oTrace_Step_0:100001",
                                      "kql_Object_oTrace_RoomEnd:100001"}));
  ProcessMessages();  // the quit the error posted ends the loop
  EXPECT_EQ(RunnerRunning, 0);
}

// A fatal error in the game-end event of a restart: the game is not started again.
TEST(ErrorReport, AFatalErrorWhileTheGameEndsForARestartStartsItNoMore) {
  LoopPass pass;
  ASSERT_TRUE(pass.Start()) << pass.error;
  StepCall() = [](CInstance* self) { Call("game_restart", {}, self, self); };
  TraceCall() = [](const char* function, CInstance* self) {
    if (std::string(function) == "kql_Object_oTrace_GameEnd") Call("room_goto", {9}, self, self);
  };
  LoopTrace().clear();
  RunFrame();
  EXPECT_NE(LastErrorText().find("for object oTrace:\n\n\nUnexisting room number: 9\n"), std::string::npos)
      << LastErrorText();
  EXPECT_EQ(NewRoom, -400);
  EXPECT_EQ(CurrentRoom, nullptr);
  EXPECT_EQ(LoopTrace(), std::vector<std::string>(
                             {"kql_Object_oTrace_BeginStep:100001", "kql_Object_oTrace_Step_0:100001",
                              "kql_Object_oTrace_RoomEnd:100001", "kql_Object_oTrace_GameEnd:100001"}));
  ProcessMessages();
  EXPECT_EQ(RunnerRunning, 0);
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
std::vector<std::string> g_buttons;
int PressButton(const TDialogRequest& request) {
  g_shown++;
  g_dialogText = request.text;
  g_buttons.assign(request.buttons, request.buttons + request.buttonCount);
  return g_pressed;
}

TEST(ErrorReport, DialogAnswers) {
  const std::vector<std::string> withIgnore = {"Abort", "Ignore", "Copy", "Clear"};
  const std::vector<std::string> withoutIgnore = {"Abort", "Copy", "Clear"};
  struct Case {
    const char* what;
    bool fatal;
    bool abortOnAllErrors;  // the game's option
    int pressed;            // the button's place in the row
    bool gameEnds;
    const std::vector<std::string>& buttons;
  } cases[] = {
      {"ignored", false, false, 1, false, withIgnore},
      {"aborted", false, false, 0, true, withIgnore},
      {"fatal", true, false, 0, true, withoutIgnore},
      // The option makes every error end the game: the dialog offers no Ignore.
      {"non-fatal under the option", false, true, 0, true, withoutIgnore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopPass pass;
    ASSERT_TRUE(pass.Start()) << pass.error;
    const uint32_t flags = g_Options.flags;
    if (c.abortOnAllErrors) g_Options.flags |= OPTION_ERRORS_FATAL;
    Window_SetHeadless(false);
    g_RunnerFlags.noDialogs = false;
    Window_SetDialogBackend(PressButton);
    g_pressed = c.pressed;
    g_shown = 0;
    // Tabs and line breaks of any number make no difference to the dialog's text buffer.
    std::string message = "line one\n\nline two" + std::string(500, '\t');
    Error_Show(message.c_str(), c.fatal);
    const std::vector<std::string> offered = g_buttons;
    const bool ended = NewRoom == -400;
    const std::string recorded = LastErrorText(), shown = g_dialogText;
    // Once an error has ended the game, a later one is neither shown nor recorded.
    g_pressed = 0;
    Error_Show("a later error", true);
    Window_SetDialogBackend(nullptr);
    Window_SetHeadless(true);
    g_Options.flags = flags;
    EXPECT_EQ(offered, c.buttons);
    EXPECT_EQ(ended, c.gameEnds);
    EXPECT_EQ(recorded, message);
    EXPECT_EQ(g_shown, c.gameEnds ? 1 : 2);
    EXPECT_NE(shown.find("line one\nline two       "), std::string::npos) << shown;
    EXPECT_EQ(ErrorOccurred, 1);
    EXPECT_EQ(LastErrorText(), c.gameEnds ? message : "a later error");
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

// Every named mouse, other and asynchronous sub-kind, each name as reports give it; the gaps between
// them are "<unknown>".
TEST(ErrorReport, EveryMouseOtherAndAsyncSubKindHasItsName) {
  auto names = [](auto name, int32_t from, int32_t to) {
    std::string all;
    for (int32_t sub = from; sub <= to; sub++) {
      std::string text = name(sub);
      if (text != "<unknown>") all += std::to_string(sub) + " " + text + "|";
    }
    return all;
  };
  std::string joystick;
  for (int pad = 1; pad <= 2; pad++) {
    int32_t base = pad == 1 ? 16 : 31;
    const char* ways[] = {"Left", "Right", "Up", "Down"};
    for (int i = 0; i < 4; i++)
      joystick += std::to_string(base + i) + " Joystick " + std::to_string(pad) + " " + ways[i] + "|";
    for (int b = 1; b <= 8; b++)
      joystick += std::to_string(base + 4 + b) + " Joystick " + std::to_string(pad) + " Button " +
                  std::to_string(b) + "|";
  }
  EXPECT_EQ(names(Event_MouseName, -1, 80),
            "0 Left Button|1 Right Button|2 Middle Button|3 No Button|4 Left Pressed|5 Right Pressed|"
            "6 Middle Pressed|7 Left Released|8 Right Released|9 Middle Released|10 Mouse Enter|"
            "11 Mouse Leave|" +
                joystick +
                "50 Glob Left Button|51 Glob Right Button|52 Glob Middle Button|53 Glob Left Pressed|"
                "54 Glob Right Pressed|55 Glob Middle Pressed|56 Glob Left Released|57 Glob Right Released|"
                "58 Glob Middle Released|60 Mouse Wheel Up|61 Mouse Wheel Down|");
  std::string user, views;
  for (int i = 0; i < 16; i++) user += std::to_string(10 + i) + " User Defined " + std::to_string(i) + "|";
  for (int i = 0; i < 8; i++) views += std::to_string(40 + i) + " Outside View " + std::to_string(i) + "|";
  for (int i = 0; i < 8; i++) views += std::to_string(50 + i) + " Boundary View " + std::to_string(i) + "|";
  EXPECT_EQ(names(Event_OtherName, -1, 80),
            "0 Outside Room|1 Intersect Boundary|2 Game Start|3 Game End|4 Room Start|5 Room End|"
            "6 No More Lives|7 Animation End|8 End Of Path|9 No More Health|" +
                user + "30 Close Button|" + views + "58 Animation Update|");
  EXPECT_EQ(names(Event_AsyncName, -1, 90),
            "60 Image Loaded|61 Sound Loaded|62 HTTP|63 Dialog|67 Cloud|68 Networking|69 Steam|70 Social|"
            "71 Push|72 Save-Load|73 Audio Recording|74 Audio Playback|75 System Event|");
  // Through the report's own event name: other events below 60, asynchronous ones from 60.
  EXPECT_EQ(Event_GetName(7, 58), "Other Event: Animation Update");
  EXPECT_EQ(Event_GetName(7, 75), "Async Event: System Event");
  EXPECT_EQ(Event_GetName(6, 61), "Mouse Event for Mouse Wheel Down");
}

}  // namespace
