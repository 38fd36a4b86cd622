// Skeleton sprites inside a game built with the builder and started headless: the sprite chunk's
// skeleton entry, loading from files (path splitting, the save area first), the frame-to-time table,
// attachment look-up order, copies, the bone maps, the bounds and collision tests, the vertex
// colours, animation events delivered to the owner, the built-ins, and an instance in a room
// animating, colliding and drawn (golden pictures at two frames).
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "gamedata/chunk_check.h"
#include "gamedata/le_bytes.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "world/builtin_variables_services.h"
#include "world/error_report.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/run_room.h"
#include "assets/asset_files.h"
#include "assets/sprite.h"
#include "assets/sprite_runtime.h"
#include "draw/room_draw.h"
#include "draw/skeleton/skeleton.h"
#include "app/room_switch.h"
#include "tests/program_run.h"
#include "tests/skeleton/skeleton_test_data.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tools/gamedata_builder/gamedata_builder.h"
#include "tools/gamedata_builder/texture_packer.h"

#include "gfx_test_util.h"

namespace {

constexpr float kEps = 1e-4f;

// What the hero's two other events saw: event 58 counts, event 59 records the event map.
struct Seen {
  int updates = 0;
  std::vector<std::map<std::string, std::string>> events;
  int eventDataAfter = 0;
};
Seen g_seen;

std::string EntryText(CDS_Map* m, const char* key) {
  RValue k;
  ValueMakeString(&k, key);
  DsMapPair* p = m->Find(&k);
  ValueRelease(&k);
  if (!p) return "<absent>";
  if (ValueKind(&p->value) == VALUE_STRING) return ValueGetString(&p->value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", ValueToReal(&p->value));
  return buf;
}

void kql_Object_oHero_Other_58(CInstance*, CInstance*, RValue*, int, RValue**) { g_seen.updates++; }
void kql_Object_oHero_Other_59(CInstance* self, CInstance*, RValue*, int, RValue**) {
  std::map<std::string, std::string> e;
  CDS_Map* m = DsMapGet(g_BuiltinSeam.eventData);
  if (m)
    for (const char* key : {"name", "track", "integer", "float", "string"}) e[key] = EntryText(m, key);
  e["map"] = std::to_string(g_BuiltinSeam.eventData);
  e["tested"] = Geometry_CollisionInstance() == self ? "self"
                : Geometry_CollisionInstance()       ? "other"
                                                     : "none";
  g_seen.events.push_back(e);
}
const CompiledScriptEntry kTable[] = {{"kql_Object_oHero_Other_58", kql_Object_oHero_Other_58},
                                      {"kql_Object_oHero_Other_59", kql_Object_oHero_Other_59}};

// The hero's page: each region a colour of its own with a darker band along its top edge (the arm's
// region is stored turned, so its band runs down the packed rectangle's right side).
std::vector<uint8_t> HeroPage() {
  Picture p;
  p.width = p.height = 64;
  p.pixels.assign(64 * 64, 0);
  auto fill = [&](int x0, int y0, int w, int h, uint32_t c, uint32_t band, bool turned) {
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) {
        bool edge = turned ? x >= x0 + w - 2 : y < y0 + 3;
        p.pixels[size_t(y) * 64 + size_t(x)] = edge ? band : c;
      }
  };
  fill(0, 0, 16, 32, 0xFFE0A040u, 0xFF604010u, false);   // torso
  fill(16, 0, 16, 32, 0xFFD03030u, 0xFF601010u, false);  // torso-red
  fill(32, 0, 16, 16, 0xFFB0B0B0u, 0xFF404040u, false);  // helmet
  fill(48, 0, 8, 16, 0xFF4060E0u, 0xFF102060u, true);    // arm (turned)
  std::vector<uint8_t> png;
  std::string error;
  Picture_EncodePng(p, &png, &error);
  return png;
}

Picture Solid(int32_t w, int32_t h, uint32_t colour) {
  Picture p;
  p.width = w, p.height = h;
  p.pixels.assign(size_t(w) * size_t(h), colour);
  return p;
}

GameDescription HeroGame() {
  GameDescription g;
  g.header.gameName = "skeletontest";
  g.header.width = 240;
  g.header.height = 160;
  SpriteDescription hero;
  hero.name = "sHero";
  hero.skeletonJson = SkeletonTestFile("hero.json");
  hero.skeletonAtlas = SkeletonTestFile("hero.atlas");
  hero.skeletonPage = HeroPage();
  hero.skeletonPageWidth = hero.skeletonPageHeight = 64;
  hero.width = 64, hero.height = 80;
  hero.precise = true;
  SpriteDescription block;
  block.name = "sBlock";
  block.frames = {Solid(16, 16, 0xFF80C040u)};
  block.originX = block.originY = 8;
  block.precise = true;
  g.sprites = {hero, block};
  ObjectDescription o;
  o.name = "oHero";
  o.sprite = 0;
  for (int32_t sub : {58, 59}) {
    EventDescription e;
    e.kind = 7;
    e.sub = sub;
    e.code = "kql_Object_oHero_Other_" + std::to_string(sub);
    o.events.push_back(e);
  }
  ObjectDescription b;
  b.name = "oBlock";
  b.sprite = 1;
  g.objects = {o, b};
  RoomDescription room;
  room.name = "rSkeleton";
  room.width = 240;
  room.height = 160;
  room.colour = 0x00302418;
  InstanceDescription h, k;
  h.object = "oHero", h.x = 80, h.y = 120, h.id = 100001;
  k.object = "oBlock", k.x = 180, k.y = 100, k.id = 100002;
  room.instances = {h, k};
  g.rooms = {room};
  return g;
}

double CallR(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
  RValue r = kqtest::CallValue(name, std::move(args), self);
  double d = ValueKind(&r) == VALUE_STRING ? 0 : ValueToReal(&r);
  ValueRelease(&r);
  return d;
}

CInstance* ById(int32_t id) {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next)
    if (i->id == id) return i;
  return nullptr;
}

class SkeletonGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> manifest;
    for (const CompiledScriptEntry& e : kTable) manifest.push_back(e.name);
    ok = BuiltGame_Start(HeroGame(), &error, manifest, kTable, 2);
  }
  static void TearDownTestSuite() {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    BuiltGame_Stop();
  }
  void SetUp() override {
    ASSERT_TRUE(ok) << error;
    sprite = Skeleton_SpriteOf(Sprite_Data(0));
    ASSERT_TRUE(sprite);
    Skeleton_SetGameSpeedForTests(30);
    g_seen = Seen();
  }
  void TearDown() override {
    Skeleton_SetGameSpeedForTests(0);
    Skeleton_SetDrawHooks(nullptr, nullptr);
  }
  static void DrawFrame() {
    if (g_D3D.sceneDepth > 0) End_Frame(false);
    Start_Frame();
    DrawRoom();
    GraphicsFlush();
  }
  static double TrackTime(CSkeletonInstance* si) {
    return SkelAnimationState_GetCurrent(si->state(), 0)->time;
  }
  static bool ok;
  static std::string error;
  CSkeletonSprite* sprite = nullptr;
};
bool SkeletonGame::ok = false;
std::string SkeletonGame::error;

