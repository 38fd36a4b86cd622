// What ties skeletons to the rest of the runner: the sprites' skeleton records (made from the game
// data or a file, freed with the sprite), the instances' skeleton state (made on first use, freed on a
// sprite change, copied with the instance), the sprite drawing hook and the collision tests of the
// instance geometry.
#include <cmath>
#include <vector>

#include "core/random.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "draw/skeleton/skeleton.h"

namespace {

CSkeletonInstance* Held(const CInstance* inst) {
  return static_cast<CSkeletonInstance*>(inst->skeletonInstance);
}

int32_t Frame(const CInstance* inst) { return Geometry_Truncate(double(inst->image_index)); }

// A test's pose may run the instance's animation-event script, which may change its sprite and so
// free the skeleton state the test goes on reading: the freeing waits until the test is over.
struct PoseHold {
  PoseHold() { Skeleton_PoseBegin(); }
  ~PoseHold() { Skeleton_PoseEnd(); }
  PoseHold(const PoseHold&) = delete;
  PoseHold& operator=(const PoseHold&) = delete;
};

void SpriteDrawHook(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha) {
  if (sprite && sprite->skeleton) sprite->skeleton->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
}

void FreeHook(CInstance* inst) { Skeleton_FreeInstance(inst); }

void CopyHook(CInstance* dst, const CInstance* src) {
  CSkeletonInstance* from = Held(src);
  if (!from) return;
  Skeleton_FreeInstance(dst);
  auto* copy = new CSkeletonInstance(nullptr);
  copy->CopyFrom(from);
  dst->skeletonInstance = copy;
}

int32_t FramesHook(CInstance* inst) {
  CSkeletonInstance* si = Skeleton_GetInstance(inst);
  return si ? si->GetFrameCount(0) : -1;
}

bool HasHook(CInstance* inst) { return Skeleton_GetInstance(inst) != nullptr; }

bool BoxHook(CInstance* inst, int32_t box[4]) {
  PoseHold hold;
  CSkeletonInstance* si = Skeleton_GetInstance(inst);
  return si && si->GetBoundingBox(box, Frame(inst), inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                                  inst->image_angle);
}

bool PointHook(CInstance* inst, float px, float py) {
  PoseHold hold;
  CSkeletonInstance* si = Skeleton_GetInstance(inst);
  return si && si->CollidePoint(Frame(inst), inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                                inst->image_angle, px, py);
}

bool RectangleHook(CInstance* inst, float x1, float y1, float x2, float y2) {
  PoseHold hold;
  CSkeletonInstance* si = Skeleton_GetInstance(inst);
  return si && si->CollideRectangle(Frame(inst), inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                                    inst->image_angle, x1, y1, x2, y2);
}

bool EllipseHook(CInstance* inst, const int32_t* rect) {
  PoseHold hold;
  CSkeletonInstance* si = Skeleton_GetInstance(inst);
  return si && si->CollideEllipse(Frame(inst), float(Geometry_Round(inst->x)), float(Geometry_Round(inst->y)),
                                  inst->image_xscale, inst->image_yscale, inst->image_angle, rect);
}

bool LineHook(CInstance* inst, float x1, float y1, float x2, float y2) {
  PoseHold hold;
  CSkeletonInstance* si = Skeleton_GetInstance(inst);
  return si && si->CollideLine(Frame(inst), inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                               inst->image_angle, x1, y1, x2, y2);
}

bool InstancesHook(CInstance* a, CInstance* b) {
  PoseHold hold;
  CSkeletonInstance* sa = Skeleton_GetInstance(a);
  if (!sa) return false;
  if (CSkeletonInstance* sb = Skeleton_GetInstance(b))
    return sa->CollideInstance(Frame(a), a->x, a->y, a->image_xscale, a->image_yscale, a->image_angle, sb,
                               Frame(b), b->x, b->y, b->image_xscale, b->image_yscale, b->image_angle);
  int32_t sprite = b->mask_index >= 0 ? b->mask_index : b->sprite_index;
  return sa->CollideSprite(Frame(a), a->x, a->y, a->image_xscale, a->image_yscale, a->image_angle,
                           Sprite_Data(sprite), b->bbox, Frame(b), b->x, b->y, b->image_xscale,
                           b->image_yscale, b->image_angle);
}

const SkeletonGeometryServices kGeometry = {HasHook,     BoxHook,  PointHook,    RectangleHook,
                                            EllipseHook, LineHook, InstancesHook};

}  // namespace

