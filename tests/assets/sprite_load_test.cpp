// Loading the SPRT chunk: the classic and extended entries, empty positions, the box's field
// order, the name table, and damaged entries refused before anything is loaded.
#include <functional>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "gamedata/game_data.h"
#include "gamedata/le_bytes.h"
#include "assets/sprite.h"
#include "assets/texture.h"
#include "assets/tpage.h"
#include "tests/assets/sprite_test_game.h"

namespace {

// Members are public because the damage functions of the refusal test reach them through a plain
// SpriteLoad pointer. Tests read offsets from bytes and apply them to g_GameData.data, so both
// must share one layout.
class SpriteLoad : public ::testing::Test {
 public:
  // Sprites go first: a loaded sprite's packedMasks points into g_GameData.data, which the last
  // call frees.
  void TearDown() override {
    Sprite_Clear();
    Texture_FreeAll();
    GameData_Free();
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the later lines of
  // that test still run.
  void Build(const GameDescription& g) {
    std::string error;
    ASSERT_TRUE(SpriteTest_Build(g, &bytes, &error)) << error;
  }
  void Load() {
    std::string error;
    ASSERT_TRUE(SpriteTest_Load(&bytes, &error)) << error;
  }
  // Gives the offset of entry i from the start of bytes, or 0 for an empty position. Needs a
  // finished Build.
  uint32_t Entry(uint32_t i) { return SpriteTest_ListEntry(bytes, "SPRT", i); }
  // Patches one little-endian word without a range check. It has to come between Build and Load to
  // affect what the loader sees.
  void SetWord(uint32_t at, uint32_t v) { Le_WriteU32(bytes.data() + at, v); }
  std::vector<uint8_t> bytes;
};

// Diagonal stripes: in the first row pixel 0 is clear, 1 and 2 are solid, 3 is clear again.
Picture Square(int32_t n) {
  return SpriteTest_Picture(n, n, [](int32_t x, int32_t y) { return (x + y) % 3 != 0; });
}

TEST_F(SpriteLoad, ClassicEntryOf104By104UsesItsMaskInPlace) {
  // One pixel set: (8, 0), which is bit 0x80 of the second byte of the first row.
  SpriteDescription s = SpriteTest_Sprite(
      "sBig", {SpriteTest_Picture(104, 104, [](int32_t x, int32_t y) { return x == 8 && y == 0; })});
  Build(SpriteTest_Game({s}));
  Load();
  uint32_t e = Entry(0);
  EXPECT_EQ(Le_ReadS32(bytes.data() + e + 56), 1);  // frames
  EXPECT_EQ(Le_ReadS32(bytes.data() + e + 64), 1);  // masks
  CSprite* sp = Sprite_Data(0);
  ASSERT_NE(sp, nullptr);
  // With a single frame the words run 56 frame count, 60 frame entry, 64 mask count, so mask bytes
  // begin at 68. A row of 104 pixels packs into 13 bytes, and 68 + 104 * 13 = 1420.
  const uint8_t* mask = g_GameData.data + e + 68;
  EXPECT_EQ(sp->packedMasks, mask);
  EXPECT_EQ(mask + 104 * 13, g_GameData.data + e + 1420);  // the whole entry is 1,420 bytes
  EXPECT_EQ(mask[1], 0x80);
  sp->UnpackMasks();
  ASSERT_TRUE(sp->masksUnpacked);
  // Unpacked masks hold one element per pixel, so the set bit shows at index 8 while its neighbour
  // 7 stays 0.
  EXPECT_EQ(sp->masks[0][8], 1);
  EXPECT_EQ(sp->masks[0][7], 0);
  EXPECT_EQ(sp->boundingRadius, 148);  // ceil(sqrt(2) * 104)
  EXPECT_EQ(std::string(Sprite_GetName(0)), "sBig");
}

TEST_F(SpriteLoad, OffsetZeroGivesAnEmptyPosition) {
  SpriteDescription s = SpriteTest_Sprite("sOnly", {Square(4)});
  // Placing the only sprite at 2 leaves positions 0 and 1 with a list offset of 0, yet they still
  // count towards Sprite_Number.
  s.index = 2;
  Build(SpriteTest_Game({s}));
  Load();
  EXPECT_EQ(Sprite_Number(), 3);
  EXPECT_EQ(Entry(0), 0u);
  for (int32_t i : {0, 1}) {
    EXPECT_FALSE(Sprite_Exists(i));
    EXPECT_EQ(Sprite_Data(i), nullptr);
    EXPECT_STREQ(Sprite_GetName(i), "<undefined>");
  }
  // One below and one past the valid range 0 to 2 answer like an empty position.
  for (int32_t i : {-1, 3}) EXPECT_STREQ(Sprite_GetName(i), "<undefined>");
  EXPECT_TRUE(Sprite_Exists(2));
  EXPECT_EQ(Sprite_Find("sOnly"), 2);
  EXPECT_EQ(Sprite_Find("sonly"), -1);
  RValue index;
  EXPECT_TRUE(Code_Constant_AssetIndex("sOnly", &index));  // names in code resolve to the index
  EXPECT_EQ(index.real, 2);
}

TEST_F(SpriteLoad, BoxIsStoredLeftRightBottomTop) {
  SpriteDescription s = SpriteTest_Sprite("sBox", {Square(50)});
  s.bboxMode = 2;
  // The description takes left, top, right, bottom. Four different values make any swapped pair
  // visible: the entry stores 1, 30, 40, 2, and the loaded sprite is back to 1, 2, 30, 40.
  s.bbox[0] = 1, s.bbox[1] = 2, s.bbox[2] = 30, s.bbox[3] = 40;
  s.originX = 5, s.originY = 6;
  Build(SpriteTest_Game({s}));
  Load();
  uint32_t e = Entry(0);
  EXPECT_EQ(Le_ReadS32(bytes.data() + e + 12), 1);
  EXPECT_EQ(Le_ReadS32(bytes.data() + e + 16), 30);
  EXPECT_EQ(Le_ReadS32(bytes.data() + e + 20), 40);
  EXPECT_EQ(Le_ReadS32(bytes.data() + e + 24), 2);
  CSprite* sp = Sprite_Data(0);
  EXPECT_EQ(sp->bbox[0], 1);
  EXPECT_EQ(sp->bbox[1], 2);
  EXPECT_EQ(sp->bbox[2], 30);
  EXPECT_EQ(sp->bbox[3], 40);
  EXPECT_EQ(sp->bboxMode, 2);
  EXPECT_EQ(sp->xorigin, 5);
  EXPECT_EQ(sp->yorigin, 6);
}

TEST_F(SpriteLoad, ExtendedEntryWithoutLayerModeHasNoFrames) {
  Build(SpriteTest_Game({SpriteTest_Sprite("sExt", {Square(8), Square(8)})}));
  // Classic: 56 frames 2, 60 and 64 the entries, 68 the mask count. Extended without layer mode:
  // 56 -1, 60 version, 64 kind, and 68 is already the mask count.
  uint32_t e = Entry(0);
  // These three words overwrite the frame count and both frame entries. The mask count at 68 is
  // left alone, which is why the rest of the entry still parses.
  SetWord(e + 56, 0xFFFFFFFFu);
  SetWord(e + 60, 1);
  SetWord(e + 64, 0);
  Load();
  CSprite* sp = Sprite_Data(0);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->frameCount, 0);
  EXPECT_EQ(sp->kind, SPRITE_BITMAP);
  // No speed fits between the kind at 64 and the mask count at 68, so the loader has to supply
  // both speed values itself.
  EXPECT_EQ(sp->playbackSpeed, 30.0f);
  EXPECT_EQ(sp->speedType, 0);
  EXPECT_EQ(sp->packedMaskCount, 1);
  EXPECT_EQ(sp->packedMasks, g_GameData.data + e + 72);
  EXPECT_EQ(sp->GetTexture(0), -1);
}

TEST_F(SpriteLoad, FramesPointAtTheirPageEntriesWithRuntimeTextureIds) {
  GameDescription g = SpriteTest_Game({SpriteTest_Sprite("sA", {Square(8), Square(8)}, false)});
  Build(g);
  Load();
  CSprite* sp = Sprite_Data(0);
  ASSERT_EQ(sp->frameCount, 2);
  TPageEntry* e0 = sp->FrameEntry(0);
  ASSERT_NE(e0, nullptr);
  EXPECT_EQ(e0->originalWidth, 8);
  EXPECT_TRUE(Texture_Exists(e0->texture));
  // Handles, not addresses, reach scripts; a frame of -1 wraps to the last frame.
  int32_t handle = sp->GetTexture(-1);
  EXPECT_EQ(TPage_FromHandle(handle), sp->FrameEntry(1));
  // A number that belongs to no page entry gives null instead of a stray pointer.
  EXPECT_EQ(TPage_FromHandle(handle + 100), nullptr);
  EXPECT_EQ(TPage_FromHandle(12345), nullptr);
}

TEST_F(SpriteLoad, DamagedEntriesAreRefusedNamingTheChunk) {
  // Each case spoils one thing in an entry with two 8 x 8 frames: 56 frame count, 60 and 64 frame
  // entries, 68 mask count. The negative frame count is -5, because -1 would select the extended
  // layout. A mask takes 8 bytes, so 5000 of them claim 40,000.
  struct Case {
    const char* what;
    std::function<void(SpriteLoad*, uint32_t)> damage;
  } cases[] = {
      {"width 0", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 4, 0); }},
      {"negative height", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 8, 0xFFFFFFF0u); }},
      {"masks past the chunk", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 68, 5000); }},
      {"negative mask count", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 68, 0x80000000u); }},
      {"frame entry outside TPAG", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 60, e); }},
      {"frame entry on an odd byte",
       [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 60, SpriteTest_ListEntry(t->bytes, "TPAG", 0) + 1); }},
      {"frame count past the chunk", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 56, 100000); }},
      {"negative frame count", [](SpriteLoad* t, uint32_t e) { t->SetWord(e + 56, 0xFFFFFFFBu); }},
      {"no name", [](SpriteLoad* t, uint32_t e) { t->SetWord(e, 0); }},
      {"unknown extended kind",
       [](SpriteLoad* t, uint32_t e) {
         // Only with -1 here is the word at 64 read as the kind; otherwise it is the second
         // frame's entry.
         t->SetWord(e + 56, 0xFFFFFFFFu);
         t->SetWord(e + 64, 7);
       }},
      {"entry outside the chunk",
       [](SpriteLoad* t, uint32_t) {
         // Body + 4 skips the count and hits the first list offset. The new value still lies
         // inside the buffer, so a check against the file size alone would accept it.
         t->SetWord(SpriteTest_ChunkBody(t->bytes, "SPRT") + 4, uint32_t(t->bytes.size() - 8));
       }},
  };
  Build(SpriteTest_Game({SpriteTest_Sprite("sA", {Square(8), Square(8)})}));
  const std::vector<uint8_t> good = bytes;
  for (const Case& c : cases) {
    bytes = good;
    // The entry is looked up after the good bytes are restored, since a case may have overwritten
    // the list itself.
    c.damage(this, Entry(0));
    std::string error;
    EXPECT_FALSE(SpriteTest_Load(&bytes, &error)) << c.what;
    EXPECT_NE(error.find("bad game data: chunk SPRT"), std::string::npos) << c.what << ": " << error;
    // A refused chunk must leave no sprites behind, not even partly read ones.
    EXPECT_EQ(Sprite_Number(), 0) << c.what;
    GameData_Free();
  }
}

