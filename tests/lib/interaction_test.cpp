// The interaction built-ins and the asynchronous dialogs: what each dialog is asked to show, the
// answers the built-ins return, the dialog event's map for every kind and answer, the order in
// which queued dialogs open and deliver, and what happens when no dialog can be shown. A fake
// stands in for the window layer's boxes and input dialog.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "world/builtin_variables_services.h"
#include "world/event_dispatch.h"
#include "world/room.h"
#include "lib/actions.h"
#include "lib/dialog_builtins.h"
#include "lib/dialog_queue.h"
#include "lib/dialog_window.h"
#include "lib/file_dialog.h"
#include "lib/highscore.h"
#include "lib/save_area.h"
#include "input/io_state.h"
#include "app/event_passes.h"
#include "app/startup.h"
#include "tests/core/error_capture.h"
#include "tests/lib/async_map.h"
#include "tests/lib/lib_test_game.h"
#include "tests/support/builtin_call.h"
#include "tests/support/console_capture.h"

namespace {

using asyncmap::Call;
using asyncmap::MapText;
using asyncmap::MapValue;
using asyncmap::Number;

// What the fake was asked, and the answers it gives in turn.
struct Shown {
  // A null title or text in the request is stored here as an empty string, so a test cannot tell
  // the two apart.
  std::string title, text;
  std::vector<std::string> buttons, fields;
  size_t eventsBefore;  // dialog events delivered when it opened
};
// Both the box fake and the input fake append here in opening order, so an index counts boxes and
// input dialogs together. The file fake adds nothing.
std::vector<Shown> g_shown;
// Once this runs dry a box answers 0, its first button: OK on a message, Yes on a question. Tests
// therefore queue answers only where the choice matters.
std::deque<int> g_buttons;  // button index per box (-1: closed)
struct InputAnswer {
  int result;  // 1 OK, 0 Cancel
  std::vector<std::string> values;
};
// Once this runs dry the input fake answers OK and leaves the fields as they were handed over.
std::deque<InputAnswer> g_inputs;
std::deque<std::string> g_files;  // "" cancels

// A copy of the event's map, taken while the event runs so that tests can look at it after the
// pass. An absent key shows as "<absent>" in the strings and as -999 in the numbers.
struct DialogEvent {
  double id, status, value;
  std::string result, username, password;
  size_t keys;
};
std::vector<DialogEvent> g_events;

// Stands in for message and question boxes: it notes the request and how many events had been
// delivered by then, then takes the next queued button.
int FakeBox(const TDialogRequest& r) {
  Shown s{r.title ? r.title : "", r.text ? r.text : "", {}, {}, g_events.size()};
  for (int i = 0; i < r.buttonCount; i++) s.buttons.push_back(r.buttons[i]);
  g_shown.push_back(s);
  if (g_buttons.empty()) return 0;
  int b = g_buttons.front();
  g_buttons.pop_front();
  return b;
}

// Stands in for the input dialog. The starting values are recorded before the answer overwrites
// the same fields, so `fields` holds what the player would have seen, not what was typed.
int FakeInput(TInputRequest& r) {
  Shown s{r.title ? r.title : "", r.prompt ? r.prompt : "", {}, {}, g_events.size()};
  for (int i = 0; i < r.fieldCount; i++) s.fields.push_back(r.fields[i].value);
  g_shown.push_back(s);
  if (g_inputs.empty()) return 1;
  InputAnswer a = g_inputs.front();
  g_inputs.pop_front();
  // The typed values are written back even when the answer is Cancel. Cases such as {0, {"typed"}}
  // thus prove that the caller drops the text itself. Fields beyond the queued values keep their
  // starting text.
  for (int i = 0; i < r.fieldCount && i < int(a.values.size()); i++) r.fields[i].value = a.values[i];
  return a.result;
}

// With nothing queued this cancels, just like a queued "". The chosen name is overwritten in
// either case.
int FakeFile(const TFileRequest&, std::string* chosen) {
  std::string f = g_files.empty() ? "" : g_files.front();
  if (!g_files.empty()) g_files.pop_front();
  *chosen = f;
  return f.empty() ? 0 : 1;
}

// Installed as the async hook, so it runs within the dialog event, where asyncLoad holds the
// handle of the event's map.
void RecordDialog() {
  int32_t m = g_BuiltinSeam.asyncLoad;
  CDS_Map* map = DsMapGet(m);
  // The key count lets a test notice keys it does not name, such as a message's map holding more
  // than id and status. It is 0 if the handle leads to no map.
  g_events.push_back({Number(m, "id"), Number(m, "status"), Number(m, "value"), MapText(m, "result"),
                      MapText(m, "username"), MapText(m, "password"), map ? size_t(map->Size()) : 0});
}

// Gives each test a loaded game with one instance to receive the dialog event, the three fakes in
// place of real dialogs, and empty scripts and records.
class Interaction : public ::testing::Test {
 protected:
  void SetUp() override {
    LibTestGame_Load();
    int32_t index = -1;
    // The function table may already hold these from an earlier test in the same process, so they
    // are registered only when a lookup fails.
    if (!Function_Find("show_message_async", &index)) RegisterInteractionFunctions();
    CRoom* room = LibTestGame_NewRoom();
    LibTestGame_AddInstance(room, O_LONE);
    LibTestGame_AsyncHook() = RecordDialog;
    Window_SetHeadless(false);
    Window_SetDialogBackend(FakeBox);
    Window_SetInputBackend(FakeInput);
    Window_SetFileBackend(FakeFile);
    g_shown.clear();
    g_buttons.clear();
    g_inputs.clear();
    g_files.clear();
    g_events.clear();
  }
  // Frees requests a test left waiting (the chained-dialog test ends with one) so that they are
  // not delivered into the next test, and takes out the hook and the fakes.
  void TearDown() override {
    AsyncRequest_FreeAll();
    LibTestGame_AsyncHook() = nullptr;
    Window_SetDialogBackend(nullptr);
    Window_SetInputBackend(nullptr);
    Window_SetFileBackend(nullptr);
  }
  // Frames until the queue is empty (each pass opens at most the oldest dialog); bounded.
  void RunPasses() {
    // The bound of 20 passes turns a queue that never empties into a failed expectation instead of
    // a test that hangs.
    for (int i = 0; i < 20 && DialogQueue_Count() > 0; i++) ProcessAsyncQueue();
    EXPECT_EQ(DialogQueue_Count(), 0);
  }
};

// One pass has to handle both waiting requests, strictly in turn: first box, first event, second
// box, second event. The eventsBefore counts of 0 and 1 prove that order, which the two lists
// alone could not show.
TEST_F(Interaction, QueuedMessagesOpenOneAtATimeAndDeliverInCallOrder) {
  double first = Call("show_message_async", {Text("one")});
  double second = Call("show_message_async", {Text("two")});
  EXPECT_EQ(second, first + 1);
  EXPECT_TRUE(g_shown.empty()) << "the built-in returns before any dialog opens";
  ProcessAsyncQueue();
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].text, "one");
  EXPECT_EQ(g_shown[0].eventsBefore, 0u);
  EXPECT_EQ(g_shown[1].text, "two");
  EXPECT_EQ(g_shown[1].eventsBefore, 1u) << "the second dialog opens only after the first event";
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].id, first);
  EXPECT_EQ(g_events[1].id, second);
  for (const DialogEvent& e : g_events) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.keys, 2u) << "a message's map holds only id and status";
  }
  // The recorder only shows that the hook ran. This log shows that the instance in the room
  // received the event as well, once per dialog.
  EXPECT_EQ(EventLog(), (std::vector<std::string>{"lone:dialog", "lone:dialog"}));
}

