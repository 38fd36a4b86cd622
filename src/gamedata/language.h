// The LANG chunk: the game's language table. Texts point into the game data.
#pragma once
#include <cstdint>
#include <vector>

struct Language {
  const char* name;
  const char* region;
  std::vector<const char*> texts;  // one per entry
};

struct LanguageTable {
  std::vector<Language> languages;
  std::vector<const char*> entryNames;
  int32_t current = -1;  // 0 after loading, -1 when there are no languages or no entries
};

extern LanguageTable g_Languages;

void Language_Clear();
bool Language_Load(const uint8_t* body, uint32_t length, const uint8_t* formBase);
