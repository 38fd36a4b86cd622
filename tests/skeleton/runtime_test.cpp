// The skeleton runtime on its own, over the hand-written hero skeleton: reading (and refusing
// damaged texts with a reason), world transforms through the parent chain with the inherit flags,
// flips and y-down, region corners and mesh vertices, timeline sampling with looping, a mix,
// events crossed forwards and backwards, skins, and the bounding-polygon tests.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skeleton/skeleton_runtime.h"
#include "tests/skeleton/skeleton_test_data.h"

namespace {

constexpr float kEps = 1e-4f;

class SkeletonRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hero.data) << hero.error;
    SkelBone_SetYDown(false);
    skeleton = SkelSkeleton_Create(hero.data);
    ASSERT_TRUE(skeleton);
  }
  void TearDown() override {
    SkelSkeleton_Dispose(skeleton);
    SkelBone_SetYDown(false);
  }
  SkelBone* Bone(const char* name) { return SkelSkeleton_FindBone(skeleton, name); }
  SkelSlot* Slot(const char* name) { return SkelSkeleton_FindSlot(skeleton, name); }
  HeroData hero;
  SkelSkeleton* skeleton = nullptr;
};

TEST_F(SkeletonRuntime, ReadsTheHero) {
  const SkelSkeletonData* d = hero.data;
  ASSERT_EQ(d->bones.size(), 3u);
  EXPECT_EQ(d->bones[2]->parent, d->bones[1].get());
  EXPECT_FALSE(d->bones[2]->inheritScale);
  EXPECT_TRUE(d->bones[2]->inheritRotation);
  ASSERT_EQ(d->slots.size(), 3u);
  EXPECT_EQ(d->slots[2]->boneData->name, "arm");
  EXPECT_FLOAT_EQ(d->slots[2]->a, 128 / 255.0f);
  ASSERT_EQ(d->skins.size(), 3u);
  ASSERT_TRUE(d->defaultSkin);
  EXPECT_EQ(d->defaultSkin->name, "default");
  ASSERT_EQ(d->animations.size(), 2u);
  EXPECT_FLOAT_EQ(SkelSkeletonData_FindAnimation(d, "walk")->duration, 1.0f);
  EXPECT_FLOAT_EQ(SkelSkeletonData_FindAnimation(d, "jump")->duration, 0.5f);
  EXPECT_EQ(SkelSkeletonData_FindAnimation(d, "Walk"), nullptr);  // names are exact
  const SkelEventData* foot = SkelSkeletonData_FindEvent(d, "footstep");
  ASSERT_TRUE(foot);
  EXPECT_EQ(foot->intValue, 1);
  EXPECT_TRUE(SkelSkeletonData_FindEvent(d, "shout")->hasString);
  // The atlas: one page, four regions, the arm stored turned.
  ASSERT_EQ(hero.atlas->pages.size(), 1u);
  EXPECT_EQ(hero.atlas->pages[0]->name, "hero.png");
  EXPECT_EQ(hero.atlas->pages[0]->width, 64);
  const SkelAtlasRegion* arm = SkelAtlas_FindRegion(hero.atlas, "arm");
  ASSERT_TRUE(arm);
  EXPECT_TRUE(arm->rotate);
  EXPECT_FLOAT_EQ(arm->u, 0.75f);
  EXPECT_FLOAT_EQ(arm->u2, 0.875f);  // 8 pixels wide as packed
  EXPECT_FLOAT_EQ(arm->v2, 0.25f);   // 16 pixels tall as packed
}

// The arm bone's world position and axes for each placement (the body is at (0, 20) pointing up
// and the arm 30 along it, pointing right, in the setup pose).
TEST_F(SkeletonRuntime, WorldTransformsFollowTheParentChainFlagsAndFlips) {
  struct Case {
    const char* what;
    bool flipX, flipY, yDown;
    float x, y, bodyScaleX;
    bool inheritRotation, inheritScale;
    float wx, wy, a, b, c, d;
  } cases[] = {
      {"setup", false, false, false, 0, 0, 1, true, false, 0, 50, 1, 0, 0, 1},
      {"placed", false, false, false, 5, 7, 1, true, false, 5, 57, 1, 0, 0, 1},
      {"y down", false, false, true, 100, 100, 1, true, false, 100, 50, 1, 0, 0, -1},
      {"flip x", true, false, false, 0, 0, 1, true, false, 0, 50, -1, 0, 0, 1},
      {"flip y", false, true, false, 0, 0, 1, true, false, 0, -50, 1, 0, 0, -1},
      {"flip y under y down", false, true, true, 0, 0, 1, true, false, 0, 50, 1, 0, 0, 1},
      {"parent scale not inherited", false, false, false, 0, 0, 2, true, false, 0, 80, 1, 0, 0, 1},
      {"parent scale inherited", false, false, false, 0, 0, 2, true, true, 0, 80, 1, 0, 0, 2},
      {"rotation not inherited", false, false, false, 0, 0, 1, false, false, 0, 50, 0, 1, -1, 0},
      {"rotation not inherited, flip x", true, false, false, 0, 0, 1, false, false, 0, 50, 0, -1, -1, 0},
      {"scale only inherited", false, false, false, 0, 0, 2, false, true, 0, 80, 0, 1, -2, 0},
  };
  SkelBoneData* armData = hero.data->bones[2].get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkelBone_SetYDown(c.yDown);
    skeleton->flipX = c.flipX, skeleton->flipY = c.flipY;
    skeleton->x = c.x, skeleton->y = c.y;
    armData->inheritRotation = c.inheritRotation;
    armData->inheritScale = c.inheritScale;
    SkelSkeleton_SetBonesToSetupPose(skeleton);
    Bone("body")->scaleX = c.bodyScaleX;
    SkelSkeleton_UpdateWorldTransform(skeleton);
    const SkelBone* arm = Bone("arm");
    EXPECT_NEAR(arm->worldX, c.wx, kEps);
    EXPECT_NEAR(arm->worldY, c.wy, kEps);
    EXPECT_NEAR(arm->a, c.a, kEps);
    EXPECT_NEAR(arm->b, c.b, kEps);
    EXPECT_NEAR(arm->c, c.c, kEps);
    EXPECT_NEAR(arm->d, c.d, kEps);
  }
  armData->inheritRotation = true;
  armData->inheritScale = false;
  // World rotation and scale of a bone, as the bone maps read them.
  SkelBone_SetYDown(false);
  skeleton->flipX = skeleton->flipY = false;
  SkelSkeleton_SetBonesToSetupPose(skeleton);
  SkelSkeleton_UpdateWorldTransform(skeleton);
  EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("body")), 90, kEps);
  EXPECT_NEAR(std::fabs(SkelBone_GetWorldRotationY(Bone("body"))), 180, kEps);
  EXPECT_NEAR(SkelBone_GetWorldScaleX(Bone("body")), 1, kEps);
  EXPECT_FLOAT_EQ(Bone("body")->appliedRotation, 90);
}

