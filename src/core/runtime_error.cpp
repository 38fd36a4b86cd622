#include "core/runtime_error.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

uint8_t ErrorsSuppressed = 0;
uint8_t ErrorPending = 0;

static void DefaultReport(const char* text, bool fatal) {
  fprintf(stderr, "%s%s\n", fatal ? "FATAL ERROR: " : "ERROR: ", text);
  fflush(stderr);
}

static void DefaultEnd() { exit(1); }

static ErrorReportFn g_Report = DefaultReport;
static ErrorEndFn g_End = DefaultEnd;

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

void RuntimeError(const char* format, ...) {
  if (ErrorsSuppressed) {
    ErrorPending = 1;
    return;
  }
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_Report(text, true);
  g_End();
}
