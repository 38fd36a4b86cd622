// The 135 sound, CD and audio built-ins and MCI_command, in their registration order.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

struct AudioBuiltinEntry {
  const char* name;
  BuiltinFunction function;
  int32_t argc;
  bool pure;
};
const AudioBuiltinEntry* AudioBuiltins_Table(int32_t* count);
void RegisterSoundFunctions();
