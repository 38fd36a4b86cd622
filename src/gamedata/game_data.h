// Finding, checking and loading the game data: RunnerLoadGame finds it (embedded in the program,
// or a file for tests and tools) and refuses anything damaged; LoadGameHeader reads what is needed
// before the window exists; LoadGameData walks the chunks in file order and hands each to its
// loader (chunk_dispatch.h), then binds the compiled game's references.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/compiled_game.h"
#include "gamedata/options.h"

// What the command line tells the loader.
struct GameDataRequest {
  std::string gameName;                       // -game, or data.win beside the program; empty for none
  bool gameNameGiven = false;                 // a name was given, also an empty one (-game as the last word)
  bool inAWindow = false;                     // -inawindow
  bool headless = false;                      // -headless
  CompiledGameDescribeFn describe = nullptr;  // the linked compiled game, null for none
  IniSettings iniSettings;                    // command-line switches the options.ini must not override
  // Told the game file's name as soon as it is chosen, before the options.ini is looked for (the
  // runner sets its folder variables from it); null for none.
  void (*fileChosen)(const char* name) = nullptr;
};

// The loader's state, shared with the loaders of the other subsystems.
struct GameDataState {
  uint8_t* data = nullptr;  // the container (writable: loaders patch it in place)
  uint32_t size = 0;
  bool embedded = false;          // data belongs to the program and is never freed
  std::vector<uint8_t> fileData;  // the container read from a file
  uint8_t* formBase = nullptr;    // every offset in a chunk counts from here
  uint8_t* dataEnd = nullptr;
  const uint8_t* strgList = nullptr;  // STRG offset list and its count
  uint32_t strgCount = 0;
  const uint8_t* codeList = nullptr;  // CODE entry list (byte-code games)
  int32_t codeEntryCount = 0;         // preset from the compiled-script table
  bool codePresent = false;
  const uint8_t* variBody = nullptr;
  uint32_t variWords = 0;
  const uint8_t* headerBody = nullptr;
  uint8_t* tpagBody = nullptr;
  uint32_t globCount = 0;  // GLOB: code entries run once by the script preparation
  const uint8_t* globList = nullptr;
  std::string gameFileName;
  std::string firstGameName;  // kept across game changes
  std::vector<uint8_t> debugSymbolData;
  bool haveDescriptor = false;
  CompiledGameDescriptor descriptor = {};
  ScriptStackFrame** currentFrame = nullptr;
  bool haveOptionsIni = false;
  IniText optionsIni;
  IniSettings iniSettings;
  bool inAWindow = false;
  int32_t globalCount = 0;  // variable slots set up from the descriptor
  int32_t instanceCount = 0;
};

extern GameDataState g_GameData;

// Calls out to the other subsystems at fixed points of loading; null members do nothing.
struct GameDataHooks {
  void (*registerBuiltins)();  // after the general header's early read
  void (*createGlobalObject)(int32_t slots);
  void (*afterChunks)();                  // before the references are bound
  void (*showMessage)(const char* text);  // no game data found: "Unable to find game!!: NAME"
};
void GameData_SetHooks(const GameDataHooks* hooks);
// The table as installed (every member null until then).
const GameDataHooks& GameData_Hooks();

// Finds, reads and checks the data. False, with a message naming the fault in *error, when there
// is no data or the data is damaged.
bool RunnerLoadGame(const GameDataRequest& request, std::string* error);
// The early pass over the chunks: texts, byte code, the general header.
void LoadGameHeader(uint8_t* data, uint32_t size);
// Logs "LoadGameData()" and walks the chunks of the loaded data.
bool LoadGameData(std::string* error);
// Empties the asset tables, sets up the variables, walks and dispatches every chunk, then binds the
// compiled game's references. False for no data, an unknown chunk code or an unbound reference.
bool ProcessChunks(uint8_t* data, uint32_t size, std::string* error);
// Releases data read from a file and resets the state (shut-down).
void GameData_Free();
// Whether `data` is the game data linked into the program: it lies in the program file's mapping,
// so bytes of it that are only ever read can leave memory and come back from the file unchanged.
bool GameData_IsInProgramFile(const uint8_t* data);
