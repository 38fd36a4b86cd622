// How the data structures report errors: through one replaceable handler, so that the runner's error
// report (and its dialog) and the tests can take the messages.
#pragma once

typedef void (*DsReportFn)(const char* text, bool fatal);

// Non-fatal and fatal error reports of the data-structure built-ins. The runner installs its error
// report here; until then the text goes to the error console. A fatal report does not end anything
// by itself: the handler decides, and the caller stops what it was doing.
void DsReportError(const char* text, bool fatal);
// Null restores the default. Returns the handler that was installed.
DsReportFn DsSetReportHandler(DsReportFn fn);

// Messages for the error console (out-of-bounds grid access, mixed-kind warnings) and the release
// console (value records the text form does not know). A handler set here takes both instead
// (tests); null restores the consoles.
void DsErrorConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
typedef void (*DsConsoleFn)(const char* text);
DsConsoleFn DsSetConsoleHandler(DsConsoleFn fn);

// The report every built-in makes for an index that names no live structure.
inline void DsBadIndex() { DsReportError("Data structure with index does not exist.", false); }

// The release console (general messages), through the same sink as the error console.
void DsReleaseConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
