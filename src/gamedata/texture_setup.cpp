#include "gamedata/texture_setup.h"

#include "gamedata/gamedata_log.h"
#include "gamedata/le_bytes.h"

std::vector<int32_t> g_TextureIdMap;

static int32_t g_NextPlaceholderId = 0;
static int32_t PlaceholderCreate(const uint8_t*, uint32_t, int) { return g_NextPlaceholderId++; }
static TextureCreateFn g_Create = PlaceholderCreate;

void Texture_SetCreator(TextureCreateFn create) {
  g_Create = create ? create : PlaceholderCreate;
  g_NextPlaceholderId = 0;
}

bool Texture_LoadChunk(const uint8_t* body, uint32_t length, uint8_t* formBase, uint8_t* tpagBody,
                       bool layerMode) {
  uint32_t count = Le_ReadU32(body);
  const uint8_t* bodyEnd = body + length;
  g_TextureIdMap.assign(count, -1);
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* entry = formBase + Le_ReadU32(body + 4 + 4 * i);
    uint32_t flags = Le_ReadU32(entry);
    const uint8_t* image = formBase + Le_ReadU32(entry + (layerMode ? 8 : 4));
    // The image's own length is not stored: hand over what is left of this chunk, so a decoder
    // that trusts the size can never read past it.
    g_TextureIdMap[i] = g_Create(image, uint32_t(bodyEnd - image), int(flags & 1));
  }
  if (!tpagBody) return true;
  uint32_t pages = Le_ReadU32(tpagBody);
  for (uint32_t i = 0; i < pages; i++) {
    uint32_t record = Le_ReadU32(tpagBody + 4 + 4 * i);
    if (record == 0) continue;  // no record in this place: the container's own header lies at offset 0
    uint8_t* field = formBase + record + 20;
    int32_t index = int16_t(Le_ReadU16(field));
    if (index >= 0 && uint32_t(index) < count)
      Le_WriteU16(field, uint16_t(g_TextureIdMap[index]));
    else {
      GAMEDATA_RELEASE_PRINT("what!!!!\n");
      // No page stands behind the entry: -1 names no texture, so it draws nothing rather than
      // whatever texture happens to have the stale index as its id.
      Le_WriteU16(field, 0xFFFF);
    }
  }
  return true;
}
