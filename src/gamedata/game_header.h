// The general header (GEN8; GEN7 and GENL read the same way): the game as a whole. Read twice: the
// early fields before the window exists (GameHeader_ReadEarly), the whole header when the
// dispatcher reaches the chunk (GameHeader_Load).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The byte-code version assumed by data without a general header.
constexpr int kDefaultDataVersion = 16;

struct GameHeader {
  uint8_t debugFlag = 0;
  int dataVersion = kDefaultDataVersion;  // byte-code version: selects the layout of the other chunks
  std::string fileName;                   // shown by the debug overlay
  std::string configName;                 // os_get_config
  std::string gameName;                   // save-folder name, game_project_name
  std::string displayName;                // game_display_name
  int32_t lastInstanceId = 0;             // highest placed instance id; new instances count on from it
  int32_t lastTileId = 0;
  int32_t gameId = 0;
  int64_t held[2] = {0, 0};  // words 6 to 9, kept and not otherwise read
  int32_t majorVersion = 0;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  uint32_t infoFlags = 0;
  int32_t windowStyle = 1;  // 1 to 4, info flag bits 10 and 11 plus one; window_set_caption shows 2 and 3
  int64_t held64 = 0;       // words 26 and 27
  uint64_t featureMask = ~0ull;  // all set before version 12; bit 2 polls XInput pads
  uint32_t steamAppId = 0;
  uint32_t word31 = 0;
  bool objectRuntime = false;  // info flag bit 15
  bool layerMode = false;      // major version 2 or more
  bool newCodeFormat = false;  // byte-code version 15 or more
  bool restricted = false;     // info flag bit 12: same switch as -steam
  int formatGeneration = 0;    // 800 after the early read; 700 when a GEN7 or GENL chunk is dispatched
  float gameSpeed = 0;         // layer mode only
  std::vector<int32_t> roomOrder;
};

extern GameHeader g_GameHeader;

enum : uint32_t {
  INFO_FULL_SCREEN = 0x1,
  INFO_WINDOW_STYLE = 0xC00,  // a two-bit number: the window style less one
  INFO_RESTRICTED = 0x1000,
  INFO_APPDATA = 0x2000,
  INFO_OBJECT_RUNTIME = 0x8000,
};

// Clears the header state (start of a pass).
void GameHeader_Reset();
// The early fields, before the window exists. `inAWindow` clears the full-screen bit.
void GameHeader_ReadEarly(const uint8_t* body, uint32_t length, const uint8_t* formBase, bool inAWindow);
// The whole header, when the dispatcher reaches it; `generation700` for GEN7 and GENL.
bool GameHeader_Load(const uint8_t* body, uint32_t length, const uint8_t* formBase, bool inAWindow,
                     bool generation700);