// Runs each kind alone through the queue and compares the whole map. An integer's result keeps the
// typed text while value holds the number read from it, so "abc" gives result "abc" and value 0.
// Cancel gives an empty result with value and status 0. A login has no result or value key at all,
// and its cancelled name and password are empty rather than the starting ones.
TEST_F(Interaction, EveryKindOfAsyncDialogDeliversItsMap) {
  struct Case {
    const char* builtin;
    std::vector<std::string> args;
    int button;          // for questions
    InputAnswer input;   // for input and login dialogs
    const char* result;  // "<absent>" for no such key
    double value, status;
    const char* username;
    const char* password;
    std::vector<std::string> fieldsShown;
  } cases[] = {
      {"get_integer_async", {"How many?", "5"}, 0, {1, {"42"}}, "42", 42, 1, "<absent>", "<absent>", {"5"}},
      {"get_integer_async", {"How many?", "5"}, 0, {1, {"abc"}}, "abc", 0, 1, "<absent>", "<absent>", {"5"}},
      {"get_string_async", {"Name?", "Ann"}, 0, {0, {"typed"}}, "", 0, 0, "<absent>", "<absent>", {"Ann"}},
      {"show_question_async", {"Sure?"}, 1, {}, "", 0, 0, "<absent>", "<absent>", {}},
      {"show_question_async", {"Sure?"}, 0, {}, "1", 1, 1, "<absent>", "<absent>", {}},
      {"get_login_async",
       {"ann", "pw"},
       0,
       {1, {"bob", "secret"}},
       "<absent>",
       -999,
       1,
       "bob",
       "secret",
       {"ann", "pw"}},
      {"get_login_async",
       {"ann", "pw"},
       0,
       {0, {"bob", "secret"}},
       "<absent>",
       -999,
       0,
       "",
       "",
       {"ann", "pw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + " " + c.result);
    g_shown.clear();
    g_events.clear();
    // Both scripts are replaced, not added to, because a case uses only one of them and the unused
    // answer would otherwise reach the next case.
    g_buttons = {c.button};
    g_inputs = {c.input};
    std::vector<RValue> args;
    for (const std::string& a : c.args) args.push_back(Text(a));
    double id = Call(c.builtin, args);
    RunPasses();
    ASSERT_EQ(g_events.size(), 1u);
    const DialogEvent& e = g_events[0];
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.username, c.username);
    EXPECT_EQ(e.password, c.password);
    ASSERT_EQ(g_shown.size(), 1u);
    // The starting values must reach the dialog as text and in order: the default for an input,
    // name then password for a login, and no fields for a question.
    EXPECT_EQ(g_shown[0].fields, c.fieldsShown);
  }
}

// The modal forms open their dialog within the call and return the answer directly, so no pass is
// run here.
TEST_F(Interaction, ModalFormsReturnTheirAnswers) {
  std::string text;
  // A question closed without an answer comes back until Yes or No is pressed.
  g_buttons = {-1, 0};
  // The first box is closed (-1) and the second answers Yes (0), hence the result 1 and two boxes
  // shown for a single call.
  EXPECT_EQ(Call("show_question", {Text("Quit?")}), 1);
  EXPECT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].buttons, (std::vector<std::string>{"Yes", "No"}));
  g_buttons = {1};
  EXPECT_EQ(Call("show_question", {Text("Quit?")}), 0);

  // Leading digits count and the rest is ignored: "12abc" gives 12 and "abc" gives 0. The third
  // answer is a Cancel, so its "99" must not come through.
  g_inputs = {{1, {"12abc"}}, {1, {"abc"}}, {0, {"99"}}};
  EXPECT_EQ(Call("get_integer", {Text("n"), Num(3)}), 12);
  EXPECT_EQ(Call("get_integer", {Text("n"), Num(3)}), 0);
  EXPECT_EQ(Call("get_integer", {Text("n"), Num(3)}), -999) << "Cancel leaves the gate's undefined result";
  // The numeric default 3 is shown as the text "3", without decimals.
  EXPECT_EQ(g_shown.back().fields, (std::vector<std::string>{"3"}));

  // Cancel gives an empty string, neither the typed "ignored" nor the default "x".
  g_inputs = {{1, {"Zoë"}}, {0, {"ignored"}}};
  Call("get_string", {Text("name"), Text("x")}, &text);
  EXPECT_EQ(text, "Zoë");
  Call("get_string", {Text("name"), Text("x")}, &text);
  EXPECT_EQ(text, "");
}

