// The layout of the byte-code chunks: CODE (the code entries and their byte code), VARI (variables and
// the chains of their occurrences in the byte code) and FUNC (functions, their occurrences, and the
// names of each code's locals). Only the layout is checked here; what the instructions do is checked
// by the interpreter when it prepares the code.
#pragma once
#include <cstdint>

#include "gamedata/chunk_check.h"

// The body of one chunk in the container (length 0: the chunk is absent or empty).
struct CodeChunkPlace {
  uint32_t bodyStart = 0;
  uint32_t length = 0;
};

// Checks the three chunks (any may be absent). `c` carries the container, the data version and the
// error; its chunk fields are set to the chunk being checked.
bool CodeChunks_Check(ChunkCheck* c, CodeChunkPlace code, CodeChunkPlace vari, CodeChunkPlace func);
