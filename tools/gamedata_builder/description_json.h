// Reads a game description from JSON. Keys are checked: an unknown key is an error, so a misspelt
// field never silently takes its default. Paths in it (the manifest, texture images) are relative
// to `baseDir`.
#pragma once
#include <string>

#include "tools/gamedata_builder/game_description.h"

// *manifestPath gets the "manifest" key resolved against baseDir (empty when absent).
bool GameDescription_FromJson(const std::string& text, const std::string& baseDir, GameDescription* game,
                              std::string* manifestPath, std::string* error);
