#include "tools/game_data/game_assemble.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/gamedata_builder/level_room.h"

namespace {

constexpr int32_t kFirstInstanceId = 100000;
constexpr uint32_t kEventKindsWritten = 13;

struct Assembler {
  const GameInputs& in;
  AssembledGame* out;
  std::string* error;
  std::map<std::string, int32_t> spriteIndex;
  std::set<std::string> missingSprites;  // named by an object, not drawn yet
  std::vector<std::string> roomFunctions;
  int32_t roomFunctionNumber = 0;

  bool Fail(const std::string& message) {
    *error = message;
    return false;
  }

  bool Sprites() {
    const std::vector<SpriteDescription>& sprites = in.art.sprites;
    for (size_t i = 0; i < sprites.size(); i++) {
      int32_t index = sprites[i].index >= 0 ? sprites[i].index : int32_t(i);
      if (!spriteIndex.emplace(sprites[i].name, index).second)
        return Fail("the art names sprite " + sprites[i].name + " twice");
    }
    return true;
  }

  // A sprite by name: -1 for none; a sprite the art lacks is left out with a note.
  int32_t SpriteOf(const std::string& name) {
    if (name.empty()) return -1;
    auto it = spriteIndex.find(name);
    if (it != spriteIndex.end()) return it->second;
    missingSprites.insert(name);
    return -1;
  }

  bool Objects() {
    const std::vector<SourceObject>& objects = in.source.objects;
    if (objects.empty()) return Fail("the description has no objects");
    std::vector<ObjectDescription>& table = out->game.objects;
    table.assign(size_t(objects.back().index) + 1, ObjectDescription());
    for (ObjectDescription& o : table) o.present = false;
    for (const SourceObject& s : objects) {
      ObjectDescription& o = table[size_t(s.index)];
      o.present = true;
      o.name = s.name;
      o.sprite = SpriteOf(s.sprite);
      o.mask = SpriteOf(s.mask);
      o.visible = s.visible;
      o.solid = s.solid;
      o.persistent = s.persistent;
      o.depth = s.depth;
      o.parent = s.parent;
      o.eventKinds = kEventKindsWritten;
    }
    for (const SourceObject& s : objects) {
      ObjectDescription& o = table[size_t(s.index)];
      for (const SourceEvent& e : s.events) {
        if (e.kind == 4 && (size_t(e.sub) >= table.size() || !table[size_t(e.sub)].present))
          return Fail("object " + s.name + ": event " + e.text + " names object " + std::to_string(e.sub) +
                      ", which does not exist");
        EventDescription ev;
        ev.kind = e.kind;
        ev.sub = e.sub;
        ev.code = ObjectEventFunction(s.name, e.kind, e.sub);
        o.events.push_back(ev);
      }
    }
    return true;
  }

  void Scripts() {
    for (const std::string& name : in.source.scripts)
      out->game.scripts.push_back({name, "kql_Script_" + name});
    for (const std::string& name : in.source.globalInit) out->game.globalInit.push_back("kql_Script_" + name);
  }

  // Room functions are named and numbered in room order, each instance function right after its
  // room's own function.
  std::string RoomFunction(const std::string& room) {
    roomFunctionNumber++;
    std::string name = "kql_Room_" + room + "_Create";
    roomFunctions.push_back(name);
    return name;
  }
  std::string InstanceFunction(const std::string& room) {
    std::string name = "kql_RoomCC_" + room + "_" + std::to_string(roomFunctionNumber++) + "_Create";
    roomFunctions.push_back(name);
    return name;
  }

  // A background of the art by name, or -1 with the error set.
  int32_t BackgroundOf(const std::string& room, const std::string& name) {
    const std::vector<BackgroundDescription>& list = in.art.backgrounds;
    for (size_t i = 0; i < list.size(); i++)
      if (list[i].name == name) return int32_t(i);
    Fail("room " + room + " names the background " + name + ", which the art does not draw");
    return -1;
  }