TEST_F(SkeletonGame, SpriteChunkEntryLoadsAsASkeletonSpriteWithItsLists) {
  CSprite* s = Sprite_Data(0);
  EXPECT_EQ(s->kind, SPRITE_SKELETON);
  EXPECT_EQ(s->frameCount, kSkeletonSpriteFrames);
  ASSERT_TRUE(sprite->IsValid());
  // Every page shows the stored image at the stored size.
  const SkelAtlasPage* page = sprite->model->atlas->pages[0].get();
  EXPECT_EQ(page->width, 64);
  EXPECT_GE(page->rendererObject, 0);

  int32_t list = DsListCreate();
  CallR("skeleton_animation_list", {kqtest::Num(0), kqtest::Num(list)});
  CallR("skeleton_skin_list", {kqtest::Num(0), kqtest::Num(list)});
  CallR("skeleton_slot_data", {kqtest::Num(0), kqtest::Num(list)});
  CDS_List* l = DsListGet(list);
  ASSERT_EQ(l->Size(), 2 + 3 + 3);
  const char* names[] = {"walk", "jump", "default", "red", "blue"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(ValueGetString(l->GetItem(i)), names[i]);
  const char* attachments[] = {"hitbox", "torso", "arm"};
  for (int i = 0; i < 3; i++) {
    CDS_Map* m = DsMapGet(int32_t(ValueToReal(l->GetItem(5 + i))));
    ASSERT_TRUE(m);
    EXPECT_EQ(EntryText(m, "attachment"), attachments[i]);
  }
  EXPECT_EQ(EntryText(DsMapGet(int32_t(ValueToReal(l->GetItem(6)))), "bone"), "body");
  // A bitmap sprite is refused by name.
  CallR("skeleton_animation_list", {kqtest::Num(1), kqtest::Num(list)});
  EXPECT_NE(kqtest::LastError().find("skeleton_animation_list: Sprite is not a Skeleton"), std::string::npos);
}

TEST_F(SkeletonGame, DamagedBlocksAreRefusedWithAReason) {
  std::string json = SkeletonTestFile("hero.json"), atlas = SkeletonTestFile("hero.atlas");
  auto block = [&](std::string j, std::string a) {
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(j.data()), j.size());
    Skeleton_Scramble(reinterpret_cast<uint8_t*>(a.data()), a.size());
    return j + a;
  };
  struct Case {
    std::string json, atlas;
    const char* reason;
  } cases[] = {
      {json, "hero.png\nsize: 64, 64\ntorso\n  xy: 60, 0\n  size: 16, 32\n", "outside its page"},
      {json, "../hero.png\nsize: 64, 64\n", "bare file name"},
      {json.substr(0, json.size() / 2), atlas, "ends early"},
      {R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "nobody"}]})", atlas,
       "does not exist"},
  };
  const std::vector<uint8_t> page = HeroPage();
  for (const Case& c : cases) {
    std::string b = block(c.json, c.atlas) + std::string(page.begin(), page.end());
    CSkeletonSprite s;
    // A skeleton of the game data is refused without a word on any console.
    kqtest::CaptureConsole release, error;
    tagIConsole* savedRelease = ReleaseConsole;
    tagIConsole* savedError = ErrorConsole;
    ReleaseConsole = &release;
    ErrorConsole = &error;
    EXPECT_FALSE(s.LoadFromMemory(reinterpret_cast<const uint8_t*>(b.data()), uint32_t(c.json.size()),
                                  uint32_t(c.atlas.size()), uint32_t(page.size()), 64, 64));
    ReleaseConsole = savedRelease;
    ErrorConsole = savedError;
    EXPECT_EQ(release.text + error.text, "") << c.reason;
    EXPECT_FALSE(s.IsValid());
    EXPECT_NE(s.error.find(c.reason), std::string::npos) << s.error;
  }
  CSkeletonSprite s;
  EXPECT_FALSE(s.LoadFromMemory(reinterpret_cast<const uint8_t*>(json.data()), 1u << 30, 0, 0, 64, 64));
  EXPECT_NE(s.error, "");
}

TEST_F(SkeletonGame, LoadingFromFilesSplitsThePathAndReadsTheSaveAreaFirst) {
  static std::vector<std::string> asked;
  asked.clear();
  AssetFile_SetReader([](const char* name, std::string* bytes) {
    asked.push_back(name);
    std::string n = name;
    std::string base = n.substr(n.find_last_of("/\\") == std::string::npos ? 0 : n.find_last_of("/\\") + 1);
    if (base.size() > 6 && base.substr(base.size() - 6) == ".atlas")
      return *bytes = SkeletonTestFile("hero.atlas"), true;
    if (base.size() > 5 && base.substr(base.size() - 5) == ".json")
      return *bytes = SkeletonTestFile("hero.json"), true;
    return false;
  });
  struct Case {
    const char* path;
    const char* atlas;
  } cases[] = {{"dir/hero.json", "dir/hero.atlas"},
               {"dir/hero.big.json", "dir/hero.big.atlas"},
               {"a\\b/c\\hero.json", "a\\b/c\\hero.atlas"},
               {"dir/hero", "dir/hero.atlas"},
               {"hero.json", "hero.atlas"}};
  for (const Case& c : cases) {
    asked.clear();
    CSkeletonSprite s;
    EXPECT_TRUE(s.LoadFromFile(c.path)) << c.path << ": " << s.error;
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(asked[0], c.atlas);
    // The page image by its bare name, never inside the skeleton's folder.
    EXPECT_EQ(asked[2], "hero.png");
  }
  AssetFile_SetReader(nullptr);
}

TEST_F(SkeletonGame, FramesTurnIntoTimeAtTheGameSpeed) {
  CSkeletonInstance si(sprite);
  ASSERT_EQ(si.GetAnimationName(0), "walk");
  EXPECT_EQ(si.GetFrameCount(0), 30);  // 1 s at 30 frames a second
  struct Step {
    int32_t frame;
    double time;  // the track time after posing at it
  } steps[] = {{0, 0},          {1, 1 / 30.0},  {2, 2 / 30.0},   {29, 29 / 30.0}, {0, 30 / 30.0},
               {10, 40 / 30.0}, {9, 39 / 30.0}, {10, 40 / 30.0}, {3, 33 / 30.0},  {31, 31 / 30.0}};
  for (const Step& s : steps) {
    si.Pose(s.frame, 0, 0, 1, 1, 0, nullptr);
    EXPECT_NEAR(TrackTime(&si), s.time, 1e-5) << "frame " << s.frame;
  }
  EXPECT_NEAR(si.GetFrame(0), 1, 1e-3);
  // 45 wraps to 15 frames: half a second; the next pose happens even at the same frame.
  si.SetFrame(0, 45);
  EXPECT_NEAR(TrackTime(&si), 0.5, 1e-6);
  EXPECT_TRUE(si.timeChanged);
  si.Pose(31, 0, 0, 1, 1, 0, nullptr);
  EXPECT_FALSE(si.timeChanged);
  EXPECT_EQ(si.GetFrames("jump"), 15);
  EXPECT_FLOAT_EQ(si.GetDuration("walk"), 1.0f);
  EXPECT_EQ(si.GetFrames("nothing"), 0);
  // A negative x scale flips the skeleton and keeps the root's scale positive.
  si.Pose(31, 0, 0, -2, 1, 0, nullptr);
  EXPECT_TRUE(si.skeleton()->flipX);
  EXPECT_FLOAT_EQ(si.skeleton()->Root()->scaleX, 2);
}

