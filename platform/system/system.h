// Linux stand-in for the Windows system services the runner uses: paths and folders, environment,
// the monotonic clock and sleeping, re-entrant locks, threads and thread-local slots, machine id.
// Each call is shaped like the platform call the runner's code was written against, so the code
// above reads the same; everything here is plain POSIX underneath.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sys {

// ---- paths and folders -------------------------------------------------------------------------

// Absolute path of the running program; empty when it cannot be read.
std::string ExecutablePath();
// Folder of the running program, ending in '/'; empty when unknown.
std::string ExecutableFolder();
// The temporary folder, ending in '/': $TMPDIR when set to an absolute path, else /tmp/.
std::string TempFolder();
// The folder where a game keeps its saves, ending in '/': $XDG_DATA_HOME (when absolute, as the XDG
// rules ask), else $HOME/.local/share, then the game's name. The name comes from game data, so a
// name that could leave that folder (empty, ".", "..", or holding '/') is refused: false, *folder
// untouched. Nothing is created on disk.
bool SaveAreaFolder(const char* gameName, std::string* folder);
// The machine's id from /etc/machine-id (white space trimmed); false when it cannot be read.
bool MachineId(std::string* id);

// ---- environment -------------------------------------------------------------------------------

// The variable's value in *value; false (and *value untouched) when it is not set.
bool GetEnv(const char* name, std::string* value);

// ---- clock -------------------------------------------------------------------------------------

// Microseconds of the monotonic clock (CLOCK_MONOTONIC): never goes back, unaffected by the date.
int64_t MonotonicMicros();
// Suspends the calling thread for at least ms milliseconds; nothing for ms <= 0. Signals that cut
// the sleep short are ridden out, so the whole time is always slept.
void SleepMilliseconds(int64_t ms);
// The calling thread's timed waits end within a microsecond of their time, where the kernel would
// otherwise let them run up to 50 microseconds late to group wake-ups.
void WakeOnTime();

// ---- re-entrant locks --------------------------------------------------------------------------

// A lock the holding thread may take again; it must leave it as often as it entered.
struct CriticalSection;
CriticalSection* CriticalSectionCreate();
void CriticalSectionEnter(CriticalSection* cs);
bool CriticalSectionTryEnter(CriticalSection* cs);
void CriticalSectionLeave(CriticalSection* cs);
void CriticalSectionDelete(CriticalSection* cs);

// ---- threads -----------------------------------------------------------------------------------

struct ThreadHandle;
typedef int (*ThreadFunction)(void* arg);
// Starts fn(arg) on a new thread with the default stack size. On failure returns null and stores
// the OS error code (an errno value) in *error.
ThreadHandle* ThreadCreate(ThreadFunction fn, void* arg, uint32_t* error);
// Waits without a time-out until the thread has ended, releases the handle and returns the thread
// function's result.
int ThreadJoin(ThreadHandle* thread);
// A number that names the calling thread for comparisons.
uint64_t CurrentThreadId();

// ---- memory ------------------------------------------------------------------------------------

// For a program's start, before most of its allocations and before it starts threads: the C
// library's heap goes on from the next 2 MiB boundary in memory marked for 2 MiB pages, `bytes` of it
// (in whole 2 MiB, from 4 to 32 MiB), where each new 4 KiB page would cost a fault of its own as the
// start-up's tables and objects first touch it (hundreds at a game's start), and the threads allocate
// from it too (no arena of their own). Nothing under a sanitizer (its own allocator) or where the C
// library or the kernel does not do its part. Once per process.
void HeapOnLargePages(size_t bytes);

// `bytes` (a whole number of 2 MiB) of fresh zeroed memory on a 2 MiB boundary, marked for huge pages
// (a hint: refused or unsupported, small pages serve), and `after` more bytes mapped right after them
// with small pages; null when the system has no memory. Freed with munmap of bytes + after.
void* MapLargePages(size_t bytes, size_t after = 0);

// Thread-local slots: one pointer per thread per slot, null in every new thread.
// TlsAlloc returns -1 when no slot is left.
int TlsAlloc();
bool TlsSetValue(int slot, void* value);
void* TlsGetValue(int slot);

}  // namespace sys