// The question built-in's dialog carries the dialog caption; the question action's carries none.
TEST_F(Interaction, TheQuestionActionAsksWithoutACaption) {
  int32_t index = -1;
  if (!Function_Find("action_if_question", &index)) RegisterActionFunctions();
  g_buttons = {0, 0};
  EXPECT_EQ(Call("show_question", {Text("Sure?")}), 1);
  EXPECT_EQ(Call("action_if_question", {Text("Sure?")}), 1);
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].title, Dialog_Caption());
  // Without this check the comparison above would also pass if both captions were empty, and the
  // contrast with the action's empty title would mean nothing.
  EXPECT_FALSE(g_shown[0].title.empty());
  EXPECT_EQ(g_shown[1].title, "");
  EXPECT_EQ(g_shown[1].text, "Sure?");
}

// The question dialog says how it finished on the release console whether the game waits for it
// (show_question) or it answers a queued request (show_question_async).
TEST_F(Interaction, TheQuestionDialogWritesHowItFinishedOnEitherPath) {
  struct Case {
    const char* builtin;
    int button;  // 0 Yes, 1 No
    const char* line;
  } cases[] = {
      {"show_question", 0, "Finished dialog - IDOK\n"},
      {"show_question", 1, "Finished dialog - IDCANCEL\n"},
      {"show_question_async", 0, "Finished dialog - IDOK\n"},
      {"show_question_async", 1, "Finished dialog - IDCANCEL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + " " + c.line);
    g_buttons = {c.button};
    // The capture has to cover the pass as well as the call: the queued question writes its line
    // only when its dialog opens. For the modal form the queue is already empty and RunPasses does
    // nothing.
    CaptureRelease capture;
    Call(c.builtin, {Text("Sure?")});
    RunPasses();
    // The whole captured text is compared, so a line written twice or any other output on the
    // release console fails too.
    EXPECT_EQ(capture.Text(), c.line);
  }
}

// n copies of a piece of text.
static std::string Times(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += piece;
  return out;
}

// What the player typed is read as at most 4,096 UTF-16 units, a character beyond U+FFFF taking two
// and never cut in half, and then held to the answer's 8,193 bytes: the same by the modal input, the
// queued one and both edits of the login.
TEST_F(Interaction, AnAnswerIsReadAsAtMost4096Utf16Units) {
  const std::string smile = "\xF0\x9F\x98\x80", e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  // The pair across the limit would end at unit 4,097, so it goes whole, and the "b" behind it
  // must not slip into the free unit. The two-byte case stops at the units: 4,096 characters are
  // 8,192 bytes. The three-byte case stops at the bytes: 4,096 characters would be 12,288 bytes,
  // while 2,731 are exactly 8,193.
  struct Case {
    const char* what;
    std::string typed, read;
  } cases[] = {
      {"5,000 letters", Times("a", 5000), Times("a", 4096)},
      {"4,096 letters", Times("a", 4096), Times("a", 4096)},
      {"a pair across the limit", Times("a", 4095) + smile + "b", Times("a", 4095)},
      {"a pair that ends at the limit", Times("a", 4094) + smile + "b", Times("a", 4094) + smile},
      {"two-byte characters", Times(e, 5000), Times(e, 4096)},
      {"three-byte characters past the bytes", Times(euro, 5000), Times(euro, 2731)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    g_inputs = {{1, {c.typed}}};
    Call("get_string", {Text("name"), Text("")}, &text);
    EXPECT_EQ(text, c.read) << "modal";
    g_events.clear();
    g_inputs = {{1, {c.typed}}};
    Call("get_string_async", {Text("name"), Text("")});
    RunPasses();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].result, c.read) << "queued";
    g_events.clear();
    // Both edits get the same text, so a limit shared between them or applied to just one would
    // show up.
    g_inputs = {{1, {c.typed, c.typed}}};
    Call("get_login_async", {Text("ann"), Text("pw")});
    RunPasses();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].username, c.read) << "login name";
    EXPECT_EQ(g_events[0].password, c.read) << "login password";
  }
}

