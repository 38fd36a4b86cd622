// Validation of game data before anything reads it. Data files can come from outside (`-game`,
// data.win), so nothing in them is trusted: every chunk must lie inside the container, every
// offset inside the data, every text must be terminated with a matching length word, and every
// count times its record size must fit its chunk. Loaders then read without further checks.
//
// Each subsystem that loads a chunk also checks it, with the helpers below, through the check
// function it registers with the dispatcher (chunk_dispatch.h).
#pragma once
#include <cstddef>
#include <cstdint>

// The first fault found: which chunk, at which offset from the container's first byte, and why.
struct GameDataError {
  char chunk[5];      // code of the chunk being checked, "" for the container itself
  uint32_t offset;    // offset from the container's first byte
  char message[256];  // what is wrong, without the chunk and offset
};

// "bad game data: chunk ROOM at offset 1234 (0x4d2): <message>" (no chunk: "bad game data at ...").
void GameDataError_Format(const GameDataError* error, char* out, size_t capacity);

// What a chunk check knows while it runs.
struct ChunkCheck {
  const uint8_t* data;     // the container
  uint32_t size;           // its size in bytes
  uint32_t code;           // the chunk's code
  uint32_t bodyStart;      // offset of the body's first byte
  uint32_t bodyEnd;        // offset one past the body's last byte
  int dataVersion;         // byte-code version of the general header (16 when there is none)
  bool layerMode;          // the general header's major version is 2 or more
  int32_t codeEntryCount;  // number of code entries, -1 when not known (nothing linked)
  GameDataError* error;
};

// Records a failure at the offset and returns false, so checks can `return ChunkCheck_Fail(...)`.
bool ChunkCheck_Fail(ChunkCheck* c, uint32_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A record of `bytes` bytes at `offset` lies inside the chunk's body (offset 0 is refused).
bool ChunkCheck_Record(ChunkCheck* c, uint32_t offset, uint64_t bytes, const char* what);
// Reads the word at `offset`, which must lie inside the chunk's body.
bool ChunkCheck_Word(ChunkCheck* c, uint32_t offset, uint32_t* value, const char* what);
// A list {u32 count, count u32 offsets} at `offset` lies inside the body; *count gets its count.
bool ChunkCheck_List(ChunkCheck* c, uint32_t offset, uint32_t* count, const char* what);
// `ref` (stored in the field at `fieldOffset`) is a text: a u32 length word right before it, that
// many bytes without a zero among them, then a zero, all inside the data. 0 is accepted only when
// `optional` is true.
bool ChunkCheck_Text(ChunkCheck* c, uint32_t fieldOffset, uint32_t ref, bool optional, const char* what);
// `index` (stored at `fieldOffset`) is a code entry index: below the code entry count when that is
// known, -1 accepted only when `allowNone` is true.
bool ChunkCheck_CodeIndex(ChunkCheck* c, uint32_t fieldOffset, int32_t index, bool allowNone,
                          const char* what);

// The whole container: its framing, then every chunk the runner core reads, then each chunk for
// which a check is registered with the dispatcher. Returns false with *error filled on the first
// fault. `codeEntryCount` as in ChunkCheck.
bool GameData_Check(const uint8_t* data, uint32_t size, int32_t codeEntryCount, GameDataError* error);

// Reads `count` bytes at `offset` of a container that is not in memory yet; false when they cannot be read.
typedef bool (*ContainerReadFn)(void* context, uint64_t offset, uint8_t* into, uint32_t count);

// The container's framing, from its header and chunk headers alone: "FORM", a length word that matches
// `size`, every chunk's body inside the container, no chunk twice, one general header (the faults and
// texts of GameData_Check). A code no loader knows passes: the chunk walk reports it after the read,
// as it does for embedded data. Reads nothing but those 8-byte
// headers, so a file is judged by them before it is read whole; a size beyond the 32-bit length word
// is refused without reading.
bool GameData_CheckFraming(uint64_t size, ContainerReadFn read, void* context, GameDataError* error);

// True when the code is one the dispatcher knows (an unknown code is reported by the dispatcher
// itself, not refused by the check).
bool ChunkCode_IsKnown(uint32_t code);
