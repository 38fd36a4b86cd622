#include "gamedata/debug_symbols.h"

#include "gamedata/gamedata_log.h"
#include "gamedata/le_bytes.h"

DebugSymbols g_DebugSymbols;

void DebugSymbols_Load(const uint8_t* data, uint32_t size) {
  g_DebugSymbols = DebugSymbols();
  g_DebugSymbols.data = data;
  g_DebugSymbols.size = size;
  if (!data || size < 8 || Le_ReadU32(data + 4) != size - 8) return;
  for (uint32_t pos = 8; pos < size;) {
    if (size - pos < 8) break;
    uint32_t code = Le_ReadU32(data + pos), length = Le_ReadU32(data + pos + 4);
    if (length > size - pos - 8) {
      GAMEDATA_ERROR_PRINT("debug symbols: chunk at offset %u runs past the end of the file; ignored\n", pos);
      g_DebugSymbols = DebugSymbols();
      return;
    }
    char name[5];
    ChunkCode_Text(code, name);
    GAMEDATA_DEBUG_PRINT("Process Chunk: %s   %d\n", name, int(length));
    const uint8_t* body = data + pos + 8;
    if (length >= 4) {
      if (code == ChunkCodeOf("DBGI")) {
        g_DebugSymbols.dbgi = body + 4;
        g_DebugSymbols.dbgiLength = length - 4;
      } else if (code == ChunkCodeOf("SCPT")) {
        g_DebugSymbols.scpt = body + 4;
        g_DebugSymbols.scptLength = length - 4;
      } else if (code == ChunkCodeOf("INST")) {
        uint32_t count = Le_ReadU32(body);
        // The list must fit the chunk; a count beyond it keeps only what is there.
        uint32_t fits = (length - 4) / 4;
        g_DebugSymbols.instCount = count < fits ? count : fits;
        g_DebugSymbols.instList = body + 4;
      }
    }
    pos += 8 + length;
  }
}