TEST_F(SkeletonGame, AttachmentLookUpOrderSkinsThenOtherSkinsThenCreated) {
  CSkeletonInstance si(sprite);
  si.SetSkin("red");
  EXPECT_EQ(si.GetSkinName(), "red");
  // The red skin's own torso (its region is torso-red).
  auto region = [&]() {
    auto* a = static_cast<SkelRegionAttachment*>(SkelSkeleton_FindSlot(si.skeleton(), "torso")->attachment);
    return a ? a->region->name : std::string("(none)");
  };
  EXPECT_EQ(region(), "torso-red");
  si.SetAttachment("torso", nullptr, false);
  EXPECT_EQ(si.GetAttachmentName("torso"), "");
  si.SetAttachment("torso", "torso", false);
  EXPECT_EQ(region(), "torso-red");  // the current skin before the others
  si.SetAttachment("torso", "helmet", false);
  EXPECT_EQ(si.GetAttachmentName("torso"), "helmet");  // only the blue skin has it
  // Attachments made from a sprite frame: found only when no skin has the name.
  CSprite* block = Sprite_Data(1);
  si.CreateAttachment("helmet", block, 0, 0, 0, 1, 1, 0);
  si.CreateAttachment("patch", block, 0, 0, 0, 2, 1, 90);
  si.SetAttachment("torso", "helmet", false);
  EXPECT_EQ(region(), "helmet");  // the blue skin's, not the created one
  si.SetAttachment("torso", "helmet", true);
  EXPECT_EQ(static_cast<SkelRegionAttachment*>(SkelSkeleton_FindSlot(si.skeleton(), "torso")->attachment)
                ->region->page->name,
            "sBlock");
  si.SetAttachment("torso", "patch", false);
  EXPECT_EQ(si.GetAttachmentName("torso"), "patch");
  EXPECT_STREQ(si.FindAttachment("arm", "patch"), "patch");
  EXPECT_EQ(si.FindAttachment("arm", "nothing"), nullptr);
  si.SetAttachment("torso", "nothing", false);  // found nowhere: kept
  EXPECT_EQ(si.GetAttachmentName("torso"), "patch");

  // A copy shows the same: animation, skin, attachments (created ones made again), mixes.
  si.SetAnimation("jump");
  si.SetMix("jump", "walk", 0.25f);
  si.drawCollision = true;
  si.Pose(7, 30, 40, 1, 1, 0, nullptr);
  CSkeletonInstance copy(nullptr);
  copy.CopyFrom(&si);
  EXPECT_EQ(copy.GetAnimationName(0), "jump");
  EXPECT_EQ(copy.GetSkinName(), "red");
  for (const char* slot : {"hitbox", "torso", "arm"})
    EXPECT_EQ(copy.GetAttachmentName(slot), si.GetAttachmentName(slot));
  EXPECT_EQ(copy.state()->data->mixes.size(), 1u);
  EXPECT_TRUE(copy.drawCollision);
  EXPECT_EQ(copy.lastFrame, 7);
  EXPECT_FLOAT_EQ(copy.skeleton()->x, 30);
  EXPECT_NEAR(copy.skeleton()->bones[1].worldX, si.skeleton()->bones[1].worldX, kEps);
}

TEST_F(SkeletonGame, BoneMapsKeepExistingKeysAndSetupChangesReachEveryInstance) {
  CSkeletonInstance a(sprite), b(sprite);
  int32_t map = DsMapCreate();
  EXPECT_TRUE(a.GetBoneData("root", map));
  EXPECT_EQ(EntryText(DsMapGet(map), "parent"), "<absent>");
  EXPECT_TRUE(a.GetBoneData("arm", map));
  EXPECT_EQ(EntryText(DsMapGet(map), "x"), "0");  // the root's keys were there first and stay
  EXPECT_EQ(EntryText(DsMapGet(map), "parent"), "body");
  int32_t map2 = DsMapCreate();
  EXPECT_TRUE(a.GetBoneData("arm", map2));
  EXPECT_EQ(EntryText(DsMapGet(map2), "parent"), "body");
  EXPECT_EQ(EntryText(DsMapGet(map2), "x"), "30");
  EXPECT_FALSE(a.GetBoneData("nobody", map2));
  EXPECT_FALSE(a.GetBoneState("arm", 999999));
  float before = b.skeleton()->bones[2].data->x;
  int32_t set = DsMapCreate();
  DsMapAddDouble(set, "x", 31);
  EXPECT_TRUE(a.SetBoneData("arm", set));
  EXPECT_FLOAT_EQ(b.skeleton()->bones[2].data->x, 31);
  int32_t state = DsMapCreate();
  DsMapAddDouble(state, "angle", 12);
  EXPECT_TRUE(b.SetBoneState("body", state));
  EXPECT_FLOAT_EQ(b.skeleton()->bones[1].rotation, 12);
  EXPECT_TRUE(b.GetBoneState("body", state));
  EXPECT_EQ(EntryText(DsMapGet(state), "worldSignX"), "1");
  // Put the sprite's setup back for the other tests.
  int32_t back = DsMapCreate();
  DsMapAddDouble(back, "x", before);
  a.SetBoneData("arm", back);
  for (int32_t m : {map, map2, set, state, back}) DsMapDestroy(m);
}

TEST_F(SkeletonGame, BoundsAndCollisionTests) {
  CSkeletonInstance si(sprite);
  // Never posed: no box yet (the instance's sprite box stands in); once posed, the polygons' box.
  int32_t box[4];
  EXPECT_FALSE(si.GetBoundingBox(box, 0, 100, 100, 1, 1, 0));
  si.Pose(0, 0, 0, 1, 1, 0, nullptr);
  ASSERT_TRUE(si.GetBoundingBox(box, 0, 100, 100, 1, 1, 0));
  // The hitbox square runs 16 either side of the root and 64 up from it (y down on screen).
  EXPECT_EQ(box[0], 84);
  EXPECT_EQ(box[1], 36);
  EXPECT_EQ(box[2], 116);
  EXPECT_EQ(box[3], 100);
  EXPECT_EQ(si.GetNumBounds(), 1);
  std::string name;
  int32_t count = 0;
  std::vector<float> points;
  EXPECT_TRUE(si.GetBounds(0, &name, &count, &points));
  EXPECT_EQ(name, "hitbox");
  EXPECT_EQ(count, 4);
  EXPECT_FALSE(si.GetBounds(1, &name, &count, &points));
  EXPECT_TRUE(si.GetBounds(0, nullptr, nullptr, nullptr));

  EXPECT_TRUE(si.CollidePoint(0, 100, 100, 1, 1, 0, 100, 80));
  EXPECT_FALSE(si.CollidePoint(0, 100, 100, 1, 1, 0, 100, 110));
  EXPECT_TRUE(si.CollideLine(0, 100, 100, 1, 1, 0, 0, 50, 200, 50));
  EXPECT_FALSE(si.CollideLine(0, 100, 100, 1, 1, 0, 90, 50, 110, 60));  // wholly inside: no edge crossed
  // A rectangle around the whole skeleton touches no edge: no collision.
  EXPECT_FALSE(si.CollideRectangle(0, 100, 100, 1, 1, 0, 80, 0, 400, 104));
  EXPECT_TRUE(si.CollideRectangle(0, 100, 100, 1, 1, 0, 110, 40, 140, 60));
  const int32_t ellipse[4] = {110, 40, 140, 60}, far[4] = {150, 40, 180, 60};
  EXPECT_TRUE(si.CollideEllipse(0, 100, 100, 1, 1, 0, ellipse));
  EXPECT_FALSE(si.CollideEllipse(0, 100, 100, 1, 1, 0, far));
  // Turned by 90 degrees the square lies along -x of the root (the rotated local box check).
  const int32_t right[4] = {50, 90, 80, 110};
  EXPECT_TRUE(si.CollideEllipse(0, 100, 100, 1, 1, 90, right));
  EXPECT_FALSE(si.CollideEllipse(0, 100, 100, 1, 1, 0.00005f, right));
  EXPECT_FALSE(si.CollideEllipse(0, 100, 100, 0, 1, 90, right));  // a zero scale hits nothing

  // Against a 16 x 16 sprite centred on (120, 60): overlapping on x 112..116.
  const int32_t blockBox[4] = {112, 52, 127, 67};
  EXPECT_TRUE(si.CollideSprite(0, 100, 100, 1, 1, 0, Sprite_Data(1), blockBox, -1, 120, 60, 1, 1, 0));
  const int32_t apart[4] = {132, 52, 147, 67};
  EXPECT_FALSE(si.CollideSprite(0, 100, 100, 1, 1, 0, Sprite_Data(1), apart, 0, 140, 60, 1, 1, 0));

  // Two skeletons: one inside the other does not collide; crossing edges do.
  CSkeletonInstance small(sprite);
  EXPECT_FALSE(si.CollideInstance(0, 100, 100, 1, 1, 0, &small, 0, 100, 90, 0.5f, 0.5f, 0));
  EXPECT_TRUE(si.CollideInstance(0, 100, 100, 1, 1, 0, &small, 0, 110, 90, 0.5f, 0.5f, 0));
}

