// The program's compiled game: the walk game with its data embedded.
#include "gamedata/embedded_data.h"
#include "tests/e2e/walk_game.h"

bool CompiledGame_Describe(CompiledGameDescriptor* d) {
  WalkGame_Describe(d);
  d->data = kq_embedded_gamedata;
  d->dataLength = EmbeddedGameData_Size();
  return true;
}
