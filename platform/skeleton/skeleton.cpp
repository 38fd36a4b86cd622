// Posed skeletons: bones and their world transforms, slots, skins, and the world geometry of
// region, mesh and bounding-box attachments.
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_runtime.h"

namespace {

bool g_YDown = false;

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

}  // namespace

void SkelBone_SetYDown(bool yDown) { g_YDown = yDown; }
bool SkelBone_IsYDown() { return g_YDown; }

float SkelBone_GetWorldRotationX(const SkelBone* b) { return std::atan2(b->c, b->a) * kRadDeg; }
float SkelBone_GetWorldRotationY(const SkelBone* b) { return std::atan2(b->d, b->b) * kRadDeg; }
float SkelBone_GetWorldScaleX(const SkelBone* b) { return std::sqrt(b->a * b->a + b->c * b->c); }
float SkelBone_GetWorldScaleY(const SkelBone* b) { return std::sqrt(b->b * b->b + b->d * b->d); }

SkelSkeleton* SkelSkeleton_Create(SkelSkeletonData* data) {
  if (!data || data->bones.empty()) return nullptr;
  SkelSkeleton* s = new SkelSkeleton();
  s->data = data;
  s->bones.resize(data->bones.size());
  for (size_t i = 0; i < data->bones.size(); i++) {
    SkelBone& b = s->bones[i];
    b.data = data->bones[i].get();
    b.parent = b.data->parent ? &s->bones[size_t(b.data->parent->index)] : nullptr;
  }
  s->slots.resize(data->slots.size());
  for (size_t i = 0; i < data->slots.size(); i++) {
    SkelSlot& slot = s->slots[i];
    slot.data = data->slots[i].get();
    slot.skeleton = s;
    slot.bone = &s->bones[size_t(slot.data->boneData->index)];
  }
  SkelSkeleton_SetBonesToSetupPose(s);
  SkelSkeleton_SetSlotsToSetupPose(s);
  return s;
}

void SkelSkeleton_Dispose(SkelSkeleton* skeleton) { delete skeleton; }

void SkelSkeleton_SetBonesToSetupPose(SkelSkeleton* s) {
  for (SkelBone& b : s->bones) {
    const SkelBoneData* d = b.data;
    b.x = d->x, b.y = d->y, b.rotation = d->rotation, b.scaleX = d->scaleX, b.scaleY = d->scaleY;
    b.shearX = d->shearX, b.shearY = d->shearY;
  }
}

void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* s) {
  s->drawOrder.clear();
  for (size_t i = 0; i < s->slots.size(); i++) {
    SkelSlot& slot = s->slots[i];
    s->drawOrder.push_back(&slot);
    slot.r = slot.data->r, slot.g = slot.data->g, slot.b = slot.data->b, slot.a = slot.data->a;
    slot.attachment = slot.data->hasAttachment ? SkelSkeleton_GetAttachment(s, int32_t(i), slot.data->attachmentName)
                                               : nullptr;
  }
}

void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* s) {
  // The skeleton's mirror: flips, and y turned down for screens whose y grows downwards.
  const float mx = s->flipX ? -1.0f : 1.0f, my = (s->flipY != g_YDown) ? -1.0f : 1.0f;
  for (SkelBone& b : s->bones) {
    b.appliedRotation = b.rotation;
    float rx = (b.rotation + b.shearX) * kDegRad, ry = (b.rotation + 90 + b.shearY) * kDegRad;
    float la = std::cos(rx) * b.scaleX, lb = std::cos(ry) * b.scaleY;
    float lc = std::sin(rx) * b.scaleX, ld = std::sin(ry) * b.scaleY;
    const SkelBone* p = b.parent;
    if (!p) {
      b.a = mx * la, b.b = mx * lb, b.c = my * lc, b.d = my * ld;
      b.worldX = mx * b.x + s->x;
      b.worldY = my * b.y + s->y;
      b.worldSignX = Sign(b.scaleX) * mx;
      b.worldSignY = Sign(b.scaleY) * my;
      continue;
    }
    b.worldX = p->a * b.x + p->b * b.y + p->worldX;
    b.worldY = p->c * b.x + p->d * b.y + p->worldY;
    b.worldSignX = p->worldSignX * Sign(b.scaleX);
    b.worldSignY = p->worldSignY * Sign(b.scaleY);
    const SkelBoneData* d = b.data;
    float pa, pb, pc, pd;
    if (d->inheritRotation && d->inheritScale) {
      pa = p->a, pb = p->b, pc = p->c, pd = p->d;
    } else {
      // The parent's axes with the skeleton's mirror taken out, split into a rotation and a signed
      // scale; the mirror goes back on after the child's choice.
      float qa = mx * p->a, qb = mx * p->b, qc = my * p->c, qd = my * p->d;
      float sx = std::sqrt(qa * qa + qc * qc);
      float det = qa * qd - qb * qc;
      float sy = sx > 0 ? det / sx : std::sqrt(qb * qb + qd * qd);
      float cs = sx > 0 ? qa / sx : 1, sn = sx > 0 ? qc / sx : 0;
      if (d->inheritRotation) {
        pa = cs, pb = -sn, pc = sn, pd = cs;
      } else {
        pa = 1, pb = 0, pc = 0, pd = 1;
        if (d->inheritScale) {
          // The parent's scales stretch the child's own axes.
          la *= sx, lc *= sx, lb *= sy, ld *= sy;
        }
      }
      pa *= mx, pb *= mx, pc *= my, pd *= my;
    }
    b.a = pa * la + pb * lc;
    b.b = pa * lb + pb * ld;
    b.c = pc * la + pd * lc;
    b.d = pc * lb + pd * ld;
  }
}