TEST_F(SkeletonGame, VertexColoursRegionQuadsAndMeshTriangles) {
  static std::vector<VertexPCT> verts;
  static std::vector<uint8_t> storage;
  verts.clear();
  Skeleton_SetDrawHooks(
      [](int kind, CD3DTexture*, uint32_t format, int n) -> uint8_t* {
        EXPECT_EQ(kind, 4);
        EXPECT_EQ(format, 24u);
        storage.assign(size_t(n) * 24, 0);
        verts.resize(verts.size() + size_t(n));
        return reinterpret_cast<uint8_t*>(&verts[verts.size() - size_t(n)]);
      },
      nullptr);
  CSkeletonInstance si(sprite);
  si.Pose(0, 50, 50, 1, 1, 0, nullptr);
  SkelSkeleton_FindSlot(si.skeleton(), "arm")->a = 0.5f;
  CSkeletonSprite::DrawSkeleton(si.skeleton(), 255, 0.5f);
  // The hitbox slot shows a bounding box (skipped), the torso a region (6), the arm a mesh (6).
  ASSERT_EQ(verts.size(), 12u);
  EXPECT_EQ(verts[0].colour, 0x7FFF0000u);  // red 255, alpha 0.5 x 255 truncated
  EXPECT_EQ(verts[6].colour, 0x3FFF0000u);  // the arm slot's own alpha 0.5 as well: 63.75 truncated
  // The region's triangles are (c2, c3, c4) and (c4, c1, c2).
  float c[8];
  SkelSlot* torso = SkelSkeleton_FindSlot(si.skeleton(), "torso");
  SkelRegionAttachment_ComputeWorldVertices(static_cast<SkelRegionAttachment*>(torso->attachment),
                                            torso->bone, c);
  const int corners[6] = {1, 2, 3, 3, 0, 1};
  for (int k = 0; k < 6; k++) {
    EXPECT_NEAR(verts[size_t(k)].x, c[corners[k] * 2], kEps);
    EXPECT_NEAR(verts[size_t(k)].y, c[corners[k] * 2 + 1], kEps);
  }
  // Any alpha a script passes keeps the low byte of its truncated channel, far outside the int range
  // too; NaN gives 0.
  const struct {
    float alpha;
    uint32_t byte;
  } alphas[] = {{2, 0xFE}, {-3, 0x03}, {1e9f, 0x00}, {-1e12f, 0x00}, {NAN, 0x00}};
  for (const auto& a : alphas) {
    verts.clear();
    CSkeletonSprite::DrawSkeleton(si.skeleton(), 255, a.alpha);
    ASSERT_EQ(verts.size(), 12u);
    EXPECT_EQ(verts[0].colour, a.byte << 24 | 0xFF0000u) << a.alpha;
  }
}

TEST_F(SkeletonGame, InstanceInARoomAnimatesFiresEventsCollidesAndIsDrawn) {
  CInstance* hero = ById(100001);
  CInstance* block = ById(100002);
  ASSERT_TRUE(hero && block);
  EXPECT_EQ(CallR("skeleton_animation_set", {kqtest::Text("walk")}, hero), 1);
  EXPECT_EQ(CallR("skeleton_animation_set", {kqtest::Text("walk")}, block), 0);
  // Without a skeleton the measures read 0 and the setters -1.
  struct NoSkeleton {
    const char* name;
    std::vector<RValue> args;
    double result;
  };
  for (const NoSkeleton& c :
       std::vector<NoSkeleton>{{"skeleton_animation_get_duration", {kqtest::Text("walk")}, 0},
                               {"skeleton_animation_get_frames", {kqtest::Text("walk")}, 0},
                               {"skeleton_animation_get_frame", {kqtest::Num(0)}, 0},
                               {"skeleton_get_num_bounds", {}, 0},
                               {"skeleton_animation_clear", {kqtest::Num(0)}, -1},
                               {"skeleton_skin_set", {kqtest::Text("blue"), kqtest::Num(0)}, -1}})
    EXPECT_EQ(CallR(c.name, c.args, block), c.result) << c.name;
  EXPECT_EQ(hero->GetImageNumber(), 30);
  std::vector<std::string> goldens;
  for (int frame = 0; frame <= 16; frame++) {
    hero->image_index = float(frame);
    DrawFrame();
    if (frame == 0 || frame == 15)
      goldens.push_back(
          gfxtest::MatchBackBufferGolden(g_D3D.device, "skeleton_room_frame_" + std::to_string(frame)));
  }
  for (const std::string& g : goldens) EXPECT_EQ(g, "");
  EXPECT_EQ(g_seen.updates, 17);
  // The shout key at 0.25 s (frame 7.5) and the footstep key at 0.5 s (frame 15), in order.
  ASSERT_EQ(g_seen.events.size(), 2u);
  EXPECT_EQ(g_seen.events[0]["name"], "shout");
  EXPECT_EQ(g_seen.events[0]["string"], "hey");
  EXPECT_EQ(g_seen.events[1]["name"], "footstep");
  EXPECT_EQ(g_seen.events[1]["integer"], "3");
  EXPECT_EQ(g_seen.events[1]["track"], "0");
  // The map lives only for the event.
  int32_t map = std::stoi(g_seen.events[1]["map"]);
  EXPECT_EQ(DsMapGet(map), nullptr);
  EXPECT_EQ(g_BuiltinSeam.eventData, -1);
  // Playing back over the footstep key fires it again.
  hero->image_index = 14;
  DrawFrame();
  ASSERT_EQ(g_seen.events.size(), 3u);
  EXPECT_EQ(g_seen.events[2]["name"], "footstep");

  // Collisions through the hitbox: a point inside, the block moved onto it and away.
  EXPECT_TRUE(Instance_CollisionPoint(hero, 80, 100, true));
  EXPECT_FALSE(Instance_CollisionPoint(hero, 80, 130, true));
  block->SetPosition(100, 100);
  EXPECT_TRUE(Collision_Instance(block, hero, true));
  EXPECT_TRUE(Collision_Instance(hero, block, true));
  block->SetPosition(180, 100);
  EXPECT_FALSE(Collision_Instance(hero, block, true));
  EXPECT_EQ(hero->bbox[0], 64);
  EXPECT_EQ(hero->bbox[2], 96);

  // The built-ins over the instance.
  EXPECT_EQ(CallR("skeleton_get_num_bounds", {}, hero), 1);
  EXPECT_EQ(CallR("skeleton_skin_set", {kqtest::Text("blue"), kqtest::Num(0)}, hero), 1);
  RValue skin = kqtest::CallValue("skeleton_skin_get", {kqtest::Num(0), kqtest::Num(0)}, hero);
  EXPECT_STREQ(ValueGetString(&skin), "blue");
  ValueRelease(&skin);
  EXPECT_EQ(CallR("skeleton_attachment_set", {kqtest::Text("torso"), kqtest::Num(1)}, hero), 1);
  RValue att = kqtest::CallValue("skeleton_attachment_get", {kqtest::Text("torso"), kqtest::Num(0)}, hero);
  EXPECT_STREQ(ValueGetString(&att), "sBlock");
  ValueRelease(&att);
  // A sprite change drops the skeleton state; the bitmap sprite has none.
  hero->SetSpriteIndex(1);
  EXPECT_EQ(hero->skeletonInstance, nullptr);
  EXPECT_EQ(hero->GetImageNumber(), 1);
  hero->SetSpriteIndex(0);
}

