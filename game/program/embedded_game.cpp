// The game program's compiled game: the puzzle's code with its data embedded in the program.
#include "gamedata/compiled_game.h"
#include "gamedata/embedded_data.h"
#include "game/kit/kit.h"

bool CompiledGame_Describe(CompiledGameDescriptor* d) {
  kq::Game_Describe(d);
  d->data = kq_embedded_gamedata;
  d->dataLength = EmbeddedGameData_Size();
  return true;
}
