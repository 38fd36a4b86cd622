// Small platform queries: byte order and environment variables.
#pragma once

// False: the runner only runs on little-endian machines. Buffer code converts element by element
// only when this answers true.
bool PlatformIsBigEndian();

// A new zero-terminated UTF-8 copy of the variable's value (MemAlloc, zero-filled; free it with
// MemFree), or null when the variable is not set. An empty value gives an empty text, not null.
char* GetEnvironmentVariableUtf8(const char* name);