TEST_F(SkeletonRuntime, RegionCornersAndMeshVertices) {
  SkelSkeleton_UpdateWorldTransform(skeleton);
  const SkelSlot* torso = Slot("torso");
  ASSERT_TRUE(torso->attachment && torso->attachment->type == SKEL_ATTACHMENT_REGION);
  auto* region = static_cast<const SkelRegionAttachment*>(torso->attachment);
  float corners[8];
  SkelRegionAttachment_ComputeWorldVertices(region, torso->bone, corners);
  // Bottom-left, top-left, top-right, bottom-right of the upright 16 x 32 image centred at (0, 40).
  const float want[8] = {-8, 24, -8, 56, 8, 56, 8, 24};
  for (int i = 0; i < 8; i++) EXPECT_NEAR(corners[i], want[i], kEps) << i;
  const float uvs[8] = {0, 0.5f, 0, 0, 0.25f, 0, 0.25f, 0.5f};
  for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(region->uvs[i], uvs[i]) << i;

  const SkelSlot* arm = Slot("arm");
  ASSERT_TRUE(arm->attachment && arm->attachment->type == SKEL_ATTACHMENT_MESH);
  auto* mesh = static_cast<const SkelMeshAttachment*>(arm->attachment);
  ASSERT_EQ(mesh->worldVerticesLength, 8);
  float v[8];
  SkelVertexAttachment_ComputeWorldVertices(mesh, arm, v);
  const float wantMesh[8] = {0, 46, 0, 54, 16, 54, 16, 46};
  for (int i = 0; i < 8; i++) EXPECT_NEAR(v[i], wantMesh[i], kEps) << i;
  // The arm's region is stored turned: the image's top-left is the packed rectangle's top-right.
  const float meshUVs[8] = {0.75f, 0, 0.875f, 0, 0.875f, 0.25f, 0.75f, 0.25f};
  for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(mesh->uvs[size_t(i)], meshUVs[i]) << i;
  EXPECT_EQ(mesh->triangles, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));

  // A trimmed region keeps its place in the original rectangle.
  SkelAtlasRegion trimmed = *SkelAtlas_FindRegion(hero.atlas, "helmet");
  trimmed.width = 8, trimmed.height = 8, trimmed.offsetX = 8, trimmed.offsetY = 0;
  SkelRegionAttachment r("t", "t");
  r.width = r.height = 16;
  SkelRegionAttachment_SetRegion(&r, &trimmed);
  const float trimmedCorners[8] = {0, -8, 0, 0, 8, 0, 8, -8};
  for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(r.offset[i], trimmedCorners[i]) << i;
}

TEST_F(SkeletonRuntime, TimelinesSampleWithLoopingCurvesAndSteps) {
  const SkelAnimation* walk = SkelSkeletonData_FindAnimation(hero.data, "walk");
  struct Case {
    double time;
    bool loop;
    float body, armX, g;
    bool torsoShown;
  } cases[] = {
      {0, true, 90, 30, 1, true},          {0.25, true, 105, 30, 0.75f, true},  // stepped: the arm waits
      {0.5, true, 120, 34, 0.5f, true},    {0.75, true, 105, 32, 0.25f, false},
      {1.25, true, 105, 30, 0.75f, true},   // looped back to 0.25
      {-0.75, true, 105, 30, 0.75f, true},  // backwards past the start: also 0.25
      {1.5, false, 90, 30, 0, false},       // played once: held at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    SkelSkeleton_SetBonesToSetupPose(skeleton);
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
    SkelAnimation_Apply(walk, skeleton, c.time, c.loop, 1, true);
    EXPECT_NEAR(Bone("body")->rotation, c.body, kEps);
    EXPECT_NEAR(Bone("arm")->x, c.armX, kEps);
    EXPECT_NEAR(Slot("arm")->g, c.g, kEps);
    EXPECT_EQ(Slot("torso")->attachment != nullptr, c.torsoShown);
  }
  // Half the way there with alpha 0.5; rotations turn the short way round.
  SkelSkeleton_SetBonesToSetupPose(skeleton);
  SkelAnimation_Apply(walk, skeleton, 0.5, true, 0.5f, true);
  EXPECT_NEAR(Bone("body")->rotation, 105, kEps);
  Bone("body")->rotation = 120 + 360;  // the same direction, one turn further: no turning back
  SkelAnimation_Apply(walk, skeleton, 0.5, true, 0.5f, true);
  EXPECT_NEAR(std::fmod(Bone("body")->rotation, 360.0f), 120, kEps);
  // A bezier key eases: slow at first.
  SkelTimeline t;
  t.type = SKEL_TIMELINE_TRANSLATE;
  t.index = 2;
  t.valueCount = 2;
  t.times = {0, 1};
  t.values = {0, 0, 10, 0};
  t.curveTypes = {SKEL_CURVE_BEZIER, SKEL_CURVE_LINEAR};
  t.curveIndex = {0, -1};
  const float ease[4] = {0.5f, 0, 1, 1};  // ease-in
  for (int i = 1; i <= kSkelCurveSamples; i++) {
    float s = float(i) / kSkelCurveSamples, u = 1 - s;
    t.curveSamples.push_back(3 * u * u * s * ease[0] + 3 * u * s * s * ease[2] + s * s * s);
    t.curveSamples.push_back(3 * u * u * s * ease[1] + 3 * u * s * s * ease[3] + s * s * s);
  }
  SkelAnimation eased;
  eased.duration = 1;
  eased.timelines.push_back(t);
  SkelSkeleton_SetBonesToSetupPose(skeleton);
  SkelAnimation_Apply(&eased, skeleton, 0.5, false, 1, true);
  EXPECT_GT(Bone("arm")->x, 30);
  EXPECT_LT(Bone("arm")->x, 35);  // below the linear half way
}