TEST_F(SkeletonGame, CollisionTestsPoseWithTheInstanceUnderTestReceivingItsEvents) {
  CInstance* hero = ById(100001);
  CInstance* block = ById(100002);
  ASSERT_TRUE(hero && block);
  EXPECT_EQ(CallR("skeleton_animation_set", {kqtest::Text("walk")}, hero), 1);
  hero->image_index = 0;
  DrawFrame();
  g_seen = Seen();
  // A test poses the skeleton from frame 0 to 16: both keys are crossed and reach the hero, with
  // the hero as the current collision instance; no animation-update event (that is the drawing's).
  hero->image_index = 16;
  EXPECT_TRUE(Instance_CollisionPoint(hero, 80, 100, true));
  EXPECT_EQ(Geometry_CollisionInstance(), nullptr);
  ASSERT_EQ(g_seen.events.size(), 2u);
  EXPECT_EQ(g_seen.events[0]["name"], "shout");
  EXPECT_EQ(g_seen.events[1]["name"], "footstep");
  EXPECT_EQ(g_seen.events[1]["tested"], "self");
  EXPECT_EQ(g_seen.updates, 0);
  // Drawn at the same frame afterwards: posed already, so nothing fires twice.
  DrawFrame();
  EXPECT_EQ(g_seen.events.size(), 2u);
  EXPECT_EQ(g_seen.updates, 1);
  // Tested from the other side (the block against the hero) the hero still receives its own keys.
  hero->image_index = 14;
  block->SetPosition(80, 100);
  EXPECT_TRUE(Collision_Instance(block, hero, true));
  ASSERT_EQ(g_seen.events.size(), 3u);
  EXPECT_EQ(g_seen.events[2]["name"], "footstep");
  EXPECT_EQ(g_seen.events[2]["tested"], "self");
  block->SetPosition(180, 100);
}

TEST_F(SkeletonGame, SpriteReplaceTakesASkeletonFileAndInstancesFollow) {
  AssetFile_SetReader([](const char* name, std::string* bytes) {
    std::string n = name;
    if (n == "dir/hero.atlas") return *bytes = SkeletonTestFile("hero.atlas"), true;
    if (n == "dir/hero.json") return *bytes = SkeletonTestFile("hero.json"), true;
    if (n == "dir/bad.atlas") return *bytes = SkeletonTestFile("hero.atlas"), true;
    if (n == "dir/bad.json")
      return *bytes = "{\"bones\": [{\"name\": \"root\", \"parent\": \"nobody\"}]}", true;
    return false;
  });
  CInstance* block = ById(100002);
  ASSERT_TRUE(block);
  int32_t index = Sprite_New();
  ASSERT_GE(index, 0);
  std::string name = Sprite_Data(index)->name;
  ASSERT_TRUE(Sprite_Replace(index, "dir/hero.json", 1, false, false, false, false, 3, 4));
  CSprite* s = Sprite_Data(index);
  EXPECT_EQ(s->kind, SPRITE_SKELETON);
  EXPECT_EQ(s->frameCount, kSkeletonSpriteFrames);
  EXPECT_EQ(s->name, name);
  EXPECT_EQ(s->xorigin, 3);
  CSkeletonSprite* first = Skeleton_SpriteOf(s);
  ASSERT_TRUE(first);

  block->SetSpriteIndex(index);
  CSkeletonInstance* si = Skeleton_GetInstance(block);
  ASSERT_TRUE(si);
  EXPECT_EQ(si->model(), first->model.get());
  // Replaced again: the instance's state is made anew from the new skeleton at its next use.
  ASSERT_TRUE(Sprite_Replace(index, "dir/hero.json", 1, false, false, false, false, 0, 0));
  CSkeletonSprite* second = Skeleton_SpriteOf(Sprite_Data(index));
  ASSERT_TRUE(second);
  si = Skeleton_GetInstance(block);
  ASSERT_TRUE(si);
  EXPECT_EQ(si->model(), second->model.get());
  // A skeleton the runtime refuses changes nothing.
  EXPECT_FALSE(Sprite_Replace(index, "dir/bad.json", 1, false, false, false, false, 0, 0));
  EXPECT_EQ(Skeleton_SpriteOf(Sprite_Data(index)), second);
  EXPECT_EQ(Skeleton_GetInstance(block), si);
  block->SetSpriteIndex(1);
  EXPECT_EQ(block->skeletonInstance, nullptr);
  Sprite_Delete(index);
  AssetFile_SetReader(nullptr);
}

// An animation the skeleton lacks is named on the release console by the two measures, which read 0;
// a sprite without page entries (a skeleton sprite) cannot lend a frame to an attachment, which the
// error console says and nothing is made.
TEST_F(SkeletonGame, UnknownAnimationsAndUnfitAttachmentSpritesAreNamedOnTheirConsoles) {
  CInstance* hero = ById(100001);
  ASSERT_TRUE(hero);
  ASSERT_EQ(CallR("skeleton_animation_set", {kqtest::Text("walk")}, hero), 1);
  struct Case {
    const char* name;
    std::vector<RValue> args;
    double result;
    const char* release;
    const char* error;
  };
  for (const Case& c :
       std::vector<Case>{{"skeleton_animation_get_frames",
                          {kqtest::Text("fly")},
                          0,
                          "WARNING: Could not find animation \"fly\"\n",
                          ""},
                         {"skeleton_animation_get_duration",
                          {kqtest::Text("")},
                          0,
                          "WARNING: Could not find animation \"\"\n",
                          ""},
                         {"skeleton_attachment_create",
                          {kqtest::Text("cape"), kqtest::Num(0), kqtest::Num(0), kqtest::Num(0),
                           kqtest::Num(0), kqtest::Num(1), kqtest::Num(1), kqtest::Num(0)},
                          1,
                          "",
                          "ERROR: Sprite 'sHero' is not valid for use as an attachment\n"}}) {
    kqtest::CaptureConsole release, error;
    tagIConsole* savedRelease = ReleaseConsole;
    tagIConsole* savedError = ErrorConsole;
    ReleaseConsole = &release;
    ErrorConsole = &error;
    double r = CallR(c.name, c.args, hero);
    ReleaseConsole = savedRelease;
    ErrorConsole = savedError;
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(release.text, c.release) << c.name;
    EXPECT_EQ(error.text, c.error) << c.name;
  }
  auto* si = static_cast<CSkeletonInstance*>(hero->skeletonInstance);
  ASSERT_TRUE(si);
  EXPECT_EQ(si->FindAttachment("torso", "cape"), nullptr);
}

