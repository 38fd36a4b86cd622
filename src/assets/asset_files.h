// Reading files that scripts name (font_add, background_add ...): the save area first, then the
// program's files, through the save-area resolver, so names never leave those two places.
#pragma once
#include <string>

typedef bool (*AssetFileReader)(const char* name, std::string* bytes);
bool AssetFile_Read(const char* name, std::string* bytes);
// True when the name resolves to an existing file in either place.
bool AssetFile_Exists(const char* name);
// Tests plug in their own reader; null restores the resolver.
void AssetFile_SetReader(AssetFileReader reader);
