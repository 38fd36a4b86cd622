// InitResourceFunctions: the resource built-ins in the order of their families (sprites,
// backgrounds, sounds, fonts, scripts, paths, time lines, objects, rooms, asset lookups), by the
// data format and layer mode of the game being run.
#include "gamedata/game_header.h"
#include "assets/resource_sprites.h"

void InitResourceFunctions() {
  int32_t version = g_GameHeader.formatGeneration > 0 ? g_GameHeader.formatGeneration : 800;
  bool layerMode = g_GameHeader.layerMode;
  Resource_RegisterSpriteFunctions(version, layerMode);
  Resource_RegisterBackgroundFunctions(version);
  Resource_RegisterSoundFunctions();
  Resource_RegisterFontFunctions();
  Resource_RegisterScriptFunctions();
  Resource_RegisterPathFunctions();
  Resource_RegisterTimeLineFunctions();
  Resource_RegisterObjectFunctions(layerMode);
  Resource_RegisterRoomFunctions(layerMode);
  Resource_RegisterAssetLookups();
}
