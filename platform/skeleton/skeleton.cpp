// Posed skeletons: bones and their world transforms, the ik, transform and path constraints over
// them, slots, skins, and the world geometry of attachments (with the slots' deforms).
#include <algorithm>
#include <cmath>

#include "platform/skeleton/skeleton_runtime.h"

namespace {

bool g_YDown = false;
void (*g_ErrorHook)(const char*) = nullptr;

constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

}  // namespace

void SkelRuntime_SetErrorHook(void (*hook)(const char* text)) { g_ErrorHook = hook; }
auto SkelRuntime_ErrorHook() -> void (*)(const char* text) { return g_ErrorHook; }
void SkelRuntime_ReportError(const std::string& text) {
  if (g_ErrorHook) g_ErrorHook(text.c_str());
}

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
  for (const auto& d : data->ikConstraints) {
    SkelIkConstraint c;
    c.data = d.get();
    for (const SkelBoneData* b : d->bones) c.bones.push_back(&s->bones[size_t(b->index)]);
    c.target = &s->bones[size_t(d->target->index)];
    s->ikConstraints.push_back(std::move(c));
  }
  for (const auto& d : data->transformConstraints) {
    SkelTransformConstraint c;
    c.data = d.get();
    for (const SkelBoneData* b : d->bones) c.bones.push_back(&s->bones[size_t(b->index)]);
    c.target = &s->bones[size_t(d->target->index)];
    s->transformConstraints.push_back(std::move(c));
  }
  for (const auto& d : data->pathConstraints) {
    SkelPathConstraint c;
    c.data = d.get();
    for (const SkelBoneData* b : d->bones) c.bones.push_back(&s->bones[size_t(b->index)]);
    c.target = &s->slots[size_t(d->target)];
    s->pathConstraints.push_back(std::move(c));
  }
  // By their order; an equal order keeps ik before transform before path, each in reading order.
  struct Entry {
    int32_t order;
    SkelConstraintKind kind;
    int32_t index;
  };
  std::vector<Entry> all;
  for (size_t i = 0; i < data->ikConstraints.size(); i++)
    all.push_back({data->ikConstraints[i]->order, SKEL_CONSTRAINT_IK, int32_t(i)});
  for (size_t i = 0; i < data->transformConstraints.size(); i++)
    all.push_back({data->transformConstraints[i]->order, SKEL_CONSTRAINT_TRANSFORM, int32_t(i)});
  for (size_t i = 0; i < data->pathConstraints.size(); i++)
    all.push_back({data->pathConstraints[i]->order, SKEL_CONSTRAINT_PATH, int32_t(i)});
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  for (const Entry& e : all) s->constraintOrder.emplace_back(e.kind, e.index);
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
  for (SkelIkConstraint& c : s->ikConstraints) c.mix = c.data->mix, c.bendDirection = c.data->bendDirection;
  for (SkelTransformConstraint& c : s->transformConstraints) {
    c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
    c.scaleMix = c.data->scaleMix, c.shearMix = c.data->shearMix;
  }
  for (SkelPathConstraint& c : s->pathConstraints) {
    c.position = c.data->position, c.spacing = c.data->spacing;
    c.rotateMix = c.data->rotateMix, c.translateMix = c.data->translateMix;
  }
}

void SkelSkeleton_SetSlotsToSetupPose(SkelSkeleton* s) {
  s->drawOrder.clear();
  for (size_t i = 0; i < s->slots.size(); i++) {
    SkelSlot& slot = s->slots[i];
    s->drawOrder.push_back(&slot);
    slot.r = slot.data->r, slot.g = slot.data->g, slot.b = slot.data->b, slot.a = slot.data->a;
    SkelSlot_SetAttachment(&slot, slot.data->hasAttachment
                                      ? SkelSkeleton_GetAttachment(s, int32_t(i), slot.data->attachmentName)
                                      : nullptr);
    slot.deform.clear();
    slot.deformFor = nullptr;
  }
}