TEST_F(SpriteLoad, ClearForgetsPackedMasksSoNewFramesNeverReadThem) {
  Build(SpriteTest_Game({SpriteTest_Sprite("sA", {Square(16)})}));
  Load();
  CSprite* sp = Sprite_Data(0);
  // The packed mask here is 16 rows of 2 bytes, 32 in all. Read as 64 x 64 it would need 512, so
  // Clear has to drop the pointer as well as the frames.
  sp->Clear();
  // Frames of another size arrive (as a replacement would give): nothing stale is unpacked.
  sp->width = sp->height = 64;
  sp->frameCount = 1;
  sp->UnpackMasks();
  EXPECT_FALSE(sp->masksUnpacked);
  EXPECT_EQ(sp->packedMasks, nullptr);
}

TEST(SpriteBoundingRadius, FarthestCornerRoundedUp) {
  // The radius runs from the origin to the farthest corner. For origin (-10, 60) the reaches are
  // 62 and 60, and sqrt(7444) is about 86.3, giving 87. The last case must stay at INT32_MAX and
  // not wrap to a negative number.
  struct Case {
    int32_t size, xorigin, yorigin, want;
  } cases[] = {{52, 0, 0, 74}, {52, 26, 26, 37}, {52, -10, 60, 87}, {1, INT32_MAX, 0, INT32_MAX}};
  for (const Case& c : cases) {
    CSprite s;
    s.width = s.height = c.size;
    s.xorigin = c.xorigin, s.yorigin = c.yorigin;
    s.ComputeBoundingRadius();
    EXPECT_EQ(s.boundingRadius, c.want) << c.xorigin << "," << c.yorigin;
  }
}

TEST(SpriteWrapFloat, WrapsIntoThePeriod) {
  // Negative values wrap upwards, -1 + 4 = 3, and a period of 0 returns the value unchanged.
  EXPECT_EQ(WrapFloat(-1, 4), 3);
  EXPECT_EQ(WrapFloat(5, 0), 5);
  EXPECT_EQ(WrapFloat(9, 4), 1);
}

}  // namespace
