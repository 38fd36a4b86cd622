/*
 * Answers the byte order with a constant and copies environment values.
 */
#include "core/environment.h"

#include <cstring>
#include <string>

#include "platform/system/system.h"
#include "core/memory_manager.h"

bool PlatformIsBigEndian() { return false; }

char* GetEnvironmentVariableUtf8(const char* name) {
  std::string value;
  if (!sys::GetEnv(name, &value)) return nullptr;
  // The extra cleared byte ends the text.
  char* text = (char*)KQ_ALLOC_CLEAR(value.size() + 1);
  memcpy(text, value.data(), value.size());
  return text;
}
