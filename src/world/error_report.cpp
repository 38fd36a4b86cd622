/*
 * Turns an error message into a full report, shows and records it, and ends the game when the
 * error demands it. Error_Report builds the text from the event globals, the running code's place
 * and the call frames, then hands it to Error_Show, which goes through debugger, dialog, ErrorLast
 * and console in that order. ErrorAbort is the shared latch: once an aborting error sets it, later
 * errors are dropped until ErrorReport_Reset. The event name functions at the end supply the
 * wording for an event's kind and sub-kind.
 */
#include "world/error_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/system/system.h"
#include "platform/window/dialogs.h"
#include "core/call_frame.h"
#include "core/code.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "ds/ds_report.h"
#include "gamedata/options.h"
#include "gfx/d3d_device.h"
#include "world/command_line.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/program_state.h"
#include "world/run_room.h"
#include "world/timeline.h"

int32_t CurrentEventAction = 0;
const char* ErrorShaderName = nullptr;
bool ErrorShaderIsFragment = false;
uint8_t ErrorAbort = 0;
RValue ErrorLast = {};
uint8_t ErrorOccurred = 0;
// Static storage starts zeroed, so every hook is null until a table is installed; each call below
// tests its pointer first.
static ErrorReportHooks s_hooks;

// Copies the table, so the caller's need not outlive the call; null puts the empty table back.
void ErrorReport_SetHooks(const ErrorReportHooks* hooks) { s_hooks = hooks ? *hooks : ErrorReportHooks{}; }
const ErrorReportHooks& ErrorReport_Hooks() { return s_hooks; }

// The main part of a report is cut here.
static const size_t kMainTextLimit = 32767;

static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes, the first only measuring, so no text is cut. The first pass uses up args,
// hence the copy for the second. The size n + 1 lets vsnprintf write its terminator into the
// string's own closing null; a failed or empty format gives an empty string.
static std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), size_t(n) + 1, format, again);
  va_end(again);
  return s;
}

// Reads the current event globals and call frames, so it has to run while they still describe the
// failing event. The main part and the stack are built separately and joined at the end, which
// lets only the main part be cut.
std::string Error_BuildReport(const char* message, bool fatal) {
  const char* prefix = fatal ? "FATAL " : "";
  if (!message) message = "";
  // The global counts from 0 and the report from 1, so the first action reads as number 1.
  int32_t action = CurrentEventAction + 1;
  // Byte code that runs names its place; an object's event code, marked by its "#line" file name,
  // gives the action number at the end of that name.
  ErrorCodePlace place;
  bool inCode = s_hooks.codePlace && s_hooks.codePlace(&place);
  if (inCode && place.hasLines && place.fileName.compare(0, 10, "kql_Object") == 0) {
    // Walks back from the end to the first digit of the trailing run; a name without one leaves an
    // empty run and action number 0.
    size_t digits = place.fileName.size();
    while (digits > 0 && place.fileName[digits - 1] >= '0' && place.fileName[digits - 1] <= '9') digits--;
    action = 0;
    // A name ending in 12 gives 1, then 12. The bound stops before overflow: the largest value
    // still multiplied is 99,999,999, which gives at most 999,999,999 and fits 32 bits.
    for (size_t i = digits; i < place.fileName.size() && action < 100000000; i++)
      action = action * 10 + (place.fileName[i] - '0');
  }

  std::string stack(92, '-');
  stack += '\n';
  int32_t frames = 0;
  // Runs from the innermost frame outwards. The frame limit ends the walk even if the chain links
  // back on itself.
  for (ScriptStackFrame* f = CallFrame_Current(); f && frames < 100000; f = f->previous, frames++) {
    const char* name = f->name ? f->name : "";
    // A negative line means the frame's line is not known, so only the name is printed.
    if (f->line < 0)
      stack += Format("called from - %s\n", name);
    else
      stack += Format("called from - %s (line %d)\n", name, f->line);
  }

  std::string main;
  // Kind -1 is also "outside every event": only a shader being compiled gives the shader text.
  if (CurrentEventKind == -1 && ErrorShaderName) {
    main = ErrorShaderIsFragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                 : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
    main += Format("%s%s\n\n\n%s\n", "", ErrorShaderName ? ErrorShaderName : "", message);
  } else if (CurrentEventKind == 100000) {
    // For kind 100000 the object global holds a time line index and the sub-kind holds the time
    // step.
    const char* tl = TimeLine_GetName(CurrentEventObject);
    main = Format("%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix, action,
                  CurrentEventSubKind, tl ? tl : "<undefined>", message);
  } else {
    const char* object = Object_GetName(CurrentEventObject);
    main = Format("%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, action,
                  Event_GetName(CurrentEventKind, CurrentEventSubKind).c_str(),
                  object ? object : "<undefined>", message);
  }
  // Cut before the place and the stack are added, so a very long message cannot push them out of
  // the report.
  if (main.size() > kMainTextLimit) main.resize(kMainTextLimit);

  std::string report(92, '#');
  report += '\n';
  report += main;
  report += '\n';
  // The "#line" file name is preferred and the code's own name stands in when it is empty. Without
  // source lines only the code name is given, and with no code running this part is left out.
  if (inCode && place.hasLines)
    report +=
        Format(" at %s (line %d) - %s\n", (place.fileName.empty() ? place.codeName : place.fileName).c_str(),
               place.line, place.lineText.c_str());
  else if (inCode)
    report += Format("at %s\n", place.codeName.c_str());
  report.append(92, '#');
  report += '\n';
  report += stack;
  return report;
}