// What the game hands a dialog to start from (the input's default, the login's name and password)
// is held to the answer's 8,193 bytes before the dialog opens, never cut inside a character.
TEST_F(Interaction, StartingTextsAreCutTo8193BytesAsTheDialogOpens) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  // 4,097 two-byte characters are 8,194 bytes, one too many, so the last goes whole and 8,192
  // bytes remain. 2,731 three-byte characters fill the 8,193 exactly.
  struct Case {
    const char* what;
    std::string given, shown;
  } cases[] = {
      {"9,000 letters", Times("a", 9000), Times("a", 8193)},
      {"exactly 8,193 bytes", Times("a", 8193), Times("a", 8193)},
      {"a two-byte character across the limit", Times(e, 4097), Times(e, 4096)},
      {"three-byte characters", Times(euro, 3000), Times(euro, 2731)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_shown.clear();
    // Three Cancels, one for each dialog below. Only the starting texts matter here, not the
    // answers.
    g_inputs = {{0, {}}, {0, {}}, {0, {}}};
    Call("get_string", {Text("name"), Text(c.given)});
    Call("get_string_async", {Text("name"), Text(c.given)});
    Call("get_login_async", {Text(c.given), Text(c.given)});
    // The modal dialog opened during its own call and the two queued ones open now in call order,
    // which is why the entries below are modal, queued, login.
    RunPasses();
    ASSERT_EQ(g_shown.size(), 3u);
    EXPECT_EQ(g_shown[0].fields, (std::vector<std::string>{c.shown})) << "modal";
    EXPECT_EQ(g_shown[1].fields, (std::vector<std::string>{c.shown})) << "queued";
    EXPECT_EQ(g_shown[2].fields, (std::vector<std::string>{c.shown, c.shown})) << "login";
  }
}

// A "#" becomes a line break, while a backslash before it keeps it as a plain "#". Numbers are
// accepted as well: a whole one is shown without decimals, a fraction with two.
TEST_F(Interaction, MessageTextsBreakAtHashes) {
  struct Case {
    RValue arg;
    const char* shown;
  } cases[] = {
      {Text("Line one#Line two"), "Line one\nLine two"},
      {Text("100\\# sure"), "100# sure"},
      {Num(5), "5"},
      {Num(2.5), "2.50"},
  };
  for (Case& c : cases) {
    g_shown.clear();
    Call("show_message", {c.arg});
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, c.shown);
    EXPECT_EQ(g_shown[0].buttons, (std::vector<std::string>{"OK"}));
  }
}

// With no box or input fake and the window layer headless, the requests still go through the queue
// and deliver events, answered by defaults: OK for the message, Yes for the question, and the
// starting text "Ann" with status 1 for the input.
TEST_F(Interaction, WithoutAnyDialogTheDefaultsAnswerAtOnce) {
  Window_SetDialogBackend(nullptr);
  Window_SetInputBackend(nullptr);
  Window_SetHeadless(true);
  double message = Call("show_message_async", {Text("hi")});
  double question = Call("show_question_async", {Text("ok?")});
  double input = Call("get_string_async", {Text("name"), Text("Ann")});
  RunPasses();
  // Restored before the first ASSERT, since a failed ASSERT leaves the test at once and headless
  // mode would stay on.
  Window_SetHeadless(false);
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[0].id, message);
  EXPECT_EQ(g_events[0].status, 1);
  EXPECT_EQ(g_events[1].id, question);
  EXPECT_EQ(g_events[1].result, "1");
  EXPECT_EQ(g_events[2].id, input);
  EXPECT_EQ(g_events[2].result, "Ann");
  EXPECT_EQ(g_events[2].status, 1);
  EXPECT_TRUE(g_shown.empty());
}

// A game that answers every dialog event with a new dialog, where dialogs answer at once: each
// frame's pass delivers one and the run goes on.
int g_chained = 0;
// Records the event, then queues a follow-up from inside it.
void ChainDialog() {
  RecordDialog();
  // The limit keeps a broken pass from running forever: if one pass also served the dialogs asked
  // for during it, the chain would end after 51 events and the count would fail. Three frames
  // never come near the limit.
  if (g_chained++ < 50) DialogRequest_Message("caption", "again");
}

