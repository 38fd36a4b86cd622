/*
 * Implements the script functions for messages, questions, text input, file choice, splash screens
 * and high scores, and registers them by name. A blocking dialog prepares the graphics device,
 * runs inside a ModalDialog bracket or the window layer's file dialog, writes its answer to result
 * and then clears the input. The asynchronous forms instead hand their texts to the dialog queue
 * and return the number it gives. Splash and high-score look settings are kept in two file-wide
 * objects. RegisterInteractionFunctions ties it together and must run before scripts can call
 * these functions by name.
 */
#include "lib/dialog_builtins.h"

#include <cstdio>
#include <cstring>

#include "platform/window/dialogs.h"
#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/memory_manager.h"
#include "core/number_text.h"
#include "core/value.h"
#include "gfx/d3d_device.h"
#include "gfx/game_window.h"
#include "world/event_dispatch.h"
#include "world/program_state.h"
#include "lib/actions.h"
#include "lib/dialog_queue.h"
#include "lib/dialog_window.h"
#include "lib/file_dialog.h"
#include "lib/highscore.h"
#include "lib/library.h"
#include "lib/save_area.h"
#include "lib/utf8.h"
#include "draw/text.h"
#include "input/io_state.h"

// Gives each built-in the signature the function table expects. The two instance parameters have
// no names because no body here uses them, and the bodies index args without checking argc.
#define BUILTIN(name) static void F_##name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)