// Animations, skins, slots, attachments and bones the skeleton lacks, and a map that does not exist,
// change nothing and say nothing; the bone built-ins answer 0.
TEST_F(SkeletonGame, UnknownNamesAndMissingMapsChangeNothingSilently) {
  CInstance* hero = ById(100001);
  ASSERT_TRUE(hero);
  ASSERT_EQ(CallR("skeleton_animation_set", {kqtest::Text("walk")}, hero), 1);
  auto text = [&](const char* name, std::vector<RValue> args) {
    RValue r = kqtest::CallValue(name, std::move(args), hero);
    std::string s = ValueKind(&r) == VALUE_STRING ? ValueGetString(&r) : "<not text>";
    ValueRelease(&r);
    return s;
  };
  auto state = [&]() {
    return text("skeleton_animation_get", {}) + "|" + text("skeleton_animation_get", {kqtest::Num(1)}) + "|" +
           text("skeleton_skin_get", {}) + "|" + text("skeleton_attachment_get", {kqtest::Text("torso")});
  };
  const std::string before = state();
  ASSERT_EQ(before, "walk||default|torso");
  int32_t map = DsMapCreate();
  struct Case {
    const char* name;
    std::vector<RValue> args;
    double result;
  };
  for (Case& c : std::vector<Case>{
           {"skeleton_animation_set", {kqtest::Text("fly")}, 1},
           {"skeleton_animation_set_ext", {kqtest::Text("fly"), kqtest::Num(1)}, 1},
           {"skeleton_animation_mix", {kqtest::Text("fly"), kqtest::Text("walk"), kqtest::Num(0.5)}, 1},
           {"skeleton_skin_set", {kqtest::Text("green")}, 1},
           {"skeleton_attachment_set", {kqtest::Text("tail"), kqtest::Text("torso")}, 1},
           {"skeleton_attachment_set", {kqtest::Text("torso"), kqtest::Text("wing")}, 1},
           {"skeleton_bone_data_get", {kqtest::Text("tail"), kqtest::Num(map)}, 0},
           {"skeleton_bone_state_get", {kqtest::Text("tail"), kqtest::Num(map)}, 0},
           {"skeleton_bone_data_set", {kqtest::Text("root"), kqtest::Num(map + 1000)}, 0},
           {"skeleton_bone_state_set", {kqtest::Text("root"), kqtest::Num(map + 1000)}, 0},
           {"skeleton_bone_state_get", {kqtest::Text("root"), kqtest::Num(-1)}, 0}}) {
    kqtest::CaptureConsole release, error;
    tagIConsole* savedRelease = ReleaseConsole;
    tagIConsole* savedError = ErrorConsole;
    ReleaseConsole = &release;
    ErrorConsole = &error;
    ValueFree(&ErrorLast);
    double r = CallR(c.name, std::move(c.args), hero);
    ReleaseConsole = savedRelease;
    ErrorConsole = savedError;
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(release.text + error.text + kqtest::LastError(), "") << c.name;
    EXPECT_EQ(state(), before) << c.name;
  }
  EXPECT_EQ(DsMapGet(map)->Size(), 0);  // the refused look-ups wrote nothing
  DsMapDestroy(map);
}

// A skeleton file the runtime refuses is named by the loader alone, on one line: "Error: " and the
// reason, after the atlas lines when the atlas was read; nothing goes through the runtime's error hook
// ("Spine Error:"). Missing files print nothing. The file is then read as a picture, and the PNG decoder
// says it is none. sprite_add answers -1 every time.
TEST_F(SkeletonGame, RefusedSkeletonFilesPrintOnlyTheLoadersErrorLine) {
  AssetFile_SetReader([](const char* name, std::string* bytes) {
    std::string n = name;
    if (n == "dir/badatlas.atlas") return *bytes = "../hero.png\nsize: 64, 64\n", true;
    if (n == "dir/badjson.atlas" || n == "dir/badatlas.json")
      return *bytes = SkeletonTestFile("hero.atlas"), true;
    if (n == "dir/badjson.json" || n == "dir/noatlas.json")
      return *bytes = "{\"bones\": [{\"name\": \"root\", \"parent\": \"nobody\"}]}", true;
    return false;
  });
  struct Case {
    const char* file;
    const char* printed;
  } cases[] = {
      {"dir/badatlas.json", "Error: atlas line 1: page name \"../hero.png\" is not a bare file name\n"},
      {"dir/badjson.json",
       "First region name: torso, x: 0, y: 0\nFirst page name: hero.png, size: 64, 64\nError: the first bone "
       "must be the root, without a parent\n"},
      {"dir/noatlas.json", ""},
  };
  // A refused skeleton file is then read as a picture, which it is not: the PNG decoder says so last.
  const std::string notAPicture = "Not a PNGReadPNG :: a PNG error occured";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    kqtest::CaptureConsole capture;
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &capture;
    double added = CallR("sprite_add", {kqtest::Text(c.file), kqtest::Num(1), kqtest::Num(0), kqtest::Num(0),
                                        kqtest::Num(0), kqtest::Num(0)});
    ReleaseConsole = saved;
    EXPECT_EQ(added, -1);
    EXPECT_EQ(capture.text, c.printed + notAPicture);
  }
  AssetFile_SetReader(nullptr);
}

// The program reads a game whose skeleton sprite the runtime refuses (its skeleton text, or its atlas)
// without a word about it: no "Spine Error:" line, no "Error: " line. The sprite is simply without a
// skeleton. The game has no code, so kqrunner runs it for the one frame asked.
TEST(SkeletonProgram, ARefusedSkeletonOfTheGameDataPrintsNothing) {
  const std::string dir = ::testing::TempDir() + "kq_refused_skeleton_" + std::to_string(getpid()) + "/";
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  struct Case {
    const char* what;
    std::string json, atlas;
  } cases[] = {
      {"skeleton text", R"({"bones": [{"name": "root", "parent": "nobody"}]})",
       SkeletonTestFile("hero.atlas")},
      {"atlas", SkeletonTestFile("hero.json"), "../hero.png\nsize: 64, 64\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameDescription g = HeroGame();
    g.sprites[0].skeletonJson = c.json;
    g.sprites[0].skeletonAtlas = c.atlas;
    g.objects[0].events.clear();  // no compiled game: events with code would not build
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(GameDataBuilder_Build(g, {}, &bytes, &error)) << error;
    const std::string path = dir + "game.win";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    ProgramRun r = RunProgram("kqrunner", "-frames 1 -debugoutput " + dir + "debug.txt -game " + path);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Process Chunk: SPRT"), std::string::npos) << "the sprites were read: " << r.out;
    EXPECT_EQ(r.out.find("Spine Error:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Error: "), std::string::npos) << r.out;
  }
  std::system(("rm -rf " + dir).c_str());
}

// A skeleton read from files names the atlas's first region and first page and the default skin on
// the release console, word for word. The page's size is the decoded image's when its picture is
// there (128 x 64), else the one the atlas text gives (64 x 64).
TEST_F(SkeletonGame, AFileSkeletonNamesItsFirstRegionPageAndDefaultSkin) {
  static std::vector<uint8_t> png;
  static bool withPicture = false;
  Picture page;
  page.width = 128, page.height = 64;
  page.pixels.assign(size_t(page.width) * size_t(page.height), 0xFFFFFFFFu);
  std::string why;
  ASSERT_TRUE(Picture_EncodePng(page, &png, &why)) << why;
  AssetFile_SetReader([](const char* name, std::string* bytes) {
    std::string n = name;
    if (n == "dir/hero.atlas") return *bytes = SkeletonTestFile("hero.atlas"), true;
    if (n == "dir/hero.json") return *bytes = SkeletonTestFile("hero.json"), true;
    if (n == "hero.png" && withPicture) return bytes->assign(png.begin(), png.end()), true;
    return false;
  });
  for (bool picture : {true, false}) {
    SCOPED_TRACE(picture ? "with the page picture" : "without it");
    withPicture = picture;
    kqtest::CaptureConsole capture;
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &capture;
    double added = CallR("sprite_add", {kqtest::Text("dir/hero.json"), kqtest::Num(1), kqtest::Num(0),
                                        kqtest::Num(0), kqtest::Num(0), kqtest::Num(0)});
    ReleaseConsole = saved;
    ASSERT_GE(added, 0);
    EXPECT_EQ(Sprite_Data(int32_t(added))->kind, SPRITE_SKELETON);
    EXPECT_EQ(capture.text, std::string("First region name: torso, x: 0, y: 0\n") +
                                (picture ? "First page name: hero.png, size: 128, 64\n"
                                         : "First page name: hero.png, size: 64, 64\n") +
                                "Default skin name: default\n");
    Sprite_Delete(int32_t(added));
  }
  AssetFile_SetReader(nullptr);
}

}  // namespace

