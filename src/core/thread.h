// Thread: a worker thread with a stop flag guarded by its own lock, "TermMutex".
//
// Stop protocol (owners follow it in this order): termMutex->Lock(), stopRequest = 1,
// termMutex->Unlock(), Join(); then delete the Thread. The thread function polls StopRequested()
// between units of work and returns once it is set.
//
// Life: constructed (running 0) -> Start (running 1, handle set) -> function returned (running 0)
// -> joined -> deleted. A failed start leaves running 0 and lastError set; the object may be
// started again.
#pragma once
#include <atomic>
#include <cstdint>

class Mutex;
namespace sys {
struct ThreadHandle;
}

class Thread;
typedef int (*ThreadFunc)(Thread* thread);

// The thread-local slot that holds 1 on the main thread and null on every worker; -1 until the
// runner's start-up allocates it with Thread::TlsAlloc.
extern int MainThreadMarkerSlot;

class Thread {
 public:
  Thread();
  // Joins a thread that is still running (after asking it to stop) rather than leaving it to run
  // on a freed object, then frees termMutex.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs function(this) on a new thread; the third argument is ignored (callers pass 1).
  // False on failure, with the OS error code in lastError and running 0.
  bool Start(ThreadFunc function, void* userData, int unused);
  // Waits without a time-out until the thread has ended; returns the function's result.
  int Join();
  // Asks the thread function to finish: stopRequest = 1 under termMutex.
  void RequestStop();
  // What the thread function polls.
  bool StopRequested() const { return stopRequest.load(std::memory_order_acquire) != 0; }

  static void Sleep(int64_t milliseconds);
  static int TlsAlloc();
  static void SetTlsValue(int slot, void* value);
  static void* GetTlsValue(int slot);

  sys::ThreadHandle* handle = nullptr;  // null before Start and after a failed start or a join
  uint32_t lastError = 0;               // the OS error code of a failed start
  // Atomic because the owner writes it while the worker reads it at its own pace.
  std::atomic<uint8_t> stopRequest{0};
  std::atomic<uint8_t> running{0};  // 1 from Start until the function has returned; a hint only
  void* userData = nullptr;
  ThreadFunc function = nullptr;
  Mutex* termMutex = nullptr;  // "TermMutex", guards stopRequest

 private:
  static int EntryPoint(void* self);
};