namespace {

// Stands in for an empty window title in Dialog_Caption.
const char kDefaultCaption[] = "Made with kqrunner";

// Written by the splash setters and by the show functions, and handed out read-only through
// Splash_Settings.
SplashSettings g_splash;

// The high-score display settings: kept for the display, which shows nothing on this platform.
struct HighScoreLook {
  // These values persist between calls, so what highscore_show_ext sets stays in force afterwards.
  int32_t background = -1;
  bool border = true;
  uint32_t backColour = 0x00F0FBFF, newColour = 0x000000FF, otherColour = 0;
  std::string font = "Times New Roman";
  int32_t fontSize = 12;
  std::string caption = "Top Ten Players", closeHint = "press <Escape> to close";
} g_look;

// Copies the argument into a string of its own, so the result outlives the CArgString; a null text
// becomes an empty one.
std::string Text(const RValue* args, int32_t i) {
  CArgString s = ArgString(args, i);
  return s.c_str() ? s.c_str() : "";
}

void SetText(RValue* result, const std::string& text) { ValueSetString(result, text.c_str()); }

// Writes a built-in's fixed line on the release console.
void NotSupported(const char* line) { ReleaseConsole->Output("%s", line); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts and modal dialogs

// The kept caption (window_get_caption), which the window's title may not show.
std::string Dialog_Caption() {
  std::string title = GR_Window_GetCaption();
  return title.empty() ? kDefaultCaption : title;
}

// Turns # into a line break and \# into a plain #: the text a#b\#c becomes a, a line break, then
// b#c. A backslash before any other character is kept.
std::string Dialog_MessageText(const RValue* value) {
  char* raw = ValueToNewText(value);
  std::string out;
  for (const char* p = raw ? raw : ""; *p; p++) {
    // Looking at p[1] stays inside the text, because p[0] is not the terminator here. The extra
    // step skips the # just written, which would otherwise become a line break.
    if (p[0] == '\\' && p[1] == '#') {
      out += '#';
      p++;
    } else {
      out += p[0] == '#' ? '\n' : p[0];
    }
  }
  // The text is a new allocation of the memory manager, so it goes back through KQ_FREE once out
  // holds the copy.
  if (raw) KQ_FREE(raw);
  return out;
}

namespace {
// Brackets a modal dialog for whoever must go on while it holds the main thread.
struct ModalDialog {
  // The hook is optional. Pairing the two calls in constructor and destructor reports the end on
  // each way out of the scope.
  ModalDialog() {
    if (g_ModalDialog) g_ModalDialog(true);
  }
  ~ModalDialog() {
    if (g_ModalDialog) g_ModalDialog(false);
  }
};
}  // namespace

// The answer is computed before modal is destroyed, so the bracket covers the whole dialog.
// ActionQuestion takes 1 as yes.
int32_t Dialog_Question(const char* caption, const char* prompt) {
  GR_D3D_PrepareForDialog();
  ModalDialog modal;
  return Dialog_AskQuestion(caption, prompt);
}

// Returns true only when the dialog answers 1; otherwise *answer is left untouched, and callers
// choose their own result for a cancel.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText,
                       std::string* answer) {
  GR_D3D_PrepareForDialog();
  TInputField field = {nullptr, defaultText ? defaultText : "", false};
  // Cuts a long default to the length limit for answers before the dialog shows it.
  Dialog_CutUtf8(&field.value, DIALOG_ANSWER_MAX);
  // The request points at field, which therefore has to live until the dialog returns; the typed
  // text is read back from field.value.
  TInputRequest request = {caption, prompt, &field, 1};
  int32_t answered;
  {
    // The inner scope ends the modal bracket as soon as the dialog closes, before the answer is
    // processed.
    ModalDialog modal;
    answered = Window_InputDialog(request);
  }
  if (answered != 1) return false;
  Dialog_ReadEdit(&field.value);
  if (answer) *answer = field.value;
  return true;
}

// Shows text as it is given, so # handling is left to the caller. The title is the window's own
// caption, without the default that Dialog_Caption puts in for an empty one.
static void ShowMessage(const char* text) {
  GR_D3D_PrepareForDialog();
  ModalDialog modal;
  Window_MessageBox(text, GR_Window_GetCaption());
}

// ---------------------------------------------------------------------------------------------
// Messages, questions and input

BUILTIN(show_message) {
  (void)result;
  (void)argc;
  std::string text = Dialog_MessageText(&args[0]);
  DebugTag(1, "Show modal dialog");
  ShowMessage(text.c_str());
  // Comes after the dialog has returned, so that input gathered while it was open is cleared too.
  IO_Clear();
}

BUILTIN(show_message_async) {
  (void)argc;
  std::string text = Dialog_MessageText(&args[0]);
  // Makes a queue request instead of blocking, so there is no modal bracket or device preparation
  // here; the script gets the request's number.
  int32_t id = DialogRequest_Message(Dialog_Caption().c_str(), text.c_str());
  ValueMakeReal(result, id);
  IO_Clear();
}

BUILTIN(show_question) {
  (void)argc;
  std::string text = Dialog_MessageText(&args[0]);
  DebugTag(1, "Show modal dialog");
  // The script receives the dialog's number unchanged.
  ValueMakeReal(result, Dialog_Question(Dialog_Caption().c_str(), text.c_str()));
  IO_Clear();
}

BUILTIN(show_question_async) {
  (void)argc;
  std::string text = Dialog_MessageText(&args[0]);
  ValueMakeReal(result, DialogRequest_Question(Dialog_Caption().c_str(), text.c_str()));
  IO_Clear();
}

BUILTIN(get_string) {
  (void)argc;
  // Only the default text goes through Dialog_MessageText; a # in the prompt stays a #.
  std::string prompt = Text(args, 0), def = Dialog_MessageText(&args[1]), answer;
  // A cancelled dialog gives an empty text, the same result as confirming an empty field.
  if (!Dialog_InputQuery(Dialog_Caption().c_str(), prompt.c_str(), def.c_str(), &answer)) answer.clear();
  SetText(result, answer);
  IO_Clear();
}

BUILTIN(get_integer) {
  (void)argc;
  std::string prompt = Text(args, 0), def = Dialog_MessageText(&args[1]), answer;
  // Cancel leaves the result as the call gate set it.
  if (Dialog_InputQuery(Dialog_Caption().c_str(), prompt.c_str(), def.c_str(), &answer))
    ValueMakeReal(result, NumberText_ParseReal(answer.c_str()));
  IO_Clear();
}

// Also registered as get_integer_async, so both forms make the same request and leave any
// conversion of the answer to others.
BUILTIN(get_string_async) {
  (void)argc;
  std::string prompt = Text(args, 0), def = Dialog_MessageText(&args[1]);
  ValueMakeReal(result, DialogRequest_InputQuery(Dialog_Caption().c_str(), prompt.c_str(), def.c_str()));
}

BUILTIN(get_login_async) {
  (void)argc;
  std::string user = Text(args, 0), password = Text(args, 1);
  ValueMakeReal(result, DialogRequest_Login(user.c_str(), password.c_str()));
  // The local password copy is wiped last, because the request still reads it in the line before.
  Dialog_Wipe(&password);
}

BUILTIN(show_error) {
  (void)result;
  (void)argc;
  std::string text = Text(args, 0);
  Event_ReportError(text.c_str(), ArgBool(args, 1));
  DebugTag(1, "Show error");
}

// ---------------------------------------------------------------------------------------------
// File dialogs: a chosen name is let through the save-area rules for exactly that file.

static void FileDialog(RValue* result, RValue* args, bool save, bool ext) {
  // The folder and caption are read only for the _ext forms, as the plain ones are registered with
  // two arguments and have no args[2] or args[3].
  std::string filter = Text(args, 0), name = Text(args, 1), folder, caption;
  if (ext) {
    folder = Text(args, 2);
    caption = Text(args, 3);
  }
  GR_D3D_PrepareForDialog();
  // The request holds pointers into these local strings, so they must stay unchanged until the
  // dialog returns. An absent or empty folder or caption is passed as null.
  TFileRequest request = {save, filter.c_str(), name.c_str(),
                          ext && !folder.empty() ? folder.c_str() : nullptr,
                          ext && !caption.empty() ? caption.c_str() : nullptr};
  std::string chosen;
  if (Window_FileDialog(request, &chosen)) {
    // A name to save and a name to open go into separate lists, so choosing a file for one does
    // not enter it for the other.
    if (save)
      ChosenFileNames_AddSave(chosen.c_str(), false);
    else
      ChosenFileNames_AddOpen(chosen.c_str());
  } else {
    // Drops anything the dialog may have left in chosen, so that a cancel gives the script an
    // empty text.
    chosen.clear();
  }
  SetText(result, chosen);
  IO_Clear();
}

BUILTIN(get_open_filename) {
  (void)argc;
  FileDialog(result, args, false, false);
}
BUILTIN(get_save_filename) {
  (void)argc;
  FileDialog(result, args, true, false);
}
BUILTIN(get_open_filename_ext) {
  (void)argc;
  FileDialog(result, args, false, true);
}
BUILTIN(get_save_filename_ext) {
  (void)argc;
  FileDialog(result, args, true, true);
}

// ---------------------------------------------------------------------------------------------
// Forms this platform does not offer: the console line, the stated result, and the input cleared
// where a dialog would have taken it.

#define UNSUPPORTED(name, line, resultCode, clears) \
  BUILTIN(name) {                                   \
    (void)argc;                                     \
    (void)args;                                     \
    NotSupported(line);                             \
    resultCode;                                     \
    if (clears) IO_Clear();                         \
  }

// The third argument is pasted in as a statement: (void)result leaves the result as it was before
// the call, while the others set a value. The last one decides whether the input is cleared.
UNSUPPORTED(show_info, "show_info(str) not supported\n", (void)result, true)
UNSUPPORTED(load_info, "load_info(str) not supported\n", ValueMakeReal(result, 0), false)
UNSUPPORTED(show_message_ext, "show_message_ext(str,but1,but2,but3) not impleneted\n",
            ValueMakeReal(result, 1), true)
UNSUPPORTED(message_background, "message_background(back) not impleneted\n", (void)result, false)
UNSUPPORTED(message_button, "message_button(spr) not impleneted\n", (void)result, false)
UNSUPPORTED(message_text_font, "message_text_font(name,size,color,style) not impleneted\n", (void)result,
            false)
UNSUPPORTED(message_button_font, "message_button_font(name,size,color,style) not impleneted\n", (void)result,
            false)
UNSUPPORTED(message_input_font, "message_input_font(name,size,color,style) not impleneted\n", (void)result,
            false)
UNSUPPORTED(message_alpha, "message_alpha(alpha) not impleneted\n", (void)result, false)
UNSUPPORTED(message_mouse_color, "message_mouse_color(col) not impleneted\n", (void)result, false)
UNSUPPORTED(message_input_color, "message_input_color(col) not impleneted\n", (void)result, false)
UNSUPPORTED(message_position, "message_position(x,y) not impleneted\n", (void)result, false)
UNSUPPORTED(message_size, "message_size(w,h)not impleneted\n", (void)result, false)
UNSUPPORTED(message_caption, "message_caption(show,str) not impleneted\n", (void)result, false)
UNSUPPORTED(show_menu, "show_menu(str,default) not implemented.\n", ValueMakeReal(result, 0), true)
UNSUPPORTED(show_menu_pos, "show_menu_pos(X,Y,str,default) not implemented.\n", ValueMakeReal(result, 0),
            true)
UNSUPPORTED(get_color, "get_color(def) is not implemented\n", ValueMakeReal(result, 0), true)
UNSUPPORTED(get_directory, "get_directory(dname) not implemented.\n", ValueSetString(result, ""), true)
UNSUPPORTED(get_directory_alt, "get_directory_alt(capt,root) not implemented.\n", ValueSetString(result, ""),
            true)

#undef UNSUPPORTED

// ---------------------------------------------------------------------------------------------
// Splash and show-file built-ins: the settings are kept; the platform's splash display shows
// nothing and reports success, so the "not found" messages are never raised here.

const SplashSettings& Splash_Settings() { return g_splash; }

BUILTIN(splash_set_caption) {
  (void)result;
  (void)argc;
  g_splash.caption = Text(args, 0);
}
BUILTIN(splash_set_fullscreen) {
  (void)result;
  (void)argc;
  g_splash.fullScreen = ArgBool(args, 0);
}
BUILTIN(splash_set_size) {
  (void)result;
  (void)argc;
  // Width and height are stored as given, with no range check here.
  g_splash.width = ArgInt32(args, 0);
  g_splash.height = ArgInt32(args, 1);
}
BUILTIN(splash_set_adapt) {
  (void)result;
  (void)argc;
  g_splash.adapt = ArgBool(args, 0);
}
BUILTIN(splash_set_border) {
  (void)result;
  (void)argc;
  g_splash.border = ArgBool(args, 0);
}
BUILTIN(splash_set_top) {
  (void)result;
  (void)argc;
  g_splash.top = ArgBool(args, 0);
}
BUILTIN(splash_set_main) {
  (void)result;
  (void)argc;
  g_splash.main = ArgBool(args, 0);
}
BUILTIN(splash_set_cursor) {
  (void)result;
  (void)argc;
  g_splash.cursor = ArgBool(args, 0);
}
BUILTIN(splash_set_interrupt) {
  (void)result;
  (void)argc;
  g_splash.interrupt = ArgBool(args, 0);
}
BUILTIN(splash_set_stop_key) {
  (void)result;
  (void)argc;
  g_splash.stopKey = ArgBool(args, 0);
}
BUILTIN(splash_set_stop_mouse) {
  (void)result;
  (void)argc;
  g_splash.stopMouse = ArgBool(args, 0);
}
BUILTIN(splash_set_color) {
  (void)result;
  (void)argc;
  g_splash.colour = ArgInt32(args, 0);
}
BUILTIN(splash_set_scale) {
  (void)result;
  (void)argc;
  g_splash.scale = ArgReal(args, 0);
}

// 1 sets fullScreen and clears main, 0 does the reverse, and any other value would set both. The
// callers here pass just 0 or 1.
static void SetFullScreen(int32_t full) {
  g_splash.fullScreen = full != 0;
  g_splash.main = full != 1;
}

// action_show_video: the splash settings as show_video sets them, then the platform's video player,
// which plays nothing on this platform and succeeds.
static bool PlayVideo(const char*, bool fullScreen, bool) {
  SetFullScreen(fullScreen ? 1 : 0);
  return true;
}

// Unlike show_video, this leaves the kept fullScreen and main settings alone.
BUILTIN(splash_show_video) {
  (void)result;
  (void)argc;
  (void)Text(args, 0);
  (void)ArgBool(args, 1);
  IO_Clear();
}
// The splash display shows nothing on this platform and always succeeds, whether or not the file is
// there, so there is no failure to report. Its callers read all their arguments first.
static void ShowSplashFile(const std::string&) { IO_Clear(); }
static void ShowSplashImage(const std::string& file) { ShowSplashFile(file); }
static void ShowSplashText(const std::string& file) { ShowSplashFile(file); }

// (file, delay)
BUILTIN(splash_show_image) {
  (void)result;
  (void)argc;
  std::string file = Text(args, 0);
  (void)ArgInt32(args, 1);
  ShowSplashImage(file);
}
// (file, delay)
BUILTIN(splash_show_text) {
  (void)result;
  (void)argc;
  std::string file = Text(args, 0);
  (void)ArgInt32(args, 1);
  ShowSplashText(file);
}
// show_video, show_image and show_text: their second argument, the full-screen flag, is a bool.
// (file, full screen, loop): as splash_show_video once the settings are made.
BUILTIN(show_video) {
  (void)result;
  (void)argc;
  (void)Text(args, 0);
  bool full = ArgBool(args, 1);
  (void)ArgBool(args, 2);
  // Replaces whatever splash_set_fullscreen and splash_set_main stored before.
  SetFullScreen(full ? 1 : 0);
  IO_Clear();
}
// (file, full screen, delay)
BUILTIN(show_image) {
  (void)result;
  (void)argc;
  std::string file = Text(args, 0);
  bool full = ArgBool(args, 1);
  (void)ArgInt32(args, 2);
  SetFullScreen(full ? 1 : 0);
  ShowSplashImage(file);
}
// (file, full screen, colour, delay)
BUILTIN(show_text) {
  (void)result;
  (void)argc;
  std::string file = Text(args, 0);
  bool full = ArgBool(args, 1);
  int32_t colour = ArgInt32(args, 2);
  (void)ArgInt32(args, 3);
  // The settings change only after the four arguments have been read. The colour goes into the
  // same field that splash_set_color writes, so it lasts beyond this call.
  SetFullScreen(full ? 1 : 0);
  g_splash.colour = colour;
  ShowSplashText(file);
}

// ---------------------------------------------------------------------------------------------
// High scores

BUILTIN(highscore_show) {
  (void)result;
  (void)argc;
  (void)ArgInt32(args, 0);
  HighScore_Show();
  IO_Clear();
}
BUILTIN(highscore_show_ext) {
  (void)result;
  (void)argc;
  (void)ArgInt32(args, 0);
  // Takes over background, border, two colours and font, but leaves backColour, caption and
  // closeHint as they were.
  g_look.background = ArgInt32(args, 1);
  g_look.border = ArgBool(args, 2);
  // The cast keeps the bit pattern, so a negative script number becomes a large unsigned colour.
  g_look.newColour = uint32_t(ArgInt32(args, 3));
  g_look.otherColour = uint32_t(ArgInt32(args, 4));
  g_look.font = Text(args, 5);
  g_look.fontSize = ArgInt32(args, 6);
  HighScore_Show();
  IO_Clear();
}
BUILTIN(highscore_set_background) {
  (void)result;
  (void)argc;
  g_look.background = ArgInt32(args, 0);
}
BUILTIN(highscore_set_border) {
  (void)result;
  (void)argc;
  g_look.border = ArgBool(args, 0);
}
BUILTIN(highscore_set_colors) {
  (void)result;
  (void)argc;
  // The order is back, new, other, whereas highscore_show_ext passes only new and other.
  g_look.backColour = uint32_t(ArgInt32(args, 0));
  g_look.newColour = uint32_t(ArgInt32(args, 1));
  g_look.otherColour = uint32_t(ArgInt32(args, 2));
}
BUILTIN(highscore_set_font) {
  (void)result;
  (void)argc;
  CArgString name = ArgString(args, 0);
  // A null name leaves both the font and its size unchanged. The third registered argument is not
  // read.
  if (name.c_str()) {
    g_look.font = name.c_str();
    g_look.fontSize = ArgInt32(args, 1);
  }
}
BUILTIN(highscore_set_strings) {
  (void)result;
  (void)argc;
  g_look.caption = Text(args, 0);
  // The middle text belongs to the score table, not to g_look, so it is passed on instead of kept
  // here.
  HighScore_SetEmptyName(Text(args, 1).c_str());
  g_look.closeHint = Text(args, 2);
}
BUILTIN(highscore_clear) {
  (void)result;
  (void)argc;
  (void)args;
  HighScore_Clear();
}
BUILTIN(highscore_add) {
  (void)result;
  (void)argc;
  std::string name = Text(args, 0);
  HighScore_Add(name.c_str(), ArgInt32(args, 1));
}
BUILTIN(highscore_add_current) {
  (void)result;
  (void)argc;
  (void)args;
  double score = g_RunnerGlobals.score;
  // Converting a double outside the range of int32_t is undefined in C++, so large values are
  // clamped first: 3000000000 becomes 2147483647. Inside the range the fraction is cut off, so
  // 99.9 becomes 99.
  int32_t value = score >= 2147483647.0 ? INT32_MAX : score <= -2147483648.0 ? INT32_MIN : int32_t(score);
  HighScore_Add("DEFAULT", value);
  IO_Clear();
}
BUILTIN(highscore_value) {
  (void)argc;
  int32_t place = ArgInt32(args, 0);
  // Places run from 1 to 10; any other place gives 0 without asking the table.
  ValueMakeReal(result, place >= 1 && place <= 10 ? HighScore_GetScore(place) : 0);
}
BUILTIN(highscore_name) {
  (void)argc;
  int32_t place = ArgInt32(args, 0);
  // A place outside 1 to 10 and a null name from the table both end up as an empty text.
  const char* name = place >= 1 && place <= 10 ? HighScore_GetName(place) : nullptr;
  ValueSetString(result, name ? name : "");
}

// Ten rows from y1 down in steps of (y2 - y1) / 10, names at x1 and scores right-aligned at x2.
static void DrawHighScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // In 64 bits: the corners may lie at either end of the integers. Each row lies between y1 and y2.
  int32_t step = int32_t((int64_t(y2) - y1) / 10);
  // With y1 = 100 and y2 = 300 the step is 20, so the rows start at 100, 120 and so on to 280,
  // never at y2 itself. If y2 lies above y1 the step is negative and the rows go upwards.
  int32_t y = y1;
  for (int32_t place = 1; place <= 10; place++) {
    const char* name = HighScore_GetName(place);
    GR_Text_Draw(float(x1), float(y), name ? name : "", -1, -1);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%d", HighScore_GetScore(place));
    // Moves the start left by the width of the digits so that they end at x2: with x2 = 600 and a
    // width of 40 they start at 560. The subtraction is in 64 bits because x2 may be near the
    // lowest integer.
    GR_Text_Draw(float(int64_t(x2) - GR_Text_Width(digits, -1)), float(y), digits, -1, -1);
    // Ten truncated tenths never pass y2, so this sum cannot overflow even after the last row.
    y += step;
  }
}

