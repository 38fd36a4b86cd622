// A game's data as the builder takes it: plain records, one per chunk record, with code named by
// compiled-function name (looked up in the manifest) and objects named by name.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/gamedata_builder/asset_description.h"
#include "tools/gamedata_builder/layer_description.h"
#include "tools/gamedata_builder/sound_chunks.h"

struct HeaderDescription {
  int debugFlag = 1;
  int version = 16;  // byte-code version, 14 and up: before 15 the old byte-code layouts
  std::string fileName;
  std::string configName = "Default";
  int64_t lastInstanceId = -1;  // -1: the highest placed instance id (100000 when none)
  int64_t lastTileId = -1;      // -1: the highest tile id (10000000 when none)
  uint32_t gameId = 0;
  uint32_t held[4] = {0, 0, 0, 0};  // words 6 to 9
  std::string gameName;
  uint32_t versionWords[4] = {1, 0, 0, 0};  // major, minor, release, build
  int32_t width = 854;
  int32_t height = 480;
  uint32_t infoFlags = 0;
  std::string displayName;
  uint32_t held64[2] = {0, 0};
  uint32_t featureMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t steamAppId = 0;
  uint32_t word31 = 0;
  bool roomOrderGiven = false;  // false: the rooms in index order
  std::vector<int32_t> roomOrder;
  float gameSpeed = 60;  // frames per second (layer mode)
};

struct OptionsDescription {
  uint32_t flags = 0;
  int32_t valueA = -1;
  uint32_t windowColour = 0;
  int32_t colourDepth = 0, resolution = 0, frequency = 0;
  int32_t valueB = 0, valueC = 0;
  std::string textD;  // empty: none
  uint32_t flagE = 0;
  std::vector<std::pair<std::string, std::string>> constants;
};

struct LanguageDescription {
  std::string name, region;
  std::vector<std::string> texts;  // one per entry name
};

struct LanguagesDescription {
  uint32_t unused = 1;
  std::vector<std::string> entryNames;
  std::vector<LanguageDescription> languages;
};

struct ScriptDescription {
  std::string name;
  std::string code;  // compiled function name
};

struct MomentDescription {
  int32_t time = 0;
  std::string code;
};

struct TimeLineDescription {
  std::string name;
  std::vector<MomentDescription> moments;  // written in ascending time
};

struct EventDescription {
  uint32_t kind = 0;
  int32_t sub = 0;
  std::string subObject;  // collision events: the other object by name (overrides sub)
  std::string code;
};

struct ObjectDescription {
  bool present = true;  // false: an empty slot
  std::string name;
  int32_t sprite = -1;
  bool visible = true, solid = false, persistent = false;
  int32_t depth = 0;
  std::string parent;  // empty: none
  int32_t mask = -1;
  bool physics = false, sensor = false;
  int32_t shape = 1;
  float density = 0.5f, restitution = 0.1f;
  int32_t group = 0;
  float linearDamping = 0.1f, angularDamping = 0.1f;
  std::vector<std::pair<float, float>> points;
  float friction = 0.2f;
  bool awake = true, kinematic = false;
  uint32_t eventKinds = 13;  // event lists written, one per kind 0 .. eventKinds-1
  std::vector<EventDescription> events;
};

struct BackgroundSlot {
  uint32_t visible = 0, foreground = 0;
  int32_t index = -1, x = 0, y = 0;
  uint32_t tileX = 1, tileY = 1;
  int32_t speedX = 0, speedY = 0;
  uint32_t stretch = 0;
};

struct ViewSlot {
  uint32_t visible = 0;
  int32_t x = 0, y = 0, width = 854, height = 480;
  int32_t portX = 0, portY = 0, portWidth = 854, portHeight = 480;
  int32_t borderX = 32, borderY = 32, speedX = -1, speedY = -1, follow = -1;
};

struct InstanceDescription {
  int32_t x = 0, y = 0;
  std::string object;  // by name; empty: `objectIndex`
  int32_t objectIndex = -1;
  int32_t id = 0;
  std::string creationCode;  // empty: none
  float scaleX = 1, scaleY = 1;
  uint32_t colour = 0xFFFFFFFFu;
  float angle = 0;
  std::string preCreationCode;
};

