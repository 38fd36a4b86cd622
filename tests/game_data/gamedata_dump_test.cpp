// The game-data dump over a small game written by the builder: what it lists, the code names it
// gives with and without the compiled-script table, the "not built" list, and damaged data.
#include "tools/gamedata_dump/gamedata_dump.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamedata/le_bytes.h"
#include "tools/gamedata_builder/gamedata_builder.h"

namespace {

// Builds a small game into bytes with GameDataBuilder_Build, reads those bytes back through the
// dump and checks the resulting text, names and errors. A name's position in this table is the
// code number the dump prints, so kql_Object_oB_Step_0 at position 3 appears as code 3. SmallGame
// refers to these same names, and a name changed in one place must change in the other and in the
// expected lines.
const std::vector<std::string> kTable = {
    "kql_Script_scrHello",  "kql_Object_oA_Create_0", "kql_Object_oA_Collision_1",
    "kql_Object_oB_Step_0", "kql_Room_rFirst_Create", "kql_RoomCC_rFirst_5_Create",
};

// Fields left unset are part of the test, as the dump must show their defaults. A failed build is
// only recorded, and the bytes are returned regardless.
std::vector<uint8_t> SmallGame() {
  GameDescription g;
  g.header.gameName = "Small";
  g.header.displayName = "Small game";
  g.header.width = 320;
  g.header.height = 200;
  g.scripts.push_back({"scrHello", "kql_Script_scrHello"});
  ObjectDescription a, b, empty;
  a.name = "oA";
  a.sprite = 0;
  a.depth = -5;
  a.events.push_back({0, 0, "", "kql_Object_oA_Create_0"});
  // The other object is given by name and the sub-number stays 0. The dump prints Collision 1,
  // because oB ends up in slot 1.
  a.events.push_back({4, 0, "oB", "kql_Object_oA_Collision_1"});
  // This slot counts towards the slots but not the objects, hence "objects: 2 (3 slots)".
  empty.present = false;
  b.name = "oB";
  b.solid = true;
  b.visible = false;
  b.parent = "oA";
  b.events.push_back({3, 0, "", "kql_Object_oB_Step_0"});
  g.objects = {a, b, empty};
  RoomDescription r0, r1;
  r0.name = "rFirst";
  r0.width = 320;
  r0.height = 200;
  r0.creationCode = "kql_Room_rFirst_Create";
  int32_t id = 100000;
  for (auto [object, code] : std::vector<std::pair<const char*, const char*>>{
           {"oA", ""}, {"oB", "kql_RoomCC_rFirst_5_Create"}, {"oA", ""}}) {
    InstanceDescription in;
    in.object = object;
    // Must be worked out before the next line advances id. The ids 100000, 100001 and 100002 give
    // x 10, 20 and 30, which is why the dump shows instance 100001 at (20, 0).
    in.x = 10 * (id - 99999);
    in.id = id++;
    in.creationCode = code;
    r0.instances.push_back(in);
  }
  // No size is set here, so the expected 854 x 480 is the default; likewise rFirst sets no speed
  // and is listed with 30.
  r1.name = "rSecond";
  r1.speed = 60;
  g.rooms = {r0, r1};
  SpriteDescription s;
  s.name = "sDot";
  s.frames.resize(3);
  for (Picture& p : s.frames) {
    p.width = 4;
    p.height = 2;
    p.pixels.assign(8, 0xFF00FF00u);
  }
  s.originX = 2;
  // Listed as "full". The box's far corner is inclusive: a 4 x 2 picture gives (0, 0)-(3, 1).
  s.bboxMode = 1;
  g.sprites.push_back(s);
  SoundDescription track;
  track.name = "xTrack";
  track.oggName = "xTrack.ogg";
  g.sounds.push_back(track);
  FontDescription f;
  f.name = "fTiny";
  f.faceName = "Tiny";
  f.size = 9;
  f.sheet.width = 2;
  f.sheet.height = 2;
  f.sheet.pixels.assign(4, 0xFFFFFFFFu);
  f.sheet.glyphs.push_back({'A', 0, 0, 2, 2, 2, 0});
  g.fonts.push_back(f);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(GameDataBuilder_Build(g, kTable, &out, &error)) << error;
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(GameDataDump, ListsRoomsObjectsSpritesSoundsFontsAndScripts) {
  std::vector<uint8_t> data = SmallGame();
  std::string text, error;
  ASSERT_TRUE(GameDataDump(data.data(), data.size(), nullptr, &text, &error)) << error;
  // Most fragments end in a newline, which also pins the end of the printed line. The counts cover
  // both word forms, such as "2 times" against "1 time" and "2 events" against "1 event". oA is
  // placed twice but in one room, so rooms are counted once each.
  for (const char* line : {
           "game \"Small\" (display name \"Small game\"), window 320 x 200, byte-code version 16\n",
           "rooms: 2 (2 slots)\n",
           "  room 0 rFirst: 320 x 200, speed 30, creation kql_Room_rFirst_Create (code 4), 3 instances\n",
           "    oA 2, oB 1\n",
           "    instance 100001 oB at (20, 0): creation kql_RoomCC_rFirst_5_Create (code 5)\n",
           "  room 1 rSecond: 854 x 480, speed 60, creation none, 0 instances\n",
           "objects: 2 (3 slots)\n",
           "  object 0 oA: sprite 0 sDot, depth -5, visible, parent none; placed 2 times in 1 room; 2 "
           "events\n",
           "    Collision 1: kql_Object_oA_Collision_1 (code 2)\n",
           "  object 1 oB: sprite none, depth 0, invisible, solid, parent 0 oA; placed 1 time in 1 room; 1 "
           "event\n",
           "  script 0 scrHello: kql_Script_scrHello (code 0)\n",
           "  sprite 0 sDot: 4 x 2, 3 frames, origin (2, 0), box (0, 0)-(3, 1) full\n",
           "  sound 0 xTrack: streamed, file \"xTrack.ogg\", volume 1, group 0\n",
           "  font 0 fTiny: \"Tiny\" 9, 1 glyph\n",
           "not built: 0\n",
       })
    EXPECT_TRUE(Has(text, line)) << "missing: " << line << "in:\n" << text;
}

TEST(GameDataDump, MarksWhatTheProgramLacksAndListsItLast) {
  std::vector<uint8_t> data = SmallGame();
  DumpedGame game;
  std::string error;
  ASSERT_TRUE(GameDataDump_Read(data.data(), data.size(), &game, &error)) << error;
  // Two names of kTable are left out, those at positions 3 and 4. Each must be marked where it is
  // used and appear again in the closing list, in code order.
  std::set<std::string> built = {"kql_Script_scrHello", "kql_Object_oA_Create_0", "kql_Object_oA_Collision_1",
                                 "kql_RoomCC_rFirst_5_Create"};
  std::string text = GameDataDump_Format(game, &kTable, [&](const char* n) { return built.count(n) > 0; });
  EXPECT_TRUE(Has(text, "    Step 0: kql_Object_oB_Step_0 (code 3) [not built]\n")) << text;
  EXPECT_TRUE(Has(text, "creation kql_Room_rFirst_Create (code 4) [not built], 3 instances")) << text;
  EXPECT_TRUE(Has(text, "not built: 2\n  kql_Object_oB_Step_0 (code 3)\n  kql_Room_rFirst_Create (code 4)\n"))
      << text;

  // Names come from the table when it is given, by the naming rule otherwise.
  std::vector<std::string> table = kTable;
  // Only the copy is changed, and at one position, which shows that the lookup goes by code number
  // and that the table wins over the name the rule would give.
  table[3] = "kql_Other_name";
  EXPECT_EQ(GameDataDump_CodeNames(game, &table).at(3), "kql_Other_name");
  EXPECT_EQ(GameDataDump_CodeNames(game, nullptr).at(3), "kql_Object_oB_Step_0");
  EXPECT_EQ(GameDataDump_CodeNames(game, nullptr).at(5), "kql_RoomCC_rFirst_5_Create");
}

// Damaged data gives an error, never a crash or a read past the data (the fuzz target goes further).
TEST(GameDataDump, RefusesDamagedData) {
  const std::vector<uint8_t> good = SmallGame();
  // Returns the offset of a chunk's contents, just past its code and length. A result of 0 means
  // not found and cannot be a real offset, since the first chunk's contents start at 16.
  auto chunk = [&](const std::vector<uint8_t>& d, const char* code) -> uint32_t {
    // Chunks start after the 8-byte container header. Each has a 4-byte code and a 4-byte length,
    // so a chunk at 8 with 20 bytes of contents puts the next at 36. The bound keeps both header
    // fields inside the data before they are read.
    for (uint32_t at = 8; at + 8 <= d.size(); at += 8 + Le_ReadU32(d.data() + at + 4))
      if (std::memcmp(d.data() + at, code, 4) == 0) return at + 8;
    return 0;
  };
  struct Case {
    const char* what;
    // Takes the vector itself, as some kinds of damage shorten it and others overwrite bytes in
    // place.
    std::function<void(std::vector<uint8_t>*)> damage;
  };
  // The two oversized lists test different checks. 0x40000000 entries of 4 bytes make 2^32 bytes,
  // which wraps to 0 in 32-bit arithmetic, so a length check that multiplies in 32 bits would pass
  // it. 1000000 entries do not wrap and simply exceed the chunk.
  const Case cases[] = {
      {"no data", [](std::vector<uint8_t>* d) { d->clear(); }},
      {"cut in half", [](std::vector<uint8_t>* d) { d->resize(d->size() / 2); }},
      {"a container length that lies", [](std::vector<uint8_t>* d) { Le_WriteU32(d->data() + 4, 12); }},
      {"a sprite entry at the data's last bytes",
       [&](std::vector<uint8_t>* d) {
         // The contents begin with a count, followed by the entry offsets, so 4 bytes in is the
         // first offset. Pointing it at size minus 2 leaves two bytes to read: the start of the
         // entry is inside the data but its first 32-bit field is not.
         Le_WriteU32(d->data() + chunk(*d, "SPRT") + 4, uint32_t(d->size() - 2));
       }},
      {"a sprite list longer than the data",
       [&](std::vector<uint8_t>* d) { Le_WriteU32(d->data() + chunk(*d, "SPRT"), 0x40000000u); }},
      {"a sound name outside the data",
       [&](std::vector<uint8_t>* d) {
         uint32_t entry = Le_ReadU32(d->data() + chunk(*d, "SOND") + 4);
         // The entry offset counts from the start of the data, not of the chunk. The value written
         // is so near the 32-bit limit that adding 16 wraps to 0, so a bounds check by plain
         // 32-bit addition could be fooled.
         Le_WriteU32(d->data() + entry, 0xFFFFFFF0u);
       }},
      {"a font glyph count past the chunk",
       [&](std::vector<uint8_t>* d) {
         uint32_t entry = Le_ReadU32(d->data() + chunk(*d, "FONT") + 4);
         Le_WriteU32(d->data() + entry + 44, 0xFFFFFFu);
         Le_WriteU32(d->data() + entry + 40, 0x7FFFFFFFu);
       }},
      {"an object list longer than its chunk",
       [&](std::vector<uint8_t>* d) { Le_WriteU32(d->data() + chunk(*d, "OBJT"), 1000000); }},
  };
  for (const Case& c : cases) {
    // A new copy for each case keeps one kind of damage from hiding the next.
    std::vector<uint8_t> data = good;
    c.damage(&data);
    std::string text, error;
    EXPECT_FALSE(GameDataDump(data.data(), data.size(), nullptr, &text, &error)) << c.what;
    // Refusal alone is not enough: the caller must also get a message, even for empty data.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
