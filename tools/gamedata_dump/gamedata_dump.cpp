/*
 * Reads a compiled game's data into plain structures and prints them as a text listing. The
 * reading half checks the container, maps its chunks by their four-letter codes, takes the version
 * and layer mode from the header chunk, and then fills one list per kind of asset; all of it goes
 * through one reader that shares a single error text. List positions are the asset numbers, so
 * empty slots are kept and marked as not present. The printing half first gives every code index
 * it can a name, then writes the sections in order while collecting the names the program lacks
 * for the closing section.
 */
#include "tools/gamedata_dump/gamedata_dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "gamedata/chunk_check.h"
#include "gamedata/le_bytes.h"

namespace {

// Indexed by an object's event list number, so the order is part of the data format. The count
// also bounds how many event lists an object may have.
const char* const kKindNames[] = {"Create",     "Destroy", "Alarm",   "Step",    "Collision",
                                  "Keyboard",   "Mouse",   "Other",   "Draw",    "KeyPress",
                                  "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"};
constexpr uint32_t kKindCount = sizeof kKindNames / sizeof kKindNames[0];

// Reads of the container that never leave it: each answers false instead of reading past the end.
struct Reader {
  const uint8_t* data;
  uint32_t size;
  // Shared with the caller, and it must be empty at the start, because Fail leaves a message that
  // is already there.
  std::string* error;