TEST_F(Interaction, ADialogAskedForByTheDialogEventWaitsForTheNextPass) {
  g_chained = 0;
  LibTestGame_AsyncHook() = ChainDialog;
  Call("show_message_async", {Text("first")});
  for (size_t frame = 1; frame <= 3; frame++) {
    ProcessAsyncQueue();
    EXPECT_EQ(g_events.size(), frame);
  }
  // The request made by the third event is still waiting. TearDown drops it.
  EXPECT_EQ(DialogQueue_Count(), 1);
}

// Freeing the requests must also take their dialogs out of the dialog queue. Otherwise the later
// message would wait behind dialogs whose requests are gone, or extra events would arrive.
TEST_F(Interaction, RequestsDroppedBeforeDeliveryLeaveTheQueue) {
  Call("show_message_async", {Text("never answered")});
  Call("show_message_async", {Text("nor this")});
  EXPECT_EQ(DialogQueue_Count(), 2);
  AsyncRequest_FreeAll();
  EXPECT_EQ(DialogQueue_Count(), 0);
  double id = Call("show_message_async", {Text("next")});
  RunPasses();
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].id, id);
}

TEST_F(Interaction, FileDialogsAllowExactlyThePickedFile) {
  std::string text;
  std::string picked = "/var/tmp/kq-picked-by-player.txt";
  // The list of chosen names outlives a test, so it is emptied here and again at the end.
  // Otherwise the refusal checked next could depend on what ran before.
  ChosenFileNames_Clear();
  EXPECT_EQ(LoadSave_SavePath(picked.c_str()), "");
  // One answer per dialog: the save dialog picks the file, the open dialog is cancelled and
  // returns an empty name.
  g_files = {picked, ""};
  Call("get_save_filename", {Text("Text|*.txt"), Text("save.txt")}, &text);
  EXPECT_EQ(text, picked);
  EXPECT_EQ(LoadSave_SavePath(picked.c_str()), picked);
  // Permission goes by the exact name: another file in the same folder is still refused and gives
  // an empty path.
  EXPECT_EQ(LoadSave_SavePath("/var/tmp/kq-other.txt"), "");
  Call("get_open_filename_ext", {Text("Text|*.txt"), Text(""), Text("/var/tmp"), Text("Open")}, &text);
  EXPECT_EQ(text, "");
  ChosenFileNames_Clear();
}

