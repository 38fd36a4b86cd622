// Shared by the two skeleton fuzz targets: a fixed atlas and skeleton (the test tree's hero) for
// the side that is not being fuzzed, and a workout of whatever a reader accepted.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/skeleton/skeleton_runtime.h"

// The skeleton text below names the regions torso and arm. The arm region is stored rotated, so
// its 16 by 8 picture takes 8 by 16 on the page.
inline constexpr char kFuzzHeroAtlas[] =
    "hero.png\nsize: 64, 64\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
    "torso\n  rotate: false\n  xy: 0, 0\n  size: 16, 32\n"
    "torso-red\n  xy: 16, 0\n  size: 16, 32\n"
    "helmet\n  xy: 32, 0\n  size: 16, 16\n"
    "arm\n  rotate: true\n  xy: 48, 0\n  size: 16, 8\n";

// The mesh has as many vertex numbers as uv numbers, eight each, so its four vertices carry no
// bone weights. The hitbox takes no atlas region, while torso and arm are looked up by name.
inline constexpr char kFuzzHeroJson[] = R"({
 "bones": [{"name": "root"}, {"name": "body", "parent": "root", "y": 20, "rotation": 90},
           {"name": "arm", "parent": "body", "x": 30, "rotation": -90, "inheritScale": false}],
 "slots": [{"name": "hitbox", "bone": "root", "attachment": "hitbox"},
           {"name": "torso", "bone": "body", "attachment": "torso"},
           {"name": "arm", "bone": "arm", "attachment": "arm"}],
 "skins": {"default": {
   "hitbox": {"hitbox": {"type": "boundingbox", "vertices": [-16, 0, 16, 0, 16, 64, -16, 64]}},
   "torso": {"torso": {"x": 20, "width": 16, "height": 32}},
   "arm": {"arm": {"type": "mesh", "uvs": [0, 1, 0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2, 2, 3, 0],
                   "vertices": [0, -4, 0, 4, 16, 4, 16, -4]}}}},
 "events": {"step": {"int": 1}},
 "animations": {"walk": {"bones": {"body": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 30}]}},
                         "events": [{"time": 0.5, "name": "step"}]}}
})";

// Every read of the data a runner makes: a skeleton posed under each skin, each animation played
// forwards and backwards with a mix, the world geometry of every attachment and the bounds tests.
inline void FuzzWorkSkeleton(SkelSkeletonData* data) {
  SkelSkeleton* skeleton = SkelSkeleton_Create(data);
  // Nothing else has been made yet, so there is nothing to dispose of here.
  if (!skeleton) return;
  SkelAnimationStateData* mixes = SkelAnimationStateData_Create(data);
  SkelAnimationState* state = SkelAnimationState_Create(mixes);
  SkelSkeletonBounds* bounds = SkelSkeletonBounds_Create();
  state->listener = [](SkelAnimationState*, int32_t, int32_t, const SkelEvent* e, int32_t) {
    if (!e || !e->data) std::abort();
  };
  std::vector<float> world;
  auto geometry = [&]() {
    // Bone world transforms come first, since the vertex calls below place attachments through
    // them.
    SkelSkeleton_UpdateWorldTransform(skeleton);
    for (SkelSlot* slot : skeleton->drawOrder) {
      SkelAttachment* a = slot->attachment;
      if (!a) continue;
      if (a->type == SKEL_ATTACHMENT_REGION) {
        float corners[8];
        SkelRegionAttachment_ComputeWorldVertices(static_cast<SkelRegionAttachment*>(a), slot->bone, corners);
      } else if (a->type == SKEL_ATTACHMENT_POINT) {
        float x, y, r;
        SkelPointAttachment_ComputeWorldPosition(static_cast<SkelPointAttachment*>(a), slot->bone, &x, &y,
                                                 &r);
      } else {
        // The cast below holds only for attachment types that carry vertices, so any other type
        // stops the run first.
        if (!SkelAttachment_HasVertices(a)) std::abort();
        auto* v = static_cast<SkelVertexAttachment*>(a);
        // The buffer is shared by all attachments, so it is resized to this one's length, which
        // the triangle check relies on.
        world.assign(size_t(v->worldVerticesLength), 0);
        SkelVertexAttachment_ComputeWorldVertices(v, slot, world.data());
        // Vertex t uses floats 2t and 2t+1. With four vertices there are 8 floats: index 3 reaches
        // float 7 and passes, index 4 would need float 9 and aborts.
        if (a->type == SKEL_ATTACHMENT_MESH)
          for (uint16_t t : static_cast<SkelMeshAttachment*>(a)->triangles)
            if (size_t(t) * 2 + 1 >= world.size()) std::abort();
      }
    }
    SkelSkeletonBounds_Update(bounds, skeleton, true);
    SkelSkeletonBounds_ContainsPoint(bounds, 1, 2);
    SkelSkeletonBounds_IntersectsSegment(bounds, -10, -10, 10, 10);
  };
  // The pass at s equal to the skin count sets a null skin; with four or more skins the limit ends
  // the loop before it.
  for (size_t s = 0; s <= data->skins.size() && s < 4; s++) {
    SkelSkeleton_SetSkin(skeleton, s < data->skins.size() ? data->skins[s].get() : nullptr);
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
    geometry();
    // Mirrored, as a skeleton with a negative scale poses (constraints turn the other way).
    skeleton->flipX = !skeleton->flipX;
    geometry();
  }
  const SkelAnimation* previous = nullptr;
  for (size_t i = 0; i < data->animations.size() && i < 4; i++) {
    const SkelAnimation* a = data->animations[i].get();
    if (previous) SkelAnimationStateData_SetMix(mixes, previous, a, 0.2f);
    // Animations 0 and 2 go on track 0, 1 and 3 on track 1, so later ones play beside an earlier
    // one.
    SkelAnimationState_SetAnimation(state, int32_t(i % 2), a, true);
    // The running sum is 0, 0.1, 0.47, 0.27, 2.77, then -0.23, so time passes the end of a
    // one-second loop and also drops below zero.
    for (float delta : {0.0f, 0.1f, 0.37f, -0.2f, 2.5f, -3.0f}) {
      SkelAnimationState_Update(state, delta);
      SkelAnimationState_Apply(state, skeleton);
      geometry();
    }
    previous = a;
  }
  // Users go before what they use, the state before its mixes; the data stays with the caller.
  SkelSkeletonBounds_Dispose(bounds);
  SkelAnimationState_Dispose(state);
  SkelAnimationStateData_Dispose(mixes);
  SkelSkeleton_Dispose(skeleton);
}
