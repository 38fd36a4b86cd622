// The sprite family of the resource built-ins and the two asset lookups. The other families
// (backgrounds, sounds, fonts, scripts, paths, time lines, objects, rooms) join them in
// InitResourceFunctions once their back ends are here.
#pragma once
#include <cstdint>

// Registers the sprite built-ins in their order for a data format version (800 GEN8, 700 GENL) and
// layer mode.
void Resource_RegisterSpriteFunctions(int32_t formatVersion, bool layerMode);
// The path built-ins (resource_paths.cpp).
void Resource_RegisterPathFunctions();
// asset_get_index.
void Resource_RegisterAssetLookups();
// Registers every resource built-in there is, in family order, for the game header's data format
// and layer mode (start-up's registration step).
void InitResourceFunctions();
// Marks every instance of the current room showing the sprite for a box update.
void Sprite_RefreshInstances(int32_t sprite);
