// The registration point of chunk loaders. Each subsystem that owns an asset registers, before the
// game data is loaded, the loader of its chunk (and a check of that chunk's layout) and the
// function that empties its table. A known chunk without a registered loader is walked and
// skipped, so its assets load as empty.
#pragma once
#include <cstdint>

#include "gamedata/chunk_check.h"

// Every loader is called as loader(body, body length, FormBase); its result is ignored.
typedef bool (*ChunkLoadFn)(uint8_t* body, uint32_t length, uint8_t* formBase);
// Checks the chunk's layout before any loader runs (chunk_check.h); false refuses the data.
typedef bool (*ChunkCheckFn)(ChunkCheck* check);
typedef void (*AssetClearFn)();

// Asset tables are emptied in this order before the chunks are walked.
enum AssetClearOrder {
  CLEAR_SOUND,
  CLEAR_SPRITE,
  CLEAR_BACKGROUND,
  CLEAR_PATH,
  CLEAR_SCRIPT,
  CLEAR_FONT,
  CLEAR_TIMELINE,
  CLEAR_OBJECT,
  CLEAR_ROOM,
  CLEAR_OPTIONS,
  CLEAR_CODE,  // the byte code of the data being loaded replaces the last game's
  CLEAR_ORDER_COUNT
};

struct ChunkLoaderEntry {
  uint32_t code;       // ChunkCodeOf("SPRT")
  ChunkLoadFn load;    // null: the chunk is skipped
  ChunkCheckFn check;  // null: only the chunk's framing is checked
};

// False when the code is not a known chunk code or already has a loader.
bool GameData_RegisterChunkLoader(uint32_t code, ChunkLoadFn load, ChunkCheckFn check);
// Replaces the clearing function of that slot.
void GameData_RegisterClear(AssetClearOrder order, AssetClearFn clear);
// The registered entry of a code, or null.
const ChunkLoaderEntry* GameData_FindChunkLoader(uint32_t code);
// Forgets every registration (tests, and a restart that registers again).
void GameData_ResetRegistrations();
// Runs the registered clearing functions in their order.
void GameData_ClearAssetTables();