TEST_F(SkeletonRuntime, MixFadesTheOldAnimationOutOverItsDuration) {
  SkelAnimationStateData* sd = SkelAnimationStateData_Create(hero.data);
  SkelAnimationStateData_SetMixByName(sd, "walk", "jump", 0.2f);
  SkelAnimationStateData_SetMixByName(sd, "walk", "nowhere", 1);  // unknown: nothing
  ASSERT_EQ(sd->mixes.size(), 1u);
  SkelAnimationState* st = SkelAnimationState_Create(sd);
  const SkelAnimation* walk = SkelSkeletonData_FindAnimation(hero.data, "walk");
  const SkelAnimation* jump = SkelSkeletonData_FindAnimation(hero.data, "jump");
  SkelAnimationState_SetAnimation(st, 0, walk, true);
  SkelAnimationState_Update(st, 0.5f);
  SkelAnimationState_Apply(st, skeleton);
  EXPECT_NEAR(Bone("body")->rotation, 120, kEps);
  SkelTrackEntry* e = SkelAnimationState_SetAnimation(st, 0, jump, true);
  ASSERT_TRUE(e && e->mixingFrom);
  EXPECT_EQ(e->mixingFrom->animation, walk);
  SkelAnimationState_Update(st, 0.1f);
  SkelAnimationState_Apply(st, skeleton);
  // Walk at 0.6 (body 114, arm 33.2) fully, then jump at 0.1 (body 70, root y 4) by half.
  EXPECT_NEAR(Bone("body")->rotation, 92, kEps);
  EXPECT_NEAR(Bone("root")->y, 2, kEps);
  EXPECT_NEAR(Bone("arm")->x, 33.2f, kEps);
  // The new animation's draw order applies at once: the arm goes behind the torso.
  EXPECT_EQ(skeleton->drawOrder[1], Slot("arm"));
  EXPECT_EQ(skeleton->drawOrder[2], Slot("torso"));
  SkelAnimationState_Update(st, 0.15f);
  SkelAnimationState_Apply(st, skeleton);
  EXPECT_NEAR(Bone("body")->rotation, 70, kEps);
  EXPECT_FALSE(e->mixingFrom);  // the mix is over
  // Without a mix duration the old animation stops at once; a track out of range is refused.
  EXPECT_FALSE(SkelAnimationState_SetAnimation(st, 0, walk, true)->mixingFrom);
  EXPECT_EQ(SkelAnimationState_SetAnimation(st, kSkelMaxTracks, walk, true), nullptr);
  EXPECT_EQ(SkelAnimationState_SetAnimation(st, -1, walk, true), nullptr);
  SkelAnimationState_ClearTrack(st, 0);
  EXPECT_EQ(SkelAnimationState_GetCurrent(st, 0), nullptr);
  SkelAnimationState_Dispose(st);
  SkelAnimationStateData_Dispose(sd);
}

struct Heard {
  std::string name;
  int32_t intValue;
  int32_t loop;
};
std::vector<Heard> g_Heard;
void Listen(SkelAnimationState*, int32_t, int32_t type, const SkelEvent* e, int32_t loop) {
  ASSERT_EQ(type, SKEL_EVENT_USER);
  g_Heard.push_back({e->data->name, e->intValue, loop});
}

TEST_F(SkeletonRuntime, EventsFireWhenThePlayPositionArrivesAtTheirKeys) {
  SkelAnimationStateData* sd = SkelAnimationStateData_Create(hero.data);
  SkelAnimationState* st = SkelAnimationState_Create(sd);
  st->listener = Listen;
  SkelAnimationState_SetAnimation(st, 0, SkelSkeletonData_FindAnimation(hero.data, "walk"), true);
  // walk: shout at 0.25, footstep (int 3) at 0.5, duration 1.
  struct Step {
    float delta;
    const char* heard;  // names in order, space separated
  } steps[] = {
      {0, ""},                    // at the start: no key there
      {0.25f, "shout"},           // arrives at 0.25
      {0.1f, ""},                 // 0.35
      {0.15f, "footstep"},        // arrives at 0.5
      {-0.1f, ""},                // leaves 0.5 backwards: 0.4
      {-0.2f, "shout"},           // back past 0.25 to 0.2
      {0.05f, "shout"},           // forward onto 0.25 again
      {0.7f, "footstep"},         // 0.95
      {0.35f, "shout"},           // over the loop end to 1.3: 1.25 is the next loop's shout
      {-0.9f, "shout footstep"},  // back to 0.4: 1.0 + 0.25, then 0.5 (latest first)
      {2.0f, "shout footstep"},   // two whole loops: each key once
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.delta);
    g_Heard.clear();
    SkelAnimationState_Update(st, s.delta);
    SkelAnimationState_Apply(st, skeleton);
    std::string names;
    for (const Heard& h : g_Heard) names += (names.empty() ? "" : " ") + h.name;
    EXPECT_EQ(names, s.heard);
  }
  // The key's own values over the event data's; the loop count of the key crossed.
  SkelAnimationState_SetAnimation(st, 0, SkelSkeletonData_FindAnimation(hero.data, "walk"), true);
  g_Heard.clear();
  SkelAnimationState_Update(st, 1.5f);
  SkelAnimationState_Apply(st, skeleton);
  EXPECT_EQ(g_Heard.size(), 2u);  // more than a loop from a fresh start: each once
  g_Heard.clear();
  SkelAnimationState_Update(st, 1.0f);  // 1.5 to 2.5, one whole loop
  SkelAnimationState_Apply(st, skeleton);
  ASSERT_EQ(g_Heard.size(), 2u);
  EXPECT_EQ(g_Heard[1].name, "footstep");
  EXPECT_EQ(g_Heard[1].intValue, 3);
  EXPECT_EQ(g_Heard[1].loop, 2);
  // Frame-sized steps that only sum to the key time still reach it.
  SkelAnimationState_SetAnimation(st, 0, SkelSkeletonData_FindAnimation(hero.data, "walk"), true);
  g_Heard.clear();
  int32_t heardAt = -1;
  for (int32_t frame = 1; frame <= 20 && heardAt < 0; frame++) {
    SkelAnimationState_Update(st, float(1.0 / 30.0));
    SkelAnimationState_Apply(st, skeleton);
    for (const Heard& h : g_Heard)
      if (h.name == "footstep") heardAt = frame;
  }
  EXPECT_EQ(heardAt, 15);
  SkelAnimationState_Dispose(st);
  SkelAnimationStateData_Dispose(sd);
}

