// Sprites made at run time: added from image files (PNG written at test time), strips, indices after
// the game's own, duplicates, merges, alpha from another sprite, assignment and deletion.
#include "assets/sprite_runtime.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/http_client.h"
#include "platform/window/window.h"
#include "core/function_table.h"
#include "core/ref_string.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "assets/asset_files.h"
#include "assets/bitmap32.h"
#include "assets/resource_sprites.h"
#include "assets/sprite.h"
#include "assets/tpage.h"
#include "app/event_passes.h"
#include "tests/assets/asset_test_util.h"
#include "tests/support/builtin_call.h"
#include "tests/support/console_capture.h"

namespace {

std::map<std::string, std::string> g_Files;
bool Reader(const char* name, std::string* bytes) {
  auto it = g_Files.find(name ? name : "");
  if (it == g_Files.end()) return false;
  *bytes = it->second;
  return true;
}

std::string Png(int w, int h, uint32_t (*pixel)(int x, int y)) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = pixel(x, y);
  std::vector<uint8_t> png = assettest::EncodePngArgb(px.data(), w, h);
  return std::string(png.begin(), png.end());
}

class RuntimeSprites : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_SetHeadless(true);
    g_RunnerFlags.noDialogs = true;
    ErrorReport_Reset();
    Sprite_Clear();
    g_Files.clear();
    AssetFile_SetReader(Reader);
    // A strip of columns: red on the left half of each 10-pixel frame, clear elsewhere.
    g_Files["strip.png"] = Png(100, 8, [](int x, int) { return (x % 10) < 5 ? 0xFFFF0000u : 0x00000000u; });
    g_Files["blue.png"] = Png(20, 10, [](int, int y) { return y < 5 ? 0xFF0000FFu : 0x800000FFu; });
    g_Files["HTTP://host/a.png"] = g_Files["blue.png"];
    g_Files["junk.png"] = "not an image at all";
    // The game's own sprites come first.
    for (const char* n : {"spr_player", "spr_wall", "spr_box"}) Sprite_Add(new CSprite(), n);
  }
  void TearDown() override {
    Sprite_Clear();
    AssetFile_SetReader(nullptr);
    ErrorReport_Reset();
  }
};

TEST_F(RuntimeSprites, AddedSpritesFollowTheGamesOwnAndAreNamedByIndex) {
  struct Case {
    const char* file;
    int frames;
    int32_t index, width, count;
  } cases[] = {
      {"strip.png", 10, 3, 10, 10},  // a strip of ten frames
      {"strip.png", 3, 4, 33, 3},    // 100 / 3: the last column is unused
      {"strip.png", 0, 5, 100, 1},   // no count: one frame
      {"missing.png", 1, -1, 0, 0},       {"junk.png", 1, -1, 0, 0},
      {"HTTP://host/a.png", 1, 6, 20, 1},  // the scheme is exact: this is a file name
  };
  for (const Case& c : cases) {
    int32_t before = Sprite_Number();
    int32_t index = Sprite_Add(c.file, c.frames, false, false, false, false, 2, 3);
    EXPECT_EQ(index, c.index) << c.file;
    if (index < 0) {
      EXPECT_EQ(Sprite_Number(), before) << c.file;
      continue;
    }
    CSprite* s = Sprite_Data(index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, c.width) << c.file;
    EXPECT_EQ(s->frameCount, c.count) << c.file;
    EXPECT_EQ(s->xorigin, 2);
    EXPECT_EQ(s->yorigin, 3);
    std::string name = "__newsprite" + std::to_string(index);
    EXPECT_EQ(std::string(Sprite_GetName(index)), name);
    EXPECT_EQ(Sprite_Find(name.c_str()), index);
    EXPECT_EQ(s->frameEntries.size(), size_t(c.count));
  }
  // A web address gives the new, still empty sprite at once; the picture would come with its event
  // (the loopback port refuses, so nothing arrives and no other host is asked).
  int32_t fetched = Sprite_Add("http://127.0.0.1:1/a.png", 1, false, false, false, false, 2, 3);
  EXPECT_EQ(fetched, Sprite_Number() - 1);
  ASSERT_NE(Sprite_Data(fetched), nullptr);
  EXPECT_EQ(Sprite_Data(fetched)->frameCount, 0);
  EXPECT_EQ(std::string(Sprite_GetName(fetched)), "__newsprite" + std::to_string(fetched));
  AsyncRequest_FreeAll();
  Http_Shutdown();
  // Frame 1 of the ten-frame strip starts with its red half.
  CSprite* strip = Sprite_Data(3);
  ASSERT_EQ(strip->frameBitmaps.size(), 10u);
  EXPECT_EQ(strip->frameBitmaps[1]->Pixel(0, 0) >> 24, 0xFFu);
  EXPECT_EQ(strip->frameBitmaps[1]->Pixel(6, 0) >> 24, 0u);
  EXPECT_EQ(strip->bbox[2], 9);  // not transparent: the box is the whole frame
}

