// One step of a particle system (life pass, motion, appearance, streams) and its drawing, and the
// depth queries through which the room drawing draws the systems among the instances.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/random.h"
#include "gfx/batch.h"
#include "gfx/render_state.h"
#include "gfx/transform.h"
#include "world/error_report.h"
#include "lib/actions.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/tpe_draw.h"
#include "draw/draw_builtins.h"
#include "draw/layers/layer_draw.h"
#include "draw/room_draw.h"
#include "particles/effects.h"
#include "particles/particles.h"
#include "devtools/runner_hooks.h"

namespace {

constexpr double kRadians = M_PI / 180.0;
constexpr float kNoDepth = -1e9f;

// A triangle wave between -1 and 1: `w` runs 0 .. 4 and folds at 2.
inline float Fold(float w) { return (w > 2 ? 4 - w : w) - 1; }

// Whether a chance number n (negative: one with a chance of 1 in -n) makes particles; how many.
int32_t ChanceCount(int32_t n) {
  if (n >= 0) return n;
  double r = WellRandomReal(1.0);
  return int64_t(r * -double(n)) == 0 ? 1 : 0;
}

// The sine and cosine of an angle (radians), kept for the next call with the very same angle (bit
// for bit): a system's particles mostly share their direction and orientation (rain, snow).
struct SinCos {
  uint64_t bits = ~uint64_t(0);  // a NaN no angle worked out here has
  double s = 0, c = 1;
  void Of(double a, double* sine, double* cosine) {
    uint64_t b;
    std::memcpy(&b, &a, sizeof b);
    if (b != bits) {
      bits = b;
      s = std::sin(a);
      c = std::cos(a);
    }
    *sine = s;
    *cosine = c;
  }
};
SinCos s_shapeTurn;

Particle_AllocFn s_alloc = nullptr;

uint8_t* Alloc(int kind, CD3DTexture* texture, uint32_t format, int n) {
  return s_alloc ? s_alloc(kind, texture, format, n) : GR_D3D_AllocVerts(kind, texture, format, n);
}

}  // namespace

void Particle_SetVertexAllocator(Particle_AllocFn alloc) { s_alloc = alloc; }

void ParticleSystem_AgeParticles(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  // Particles made here are appended and handled by the same pass (the count is read each time).
  for (int32_t i = 0; i < ps->count; i++) {
    Particle* p = &ps->particles[size_t(i)];
    const ParticleType* t = ParticleType_Get(p->type);
    p->age++;
    float x = p->x, y = p->y;
    int32_t own = p->type;
    if (p->age >= p->life) {
      p->alive = false;
      if (t) {
        int32_t n = ChanceCount(t->deathNumber);
        if (n > 0) ParticleSystem_CreateParticles(system, x, y, t->deathType, n);
      }
      continue;
    }
    if (!t) continue;
    int32_t n = ChanceCount(t->stepNumber);
    if (n <= 0) continue;
    if (t->stepType == own)
      Error_Report("Error: a particle cannot spawn another of the same type", false);
    else
      ParticleSystem_CreateParticles(system, x, y, t->stepType, n);
  }
  // Compaction: the living keep their order at the front.
  int32_t j = 0;
  for (int32_t i = 0; i < ps->count; i++) {
    if (!ps->particles[size_t(i)].alive) continue;
    if (i != j) ps->particles[size_t(j)] = ps->particles[size_t(i)];
    j++;
  }
  ps->count = j;
}

