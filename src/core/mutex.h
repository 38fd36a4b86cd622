// Mutex: the runner's one lock type, a named re-entrant critical section. The thread that holds it
// may take it again and must leave it as often as it entered. Owners allocate Mutex objects on the
// general heap; the name says what the lock guards ("MemoryManagerMutex", "DsMutex", "TermMutex")
// and is not stored.
#pragma once

namespace sys {
struct CriticalSection;
}

class Mutex {
 public:
  Mutex() = default;
  explicit Mutex(const char* name);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Makes the lock; a second Init of a live lock does nothing.
  void Init(const char* name);
  // Enters the lock, waiting while another thread holds it; always true.
  bool Lock();
  // Enters the lock only when no other thread holds it; true when entered.
  bool TryLock();
  void Unlock();

 private:
  sys::CriticalSection* m_cs = nullptr;
};
