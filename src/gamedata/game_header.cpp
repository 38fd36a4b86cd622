/*
 * Decodes the general header into g_GameHeader in two passes over the same chunk body. The early
 * read takes the texts, version, window fields and flags; the full load reads several of these
 * again and adds the last ids, the room order and the game speed. Fields are addressed as 32-bit
 * words from the chunk body, while text references count from formBase. The full load takes
 * layerMode from the early read, so without that earlier pass the game speed is not picked up.
 */
#include "gamedata/game_header.h"

#include "gamedata/le_bytes.h"

GameHeader g_GameHeader;

static uint32_t Word(const uint8_t* body, int n) { return Le_ReadU32(body + 4 * n); }

// Copies the text, so the header's strings do not depend on the game data staying in memory;
// reference 0 means no text.
static std::string Text(const uint8_t* formBase, uint32_t ref) {
  return ref ? std::string(reinterpret_cast<const char*>(formBase + ref)) : std::string();
}

// The low word is read signed and sign-extended before the high word is OR-ed in above it.
static int64_t Value64(const uint8_t* body, int n) {
  return int64_t(int32_t(Word(body, n))) | int64_t(uint64_t(Word(body, n + 1)) << 32);
}

void GameHeader_Reset() { g_GameHeader = GameHeader(); }

// The information flags and what is made of them, in both reads.
static void ReadInfoFlags(GameHeader& h, const uint8_t* body, bool inAWindow) {
  h.infoFlags = Word(body, 17);
  // Both reads overwrite infoFlags from the data, so the bit has to be cleared each time or the
  // second read would bring full screen back.
  if (inAWindow) h.infoFlags &= ~uint32_t(INFO_FULL_SCREEN);
  // Flags of 0x800 give 2 after the shift, so style 3.
  h.windowStyle = int32_t((h.infoFlags & INFO_WINDOW_STYLE) >> 10) + 1;
}

// The room count sits behind fields that later versions added, so its word moves: version 11 puts
// a 64-bit value in words 26 and 27, which pushes the count from word 26 to 28.
static int RoomCountWord(int version) {
  if (version < 8) return 9;
  if (version <= 9) return 25;
  if (version == 10) return 26;
  if (version == 11) return 28;
  if (version == 12) return 30;
  if (version == 13) return 31;
  return 32;
}

void GameHeader_ReadEarly(const uint8_t* body, uint32_t length, const uint8_t* formBase, bool inAWindow) {
  GameHeader& h = g_GameHeader;
  h.debugFlag = body[0];
  h.dataVersion = body[1];
  h.fileName = Text(formBase, Word(body, 1));
  h.configName = Text(formBase, Word(body, 2));
  h.gameId = int32_t(Word(body, 5));
  h.gameName = Text(formBase, Word(body, 10));
  h.majorVersion = int32_t(Word(body, 11));
  h.held[0] = Value64(body, 6);
  h.held[1] = Value64(body, 8);
  if (h.dataVersion >= 8) {
    h.windowWidth = int32_t(Word(body, 15));
    h.windowHeight = int32_t(Word(body, 16));
    ReadInfoFlags(h, body, inAWindow);
  }
  if (h.infoFlags & INFO_RESTRICTED) h.restricted = true;
  if (h.dataVersion >= 10) h.displayName = Text(formBase, Word(body, 25));
  if (h.dataVersion >= 11) h.held64 = Value64(body, 26);
  // Before version 12 these words belong to the room list or what follows it, so all bits are set
  // instead.
  h.featureMask = h.dataVersion >= 12 ? uint64_t(Value64(body, 28)) : ~0ull;
  if (h.dataVersion >= 13) h.steamAppId = Word(body, 30);
  if (h.dataVersion >= 14) h.word31 = Word(body, 31);
  h.objectRuntime = (h.infoFlags & INFO_OBJECT_RUNTIME) != 0;
  h.newCodeFormat = h.dataVersion >= 15;
  h.formatGeneration = 800;
  h.layerMode = h.majorVersion >= 2;
  (void)length;
}

bool GameHeader_Load(const uint8_t* body, uint32_t length, const uint8_t* formBase, bool inAWindow,
                     bool generation700) {
  GameHeader& h = g_GameHeader;
  // Replaces the 800 stored by the early read.
  if (generation700) h.formatGeneration = 700;
  h.dataVersion = body[1];
  h.gameId = int32_t(Word(body, 5));
  h.held[0] = Value64(body, 6);
  h.held[1] = Value64(body, 8);
  h.lastInstanceId = int32_t(Word(body, 3));
  h.lastTileId = int32_t(Word(body, 4));
  if (h.dataVersion >= 8) {
    h.windowWidth = int32_t(Word(body, 15));
    h.windowHeight = int32_t(Word(body, 16));
    ReadInfoFlags(h, body, inAWindow);
  }
  int countWord = RoomCountWord(h.dataVersion);
  uint32_t rooms = Word(body, countWord);
  h.roomOrder.resize(rooms);
  for (uint32_t i = 0; i < rooms; i++) h.roomOrder[i] = int32_t(Word(body, countWord + 1 + int(i)));
  // The speed lies 40 bytes past the room list: with version 14 and 3 rooms the count is word 32,
  // the rooms are words 33 to 35, and the speed is at byte 4 * 36 + 40 = 184.
  if (h.layerMode && h.dataVersion >= 14) h.gameSpeed = Le_ReadF32(body + 4 * (countWord + 1 + rooms) + 40);
  (void)length;
  (void)formBase;
  return true;
}
