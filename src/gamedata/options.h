// Game-wide options: the OPTN record with its defaults and constants, and the two options.ini
// sections the runner reads (DEFAULT and Windows).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/regular_file.h"
#include "core/ini_parse.h"

// Option flag bits as the new record layout numbers them.
enum : uint32_t {
  OPTION_FULL_SCREEN = 1u << 0,
  OPTION_NEW_AUDIO = 1u << 2,
  OPTION_SHOW_CURSOR = 1u << 4,
  OPTION_DISPLAY_MODE = 1u << 7,
  OPTION_PAUSE_INACTIVE = 1u << 15,
  OPTION_ERRORS_FATAL = 1u << 21,
  OPTION_FAST_COLLISIONS = 1u << 26,
  OPTION_BBOX_RULE = 1u << 27,
};

struct GameOptions {
  uint32_t flags = 0;
  int32_t valueA = 0;
  uint32_t windowColour = 0;  // 0xBBGGRR; start-up sets it on the window when the record gave it
  bool windowColourSet = false;
  int32_t colourDepth = 0;  // display-mode choices
  int32_t resolution = 0;
  int32_t frequency = 0;
  int32_t valueB = 0;
  int32_t valueC = 0;
  const char* textD = nullptr;  // points into the game data
  int32_t flagE = 0;
  bool errorDialogFlag = true;  // read by the error dialog; outside the record
  // Game constants (every OPTN pair whose name does not start with "@@"), defined later.
  std::vector<std::string> constantNames;
  std::vector<std::string> constantValues;
  bool haveVersionMajor = false, haveVersionMinor = false;
  int32_t versionMajor = 0, versionMinor = 0;
  // Runner settings carried by "@@" constants.
  bool sleepMarginSet = false;
  int32_t sleepMargin = 0;
  bool drawColourSet = false;
  uint32_t drawColour = 0;
};

extern GameOptions g_Options;

// Defaults before the chunks are read. Flags 23, 26 and 27 and text D keep what they hold.
void Options_Init();
// False only for a new-layout record whose layout version is not 2 (nothing read then).
// `dataVersion` selects the old layout's flag 23; `inAWindow` drops the full-screen bit.
bool Options_Load(const uint8_t* body, uint32_t length, const uint8_t* formBase, int dataVersion,
                  bool inAWindow);

// An ini text parsed into sections of key = value lines, in the order the text holds them, read
// as the INI files of the file built-ins are (core/ini_parse.h).
struct IniText {
  std::vector<IniParsedSection> sections;
};
void IniText_Parse(IniText* ini, const char* text, size_t length);
// Reads and parses the file. Not read (the reason in *why when given) unless it is a regular file of
// at most a megabyte: a FIFO or a device under the name is never waited on.
sys::FileRead IniText_ReadFile(IniText* ini, const char* path, std::string* why = nullptr);
// The value of the key, or null when the key (or its value) is absent. As an INI model looks a key
// up: names compare byte for byte; of sections of one name the last in the text is the one looked
// in (a key in an earlier one is not found), and of keys of one name in it the last one counts.
const char* IniText_Get(const IniText* ini, const char* section, const char* key);

// What the two ini sections set. The *FromCommandLine switches are set by the command line before
// the ini is read: the keys they stand for are then not read.
struct IniSettings {
  bool orientLandscape = false, orientLandscapeFlipped = false, orientPortrait = false,
       orientPortraitFlipped = false;
  bool debug = false;
  bool trace = false;
  int debugOverlay = 0;
  bool createTexturesOnDemand = false;
  bool sleepMarginFromCommandLine = false;
  int32_t sleepMargin = 10;
  bool vertexBufferFromCommandLine = false;
  int vertexBufferMethod = 0;  // 0 single, 1 several (-multivb), 2 none (-novb)
  bool manualVsyncFromCommandLine = false;
  bool manualVsync = false;
};

void Options_ReadIniDefault(const IniText* ini, IniSettings* settings);
void Options_ReadIniWindows(const IniText* ini, IniSettings* settings);