  // The first failure is the one reported. The result is always false, so a caller can return the
  // call itself.
  bool Fail(uint32_t at, const std::string& what) {
    if (error->empty()) *error = "cannot list the data: " + what + " at offset " + std::to_string(at);
    return false;
  }
  bool U32(uint32_t at, uint32_t* out) {
    // The sum is made in 64 bits: an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and
    // pass the test.
    if (uint64_t(at) + 4 > size) return Fail(at, "a word runs past the end");
    *out = Le_ReadU32(data + at);
    return true;
  }
  bool S32(uint32_t at, int32_t* out) {
    uint32_t v = 0;
    if (!U32(at, &v)) return false;
    *out = int32_t(v);
    return true;
  }
  bool F32(uint32_t at, float* out) {
    if (uint64_t(at) + 4 > size) return Fail(at, "a word runs past the end");
    *out = Le_ReadF32(data + at);
    return true;
  }
  // A text field: the offset of its first byte, with its length word right before it.
  bool Text(uint32_t field, std::string* out) {
    uint32_t ref = 0, length = 0;
    if (!U32(field, &ref)) return false;
    // Offset 0 stands for no text and reads as an empty string, not as a failure.
    if (ref == 0) {
      out->clear();
      return true;
    }
    // The test for ref < 4 comes first so that ref - 4 cannot wrap below zero. An offset equal to
    // the size is let through, since an empty text may end the data.
    if (ref < 4 || ref > size || !U32(ref - 4, &length)) return Fail(field, "a text offset outside the data");
    if (uint64_t(ref) + length > size) return Fail(field, "a text running past the end");
    const char* p = reinterpret_cast<const char*>(data + ref);
    // The text is cut at its first zero byte, and strnlen looks no further than the stored length
    // when there is none.
    out->assign(p, strnlen(p, length));
    return true;
  }
  // A list {count, count offsets}: the offsets, each checked to lie inside the data (0 kept: none).
  bool List(uint32_t at, std::vector<uint32_t>* offsets, uint32_t limit = 1u << 24) {
    uint32_t count = 0;
    offsets->clear();
    if (!U32(at, &count)) return false;
    // The count is tested before anything is stored, so a false one cannot make the vector grow.
    // With 100 bytes of data and a list at 40, a count of 14 just fits (40 + 4 + 56 = 100) and 15
    // is refused.
    if (count > limit || uint64_t(at) + 4 + 4ull * count > size)
      return Fail(at, "a list longer than the data");
    for (uint32_t i = 0; i < count; i++) {
      // Read without a check of its own, because the whole offset table was found to fit above.
      uint32_t o = Le_ReadU32(data + at + 4 + 4 * i);
      if (o >= size) return Fail(at + 4 + 4 * i, "an entry offset outside the data");
      offsets->push_back(o);
    }
    return true;
  }
};

struct Chunk {
  // Offsets from the start of the data, with end one past the last body byte.
  uint32_t start = 0, end = 0;  // body
  bool present = false;
};

// Fills one slot per list entry, so an object's position is the number that rooms and child
// objects refer to. Collision points, where the version has them, lie between the fixed fields and
// the event lists and have to be stepped over.
bool ReadObjects(Reader& r, const Chunk& c, int version, DumpedGame* g) {
  std::vector<uint32_t> entries;
  if (!r.List(c.start, &entries)) return false;
  g->objects.resize(entries.size());
  // Each event of real data has an offset word of its own; data whose lists share entries could
  // otherwise make a few bytes list as a huge number of events.
  uint64_t total = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    uint32_t e = entries[i];
    // An empty slot keeps its place with present left false, so later objects do not shift to
    // other numbers.
    if (!e) continue;
    DumpedObject& o = g->objects[i];
    uint32_t visible, solid, persistent;
    if (!r.Text(e, &o.name) || !r.S32(e + 4, &o.sprite) || !r.U32(e + 8, &visible) ||
        !r.U32(e + 12, &solid) || !r.S32(e + 16, &o.depth) || !r.U32(e + 20, &persistent) ||
        !r.S32(e + 24, &o.parent) || !r.S32(e + 28, &o.mask))
      return false;
    // Set after the fixed fields have all been read. Later code takes a slot's name and values as
    // real on the strength of this flag.
    o.present = true;
    o.visible = visible != 0;
    o.solid = solid != 0;
    o.persistent = persistent != 0;
    uint32_t kindsAt = 32;
    if (version > 5) {
      int32_t points;
      if (!r.S32(e + 64, &points)) return false;
      // The bound also keeps 8 * points within 32 bits in the sum below.
      if (points < 0 || points > (1 << 24)) return r.Fail(e + 64, "a negative or huge point count");
      // Each point takes 8 bytes. Two points put the event lists at 80 + 16 = 96 from version 9
      // on, and at 68 + 16 = 84 in versions 6 to 8.
      kindsAt = (version >= 9 ? 80 : 68) + 8 * uint32_t(points);
    }
    std::vector<uint32_t> kinds, events;
    // An object with more lists than there are kind names is refused, so each kind stored here has
    // a name.
    if (!r.List(e + kindsAt, &kinds, kKindCount)) return false;
    for (uint32_t k = 0; k < kinds.size(); k++) {
      if (!r.List(kinds[k], &events)) return false;
      total += events.size();
      // The total runs over all objects, and an event needs at least its 4-byte offset: 4000 bytes
      // of data allow 1000 events.
      if (total > r.size / 4) return r.Fail(kinds[k], "more events than the data has room for");
      for (uint32_t ev : events) {
        DumpedEvent d;
        // The kind is not stored with the event; it is the position of the list that holds it.
        d.kind = k;
        uint32_t actions = 0, action = 0;
        if (!r.S32(ev, &d.sub) || !r.U32(ev + 4, &actions)) return false;
        // The code index sits in the first action, reached through its offset; further actions are
        // not looked at. An event without actions keeps the default code value of its structure.
        if (actions > 0 && (!r.U32(ev + 8, &action) || !r.S32(action + 32, &d.code))) return false;
        o.events.push_back(d);
      }
    }
  }
  return true;
}

// Reads each room's fixed fields and follows a second offset to its instances. Fields the listing
// does not show are stepped over by their offsets.
bool ReadRooms(Reader& r, const Chunk& c, DumpedGame* g) {
  std::vector<uint32_t> entries, instances;
  if (!r.List(c.start, &entries)) return false;
  g->rooms.resize(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    uint32_t e = entries[i];
    if (!e) continue;
    DumpedRoom& room = g->rooms[i];
    uint32_t persistent, list;
    if (!r.Text(e, &room.name) || !r.S32(e + 8, &room.width) || !r.S32(e + 12, &room.height) ||
        !r.S32(e + 16, &room.speed) || !r.U32(e + 20, &persistent) || !r.U32(e + 24, &room.colour) ||
        !r.S32(e + 32, &room.creationCode) || !r.U32(e + 48, &list))
      return false;
    room.present = true;
    room.persistent = persistent != 0;
    if (list && !r.List(list, &instances)) return false;
    // The vector is reused from room to room, so without this a room with no list would receive
    // the instances of the room before it.
    if (!list) instances.clear();
    for (uint32_t at : instances) {
      DumpedInstance in;
      if (!r.S32(at, &in.x) || !r.S32(at + 4, &in.y) || !r.S32(at + 8, &in.object) ||
          !r.S32(at + 12, &in.id) || !r.S32(at + 16, &in.creationCode) || !r.F32(at + 20, &in.scaleX) ||
          !r.F32(at + 24, &in.scaleY))
        return false;
      room.instances.push_back(in);
    }
  }
  return true;
}

