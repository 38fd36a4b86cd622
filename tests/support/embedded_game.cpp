/*
 * Points a descriptor at the caller's byte buffer without copying it, and loads a game from a
 * describe callback after freeing the one loaded before.
 */
#include "tests/support/embedded_game.h"

#include "core/call_frame.h"
#include "gamedata/game_data.h"

void EmbeddedGame_Describe(CompiledGameDescriptor* d, std::vector<uint8_t>* bytes,
                           const CompiledScriptEntry* table, int32_t count) {
  // Static because the descriptor keeps these pointers after the call returns.
  static VariableRef* noVariables[] = {nullptr};
  static FunctionRef* noFunctions[] = {nullptr};
  *d = CompiledGameDescriptor{bytes->data(), uint32_t(bytes->size()), 0, 0, count, noVariables, noFunctions,
                              table,         &ScriptStackFrameCurrent};
}

bool EmbeddedGame_Load(CompiledGameDescribeFn describe, std::string* error) {
  GameDataRequest request;
  request.describe = describe;
  GameData_Free();
  if (!RunnerLoadGame(request, error)) return false;
  LoadGameHeader(g_GameData.data, g_GameData.size);
  return LoadGameData(error);
}
