/*
 * Sends reports and console messages through two replaceable handlers. s_report is never null, so
 * DsReportError calls it without a test, while a null s_console selects the console its caller
 * named. Console messages are formatted in full by ConsoleV first.
 */
#include "ds/ds_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/console.h"

// Until the runner's error report is installed, reports go to the error console.
static void DefaultReport(const char* text, bool fatal) {
  ErrorConsole->Output("%s%s\n", fatal ? "FATAL: " : "", text);
}

static DsReportFn s_report = DefaultReport;
static DsConsoleFn s_console = nullptr;  // null: the runner's own consoles

void DsReportError(const char* text, bool fatal) { s_report(text, fatal); }

DsReportFn DsSetReportHandler(DsReportFn fn) {
  DsReportFn old = s_report;
  s_report = fn ? fn : DefaultReport;
  return old;
}

DsConsoleFn DsSetConsoleHandler(DsConsoleFn fn) {
  DsConsoleFn old = s_console;
  s_console = fn;
  return old;
}

static void ConsoleV(tagIConsole* console, const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the real
  // formatting.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminator: 42 through %d gives n = 2 and a limit of 3.
  if (n > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  if (s_console)
    s_console(text.c_str());
  else
    console->Output("%s", text.c_str());
}

void DsErrorConsole(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConsoleV(ErrorConsole, format, args);
  va_end(args);
}

void DsReleaseConsole(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ConsoleV(ReleaseConsole, format, args);
  va_end(args);
}
