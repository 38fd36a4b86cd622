// Skeleton drawing: a posed skeleton as textured triangles in the renderer's vertex batch (a quad
// per region attachment, a triangle list per mesh), slot by slot in draw order; bounding polygons
// as lines; the temporaries of the drawing built-ins.
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/batch.h"
#include "gfx/transform.h"
#include "assets/texture.h"
#include "draw/primitives.h"
#include "draw/room_draw.h"
#include "draw/skeleton/skeleton.h"

namespace {

Skeleton_AllocFn s_alloc = nullptr;
Skeleton_LineFn s_line = nullptr;

VertexPCT* Alloc(CD3DTexture* texture, int n) {
  uint8_t* p = s_alloc ? s_alloc(4, texture, 24, n) : GR_D3D_AllocVerts(4, texture, 24, n);
  return reinterpret_cast<VertexPCT*>(p);
}

void Line(float x1, float y1, float x2, float y2) {
  if (s_line)
    s_line(x1, y1, x2, y2);
  else
    GR_Draw_Line(x1, y1, x2, y2);
}

CD3DTexture* PageTexture(const SkelAtlasRegion* region) {
  if (!region || !region->page) return nullptr;
  const TextureSlot* slot = Texture_Slot(region->page->rendererObject);
  return slot ? slot->texture : nullptr;
}

// The low 8 bits of a channel truncated to an integer, for any value a script's alpha or colour
// makes (NaN and infinities give 0).
uint32_t Byte(float v) {
  double t = std::fmod(std::trunc(double(v)), 256.0);
  return t == t ? uint32_t(int32_t(t)) & 0xFF : 0;
}

// A frame number from a script's time or frame: truncated and held to the int32 range; NaN and the
// infinities give frame 0.
int32_t FrameNumber(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

void DrawRegion(const SkelSlot* slot, uint32_t colour) {
  auto* a = static_cast<const SkelRegionAttachment*>(slot->attachment);
  CD3DTexture* texture = PageTexture(a->region);
  if (!texture) return;  // a page without a picture draws nothing
  float c[8];
  SkelRegionAttachment_ComputeWorldVertices(a, slot->bone, c);
  VertexPCT* v = Alloc(texture, 6);
  if (!v) return;
  float z = GR_GetDepth();
  static const int kCorner[6] = {1, 2, 3, 3, 0, 1};  // (c2, c3, c4) and (c4, c1, c2)
  for (int k = 0; k < 6; k++) {
    int i = kCorner[k];
    v[k] = VertexPCT{c[i * 2], c[i * 2 + 1], z, colour, a->uvs[i * 2], a->uvs[i * 2 + 1]};
  }
}

void DrawMesh(const SkelSlot* slot, uint32_t colour, std::vector<float>* world) {
  auto* m = static_cast<const SkelMeshAttachment*>(slot->attachment);
  CD3DTexture* texture = PageTexture(m->region);
  if (!texture || m->triangles.empty()) return;
  world->assign(size_t(m->worldVerticesLength), 0.0f);
  SkelVertexAttachment_ComputeWorldVertices(m, slot, world->data());
  int n = int(m->triangles.size());
  // The batch takes at most its own size at once: long meshes go in whole triangles per piece.
  const int piece = (GR_D3D_MaxBatchVerts() / 3) * 3;
  float z = GR_GetDepth();
  for (int first = 0; first < n; first += piece) {
    int count = std::min(piece, n - first);
    VertexPCT* v = Alloc(texture, count);
    if (!v) return;
    for (int k = 0; k < count; k++) {
      size_t i = m->triangles[size_t(first + k)];
      v[k] = VertexPCT{(*world)[i * 2], (*world)[i * 2 + 1], z, colour, m->uvs[i * 2], m->uvs[i * 2 + 1]};
    }
  }
}

void DrawBounds(const SkelSkeletonBounds* b) {
  if (!b) return;
  Line(b->minX, b->minY, b->minX, b->maxY);
  Line(b->minX, b->maxY, b->maxX, b->maxY);
  Line(b->maxX, b->maxY, b->maxX, b->minY);
  Line(b->maxX, b->minY, b->minX, b->minY);
  for (int32_t p = 0; p < b->count; p++) {
    const std::vector<float>& v = b->polygons[size_t(p)].vertices;
    size_t n = v.size() / 2;
    for (size_t i = 0; i < n; i++) {
      size_t j = (i + 1) % n;
      Line(v[i * 2], v[i * 2 + 1], v[j * 2], v[j * 2 + 1]);
    }
  }
}

const char* TrackName(CSkeletonInstance* si) {
  static std::string name;
  name = si->GetAnimationName(0);
  return name.c_str();
}

// Animation by name, or the data's first; skin by name or the default one; slots to the setup pose.
void Prepare(CSkeletonInstance* si, const char* animation, const char* skin) {
  SkelSkeletonData* d = si->data();
  if (animation)
    si->SetAnimation(animation);
  else if (!d->animations.empty())
    si->SetAnimation(d->animations.front()->name.c_str());
  si->SetSkin(skin);
}

}  // namespace

void Skeleton_SetDrawHooks(Skeleton_AllocFn alloc, Skeleton_LineFn line) {
  s_alloc = alloc;
  s_line = line;
}

void CSkeletonSprite::DrawSkeleton(SkelSkeleton* s, uint32_t colour, float alpha) {
  if (!s) return;
  float r = float(colour & 255) / 255.0f, g = float((colour >> 8) & 255) / 255.0f,
        b = float((colour >> 16) & 255) / 255.0f;
  std::vector<float> world;
  for (const SkelSlot* slot : s->drawOrder) {
    if (!slot->attachment) continue;
    uint32_t B = Byte(slot->b * s->b * b * 255), G = Byte(slot->g * s->g * g * 255);
    uint32_t R = Byte(slot->r * s->r * r * 255), A = Byte(slot->a * s->a * alpha * 255);
    uint32_t vc = A << 24 | R << 16 | G << 8 | B;
    if (slot->attachment->type == SKEL_ATTACHMENT_REGION)
      DrawRegion(slot, vc);
    else if (slot->attachment->type == SKEL_ATTACHMENT_MESH)
      DrawMesh(slot, vc, &world);
  }
}

void CSkeletonSprite::Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha) {
  CInstance* owner = DrawingInstance;
  CSkeletonInstance* si = owner ? Skeleton_GetInstance(owner) : nullptr;
  // The owner's own skeleton only when it is this sprite's: drawing another skeleton sprite from an
  // instance must not show the instance's skeleton instead.
  if (si && si->model() == model.get()) {
    SkelBone_SetYDown(true);
    if (si->skeleton()) {
      Skeleton_PoseBegin();  // the owner's events may free its skeleton state: keep it to the end
      si->Pose(frame, x, y, xscale, yscale, angle, owner);
      DrawSkeleton(si->skeleton(), colour, alpha);
      if (si->drawCollision) DrawBounds(si->bounds());
      Skeleton_PoseEnd();
    }
    return;
  }
  DrawPose(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

void CSkeletonSprite::DrawPose(const char* animation, const char* skin, int32_t frame, float x, float y,
                               float xscale, float yscale, float angle, uint32_t colour, float alpha,
                               CInstance* instance) {
  if (!Data()) return;
  SkelBone_SetYDown(true);
  CSkeletonInstance* own = instance ? Skeleton_GetInstance(instance) : nullptr;
  if (own && own->model() != model.get()) own = nullptr;
  std::unique_ptr<CSkeletonInstance> temporary;
  if (!own) temporary = std::make_unique<CSkeletonInstance>(this);
  CSkeletonInstance* si = own ? own : temporary.get();
  if (animation) {
    if (std::strcmp(animation, TrackName(si)) != 0) si->SetAnimation(animation);
  } else if (!Data()->animations.empty()) {
    si->SetAnimation(Data()->animations.front()->name.c_str());
  }
  if (skin) {
    if (si->GetSkinName() != skin) si->SetSkin(skin);
  } else {
    si->SetSkin(nullptr);
  }
  si->Pose(frame, x, y, xscale, yscale, angle, nullptr);
  DrawSkeleton(si->skeleton(), colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y,
                               float xscale, float yscale, float angle, uint32_t colour, float alpha) {
  if (!Data()) return;
  SkelBone_SetYDown(true);
  CSkeletonInstance si(this);
  Prepare(&si, animation, skin);
  const SkelTrackEntry* e = si.state() ? SkelAnimationState_GetCurrent(si.state(), 0) : nullptr;
  // Without an animation (or one of no length) there is only the setup pose, frame 0.
  int32_t frame = 0;
  if (e && e->animation && e->animation->duration > 0)
    frame = FrameNumber(double(time) / e->animation->duration * si.GetFrameCount(0) + 0.5);
  si.Pose(frame, x, y, xscale, yscale, angle, nullptr);
  DrawSkeleton(si.skeleton(), colour, alpha);
}

void CSkeletonSprite::DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin,
                                   float frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha) {
  if (!Data() || !source) return;
  SkelBone_SetYDown(true);
  CSkeletonInstance si(model);
  si.CopyFrom(source);
  Prepare(&si, animation, skin);
  si.Pose(FrameNumber(frame), x, y, xscale, yscale, angle, nullptr);
  if (SkelSkeleton* src = source->skeleton())
    for (const SkelSlot& slot : src->slots)
      si.SetAttachment(slot.data->name.c_str(), slot.attachment ? slot.attachment->name.c_str() : nullptr,
                       true);
  DrawSkeleton(si.skeleton(), colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale,
                                    float yscale, float angle, uint32_t) {
  if (!Data()) return;
  SkelBone_SetYDown(true);
  CSkeletonInstance si(this);
  SkelSkeletonData* d = Data();
  if (animation)
    si.SetAnimation(animation);
  else if (!d->animations.empty())
    si.SetAnimation(d->animations.front()->name.c_str());
  si.Pose(frame, x, y, xscale, yscale, angle, nullptr);
  DrawBounds(si.bounds());
}
