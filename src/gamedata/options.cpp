/*
 * Fills the game's options from two sources: the options chunk, decoded into g_Options, and the
 * text of an options.ini, read into an IniSettings. Options_Load accepts two chunk layouts, told
 * apart by the sign of the first word, and passes the name and value pairs behind the fixed part
 * to LoadConstants. Flag bits that a layout does not carry keep their earlier value, so the
 * defaults of Options_Init have to be in place before loading. The ini readers leave a setting
 * alone when its key is missing or empty.
 */
#include "gamedata/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamedata/le_bytes.h"

GameOptions g_Options;

// Bits 23, 26 and 27 survive Options_Init; bit 19 is never read.
static const uint32_t kKeptByInit = (1u << 23) | OPTION_FAST_COLLISIONS | OPTION_BBOX_RULE;
static const uint32_t kReadByNewLayout = 0x0FFFFFFFu & ~(1u << 19);

void Options_Init() {
  // The kept bits and textD are saved first because the assignment below resets the whole struct.
  uint32_t kept = g_Options.flags & kKeptByInit;
  const char* textD = g_Options.textD;
  g_Options = GameOptions();
  // The shifted 0x3F turns on bits 9 to 14.
  g_Options.flags = kept | OPTION_SHOW_CURSOR | (0x3Fu << 9) | (1u << 16) | (1u << 18);
  g_Options.valueA = 100;
  g_Options.windowColour = 0xFFFFFF;
  g_Options.flagE = 255;
  g_Options.textD = textD;
}

// Points into the game data without copying; reference 0 gives null, not an empty text.
static const char* Text(const uint8_t* formBase, uint32_t ref) {
  return ref ? reinterpret_cast<const char*>(formBase + ref) : nullptr;
}

// Each pair is 8 bytes, a name reference and then a value reference. Names starting with "@@"
// never reach the constant lists, and those not recognised here are dropped.
static void LoadConstants(const uint8_t* pairs, uint32_t count, const uint8_t* formBase) {
  GameOptions& o = g_Options;
  // First pass: the runner's own settings; the second copies the game constants in order.
  size_t games = 0;
  for (uint32_t i = 0; i < count; i++) {
    const char* name = Text(formBase, Le_ReadU32(pairs + 8 * i));
    const char* value = Text(formBase, Le_ReadU32(pairs + 8 * i + 4));
    if (std::strncmp(name, "@@", 2) != 0) {
      games++;
      continue;
    }
    if (std::strcmp(name, "@@SleepMargin") == 0) {
      o.sleepMargin = int32_t(std::strtol(value, nullptr, 10));
      o.sleepMarginSet = true;
    } else if (std::strcmp(name, "@@DrawColour") == 0) {
      // Base 0 takes the notation from the prefix, so "0xFF" and "255" both give 255; the sleep
      // margin above is decimal only.
      o.drawColour = uint32_t(std::strtoul(value, nullptr, 0));
      o.drawColourSet = true;
    }
  }
  // Emptied first so that a second load replaces the constants; names and values are pushed
  // together and share an index.
  o.constantNames.clear();
  o.constantValues.clear();
  o.constantNames.reserve(games);
  o.constantValues.reserve(games);
  for (uint32_t i = 0; i < count; i++) {
    const char* name = Text(formBase, Le_ReadU32(pairs + 8 * i));
    const char* value = Text(formBase, Le_ReadU32(pairs + 8 * i + 4));
    if (std::strncmp(name, "@@", 2) == 0) continue;
    o.constantNames.push_back(name);
    o.constantValues.push_back(value);
    // The version constants are noted here in addition to staying in the lists.
    if (std::strcmp(name, "VersionMajor") == 0) {
      o.versionMajor = int32_t(std::strtol(value, nullptr, 10));
      o.haveVersionMajor = true;
    } else if (std::strcmp(name, "VersionMinor") == 0) {
      o.versionMinor = int32_t(std::strtol(value, nullptr, 10));
      o.haveVersionMinor = true;
    }
  }
}

bool Options_Load(const uint8_t* body, uint32_t length, const uint8_t* formBase, int dataVersion,
                  bool inAWindow) {
  GameOptions& o = g_Options;
  auto word = [&](int n) { return Le_ReadU32(body + 4 * n); };
  auto sword = [&](int n) { return Le_ReadS32(body + 4 * n); };
  int countWord;
  if (sword(0) < 0) {
    // An unexpected second word fails the load before any option has been changed.
    if (word(1) != 2) return false;
    uint32_t mask = kReadByNewLayout;
    // Below version 5 bit 23 is not taken from the data and keeps its earlier value.
    if (dataVersion < 5) mask &= ~(1u << 23);
    o.flags = (o.flags & ~mask) | (word(2) & mask);
    o.valueA = sword(4);
    o.windowColour = word(5);
    o.windowColourSet = true;
    o.colourDepth = sword(6);
    o.resolution = sword(7);
    o.frequency = sword(8);
    o.valueB = sword(9);
    o.valueC = sword(10);
    o.textD = Text(formBase, word(13));
    o.flagE = word(14) != 0;
    countWord = 15;
  } else {
    // One word per option; the table gives the flag bit each word sets (-1: a value, read below).
    static const int8_t kBits[] = {0,  1,  2,  3,  4,  -1, 5,  6,  -1, 7,  -1, -1, -1, 8,  -1, 9,  10,
                                   11, 12, 13, 14, -1, 15, 16, -1, -1, -1, 17, -1, 18, -1, 20, 21, 22};
    uint32_t cleared = 0, set = 0;
    // The table has one byte per entry, so sizeof is the number of words, 34. For example, word 6
    // maps to bit 5: non-zero sets the bit, zero clears it.
    for (int w = 0; w < int(sizeof kBits); w++) {
      if (kBits[w] < 0) continue;
      cleared |= 1u << kBits[w];
      if (word(w) != 0) set |= 1u << kBits[w];
    }
    countWord = 34;
    // From version 5 word 34 holds bit 23 and the constant count moves to word 35; in older data
    // word 34 is the count itself.
    if (dataVersion >= 5) {
      cleared |= 1u << 23;
      if (word(34) != 0) set |= 1u << 23;
      countWord = 35;
    }
    // No word of this layout carries bits 24 and 25, so they always end up off.
    cleared |= (1u << 24) | (1u << 25);
    o.flags = (o.flags & ~cleared) | set;
    o.valueA = sword(5);
    o.windowColour = word(8);
    o.windowColourSet = true;
    o.colourDepth = sword(10);
    o.resolution = sword(11);
    o.frequency = sword(12);
    o.valueB = sword(14);
    o.valueC = sword(21);
    o.textD = Text(formBase, word(26));
    o.flagE = word(28) != 0;
  }
  // Done after either layout has written the flags, so the window request wins over the data.
  if (inAWindow) o.flags &= ~uint32_t(OPTION_FULL_SCREEN);
  // The pairs start one word after the count, at byte 64 in the negative-first-word layout.
  LoadConstants(body + 4 * (countWord + 1), word(countWord), formBase);
  (void)length;
  return true;
}