// A listener that changes the state while it is told about an event: the change is safe and the
// events it causes are delivered by the same loop.
SkelSkeleton* g_Skeleton = nullptr;
int32_t g_Calls = 0;
void Reenter(SkelAnimationState* st, int32_t, int32_t, const SkelEvent* e, int32_t) {
  g_Calls++;
  if (g_Calls > 1) return;
  SkelAnimationState_SetAnimation(st, 0, SkelSkeletonData_FindAnimation(st->data->skeletonData, "walk"),
                                  true);
  SkelAnimationState_Update(st, 0.3f);
  SkelAnimationState_Apply(st, g_Skeleton);  // queues the new shout; this nested call delivers nothing
}

TEST_F(SkeletonRuntime, ListenerMayChangeTheStateItHears) {
  SkelAnimationStateData* sd = SkelAnimationStateData_Create(hero.data);
  SkelAnimationState* st = SkelAnimationState_Create(sd);
  st->listener = Reenter;
  g_Skeleton = skeleton;
  g_Calls = 0;
  SkelAnimationState_SetAnimation(st, 0, SkelSkeletonData_FindAnimation(hero.data, "walk"), true);
  SkelAnimationState_Update(st, 0.6f);
  SkelAnimationState_Apply(st, skeleton);
  EXPECT_EQ(g_Calls, 3);  // shout and footstep, then the new entry's shout
  EXPECT_TRUE(st->queue.empty());
  SkelAnimationState_Dispose(st);
  SkelAnimationStateData_Dispose(sd);
}

TEST_F(SkeletonRuntime, SkinsAndAttachmentLookUp) {
  const SkelSlot* torso = Slot("torso");
  auto regionOf = [&]() { return static_cast<const SkelRegionAttachment*>(torso->attachment)->region->name; };
  EXPECT_EQ(regionOf(), "torso");  // the default skin's, without a skin
  // Without an old skin the setup attachments come from the new skin.
  EXPECT_TRUE(SkelSkeleton_SetSkinByName(skeleton, "red"));
  EXPECT_EQ(regionOf(), "torso-red");
  // From red to blue: the slot showing red's torso takes blue's torso.
  EXPECT_TRUE(SkelSkeleton_SetSkinByName(skeleton, "blue"));
  EXPECT_EQ(regionOf(), "torso");
  EXPECT_EQ(skeleton->skin->name, "blue");
  EXPECT_FALSE(SkelSkeleton_SetSkinByName(skeleton, "green"));  // unknown: nothing changes
  EXPECT_EQ(skeleton->skin->name, "blue");
  // Look-up: the current skin, then the default skin, never another skin.
  int32_t t = SkelSkeleton_FindSlotIndex(skeleton, "torso");
  EXPECT_TRUE(SkelSkeleton_GetAttachment(skeleton, t, "helmet"));  // blue's own
  EXPECT_TRUE(
      SkelSkeleton_GetAttachment(skeleton, SkelSkeleton_FindSlotIndex(skeleton, "arm"), "arm"));  // default's
  EXPECT_TRUE(SkelSkeleton_SetSkinByName(skeleton, nullptr));
  EXPECT_EQ(skeleton->skin, nullptr);
  EXPECT_FALSE(SkelSkeleton_GetAttachment(skeleton, t, "helmet"));
  EXPECT_EQ(SkelSkeleton_FindSlot(skeleton, "Torso"), nullptr);
  EXPECT_EQ(SkelSkeleton_FindBone(skeleton, "nobody"), nullptr);
}

TEST_F(SkeletonRuntime, BoundsPointAndSegmentTests) {
  SkelSkeletonBounds* b = SkelSkeletonBounds_Create();
  SkelSkeleton_UpdateWorldTransform(skeleton);
  SkelSkeletonBounds_Update(b, skeleton, true);
  ASSERT_EQ(b->count, 1);
  EXPECT_EQ(b->boundingBoxes[0]->name, "hitbox");
  EXPECT_FLOAT_EQ(b->minX, -16);
  EXPECT_FLOAT_EQ(b->minY, 0);
  EXPECT_FLOAT_EQ(b->maxX, 16);
  EXPECT_FLOAT_EQ(b->maxY, 64);
  struct Point {
    float x, y;
    bool inside;
  } points[] = {{0, 32, true}, {-15.9f, 0.1f, true}, {17, 32, false}, {0, -1, false}, {0, 65, false}};
  for (const Point& p : points)
    EXPECT_EQ(SkelSkeletonBounds_ContainsPoint(b, p.x, p.y) != nullptr, p.inside) << p.x << ", " << p.y;
  struct Segment {
    float x1, y1, x2, y2;
    bool meets;
  } segments[] = {
      {-30, 32, 30, 32, true},    // straight through
      {-30, 32, -16, 32, true},   // touches the left edge
      {-30, 32, -17, 32, false},  // stops short
      {-5, 10, 5, 50, false},     // wholly inside: crosses no edge
      {-40, -40, 40, 80, true},   // diagonal through two corners' sides
      {20, -10, 20, 80, false},   // beside it
  };
  for (const Segment& s : segments)
    EXPECT_EQ(SkelSkeletonBounds_IntersectsSegment(b, s.x1, s.y1, s.x2, s.y2) != nullptr, s.meets)
        << s.x1 << ", " << s.y1 << " - " << s.x2 << ", " << s.y2;
  // An empty slot leaves no polygon and a zero box.
  Slot("hitbox")->attachment = nullptr;
  SkelSkeletonBounds_Update(b, skeleton, true);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(SkelSkeletonBounds_ContainsPoint(b, 0, 32), nullptr);
  EXPECT_FLOAT_EQ(b->maxY, 0);
  SkelSkeletonBounds_Dispose(b);
}

