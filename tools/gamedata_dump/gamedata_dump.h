// Lists a game's data: rooms with their placed instances counted per object, objects with their
// events, sprites, sounds, fonts and scripts. The data comes from outside, so it is run through the
// loader's own check first and every further read is bounded; bad data gives an error, never a crash.
//
// The data holds code entry indices, not names. A code entry is named from the compiled-script table
// when one is given, else by the compiled game's naming rule (kql_Script_<script>,
// kql_Object_<object>_<Kind>_<n>, kql_Room_<room>_Create, kql_RoomCC_<room>_<index>_Create).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct DumpedEvent {
  uint32_t kind = 0;
  int32_t sub = 0;
  int32_t code = -1;  // code entry index, -1 none
};

struct DumpedObject {
  bool present = false;
  std::string name;
  int32_t sprite = -1, depth = 0, parent = -1, mask = -1;
  bool visible = false, solid = false, persistent = false;
  std::vector<DumpedEvent> events;  // kind by kind, in table order
};

struct DumpedInstance {
  int32_t x = 0, y = 0, object = -1, id = 0;
  int32_t creationCode = -1;
  float scaleX = 1, scaleY = 1;
};

struct DumpedRoom {
  bool present = false;
  std::string name;
  int32_t width = 0, height = 0, speed = 0;
  bool persistent = false;
  uint32_t colour = 0;
  int32_t creationCode = -1;
  std::vector<DumpedInstance> instances;
};

struct DumpedSprite {
  bool present = false;
  std::string name;
  int32_t width = 0, height = 0, frames = 0;
  int32_t originX = 0, originY = 0;
  int32_t bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int32_t bboxMode = 0;
  bool precise = false;
};

struct DumpedSound {
  bool present = false;
  std::string name, file;
  uint32_t kind = 0;  // 100 streamed file, 101 in the data
  float volume = 1;
  int32_t group = 0, audio = -1;
};

struct DumpedFont {
  bool present = false;
  std::string name, face;
  int32_t size = 0;
  bool bold = false, italic = false;
  uint32_t glyphs = 0;
};

struct DumpedScript {
  bool present = false;
  std::string name;
  int32_t code = -1;
};

struct DumpedGame {
  std::string gameName, displayName;
  int32_t version = 0, width = 0, height = 0;
  std::vector<DumpedRoom> rooms;
  std::vector<DumpedObject> objects;
  std::vector<DumpedSprite> sprites;
  std::vector<DumpedSound> sounds;
  std::vector<DumpedFont> fonts;
  std::vector<DumpedScript> scripts;
  std::vector<int32_t> globalInit;
};

// Reads the data into *game; false with *error on data the loader's check refuses or that does not
// hold what a listing needs.
bool GameDataDump_Read(const uint8_t* data, size_t size, DumpedGame* game, std::string* error);

// Every code entry the data refers to, by index, with its name (names[i], or the naming rule when
// `names` is null or too short). Indices come from the data, so the map holds only those used.
std::map<int32_t, std::string> GameDataDump_CodeNames(const DumpedGame& game,
                                                      const std::vector<std::string>* names);

// The listing. A code name for which `isBuilt` answers false is marked "not built" where it appears,
// and the listing ends with every such name and their count. `names`: the compiled-script table's
// names by index, or null.
std::string GameDataDump_Format(const DumpedGame& game, const std::vector<std::string>* names,
                                const std::function<bool(const char* codeName)>& isBuilt);

// Read and Format in one; `isBuilt` null counts everything as built.
bool GameDataDump(const uint8_t* data, size_t size, const std::function<bool(const char* codeName)>& isBuilt,
                  std::string* text, std::string* error);