// ---- options.ini ------------------------------------------------------------------------------

void IniText_Parse(IniText* ini, const char* text, size_t length) { ini->sections = Ini_Parse(text, length); }

// The ini is replaced only when the read succeeds; on any other result it keeps its contents, and
// the result goes back to the caller.
sys::FileRead IniText_ReadFile(IniText* ini, const char* path, std::string* why) {
  // Settings text: anything near a megabyte is not an options file.
  constexpr uint64_t kLimit = uint64_t(1) << 20;
  std::string text;
  sys::FileRead read = sys::ReadRegularFile(path ? path : "", &text, kLimit, why);
  if (read == sys::FileRead::kRead) IniText_Parse(ini, text.data(), text.size());
  return read;
}

// Searches backwards, so the last of several equal sections or keys wins. Only that last section
// is searched: a key found just in an earlier section of the same name counts as missing, as does
// an empty value. The returned text belongs to the ini and lasts only while that is unchanged.
const char* IniText_Get(const IniText* ini, const char* section, const char* key) {
  if (!ini || !section || !key) return nullptr;
  for (auto s = ini->sections.rbegin(); s != ini->sections.rend(); ++s) {
    if (s->name != section) continue;
    for (auto k = s->keys.rbegin(); k != s->keys.rend(); ++k)
      if (k->name == key) return k->value.empty() ? nullptr : k->value.c_str();
    return nullptr;
  }
  return nullptr;
}

// "True", "False", or a number (non-zero = true); anything else reads as the integer 0.
static bool IniFlag(const char* value) {
  // The comparison is case-sensitive, so "true" is read as a number and gives false.
  if (std::strcmp(value, "True") == 0) return true;
  if (std::strcmp(value, "False") == 0) return false;
  return Ini_ReadInt(value) != 0;
}

void Options_ReadIniDefault(const IniText* ini, IniSettings* s) {
  if (!ini) return;
  const char* v;
  if ((v = IniText_Get(ini, "DEFAULT", "OrientLandscape"))) s->orientLandscape = IniFlag(v);
  if ((v = IniText_Get(ini, "DEFAULT", "OrientLandscapeFlipped"))) s->orientLandscapeFlipped = IniFlag(v);
  if ((v = IniText_Get(ini, "DEFAULT", "OrientPortrait"))) s->orientPortrait = IniFlag(v);
  if ((v = IniText_Get(ini, "DEFAULT", "OrientPortraitFlipped"))) s->orientPortraitFlipped = IniFlag(v);
  // Debug and Trace can only be switched on here; a value of 0 leaves an earlier true in place,
  // unlike the orientation keys.
  if ((v = IniText_Get(ini, "DEFAULT", "Debug")) && Ini_ReadInt(v) != 0) {
    s->debug = true;
    s->debugOverlay = 2;
  }
  if ((v = IniText_Get(ini, "DEFAULT", "Trace")) && Ini_ReadInt(v) != 0) s->trace = true;
}

void Options_ReadIniWindows(const IniText* ini, IniSettings* s) {
  if (!ini) return;
  const char* v;
  if ((v = IniText_Get(ini, "Windows", "CreateTexturesOnDemand")))
    s->createTexturesOnDemand = Ini_ReadInt(v) != 0;
  // A value given on the command line keeps the ini key from being looked up at all; the two
  // settings below follow the same rule.
  if (!s->vertexBufferFromCommandLine && (v = IniText_Get(ini, "Windows", "VertexBufferMethod"))) {
    int method = Ini_ReadInt(v);
    // A method outside 0 to 2 is ignored and the earlier one stays, whereas a negative sleep
    // margin is raised to 0.
    if (method >= 0 && method <= 2) s->vertexBufferMethod = method;
  }
  if (!s->manualVsyncFromCommandLine && (v = IniText_Get(ini, "Windows", "AlternateSyncMethod")))
    s->manualVsync = Ini_ReadInt(v) != 0;
  if (!s->sleepMarginFromCommandLine && (v = IniText_Get(ini, "Windows", "SleepMargin"))) {
    int margin = Ini_ReadInt(v);
    s->sleepMargin = margin < 0 ? 0 : margin;
  }
}