// Reads the fields shared by all sprites, then finds the frame count, whose place depends on the
// entry's form. Pixels and masks are not read.
bool ReadSprites(Reader& r, const Chunk& c, bool layerMode, DumpedGame* g) {
  std::vector<uint32_t> entries;
  if (!r.List(c.start, &entries)) return false;
  g->sprites.resize(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    uint32_t e = entries[i];
    if (!e) continue;
    DumpedSprite& s = g->sprites[i];
    int32_t box[4];  // stored left, right, bottom, top
    uint32_t precise;
    if (!r.Text(e, &s.name) || !r.S32(e + 4, &s.width) || !r.S32(e + 8, &s.height) ||
        !r.S32(e + 12, &box[0]) || !r.S32(e + 16, &box[1]) || !r.S32(e + 20, &box[2]) ||
        !r.S32(e + 24, &box[3]) || !r.S32(e + 40, &s.bboxMode) || !r.U32(e + 44, &precise) ||
        !r.S32(e + 48, &s.originX) || !r.S32(e + 52, &s.originY) || !r.S32(e + 56, &s.frames))
      return false;
    s.present = true;
    // Reordered to left, top, right, bottom: a stored 0, 15, 31, 4 becomes 0, 4, 15, 31.
    s.bbox[0] = box[0];
    s.bbox[1] = box[3];
    s.bbox[2] = box[1];
    s.bbox[3] = box[2];
    s.precise = precise != 0;
    if (s.frames == -1) {
      // The newer form: a version and a kind; bitmaps in the layer mode count their frames later.
      uint32_t kind, at = e + 68;
      if (!r.U32(e + 64, &kind)) return false;
      // The -1 was a marker and not a count, so it is cleared before the real count is looked for.
      // Kinds other than 0, skeletons among them, are listed with 0 frames, and so is kind 0
      // outside the layer mode.
      s.frames = 0;
      // Steps over the playback speed and its type, two words, which puts the frame count at e +
      // 76.
      if (layerMode) at += 8;
      if (kind == 0 && layerMode && !r.S32(at, &s.frames)) return false;
    }
    // Catches a negative count in either form. The listing later converts the count to an unsigned
    // size, where -2 would print as a huge number.
    if (s.frames < 0) return r.Fail(e + 56, "a negative frame count");
  }
  return true;
}

// The word offsets match the 36-byte entry of the sound list; the extension text, the effects word
// and the pan are left out.
bool ReadSounds(Reader& r, const Chunk& c, DumpedGame* g) {
  std::vector<uint32_t> entries;
  if (!r.List(c.start, &entries)) return false;
  g->sounds.resize(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    uint32_t e = entries[i];
    if (!e) continue;
    DumpedSound& s = g->sounds[i];
    if (!r.Text(e, &s.name) || !r.U32(e + 4, &s.kind) || !r.Text(e + 12, &s.file) ||
        !r.F32(e + 20, &s.volume) || !r.S32(e + 28, &s.group) || !r.S32(e + 32, &s.audio))
      return false;
    s.present = true;
  }
  return true;
}