// ---- damaged texts ----

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SkeletonRuntimeInput, DamagedSkeletonTextsAreRefusedWithAReason) {
  HeroData hero;
  ASSERT_TRUE(hero.data) << hero.error;
  const std::string good = SkeletonTestFile("hero.json");
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"[1, 2]", "must be an object"},
      {"{\"bones\": [}", "not JSON"},
      {"{}", "no bones"},
      {Replace(good, "\"parent\": \"root\"", "\"parent\": \"arm\""), "not an earlier bone"},
      {Replace(good, "{\"name\": \"root\"}", "{\"name\": \"root\", \"parent\": \"root\"}"), "root"},
      {Replace(good, "\"name\": \"arm\", \"parent\": \"body\"", "\"name\": \"body\", \"parent\": \"body\""),
       "named twice"},
      {Replace(good, "\"bone\": \"arm\"", "\"bone\": \"leg\""), "does not exist"},
      {Replace(good, "\"y\": 20", "\"y\": \"20\""), "must be a number"},
      {Replace(good, "\"y\": 20", "\"y\": 1e300"), "out of range"},
      {Replace(good, "\"color\": \"ffffff80\"", "\"color\": \"fffff\""), "rrggbb"},
      {Replace(good, "\"triangles\": [0, 1, 2, 2, 3, 0]", "\"triangles\": [0, 1, 2, 2, 3, 4]"),
       "vertex that does not exist"},
      {Replace(good, "\"triangles\": [0, 1, 2, 2, 3, 0]", "\"triangles\": [0, 1, 2, 2, 3]"), "triples"},
      {Replace(good, "\"vertices\": [0, -4, 0, 4, 16, 4, 16, -4]", "\"vertices\": [1, 7, 0, 0, 1]"),
       "bone that does not exist"},
      {Replace(good, "\"vertices\": [0, -4, 0, 4, 16, 4, 16, -4]", "\"vertices\": [1, 0, 0, 0, 1]"),
       "end early"},
      {Replace(good, "\"vertexCount\": 4", "\"vertexCount\": 5"), "bone count"},
      {Replace(good, "\"vertexCount\": 4", "\"vertexCount\": 0"), "vertex count"},
      {Replace(good, "\"path\": \"torso-red\"", "\"path\": \"torso-green\""), "not in the atlas"},
      {Replace(good, "\"type\": \"boundingbox\"", "\"type\": \"ribbon\""), "not supported"},
      {Replace(good, "\"slots\": [", "\"ik\": [{\"name\": \"reach\"}], \"slots\": ["), "constrains no bone"},
      {Replace(good, "\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5",
               "\"rotate\": [{\"time\": 0.6, \"angle\": 0}, {\"time\": 0.5"),
       "backwards"},
      {Replace(good, "\"curve\": \"stepped\"", "\"curve\": [2, 0, 1, 1]"), "curve x"},
      {Replace(good, "\"curve\": \"stepped\"", "\"curve\": \"wobbly\""), "unknown"},
      {Replace(good, "\"name\": \"footstep\", \"int\": 3", "\"name\": \"cough\""), "does not exist"},
      {Replace(good, "{\"slot\": \"arm\", \"offset\": -1}", "{\"slot\": \"arm\", \"offset\": -3}"),
       "outside the order"},
      {Replace(good, "\"translate\": [{\"time\": 0, \"y\": 0}", "\"wiggle\": [{\"time\": 0, \"y\": 0}"),
       "not supported"},
      {Replace(good, "\"inheritScale\": false", "\"inheritScale\": 0"), "true or false"},
  };
  SkelJson* json = SkelJson_Create(hero.atlas);
  for (const Case& c : cases) {
    SkelSkeletonData* d = SkelJson_ReadSkeletonData(json, c.text.data(), c.text.size());
    EXPECT_EQ(d, nullptr) << c.why;
    EXPECT_NE(json->error.find(c.why), std::string::npos) << c.why << ": " << json->error;
    SkelSkeletonData_Dispose(d);
  }
  // Every cut of the text is refused, none read past its end (the text is copied to a block of
  // exactly its length so that a sanitizer sees any overread).
  for (size_t n = 0; n <= good.rfind('}'); n += 7) {
    std::vector<char> cut(good.begin(), good.begin() + long(n));
    EXPECT_EQ(SkelJson_ReadSkeletonData(json, cut.data(), cut.size()), nullptr) << n;
  }
  // What follows the first value is not read (the game data's texts run on into the atlas).
  std::string followed = good + "\nhero.png\nsize: 64, 64\n";
  SkelSkeletonData* d = SkelJson_ReadSkeletonData(json, followed.data(), followed.size());
  EXPECT_TRUE(d) << json->error;
  SkelSkeletonData_Dispose(d);
  SkelJson_Dispose(json);
}

int g_Created = 0, g_Disposed = 0;
void CountCreate(SkelAtlasPage* page, const char* path) {
  g_Created++;
  page->rendererObject = 7;
  EXPECT_EQ(std::string(path), "skel/" + page->name);
}
void CountDispose(SkelAtlasPage*) { g_Disposed++; }