  bool PlainRoom(const SourceRoom& s, int32_t* nextId, int32_t* nextTileId, RoomDescription* out) {
    RoomDescription& r = *out;
    r.name = s.name;
    r.width = s.width;
    r.height = s.height;
    r.speed = s.speed;
    r.persistent = s.persistent;
    r.colour = s.colour;
    r.showColour = s.showColour;
    if (!s.background.empty()) {
      BackgroundSlot& b = r.backgrounds[0];
      if ((b.index = BackgroundOf(s.name, s.background)) < 0) return false;
      b.visible = 1;
      b.tileX = b.tileY = 0;
    }
    for (const SourceTile& st : s.tiles) {
      TileDescription t;
      if ((t.background = BackgroundOf(s.name, st.background)) < 0) return false;
      t.x = st.x;
      t.y = st.y;
      t.left = st.left;
      t.top = st.top;
      t.width = st.width;
      t.height = st.height;
      t.depth = st.depth;
      // the plain rooms' tiles take the ids below level 1's
      if (*nextTileId >= kFirstTileId + kTileIdsPerRoom)
        return Fail("the rooms that are not levels have too many tiles");
      t.id = (*nextTileId)++;
      r.tiles.push_back(t);
    }
    if (s.creationCode) r.creationCode = RoomFunction(s.name);
    for (const SourceInstance& si : s.instances) {
      InstanceDescription inst;
      inst.object = si.object;
      inst.x = si.x;
      inst.y = si.y;
      inst.scaleX = si.scaleX;
      inst.scaleY = si.scaleY;
      inst.id = (*nextId)++;
      if (si.creationCode) inst.creationCode = InstanceFunction(s.name);
      r.instances.push_back(inst);
    }
    return true;
  }

  bool Rooms() {
    const GameSource& src = in.source;
    if (src.levelCount > 0 && int(in.levels.size()) != src.levelCount)
      return Fail("the description has " + std::to_string(src.levelCount) + " level rooms but " +
                  std::to_string(in.levels.size()) + " levels were read");
    int32_t count = src.levelCount > 0 ? src.firstLevelRoom + src.levelCount : 0;
    for (const SourceRoom& r : src.rooms) count = std::max(count, r.index + 1);
    std::vector<RoomDescription>& rooms = out->game.rooms;
    rooms.assign(size_t(count), RoomDescription());
    for (RoomDescription& r : rooms) r.present = false;
    std::vector<const SourceRoom*> plain(size_t(count), nullptr);
    for (const SourceRoom& r : src.rooms) plain[size_t(r.index)] = &r;

    roomFunctionNumber = src.roomFunctionBase;
    int32_t nextId = kFirstInstanceId, nextTileId = kFirstTileId;
    std::set<std::string> names;
    for (int32_t i = 0; i < count; i++) {
      int32_t level = i - src.firstLevelRoom + 1;
      bool isLevel = src.levelCount > 0 && level >= 1 && level <= src.levelCount;
      if (isLevel && plain[size_t(i)])
        return Fail("room " + std::to_string(i) + " is a level room and a plain room");
      RoomDescription r;
      if (isLevel) {
        int next = 0;
        if (!LevelToRoom(in.levels[size_t(level - 1)], nextId, &r, &next, error)) return false;
        if (r.name != "room_level" + std::to_string(level))
          return Fail("level " + std::to_string(level) + " became a room named " + r.name);
        nextId = next;
        // The level's own functions are named by the same rule as every other room's.
        if (!r.creationCode.empty()) r.creationCode = RoomFunction(r.name);
        for (InstanceDescription& inst : r.instances)
          if (!inst.creationCode.empty()) inst.creationCode = InstanceFunction(r.name);
      } else if (plain[size_t(i)]) {
        if (!PlainRoom(*plain[size_t(i)], &nextId, &nextTileId, &r)) return false;
      } else {
        continue;
      }
      if (!names.insert(r.name).second) return Fail("room " + r.name + " is defined twice");
      rooms[size_t(i)] = std::move(r);
    }
    int64_t highest = nextId - 1;
    out->game.header.lastInstanceId = std::max<int64_t>(src.lastInstanceId, highest);
    return true;
  }

  void Header() {
    const GameSource& s = in.source;
    HeaderDescription& h = out->game.header;
    h.debugFlag = s.debug;
    h.version = s.bytecodeVersion;
    h.fileName = s.fileName;
    h.configName = s.configName;
    h.gameName = s.gameName;
    h.displayName = s.displayName;
    h.width = s.width;
    h.height = s.height;
    h.infoFlags = s.infoFlags;
    OptionsDescription& o = out->game.options;
    o.flags = s.optionFlags;
    o.valueA = s.optionValueA;
    o.constants = s.constants;
  }