bool ReadFonts(Reader& r, const Chunk& c, DumpedGame* g) {
  if (c.end - c.start < 4) return true;  // an empty chunk holds no fonts
  std::vector<uint32_t> entries;
  if (!r.List(c.start, &entries)) return false;
  g->fonts.resize(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    uint32_t e = entries[i];
    if (!e) continue;
    DumpedFont& f = g->fonts[i];
    uint32_t bold, italic;
    if (!r.Text(e, &f.name) || !r.Text(e + 4, &f.face) || !r.S32(e + 8, &f.size) || !r.U32(e + 12, &bold) ||
        !r.U32(e + 16, &italic) || !r.U32(e + 40, &f.glyphs))
      return false;
    // The glyphs themselves are not read. The test makes sure that the count printed later has
    // room for its offset table, 4 bytes per glyph from e + 44 on, inside the chunk.
    if (uint64_t(e) + 44 + 4ull * f.glyphs > c.end)
      return r.Fail(e + 40, "a glyph list longer than its chunk");
    f.present = true;
    f.bold = bold != 0;
    f.italic = italic != 0;
  }
  return true;
}

// Pairs each script's name with its code index, which later gives that code entry its name.
bool ReadScripts(Reader& r, const Chunk& c, DumpedGame* g) {
  std::vector<uint32_t> entries;
  if (!r.List(c.start, &entries)) return false;
  g->scripts.resize(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    if (!entries[i]) continue;
    DumpedScript& s = g->scripts[i];
    if (!r.Text(entries[i], &s.name) || !r.S32(entries[i] + 4, &s.code)) return false;
    s.present = true;
  }
  return true;
}

// Only a count of 1 takes the singular, so zero prints as "0 frames".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// %g drops trailing zeros, so 1.0 prints as "1" and 0.5 as "0.5", where std::to_string would give
// six decimals.
std::string Num(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", double(v));
  return buffer;
}

// Gives an empty text for a negative number, one past the list or an empty slot, so references can
// be printed without a check beforehand. The caller decides what to show instead.
template <typename T>
std::string NameAt(const std::vector<T>& list, int32_t index) {
  if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)].present) return "";
  return list[size_t(index)].name;
}

template <typename T>
size_t Present(const std::vector<T>& list) {
  return size_t(std::count_if(list.begin(), list.end(), [](const T& t) { return t.present; }));
}

}  // namespace

// The game and the error are reset first. On failure the game may be partly filled, so it should
// be used only when the result is true.
bool GameDataDump_Read(const uint8_t* data, size_t size, DumpedGame* game, std::string* error) {
  *game = DumpedGame();
  error->clear();
  // Offsets are 32-bit from here on, so larger data is refused before its size is narrowed.
  if (size > 0xFFFFFFFFu) {
    *error = "the data is larger than 4 GiB";
    return false;
  }
  GameDataError fault;
  // This has to come before the chunk walk below, which adds up the stored lengths without testing
  // them.
  if (!GameData_Check(data, uint32_t(size), -1, &fault)) {
    char text[512];
    GameDataError_Format(&fault, text, sizeof text);
    *error = text;
    return false;
  }
  Reader r{data, uint32_t(size), error};
  std::map<std::string, Chunk> chunks;
  // Starts after the 8 bytes that open the container. A chunk is a 4-byte code, a 4-byte body
  // length and the body, so a body of 20 bytes moves the walk on by 28.
  for (uint32_t at = 8; uint64_t(at) + 8 <= size;) {
    uint32_t length = Le_ReadU32(data + at + 4);
    Chunk c{at + 8, at + 8 + length, true};
    // If a code occurs twice, the later chunk replaces the earlier one.
    chunks[std::string(reinterpret_cast<const char*>(data + at), 4)] = c;
    at += 8 + length;
  }
  // These hold when no header chunk is found; the objects are then read in the layout of version
  // 16.
  int version = 16;
  bool layerMode = false;
  // The first of these chunks with at least one whole word is used, and the loop ends there.
  for (const char* code : {"GEN8", "GEN7", "GENL"}) {
    auto it = chunks.find(code);
    if (it == chunks.end() || it->second.end - it->second.start < 4) continue;
    uint32_t h = it->second.start, words = (it->second.end - h) / 4;
    version = data[h + 1];
    game->version = version;
    uint32_t major = 0;
    // Shorter headers are accepted, and fields beyond their end keep their defaults. The field at
    // byte 40 is word 10, so it needs more than 10 words; the one at byte 100 needs more than 25.
    if (words > 10 && !r.Text(h + 40, &game->gameName)) return false;
    if (words > 11 && !r.U32(h + 44, &major)) return false;
    // Decides where the sprite reader looks for frame counts, so the header has to be read before
    // the sprites.
    layerMode = major >= 2;
    if (words > 16 && (!r.S32(h + 60, &game->width) || !r.S32(h + 64, &game->height))) return false;
    if (version >= 10 && words > 25 && !r.Text(h + 100, &game->displayName)) return false;
    break;
  }
  // A missing chunk and one with an empty body both give null, and the matching list then stays
  // empty.
  auto body = [&](const char* code) -> const Chunk* {
    auto it = chunks.find(code);
    return it != chunks.end() && it->second.end > it->second.start ? &it->second : nullptr;
  };
  if (const Chunk* c = body("OBJT"); c && !ReadObjects(r, *c, version, game)) return false;
  if (const Chunk* c = body("ROOM"); c && !ReadRooms(r, *c, game)) return false;
  if (const Chunk* c = body("SPRT"); c && !ReadSprites(r, *c, layerMode, game)) return false;
  if (const Chunk* c = body("SOND"); c && !ReadSounds(r, *c, game)) return false;
  if (const Chunk* c = body("FONT"); c && !ReadFonts(r, *c, game)) return false;
  if (const Chunk* c = body("SCPT"); c && !ReadScripts(r, *c, game)) return false;
  if (const Chunk* c = body("GLOB")) {
    uint32_t n;
    if (!r.U32(c->start, &n)) return false;
    // Once the count is known to fit the chunk, the entries can be read directly. They are code
    // indices themselves, not offsets to entries.
    if (uint64_t(c->start) + 4 + 4ull * n > c->end)
      return r.Fail(c->start, "a global init list longer than its chunk");
    for (uint32_t i = 0; i < n; i++) game->globalInit.push_back(Le_ReadS32(data + c->start + 4 + 4 * i));
  }
  return true;
}