SkelAttachment* SkelSkeleton_GetAttachment(const SkelSkeleton* s, int32_t slotIndex, const std::string& name) {
  if (SkelAttachment* a = SkelSkin_GetAttachment(s->skin, slotIndex, name)) return a;
  if (s->data->defaultSkin && s->data->defaultSkin != s->skin)
    return SkelSkin_GetAttachment(s->data->defaultSkin, slotIndex, name);
  return nullptr;
}

void SkelSkeleton_SetSkin(SkelSkeleton* s, SkelSkin* skin) {
  if (skin == s->skin) return;
  if (skin) {
    if (s->skin) {
      for (const auto& [slotIndex, attachment] : s->skin->order) {
        SkelSlot& slot = s->slots[size_t(slotIndex)];
        if (slot.attachment != attachment) continue;
        if (SkelAttachment* a = SkelSkin_GetAttachment(skin, slotIndex, attachment->name)) slot.attachment = a;
      }
    } else {
      for (size_t i = 0; i < s->slots.size(); i++) {
        SkelSlot& slot = s->slots[i];
        if (!slot.data->hasAttachment) continue;
        if (SkelAttachment* a = SkelSkin_GetAttachment(skin, int32_t(i), slot.data->attachmentName))
          slot.attachment = a;
      }
    }
  }
  s->skin = skin;
}

bool SkelSkeleton_SetSkinByName(SkelSkeleton* s, const char* name) {
  if (!name) {
    SkelSkeleton_SetSkin(s, nullptr);
    return true;
  }
  SkelSkin* skin = SkelSkeletonData_FindSkin(s->data, name);
  if (!skin) return false;
  SkelSkeleton_SetSkin(s, skin);
  return true;
}

SkelBone* SkelSkeleton_FindBone(SkelSkeleton* s, const char* name) {
  if (!name) return nullptr;
  for (SkelBone& b : s->bones)
    if (b.data->name == name) return &b;
  return nullptr;
}

int32_t SkelSkeleton_FindSlotIndex(const SkelSkeleton* s, const char* name) {
  return SkelSkeletonData_FindSlotIndex(s->data, name);
}

SkelSlot* SkelSkeleton_FindSlot(SkelSkeleton* s, const char* name) {
  int32_t i = SkelSkeleton_FindSlotIndex(s, name);
  return i < 0 ? nullptr : &s->slots[size_t(i)];
}

void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment) { slot->attachment = attachment; }

// ---- attachment geometry ----

void SkelRegionAttachment_SetRegion(SkelRegionAttachment* a, SkelAtlasRegion* region) {
  a->region = region;
  SkelRegionAttachment_UpdateOffset(a);
}