void ParticleSystem_MoveParticles(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  SinCos move;
  for (int32_t i = 0; i < ps->count; i++) {
    Particle& p = ps->particles[size_t(i)];
    const ParticleType* t = ParticleType_Get(p.type);
    if (!t) continue;
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t->speedIncrement;
    if (p.speed < 0) p.speed = 0;
    p.direction += t->directionIncrement;
    p.orientation += t->orientationIncrement;
    if (t->gravityAmount != 0) {
      double g = t->gravityAmount, gd = t->gravityDirection * kRadians, d = p.direction * kRadians;
      double dx = p.speed * std::cos(d) + g * std::cos(gd);
      double dy = -p.speed * std::sin(d) - g * std::sin(gd);
      Particle_VectorToDirection(dx, dy, &p.direction, &p.speed);
    }
    double d = p.direction, s = p.speed;
    if (t->directionWiggle != 0)
      d += t->directionWiggle * Fold(float((p.age + 3 * p.wiggleSeed) % 24) / 6.0f);
    if (t->speedWiggle != 0) s += t->speedWiggle * Fold(float((p.age + 4 * p.wiggleSeed) % 20) / 5.0f);
    d *= kRadians;
    double sine, cosine;
    move.Of(d, &sine, &cosine);
    p.x = float(p.x + cosine * s);
    p.y = float(p.y - sine * s);
  }
}

void ParticleSystem_UpdateAppearance(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  for (int32_t i = 0; i < ps->count; i++) {
    Particle& p = ps->particles[size_t(i)];
    const ParticleType* t = ParticleType_Get(p.type);
    if (!t) continue;
    p.size += t->sizeIncrement;
    if (p.size < 0) p.size = 0;
    Particle_ComputeColour(&p);
    if (p.life > 0) {
      float f = 2.0f * float(p.age) / float(p.life);
      p.alpha = f < 1 ? (1 - f) * t->alphaStart + f * t->alphaMiddle
                      : (2 - f) * t->alphaMiddle + (f - 1) * t->alphaEnd;
    } else {
      p.alpha = t->alphaMiddle;
    }
  }
}

void ParticleSystem_Update(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  ParticleSystem_AgeParticles(system);
  ParticleSystem_MoveParticles(system);
  ParticleSystem_UpdateAppearance(system);
  // Streams: the emitter array may not grow here, but read it by index all the same.
  for (size_t e = 0; e < ps->emitters.size(); e++) {
    const ParticleEmitter& em = ps->emitters[e];
    if (em.exists && em.streamNumber != 0)
      ParticleSystem_EmitterBurst(system, int32_t(e), em.streamType, em.streamNumber);
  }
}

void ParticleSystem_UpdateAll() {
  bool profiled = CProfiler_Active();
  if (profiled) CProfiler_Begin(6, 11);
  for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
    ParticleSystem* ps = ParticleSystem_Get(i);
    if (ps && ps->automaticUpdate) ParticleSystem_Update(i);
  }
  if (profiled) CProfiler_End();
}

