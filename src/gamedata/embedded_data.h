// The game data linked into the program with kq_embed_gamedata (CMake): writable, because the
// loader patches it in place.
#pragma once
#include <cstdint>

extern "C" uint8_t kq_embedded_gamedata[];
extern "C" uint8_t kq_embedded_gamedata_end[];

inline uint32_t EmbeddedGameData_Size() { return uint32_t(kq_embedded_gamedata_end - kq_embedded_gamedata); }
