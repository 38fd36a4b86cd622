// Run-time errors of the value layer and of built-ins.
//
// RuntimeError formats its message (cut at 1,023 bytes), reports it as a fatal error through the report
// handler and then ends the process with exit code 1. The error dialog installs its own report handler;
// the default one prints the text to standard error. What "ends" means is replaceable too: a game
// launched by another game ends the game instead of the process, and tests record the error and return.
// When an end handler returns, RuntimeError returns to its caller, which goes on with its stated default.
#pragma once
#include <cstdint>

typedef void (*ErrorReportFn)(const char* text, bool fatal);
typedef void (*ErrorEndFn)();

// Set by the debugger while it evaluates a watch: errors only set ErrorPending and return.
extern uint8_t ErrorsSuppressed;
extern uint8_t ErrorPending;

void RuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, except that a process the default end handler ends exits with this code (the
// interpreter's errors end it with -1).
void RuntimeErrorExit(int exitCode, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The script the runner is running through Script_Execute as byte code, or null. An error raised while
// it runs is reported as "In script NAME:\n" and the error's text (cut at 1,023 bytes). Returns the name
// that was set, for the caller to put back.
const char* RuntimeError_SetScript(const char* name);

// Null restores the default (standard error). Returns the handler that was installed.
ErrorReportFn RuntimeError_SetReportHandler(ErrorReportFn fn);
// Null restores the default (exit with code 1). Returns the handler that was installed.
ErrorEndFn RuntimeError_SetEndHandler(ErrorEndFn fn);
