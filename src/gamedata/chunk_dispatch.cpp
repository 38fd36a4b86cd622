/*
 * Keeps two fixed static tables, one of chunk loaders with their checks and one of clearing
 * functions; registration fills them, lookups and the clearing pass read them. A chunk code is
 * searched in the list of known codes, and its position there is also its loader slot.
 */
#include "gamedata/chunk_dispatch.h"

#include "gamedata/le_bytes.h"

// Every code the game data may hold; one slot each, so the table never grows.
static const uint32_t kKnownCodes[] = {
    ChunkCodeOf("GEN7"), ChunkCodeOf("GEN8"), ChunkCodeOf("GENL"), ChunkCodeOf("OPTN"), ChunkCodeOf("LANG"),
    ChunkCodeOf("EXTN"), ChunkCodeOf("SOND"), ChunkCodeOf("AGRP"), ChunkCodeOf("AUDO"), ChunkCodeOf("SPRT"),
    ChunkCodeOf("BGND"), ChunkCodeOf("PATH"), ChunkCodeOf("FONT"), ChunkCodeOf("EMBI"), ChunkCodeOf("TPAG"),
    ChunkCodeOf("TXTR"), ChunkCodeOf("SHDR"), ChunkCodeOf("SCPT"), ChunkCodeOf("TMLN"), ChunkCodeOf("OBJT"),
    ChunkCodeOf("ROOM"), ChunkCodeOf("GLOB"), ChunkCodeOf("CODE"), ChunkCodeOf("FUNC"), ChunkCodeOf("STRG"),
    ChunkCodeOf("VARI"), ChunkCodeOf("DAFL"), ChunkCodeOf("HELP"), ChunkCodeOf("RASP"), ChunkCodeOf("PSPS"),
    ChunkCodeOf("STAT"),
};
constexpr int kKnownCount = int(sizeof kKnownCodes / sizeof kKnownCodes[0]);

// Slot i belongs to kKnownCodes[i]. Static storage starts zeroed, and a code of 0 marks a free
// slot.
static ChunkLoaderEntry g_Loaders[kKnownCount];
static AssetClearFn g_Clear[CLEAR_ORDER_COUNT];

static int KnownIndex(uint32_t code) {
  for (int i = 0; i < kKnownCount; i++)
    if (kKnownCodes[i] == code) return i;
  return -1;
}

bool ChunkCode_IsKnown(uint32_t code) { return KnownIndex(code) >= 0; }

bool GameData_RegisterChunkLoader(uint32_t code, ChunkLoadFn load, ChunkCheckFn check) {
  int i = KnownIndex(code);
  // A second registration leaves the first in place; only a reset frees the slot.
  if (i < 0 || g_Loaders[i].code != 0) return false;
  g_Loaders[i] = {code, load, check};
  return true;
}

void GameData_RegisterClear(AssetClearOrder order, AssetClearFn clear) {
  if (order >= 0 && order < CLEAR_ORDER_COUNT) g_Clear[order] = clear;
}

const ChunkLoaderEntry* GameData_FindChunkLoader(uint32_t code) {
  int i = KnownIndex(code);
  // The pointer leads into the static table, so a later reset blanks the entry it points to.
  return (i >= 0 && g_Loaders[i].code != 0) ? &g_Loaders[i] : nullptr;
}

void GameData_ResetRegistrations() {
  for (ChunkLoaderEntry& e : g_Loaders) e = {};
  for (AssetClearFn& f : g_Clear) f = nullptr;
}

void GameData_ClearAssetTables() {
  // Enum values are the indexes, so walking the array upward gives the clearing order;
  // unregistered slots stay null.
  for (AssetClearFn f : g_Clear)
    if (f) f();
}
