// Puts the game together: the description (game/description/), the pictures and fonts the art tool
// wrote, the sound list and the levels become one game description for the builder, the compiled-
// script table that names every code function once, and the name-to-index constants.
#pragma once
#include <string>
#include <vector>

#include "tools/game_data/game_source.h"
#include "tools/gamedata_builder/game_description.h"
#include "tools/level_solver/level.h"

struct GameInputs {
  GameSource source;
  GameDescription art;                   // sprites, fonts and backgrounds (the art tool's art.json)
  std::vector<SoundDescription> sounds;  // in sound index order
  std::vector<level::Level> levels;      // level N at [N - 1]
};

struct AssembledGame {
  GameDescription game;
  // The compiled-script table in order: scripts by index, then the objects' events (objects by
  // index, events in table order), then the room and placed-instance creation functions by room.
  std::vector<std::string> manifest;
  std::vector<std::string> notes;  // things left out that do not stop the build
};

// False with *error when a name does not resolve (an object's sprite excepted: a sprite the art does
// not have yet leaves the object without one and adds a note), a level fails its checks, or the
// builder refuses the result.
bool GameAssemble(const GameInputs& in, AssembledGame* out, std::string* error);

// The text of game_manifest.h: one KQL_FN(name) line per table entry.
std::string GameManifestHeader(const std::vector<std::string>& manifest);
// The text of game_ids.h: namespaces obj, spr, snd, rm, fnt, scr (and bg when the game has
// backgrounds) with one constant per named asset and kCount, one past the highest index.
std::string GameIdsHeader(const GameDescription& game);
