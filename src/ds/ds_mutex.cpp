#include "ds/ds_mutex.h"

#include "core/mutex.h"

// Made on first use; a function-local static is created exactly once even when two threads race
// to be first.
static Mutex& DsMutex() {
  static Mutex m("DsMutex");
  return m;
}

void DsMutexLock() { DsMutex().Lock(); }
void DsMutexUnlock() { DsMutex().Unlock(); }