struct TileDescription {
  int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 0, height = 0, depth = 0, id = 0;
  float scaleX = 1, scaleY = 1;
  uint32_t colour = 0xFFFFFFFFu;
};

struct RoomDescription {
  bool present = true;
  std::string name, caption;
  int32_t width = 854, height = 480, speed = 30;
  uint32_t persistent = 0, colour = 0, showColour = 1;
  std::string creationCode;
  uint32_t flags = 2;  // high 16 bits: record version (2 or more adds the layer list)
  std::vector<BackgroundSlot> backgrounds = std::vector<BackgroundSlot>(8);
  std::vector<ViewSlot> views = std::vector<ViewSlot>(8);
  std::vector<InstanceDescription> instances;
  std::vector<TileDescription> tiles;
  uint32_t physicsWorld = 0;
  int32_t unread[4] = {0, 0, 1024, 768};
  float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
  std::vector<LayerDescription> layers;  // written when the record version is 2 or more
};

struct TexturePageDescription {
  uint16_t x = 0, y = 0, width = 0, height = 0, offsetX = 0, offsetY = 0, cropWidth = 0, cropHeight = 0,
           originalWidth = 0, originalHeight = 0;
  int16_t texture = 0;
};

struct TextureDescription {
  uint32_t flags = 0;
  std::vector<uint8_t> image;  // a PNG file
};

// A picture: width x height words 0xAARRGGBB, rows from the top.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// A sprite, written in the classic form with one mask; its frames are packed onto texture pages. A
// skeleton sprite is written in the form with a kind (and, in the layer mode, the playback speed).
struct SpriteDescription {
  int32_t index = -1;  // its sprite index; -1: its place in the list
  std::string name;
  std::vector<Picture> frames;  // all of one size (a sprite without frames is 1 x 1)
  int32_t originX = 0, originY = 0;
  int32_t bboxMode = 0;            // 0 from the pixels, 1 the whole frame, 2 `bbox`
  int32_t bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom (mode 2)
  bool precise = false;            // the mask is the frames' solid pixels; else the filled box
  bool transparent = true, smooth = false, preload = true;
  // Pictures of one texture group share pages with nothing else (see TexturePacker); empty: the
  // common pages.
  std::string textureGroup;
  int32_t texturePageSize = 0;  // the group's pages at most this size (TexturePacker::Add); 0: the usual
  // A skeleton sprite (written when `skeletonJson` is not empty; `frames` then stay empty): the
  // skeleton text, the atlas text and the PNG page image every atlas page shows, at this page size.
  std::string skeletonJson, skeletonAtlas;
  std::vector<uint8_t> skeletonPage;
  int32_t skeletonPageWidth = 0, skeletonPageHeight = 0;
  int32_t width = 1, height = 1;  // the size of a skeleton sprite (frames give the others')
  // Written with a skeleton sprite in the layer mode's data.
  float playbackSpeed = 30;
  int32_t playbackSpeedType = 0;  // 0 frames a second, 1 frames a game frame
};

struct GameDescription {
  HeaderDescription header;
  OptionsDescription options;
  LanguagesDescription languages;
  std::vector<ScriptDescription> scripts;
  std::vector<std::string> globalInit;
  std::vector<TimeLineDescription> timeLines;
  std::vector<ObjectDescription> objects;
  std::vector<RoomDescription> rooms;
  std::vector<TexturePageDescription> texturePages;
  std::vector<TextureDescription> textures;
  std::vector<SpriteDescription> sprites;          // packed onto pages after `texturePages` and `textures`
  std::vector<BackgroundDescription> backgrounds;  // pictures packed after the sprites' frames
  std::vector<PathDescription> paths;
  std::vector<FontDescription> fonts;
  std::vector<EmbeddedImageDescription> embeddedImages;  // none: no EMBI chunk
  std::vector<ShaderDescription> shaders;                // SHDR; none: an empty list
  std::vector<SoundDescription> sounds;                  // SOND and AUDO
  std::vector<std::string> audioGroups;                  // AGRP; none: every sound in the game data
  std::vector<uint16_t> fontCodeTable;                   // 256 codes; empty: 0..127 themselves, 128..255 '?'
  // Byte code in the assembler's text (src/vm/vm_assembler.h): the CODE, VARI and FUNC chunks. Its
  // code names (.code, .entry) name code like a manifest's names; a game is compiled or byte code.
  std::string byteCode;
};