namespace {

// The container's chunk of that code: its body and length, or null.
uint8_t* FindChunk(std::vector<uint8_t>& data, const char* code, uint32_t* length) {
  for (size_t at = 8; at + 8 <= data.size();) {
    uint32_t n = Le_ReadU32(&data[at + 4]);
    if (std::memcmp(&data[at], code, 4) == 0) {
      *length = n;
      return &data[at + 8];
    }
    at += 8 + size_t(n);
  }
  return nullptr;
}

TEST_F(SkeletonGame, DamagedSkeletonEntriesAreRefusedByTheChunkCheck) {
  std::vector<uint8_t> good = BuiltGame_Bytes();
  uint32_t length = 0;
  uint8_t* body = FindChunk(good, "SPRT", &length);
  ASSERT_NE(body, nullptr);
  uint32_t payload = Le_ReadU32(body + 4) + 60 + 8;  // sprite 0: frame count -1, version, kind 2
  ASSERT_EQ(Le_ReadU32(&good[payload - 4]), 2u);
  GameDataError error;
  ASSERT_TRUE(GameData_Check(good.data(), uint32_t(good.size()), 2, &error)) << error.message;
  struct Case {
    const char* what;
    uint32_t at, value;
  } cases[] = {{"text longer than the cap", payload + 4, 1u << 30},
               {"blocks past the chunk", payload + 8, length},
               {"page image past the chunk", payload + 12, 0xFFFFFFF0u},
               {"page width 0", payload + 16, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    Le_WriteU32(&bad[c.at], c.value);
    EXPECT_FALSE(GameData_Check(bad.data(), uint32_t(bad.size()), 2, &error)) << c.what;
    EXPECT_NE(std::string(error.message).find("skeleton"), std::string::npos) << error.message;
  }
}

TEST_F(SkeletonGame, LayerModeDataCarriesSkeletonSpritesWithTheirPlaybackSpeed) {
  GameDescription g = HeroGame();
  g.header.versionWords[0] = 2;
  g.sprites[0].playbackSpeed = 12;
  g.sprites[0].playbackSpeedType = 1;
  std::vector<std::string> manifest;
  for (const CompiledScriptEntry& e : kTable) manifest.push_back(e.name);
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(GameDataBuilder_Build(g, manifest, &bytes, &why)) << why;  // the data check passed too
  uint32_t length = 0;
  uint8_t* body = FindChunk(bytes, "SPRT", &length);
  ASSERT_NE(body, nullptr);
  CSprite s;
  ASSERT_TRUE(s.LoadFromChunk(bytes.data() + Le_ReadU32(body + 4), bytes.data(), true, body + length));
  EXPECT_EQ(s.kind, SPRITE_SKELETON);
  EXPECT_EQ(s.playbackSpeed, 12.0f);
  EXPECT_EQ(s.speedType, 1);
  CSkeletonSprite* skeleton = Skeleton_SpriteOf(&s);
  ASSERT_TRUE(skeleton);
  EXPECT_TRUE(skeleton->IsValid());
  EXPECT_NE(SkelSkeletonData_FindAnimation(skeleton->Data(), "walk"), nullptr);
}

// Vertices and lines the skeleton drawing writes, captured.
std::vector<VertexPCT> g_verts;
int g_lines = 0;
uint8_t* Capture(int, CD3DTexture*, uint32_t, int n) {
  g_verts.resize(g_verts.size() + size_t(n));
  return reinterpret_cast<uint8_t*>(&g_verts[g_verts.size() - size_t(n)]);
}
void CountLine(float, float, float, float) { g_lines++; }

TEST_F(SkeletonGame, DrawingBuiltInsUseTemporariesOrTheCallersState) {
  Skeleton_SetDrawHooks(Capture, CountLine);
  // Half a second into the one-second walk at 30 frames a second is frame 15.
  g_verts.clear();
  CallR("draw_skeleton_time", {kqtest::Num(0), kqtest::Text("walk"), kqtest::Num(0), kqtest::Num(0.5),
                               kqtest::Num(60), kqtest::Num(60), kqtest::Num(1), kqtest::Num(1),
                               kqtest::Num(0), kqtest::Num(0xFFFFFF), kqtest::Num(1)});
  std::vector<VertexPCT> timed = g_verts;
  g_verts.clear();
  CSkeletonInstance si(sprite);
  si.Pose(15, 60, 60, 1, 1, 0, nullptr);
  CSkeletonSprite::DrawSkeleton(si.skeleton(), 0xFFFFFF, 1);
  ASSERT_EQ(timed.size(), g_verts.size());
  ASSERT_FALSE(timed.empty());
  for (size_t i = 0; i < timed.size(); i++) {
    EXPECT_NEAR(timed[i].x, g_verts[i].x, kEps);
    EXPECT_NEAR(timed[i].y, g_verts[i].y, kEps);
  }
  // A time or frame past the int range poses the int frame at that end; NaN and infinite ones pose
  // frame 0.
  const struct {
    const char* builtIn;
    double value;
    int32_t frame;
  } times[] = {{"draw_skeleton_time", 1e30, INT32_MAX},
               {"draw_skeleton_time", -1e30, INT32_MIN},
               {"draw_skeleton_time", NAN, 0},
               {"draw_skeleton_time", INFINITY, 0},
               {"draw_skeleton", 1e30, INT32_MAX},
               {"draw_skeleton", -1e30, INT32_MIN},
               {"draw_skeleton", NAN, 0},
               {"draw_skeleton", -INFINITY, 0}};
  for (const auto& t : times) {
    g_verts.clear();
    CallR(t.builtIn, {kqtest::Num(0), kqtest::Text("walk"), kqtest::Num(0), kqtest::Num(t.value),
                      kqtest::Num(60), kqtest::Num(60), kqtest::Num(1), kqtest::Num(1), kqtest::Num(0),
                      kqtest::Num(0xFFFFFF), kqtest::Num(1)});
    timed = g_verts;
    g_verts.clear();
    CSkeletonInstance posed(sprite);
    posed.Pose(t.frame, 60, 60, 1, 1, 0, nullptr);
    CSkeletonSprite::DrawSkeleton(posed.skeleton(), 0xFFFFFF, 1);
    ASSERT_EQ(timed.size(), g_verts.size()) << t.builtIn << " " << t.value;
    for (size_t i = 0; i < timed.size(); i++) {
      EXPECT_NEAR(timed[i].x, g_verts[i].x, kEps) << t.builtIn << " " << t.value;
      EXPECT_NEAR(timed[i].y, g_verts[i].y, kEps) << t.builtIn << " " << t.value;
    }
  }
  // The frame is a float argument: a text is the reader's error, not a number read out of it.
  const int32_t savedRoom = NewRoom;
  ErrorReport_Reset();
  CallR("draw_skeleton", {kqtest::Num(0), kqtest::Text("walk"), kqtest::Num(0), kqtest::Text("5"),
                          kqtest::Num(60), kqtest::Num(60), kqtest::Num(1), kqtest::Num(1), kqtest::Num(0),
                          kqtest::Num(0xFFFFFF), kqtest::Num(1)});
  EXPECT_NE(
      kqtest::LastError().find("draw_skeleton argument 4 incorrect type (string) expecting a Number (ZVGF)"),
      std::string::npos)
      << kqtest::LastError();
  ErrorReport_Reset();
  NewRoom = savedRoom;
  // draw_skeleton from an instance of the sprite keeps the animation already on its track 0.
  CInstance* hero = ById(100001);
  ASSERT_TRUE(hero);
  CSkeletonInstance* own = Skeleton_GetInstance(hero);
  own->SetAnimation("jump");
  own->Pose(5, 80, 120, 1, 1, 0, nullptr);
  double before = TrackTime(own);
  auto drawSkeleton = [&](RValue animation) {
    return CallR(
        "draw_skeleton",
        {kqtest::Num(0), animation, kqtest::Num(0), kqtest::Num(5), kqtest::Num(80), kqtest::Num(120),
         kqtest::Num(1), kqtest::Num(1), kqtest::Num(0), kqtest::Num(0xFFFFFF), kqtest::Num(1)},
        hero);
  };
  drawSkeleton(kqtest::Text("jump"));
  EXPECT_EQ(own->GetAnimationName(0), "jump");
  EXPECT_NEAR(TrackTime(own), before, 1e-9);
  drawSkeleton(kqtest::Text("walk"));
  EXPECT_EQ(own->GetAnimationName(0), "walk");
  EXPECT_EQ(own->lastFrame, 5);
  // The collision drawing: the box's four sides and the hitbox's four edges, in lines.
  g_lines = 0;
  CallR("draw_skeleton_collision",
        {kqtest::Num(0), kqtest::Text("walk"), kqtest::Num(0), kqtest::Num(50), kqtest::Num(50),
         kqtest::Num(1), kqtest::Num(1), kqtest::Num(0), kqtest::Num(0xFFFFFF)});
  EXPECT_EQ(g_lines, 8);
  // A bitmap sprite draws nothing; an instance that is missing or has no skeleton is named.
  g_verts.clear();
  CallR("draw_skeleton",
        {kqtest::Num(1), kqtest::Text("walk"), kqtest::Num(0), kqtest::Num(0), kqtest::Num(0), kqtest::Num(0),
         kqtest::Num(1), kqtest::Num(1), kqtest::Num(0), kqtest::Num(0), kqtest::Num(1)});
  EXPECT_TRUE(g_verts.empty());
  kqtest::CaptureConsole capture;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &capture;
  for (double id : {123456.0, 100002.0})
    CallR("draw_skeleton_instance",
          {kqtest::Num(id), kqtest::Text("walk"), kqtest::Num(0), kqtest::Num(0), kqtest::Num(0),
           kqtest::Num(0), kqtest::Num(1), kqtest::Num(1), kqtest::Num(0), kqtest::Num(0), kqtest::Num(1)});
  ReleaseConsole = saved;
  EXPECT_NE(capture.text.find("could not find specified instance 123456"), std::string::npos);
  EXPECT_NE(capture.text.find("specified instance 100002 does not have skeleton data"), std::string::npos);
  // draw_skeleton_instance draws the hero's state with its attachments, leaving the hero as it was.
  g_verts.clear();
  CallR("draw_skeleton_instance", {kqtest::Num(100001), kqtest::Text("walk"), kqtest::Num(0), kqtest::Num(3),
                                   kqtest::Num(0), kqtest::Num(0), kqtest::Num(1), kqtest::Num(1),
                                   kqtest::Num(0), kqtest::Num(0xFFFFFF), kqtest::Num(1)});
  EXPECT_FALSE(g_verts.empty());
  EXPECT_EQ(own->lastFrame, 5);
}

std::vector<std::string> g_ReaderErrors;
void CaptureReaderError(const char* text, bool) { g_ReaderErrors.push_back(text); }

// Past their skeleton, sprite or instance, the skeleton built-ins read their other number arguments
// first to last: with all of them unreadable, the errors name each argument once, in order. (A
// call's own argument list is evaluated in the order the compiler chooses.)
TEST_F(SkeletonGame, NumberArgumentsAreReadFirstToLast) {
  CInstance* hero = ById(100001);
  ASSERT_TRUE(hero);
  const double u = -12345;  // an unreadable (undefined) argument
  const struct {
    const char* name;
    std::vector<double> args;  // NaN stands for the animation or skin name "walk"
    CInstance* self;
  } calls[] = {
      {"skeleton_animation_set_frame", {u, u}, hero},
      {"skeleton_animation_mix", {NAN, NAN, u}, hero},
      {"skeleton_attachment_create", {NAN, 1, 0, u, u, u, u, u}, hero},
      {"draw_skeleton", {0, NAN, NAN, u, u, u, u, u, u, u, u}, nullptr},
      {"draw_skeleton_time", {0, NAN, NAN, u, u, u, u, u, u, u, u}, nullptr},
      {"draw_skeleton_collision", {0, NAN, u, u, u, u, u, u, u}, nullptr},
      {"draw_skeleton_instance", {100001, NAN, NAN, u, u, u, u, u, u, u, u}, nullptr},
  };
  const std::regex argument(" argument ([0-9]+) incorrect type");
  ErrorReportFn saved = RuntimeError_SetReportHandler(CaptureReaderError);
  const int32_t savedRoom = NewRoom;
  for (const auto& c : calls) {
    std::vector<RValue> args;
    std::string expected, got;
    for (size_t i = 0; i < c.args.size(); i++) {
      if (std::isnan(c.args[i])) {
        args.push_back(kqtest::Text("walk"));
      } else if (c.args[i] != u) {
        args.push_back(kqtest::Num(c.args[i]));
      } else {
        RValue v{};
        v.kind = VALUE_UNDEFINED;
        args.push_back(v);
        expected += " " + std::to_string(i + 1);
      }
    }
    g_ReaderErrors.clear();
    RValue r = kqtest::CallValue(c.name, args, c.self);
    ValueRelease(&r);
    for (const std::string& e : g_ReaderErrors) {
      std::smatch m;
      if (std::regex_search(e, m, argument)) got += " " + m[1].str();
    }
    EXPECT_EQ(got, expected) << c.name;
  }
  RuntimeError_SetReportHandler(saved);
  ErrorReport_Reset();
  NewRoom = savedRoom;
}

}  // namespace
