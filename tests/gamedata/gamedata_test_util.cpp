/*
 * Builds a small game in memory, finds and changes words in its bytes, and loads them as embedded
 * data. One set of function names ties the parts together: the description refers to them, the
 * manifest gives them to the builder, and kTable pairs them with functions that log their own
 * names. The loader works on the caller's vector itself, so the vector must stay alive and keep
 * its size while the loaded game is in use. Callbacks reach their data through file-scope
 * variables, so one load and one log capture can be active at a time.
 */
#include "tests/gamedata/gamedata_test_util.h"

#include <cstring>

#include <gtest/gtest.h>

#include "gamedata/chunk_dispatch.h"
#include "gamedata/game_data.h"
#include "gamedata/gamedata_log.h"
#include "gamedata/le_bytes.h"
#include "tools/gamedata_builder/gamedata_builder.h"

// kTable repeats these names in the same order. A new function needs an entry in both and a
// TEST_FN line.
std::vector<std::string> TestManifest() {
  return {"kql_Script_scr_one",
          "kql_Script_scr_two",
          "kql_Object_oBase_Create_0",
          "kql_Object_oMid_Step_0",
          "kql_Object_oTop_Collision_oBase",
          "kql_RoomCC_rA",
          "kql_Room_rA_Create_100002",
          "kql_Room_rA_PreCreate_100002",
          "kql_Timeline_tl_0",
          "kql_Global_init"};
}

GameDescription TestGame() {
  GameDescription g;
  HeaderDescription& h = g.header;
  h.debugFlag = 1;
  h.version = 16;
  h.fileName = "testgame.exe";
  h.configName = "Release";
  // Both last ids lie above the ids the rooms use: the highest instance is 100002 and the only
  // tile is 10000001.
  h.lastInstanceId = 100010;
  h.lastTileId = 10000005;
  h.gameId = 0x1234567;
  h.held[0] = 11;
  h.held[1] = 12;
  h.held[2] = 13;
  h.held[3] = 14;
  h.gameName = "testgame";
  h.versionWords[0] = 1;
  h.versionWords[1] = 2;
  h.versionWords[2] = 3;
  h.versionWords[3] = 4;
  h.width = 854;
  h.height = 480;
  h.infoFlags = 0x8b9;
  h.displayName = "Test Game";
  h.held64[0] = 0x55;
  h.held64[1] = 0x66;
  h.featureMask[0] = 0x4;
  h.featureMask[1] = 0x1;
  h.steamAppId = 777;
  h.word31 = 31;
  h.roomOrderGiven = true;
  // The reverse of the order in g.rooms, so rB comes before rA and a mix-up of position and index
  // shows.
  h.roomOrder = {1, 0};

  OptionsDescription& o = g.options;
  o.flags = 0x00CC7A17;
  o.valueA = -1;
  o.windowColour = 0x123456;
  o.colourDepth = 2;
  o.resolution = 3;
  o.frequency = 4;
  o.valueB = 5;
  o.valueC = 6;
  o.textD = "dee";
  o.flagE = 1;
  // The second value is the largest unsigned 32-bit number, which does not fit a signed int.
  o.constants = {
      {"@@SleepMargin", "1"}, {"@@DrawColour", "4294967295"}, {"VersionMajor", "3"}, {"speed_max", "7"}};

  // Each language lists its texts in this order: "ola" belongs to "hello" and "adeus" to "bye".
  g.languages.entryNames = {"hello", "bye"};
  g.languages.languages = {{"Portugues", "pt", {"ola", "adeus"}}, {"English", "en", {"hello", "bye"}}};

  g.scripts = {{"scr_one", "kql_Script_scr_one"}, {"scr_two", "kql_Script_scr_two"}};
  g.globalInit = {"kql_Global_init"};
  // Two moments, 0 and 5, share one function, which the manifest still lists once.
  g.timeLines = {{"tl", {{0, "kql_Timeline_tl_0"}, {5, "kql_Timeline_tl_0"}}}};

  ObjectDescription base;
  base.name = "oBase";
  base.events = {{0, 0, "", "kql_Object_oBase_Create_0"}};
  ObjectDescription mid;
  mid.name = "oMid";
  mid.parent = "oBase";
  mid.solid = true;
  mid.depth = -5;
  mid.events = {{3, 0, "", "kql_Object_oMid_Step_0"}};
  // An absent object keeps its place in the list, so oTop has index 3 and the list has four
  // entries.
  ObjectDescription gap;
  gap.present = false;
  ObjectDescription top;
  top.name = "oTop";
  top.parent = "oMid";
  top.points = {{1, 2}, {3, 4}};
  top.events = {{4, 0, "oBase", "kql_Object_oTop_Collision_oBase"}};
  g.objects = {base, mid, gap, top};

  RoomDescription a;
  a.name = "rA";
  a.caption = "Room A";
  a.creationCode = "kql_RoomCC_rA";
  InstanceDescription i1;
  i1.object = "oBase";
  i1.id = 100001;
  InstanceDescription i2;
  i2.object = "oTop";
  // The two function names below contain this id.
  i2.id = 100002;
  i2.x = 64;
  i2.creationCode = "kql_Room_rA_Create_100002";
  i2.preCreationCode = "kql_Room_rA_PreCreate_100002";
  a.instances = {i1, i2};
  TileDescription t;
  t.id = 10000001;
  a.tiles = {t};
  RoomDescription b;
  b.name = "rB";
  b.flags = 2u | (2u << 16);  // record version 2: with a layer list
  g.rooms = {a, b};

  TexturePageDescription p0, p1;
  // The pages point at the textures crosswise, so using a page's index as its texture's would
  // show.
  p0.texture = 1;
  p1.texture = 0;
  g.texturePages = {p0, p1};
  g.textures = {{0, {0x89, 'P', 'N', 'G', 1, 2, 3}}, {1, {0x89, 'P', 'N', 'G', 4, 5}}};
  return g;
}