void SkelRegionAttachment_UpdateOffset(SkelRegionAttachment* a) {
  const SkelAtlasRegion* r = a->region;
  // A trimmed image covers only part of the attachment's rectangle: the rectangle is the original
  // image's, centred on (x, y), and the corners sit where the trimmed part lies inside it.
  float ow = r && r->originalWidth > 0 ? float(r->originalWidth) : a->width;
  float oh = r && r->originalHeight > 0 ? float(r->originalHeight) : a->height;
  float rw = r ? float(r->width) : a->width, rh = r ? float(r->height) : a->height;
  float offX = r ? float(r->offsetX) : 0, offY = r ? float(r->offsetY) : 0;
  float sx = ow != 0 ? a->width / ow * a->scaleX : 0, sy = oh != 0 ? a->height / oh * a->scaleY : 0;
  float x0 = -a->width / 2 * a->scaleX + offX * sx, y0 = -a->height / 2 * a->scaleY + offY * sy;
  float x1 = x0 + rw * sx, y1 = y0 + rh * sy;
  float rad = a->rotation * kDegRad, c = std::cos(rad), s = std::sin(rad);
  const float lx[4] = {x0, x0, x1, x1}, ly[4] = {y0, y1, y1, y0};  // BL, TL, TR, BR (y up)
  for (int i = 0; i < 4; i++) {
    a->offset[i * 2] = lx[i] * c - ly[i] * s + a->x;
    a->offset[i * 2 + 1] = lx[i] * s + ly[i] * c + a->y;
  }
  if (r) {
    // The image's corners on the page; a region stored turned clockwise has its top-left corner at
    // the packed rectangle's top-right.
    if (r->rotate) {
      const float uv[8] = {r->u, r->v, r->u2, r->v, r->u2, r->v2, r->u, r->v2};
      std::copy(uv, uv + 8, a->uvs);
    } else {
      const float uv[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
      std::copy(uv, uv + 8, a->uvs);
    }
  }
}

void SkelMeshAttachment_UpdateUVs(SkelMeshAttachment* m) {
  const SkelAtlasRegion* r = m->region;
  m->uvs.resize(m->regionUVs.size());
  float u = r ? r->u : 0, v = r ? r->v : 0, du = r ? r->u2 - r->u : 1, dv = r ? r->v2 - r->v : 1;
  for (size_t i = 0; i + 1 < m->regionUVs.size(); i += 2) {
    float ru = m->regionUVs[i], rv = m->regionUVs[i + 1];
    if (r && r->rotate) {
      // Right in the image is down the page; down in the image is left.
      m->uvs[i] = u + du - rv * du;
      m->uvs[i + 1] = v + ru * dv;
    } else {
      m->uvs[i] = u + ru * du;
      m->uvs[i + 1] = v + rv * dv;
    }
  }
}

void SkelRegionAttachment_ComputeWorldVertices(const SkelRegionAttachment* r, const SkelBone* b, float* out) {
  for (int i = 0; i < 4; i++) {
    float ox = r->offset[i * 2], oy = r->offset[i * 2 + 1];
    out[i * 2] = b->a * ox + b->b * oy + b->worldX;
    out[i * 2 + 1] = b->c * ox + b->d * oy + b->worldY;
  }
}

void SkelVertexAttachment_ComputeWorldVertices(const SkelVertexAttachment* a, const SkelSlot* slot, float* out) {
  const std::vector<float>& v = a->vertices;
  if (a->bones.empty()) {
    const SkelBone* b = slot->bone;
    for (int32_t i = 0; i + 1 < a->worldVerticesLength && size_t(i + 1) < v.size(); i += 2) {
      out[i] = b->a * v[size_t(i)] + b->b * v[size_t(i) + 1] + b->worldX;
      out[i + 1] = b->c * v[size_t(i)] + b->d * v[size_t(i) + 1] + b->worldY;
    }
    return;
  }
  // Weighted: per vertex, the weighted sum of its positions in each of its bones.
  const std::vector<SkelBone>& bones = slot->skeleton->bones;
  size_t bi = 0, vi = 0;
  for (int32_t i = 0; i + 1 < a->worldVerticesLength && bi < a->bones.size(); i += 2) {
    int32_t n = a->bones[bi++];
    float wx = 0, wy = 0;
    for (int32_t k = 0; k < n && bi < a->bones.size() && vi + 2 < v.size(); k++, vi += 3) {
      const SkelBone& b = bones[size_t(a->bones[bi++])];
      float x = v[vi], y = v[vi + 1], w = v[vi + 2];
      wx += (b.a * x + b.b * y + b.worldX) * w;
      wy += (b.c * x + b.d * y + b.worldY) * w;
    }
    out[i] = wx;
    out[i + 1] = wy;
  }
}