void Error_Report(const char* message, bool fatal) {
  std::string report = Error_BuildReport(message, fatal);
  if (!ErrorAbort) Error_Show(report.c_str(), fatal);
}

void Error_Show(const char* text, bool fatal) {
  // Returning here also keeps ErrorLast at the text of the error that ended the game.
  if (ErrorAbort) return;
  if (!text) text = "";
  bool abort = (g_Options.flags & OPTION_ERRORS_FATAL) ? true : fatal;
  // A connected debugger takes the text with its paused state and holds the game instead of the
  // dialog.
  bool held = s_hooks.debuggerHold && s_hooks.debuggerHold(text);
  if (!held && !g_RunnerFlags.noDialogs) {
    GR_D3D_PrepareForDialog();
    // When the game must end anyway, the dialog offers no ignore and its answer is dropped;
    // otherwise the answer decides. With no dialog shown, a non-fatal error lets the game go on.
    if (g_RunnerFlags.showErrors && g_Options.errorDialogFlag) {
      if (abort)
        ErrorDialog_Show(text, false);
      else
        abort = ErrorDialog_Show(text, true);
    }
  }
  // Comes after the dialog, so input state gathered while it was open is cleared too.
  if (s_hooks.clearInput) s_hooks.clearInput();
  // The old value is released before the new text is stored, so text must not point into
  // ErrorLast's own string.
  ValueFree(&ErrorLast);
  ValueMakeString(&ErrorLast, text);
  // Suppression mutes only this echo; the error is still recorded and can still end the game.
  if (!ErrorsSuppressed) ErrorConsole->Output("ERROR!!! :: %s\n", text);
  ErrorOccurred = 1;
  if (abort) {
    if (g_RunnerFlags.headless) {
      // Flushed first so that the game's earlier output comes before the error text when both
      // streams go to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "kqrunner: the game was ended by an error:\n%s\n", text);
    }
    ErrorAbort = 1;
    NewRoom = -400;
    PostQuit();
  }
}

bool ErrorDialog_Show(const char* text, bool ignoreAllowed) {
  GR_D3D_PrepareForDialog();
  // The dialog builds its own text in a growable string, whatever the report holds.
  std::string shown = ErrorDialog_FormatText(text);
  // Let the window settle (leave full screen, repaint) before the modal dialog takes over.
  if (Window_DialogsInteractive()) {
    // Each round sleeps first and then pumps, so messages that arrive during the wait are handled
    // before the dialog opens, about 200 ms later.
    for (int i = 0; i < 2; i++) {
      sys::SleepMilliseconds(100);
      ProcessMessages();
    }
  }
  // Only result 1 counts as Abort; any other result lets the game continue.
  return Window_ErrorDialog(shown.c_str(), ignoreAllowed) == 1;
}

// One handler serves all four sources, so their errors get the same event, place and stack
// details.
static void ReportThroughErrorReport(const char* text, bool fatal) { Error_Report(text, fatal); }

void ErrorReport_Install() {
  RuntimeError_SetReportHandler(ReportThroughErrorReport);
  Event_SetErrorReporter(ReportThroughErrorReport);
  Code_SetErrorReporter(ReportThroughErrorReport);
  DsSetReportHandler(ReportThroughErrorReport);
}

// Setting undefined after the release keeps the next ValueFree from meeting the old string.
// NewRoom is left alone, so a pending -400 is not withdrawn here.
void ErrorReport_Reset() {
  ValueFree(&ErrorLast);
  ValueSetUndefined(&ErrorLast);
  ErrorOccurred = 0;
  ErrorAbort = 0;
}

// ---------------------------------------------------------------------------------------------
// Event names

std::string Event_KeyName(int32_t code) {
  // Digit and letter key codes equal their ASCII characters, so 65 prints as "A-key".
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return Format("%c-key", char(code));
  // Code 96 is keypad 0 and 105 is keypad 9; below, 112 gives F1 and 123 gives F12.
  if (code >= 96 && code <= 105) return Format("Keypad-%d", code - 96);
  if (code >= 112 && code <= 123) return Format("F%d", code - 111);
  switch (code) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
  }
  return "<unknown>";
}

