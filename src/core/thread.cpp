/*
 * Runs a ThreadFunc on a system thread. Start hands the object itself to EntryPoint on the new
 * thread, so it must outlive the function. Join clears handle, after which another Join returns 0
 * at once and the destructor skips its wait.
 */
#include "core/thread.h"

#include "platform/system/system.h"
#include "core/mutex.h"

int MainThreadMarkerSlot = -1;

Thread::Thread() { termMutex = new Mutex("TermMutex"); }

Thread::~Thread() {
  if (handle) {
    RequestStop();
    Join();
  }
  delete termMutex;
  termMutex = nullptr;
}

bool Thread::Start(ThreadFunc fn, void* data, int) {
  function = fn;
  userData = data;
  // Set before the thread exists: a quick function could otherwise store its 0 first and have it
  // overwritten by this 1.
  running.store(1);
  uint32_t error = 0;
  // A null function is refused like any failed start, rather than crashing the new thread.
  handle = fn ? sys::ThreadCreate(EntryPoint, this, &error) : nullptr;
  if (!fn) error = 22;  // EINVAL
  if (!handle) {
    lastError = error;
    running.store(0);
    return false;
  }
  return true;
}

int Thread::EntryPoint(void* self) {
  Thread* t = (Thread*)self;
  if (MainThreadMarkerSlot >= 0) sys::TlsSetValue(MainThreadMarkerSlot, nullptr);
  int result = t->function(t);
  // The thread has yet to return from here, so reading running as 0 does not replace Join.
  t->running.store(0);
  return result;
}

int Thread::Join() {
  if (!handle) return 0;
  int result = sys::ThreadJoin(handle);
  handle = nullptr;
  return result;
}

void Thread::RequestStop() {
  if (termMutex) termMutex->Lock();
  stopRequest.store(1, std::memory_order_release);
  if (termMutex) termMutex->Unlock();
}

void Thread::Sleep(int64_t milliseconds) { sys::SleepMilliseconds(milliseconds); }
int Thread::TlsAlloc() { return sys::TlsAlloc(); }
void Thread::SetTlsValue(int slot, void* value) { sys::TlsSetValue(slot, value); }
void* Thread::GetTlsValue(int slot) { return sys::TlsGetValue(slot); }