BUILTIN(draw_highscore) {
  (void)result;
  (void)argc;
  int32_t x1 = ArgInt32(args, 0), y1 = ArgInt32(args, 1), x2 = ArgInt32(args, 2), y2 = ArgInt32(args, 3);
  DrawHighScore(x1, y1, x2, y2);
}

// ---------------------------------------------------------------------------------------------

// The question action's dialog carries no title.
static bool ActionQuestion(const char* text) { return Dialog_Question("", text) == 1; }

// Adds the functions to the table, then installs the dialog backends and the action services. A
// new entry needs an argument count that covers the highest args index its function reads, since
// the functions do not check it themselves.
void RegisterInteractionFunctions() {
  struct Entry {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
  };
  static const Entry kEntries[] = {
      {"show_message", F_show_message, 1},
      {"show_message_async", F_show_message_async, 1},
      {"show_question", F_show_question, 1},
      {"show_question_async", F_show_question_async, 1},
      {"get_string", F_get_string, 2},
      {"get_integer", F_get_integer, 2},
      {"get_string_async", F_get_string_async, 2},
      {"get_integer_async", F_get_string_async, 2},
      {"get_login_async", F_get_login_async, 2},
      {"show_error", F_show_error, 2},
      {"get_open_filename", F_get_open_filename, 2},
      {"get_save_filename", F_get_save_filename, 2},
      {"get_open_filename_ext", F_get_open_filename_ext, 4},
      {"get_save_filename_ext", F_get_save_filename_ext, 4},
      {"show_info", F_show_info, 0},
      {"load_info", F_load_info, 1},
      {"show_message_ext", F_show_message_ext, 4},
      {"message_background", F_message_background, 1},
      {"message_button", F_message_button, 1},
      {"message_text_font", F_message_text_font, 4},
      {"message_button_font", F_message_button_font, 4},
      {"message_input_font", F_message_input_font, 4},
      {"message_alpha", F_message_alpha, 1},
      {"message_mouse_color", F_message_mouse_color, 1},
      {"message_input_color", F_message_input_color, 1},
      {"message_position", F_message_position, 2},
      {"message_size", F_message_size, 2},
      {"message_caption", F_message_caption, 2},
      {"show_menu", F_show_menu, 2},
      {"show_menu_pos", F_show_menu_pos, 4},
      {"get_color", F_get_color, 1},
      {"get_directory", F_get_directory, 1},
      {"get_directory_alt", F_get_directory_alt, 2},
      {"splash_set_caption", F_splash_set_caption, 1},
      {"splash_set_fullscreen", F_splash_set_fullscreen, 1},
      {"splash_set_size", F_splash_set_size, 2},
      {"splash_set_adapt", F_splash_set_adapt, 1},
      {"splash_set_border", F_splash_set_border, 1},
      {"splash_set_top", F_splash_set_top, 1},
      {"splash_set_main", F_splash_set_main, 1},
      {"splash_set_cursor", F_splash_set_cursor, 1},
      {"splash_set_interrupt", F_splash_set_interrupt, 1},
      {"splash_set_stop_key", F_splash_set_stop_key, 1},
      {"splash_set_stop_mouse", F_splash_set_stop_mouse, 1},
      {"splash_set_color", F_splash_set_color, 1},
      {"splash_set_scale", F_splash_set_scale, 1},
      {"splash_show_video", F_splash_show_video, 2},
      {"splash_show_image", F_splash_show_image, 2},
      {"splash_show_text", F_splash_show_text, 2},
      {"show_video", F_show_video, 3},
      {"show_image", F_show_image, 3},
      {"show_text", F_show_text, 4},
      {"highscore_show", F_highscore_show, 1},
      {"highscore_show_ext", F_highscore_show_ext, 7},
      {"highscore_set_background", F_highscore_set_background, 1},
      {"highscore_set_border", F_highscore_set_border, 1},
      {"highscore_set_colors", F_highscore_set_colors, 3},
      {"highscore_set_font", F_highscore_set_font, 3},
      {"highscore_set_strings", F_highscore_set_strings, 3},
      {"highscore_clear", F_highscore_clear, 0},
      {"highscore_add", F_highscore_add, 2},
      {"highscore_add_current", F_highscore_add_current, 0},
      {"highscore_value", F_highscore_value, 1},
      {"highscore_name", F_highscore_name, 1},
      {"draw_highscore", F_draw_highscore, 4},
  };
  for (const Entry& e : kEntries) Function_Add(e.name, e.function, e.argc, false);
  // Gives the window layer this library's own input, error and file dialogs.
  Window_SetInputBackend(DialogWindow_Input);
  Window_SetErrorDialogBackend(DialogWindow_Error);
  Window_SetFileBackend(FileDialog_Typed);
  // The message and question actions show the same dialogs; the high-score action draws the table.
  ActionServices s = Actions_GetServices();
  // The services are fetched, changed and set back as a whole, so the members not named here keep
  // the values others installed.
  s.game.showMessage = ShowMessage;
  s.game.showQuestion = ActionQuestion;
  s.game.playVideo = PlayVideo;
  s.draw.highscore = DrawHighScore;
  Actions_SetServices(&s);
}
