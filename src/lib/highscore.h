// The table of the ten best scores with the players' names, kept in "hiscore.dat" in the save area:
// "HISC", the file's length, then per place the name's length, the name padded with 0xF0 to a
// multiple of 4, and the score (all numbers 32-bit little-endian). Loaded at start, saved at
// shut-down when a score was added.
#pragma once
#include <cstdint>
#include <string>

void HighScore_Init();   // every place "<nobody>" (or the set empty-place name), score 0
void HighScore_Clear();  // the same; does not mark the table changed
void HighScore_Set(int32_t place, const char* name, int32_t score);  // place 1 to 10
// Inserts the score below equal ones; nothing when it beats no place.
void HighScore_Add(const char* name, int32_t score);
// Place 1 to 10; null for a place without a name or outside the table.
const char* HighScore_GetName(int32_t place);
int32_t HighScore_GetScore(int32_t place);
int32_t HighScore_LastPlace();  // 0 to 9
bool HighScore_Changed();
void HighScore_SetEmptyName(const char* name);  // highscore_set_strings
void HighScore_Show();                          // nothing on this platform

// The file's bytes for the table as it is, and the table from bytes (false: not a valid file,
// table unchanged). Both clear the changed flag.
std::string HighScore_Encode();
bool HighScore_Decode(const std::string& bytes);
// On resolved paths (no further resolution).
void HighScore_Save(const std::string& path);
void HighScore_Load(const std::string& path);
// "hiscore.dat" resolved once by the save path.
void HighScore_LoadDefault();
void HighScore_SaveIfChanged();