CSkeletonSprite* Skeleton_SpriteOf(CSprite* sprite) {
  return sprite && sprite->kind == SPRITE_SKELETON && sprite->skeleton && sprite->skeleton->Data()
             ? sprite->skeleton
             : nullptr;
}

CSkeletonInstance* Skeleton_GetInstance(CInstance* inst) {
  if (!inst) return nullptr;
  CSprite* shown = Sprite_Data(inst->sprite_index);
  CSkeletonSprite* sprite = Skeleton_SpriteOf(shown);
  if (CSkeletonInstance* si = Held(inst)) {
    // sprite_replace may have put another skeleton or a picture in the sprite's place: the state made
    // from the old skeleton goes. A deleted sprite leaves the state as it was (it shares the data).
    if (!shown || (sprite && si->model() == sprite->model.get())) return si;
    Skeleton_FreeInstance(inst);
  }
  if (!sprite) return nullptr;
  auto* si = new CSkeletonInstance(sprite);
  inst->skeletonInstance = si;
  return si;
}

namespace {
int32_t s_poseDepth = 0;
std::vector<CSkeletonInstance*> s_graveyard;
}  // namespace

void Skeleton_PoseBegin() { s_poseDepth++; }

void Skeleton_PoseEnd() {
  if (--s_poseDepth > 0) return;
  std::vector<CSkeletonInstance*> dead;
  dead.swap(s_graveyard);
  for (CSkeletonInstance* si : dead) delete si;
}

void Skeleton_FreeInstance(CInstance* inst) {
  if (!inst) return;
  CSkeletonInstance* si = Held(inst);
  inst->skeletonInstance = nullptr;
  if (!si) return;
  if (s_poseDepth > 0)
    s_graveyard.push_back(si);
  else
    delete si;
}

namespace {

CSkeletonSprite* FromBlock(const uint8_t* block, uint32_t jsonLength, uint32_t atlasLength,
                           uint32_t imageLength, int32_t pageWidth, int32_t pageHeight) {
  auto* skeleton = new CSkeletonSprite();
  if (block) skeleton->LoadFromMemory(block, jsonLength, atlasLength, imageLength, pageWidth, pageHeight);
  return skeleton;
}

CSkeletonSprite* FromFile(const char* path, float* width, float* height) {
  auto* skeleton = new CSkeletonSprite();
  if (!skeleton->LoadFromFile(path) || !skeleton->IsValid()) {
    delete skeleton;
    return nullptr;
  }
  *width = skeleton->Data()->width;
  *height = skeleton->Data()->height;
  return skeleton;
}

void Free(CSkeletonSprite* skeleton) { delete skeleton; }

const SpriteSkeletonHooks kSpriteSkeletons = {FromBlock, FromFile, Free};

}  // namespace

void Skeleton_Install() {
  Sprite_SetSkeletonHooks(&kSpriteSkeletons);
  SkelRuntime_SetErrorHook(SpineErrorCallback);
  // Every pose is computed with y pointing down, also those collision tests make before anything
  // is drawn.
  SkelBone_SetYDown(true);
  SpriteDrawHooks hooks = SpriteDraw_GetHooks();
  hooks.skeletonDraw = SpriteDrawHook;
  SpriteDraw_SetHooks(hooks);
  InstanceServices services = Instance_GetServices();
  services.skeletonFree = FreeHook;
  services.skeletonCopy = CopyHook;
  services.skeletonFrames = FramesHook;
  Instance_SetServices(&services);
  Geometry_SetSkeletonServices(&kGeometry);
}