// A file no decoder takes ends with the PNG decoder, which says why on the release console: its two
// lines have no line ends of their own.
TEST_F(RuntimeSprites, UndecodableFilesSaySoOnTheReleaseConsole) {
  g_Files["cut.png"] = g_Files["blue.png"].substr(0, g_Files["blue.png"].size() - 20);
  const struct {
    const char* file;
    const char* said;
  } cases[] = {{"junk.png", "Not a PNGReadPNG :: a PNG error occured"},
               {"cut.png", "ReadPNG :: a PNG error occured"}};
  for (const auto& c : cases) {
    CaptureRelease console;
    EXPECT_EQ(Sprite_Add(c.file, 1, false, false, false, false, 0, 0), -1) << c.file;
    EXPECT_EQ(console.Text(), c.said) << c.file;
  }
}

TEST_F(RuntimeSprites, DuplicateMergeAlphaAndAssign) {
  int32_t a = Sprite_Add("strip.png", 10, true, false, false, false, 0, 0);
  int32_t b = Sprite_Add("blue.png", 1, false, false, false, false, 0, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  int32_t copy = Sprite_Duplicate(a);
  ASSERT_EQ(copy, b + 1);
  CSprite* c = Sprite_Data(copy);
  EXPECT_EQ(c->frameCount, 10);
  EXPECT_EQ(c->frameBitmaps[2]->Pixel(1, 1), Sprite_Data(a)->frameBitmaps[2]->Pixel(1, 1));
  EXPECT_NE(c->frameBitmaps[2], Sprite_Data(a)->frameBitmaps[2]);
  EXPECT_EQ(Sprite_Duplicate(99), -1);

  // Merging the 20 x 10 sprite in scales its frame to 10 x 8.
  Sprite_Data(copy)->Merge(Sprite_Data(b));
  EXPECT_EQ(c->frameCount, 11);
  ASSERT_EQ(c->frameBitmaps.size(), 11u);
  EXPECT_EQ(c->frameBitmaps[10]->GetWidth(), 10);
  EXPECT_EQ(c->frameBitmaps[10]->GetHeight(), 8);
  EXPECT_EQ(c->textureIds.size(), 11u);

  // Every frame of the ten-frame sprite takes its alpha from the one frame of the other.
  CBitmap32 expect(*Sprite_Data(a)->frameBitmaps[3]);
  expect.SetAlphaFrom(*Sprite_Data(b)->frameBitmaps[0]);
  Sprite_Data(a)->SetAlphaFromSprite(Sprite_Data(b));
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 10; x++) ASSERT_EQ(Sprite_Data(a)->frameBitmaps[3]->Pixel(x, y), expect.Pixel(x, y));

  // A game-data sprite (frames on shared page entries) refuses to merge and keeps its frames.
  static TPageEntry entry = {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, -1};
  CSprite* game = Sprite_Data(0);
  game->frameCount = 1;
  game->hasFrameEntries = true;
  game->frameEntries = {&entry};
  game->Merge(Sprite_Data(b));
  EXPECT_EQ(game->frameCount, 1);
  EXPECT_NE(LastError().find("sprite_merge() requires the destination sprite to have been duplicated"),
            std::string::npos);
  ErrorReport_Reset();
  c->Merge(game);
  EXPECT_EQ(c->frameCount, 11);
  EXPECT_NE(LastError().find("requires the source sprite"), std::string::npos);
  game->frameEntries.clear();
  game->frameCount = 0;

  EXPECT_TRUE(Sprite_Assign(1, b));
  EXPECT_EQ(Sprite_Data(1)->width, 20);
  EXPECT_EQ(std::string(Sprite_GetName(1)), "spr_wall");
  EXPECT_FALSE(Sprite_Assign(Sprite_Number(), b));
  EXPECT_FALSE(Sprite_Assign(1, 99));
}

