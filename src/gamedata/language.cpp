/*
 * Turns the LANG chunk into g_Languages: a count of languages and of entries, the entry names,
 * then one block per language. Loading clears the old table first, and the stored pointers stay
 * good only as long as the game data does.
 */
#include "gamedata/language.h"

#include "gamedata/le_bytes.h"

LanguageTable g_Languages;

void Language_Clear() { g_Languages = LanguageTable(); }

bool Language_Load(const uint8_t* body, uint32_t length, const uint8_t* formBase) {
  auto text = [&](uint32_t wordIndex) {
    return reinterpret_cast<const char*>(formBase + Le_ReadU32(body + 4 * wordIndex));
  };
  Language_Clear();
  uint32_t languages = Le_ReadU32(body + 4), entries = Le_ReadU32(body + 8);
  g_Languages.entryNames.resize(entries);
  for (uint32_t e = 0; e < entries; e++) g_Languages.entryNames[e] = text(3 + e);
  g_Languages.languages.resize(languages);
  uint32_t at = 3 + entries;
  for (Language& lang : g_Languages.languages) {
    lang.name = text(at);
    lang.region = text(at + 1);
    lang.texts.resize(entries);
    for (uint32_t e = 0; e < entries; e++) lang.texts[e] = text(at + 2 + e);
    // A block is name, region and the texts: with 10 entries, blocks start at words 13 and 25.
    at += entries + 2;
  }
  g_Languages.current = (languages < 1 || entries < 1) ? -1 : 0;
  (void)length;
  return true;
}