std::vector<uint8_t> BuildTestGame(const GameDescription& game) {
  std::vector<uint8_t> data;
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // a failure the caller still gets whatever was written.
  EXPECT_TRUE(GameDataBuilder_Build(game, TestManifest(), &data, &error)) << error;
  return data;
}

uint32_t ChunkBody(const std::vector<uint8_t>& data, const char* code, uint32_t* length) {
  // Starts past the container's code and length. A chunk at 8 with a length of 16 has its body at
  // 16 and the next header at 32. No body can start at 0, so 0 is free to mean not found.
  for (uint32_t pos = 8; pos + 8 <= data.size();) {
    uint32_t len = Le_ReadU32(data.data() + pos + 4);
    if (std::memcmp(data.data() + pos, code, 4) == 0) {
      if (length) *length = len;
      return pos + 8;
    }
    pos += 8 + len;
  }
  return 0;
}

// No bounds check: the four bytes at offset must lie inside data.
uint32_t Word(const std::vector<uint8_t>& data, uint32_t offset) { return Le_ReadU32(data.data() + offset); }
void SetWord(std::vector<uint8_t>* data, uint32_t offset, uint32_t value) {
  Le_WriteU32(data->data() + offset, value);
}
// Reads up to the first zero byte, so ref must point at the text's first character.
std::string TextAt(const std::vector<uint8_t>& data, uint32_t ref) {
  return std::string(reinterpret_cast<const char*>(data.data() + ref));
}
// A count word precedes the entries, so entry 2 is 12 bytes into the body. The chunk must exist,
// or the read would land in the container's own header.
uint32_t ListEntry(const std::vector<uint8_t>& data, const char* code, uint32_t i) {
  return Word(data, ChunkBody(data, code) + 4 + 4 * i);
}

// ---- in-process loading ------------------------------------------------------------------------

static std::vector<uint8_t>* g_Embedded = nullptr;
static bool g_Compiled = true;

// Grows across loads, since LoadEmbedded does not empty it. A test that compares it must clear it
// first.
std::vector<std::string>& TestTrace() {
  static std::vector<std::string> trace;
  return trace;
}