TEST(SkeletonRuntimeInput, AtlasPagesRegionsAndDamage) {
  const std::string good = SkeletonTestFile("hero.atlas");
  SkelAtlasPageHooks hooks;
  hooks.create = CountCreate;
  hooks.dispose = CountDispose;
  g_Created = g_Disposed = 0;
  std::string error;
  SkelAtlas* a = SkelAtlas_Create(good.data(), good.size(), "skel/", &hooks, &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(g_Created, 1);
  EXPECT_EQ(a->pages[0]->rendererObject, 7);
  EXPECT_EQ(a->regions.size(), 4u);
  SkelAtlas_Dispose(a);
  EXPECT_EQ(g_Disposed, 1);
  // A second page after a blank line; CR LF line ends.
  std::string two = good + "\nother.png\nsize: 32, 32\nspot\n  xy: 0, 0\n  size: 4, 4\n";
  for (size_t at = two.find('\n'); at != std::string::npos; at = two.find('\n', at + 2)) two.insert(at, "\r");
  a = SkelAtlas_Create(two.data(), two.size(), "skel/", &hooks, &error);
  ASSERT_TRUE(a) << error;
  ASSERT_EQ(a->pages.size(), 2u);
  EXPECT_EQ(SkelAtlas_FindRegion(a, "spot")->page, a->pages[1].get());
  EXPECT_FLOAT_EQ(SkelAtlas_FindRegion(a, "spot")->u2, 0.125f);
  SkelAtlas_Dispose(a);

  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {Replace(good, "hero.png", "../hero.png"), "bare file name"},
      {Replace(good, "hero.png", "pages/hero.png"), "bare file name"},
      {Replace(good, "xy: 48, 0", "xy: 60, 0"), "outside its page"},
      {Replace(good, "xy: 48, 0", "xy: 48"), "bad xy"},
      {Replace(good, "xy: 48, 0", "xy: 48, -1"), "bad xy"},
      {Replace(good, "size: 16, 8", "size: 16, 0"), "bad region size"},
      {Replace(good, "  xy: 48, 0\n", ""), "lacks xy"},
      {Replace(good, "size: 64, 64\n", ""), "has no size"},
      {Replace(good, "rotate: true", "rotate: sideways"), "rotate"},
      {Replace(good, "orig: 16, 8", "orig: 8, 8"), "original size"},
      {Replace(good, "\nhero.png", "\nsize: 3, 3"), "page name"},
      {std::string("page.png\nsize: 8, 8\n\0r\n", 23), "zero byte"},
  };
  for (const Case& c : cases) {
    g_Created = g_Disposed = 0;
    EXPECT_EQ(SkelAtlas_Create(c.text.data(), c.text.size(), "skel/", &hooks, &error), nullptr) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.why << ": " << error;
    EXPECT_EQ(g_Created, g_Disposed) << c.why;  // every page made is given back
  }
}

}  // namespace

namespace {

// A small rig for the constraints, deforms and the newer attachment kinds, over the hero's atlas:
// an arm of two bones (upper, lower, 10 long each) reaching for a free target bone, a follower
// copying a leader through a transform constraint, two links placed along a path, and a mesh with
// a linked copy that inherits its deforms and one that does not.
constexpr char kRig[] = R"({
 "bones": [{"name": "root"},
           {"name": "upper", "parent": "root", "length": 10},
           {"name": "lower", "parent": "upper", "x": 10, "length": 10},
           {"name": "hand", "parent": "lower", "x": 10},
           {"name": "target", "parent": "root", "x": 10, "y": 10},
           {"name": "leader", "parent": "root", "x": 20, "y": 5, "rotation": 30},
           {"name": "follower", "parent": "root"},
           {"name": "tail", "parent": "follower", "x": 4},
           {"name": "link1", "parent": "root", "length": 10},
           {"name": "link2", "parent": "link1", "x": 10, "length": 10}],
 "slots": [{"name": "rail", "bone": "root", "attachment": "rail"},
           {"name": "skin", "bone": "root", "attachment": "sheet"},
           {"name": "copy", "bone": "root", "attachment": "sheet-copy"},
           {"name": "copy2", "bone": "root", "attachment": "sheet-own"},
           {"name": "socket", "bone": "hand", "attachment": "grip"}],
 "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "target"}],
 "transform": [{"name": "copycat", "bone": "follower", "target": "leader", "x": 2,
                "rotateMix": 0.5, "scaleMix": 0, "shearMix": 0}],
 "path": [{"name": "along", "bones": ["link1", "link2"], "target": "rail", "positionMode": "fixed",
           "position": 5, "rotateMode": "chain"}],
 "skins": {"default": {
   "rail": {"rail": {"type": "path", "vertexCount": 6,
                     "vertices": [0, -10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40], "lengths": [30]}},
   "skin": {"sheet": {"type": "mesh", "path": "arm", "uvs": [0, 1, 0, 0, 1, 0, 1, 1],
                      "triangles": [0, 1, 2, 2, 3, 0], "vertices": [0, 0, 0, 8, 16, 8, 16, 0]}},
   "copy": {"sheet-copy": {"type": "linkedmesh", "parent": "sheet", "path": "torso"},
            "sheet": {"type": "mesh", "path": "arm", "uvs": [0, 1, 0, 0, 1, 0, 1, 1],
                      "triangles": [0, 1, 2, 2, 3, 0], "vertices": [0, 0, 0, 8, 16, 8, 16, 0]}},
   "copy2": {"sheet-own": {"type": "linkedmesh", "parent": "sheet", "path": "torso", "deform": false},
             "sheet": {"type": "mesh", "path": "arm", "uvs": [0, 1, 0, 0, 1, 0, 1, 1],
                       "triangles": [0, 1, 2, 2, 3, 0], "vertices": [0, 0, 0, 8, 16, 8, 16, 0]}},
   "socket": {"grip": {"type": "point", "x": 2, "rotation": 90},
              "clip": {"type": "clipping", "end": "skin", "vertexCount": 3, "vertices": [0, 0, 5, 0, 0, 5]}}}},
 "animations": {"bend": {
   "ik": {"reach": [{"time": 0, "mix": 0}, {"time": 1, "mix": 1, "bendPositive": false}]},
   "transform": {"copycat": [{"time": 0, "rotateMix": 1, "translateMix": 0}]},
   "paths": {"along": {"position": [{"time": 0, "position": 5}, {"time": 1, "position": 15}]}},
   "deform": {"default": {"skin": {"sheet": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [2, 4]}]},
                          "copy": {"sheet": [{"time": 0, "offset": 6, "vertices": [1, 1]}]},
                          "copy2": {"sheet": [{"time": 0, "offset": 6, "vertices": [1, 1]}]}}}}}
})";

class SkeletonRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hero.data) << hero.error;
    SkelBone_SetYDown(false);
    json = SkelJson_Create(hero.atlas);
    data = SkelJson_ReadSkeletonData(json, kRig, sizeof kRig - 1);
    ASSERT_TRUE(data) << json->error;
    skeleton = SkelSkeleton_Create(data);
    ASSERT_TRUE(skeleton);
  }
  void TearDown() override {
    SkelSkeleton_Dispose(skeleton);
    SkelSkeletonData_Dispose(data);
    SkelJson_Dispose(json);
    SkelBone_SetYDown(false);
  }
  SkelBone* Bone(const char* name) { return SkelSkeleton_FindBone(skeleton, name); }
  SkelSlot* Slot(const char* name) { return SkelSkeleton_FindSlot(skeleton, name); }
  // Where a bone's x axis ends after `length`.
  static void Tip(const SkelBone* b, float* x, float* y) {
    *x = b->worldX + b->a * b->data->length;
    *y = b->worldY + b->c * b->data->length;
  }
  HeroData hero;
  SkelJson* json = nullptr;
  SkelSkeletonData* data = nullptr;
  SkelSkeleton* skeleton = nullptr;
};

TEST_F(SkeletonRig, IkChainReachesTheTargetBentEitherWayAndMirrored) {
  struct Case {
    const char* what;
    bool flipX;
    int32_t bend;
    float tx, ty;  // the target bone's place in the data
    float elbowX, elbowY;
  } cases[] = {{"bend positive", false, 1, 10, 10, 10, 0},
               {"bend negative", false, -1, 10, 10, 0, 10},
               {"mirrored", true, 1, 10, 10, -10, 0},
               {"out of reach: stretched toward it", false, 1, 40, 0, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkelSkeleton_SetBonesToSetupPose(skeleton);
    skeleton->flipX = c.flipX;
    skeleton->ikConstraints[0].bendDirection = c.bend;
    Bone("target")->x = c.tx, Bone("target")->y = c.ty;
    SkelSkeleton_UpdateWorldTransform(skeleton);
    const SkelBone* lower = Bone("lower");
    EXPECT_NEAR(lower->worldX, c.elbowX, 1e-3f);
    EXPECT_NEAR(lower->worldY, c.elbowY, 1e-3f);
    float x, y;
    Tip(lower, &x, &y);
    const float reach = std::min(std::hypot(c.tx, c.ty), 20.0f) / std::hypot(c.tx, c.ty);
    EXPECT_NEAR(x, (c.flipX ? -c.tx : c.tx) * reach, 1e-3f);
    EXPECT_NEAR(y, c.ty * reach, 1e-3f);
    // The hand below the chain follows it.
    EXPECT_NEAR(Bone("hand")->worldX, x, 1e-3f);
  }
  // A one-bone chain at half mix turns half way: upper alone toward (0, 10) from pointing right.
  skeleton->flipX = false;
  SkelSkeleton_SetBonesToSetupPose(skeleton);
  skeleton->ikConstraints[0].bones.pop_back();
  skeleton->ikConstraints[0].mix = 0.5f;
  Bone("target")->x = 0, Bone("target")->y = 10;
  SkelSkeleton_UpdateWorldTransform(skeleton);
  EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("upper")), 45, 1e-3f);
  EXPECT_NEAR(Bone("upper")->rotation, 0, 1e-6f);  // the local pose keeps its own rotation
}

TEST_F(SkeletonRig, TransformConstraintMovesTheFollowerAndItsChildren) {
  SkelSkeleton_UpdateWorldTransform(skeleton);
  const SkelBone* f = Bone("follower");
  // Translated onto the leader's point (2, 0) in the leader's axes; turned half way to its 30.
  const float c30 = std::cos(30 * 3.14159265f / 180), s30 = std::sin(30 * 3.14159265f / 180);
  EXPECT_NEAR(f->worldX, 20 + 2 * c30, 1e-4f);
  EXPECT_NEAR(f->worldY, 5 + 2 * s30, 1e-4f);
  EXPECT_NEAR(SkelBone_GetWorldRotationX(f), 15, 1e-3f);
  EXPECT_NEAR(SkelBone_GetWorldScaleX(f), 1, 1e-5f);
  const SkelBone* tail = Bone("tail");
  const float c15 = std::cos(15 * 3.14159265f / 180), s15 = std::sin(15 * 3.14159265f / 180);
  EXPECT_NEAR(tail->worldX, f->worldX + 4 * c15, 1e-3f);
  EXPECT_NEAR(tail->worldY, f->worldY + 4 * s15, 1e-3f);
}

TEST_F(SkeletonRig, PathConstraintPlacesTheLinksAlongTheCurve) {
  SkelSkeleton_UpdateWorldTransform(skeleton);
  // The rail runs straight up from (0, 0) to (0, 30): the links at 5 and 15, turned up the rail.
  EXPECT_NEAR(Bone("link1")->worldX, 0, 1e-3f);
  EXPECT_NEAR(Bone("link1")->worldY, 5, 1e-3f);
  EXPECT_NEAR(Bone("link2")->worldY, 15, 1e-3f);
  EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("link1")), 90, 1e-3f);
  EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("link2")), 90, 1e-3f);
  // Past the open end the place holds at the end.
  skeleton->pathConstraints[0].position = 25;
  SkelSkeleton_UpdateWorldTransform(skeleton);
  EXPECT_NEAR(Bone("link2")->worldY, 30, 1e-3f);
  // In the percent mode the position is a fraction of the rail's length.
  data->pathConstraints[0]->positionMode = SKEL_POSITION_PERCENT;
  skeleton->pathConstraints[0].position = 0.5f;
  SkelSkeleton_UpdateWorldTransform(skeleton);
  EXPECT_NEAR(Bone("link1")->worldY, 15, 1e-2f);
}