TEST_F(Interaction, TypedFileNamesAreCheckedAndCompleted) {
  std::string folder = getenv("TEST_TMPDIR") ? getenv("TEST_TMPDIR") : "/tmp";
  // An empty file that the open dialog can find and that the save dialog below would replace.
  FILE* f = fopen((folder + "/there.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string chosen;
  // Open: a missing file is reported and asked for again.
  g_inputs = {{1, {"missing.txt"}}, {1, {"./sub/..//there.txt"}}};
  TFileRequest open = {false, "Text|*.txt", "", folder.c_str(), nullptr};
  EXPECT_EQ(FileDialog_Typed(open, &chosen), 1);
  EXPECT_EQ(chosen, folder + "/there.txt");
  // Input, "File not found" box, input again. The accepted name comes back with its dot segments
  // and doubled slash resolved, although this test never creates a folder named sub.
  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0].fields, (std::vector<std::string>{""}));
  EXPECT_NE(g_shown[1].text.find("File not found"), std::string::npos);
  // Save: the filter's extension is added; replacing a file is asked first (No asks again); a
  // name in a folder that is not there is reported and asked for again.
  g_shown.clear();
  g_inputs = {{1, {"there"}}, {1, {"no-such-folder/fresh"}}, {1, {"fresh"}}};
  // The single No goes to the replace question. The later "Path does not exist" box finds the
  // script empty and gets button 0.
  g_buttons = {1};
  TFileRequest save = {true, "Text|*.txt|All|*.*", "there", folder.c_str(), "Keep"};
  EXPECT_EQ(FileDialog_Typed(save, &chosen), 1);
  EXPECT_EQ(chosen, folder + "/fresh.txt");
  // The five are: input "there", the replace question for there.txt, input "no-such-folder/fresh",
  // the path message, and input "fresh". The extension comes from the filter's first pattern, so
  // "fresh" ends as fresh.txt.
  ASSERT_EQ(g_shown.size(), 5u);
  EXPECT_EQ(g_shown[0].title, "Keep");
  EXPECT_EQ(g_shown[1].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_NE(g_shown[3].text.find("Path does not exist"), std::string::npos);
  // Cancel, and an empty name, choose nothing.
  chosen = "unchanged";
  // One answer for each of the two calls: a Cancel with a name typed, and an OK with none. Both
  // return 0 and leave `chosen` untouched.
  g_inputs = {{0, {"there.txt"}}, {1, {""}}};
  EXPECT_EQ(FileDialog_Typed(open, &chosen), 0);
  EXPECT_EQ(FileDialog_Typed(open, &chosen), 0);
  EXPECT_EQ(chosen, "unchanged");
}

// The default extension comes from the first pattern of the first pair, so "*.sav;*.bak" gives
// "sav". A wildcard extension or a pattern without a dot gives none. The text lists every pair as
// name and patterns. A filter without a bar, an empty one and a null one give empty results.
TEST(FileDialogText, DefaultExtensionAndFilterText) {
  struct Case {
    const char* filter;
    const char* extension;
    const char* text;
  } cases[] = {
      {"Text|*.txt", "txt", "Text (*.txt)"},
      {"Saves|*.sav;*.bak|All|*.*", "sav", "Saves (*.sav;*.bak), All (*.*)"},
      {"All|*.*", "", "All (*.*)"},
      {"Data|data", "", "Data (data)"},
      {"no bar", "", ""},
      {"", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileDialog_DefaultExtension(c.filter), c.extension) << (c.filter ? c.filter : "null");
    EXPECT_EQ(FileDialog_FilterText(c.filter), c.text) << (c.filter ? c.filter : "null");
  }
}

// The lines are compared letter for letter, spelling included, so a change to a built-in's message
// has to be made here too. A null text means the returned string is not checked.
TEST_F(Interaction, UnsupportedFormsWriteTheirLineAndAnswer) {
  struct Case {
    const char* name;
    int argc;
    const char* line;
    double result;  // -999: left as the gate set it (undefined)
    const char* text;
    bool clearsInput;  // where a dialog would have taken the keys
  } cases[] = {
      {"show_info", 0, "show_info(str) not supported\n", -999, nullptr, true},
      {"load_info", 1, "load_info(str) not supported\n", 0, nullptr, false},
      {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", 1, nullptr, true},
      {"message_size", 2, "message_size(w,h)not impleneted\n", -999, nullptr, false},
      {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", 0, nullptr, true},
      {"get_directory", 1, "get_directory(dname) not implemented.\n", -999, "", true},
      {"message_background", 1, "message_background(back) not impleneted\n", -999, nullptr, false},
      {"message_button", 1, "message_button(spr) not impleneted\n", -999, nullptr, false},
      {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n", -999, nullptr,
       false},
      {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n", -999, nullptr,
       false},
      {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n", -999, nullptr,
       false},
      {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", -999, nullptr, false},
      {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", -999, nullptr, false},
      {"message_input_color", 1, "message_input_color(col) not impleneted\n", -999, nullptr, false},
      {"message_position", 2, "message_position(x,y) not impleneted\n", -999, nullptr, false},
      {"message_caption", 2, "message_caption(show,str) not impleneted\n", -999, nullptr, false},
      {"show_menu", 2, "show_menu(str,default) not implemented.\n", 0, nullptr, true},
      {"get_color", 1, "get_color(def) is not implemented\n", 0, nullptr, true},
      {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", -999, "", true},
  };
  for (const Case& c : cases) {
    TErrStreamConsole out;
    tagIConsole* old = ReleaseConsole;
    // The global console points at a local object from here on, so it must be put back before this
    // turn of the loop ends.
    ReleaseConsole = &out;
    std::vector<RValue> args;
    for (int i = 0; i < c.argc; i++) args.push_back(Num(1));
    std::string text;
    // A button is marked as held before the call. The built-ins that stand where a dialog would
    // have opened must clear it, and the others must leave it alone.
    g_IOFrame.currentButton[0] = 1;
    double r = Call(c.name, args, &text);
    EXPECT_EQ(g_IOFrame.currentButton[0] == 0, c.clearsInput) << c.name;
    ReleaseConsole = old;
    EXPECT_STREQ(out.Text(), c.line) << c.name;
    EXPECT_EQ(r, c.result) << c.name;
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.name;
    }
  }
  EXPECT_TRUE(g_shown.empty()) << "no dialog opens";
}

std::vector<std::pair<std::string, bool>> g_reports;
// The text is copied into a string, so the record does not depend on the reporter's pointer after
// the call.
void RecordReport(const char* text, bool fatal) { g_reports.push_back({text, fatal}); }

TEST_F(Interaction, ShowErrorReportsFatalOnlyWhenAsked) {
  g_reports.clear();
  Event_SetErrorReporter(RecordReport);
  Call("show_error", {Text("minor"), Num(0)});
  Call("show_error", {Text("major"), Num(1)});
  Event_SetErrorReporter(nullptr);
  EXPECT_EQ(g_reports, (std::vector<std::pair<std::string, bool>>{{"minor", false}, {"major", true}}));
  EXPECT_TRUE(g_shown.empty()) << "the error dialog is the error report's, not the built-in's";
}

// The table is filled out of order, 500 and then 700, to show that it ranks by score: Ann moves to
// place 1 and the current score to place 2. An unused place shows the "-" set above, and places 0
// and 11 lie outside the table and give the value 0.
TEST_F(Interaction, HighScoreBuiltins) {
  HighScore_Init();
  Call("highscore_set_strings", {Text("Best"), Text("-"), Text("esc")});
  Call("highscore_clear", {});
  std::string name;
  Call("highscore_name", {Num(10)}, &name);
  EXPECT_EQ(name, "-");
  g_RunnerGlobals.score = 500;
  Call("highscore_add_current", {});
  Call("highscore_add", {Text("Ann"), Num(700)});
  Call("highscore_name", {Num(1)}, &name);
  EXPECT_EQ(name, "Ann");
  Call("highscore_name", {Num(2)}, &name);
  EXPECT_EQ(name, "DEFAULT");
  EXPECT_EQ(Call("highscore_value", {Num(2)}), 500);
  EXPECT_EQ(Call("highscore_value", {Num(0)}), 0);
  EXPECT_EQ(Call("highscore_value", {Num(11)}), 0);
  // The score and the table are global, so both are reset for the tests that follow.
  g_RunnerGlobals.score = 0;
  HighScore_Init();
}

// Each argument goes through the reader of its kind, so a value of a kind it does not take is that
// reader's error, naming the argument; and the full-screen flag of the show built-ins is a bool.
TEST_F(Interaction, ArgumentsAreReadAsTheirKinds) {
  auto undefined = [] {
    RValue v;
    ValueSetUndefined(&v);
    return v;
  };
  // Each case has exactly one argument of a wrong kind, and the expected message names its
  // position counted from 1.
  struct Case {
    const char* name;
    std::vector<RValue> args;
    const char* error;
  } cases[] = {
      {"show_video",
       {Text("a.ogv"), undefined(), Num(0)},
       "show_video argument 2 incorrect type (undefined) expecting a Number (ZVGB)"},
      {"show_video",
       {undefined(), Num(0), Num(0)},
       "show_video argument 1 incorrect type (undefined) expecting a String (ZVGS)"},
      {"show_video",
       {Text("a.ogv"), Num(0), undefined()},
       "show_video argument 3 incorrect type (undefined) expecting a Number (ZVGB)"},
      {"show_image",
       {Text("a.png"), Num(0), undefined()},
       "show_image argument 3 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"show_text",
       {Text("a.txt"), Num(0), Num(0), undefined()},
       "show_text argument 4 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"highscore_set_colors",
       {undefined(), Num(0), Num(0)},
       "highscore_set_colors argument 1 incorrect type (undefined) expecting a Number (ZVGI32)"},
      {"highscore_show_ext",
       {Num(0), Num(0), Num(0), Num(0), undefined(), Text("f"), Num(12)},
       "highscore_show_ext argument 5 incorrect type (undefined) expecting a Number (ZVGI32)"},
  };
  for (Case& c : cases) {
    ErrorCapture fatal;
    // The arguments are moved into the call, so a case can be used only once. This is why the loop
    // takes it by non-const reference.
    RValue r = CallValue(c.name, std::move(c.args));
    ValueRelease(&r);
    EXPECT_EQ(ErrorCapture::Only(), c.error) << c.name;
  }
  // The flag is not simply "nonzero": 0.4 counts as off while 0.7 and 2 count as on. `main` must
  // come out as the opposite of fullScreen.
  struct Flag {
    double value;
    bool fullScreen, main;
  } flags[] = {{0, false, true}, {1, true, false}, {0.7, true, false}, {0.4, false, true}, {2, true, false}};
  for (const Flag& f : flags) {
    for (const char* name : {"show_video", "show_image", "show_text"}) {
      std::vector<RValue> args = {Text("none"), Num(f.value), Num(0)};
      // show_text takes four arguments where the other two take three.
      if (strcmp(name, "show_text") == 0) args.push_back(Num(0));
      RValue r = CallValue(name, std::move(args));
      ValueRelease(&r);
      EXPECT_EQ(Splash_Settings().fullScreen, f.fullScreen) << name << " " << f.value;
      EXPECT_EQ(Splash_Settings().main, f.main) << name << " " << f.value;
    }
  }
}

TEST(DialogText, WipedSecretsAreZeroedAndEmptied) {
  // The text is longer than the small buffer a string keeps inside itself, so its bytes lie in
  // separate storage that stays put when the string is emptied.
  std::string secret = "a password long enough to live on the heap";
  const char* bytes = secret.data();
  // The length is taken before the wipe, because the emptied string no longer tells how many bytes
  // have to be checked.
  size_t n = secret.size();
  Dialog_Wipe(&secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), bytes) << "the same storage is kept, so what was zeroed is what held it";
  for (size_t i = 0; i < n; i++) EXPECT_EQ(bytes[i], 0) << i;
}

// A limit that falls inside a character drops the whole character: two three-byte characters cut
// to 4 bytes leave one, 3 bytes long, and a limit of 2 leaves nothing. A text shorter than the
// limit is unchanged.
TEST(DialogText, CutsKeepWholeCharacters) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"a\xC3\xA9", 2, "a"},
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},
      {"\xE2\x82\xAC", 2, ""},
  };
  for (Case& c : cases) {
    std::string s = c.in;
    Dialog_CutUtf8(&s, c.max);
    EXPECT_EQ(s, c.out) << c.in << " " << c.max;
  }
}

