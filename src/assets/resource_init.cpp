// InitResourceFunctions: the resource built-ins in the order of their families (sprites,
// backgrounds, sounds, fonts, scripts, paths, time lines, objects, rooms, asset lookups), by the
// data format and layer mode of the game being run. The families whose back ends are not here yet
// (backgrounds, sounds, fonts, scripts, time lines, objects, rooms) are left out of the order.
#include "assets/resource_sprites.h"
#include "gamedata/game_header.h"

void InitResourceFunctions() {
  int32_t version = g_GameHeader.formatGeneration > 0 ? g_GameHeader.formatGeneration : 800;
  Resource_RegisterSpriteFunctions(version, g_GameHeader.layerMode);
  Resource_RegisterPathFunctions();
  Resource_RegisterAssetLookups();
}
