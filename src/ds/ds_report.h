// How the data structures report errors: through one replaceable handler, so that the runner's error
// report (and its dialog) and the tests can take the messages.
#pragma once

typedef void (*DsReportFn)(const char* text, bool fatal);

// Non-fatal and fatal error reports of the data-structure built-ins. The default handler prints the
// text on standard error; a fatal report does not end anything here: the caller stops on its own.
void DsReportError(const char* text, bool fatal);
// Null restores the default. Returns the handler that was installed.
DsReportFn DsSetReportHandler(DsReportFn fn);

// Messages printed on the error console (out-of-bounds grid access, mixed-kind warnings): a second
// replaceable sink, printf-style.
void DsErrorConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
typedef void (*DsConsoleFn)(const char* text);
DsConsoleFn DsSetConsoleHandler(DsConsoleFn fn);

// The report every built-in makes for an index that names no live structure.
inline void DsBadIndex() { DsReportError("Data structure with index does not exist.", false); }

// The release console (general messages), through the same sink as the error console.
void DsReleaseConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
