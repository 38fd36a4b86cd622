/*
 * Turns a game description into the bytes of a game data file: a FORM header followed by chunks
 * that refer to each other by file offset. Each chunk is first built as a separate body in which
 * pointers, texts and references to other chunks are only noted. Once the bodies are complete they
 * are laid out in order and the noted fields are patched with real offsets. Names are resolved to
 * indexes through maps filled beforehand, texture pages are settled before they are written, and
 * the string chunk is built last because the others fill its table. The finished data is then
 * checked as a whole.
 */
#include "tools/gamedata_builder/gamedata_builder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "gamedata/chunk_check.h"
#include "gamedata/le_bytes.h"
#include "tools/gamedata_builder/asset_chunks.h"
#include "tools/gamedata_builder/byte_code_chunks.h"
#include "tools/gamedata_builder/chunk_writer.h"
#include "tools/gamedata_builder/layer_chunks.h"
#include "tools/gamedata_builder/sprite_chunks.h"
#include "tools/gamedata_builder/texture_packer.h"

// The layout loop walks this order, not the map of chunks, which sorts by name. Bodies can
// therefore be built in whatever order their dependencies need: GEN8 comes first in the file
// although its body is made after ROOM's.
const char* const kGameDataChunkOrder[24] = {"GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND",
                                             "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN", "OBJT", "ROOM",
                                             "DAFL", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"};

namespace {

// Holds the state the chunk methods share: the name lookups, the text table and the first error.
// Chunk writers keep a pointer to `table`, so a Builder must stay where it is while they are in
// use. The description is held by reference and must outlive it.
struct Builder {
  const GameDescription& game;
  std::unordered_map<std::string, int32_t> codeIndex;
  ByteCodeChunks byteCode;
  std::unordered_map<std::string, int32_t> objectIndex;
  TextTable table;
  std::string error;

  explicit Builder(const GameDescription& g) : game(g) {}

  // Keeps the first message, so a later failure cannot hide the cause, and returns false so that a
  // caller can report and return in one expression.
  bool Fail(const std::string& message) {
    if (error.empty()) error = message;
    return false;
  }

  // A code entry index by compiled-function name; "" is none (-1) where none is allowed.
  bool Code(const std::string& name, bool allowNone, const char* prefix, const std::string& where,
            int32_t* out) {
    if (name.empty()) {
      *out = -1;
      return allowNone || Fail(where + ": no code given");
    }
    // Byte-code entries are looked up first and skip the prefix test below, which applies to
    // compiled functions from the manifest.
    auto byte = byteCode.Entries().find(name);
    if (byte != byteCode.Entries().end()) {
      *out = byte->second;  // byte code: any name
      return true;
    }
    auto it = codeIndex.find(name);
    if (it == codeIndex.end()) return Fail(where + ": " + name + " is not in the manifest");
    // rfind from position 0 can match only at the start, so this tests for the prefix. It catches,
    // for example, an object's function given as a script's code, whose index would otherwise be
    // written without complaint.
    if (prefix && name.rfind(prefix, 0) != 0)
      return Fail(where + ": " + name + " should be a " + prefix + " function");
    *out = it->second;
    return true;
  }

  // Only present objects are in the map, so naming an empty slot fails just like naming an unknown
  // object.
  bool Object(const std::string& name, const std::string& where, int32_t* out) {
    auto it = objectIndex.find(name);
    if (it == objectIndex.end()) return Fail(where + ": there is no object " + name);
    *out = it->second;
    return true;
  }

  // The four letters are copied as raw bytes, without a terminator, and become the key by which
  // other chunks' references find this body. All writers share one table, so a text's id means the
  // same in each chunk.
  ChunkWriter NewChunk(const char* code) {
    ChunkWriter w;
    std::memcpy(&w.code, code, 4);
    w.table = &table;
    return w;
  }

  bool Header(ChunkWriter& w, int64_t lastInstance, int64_t lastTile) {
    const HeaderDescription& h = game.header;
    if (h.version < 14 || h.version > 255)
      return Fail("header: the builder writes byte-code versions 14 to 255");
    // The debug flag takes the low byte and the version the bits above it: flag 1 and version 16
    // give 0x1001.
    w.U32(uint32_t(h.debugFlag & 0xff) | uint32_t(h.version) << 8);
    w.OptionalText(h.fileName);
    w.OptionalText(h.configName);
    w.U32(uint32_t(lastInstance));
    w.U32(uint32_t(lastTile));
    w.U32(h.gameId);
    for (uint32_t v : h.held) w.U32(v);
    w.OptionalText(h.gameName);
    for (uint32_t v : h.versionWords) w.U32(v);
    w.S32(h.width);
    w.S32(h.height);
    w.U32(h.infoFlags);
    // The bounds are word positions in the chunk, counted from 0: infoFlags is word 17, these
    // seven are zero, and the display name is word 25.
    for (int i = 18; i <= 24; i++) w.U32(0);
    w.OptionalText(h.displayName);
    w.U32(h.held64[0]);
    w.U32(h.held64[1]);
    w.U32(h.featureMask[0]);
    w.U32(h.featureMask[1]);
    w.U32(h.steamAppId);
    w.U32(h.word31);
    // Without a given order the present rooms are listed by index: of three rooms with room 1
    // absent, the list is 0, 2. The check below covers this list and a given one alike.
    std::vector<int32_t> order = h.roomOrder;
    if (!h.roomOrderGiven)
      for (size_t i = 0; i < game.rooms.size(); i++)
        if (game.rooms[i].present) order.push_back(int32_t(i));
    w.U32(uint32_t(order.size()));
    for (int32_t r : order) {
      if (r < 0 || size_t(r) >= game.rooms.size() || !game.rooms[r].present)
        return Fail("header: the room order names room " + std::to_string(r) + ", which does not exist");
      w.S32(r);
    }
    // Textures adds a word to its entries on this same condition, so the two tests must agree.
    if (h.versionWords[0] >= 2) {
      // The layer mode: 40 bytes the runner skips, then the game speed.
      for (int i = 0; i < 10; i++) w.U32(0);
      w.F32(h.gameSpeed);
    }
    return true;
  }

  // The fields carry no tags: their order and number are the format, and the zero words keep
  // places for which the description has no field.
  void Options(ChunkWriter& w) {
    const OptionsDescription& o = game.options;
    w.U32(0x80000000u);
    w.U32(2);
    w.U32(o.flags);
    w.U32(0);
    w.S32(o.valueA);
    w.U32(o.windowColour);
    w.S32(o.colourDepth);
    w.S32(o.resolution);
    w.S32(o.frequency);
    w.S32(o.valueB);
    w.S32(o.valueC);
    w.U32(0);
    w.U32(0);
    w.OptionalText(o.textD);
    w.U32(o.flagE);
    w.U32(uint32_t(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
      w.Text(name);
      w.Text(value);
    }
  }

  bool Languages(ChunkWriter& w) {
    const LanguagesDescription& l = game.languages;
    w.U32(l.unused);
    w.U32(uint32_t(l.languages.size()));
    w.U32(uint32_t(l.entryNames.size()));
    for (const std::string& e : l.entryNames) w.Text(e);
    for (const LanguageDescription& lang : l.languages) {
      // Texts are matched to entries by position and no count is stored per language, so one text
      // too few or too many would shift everything after it.
      if (lang.texts.size() != l.entryNames.size())
        return Fail("language " + lang.name + ": " + std::to_string(lang.texts.size()) + " texts for " +
                    std::to_string(l.entryNames.size()) + " entries");
      w.Text(lang.name);
      w.Text(lang.region);
      for (const std::string& t : lang.texts) w.Text(t);
    }
    return true;
  }

  bool Scripts(ChunkWriter& w) {
    // List writes the count and reserves one pointer word per script; `slots` is the position of
    // the first. Entry i's word, at slots + 4 * i, is pointed at the current position just before
    // the record is written there. The other pointer lists here work the same way.
    uint32_t slots = w.List(uint32_t(game.scripts.size()));
    for (size_t i = 0; i < game.scripts.size(); i++) {
      const ScriptDescription& s = game.scripts[i];
      int32_t code;
      if (s.name.empty()) return Fail("script " + std::to_string(i) + ": no name");
      if (!Code(s.code, false, "kql_Script_", "script " + s.name, &code)) return false;
      w.Point(slots + 4 * uint32_t(i), w.Here());
      w.Text(s.name);
      w.S32(code);
    }
    return true;
  }

  bool GlobalInit(ChunkWriter& w) {
    w.U32(uint32_t(game.globalInit.size()));
    for (const std::string& name : game.globalInit) {
      int32_t code;
      if (!Code(name, false, nullptr, "global init", &code)) return false;
      w.S32(code);
    }
    return true;
  }

  // An action list with one action record whose ninth word is the code entry index.
  void ActionList(ChunkWriter& w, int32_t code) {
    // The count, the pointer and the nine-word record follow one another directly, 11 words in
    // all, so the pointer's target is the position right after the slot.
    w.U32(1);
    uint32_t slot = w.Slot();
    w.Point(slot, w.Here());
    for (int i = 0; i < 8; i++) w.U32(0);
    w.S32(code);
  }

  bool TimeLines(ChunkWriter& w) {
    uint32_t slots = w.List(uint32_t(game.timeLines.size()));
    for (size_t i = 0; i < game.timeLines.size(); i++) {
      const TimeLineDescription& t = game.timeLines[i];
      if (t.name.empty()) return Fail("time line " + std::to_string(i) + ": no name");
      w.Point(slots + 4 * uint32_t(i), w.Here());
      w.Text(t.name);
      w.U32(uint32_t(t.moments.size()));
      std::vector<uint32_t> entrySlots;
      for (size_t m = 0; m < t.moments.size(); m++) {
        // Equal times are refused as well as falling ones. The time and pointer pairs all come
        // before the action lists, which is why the slots are kept for the second loop.
        if (m > 0 && t.moments[m].time <= t.moments[m - 1].time)
          return Fail("time line " + t.name + ": moments must be in ascending time");
        w.S32(t.moments[m].time);
        entrySlots.push_back(w.Slot());
      }
      for (size_t m = 0; m < t.moments.size(); m++) {
        int32_t code;
        if (!Code(t.moments[m].code, false, nullptr, "time line " + t.name, &code)) return false;
        w.Point(entrySlots[m], w.Here());
        ActionList(w, code);
      }
    }
    return true;
  }

  bool Objects(ChunkWriter& w) {
    const auto& objects = game.objects;
    // Parents must exist and must not lead back to the object.
    for (size_t i = 0; i < objects.size(); i++) {
      std::set<std::string> chain{objects[i].name};
      for (std::string p = objects[i].parent; !p.empty() && objects[i].present;) {
        int32_t index;
        if (!Object(p, "object " + objects[i].name + " parent", &index)) return false;
        // Each step must add a new name, so the walk ends even when the loop leaves out the object
        // it began with: with A under B, B under C and C under B, the walk from A stops at the
        // second B.
        if (!chain.insert(p).second) return Fail("object " + objects[i].name + " is its own ancestor");
        p = objects[index].parent;
      }
    }
    uint32_t slots = w.List(uint32_t(objects.size()));
    for (size_t i = 0; i < objects.size(); i++) {
      const ObjectDescription& o = objects[i];
      // An empty slot gets no record and its pointer is not set, but it still counts in the list,
      // so the indexes of later objects do not move.
      if (!o.present) continue;
      std::string where = "object " + o.name;
      if (o.eventKinds > 15) return Fail(where + ": at most 15 event kinds");
      // Written as -100 when the object has no parent; a named parent replaces it with its index.
      int32_t parent = -100;
      if (!o.parent.empty() && !Object(o.parent, where + " parent", &parent)) return false;
      w.Point(slots + 4 * uint32_t(i), w.Here());
      w.Text(o.name);
      w.S32(o.sprite);
      w.S32(o.visible);
      w.S32(o.solid);
      w.S32(o.depth);
      w.S32(o.persistent);
      w.S32(parent);
      w.S32(o.mask);
      w.S32(o.physics);
      w.S32(o.sensor);
      w.S32(o.shape);
      w.F32(o.density);
      w.F32(o.restitution);
      w.S32(o.group);
      w.F32(o.linearDamping);
      w.F32(o.angularDamping);
      w.S32(int32_t(o.points.size()));
      w.F32(o.friction);
      w.S32(o.awake);
      w.S32(o.kinematic);
      for (auto [x, y] : o.points) {
        w.F32(x);
        w.F32(y);
      }
      uint32_t kindSlots = w.List(o.eventKinds);
      // Events of each kind, in the order given.
      std::vector<std::vector<const EventDescription*>> byKind(o.eventKinds);
      for (const EventDescription& e : o.events) {
        // byKind has eventKinds lists, so this test also keeps the index below in range. A kind
        // without events is still written, as a list with a count of 0.
        if (e.kind >= o.eventKinds)
          return Fail(where + ": event of kind " + std::to_string(e.kind) + " but only " +
                      std::to_string(o.eventKinds) + " event kinds are written");
        byKind[e.kind].push_back(&e);
      }
      for (uint32_t k = 0; k < o.eventKinds; k++) {
        w.Point(kindSlots + 4 * k, w.Here());
        uint32_t eventSlots = w.List(uint32_t(byKind[k].size()));
        for (size_t j = 0; j < byKind[k].size(); j++) {
          const EventDescription& e = *byKind[k][j];
          int32_t sub = e.sub, code;
          // A named object's index is written in place of `sub`. It may be an object further down
          // the list, because the map was filled before any chunk was built.
          if (!e.subObject.empty() && !Object(e.subObject, where + " collision event", &sub)) return false;
          if (!Code(e.code, false, "kql_Object_", where + " event", &code)) return false;
          w.Point(eventSlots + 4 * uint32_t(j), w.Here());
          w.S32(sub);
          ActionList(w, code);
        }
      }
    }
    return true;
  }

  // Gathers the ids of placed instances and tiles over all rooms in the two sets, which makes them
  // unique in the whole game and not merely in a room. The header's last ids are taken from these
  // sets, so this must run before Header.
  bool Rooms(ChunkWriter& w, std::set<int32_t>* instanceIds, std::set<int32_t>* tileIds) {
    uint32_t slots = w.List(uint32_t(game.rooms.size()));
    for (size_t i = 0; i < game.rooms.size(); i++) {
      const RoomDescription& r = game.rooms[i];
      if (!r.present) continue;
      std::string where = "room " + r.name;
      if (r.name.empty()) return Fail("room " + std::to_string(i) + ": no name");
      if (r.backgrounds.size() > 8 || r.views.size() > 8)
        return Fail(where + ": at most 8 backgrounds and 8 views");
      int32_t creation;
      // Room functions are kql_Room_<room>_Create or kql_RoomCC_<...>: both start "kql_Room".
      if (!Code(r.creationCode, true, "kql_Room", where + " creation code", &creation)) return false;
      // The version is the signed high half of the flags: 0x00020002 gives 2, the default of 2
      // gives 0, and a set top bit gives a negative version, hence no layer list.
      int version = int16_t(r.flags >> 16);
      w.Point(slots + 4 * uint32_t(i), w.Here());
      w.Text(r.name);
      w.OptionalText(r.caption);
      w.S32(r.width);
      w.S32(r.height);
      w.S32(r.speed);
      w.U32(r.persistent);
      w.U32(r.colour);
      w.U32(r.showColour);
      w.S32(creation);
      w.U32(r.flags);
      uint32_t lists[4];
      // These four pointers sit in the room's fixed part, ahead of the lists. They are reserved
      // now and pointed as each list begins, in the order backgrounds, views, instances, tiles.
      for (uint32_t& l : lists) l = w.Slot();
      w.U32(r.physicsWorld);
      for (int32_t v : r.unread) w.S32(v);
      w.F32(r.gravityX);
      w.F32(r.gravityY);
      w.F32(r.pixelsToMetres);
      // 0 can stand for "no layer list" because position 0 of the chunk holds the room count and
      // is never a slot.
      uint32_t layerList = version >= 2 ? w.Slot() : 0;

      // Every list is written, empty ones as a count of 0.
      w.Point(lists[0], w.Here());
      uint32_t s = w.List(uint32_t(r.backgrounds.size()));
      for (size_t k = 0; k < r.backgrounds.size(); k++) {
        const BackgroundSlot& b = r.backgrounds[k];
        w.Point(s + 4 * uint32_t(k), w.Here());
        // The signed fields are cast only to give the list one type; the bits stay the same, so an
        // index of -1 is written as 0xFFFFFFFF.
        for (uint32_t v : {b.visible, b.foreground, uint32_t(b.index), uint32_t(b.x), uint32_t(b.y), b.tileX,
                           b.tileY, uint32_t(b.speedX), uint32_t(b.speedY), b.stretch})
          w.U32(v);
      }
      w.Point(lists[1], w.Here());
      s = w.List(uint32_t(r.views.size()));
      for (size_t k = 0; k < r.views.size(); k++) {
        const ViewSlot& v = r.views[k];
        w.Point(s + 4 * uint32_t(k), w.Here());
        w.U32(v.visible);
        for (int32_t x : {v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth, v.portHeight, v.borderX,
                          v.borderY, v.speedX, v.speedY, v.follow})
          w.S32(x);
      }
      w.Point(lists[2], w.Here());
      s = w.List(uint32_t(r.instances.size()));
      for (size_t k = 0; k < r.instances.size(); k++) {
        const InstanceDescription& inst = r.instances[k];
        std::string at = where + " instance " + std::to_string(inst.id);
        int32_t object = inst.objectIndex, code, preCode;
        if (!inst.object.empty() && !Object(inst.object, at, &object)) return false;
        // An index given directly has not been through the name lookup, so its range and presence
        // are tested here. A negative one passes and is written as it is: -1 for an instance with
        // neither name nor index.
        if (object >= 0 && (size_t(object) >= game.objects.size() || !game.objects[object].present))
          return Fail(at + ": there is no object " + std::to_string(object));
        if (inst.id < 100000) return Fail(at + ": instance ids start at 100000");
        if (!instanceIds->insert(inst.id).second) return Fail(at + ": the id is used twice");
        if (!Code(inst.creationCode, true, nullptr, at + " creation code", &code)) return false;
        if (!Code(inst.preCreationCode, true, nullptr, at + " pre-creation code", &preCode)) return false;
        w.Point(s + 4 * uint32_t(k), w.Here());
        w.S32(inst.x);
        w.S32(inst.y);
        w.S32(object);
        w.S32(inst.id);
        w.S32(code);
        w.F32(inst.scaleX);
        w.F32(inst.scaleY);
        w.U32(inst.colour);
        w.F32(inst.angle);
        w.S32(preCode);
      }
      w.Point(lists[3], w.Here());
      s = w.List(uint32_t(r.tiles.size()));
      for (size_t k = 0; k < r.tiles.size(); k++) {
        const TileDescription& t = r.tiles[k];
        // An id defaults to 0 in the description, so a second tile whose id was left unset is
        // refused here as a repeat.
        if (!tileIds->insert(t.id).second)
          return Fail(where + ": tile id " + std::to_string(t.id) + " is used twice");
        w.Point(s + 4 * uint32_t(k), w.Here());
        for (int32_t v : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) w.S32(v);
        w.F32(t.scaleX);
        w.F32(t.scaleY);
        w.U32(t.colour);
      }
      if (layerList) {
        w.Point(layerList, w.Here());
        std::string error;
        // The layer writer reports into a string of its own so that the room's name can be put in
        // front of its message.
        if (!LayerChunks_WriteRoomLayers(w, r.layers, &error)) return Fail(where + ": " + error);
      }
    }
    return true;
  }

  // The description's own entries and pages, then the packer's.
  std::vector<TexturePageDescription> texturePages;
  std::vector<TextureDescription> textures;

  bool TexturePages(ChunkWriter& w) {
    uint32_t slots = w.List(uint32_t(texturePages.size()));
    for (size_t i = 0; i < texturePages.size(); i++) {
      const TexturePageDescription& p = texturePages[i];
      // The list holds the packer's entries too, so their texture numbers are checked along with
      // the description's.
      if (p.texture < 0 || size_t(p.texture) >= textures.size())
        return Fail("texture page " + std::to_string(i) + ": texture " + std::to_string(p.texture) +
                    " does not exist");
      w.Point(slots + 4 * uint32_t(i), w.Here());
      // Ten 16-bit values and the texture number make 22 bytes. References from other chunks are
      // computed as 22 * index from the first record, so the record size cannot change here alone
      // and nothing may be written between records.
      for (uint16_t v : {p.x, p.y, p.width, p.height, p.offsetX, p.offsetY, p.cropWidth, p.cropHeight,
                         p.originalWidth, p.originalHeight})
        w.U16(v);
      w.U16(uint16_t(p.texture));
    }
    return true;
  }

  bool Textures(ChunkWriter& w) {
    uint32_t slots = w.List(uint32_t(textures.size()));
    std::vector<uint32_t> imageSlots;
    for (size_t i = 0; i < textures.size(); i++) {
      w.Point(slots + 4 * uint32_t(i), w.Here());
      w.U32(textures[i].flags);
      if (game.header.versionWords[0] >= 2) w.U32(0);  // the layer mode's scale value
      imageSlots.push_back(w.Slot());
    }
    // The images follow the entries inside this chunk.
    for (size_t i = 0; i < textures.size(); i++) {
      // An empty image would leave its pointer at the start of the next image, or at the end of
      // the chunk for the last one.
      if (textures[i].image.empty()) return Fail("texture " + std::to_string(i) + ": no image");
      w.Point(imageSlots[i], w.Here());
      w.Bytes(textures[i].image);
    }
    return true;
  }

  void Strings(ChunkWriter& w, std::vector<uint32_t>* entryAt) {
    uint32_t slots = w.List(uint32_t(table.texts.size()));
    for (size_t i = 0; i < table.texts.size(); i++) {
      const std::string& t = table.texts[i];
      w.Point(slots + 4 * uint32_t(i), w.Here());
      // Kept by text id: this is the position of the length word, and fields that refer to the
      // text get it plus 4, the first character. A two-letter text takes 4 + 2 + 1 = 7 bytes, so
      // entries are not aligned.
      entryAt->push_back(w.Here());
      w.U32(uint32_t(t.size()));
      w.body.insert(w.body.end(), t.begin(), t.end());
      w.body.push_back(0);
    }
  }
};

}  // namespace

// Returns false with *error set when a step fails. *out is not touched until all the bodies are
// built; a failure after that leaves it holding the data written so far.
bool GameDataBuilder_Build(const GameDescription& game, const std::vector<std::string>& manifest,
                           std::vector<uint8_t>* out, std::string* error) {
  Builder b(game);
  // A function's index is its position in the manifest; emplace keeps the first position if a name
  // is repeated.
  for (size_t i = 0; i < manifest.size(); i++) b.codeIndex.emplace(manifest[i], int32_t(i));
  if (!game.byteCode.empty()) {
    if (!manifest.empty()) {
      *error = "a game is compiled (a manifest) or byte code, not both";
      return false;
    }
    // Must come before the bodies are built, since Code searches the assembled entries.
    if (!b.byteCode.Assemble(game.byteCode, error)) return false;
  }
  for (size_t i = 0; i < game.objects.size(); i++) {
    // Empty slots stay out of the map but keep their place, so the object in slot 2 has index 2
    // even when slot 1 is empty.
    if (!game.objects[i].present) continue;
    if (game.objects[i].name.empty()) {
      *error = "object " + std::to_string(i) + ": no name";
      return false;
    }
    if (!b.objectIndex.emplace(game.objects[i].name, int32_t(i)).second) {
      *error = "object " + game.objects[i].name + " is defined twice";
      return false;
    }
  }

  std::map<std::string, ChunkWriter> chunks;
  // Embedded images have a chunk of their own only when the game has some.
  std::vector<const char*> order(std::begin(kGameDataChunkOrder), std::end(kGameDataChunkOrder));
  if (!game.embeddedImages.empty())
    order.insert(
        std::find_if(order.begin(), order.end(), [](const char* c) { return std::strcmp(c, "TPAG") == 0; }),
        "EMBI");
  // Writers are made here with their code and the shared table set; a later chunks[...] on a
  // missing name would create one with neither.
  for (const char* code : order) chunks.emplace(code, b.NewChunk(code));
  std::set<int32_t> instanceIds, tileIds;
  // Sprites' frames are packed onto pages after the description's own entries and pages.
  TexturePacker packer;
  b.texturePages = game.texturePages;
  b.textures = game.textures;
  AssetChunks assetChunks;  // holds the pictures the packer refers to until it has finished
  // Pictures reach the packer from the sprites first and then from the other assets, and Finish
  // adds the resulting entries and pages to the two lists. This has to be done before TexturePages
  // and Textures write them. The number passed is where packed entries begin: after 5 entries of
  // the description, the first is 5.
  if (!SpriteChunk_Write(game, chunks["SPRT"], &packer, uint32_t(game.texturePages.size()), &b.error) ||
      !assetChunks.Write(game, chunks, &packer, uint32_t(game.texturePages.size()), &b.error) ||
      !packer.Finish(&b.texturePages, &b.textures, &b.error)) {
    *error = b.error;
    return false;
  }
  bool ok = b.Languages(chunks["LANG"]) && b.Scripts(chunks["SCPT"]) && b.GlobalInit(chunks["GLOB"]) &&
            b.TimeLines(chunks["TMLN"]) && b.Objects(chunks["OBJT"]) &&
            b.Rooms(chunks["ROOM"], &instanceIds, &tileIds) && b.TexturePages(chunks["TPAG"]) &&
            b.Textures(chunks["TXTR"]);
  if (ok) {
    const HeaderDescription& h = game.header;
    // With placed ids 100003 and 100010 the default is 100010. A given value of 100005 would be
    // refused below, being under an id already in use.
    int64_t lastInstance =
        h.lastInstanceId >= 0 ? h.lastInstanceId : (instanceIds.empty() ? 100000 : *instanceIds.rbegin());
    int64_t lastTile = h.lastTileId >= 0 ? h.lastTileId : (tileIds.empty() ? 10000000 : *tileIds.rbegin());
    if (!instanceIds.empty() && *instanceIds.rbegin() > lastInstance)
      ok = b.Fail("header: placed instance id " + std::to_string(*instanceIds.rbegin()) +
                  " is above the last instance id " + std::to_string(lastInstance));
    ok = ok && b.Header(chunks["GEN8"], lastInstance, lastTile);
  }
  if (!ok) {
    *error = b.error;
    return false;
  }
  b.Options(chunks["OPTN"]);
  // Extensions are written with a count of 0: the builder makes none.
  chunks["EXTN"].U32(0);
  if (!SoundChunks_Write(game.sounds, game.audioGroups, chunks["SOND"], chunks["AGRP"], chunks["AUDO"],
                         error))
    return false;
  // Byte code is given the text table as well, so it has to be written before the strings.
  if (!b.byteCode.Write(chunks["CODE"], chunks["VARI"], chunks["FUNC"], &b.table, game.header.version, error))
    return false;
  std::vector<uint32_t> textAt;
  // Must be the last body built: a text added to the table after this would have an id with no
  // entry in `textAt`.
  b.Strings(chunks["STRG"], &textAt);

  // Place the chunks, then fill in every offset.
  std::vector<uint8_t>& data = *out;
  // Reserves the FORM head; its size word is filled in once the total is known.
  data.assign(8, 0);
  std::memcpy(data.data(), "FORM", 4);
  std::map<std::string, uint32_t> bodyStart;
  std::map<uint32_t, uint32_t> bodyStartByCode;
  for (const char* code : order) {
    ChunkWriter& w = chunks[code];
    size_t at = data.size();
    data.resize(at + 8 + w.body.size());
    std::memcpy(data.data() + at, code, 4);
    Le_WriteU32(data.data() + at + 4, uint32_t(w.body.size()));
    if (!w.body.empty()) std::memcpy(data.data() + at + 8, w.body.data(), w.body.size());
    // A body starts after its chunk's 8-byte head: the first chunk is at 8, so its body is at 16.
    // These values would wrap beyond 4 GiB, but the size test below returns before they are used.
    bodyStart[code] = uint32_t(at + 8);
    bodyStartByCode[w.code] = uint32_t(at + 8);
  }
  if (data.size() > 0xFFFFFFFFull) {
    *error = "the game data would exceed 4 GiB";
    return false;
  }
  Le_WriteU32(data.data() + 4, uint32_t(data.size() - 8));
  uint32_t strg = bodyStart["STRG"];
  // The records follow the count word and one pointer per entry. With 3 entries they begin 16
  // bytes into the body, and entry 2 is at 16 + 44 = 60.
  uint32_t tpagRecords = bodyStart["TPAG"] + 4 + 4 * uint32_t(b.texturePages.size());
  for (const char* code : order) {
    const ChunkWriter& w = chunks[code];
    uint32_t base = bodyStart[code];
    // Noted positions are relative to a body, so the start of the field's own body is added to
    // find the field, and the start of the target's body to make the offset. That is why no patch
    // can be made before the layout is complete.
    for (auto [field, target] : w.locals) Le_WriteU32(data.data() + base + field, base + target);
    for (auto [field, id] : w.texts) Le_WriteU32(data.data() + base + field, strg + textAt[id] + 4);
    for (auto [field, index] : w.pages) Le_WriteU32(data.data() + base + field, tpagRecords + 22 * index);
    for (const ChunkWriter::Elsewhere& e : w.elsewhere)
      Le_WriteU32(data.data() + base + e.field, bodyStartByCode[e.chunk] + e.target);
  }

  GameDataError fault;
  // A byte-code game passes 0 as the manifest's size, since the two were refused together above.
  if (!GameData_Check(data.data(), uint32_t(data.size()), int32_t(manifest.size()), &fault)) {
    char text[512];
    GameDataError_Format(&fault, text, sizeof text);
    *error = std::string("the written data fails its check: ") + text;
    return false;
  }
  return true;
}
