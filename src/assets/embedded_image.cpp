/*
 * Holds the table of named images read from the EMBI chunk and looks them up by name. The loader
 * and its check are registered together; the loader follows the stored offsets without testing
 * them, so the check has to pass first. Names and entries point into the game data, which must
 * therefore outlive the table.
 */
#include "assets/embedded_image.h"

#include <cstring>

#include <strings.h>

#include "core/memory_manager.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"
#include "assets/page_entry_bytes.h"

namespace {

EmbeddedImage* g_Images = nullptr;
int32_t g_Count = 0;

}  // namespace

// Frees only the table itself; the names and entries belong to the game data.
void EmbeddedImage_Clear() {
  if (g_Images) KQ_FREE(g_Images);
  g_Images = nullptr;
  g_Count = 0;
}

bool EmbeddedImage_CheckChunk(ChunkCheck* c) {
  uint32_t version = 0, count = 0;
  if (!ChunkCheck_Word(c, c->bodyStart, &version, "embedded image version")) return false;
  if (version != 1) return true;  // another version is ignored by the loader
  if (!ChunkCheck_Word(c, c->bodyStart + 4, &count, "embedded image count")) return false;
  // A record is two 32-bit offsets, name then entry. The product is 64-bit so that a huge count
  // cannot wrap.
  if (count && !ChunkCheck_Record(c, c->bodyStart + 8, uint64_t(count) * 8, "embedded image records"))
    return false;
  for (uint32_t k = 0; k < count; k++) {
    uint32_t at = c->bodyStart + 8 + 8 * k, name = 0, entry = 0;
    std::memcpy(&name, c->data + at, 4);
    std::memcpy(&entry, c->data + at + 4, 4);
    if (name && !ChunkCheck_Text(c, at, name, false, "embedded image name")) return false;
    if (entry && (uint64_t(entry) + kPageEntryBytes > c->size))
      return ChunkCheck_Fail(c, at + 4, "embedded image %u: texture-page entry outside the data", k);
  }
  return true;
}

bool EmbeddedImage_Load(uint8_t* body, uint32_t length, uint8_t* base) {
  if (length < 8 || Le_ReadU32(body) != 1) return false;
  EmbeddedImage_Clear();
  uint32_t n = Le_ReadU32(body + 4);
  // The extra byte keeps the request above zero when the chunk lists no images.
  g_Images = static_cast<EmbeddedImage*>(KQ_ALLOC_CLEAR(sizeof(EmbeddedImage) * n + 1));
  g_Count = int32_t(n);
  for (uint32_t k = 0; k < n; k++) {
    uint32_t name = Le_ReadU32(body + 8 + 8 * k), entry = Le_ReadU32(body + 12 + 8 * k);
    g_Images[k].name = name ? reinterpret_cast<const char*>(base + name) : nullptr;
    g_Images[k].entry = entry ? base + entry : nullptr;
  }
  return true;
}

void EmbeddedImage_RegisterLoader() {
  GameData_RegisterChunkLoader(ChunkCodeOf("EMBI"), EmbeddedImage_Load, EmbeddedImage_CheckChunk);
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, uint8_t substring) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < g_Count; i++) {
    const char* n = g_Images[i].name;
    if (!n) continue;
    // With the flag set, the stored name must contain the argument, not the reverse.
    if (substring ? std::strstr(n, name) != nullptr : std::strcmp(n, name) == 0) return &g_Images[i];
  }
  return nullptr;
}

const EmbeddedImage* EmbeddedImage_FindNoCase(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < g_Count; i++)
    if (g_Images[i].name && strcasecmp(g_Images[i].name, name) == 0) return &g_Images[i];
  return nullptr;
}

int32_t EmbeddedImage_Count() { return g_Count; }