// The name serves as both the function and its trace text, so the two cannot differ.
#define TEST_FN(name) \
  static void name(CInstance*, CInstance*, RValue*, int, RValue**) { TestTrace().push_back(#name); }
TEST_FN(kql_Script_scr_one)
TEST_FN(kql_Script_scr_two)
TEST_FN(kql_Object_oBase_Create_0)
TEST_FN(kql_Object_oMid_Step_0)
TEST_FN(kql_Object_oTop_Collision_oBase)
TEST_FN(kql_RoomCC_rA)
TEST_FN(kql_Room_rA_Create_100002)
TEST_FN(kql_Room_rA_PreCreate_100002)
TEST_FN(kql_Timeline_tl_0)
TEST_FN(kql_Global_init)
#undef TEST_FN
#define TEST_ENTRY(name) \
  { #name, name }
static const CompiledScriptEntry kTable[] = {TEST_ENTRY(kql_Script_scr_one),
                                             TEST_ENTRY(kql_Script_scr_two),
                                             TEST_ENTRY(kql_Object_oBase_Create_0),
                                             TEST_ENTRY(kql_Object_oMid_Step_0),
                                             TEST_ENTRY(kql_Object_oTop_Collision_oBase),
                                             TEST_ENTRY(kql_RoomCC_rA),
                                             TEST_ENTRY(kql_Room_rA_Create_100002),
                                             TEST_ENTRY(kql_Room_rA_PreCreate_100002),
                                             TEST_ENTRY(kql_Timeline_tl_0),
                                             TEST_ENTRY(kql_Global_init)};
#undef TEST_ENTRY

static VariableRef g_Score = {"score", 0};
// A null pointer ends each list; g_FunctionRefs holds nothing else.
static VariableRef* g_VariableRefs[] = {&g_Score, nullptr};
static FunctionRef* g_FunctionRefs[] = {nullptr};

// One static object behind a reference, so a change made by one test stays for the later ones
// unless it is put back.
CompiledGameDescriptor& TestDescriptor() {
  static CompiledGameDescriptor d = {
      nullptr,        0,      1,      1, int32_t(sizeof kTable / sizeof kTable[0]), g_VariableRefs,
      g_FunctionRefs, kTable, nullptr};
  return d;
}

static bool Describe(CompiledGameDescriptor* d) {
  *d = TestDescriptor();
  // Works on the copy in *d, which leaves TestDescriptor intact. The count and the table are
  // cleared together, so no count is left without its table.
  if (!g_Compiled) {
    d->functionCount = 0;
    d->scripts = nullptr;
    d->variableRefs = nullptr;
    d->globalCount = d->instanceCount = 0;
  }
  d->data = g_Embedded->data();
  d->dataLength = uint32_t(g_Embedded->size());
  return true;
}

bool LoadEmbedded(std::vector<uint8_t>* data, std::string* error, bool compiled, bool inAWindow) {
  g_Embedded = data;
  g_Compiled = compiled;
  // Starts each load from the same id, whatever an earlier one left there.
  g_Score.id = 0;
  GameDataRequest request;
  request.describe = Describe;
  request.inAWindow = inAWindow;
  GameData_Free();
  if (!RunnerLoadGame(request, error)) return false;
  // g_GameData is filled by RunnerLoadGame, so the header can be read only after that call has
  // succeeded.
  LoadGameHeader(g_GameData.data, g_GameData.size);
  return LoadGameData(error);
}

// ---- console capture ---------------------------------------------------------------------------

static CapturedLog* g_Capture = nullptr;

// Appends, so several messages to one console join into one string. Any console other than debug
// and release goes to error.
static void CaptureSink(GameDataConsole console, const char* text) {
  if (!g_Capture) return;
  (console == GAMEDATA_DEBUG     ? g_Capture->debug
   : console == GAMEDATA_RELEASE ? g_Capture->release
                                 : g_Capture->error) += text;
}

// Captures do not nest: a second one takes over the sink, and its end leaves the first receiving
// nothing.
CapturedLog::CapturedLog() {
  g_Capture = this;
  GameDataLog_SetSink(CaptureSink);
}
CapturedLog::~CapturedLog() {
  g_Capture = nullptr;
  GameDataLog_SetSink(nullptr);
}
