// The game's description as a person edits it (game/description/): the header and options, the
// scripts, the objects at their indices with their event lists, and the rooms that are not levels.
// Assets are named, never numbered; kq_game_data resolves the names against content/.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SourceEvent {
  uint32_t kind = 0;  // event kind (0 Create ... 12 CleanUp)
  int32_t sub = 0;    // sub-kind; for a collision event the other object's index
  std::string text;   // as written, "Collision_176"
};

struct SourceObject {
  int32_t index = -1;
  std::string name;
  std::string sprite, mask;  // by name; empty: none (the mask: the sprite's own)
  bool visible = true, solid = false, persistent = false;
  int32_t depth = 0;
  std::string parent;
  std::vector<SourceEvent> events;  // in table order (kind by kind, as listed within a kind)
};

struct SourceInstance {
  std::string object;
  int32_t x = 0, y = 0;
  float scaleX = 1, scaleY = 1;
  bool creationCode = false;
};

// A room tile: the part (left, top, width, height) of a background, by name, drawn at (x, y).
struct SourceTile {
  std::string background;
  int32_t x = 0, y = 0, left = 0, top = 0, width = 0, height = 0, depth = 0;
};

struct SourceRoom {
  int32_t index = -1;
  std::string name;
  int32_t width = 854, height = 480, speed = 30;
  bool persistent = false;
  uint32_t colour = 0;
  bool showColour = true;
  bool creationCode = false;
  std::string background;  // by name, drawn once at (0, 0) in background slot 0; empty: none
  std::vector<SourceTile> tiles;
  std::vector<SourceInstance> instances;
};

struct GameSource {
  std::string gameName, displayName, fileName, configName = "Default";
  int32_t debug = 1, bytecodeVersion = 16;
  int32_t width = 854, height = 480;
  uint32_t infoFlags = 0;
  int64_t lastInstanceId = -1;  // at least this; the highest placed id when that is above it
  uint32_t optionFlags = 0;
  int32_t optionValueA = -1;
  std::vector<std::pair<std::string, std::string>> constants;
  std::vector<std::string> scripts;     // by script index
  std::vector<std::string> globalInit;  // script names run at game start
  int32_t roomFunctionBase = 0;         // the number the first room function's name counts from
  std::vector<SourceObject> objects;    // ascending index
  int32_t firstLevelRoom = 17, levelCount = 100;
  std::vector<SourceRoom> rooms;  // the rooms that are not levels, ascending index
};

// The event kind of a name as the compiled functions spell it ("Create", "KeyPress" ...), or -1.
int EventKindOf(const std::string& name);
const char* EventKindName(uint32_t kind);
// "kql_Object_oMonte_Step_0".
std::string ObjectEventFunction(const std::string& object, uint32_t kind, int32_t sub);

// Parses the three files of the description folder (game.json, objects.json, rooms.json). Unknown
// keys, repeated indices or names and malformed events are errors naming the file and the entry.
bool GameSource_Parse(const std::string& gameJson, const std::string& objectsJson,
                      const std::string& roomsJson, GameSource* out, std::string* error);
bool GameSource_Read(const std::string& folder, GameSource* out, std::string* error);