TEST_F(SkeletonRig, AnimationKeysConstraintsAndDeforms) {
  SkelAnimation* bend = SkelSkeletonData_FindAnimation(data, "bend");
  ASSERT_TRUE(bend);
  EXPECT_FLOAT_EQ(bend->duration, 1);
  // At 0.5 s: ik mix half way, bend still positive (it switches at its key); path position 10;
  // the mesh's vertex 1 half way to its (2, 4) offset; the linked copy inheriting deforms takes the
  // parent's keys for its own slot, the other one does not.
  SkelAnimation_Apply(bend, skeleton, 0.5, false, 1, true);
  EXPECT_NEAR(skeleton->ikConstraints[0].mix, 0.5f, 1e-5f);
  EXPECT_EQ(skeleton->ikConstraints[0].bendDirection, 1);
  EXPECT_NEAR(skeleton->pathConstraints[0].position, 10, 1e-4f);
  EXPECT_NEAR(skeleton->transformConstraints[0].translateMix, 0, 1e-6f);
  SkelSkeleton_UpdateWorldTransform(skeleton);
  float w[8];
  auto* sheet = static_cast<SkelVertexAttachment*>(Slot("skin")->attachment);
  SkelVertexAttachment_ComputeWorldVertices(sheet, Slot("skin"), w);
  EXPECT_NEAR(w[2], 1, 1e-4f);
  EXPECT_NEAR(w[3], 10, 1e-4f);
  auto* copy = static_cast<SkelMeshAttachment*>(Slot("copy")->attachment);
  ASSERT_EQ(copy->type, SKEL_ATTACHMENT_MESH);
  EXPECT_EQ(copy->triangles.size(), 6u);
  EXPECT_EQ(copy->region, SkelAtlas_FindRegion(hero.atlas, "torso"));
  SkelVertexAttachment_ComputeWorldVertices(copy, Slot("copy"), w);
  EXPECT_NEAR(w[6], 17, 1e-4f);
  auto* own = static_cast<SkelMeshAttachment*>(Slot("copy2")->attachment);
  SkelVertexAttachment_ComputeWorldVertices(own, Slot("copy2"), w);
  EXPECT_NEAR(w[6], 16, 1e-4f);
  SkelAnimation_Apply(bend, skeleton, 1, false, 1, true);
  EXPECT_EQ(skeleton->ikConstraints[0].bendDirection, -1);
  // The setup pose drops the deforms and puts the constraints back.
  SkelSkeleton_SetBonesToSetupPose(skeleton);
  SkelSkeleton_SetSlotsToSetupPose(skeleton);
  EXPECT_TRUE(Slot("skin")->deform.empty());
  EXPECT_EQ(skeleton->ikConstraints[0].bendDirection, 1);
  EXPECT_FLOAT_EQ(skeleton->pathConstraints[0].position, 5);
  // A point attachment: 2 along the hand, pointing 90 degrees from it.
  SkelSkeleton_UpdateWorldTransform(skeleton);
  float px, py, pr;
  const SkelBone* hand = Bone("hand");
  SkelPointAttachment_ComputeWorldPosition(static_cast<SkelPointAttachment*>(Slot("socket")->attachment),
                                           hand, &px, &py, &pr);
  EXPECT_NEAR(px, hand->worldX + 2 * hand->a, 1e-4f);
  EXPECT_NEAR(std::remainder(pr - SkelBone_GetWorldRotationX(hand) - 90, 360.0f), 0, 1e-3f);
}

TEST_F(SkeletonRig, DamagedConstraintsAndAttachmentsAreRefused) {
  const std::string good = kRig;
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {Replace(good, "\"bones\": [\"upper\", \"lower\"]", "\"bones\": [\"upper\", \"hand\"]"),
       "child of the first"},
      {Replace(good, "\"bones\": [\"upper\", \"lower\"]", "\"bones\": [\"upper\", \"lower\", \"hand\"]"),
       "more than two"},
      {Replace(good, "\"bones\": [\"upper\", \"lower\"]", "\"bones\": [\"upper\", \"upper\"]"),
       "named twice"},
      {Replace(good, "\"target\": \"target\"", "\"target\": \"upper\""), "target is one of its bones"},
      {Replace(good, "\"target\": \"leader\"", "\"target\": \"nobody\""), "does not exist"},
      {Replace(good, "\"target\": \"rail\"", "\"target\": \"road\""), "does not exist"},
      {Replace(good, "\"rotateMode\": \"chain\"", "\"rotateMode\": \"spin\""), "unknown"},
      {Replace(good, "\"vertexCount\": 6", "\"vertexCount\": 5"), "multiple of 3"},
      {Replace(good, "\"parent\": \"sheet\", \"path\": \"torso\"}",
               "\"parent\": \"quilt\", \"path\": \"torso\"}"),
       "not in skin"},
      {Replace(good, "\"parent\": \"sheet\", \"path\": \"torso\"}",
               "\"parent\": \"sheet\", \"skin\": \"red\", \"path\": \"torso\"}"),
       "does not exist"},
      {Replace(good, "\"end\": \"skin\"", "\"end\": \"elbow\""), "does not exist"},
      {Replace(good, "\"offset\": 2, \"vertices\": [2, 4]", "\"offset\": 7, \"vertices\": [2, 4]"),
       "run past"},
      {Replace(good, "\"offset\": 2, \"vertices\": [2, 4]", "\"offset\": -1, \"vertices\": [2, 4]"),
       "run past"},
      {Replace(good, "\"skin\": {\"sheet\": [{\"time\": 0}", "\"skin\": {\"cloth\": [{\"time\": 0}"),
       "does not exist"},
      {Replace(good, "\"reach\": [{\"time\": 0, \"mix\": 0}", "\"grab\": [{\"time\": 0, \"mix\": 0}"),
       "does not exist"},
      {Replace(good, "\"position\": [{\"time\": 0", "\"wobble\": [{\"time\": 0"), "not supported"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.text, good) << c.why;
    SkelSkeletonData* d = SkelJson_ReadSkeletonData(json, c.text.data(), c.text.size());
    EXPECT_EQ(d, nullptr) << c.why;
    EXPECT_NE(json->error.find(c.why), std::string::npos) << c.why << ": " << json->error;
    SkelSkeletonData_Dispose(d);
  }
}

}  // namespace