// Returns only string literals, so the pointer stays valid for the whole run.
const char* Event_MouseName(int32_t sub) {
  static const char* const kJoy1Buttons[] = {
      "Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3", "Joystick 1 Button 4",
      "Joystick 1 Button 5", "Joystick 1 Button 6", "Joystick 1 Button 7", "Joystick 1 Button 8"};
  static const char* const kJoy2Buttons[] = {
      "Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3", "Joystick 2 Button 4",
      "Joystick 2 Button 5", "Joystick 2 Button 6", "Joystick 2 Button 7", "Joystick 2 Button 8"};
  // The range must match the table's eight entries: 21 picks index 0, button 1, and 28 picks index
  // 7.
  if (sub >= 21 && sub <= 28) return kJoy1Buttons[sub - 21];
  if (sub >= 36 && sub <= 43) return kJoy2Buttons[sub - 36];
  switch (sub) {
    case 0: return "Left Button";
    case 1: return "Right Button";
    case 2: return "Middle Button";
    case 3: return "No Button";
    case 4: return "Left Pressed";
    case 5: return "Right Pressed";
    case 6: return "Middle Pressed";
    case 7: return "Left Released";
    case 8: return "Right Released";
    case 9: return "Middle Released";
    case 10: return "Mouse Enter";
    case 11: return "Mouse Leave";
    case 16: return "Joystick 1 Left";
    case 17: return "Joystick 1 Right";
    case 18: return "Joystick 1 Up";
    case 19: return "Joystick 1 Down";
    case 31: return "Joystick 2 Left";
    case 32: return "Joystick 2 Right";
    case 33: return "Joystick 2 Up";
    case 34: return "Joystick 2 Down";
    case 50: return "Glob Left Button";
    case 51: return "Glob Right Button";
    case 52: return "Glob Middle Button";
    case 53: return "Glob Left Pressed";
    case 54: return "Glob Right Pressed";
    case 55: return "Glob Middle Pressed";
    case 56: return "Glob Left Released";
    case 57: return "Glob Right Released";
    case 58: return "Glob Middle Released";
    case 60: return "Mouse Wheel Up";
    case 61: return "Mouse Wheel Down";
  }
  return "<unknown>";
}

std::string Event_OtherName(int32_t sub) {
  // Numbered from 0: 10 is User Defined 0 and 25 is User Defined 15. The view ranges below cover
  // views 0 to 7, which leaves 58 to the switch.
  if (sub >= 10 && sub <= 25) return Format("User Defined %d", sub - 10);
  if (sub >= 40 && sub <= 47) return Format("Outside View %d", sub - 40);
  if (sub >= 50 && sub <= 57) return Format("Boundary View %d", sub - 50);
  switch (sub) {
    case 0: return "Outside Room";
    case 1: return "Intersect Boundary";
    case 2: return "Game Start";
    case 3: return "Game End";
    case 4: return "Room Start";
    case 5: return "Room End";
    case 6: return "No More Lives";
    case 7: return "Animation End";
    case 8: return "End Of Path";
    case 9: return "No More Health";
    case 30: return "Close Button";
    case 58: return "Animation Update";
  }
  return "<unknown>";
}

const char* Event_AsyncName(int32_t sub) {
  switch (sub) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
  }
  return "<unknown>";
}

// The meaning of sub depends on kind: an alarm number, an object index, a key code or a sub-event.
// Kinds 0, 1, 8 and 14 ignore it.
std::string Event_GetName(int32_t kind, int32_t sub) {
  switch (kind) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: return Format("Alarm Event for alarm %d", sub);
    case 3: return Format(" Step Event%d", sub);
    case 4: {
      // Here sub is an object index, and a missing name must be replaced before it reaches %s.
      const char* name = Object_GetName(sub);
      return Format(" Step Event%s", name ? name : "<undefined>");
    }
    case 5: return "Keyboard Event for " + Event_KeyName(sub) + " Key";
    case 6: return std::string("Mouse Event for ") + Event_MouseName(sub);
    case 7:
      // Kind 7 is shared: 60 and above are asynchronous events, while lower numbers go to
      // Event_OtherName, so 59 reads "Other Event: <unknown>".
      if (sub >= 60) return Format("Async Event: %s", Event_AsyncName(sub));
      return "Other Event: " + Event_OtherName(sub);
    case 8: return "Draw Event";
    case 9: return "Key Press Event for " + Event_KeyName(sub) + " Key";
    case 10: return "Key Release Event for " + Event_KeyName(sub) + " Key";
    case 14: return "PreCreate Event";
  }
  return "<Unknown Event>";
}
