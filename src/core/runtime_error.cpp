/*
 * Formats a run-time error and hands it first to the report handler, then to the end handler, both
 * replaceable. Both entry points meet in RuntimeErrorV, and control returns to the raiser when the
 * end handler does.
 */
#include "core/runtime_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

uint8_t ErrorsSuppressed = 0;
uint8_t ErrorPending = 0;

static void DefaultReport(const char* text, bool fatal) {
  fprintf(stderr, "%s%s\n", fatal ? "FATAL ERROR: " : "ERROR: ", text);
  fflush(stderr);
}

static int s_exitCode = 1;
static void DefaultEnd() { exit(s_exitCode); }

static ErrorReportFn g_Report = DefaultReport;
static ErrorEndFn g_End = DefaultEnd;
static const char* s_script = nullptr;

const char* RuntimeError_SetScript(const char* name) {
  const char* old = s_script;
  // Only the pointer is kept, so the name must stay valid while it is set.
  s_script = name;
  return old;
}

ErrorReportFn RuntimeError_SetReportHandler(ErrorReportFn fn) {
  ErrorReportFn old = g_Report;
  g_Report = fn ? fn : DefaultReport;
  return old;
}

ErrorEndFn RuntimeError_SetEndHandler(ErrorEndFn fn) {
  ErrorEndFn old = g_End;
  g_End = fn ? fn : DefaultEnd;
  return old;
}

static void RuntimeErrorV(const char* format, va_list ap) {
  if (ErrorsSuppressed) {
    ErrorPending = 1;
    return;
  }
  char text[1024];
  vsnprintf(text, sizeof text, format, ap);
  if (s_script) {
    // Cut at 1,023 bytes like the text itself.
    std::string inScript = std::string("In script ") + s_script + ":\n" + text;
    if (inScript.size() > sizeof text - 1) inScript.resize(sizeof text - 1);
    g_Report(inScript.c_str(), true);
  } else {
    g_Report(text, true);
  }
  g_End();
}

void RuntimeError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  RuntimeErrorV(format, ap);
  va_end(ap);
}

void RuntimeErrorExit(int exitCode, const char* format, ...) {
  int saved = s_exitCode;
  // DefaultEnd takes no arguments, so the code reaches it through this static. The old value is
  // put back below for when the end handler returns; otherwise later plain errors would exit with
  // this code.
  s_exitCode = exitCode;
  va_list ap;
  va_start(ap, format);
  RuntimeErrorV(format, ap);
  va_end(ap);
  s_exitCode = saved;
}
