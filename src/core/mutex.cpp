#include "core/mutex.h"

#include "platform/system/system.h"

Mutex::Mutex(const char* name) { Init(name); }

Mutex::~Mutex() {
  sys::CriticalSectionDelete(m_cs);
  m_cs = nullptr;
}

void Mutex::Init(const char*) {
  if (!m_cs) m_cs = sys::CriticalSectionCreate();
}

bool Mutex::Lock() {
  // A lock used before Init is made on the spot rather than crashing its first caller.
  if (!m_cs) Init(nullptr);
  sys::CriticalSectionEnter(m_cs);
  return true;
}

bool Mutex::TryLock() {
  if (!m_cs) Init(nullptr);
  return sys::CriticalSectionTryEnter(m_cs);
}

void Mutex::Unlock() {
  if (m_cs) sys::CriticalSectionLeave(m_cs);
}