namespace {

// The picture of a particle of type t, or false when the rest of the range is not drawn.
struct Picture {
  CSprite* sprite = nullptr;
  TPageEntry* image = nullptr;
  CD3DTexture* texture = nullptr;
};

enum class PictureResult { Draw, Skip, Stop };

PictureResult PictureOf(const ParticleType* t, Picture* out) {
  if (Sprite_Exists(t->sprite)) {
    out->sprite = Sprite_Data(t->sprite);
    return out->sprite && out->sprite->frameCount > 0 ? PictureResult::Draw : PictureResult::Stop;
  }
  if (t->shape < 0 || t->shape >= kParticleShapeCount) return PictureResult::Stop;
  out->image = Particle_ShapeImage(t->shape);
  if (!out->image) out->texture = Particle_ShapeTexture(t->shape);
  return out->image || out->texture ? PictureResult::Draw : PictureResult::Skip;
}

// Whether a shape centred at (x, y) within r of its centre may show in the view: one wholly outside
// it is left out before its vertices are made, as sprites are (rain falls far below the room).
bool ShapeVisible(float x, float y, float r) {
  return GR_Is3DMode() || GR_IsOrthographic() || SpriteDraw_InView(x, y, r);
}

void DrawShapeQuad(CD3DTexture* texture, float px, float py, float xs, float ys, float angle, uint32_t colour,
                   float alpha) {
  float X = std::trunc(px), Y = std::trunc(py);
  // The quad's corners lie 32 |xs| and 32 |ys| from its centre along its sides; a pixel more for
  // the rounding of their screen positions.
  if (!ShapeVisible(X, Y, float(32.0 * std::hypot(double(xs), double(ys)) + 1.0))) return;
  auto* v = reinterpret_cast<VertexPCT*>(Alloc(4, texture, 24, 6));
  if (!v) return;
  float left = -32.0f * xs, right = left + 64.0f * xs, top = -32.0f * ys, bottom = top + 64.0f * ys;
  float cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
  float qx[4], qy[4];
  if (std::fabs(angle) < 0.0001f) {
    for (int k = 0; k < 4; k++) qx[k] = X + cx[k], qy[k] = Y + cy[k];
  } else {
    double s, c;
    s_shapeTurn.Of(angle * kRadians, &s, &c);
    for (int k = 0; k < 4; k++) {
      qx[k] = float(X + cx[k] * c + cy[k] * s);
      qy[k] = float(Y - cx[k] * s + cy[k] * c);
    }
  }
  float a = alpha * 255.0f;
  uint32_t ab = a >= 255.0f ? 255u : a > 0 ? uint32_t(a) : 0u;  // NaN gives 0
  uint32_t argb = ab << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  float z = GR_GetDepth();
  static const int kCorner[6] = {0, 1, 2, 2, 3, 0};
  static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  for (int k = 0; k < 6; k++) {
    int c = kCorner[k];
    v[k] = VertexPCT{qx[c], qy[c], z, argb, kU[c], kV[c]};
  }
}

}  // namespace

void ParticleSystem_DrawParticles(int32_t system, int32_t first, int32_t end, int32_t step) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  bool additive = false;
  for (int32_t i = first; i != end && i >= 0 && i < ps->count; i += step) {
    const Particle& p = ps->particles[size_t(i)];
    if (p.life <= 0) break;
    const ParticleType* t = ParticleType_Get(p.type);
    if (!t) continue;
    Picture pic;
    PictureResult r = PictureOf(t, &pic);
    if (r == PictureResult::Stop) break;
    if (r == PictureResult::Skip) continue;
    int64_t frame = 0;
    if (pic.sprite) {
      if (!t->animate)
        frame = p.imageStart;
      else if (t->stretch)
        frame = p.imageStart + int64_t(p.age) * pic.sprite->frameCount / p.life;
      else
        frame = int64_t(p.imageStart) + p.age;
    }
    float base = t->orientationRelative ? p.orientation + p.direction : p.orientation;
    float angle = base;
    if (t->orientationWiggle != 0)
      angle += t->orientationWiggle * Fold(float((p.age + 2 * p.wiggleSeed) % 16) * 0.25f);
    float size = p.size;
    if (t->sizeWiggle != 0) size += t->sizeWiggle * Fold(float((p.age + p.wiggleSeed) % 16) * 0.25f);
    float xs = t->xscale * size, ys = t->yscale * size;
    if (t->additive != additive) {
      additive = t->additive;
      GR_SetBlendMode(additive ? 1 : 0);
    }
    float X = p.x + ps->x, Y = p.y + ps->y;
    if (pic.sprite)
      pic.sprite->SpriteDraw(int32_t(frame % 2147483647), X, Y, xs, ys, angle, p.colour, p.alpha);
    else if (pic.image)
      TPE_DrawExt(pic.image, 32, 32, X, Y, xs, ys, float(angle * kRadians), p.colour, p.alpha);
    else
      DrawShapeQuad(pic.texture, X, Y, xs, ys, angle, p.colour, p.alpha);
  }
  // Normal blending after every system, whatever a script chose before.
  GR_SetBlendMode(0);
}

void ParticleSystem_DrawIt(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  if (ps->oldToNew)
    ParticleSystem_DrawParticles(system, 0, ps->count, 1);
  else
    ParticleSystem_DrawParticles(system, ps->count - 1, -1, -1);
}