namespace {

// The skeleton's mirror: flips, and y turned down for screens whose y grows downwards.
void Mirror(const SkelSkeleton* s, float* mx, float* my) {
  *mx = s->flipX ? -1.0f : 1.0f;
  *my = (s->flipY != g_YDown) ? -1.0f : 1.0f;
}

// One bone's world transform from its parent's and its own local transform, turned by its applied
// rotation.
void UpdateBone(const SkelSkeleton* s, SkelBone& b) {
  float mx, my;
  Mirror(s, &mx, &my);
  float rx = (b.appliedRotation + b.shearX) * kDegRad, ry = (b.appliedRotation + 90 + b.shearY) * kDegRad;
  float la = std::cos(rx) * b.scaleX, lb = std::cos(ry) * b.scaleY;
  float lc = std::sin(rx) * b.scaleX, ld = std::sin(ry) * b.scaleY;
  const SkelBone* p = b.parent;
  if (!p) {
    b.a = mx * la, b.b = mx * lb, b.c = my * lc, b.d = my * ld;
    b.worldX = mx * b.x + s->x;
    b.worldY = my * b.y + s->y;
    b.worldSignX = Sign(b.scaleX) * mx;
    b.worldSignY = Sign(b.scaleY) * my;
    return;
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

// Radians into (-pi, pi].
float WrapRadians(float r) {
  constexpr float kPi = 3.14159265358979323846f;
  if (!std::isfinite(r)) return 0;
  r = std::fmod(r, 2 * kPi);
  if (r > kPi) r -= 2 * kPi;
  if (r <= -kPi) r += 2 * kPi;
  return r;
}

// Whether the bone's parent space (or the skeleton's, for the root) is mirrored: a turn there
// shows as the opposite turn in the world.
bool ParentMirrored(const SkelSkeleton* s, const SkelBone& b) {
  if (!b.parent) {
    float mx, my;
    Mirror(s, &mx, &my);
    return mx * my < 0;
  }
  const SkelBone* p = b.parent;
  return p->a * p->d - p->b * p->c < 0;
}

// Turns the bone (by `mix` of the way) so that the line from `fromX, fromY`, which moves with it,
// points along the world angle `want` instead of `have`.
void TurnBone(const SkelSkeleton* s, SkelBone& b, float have, float want, float mix) {
  float delta = WrapRadians(want - have) * kRadDeg;
  if (ParentMirrored(s, b)) delta = -delta;
  b.appliedRotation += delta * mix;
  UpdateBone(s, b);
}

// One bone: its x axis toward the target.
void IkOne(const SkelSkeleton* s, SkelBone& b, float tx, float ty, float mix) {
  float dx = tx - b.worldX, dy = ty - b.worldY;
  if (dx == 0 && dy == 0) return;
  TurnBone(s, b, std::atan2(b.c, b.a), std::atan2(dy, dx), mix);
}

// A parent and its child: the two sides of a triangle whose third side runs to the target, bent
// the chosen way; the child then points at the target (or along the line when it is out of reach).
void IkTwo(const SkelSkeleton* s, SkelBone& parent, SkelBone& child, float tx, float ty, int32_t bend,
           float mix) {
  float ax = parent.worldX, ay = parent.worldY;
  float l1 = std::hypot(child.worldX - ax, child.worldY - ay);
  float l2 = child.data->length * std::hypot(child.a, child.c);
  float dx = tx - ax, dy = ty - ay, d = std::hypot(dx, dy);
  if (l1 > 1e-5f && d > 1e-5f) {
    float cosA = (l1 * l1 + d * d - l2 * l2) / (2 * l1 * d);
    float angleA = std::acos(std::clamp(std::isfinite(cosA) ? cosA : 1.0f, -1.0f, 1.0f));
    // The data's counter-clockwise turn shows as a turn of the mirror's sign in the world.
    float mx, my;
    Mirror(s, &mx, &my);
    float want = std::atan2(dy, dx) - float(bend) * mx * my * angleA;
    TurnBone(s, parent, std::atan2(child.worldY - ay, child.worldX - ax), want, mix);
    UpdateBone(s, child);
  }
  IkOne(s, child, tx, ty, mix);
}

void ApplyIk(const SkelSkeleton* s, SkelIkConstraint& c) {
  if (c.mix == 0 || c.bones.empty()) return;
  float tx = c.target->worldX, ty = c.target->worldY;
  if (c.bones.size() == 1)
    IkOne(s, *c.bones[0], tx, ty, c.mix);
  else
    IkTwo(s, *c.bones[0], *c.bones[1], tx, ty, c.bendDirection, c.mix);
}

void ApplyTransform(const SkelSkeleton* s, SkelTransformConstraint& c) {
  const SkelTransformConstraintData* d = c.data;
  const SkelBone& t = *c.target;
  float mx, my;
  Mirror(s, &mx, &my);
  const float mirror = mx * my;  // a data turn shows with this sign in the world
  for (SkelBone* bp : c.bones) {
    SkelBone& b = *bp;
    if (c.rotateMix != 0) {
      float r =
          WrapRadians(std::atan2(t.c, t.a) - std::atan2(b.c, b.a) + d->offsetRotation * kDegRad * mirror);
      r *= c.rotateMix;
      float cs = std::cos(r), sn = std::sin(r);
      float a = b.a, bb = b.b, cc = b.c, dd = b.d;
      b.a = cs * a - sn * cc, b.b = cs * bb - sn * dd;
      b.c = sn * a + cs * cc, b.d = sn * bb + cs * dd;
    }
    if (c.translateMix != 0) {
      float px = t.a * d->offsetX + t.b * d->offsetY + t.worldX;
      float py = t.c * d->offsetX + t.d * d->offsetY + t.worldY;
      b.worldX += (px - b.worldX) * c.translateMix;
      b.worldY += (py - b.worldY) * c.translateMix;
    }
    if (c.scaleMix != 0) {
      float sx = std::hypot(b.a, b.c), tsx = std::hypot(t.a, t.c);
      if (sx > 1e-5f) {
        float k = (sx + (tsx - sx + d->offsetScaleX) * c.scaleMix) / sx;
        b.a *= k, b.c *= k;
      }
      float sy = std::hypot(b.b, b.d), tsy = std::hypot(t.b, t.d);
      if (sy > 1e-5f) {
        float k = (sy + (tsy - sy + d->offsetScaleY) * c.scaleMix) / sy;
        b.b *= k, b.d *= k;
      }
    }
    if (c.shearMix != 0) {
      // The angle between the y and x axes, moved toward the target's.
      float bx = std::atan2(b.c, b.a), by = std::atan2(b.d, b.b);
      float want = std::atan2(t.d, t.b) - std::atan2(t.c, t.a);
      float r = WrapRadians(want - (by - bx) + d->offsetShearY * kDegRad * mirror);
      float ny = by + r * c.shearMix, len = std::hypot(b.b, b.d);
      b.b = std::cos(ny) * len, b.d = std::sin(ny) * len;
    }
  }
}

// ---- path constraints ----

// A point along the posed path: the polyline through samples of its curves.
struct PathSamples {
  std::vector<float> points;   // x, y
  std::vector<float> lengths;  // distance from the start to each point
  bool closed = false;
};

constexpr int32_t kPathSegments = 16;  // samples per curve

void SamplePath(const SkelPathAttachment* path, const SkelSlot* slot, PathSamples* out) {
  std::vector<float> w(size_t(path->worldVerticesLength));
  SkelVertexAttachment_ComputeWorldVertices(path, slot, w.data());
  const int32_t points = path->worldVerticesLength / 6;  // handle, point, handle
  const int32_t curves = path->closed ? points : points - 1;
  out->points.clear();
  out->lengths.clear();
  out->closed = path->closed;
  if (curves < 1) return;
  auto at = [&](int32_t vertex, int32_t k) { return w[size_t((vertex % (points * 3)) * 2 + k)]; };
  for (int32_t i = 0; i < curves; i++) {
    // From point i over its after-handle and the next point's before-handle to the next point.
    int32_t p0 = i * 3 + 1, c1 = i * 3 + 2, c2 = i * 3 + 3, p1 = i * 3 + 4;
    for (int32_t k = i == 0 ? 0 : 1; k <= kPathSegments; k++) {
      float t = float(k) / kPathSegments, u = 1 - t;
      float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      for (int32_t xy = 0; xy < 2; xy++)
        out->points.push_back(b0 * at(p0, xy) + b1 * at(c1, xy) + b2 * at(c2, xy) + b3 * at(p1, xy));
    }
  }
  float total = 0;
  out->lengths.push_back(0);
  for (size_t i = 2; i + 1 < out->points.size(); i += 2) {
    total += std::hypot(out->points[i] - out->points[i - 2], out->points[i + 1] - out->points[i - 1]);
    out->lengths.push_back(total);
  }
}

// The place and direction at a distance along the samples: wrapped round a closed path, held at
// the ends of an open one.
void PathPoint(const PathSamples& p, float distance, float* x, float* y, float* angle) {
  const size_t n = p.lengths.size();
  const float total = p.lengths.back();
  if (!std::isfinite(distance)) distance = 0;
  if (p.closed && total > 0) {
    distance = std::fmod(distance, total);
    if (distance < 0) distance += total;
  } else {
    distance = std::clamp(distance, 0.0f, total);
  }
  size_t i = size_t(std::upper_bound(p.lengths.begin(), p.lengths.end(), distance) - p.lengths.begin());
  i = std::clamp(i, size_t(1), n - 1);
  float span = p.lengths[i] - p.lengths[i - 1];
  float f = span > 0 ? (distance - p.lengths[i - 1]) / span : 0;
  float x0 = p.points[(i - 1) * 2], y0 = p.points[(i - 1) * 2 + 1], x1 = p.points[i * 2],
        y1 = p.points[i * 2 + 1];
  *x = x0 + (x1 - x0) * f;
  *y = y0 + (y1 - y0) * f;
  *angle = std::atan2(y1 - y0, x1 - x0);
}

void ApplyPath(const SkelSkeleton* s, SkelPathConstraint& c) {
  const SkelAttachment* a = c.target->attachment;
  if (!a || a->type != SKEL_ATTACHMENT_PATH || c.bones.empty()) return;
  if (c.rotateMix == 0 && c.translateMix == 0) return;
  const SkelPathConstraintData* d = c.data;
  PathSamples path;
  SamplePath(static_cast<const SkelPathAttachment*>(a), c.target, &path);
  if (path.lengths.size() < 2) return;
  const float total = path.lengths.back();
  float mx, my;
  Mirror(s, &mx, &my);
  const float mirror = mx * my;
  const size_t n = c.bones.size();
  // Each bone's place: the first at the position, each next one a spacing further.
  std::vector<float> distances(n + 1);
  float at = d->positionMode == SKEL_POSITION_PERCENT ? c.position * total : c.position;
  for (size_t i = 0; i <= n; i++) {
    distances[i] = at;
    float step = c.spacing;
    if (d->spacingMode == SKEL_SPACING_PERCENT)
      step = c.spacing * total;
    else if (d->spacingMode == SKEL_SPACING_LENGTH && i < n)
      step = c.spacing + c.bones[i]->data->length * std::hypot(c.bones[i]->a, c.bones[i]->c);
    at += step;
  }
  std::vector<float> px(n + 1), py(n + 1), tangent(n + 1);
  for (size_t i = 0; i <= n; i++) PathPoint(path, distances[i], &px[i], &py[i], &tangent[i]);
  for (size_t i = 0; i < n; i++) {
    SkelBone& b = *c.bones[i];
    b.worldX += (px[i] - b.worldX) * c.translateMix;
    b.worldY += (py[i] - b.worldY) * c.translateMix;
    if (c.rotateMix == 0) continue;
    float want = tangent[i];
    if (d->rotateMode != SKEL_ROTATE_TANGENT) {
      float dx = px[i + 1] - px[i], dy = py[i + 1] - py[i];
      if (dx != 0 || dy != 0) want = std::atan2(dy, dx);
      float length = b.data->length * std::hypot(b.a, b.c);
      if (d->rotateMode == SKEL_ROTATE_CHAIN_SCALE && length > 1e-5f) {
        float k = 1 + (std::hypot(dx, dy) / length - 1) * c.rotateMix;
        b.a *= k, b.c *= k;
      }
    }
    float r = WrapRadians(want - std::atan2(b.c, b.a) + d->offsetRotation * kDegRad * mirror) * c.rotateMix;
    float cs = std::cos(r), sn = std::sin(r);
    float a0 = b.a, b0 = b.b, c0 = b.c, d0 = b.d;
    b.a = cs * a0 - sn * c0, b.b = cs * b0 - sn * d0;
    b.c = sn * a0 + cs * c0, b.d = sn * b0 + cs * d0;
  }
}

}  // namespace

void SkelSkeleton_UpdateWorldTransform(SkelSkeleton* s) {
  for (SkelBone& b : s->bones) {
    b.appliedRotation = b.rotation;
    UpdateBone(s, b);
  }
  if (s->constraintOrder.empty()) return;
  // After each constraint the bones below the ones it moved follow them (bones come after their
  // parents). A bone a transform or path constraint placed keeps that place.
  std::vector<uint8_t> moved(s->bones.size()), placed(s->bones.size());
  for (const auto& [kind, index] : s->constraintOrder) {
    std::fill(moved.begin(), moved.end(), 0);
    if (kind == SKEL_CONSTRAINT_IK) {
      SkelIkConstraint& c = s->ikConstraints[size_t(index)];
      ApplyIk(s, c);
      for (SkelBone* b : c.bones) moved[size_t(b->data->index)] = 1;
    } else if (kind == SKEL_CONSTRAINT_TRANSFORM) {
      SkelTransformConstraint& c = s->transformConstraints[size_t(index)];
      ApplyTransform(s, c);
      for (SkelBone* b : c.bones) moved[size_t(b->data->index)] = placed[size_t(b->data->index)] = 1;
    } else {
      SkelPathConstraint& c = s->pathConstraints[size_t(index)];
      ApplyPath(s, c);
      for (SkelBone* b : c.bones) moved[size_t(b->data->index)] = placed[size_t(b->data->index)] = 1;
    }
    for (size_t i = 0; i < s->bones.size(); i++) {
      SkelBone& b = s->bones[i];
      if (moved[i] || !b.parent || !moved[size_t(b.parent->data->index)]) continue;
      moved[i] = 1;
      if (!placed[i]) UpdateBone(s, b);
    }
  }
}

SkelAttachment* SkelSkeleton_GetAttachment(const SkelSkeleton* s, int32_t slotIndex,
                                           const std::string& name) {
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
        if (SkelAttachment* a = SkelSkin_GetAttachment(skin, slotIndex, attachment->name))
          slot.attachment = a;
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

void SkelSlot_SetAttachment(SkelSlot* slot, SkelAttachment* attachment) {
  if (slot->attachment == attachment) return;
  slot->attachment = attachment;
  slot->deform.clear();
  slot->deformFor = nullptr;
}

void SkelPointAttachment_ComputeWorldPosition(const SkelPointAttachment* p, const SkelBone* b, float* x,
                                              float* y, float* rotation) {
  *x = b->a * p->x + b->b * p->y + b->worldX;
  *y = b->c * p->x + b->d * p->y + b->worldY;
  float rad = p->rotation * kDegRad, cs = std::cos(rad), sn = std::sin(rad);
  *rotation = std::atan2(b->c * cs + b->d * sn, b->a * cs + b->b * sn) * kRadDeg;
}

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

void SkelVertexAttachment_ComputeWorldVertices(const SkelVertexAttachment* a, const SkelSlot* slot,
                                               float* out) {
  const std::vector<float>& v = a->vertices;
  // The slot's deform moves this attachment when keyed for it, or for the mesh a linked mesh
  // inherits its deform from.
  const float* deform = nullptr;
  if (slot->deformFor && !slot->deform.empty() &&
      slot->deform.size() == size_t(SkelVertexAttachment_DeformLength(a))) {
    const SkelMeshAttachment* linked =
        a->type == SKEL_ATTACHMENT_MESH ? static_cast<const SkelMeshAttachment*>(a) : nullptr;
    if (slot->deformFor == a || (linked && linked->inheritDeform && linked->parentMesh == slot->deformFor))
      deform = slot->deform.data();
  }
  if (a->bones.empty()) {
    const SkelBone* b = slot->bone;
    for (int32_t i = 0; i + 1 < a->worldVerticesLength && size_t(i + 1) < v.size(); i += 2) {
      float x = v[size_t(i)], y = v[size_t(i) + 1];
      if (deform) x += deform[i], y += deform[i + 1];
      out[i] = b->a * x + b->b * y + b->worldX;
      out[i + 1] = b->c * x + b->d * y + b->worldY;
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
      if (deform) x += deform[vi / 3 * 2], y += deform[vi / 3 * 2 + 1];
      wx += (b.a * x + b.b * y + b.worldX) * w;
      wy += (b.c * x + b.d * y + b.worldY) * w;
    }
    out[i] = wx;
    out[i + 1] = wy;
  }
}