// A sprite of its own whose picture has not come yet (a download still on its way) has no frame to
// take alpha into, and that is no error; merging into it still needs frames of its own.
TEST_F(RuntimeSprites, ASpriteWithoutFramesYetTakesNoAlphaAndSaysNothing) {
  Function_FreeTable();
  InitResourceFunctions();
  const int32_t full = Sprite_Add("blue.png", 1, false, false, false, false, 0, 0);
  RValue r =
      CallValue("sprite_add", {Text("http://127.0.0.1:1/a.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
  const int32_t empty = int32_t(r.real);
  ValueRelease(&r);
  AsyncRequest_FreeAll();
  Http_Shutdown();
  ASSERT_NE(Sprite_Data(empty), nullptr);
  ASSERT_EQ(Sprite_Data(empty)->frameCount, 0);
  const struct {
    const char* builtin;
    int32_t to, from;
    const char* error;
  } cases[] = {
      {"sprite_set_alpha_from_sprite", empty, full, ""},
      {"sprite_set_alpha_from_sprite", full, empty, ""},
      {"sprite_merge", empty, full, "sprite_merge() requires the destination sprite to have been duplicated"},
      {"sprite_merge", full, empty, "sprite_merge() requires the source sprite to have been duplicated"},
  };
  for (const auto& c : cases) {
    ErrorReport_Reset();
    RValue done = CallValue(c.builtin, {Num(c.to), Num(c.from)});
    ValueRelease(&done);
    const std::string error = LastError();
    if (*c.error)
      EXPECT_NE(error.find(c.error), std::string::npos) << c.builtin << " " << c.to << ": " << error;
    else
      EXPECT_EQ(error, "") << c.builtin << " " << c.to;
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 0) << c.builtin;
    EXPECT_EQ(Sprite_Data(full)->frameCount, 1) << c.builtin;
  }
  Function_FreeTable();
}

TEST_F(RuntimeSprites, DeletingEmptiesThePositionForGood) {
  int32_t a = Sprite_Add("blue.png", 1, false, false, false, false, 0, 0);
  int32_t n = Sprite_Number();
  EXPECT_TRUE(Sprite_Delete(a));
  EXPECT_FALSE(Sprite_Exists(a));
  EXPECT_EQ(Sprite_Number(), n);
  EXPECT_EQ(Sprite_Find("__newsprite3"), -1);
  EXPECT_FALSE(Sprite_Delete(a));
  EXPECT_EQ(Sprite_Duplicate(a), -1);
  // The next sprite never reuses the position.
  EXPECT_EQ(Sprite_Add("blue.png", 1, false, false, false, false, 0, 0), n);
  // Replacing into the emptied position makes a sprite there.
  EXPECT_TRUE(Sprite_Replace(a, "strip.png", 2, true, false, false, true, 0, 0));
  EXPECT_EQ(Sprite_Data(a)->frameCount, 2);
  EXPECT_FALSE(Sprite_Replace(a, "missing.png", 1, true, false, false, true, 0, 0));
  EXPECT_FALSE(Sprite_Replace(-1, "strip.png", 1, true, false, false, true, 0, 0));
}

}  // namespace

// ---- the sprite built-ins ----

#include "core/function_table.h"
#include "gamedata/game_header.h"
#include "assets/resource_sprites.h"

namespace {

TEST(ResourceSpriteRegistration, CountsByFormatAndLayerMode) {
  struct Case {
    int32_t version;
    bool layer;
    int32_t count;
    const char* present;
    const char* absent;
  } cases[] = {
      {800, false, 45, "sprite_save_strip", "sprite_add_alpha"},
      {800, true, 48, "sprite_get_speed", "sprite_add_alpha"},
      {700, false, 44, "sprite_replace_alpha", "sprite_save_strip"},
  };
  for (const Case& c : cases) {
    Function_FreeTable();
    Resource_RegisterSpriteFunctions(c.version, c.layer);
    EXPECT_EQ(Function_Count(), c.count) << c.version << " " << c.layer;
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(c.present, &index)) << c.present;
    EXPECT_FALSE(Function_Find(c.absent, &index)) << c.absent;
  }
  // The argument lists follow the data format.
  for (int32_t version : {800, 700}) {
    Function_FreeTable();
    Resource_RegisterSpriteFunctions(version, false);
    int32_t index = -1, argc = 0;
    ASSERT_TRUE(Function_Find("sprite_add", &index));
    Function_GetEntry(index, nullptr, nullptr, &argc, nullptr);
    EXPECT_EQ(argc, version == 800 ? 6 : 8);
  }
  Function_FreeTable();
}

TEST(ResourceSpriteRegistration, InitRegistersTheFamiliesInOrder) {
  GameHeader saved = g_GameHeader;
  const struct {
    int version;
    bool layer;
    int32_t count;
  } cases[] = {{800, false, 198}, {800, true, 202}, {700, false, 197}};
  for (const auto& c : cases) {
    g_GameHeader.formatGeneration = c.version;
    g_GameHeader.layerMode = c.layer;
    Function_FreeTable();
    InitResourceFunctions();
    EXPECT_EQ(Function_Count(), c.count) << c.version << " " << c.layer;
    int32_t sprite = -1, path = -1, lookup = -1;
    ASSERT_TRUE(Function_Find("sprite_exists", &sprite));
    ASSERT_TRUE(Function_Find("path_exists", &path));
    ASSERT_TRUE(Function_Find("asset_get_index", &lookup));
    EXPECT_EQ(sprite, 0);
    EXPECT_LT(sprite, path);
    EXPECT_EQ(lookup, c.count - 2);  // then asset_get_type
  }
  Function_FreeTable();
  g_GameHeader = saved;
}

class SpriteBuiltins : public RuntimeSprites {
 protected:
  void SetUp() override {
    RuntimeSprites::SetUp();
    Function_FreeTable();
    Resource_RegisterSpriteFunctions(800, false);
  }
  void TearDown() override {
    Function_FreeTable();
    RuntimeSprites::TearDown();
  }
  // Calls a built-in through the gate; returns its number result (NaN for none).
  static double Call(const char* name, std::vector<RValue> args) {
    RValue r = CallValue(name, std::move(args));
    double out = ValueKind(&r) == VALUE_REAL ? r.real : std::nan("");
    ValueRelease(&r);
    return out;
  }
};

TEST_F(SpriteBuiltins, AddReplaceAndGetters) {
  double a = Call("sprite_add", {Text("blue.png"), Num(1), Num(0), Num(0), Num(4), Num(5)});
  ASSERT_EQ(a, 3);
  EXPECT_FALSE(Sprite_Data(3)->precise);  // the short list leaves precise off
  EXPECT_EQ(Call("sprite_get_width", {Num(a)}), 20);
  EXPECT_EQ(Call("sprite_get_xoffset", {Num(a)}), 4);
  EXPECT_EQ(Call("sprite_get_width", {Num(-1)}), -1);
  EXPECT_EQ(Call("sprite_get_number", {Num(99)}), -1);
  // Eight arguments fit neither list: -1 and nothing changes.
  EXPECT_EQ(
      Call("sprite_replace", {Text("strip.png"), Num(a), Num(2), Num(0), Num(0), Num(0), Num(0), Num(0)}),
      -1);
  EXPECT_EQ(Sprite_Data(3)->width, 20);
  EXPECT_EQ(Call("sprite_replace", {Num(a), Text("strip.png"), Num(2), Num(0), Num(0), Num(0), Num(0)}), 1);
  EXPECT_EQ(Sprite_Data(3)->width, 50);
  EXPECT_TRUE(Sprite_Data(3)->precise);  // the short list turns precise on
  EXPECT_EQ(Call("sprite_delete", {Num(a)}), 1);
  EXPECT_EQ(Call("sprite_delete", {Num(a)}), -1);
  EXPECT_EQ(Call("sprite_exists", {Num(a)}), 0);
}

// A ".json" name that holds no skeleton is read as a picture like any other file: a PNG under that
// name loads, and anything else is refused with the PNG decoder's words, the sprite it would replace
// left as it was.
TEST_F(SpriteBuiltins, AJsonNameWithoutASkeletonIsReadAsAPicture) {
  g_Files["picture.json"] = g_Files["blue.png"];
  g_Files["notes.JSON"] = "{\"bones\": []}";
  const double a = Call("sprite_add", {Text("strip.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
  ASSERT_EQ(a, 3);
  const struct {
    const char* call;
    const char* file;
    double result;
    int32_t width;  // of sprite 3 afterwards, or of the new sprite
    const char* said;
  } cases[] = {
      {"sprite_add", "picture.json", 4, 20, ""},
      {"sprite_add", "notes.JSON", -1, 100, "Not a PNGReadPNG :: a PNG error occured"},
      {"sprite_replace", "notes.JSON", 0, 100, "Not a PNGReadPNG :: a PNG error occured"},
      {"sprite_replace", "picture.json", 1, 20, ""},
  };
  for (const auto& c : cases) {
    CaptureRelease console;
    std::vector<RValue> args = {Text(c.file), Num(1), Num(0), Num(0), Num(0), Num(0)};
    if (std::string(c.call) == "sprite_replace") args.insert(args.begin(), Num(a));
    const double result = Call(c.call, std::move(args));
    EXPECT_EQ(result, c.result) << c.call << " " << c.file;
    EXPECT_EQ(console.Text(), c.said) << c.call << " " << c.file;
    const int32_t shown = result > a ? int32_t(result) : int32_t(a);
    ASSERT_NE(Sprite_Data(shown), nullptr) << c.call << " " << c.file;
    EXPECT_EQ(Sprite_Data(shown)->width, c.width) << c.call << " " << c.file;
  }
  EXPECT_EQ(Sprite_Number(), 5);
}

TEST_F(SpriteBuiltins, CollisionMaskShapesTurnPreciseCollisionOn) {
  g_Files["solid.png"] = Png(9, 9, [](int, int) { return 0xFF00FF00u; });
  double a = Call("sprite_add", {Text("solid.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
  ASSERT_GE(a, 0);
  CSprite* s = Sprite_Data(int32_t(a));
  int32_t box[4] = {0, 0, 8, 8};
  // kind, and whether the frame's corner pixel is solid in the mask made
  struct Case {
    int32_t kind;
    bool corner;
  } cases[] = {{MASK_PRECISE, true}, {MASK_RECTANGLE, true}, {MASK_ELLIPSE, false}, {MASK_DIAMOND, false}};
  for (const Case& c : cases) {
    Call("sprite_set_precise", {Num(a), Num(0)});
    Call("sprite_collision_mask",
         {Num(a), Num(1), Num(BBOX_FULL), Num(0), Num(0), Num(0), Num(0), Num(c.kind), Num(0)});
    // The collision pass only consults the masks of a precise sprite.
    EXPECT_EQ(Call("sprite_get_precise", {Num(a)}), 1) << c.kind;
    EXPECT_EQ(s->PreciseCollisionPoint(0, box, 0, 0, 1, 1, 0, 0, 0), c.corner) << c.kind;
    EXPECT_TRUE(s->PreciseCollisionPoint(0, box, 0, 0, 1, 1, 0, 4, 4)) << c.kind;
  }
}

TEST_F(SpriteBuiltins, CollisionMaskTrimsOwnedEntriesTheSameEveryTime) {
  // Opaque only in columns 2-6 and rows 3-7 of a 10 x 10 frame.
  g_Files["inset.png"] = Png(
      10, 10, [](int x, int y) { return x >= 2 && x <= 6 && y >= 3 && y <= 7 ? 0xFFFF0000u : 0x00000000u; });
  double a = Call("sprite_add", {Text("inset.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
  ASSERT_GE(a, 0);
  CSprite* s = Sprite_Data(int32_t(a));
  ASSERT_TRUE(s->ownsEntries);
  auto fields = [&] {
    const TPageEntry* e = s->FrameEntry(0);
    return std::vector<int32_t>{e->x,       e->y,         e->width,      e->height,        e->xOffset,
                                e->yOffset, e->cropWidth, e->cropHeight, e->originalWidth, e->originalHeight};
  };
  const std::vector<int32_t> trimmed = {2, 3, 5, 5, 2, 3, 5, 5, 10, 10};
  for (int call = 0; call < 3; call++) {
    Call("sprite_collision_mask",
         {Num(a), Num(1), Num(BBOX_AUTOMATIC), Num(0), Num(0), Num(0), Num(0), Num(MASK_PRECISE), Num(0)});
    EXPECT_EQ(fields(), trimmed) << "call " << call;
  }
}

TEST_F(SpriteBuiltins, SavingNeverLeavesTheSaveArea) {
  double a = Call("sprite_add", {Text("blue.png"), Num(1), Num(0), Num(0), Num(0), Num(0)});
  ASSERT_GE(a, 0);
  std::string outside = ::testing::TempDir() + "kq_sprite_save_outside.png";
  std::remove(outside.c_str());
  Call("sprite_save", {Num(a), Num(0), Text(outside.c_str())});
  Call("sprite_save_strip", {Num(a), Text(outside.c_str())});
  Call("sprite_save", {Num(a), Num(0), Text("../../kq_sprite_save_up.png")});
  FILE* f = std::fopen(outside.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

// The playback speed built-ins of the layer mode: a missing sprite is logged by its number, and the
// getters answer -1.
TEST_F(SpriteBuiltins, SpeedOfAMissingSpriteIsLogged) {
  Function_FreeTable();
  Resource_RegisterSpriteFunctions(800, true);
  CaptureConsole console;
  tagIConsole* saved = DebugConsole;
  DebugConsole = &console;
  Call("sprite_set_speed", {Num(99), Num(15), Num(1)});
  double type = Call("sprite_get_speed_type", {Num(98)});
  double speed = Call("sprite_get_speed", {Num(-1)});
  DebugConsole = saved;
  EXPECT_EQ(type, -1);
  EXPECT_EQ(speed, -1);
  EXPECT_EQ(console.writes, (std::vector<std::string>{"Sprite id 99 not found\n", "Sprite id 98 not found\n",
                                                      "Sprite id -1 not found\n"}));
  Call("sprite_set_speed", {Num(0), Num(15), Num(1)});
  EXPECT_EQ(Call("sprite_get_speed", {Num(0)}), 15);
  EXPECT_EQ(Call("sprite_get_speed_type", {Num(0)}), 1);
}

}  // namespace