TEST(DialogText, Utf16CutsCountPairsAndKeepWholeCharacters) {
  struct Case {
    std::string in;
    size_t units;
    std::string out;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"a\xC3\xA9\xE2\x82\xAC", 3, "a\xC3\xA9\xE2\x82\xAC"},  // one unit each below U+10000
      {"a\xF0\x9F\x98\x80", 2, "a"},                          // the pair would be cut in half
      {"a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
      {"\xFF\xFEz", 2, "\xFF\xFE"},  // a broken byte is one character
      {"abc", 0, ""},
  };
  for (Case& c : cases) {
    std::string s = c.in;
    Dialog_CutUtf16(&s, c.units);
    EXPECT_EQ(s, c.out) << c.in << " " << c.units;
  }
}

// The event is zeroed first, so its window ID is 0. The dialog is expected to act on such keys,
// unlike the one marked 999 below.
SDL_Event Key(SDL_Keycode key) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  return e;
}
SDL_Event Typed(const char* text) {
  SDL_Event e = {};
  e.type = SDL_TEXTINPUT;
  // Copying at most one byte less than the buffer into a zeroed event keeps the text
  // null-terminated.
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

// The input window of our own on SDL's display-less driver, fed with queued keys and text.
TEST(DialogWindow, TypingEditingAndTheAnswers) {
  // The hint is copied because SDL's pointer may not stay valid once the hint is changed below.
  std::string oldDriver = SDL_GetHint(SDL_HINT_VIDEODRIVER) ? SDL_GetHint(SDL_HINT_VIDEODRIVER) : "";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  // A key released in the game's window while the dialog is up goes back to the game afterwards.
  SDL_Event gameKey = Key(SDLK_a);
  gameKey.type = SDL_KEYUP;
  gameKey.key.windowID = 999;
  // First case: "ab" and "cé" make "abcé", Backspace removes the two-byte é whole, the line break
  // in "\n!" is dropped, and Return accepts "abc!". Second: Escape discards the "pw" already
  // typed. Third: the second Tab wraps from the password back to the name, where Backspace turns
  // "ann" into "an", and the keypad's Enter accepts as well.
  struct Case {
    std::vector<std::string> initial;
    std::vector<SDL_Event> events;
    int answer;
    std::vector<std::string> values;
  } cases[] = {
      {{"ab"},
       {Typed("c\xC3\xA9"), gameKey, Key(SDLK_BACKSPACE), Typed("\n!"), Key(SDLK_RETURN)},
       1,
       {"abc!"}},
      {{"ann", ""}, {Key(SDLK_TAB), Typed("pw"), Key(SDLK_ESCAPE)}, 0, {"ann", ""}},
      {{"ann", ""},
       {Key(SDLK_TAB), Typed("pw"), Key(SDLK_TAB), Key(SDLK_BACKSPACE), Key(SDLK_KP_ENTER)},
       1,
       {"an", "pw"}},
  };
  for (Case& c : cases) {
    // Removes what the previous case left, above all its unused quit event, which would cancel
    // this dialog at once.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (SDL_Event& e : c.events) SDL_PushEvent(&e);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;  // a backstop: the dialog cancels on it rather than waiting
    SDL_PushEvent(&quit);
    std::vector<TInputField> fields;
    for (size_t i = 0; i < c.initial.size(); i++)
      fields.push_back({i ? "Password" : nullptr, c.initial[i], i == 1});
    // The request points into the vector, so it is built only after the last push_back, which
    // could have moved the fields.
    TInputRequest request = {"Title", "Prompt#one\nand a second line", fields.data(), int(fields.size())};
    int answer = DialogWindow_Input(request);
    // -2 is neither OK nor Cancel: the dialog could not be shown on this machine, so the test is
    // skipped rather than failed.
    if (answer == -2) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << "no window or no font";
    }
    EXPECT_EQ(answer, c.answer);
    for (size_t i = 0; i < fields.size(); i++) EXPECT_EQ(fields[i].value, c.values[i]) << i;
    SDL_PumpEvents();
    SDL_Event left[16];
    // Takes only key releases from the queue and leaves other kinds of events there. The window ID
    // then picks out the game's own key.
    int n = SDL_PeepEvents(left, 16, SDL_GETEVENT, SDL_KEYUP, SDL_KEYUP);
    int handedBack = 0;
    for (int i = 0; i < n; i++) handedBack += left[i].key.windowID == 999;
    // Only the first case queued the game's key. Comparing addresses works because `c` refers to
    // the array element itself.
    EXPECT_EQ(handedBack, &c == &cases[0] ? 1 : 0);
  }
  // The game's text input is left as it was.
  SDL_StartTextInput();
  std::vector<TInputField> one = {{nullptr, "", false}};
  TInputRequest again = {"Title", nullptr, one.data(), 1};
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event enter = Key(SDLK_RETURN), stop = {};
  stop.type = SDL_QUIT;
  SDL_PushEvent(&enter);
  SDL_PushEvent(&stop);
  EXPECT_EQ(DialogWindow_Input(again), 1);
  EXPECT_TRUE(SDL_IsTextInputActive());
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // A hint that was unset before is put back as null rather than as an empty string.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, oldDriver.empty() ? nullptr : oldDriver.c_str());
}

}  // namespace
