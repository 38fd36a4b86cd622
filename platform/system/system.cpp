#include "platform/system/system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace sys {

// ---- paths and folders -------------------------------------------------------------------------

std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

static std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string TempFolder() {
  std::string dir;
  if (GetEnv("TMPDIR", &dir) && !dir.empty() && dir[0] == '/') return WithSlash(dir);
  return "/tmp/";
}

static bool HomeFolder(std::string* home) {
  if (GetEnv("HOME", home) && !home->empty() && (*home)[0] == '/') return true;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    *home = found->pw_dir;
    return true;
  }
  return false;
}

bool SaveAreaFolder(const char* gameName, std::string* folder) {
  if (!gameName || !gameName[0] || strchr(gameName, '/') || strcmp(gameName, ".") == 0 ||
      strcmp(gameName, "..") == 0)
    return false;
  std::string base;
  if (!GetEnv("XDG_DATA_HOME", &base) || base.empty() || base[0] != '/') {
    std::string home;
    if (!HomeFolder(&home)) return false;
    base = WithSlash(home) + ".local/share";
  }
  *folder = WithSlash(base) + gameName + "/";
  return true;
}

bool MachineId(std::string* id) {
  FILE* f = fopen("/etc/machine-id", "rb");
  if (!f) return false;
  char buf[128];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  size_t b = 0, e = n;
  while (b < e && (buf[b] == ' ' || buf[b] == '\t' || buf[b] == '\n' || buf[b] == '\r')) b++;
  while (e > b && (buf[e - 1] == ' ' || buf[e - 1] == '\t' || buf[e - 1] == '\n' || buf[e - 1] == '\r')) e--;
  if (b == e) return false;
  id->assign(buf + b, e - b);
  return true;
}

// ---- environment -------------------------------------------------------------------------------

bool GetEnv(const char* name, std::string* value) {
  if (!name) return false;
  const char* v = getenv(name);
  if (!v) return false;
  *value = v;
  return true;
}

// ---- clock -------------------------------------------------------------------------------------

int64_t MonotonicMicros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

void SleepMilliseconds(int64_t ms) {
  if (ms <= 0) return;
  // An absolute deadline, so that a signal interrupting the sleep does not shorten or stretch it.
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += (time_t)(ms / 1000);
  deadline.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

void WakeOnTime() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

// ---- re-entrant locks --------------------------------------------------------------------------

struct CriticalSection {
  pthread_mutex_t mutex;
};

CriticalSection* CriticalSectionCreate() {
  CriticalSection* cs = new CriticalSection;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return cs;
}

void CriticalSectionEnter(CriticalSection* cs) { pthread_mutex_lock(&cs->mutex); }
bool CriticalSectionTryEnter(CriticalSection* cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }
void CriticalSectionLeave(CriticalSection* cs) { pthread_mutex_unlock(&cs->mutex); }

void CriticalSectionDelete(CriticalSection* cs) {
  if (!cs) return;
  pthread_mutex_destroy(&cs->mutex);
  delete cs;
}

// ---- threads -----------------------------------------------------------------------------------

struct ThreadHandle {
  pthread_t thread;
  ThreadFunction fn;
  void* arg;
  int result;
};

static void* ThreadStart(void* p) {
  ThreadHandle* h = (ThreadHandle*)p;
  h->result = h->fn(h->arg);
  return nullptr;
}

ThreadHandle* ThreadCreate(ThreadFunction fn, void* arg, uint32_t* error) {
  if (!fn) {
    if (error) *error = EINVAL;
    return nullptr;
  }
  ThreadHandle* h = new ThreadHandle{};
  h->fn = fn;
  h->arg = arg;
  int rc = pthread_create(&h->thread, nullptr, ThreadStart, h);
  if (rc != 0) {
    delete h;
    if (error) *error = (uint32_t)rc;
    return nullptr;
  }
  return h;
}

int ThreadJoin(ThreadHandle* thread) {
  if (!thread) return 0;
  pthread_join(thread->thread, nullptr);
  int result = thread->result;
  delete thread;
  return result;
}

uint64_t CurrentThreadId() { return (uint64_t)pthread_self(); }

int TlsAlloc() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return -1;
  return (int)key;
}

bool TlsSetValue(int slot, void* value) {
  if (slot < 0) return false;
  return pthread_setspecific((pthread_key_t)slot, value) == 0;
}

void* TlsGetValue(int slot) {
  if (slot < 0) return nullptr;
  return pthread_getspecific((pthread_key_t)slot);
}

// ---- memory ------------------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define KQ_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define KQ_OWN_ALLOCATOR 1
#endif
#endif

void* MapLargePages(size_t bytes, size_t after) {
  constexpr size_t kLarge = size_t(2) << 20;
  const size_t reserve = bytes + after + kLarge;
  void* p = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // What the mapping has before and after the aligned block (and its bytes after) is given back.
  uintptr_t start = (uintptr_t)p, aligned = (start + kLarge - 1) & ~(uintptr_t)(kLarge - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (start + reserve > aligned + bytes + after)
    munmap((void*)(aligned + bytes + after), start + reserve - (aligned + bytes + after));
#ifdef MADV_HUGEPAGE
  madvise((void*)aligned, bytes, MADV_HUGEPAGE);
#endif
  return (void*)aligned;
}

void HeapOnLargePages(size_t bytes) {
#if !defined(KQ_OWN_ALLOCATOR) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  static bool done = false;
  if (done) return;
  done = true;
  constexpr size_t kLarge = size_t(2) << 20;
  bytes = std::clamp((bytes + kLarge - 1) & ~(kLarge - 1), 2 * kLarge, 16 * kLarge);
  // The heap grows (and, giving memory back, keeps) that much at a time: the first growth below
  // gives it to the start-up on large pages; growth past it has small pages as before.
  if (!mallopt(M_TOP_PAD, int(bytes))) return;
  // Every thread allocates from this heap: a thread's own arena (the C library's default from a
  // thread's first allocation) has small pages, a fault for each new 4 KiB of it (about 80 in the
  // walk game's start, from the sound threads' decoder tables and the image decoding thread). The
  // threads' allocations are then why a small game's start needs more than one large page.
  mallopt(M_ARENA_MAX, 1);
  // The heap's free top runs from `top` to the program break. A block from there to just short of a
  // 2 MiB boundary is taken and never touched (its pages stay the kernel's), so the free top's
  // 16-byte header lies below the boundary and what is handed out next starts on it, in memory marked
  // for large pages before anything there is written (a page written first would keep its 2 MiB from
  // being one page).
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  const struct mallinfo2 info = mallinfo2();
  if (info.keepcost == 0 || info.keepcost > end) return;  // no free top at the break: not the heap meant here
  const uintptr_t top = end - info.keepcost;
  // The first boundary past the break: the block then reaches past the free top, so the heap grows
  // for it (and by the padding above), all of the growth past the boundary still unwritten.
  const uintptr_t boundary = (end + 64 + kLarge - 1) & ~(kLarge - 1);
  // A request of n bytes (n = 8 modulo 16) takes a chunk of n + 8: this one ends 16 bytes short.
  // Taken from the heap whatever its size, then requests from 128 KiB on have mappings of their own
  // again (the C library's first setting, kept from now on).
  mallopt(M_MMAP_THRESHOLD, int(kLarge) * 2);
  static void* kept = std::malloc(boundary - top - 24);
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  const uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0));
  if (kept && brk > boundary) madvise(reinterpret_cast<void*>(boundary), brk - boundary, MADV_HUGEPAGE);
#else
  (void)bytes;
#endif
}

}  // namespace sys
