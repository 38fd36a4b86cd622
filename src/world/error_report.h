// The run-time error report and the error dialog: Error_Report writes where an error happened (the
// action, the event and the object, or the time line, or the shader), the message and the script
// call stack; Error_Show logs it, shows it in the error dialog unless the run is headless or errors
// are switched off, records it for error_last and error_occurred, and ends the game when the error
// is fatal or the user chose Abort. Also the event names the report uses.
#pragma once
#include <cstdint>
#include <string>

#include "core/value.h"

// The action index of the running event, from 0 (event_action reads it).
extern int32_t CurrentEventAction;
// The shader being compiled, for errors raised while the event kind is -1.
extern const char* ErrorShaderName;
extern bool ErrorShaderIsFragment;
// Set once an error has ended the game; while set, no further error is shown.
extern uint8_t ErrorAbort;
// The last error text and whether an error happened (error_last, error_occurred).
extern RValue ErrorLast;
extern uint8_t ErrorOccurred;

// The report text as Error_Report builds it (no side effects).
std::string Error_BuildReport(const char* message, bool fatal);
// Builds the report and shows it (unless an earlier error ended the game).
void Error_Report(const char* message, bool fatal);
// Shows or logs a finished text; a fatal error (or any error with the errors-are-fatal option, or
// Abort in the dialog) ends the game: new-room code -400 and a quit message. A headless run, which
// has neither dialog nor console echo, prints the text of the error that ends it on standard error.
void Error_Show(const char* text, bool fatal);
// The dialog; true when the user chose Abort.
bool ErrorDialog_Show(const char* text, bool ignoreAllowed);
// Plugs the report into the run-time errors, the dispatcher and code execution.
void ErrorReport_Install();
// What showing an error asks of the parts above the world, installed at start-up; null members do
// nothing: a connected remote debugger takes the text and holds the game instead of the dialog
// (false when none is connected), the input state is cleared once the error was shown, and the
// interpreter says where its running byte code stands (false while none runs).
struct ErrorCodePlace {
  std::string codeName;
  bool hasLines = false;  // the rest is known only with the code's source lines
  std::string fileName;   // named by the nearest "#line" directive above the line; else empty
  int32_t line = -1;
  std::string lineText;
};
struct ErrorReportHooks {
  bool (*debuggerHold)(const char* text);
  void (*clearInput)();
  bool (*codePlace)(ErrorCodePlace* place);
};
void ErrorReport_SetHooks(const ErrorReportHooks* hooks);
// The table as installed (every member null until then).
const ErrorReportHooks& ErrorReport_Hooks();
// Clears error_last, error_occurred and the abort flag (start of a pass).
void ErrorReport_Reset();

// Event names for reports. The texts are returned by value.
std::string Event_GetName(int32_t kind, int32_t sub);
std::string Event_KeyName(int32_t code);
const char* Event_MouseName(int32_t sub);
std::string Event_OtherName(int32_t sub);
const char* Event_AsyncName(int32_t sub);
