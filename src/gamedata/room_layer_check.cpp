// The layer list of a ROOM record (record version 2 and up): every layer record, its kind's part,
// the tile and sprite lists of asset layers and the cells of tile layers lie inside the chunk, and
// every name is a text of the data. The room loader then reads the records without checks.
#include "gamedata/room_layer_check.h"

#include "gamedata/le_bytes.h"

namespace {

constexpr uint32_t kLayerHead = 36;

uint32_t U32(const ChunkCheck* c, uint32_t at) { return Le_ReadU32(c->data + at); }

// A list {count, offsets} at `at` (0: none) whose entries are records of `bytes` bytes.
bool CheckRecordList(ChunkCheck* c, uint32_t at, uint32_t bytes, const char* what, uint32_t* count) {
  *count = 0;
  if (at == 0) return true;
  if (!ChunkCheck_List(c, at, count, what)) return false;
  for (uint32_t i = 0; i < *count; i++)
    if (!ChunkCheck_Record(c, U32(c, at + 4 + 4 * i), bytes, what)) return false;
  return true;
}

bool CheckLayer(ChunkCheck* c, uint32_t r) {
  if (!ChunkCheck_Record(c, r, kLayerHead, "layer record")) return false;
  if (!ChunkCheck_Text(c, r, U32(c, r), true, "layer name")) return false;
  int32_t kind = int32_t(U32(c, r + 8));
  switch (kind) {
    case 1: return ChunkCheck_Record(c, r, kLayerHead + 40, "background layer");
    case 2: {
      uint32_t n;
      if (!ChunkCheck_Word(c, r + 36, &n, "instance layer")) return false;
      return ChunkCheck_Record(c, r, kLayerHead + 4 + 4ull * n, "instance layer ids");
    }
    case 3: {
      if (!ChunkCheck_Record(c, r, kLayerHead + 8, "asset layer")) return false;
      uint32_t n;
      if (!CheckRecordList(c, U32(c, r + 36), 48, "asset layer tile list", &n)) return false;
      uint32_t sprites = U32(c, r + 40);
      if (!CheckRecordList(c, sprites, 44, "asset layer sprite list", &n)) return false;
      for (uint32_t i = 0; i < n; i++) {
        uint32_t s = U32(c, sprites + 4 + 4 * i);
        if (!ChunkCheck_Text(c, s, U32(c, s), true, "layer sprite name")) return false;
      }
      return true;
    }
    case 4: {
      if (!ChunkCheck_Record(c, r, kLayerHead + 12, "tile layer")) return false;
      int32_t w = int32_t(U32(c, r + 40)), h = int32_t(U32(c, r + 44));
      if (w < 0 || h < 0) return ChunkCheck_Fail(c, r + 40, "tile layer of %d x %d cells", w, h);
      return ChunkCheck_Record(c, r + 48, uint64_t(w) * uint64_t(h) * 4, "tile layer cells");
    }
    default: return true;  // a layer without elements
  }
}

}  // namespace

bool ChunkCheck_RoomLayers(ChunkCheck* c, uint32_t listAt) {
  if (listAt == 0) return true;
  uint32_t n;
  if (!ChunkCheck_List(c, listAt, &n, "layer list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t r = U32(c, listAt + 4 + 4 * i);
    if (r != 0 && !CheckLayer(c, r)) return false;
  }
  return true;
}