void ParticleSystem_DrawIfAutomatic(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (ps && ps->automaticDraw) ParticleSystem_DrawIt(system);
}

float ParticleSystem_MaxDrawDepth() {
  float best = kNoDepth;
  bool any = false;
  for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
    ParticleSystem* ps = ParticleSystem_Get(i);
    if (ps && ps->automaticDraw && (!any || ps->depth > best)) best = ps->depth, any = true;
  }
  return any ? best : kNoDepth;
}

float ParticleSystem_NextDrawDepth(float depth) {
  float best = kNoDepth;
  bool any = false;
  for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
    ParticleSystem* ps = ParticleSystem_Get(i);
    if (ps && ps->automaticDraw && ps->depth < depth && (!any || ps->depth > best))
      best = ps->depth, any = true;
  }
  return any ? best : kNoDepth;
}

void ParticleSystem_DrawAtDepth(float depth) {
  for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
    ParticleSystem* ps = ParticleSystem_Get(i);
    if (ps && ps->automaticDraw && std::fabs(ps->depth - depth) < 0.01f) ParticleSystem_DrawIt(i);
  }
}

namespace {

// The room drawing's walk: systems within 0.01 of each other are drawn together, and each once a
// walk, so one whose depth lies within 0.01 of two walked depths is not drawn twice.
uint32_t s_walk = 0;

float WalkStart() {
  s_walk++;
  return ParticleSystem_MaxDrawDepth();
}

void WalkDraw(float depth) {
  for (int32_t i = 0; i < ParticleSystem_Count(); i++) {
    ParticleSystem* ps = ParticleSystem_Get(i);
    if (!ps || !ps->automaticDraw || !(std::fabs(ps->depth - depth) < 0.01f) || ps->drawStamp == s_walk)
      continue;
    ps->drawStamp = s_walk;
    ParticleSystem_DrawIt(i);
  }
}

}  // namespace

void Particle_InstallHooks() {
  static const RoomDrawParticleHooks kRoom = {WalkStart, ParticleSystem_NextDrawDepth, WalkDraw};
  RoomDraw_SetParticleHooks(&kRoom);
  LayerDrawHooks layer = RoomDraw_GetLayerHooks();
  layer.drawParticleSystem = ParticleSystem_DrawIfAutomatic;
  RoomDraw_SetLayerHooks(&layer);
  static const EffectParticles kEffects = {Effects_Create, Effects_Clear};
  GR_Effect_SetParticles(&kEffects);
  // The particle actions drive one system of their own through these (the other action services
  // are kept).
  ActionServices actions = Actions_GetServices();
  ActionParticleServices& p = actions.particles;
  p.systemCreate = [] { return ParticleSystem_Create(-1, true); };
  p.systemClear = ParticleSystem_Clear;
  p.systemDestroy = ParticleSystem_Destroy;
  p.systemDepth = ParticleSystem_Depth;
  p.systemClearParticles = ParticleSystem_ClearParticles;
  p.typeCreate = ParticleType_Create;
  p.typeShape = ParticleType_Shape;
  p.typeSprite = ParticleType_Sprite;
  p.typeSize = ParticleType_Size;
  p.typeColour2 = ParticleType_Colour2;
  p.typeColourMix = ParticleType_ColourMix;
  p.typeAlpha3 = ParticleType_Alpha3;
  p.typeLife = ParticleType_Life;
  p.typeSpeed = ParticleType_Speed;
  p.typeDirection = ParticleType_Direction;
  p.typeGravity = ParticleType_Gravity;
  p.typeStep = ParticleType_Step;
  p.typeDeath = ParticleType_Death;
  p.emitterCreate = ParticleSystem_EmitterCreate;
  p.emitterDestroy = ParticleSystem_EmitterDestroy;
  p.emitterRegion = ParticleSystem_EmitterRegion;
  p.emitterBurst = ParticleSystem_EmitterBurst;
  p.emitterStream = ParticleSystem_EmitterStream;
  Actions_SetServices(&actions);
}