// Maps code indices to function names. An index used in several places keeps the name from the
// first one visited, so the order of the loops is a ranking: scripts, global init, object events,
// rooms, then their instances.
std::map<int32_t, std::string> GameDataDump_CodeNames(const DumpedGame& game,
                                                      const std::vector<std::string>* names) {
  std::map<int32_t, std::string> out;
  auto name = [&](int32_t code, const std::string& rule) {
    // A negative index means there is no code, and an index already named is left alone.
    if (code < 0 || out.count(code)) return;
    // A name from the given list wins over the rule, but an index past its end or an empty name
    // falls back to the rule.
    if (names && size_t(code) < names->size() && !(*names)[size_t(code)].empty())
      out[code] = (*names)[size_t(code)];
    else
      out[code] = rule;
  };
  for (const DumpedScript& s : game.scripts)
    if (s.present) name(s.code, "kql_Script_" + s.name);
  for (int32_t code : game.globalInit) name(code, "code_" + std::to_string(code));
  // No test for present is needed, since an empty slot has no events. Event 0 of kind Step in an
  // object called oA gives kql_Object_oA_Step_0.
  for (const DumpedObject& o : game.objects)
    for (const DumpedEvent& e : o.events)
      name(e.code, "kql_Object_" + o.name + "_" + (e.kind < kKindCount ? kKindNames[e.kind] : "Event") + "_" +
                       std::to_string(e.sub));
  for (const DumpedRoom& r : game.rooms) {
    if (!r.present) continue;
    name(r.creationCode, "kql_Room_" + r.name + "_Create");
    // The number in the name is the code index, not the instance's id, so instances that share one
    // piece of code agree on its name.
    for (const DumpedInstance& in : r.instances)
      name(in.creationCode, "kql_RoomCC_" + r.name + "_" + std::to_string(in.creationCode) + "_Create");
  }
  return out;
}