  bool Manifest() {
    std::vector<std::string>& m = out->manifest;
    for (const ScriptDescription& s : out->game.scripts) m.push_back(s.code);
    for (const ObjectDescription& o : out->game.objects)
      for (const EventDescription& e : o.events) m.push_back(e.code);
    m.insert(m.end(), roomFunctions.begin(), roomFunctions.end());
    std::set<std::string> seen;
    for (const std::string& name : m)
      if (!seen.insert(name).second) return Fail("the compiled function " + name + " would be listed twice");
    return true;
  }
};

void Namespace(std::string* text, const char* ns, const std::vector<std::pair<std::string, int32_t>>& names,
               int32_t count) {
  *text += "namespace ";
  *text += ns;
  *text += " {\n";
  for (const auto& [name, index] : names)
    *text += "inline constexpr int32_t " + name + " = " + std::to_string(index) + ";\n";
  *text += "inline constexpr int32_t kCount = " + std::to_string(count) + ";\n";
  *text += "}  // namespace ";
  *text += ns;
  *text += "\n\n";
}

}  // namespace

bool GameAssemble(const GameInputs& in, AssembledGame* out, std::string* error) {
  *out = AssembledGame();
  Assembler a{in, out, error};
  if (!a.Sprites() || !a.Objects()) return false;
  a.Scripts();
  if (!a.Rooms()) return false;
  a.Header();
  GameDescription& g = out->game;
  g.sprites = in.art.sprites;
  g.fonts = in.art.fonts;
  g.backgrounds = in.art.backgrounds;
  g.fontCodeTable = in.art.fontCodeTable;
  g.sounds = in.sounds;
  if (!a.Manifest()) return false;
  if (!a.missingSprites.empty()) {
    std::string list;
    for (const std::string& s : a.missingSprites) list += (list.empty() ? "" : ", ") + s;
    out->notes.push_back("not in the sprite list yet, so the objects naming them have no sprite: " + list);
  }
  return true;
}

std::string GameManifestHeader(const std::vector<std::string>& manifest) {
  std::string text =
      "// The game's compiled-script table, one entry a line in table order: scripts, then the objects'\n"
      "// events, then the room and placed-instance creation functions. Written by kq_game_data from\n"
      "// game/description/; do not edit. Include it with KQL_FN(name) defined.\n";
  for (const std::string& name : manifest) text += "KQL_FN(" + name + ")\n";
  return text;
}

std::string GameIdsHeader(const GameDescription& game) {
  std::string text =
      "// The game's assets by name: index constants written by kq_game_data from game/description/ and\n"
      "// content/; do not edit. kCount is one past the highest index of each kind.\n"
      "#pragma once\n#include <cstdint>\n\n";
  std::vector<std::pair<std::string, int32_t>> names;
  for (size_t i = 0; i < game.objects.size(); i++)
    if (game.objects[i].present) names.emplace_back(game.objects[i].name, int32_t(i));
  Namespace(&text, "obj", names, int32_t(game.objects.size()));

  names.clear();
  int32_t spriteCount = 0;
  for (size_t i = 0; i < game.sprites.size(); i++) {
    int32_t index = game.sprites[i].index >= 0 ? game.sprites[i].index : int32_t(i);
    names.emplace_back(game.sprites[i].name, index);
    spriteCount = std::max(spriteCount, index + 1);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  Namespace(&text, "spr", names, spriteCount);

  names.clear();
  for (size_t i = 0; i < game.sounds.size(); i++) names.emplace_back(game.sounds[i].name, int32_t(i));
  Namespace(&text, "snd", names, int32_t(game.sounds.size()));

  names.clear();
  for (size_t i = 0; i < game.rooms.size(); i++)
    if (game.rooms[i].present) names.emplace_back(game.rooms[i].name, int32_t(i));
  Namespace(&text, "rm", names, int32_t(game.rooms.size()));

  names.clear();
  for (size_t i = 0; i < game.fonts.size(); i++) names.emplace_back(game.fonts[i].name, int32_t(i));
  Namespace(&text, "fnt", names, int32_t(game.fonts.size()));

  names.clear();
  for (size_t i = 0; i < game.scripts.size(); i++) names.emplace_back(game.scripts[i].name, int32_t(i));
  Namespace(&text, "scr", names, int32_t(game.scripts.size()));

  if (!game.backgrounds.empty()) {
    names.clear();
    for (size_t i = 0; i < game.backgrounds.size(); i++)
      names.emplace_back(game.backgrounds[i].name, int32_t(i));
    Namespace(&text, "bg", names, int32_t(game.backgrounds.size()));
  }
  text.pop_back();
  return text;
}
