// Bakes a font at build time: FreeType renders each character of a list from a font file into one
// glyph sheet, with the metrics the runner's fonts use (a glyph's box runs from the top of the line
// to the bottom of the glyph).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gamedata_builder/asset_description.h"

// The characters a font gets when its description names none.
std::string FontBake_DefaultCharacters();
// False with *error when the file cannot be read or rendered.
bool FontBake(const std::vector<uint8_t>& fontFile, const FontDescription& font, FontSheet* sheet,
              std::string* familyName, std::string* error);