std::string GameDataDump_Format(const DumpedGame& game, const std::vector<std::string>* names,
                                const std::function<bool(const char*)>& isBuilt) {
  std::map<int32_t, std::string> codeNames = GameDataDump_CodeNames(game, names);
  // Filled by the code lambda while the sections are written, and keyed by index so that the final
  // list is sorted and free of repeats.
  std::map<int32_t, std::string> notBuilt;
  // "name (code n)", marked when the program lacks it; each missing entry is listed once at the end.
  auto code = [&](int32_t index) -> std::string {
    auto it = codeNames.find(index);
    if (it == codeNames.end()) return "none";
    std::string text = it->second + " (code " + std::to_string(index) + ")";
    // An empty isBuilt function turns the marking off, and the last section then counts 0.
    if (isBuilt && !isBuilt(it->second.c_str())) {
      text += " [not built]";
      notBuilt.emplace(index, it->second);
    }
    return text;
  };
  std::string t;
  t += "game \"" + game.gameName + "\" (display name \"" + game.displayName + "\"), window " +
       std::to_string(game.width) + " x " + std::to_string(game.height) + ", byte-code version " +
       std::to_string(game.version) + "\n";

  // Placed instances per object: the instance count and the rooms that place it.
  std::vector<size_t> placed(game.objects.size(), 0), inRooms(game.objects.size(), 0);
  t += "\nrooms: " + std::to_string(Present(game.rooms)) + " (" + std::to_string(game.rooms.size()) +
       " slots)\n";
  // Rooms are written before objects because this loop also gathers the placement totals that the
  // object lines print.
  for (size_t i = 0; i < game.rooms.size(); i++) {
    const DumpedRoom& r = game.rooms[i];
    if (!r.present) continue;
    t += "  room " + std::to_string(i) + " " + r.name + ": " + std::to_string(r.width) + " x " +
         std::to_string(r.height) + ", speed " + std::to_string(r.speed) +
         (r.persistent ? ", persistent" : "") + ", creation " + code(r.creationCode) + ", " +
         Plural(r.instances.size(), "instance", "instances") + "\n";
    // Counts this room's instances by object number, and the map's order makes the line come out
    // sorted by that number.
    std::map<int32_t, size_t> perObject;
    for (const DumpedInstance& in : r.instances) perObject[in.object]++;
    std::string line;
    for (auto [object, n] : perObject) {
      std::string objectName = NameAt(game.objects, object);
      line += (line.empty() ? "" : ", ") +
              (objectName.empty() ? "object " + std::to_string(object) : objectName) + " " +
              std::to_string(n);
      // An instance may name an object outside the list. It still appears in the room's line by
      // its number, but there is no total to add it to.
      if (object >= 0 && size_t(object) < placed.size()) {
        placed[size_t(object)] += n;
        // Each object occurs once in perObject, so this counts rooms and not instances: 3
        // instances in one room and 2 in another give 5 times in 2 rooms.
        inRooms[size_t(object)]++;
      }
    }
    if (!line.empty()) t += "    " + line + "\n";
    for (const DumpedInstance& in : r.instances)
      if (in.creationCode >= 0)
        t += "    instance " + std::to_string(in.id) + " " + NameAt(game.objects, in.object) + " at (" +
             std::to_string(in.x) + ", " + std::to_string(in.y) + "): creation " + code(in.creationCode) +
             "\n";
  }

  t += "\nobjects: " + std::to_string(Present(game.objects)) + " (" + std::to_string(game.objects.size()) +
       " slots)\n";
  for (size_t i = 0; i < game.objects.size(); i++) {
    const DumpedObject& o = game.objects[i];
    if (!o.present) continue;
    // Either name may come back empty when the number leads to no present slot; the line then
    // shows the bare number.
    std::string sprite = NameAt(game.sprites, o.sprite), parent = NameAt(game.objects, o.parent);
    t += "  object " + std::to_string(i) + " " + o.name + ": sprite " +
         (o.sprite < 0 ? "none" : std::to_string(o.sprite) + (sprite.empty() ? "" : " " + sprite)) +
         ", depth " + std::to_string(o.depth) + (o.visible ? ", visible" : ", invisible") +
         (o.solid ? ", solid" : "") + (o.persistent ? ", persistent" : "") + ", parent " +
         (o.parent < 0 ? "none" : std::to_string(o.parent) + (parent.empty() ? "" : " " + parent)) +
         (o.mask >= 0 ? ", mask " + std::to_string(o.mask) : "") + "; placed " +
         Plural(placed[i], "time", "times") + " in " + Plural(inRooms[i], "room", "rooms") + "; " +
         Plural(o.events.size(), "event", "events") + "\n";
    for (const DumpedEvent& e : o.events)
      t += std::string("    ") + (e.kind < kKindCount ? kKindNames[e.kind] : "Event") + " " +
           std::to_string(e.sub) + ": " + code(e.code) + "\n";
  }

  t += "\nscripts: " + std::to_string(Present(game.scripts)) + "\n";
  for (size_t i = 0; i < game.scripts.size(); i++)
    if (game.scripts[i].present)
      t += "  script " + std::to_string(i) + " " + game.scripts[i].name + ": " + code(game.scripts[i].code) +
           "\n";
  // The heading is left out when there are no entries, unlike the asset sections, which are
  // printed even with a count of 0.
  if (!game.globalInit.empty()) {
    t += "global init:\n";
    for (int32_t c : game.globalInit) t += "  " + code(c) + "\n";
  }

  t += "\nsprites: " + std::to_string(Present(game.sprites)) + " (" + std::to_string(game.sprites.size()) +
       " slots)\n";
  // Indexed by the box mode; a mode outside 0 to 2 is printed as its number.
  const char* modes[] = {"automatic", "full", "manual"};
  for (size_t i = 0; i < game.sprites.size(); i++) {
    const DumpedSprite& s = game.sprites[i];
    if (!s.present) continue;
    t += "  sprite " + std::to_string(i) + " " + s.name + ": " + std::to_string(s.width) + " x " +
         std::to_string(s.height) + ", " + Plural(size_t(s.frames), "frame", "frames") + ", origin (" +
         std::to_string(s.originX) + ", " + std::to_string(s.originY) + "), box (" +
         std::to_string(s.bbox[0]) + ", " + std::to_string(s.bbox[1]) + ")-(" + std::to_string(s.bbox[2]) +
         ", " + std::to_string(s.bbox[3]) + ") " +
         (s.bboxMode >= 0 && s.bboxMode <= 2 ? modes[s.bboxMode] : "mode " + std::to_string(s.bboxMode)) +
         (s.precise ? ", precise" : "") + "\n";
  }

  t += "\nsounds: " + std::to_string(Present(game.sounds)) + "\n";
  for (size_t i = 0; i < game.sounds.size(); i++) {
    const DumpedSound& s = game.sounds[i];
    if (!s.present) continue;
    t += "  sound " + std::to_string(i) + " " + s.name + ": " +
         (s.kind == 101   ? "in the data (audio " + std::to_string(s.audio) + ")"
          : s.kind == 100 ? std::string("streamed")
                          : "kind " + std::to_string(s.kind)) +
         ", file \"" + s.file + "\", volume " + Num(s.volume) + ", group " + std::to_string(s.group) + "\n";
  }

  t += "\nfonts: " + std::to_string(Present(game.fonts)) + "\n";
  for (size_t i = 0; i < game.fonts.size(); i++) {
    const DumpedFont& f = game.fonts[i];
    if (!f.present) continue;
    t += "  font " + std::to_string(i) + " " + f.name + ": \"" + f.face + "\" " + std::to_string(f.size) +
         (f.bold ? " bold" : "") + (f.italic ? " italic" : "") + ", " + Plural(f.glyphs, "glyph", "glyphs") +
         "\n";
  }

  // Has to stay after every section that calls code, because those calls are what fill the list.
  t += "\nnot built: " + std::to_string(notBuilt.size()) + "\n";
  for (const auto& [index, name] : notBuilt) t += "  " + name + " (code " + std::to_string(index) + ")\n";
  return t;
}

// Reads and formats in one step. No name list is passed, so the code names all come from the
// naming rules, and on failure *text is left as it was.
bool GameDataDump(const uint8_t* data, size_t size, const std::function<bool(const char*)>& isBuilt,
                  std::string* text, std::string* error) {
  DumpedGame game;
  if (!GameDataDump_Read(data, size, &game, error)) return false;
  *text = GameDataDump_Format(game, nullptr, isBuilt);
  return true;
}
