// The simple effects: ready-made particle bursts in two systems of their own, built on 35 particle
// types that every effect sets up again before it makes its particles. Speeds and size increments are
// scaled by the time factor and lives divided by it, so an effect lasts about as long at any frame
// rate above 30.
#include "particles/effects.h"

#include <cmath>

#include "core/random.h"
#include "gamedata/game_header.h"
#include "world/frame_clock.h"
#include "world/room.h"
#include "world/run_room.h"
#include "draw/draw_builtins.h"
#include "particles/particles.h"

namespace {

// The 35 types, by their place here.
enum : int32_t {
  // Each three-size group takes three neighbouring places, so base + size finds the type: a large
  // ring is 6 + 2 = 8, just before the ellipses at 9. A new size or group means moving the later
  // bases and kTypeCount with it.
  kExplosion = 0,  // small, medium, large burst types; their centre types follow at kExplosionCentre
  kExplosionCentre = 3,
  kRing = 6,
  kEllipse = 9,
  kFirework = 12,  // three slots, of which the first serves every size
  kSmoke = 15,
  kSmokeUp = 18,
  kStar = 21,
  kSpark = 24,
  kFlare = 27,
  kCloud = 30,
  kRain = 33,
  kSnow = 34,
  kTypeCount = 35,
};

// Ids of the two systems, -1 until one is made. Effects_Create tests them for existence on every
// call, so a system destroyed elsewhere is made anew at the next effect.
int32_t s_below = -1, s_above = -1;
bool s_typesMade = false;
// Particle type ids by slot, meaningful only while s_typesMade is true.
int32_t s_types[kTypeCount];
float s_fixedFactor = 0;

float F() { return Effects_TimeFactor(); }
// A life in steps at the current factor (nearest, halves to even).
int32_t Life(double steps) { return int32_t(std::nearbyint(steps / F())); }

// Fills every slot at once. Ids already there are overwritten without being destroyed, so this
// belongs after the old types are gone.
void MakeTypes() {
  s_typesMade = true;
  for (int32_t& t : s_types) t = ParticleType_Create();
}

int32_t MakeSystem(float depth) {
  int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_Depth(s, depth);
  return s;
}

// A type back to its plain values: the effects set only what differs.
int32_t Fresh(int32_t slot) {
  int32_t t = s_types[slot];
  // A slot is used again by later effects, so whatever the last one set must go first; otherwise
  // an old speed or scale would carry over into an effect that sets none.
  ParticleType_Clear(t);
  ParticleType_Blend(t, false);
  return t;
}

// Takes the type before the position, while the call beneath wants the position first.
void Emit(int32_t system, int32_t type, float x, float y, uint32_t colour, int32_t count) {
  ParticleSystem_CreateParticlesColour(system, x, y, type, colour, count);
}

// Two types make one explosion: twenty coloured particles that fly out in all directions while
// slowing and growing, and a single centre that is given no speed and so stays put.
void Explosion(int32_t ps, float x, float y, int32_t size, uint32_t colour) {
  static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kSizeInc[3] = {0.05f, 0.1f, 0.2f};
  static const float kSpeed[3] = {2, 4, 7}, kSpeedInc[3] = {-0.1f, -0.18f, -0.2f};
  static const int32_t kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
  static const float kCentreInc[3] = {0.1f, 0.2f, 0.4f};
  float f = F();
  int32_t t = Fresh(kExplosion + size);
  ParticleType_Shape(t, 10);
  // Increment times f over a life divided by f gives the same growth at any factor: a small burst
  // ends between 0.6 and 0.85, after 10 to 15 steps of 0.05 at factor 1 or 20 to 30 steps of 0.025
  // at factor 0.5.
  ParticleType_Size(t, kSize[size], kSize[size], kSizeInc[size] * f, 0);
  ParticleType_Orientation(t, 0, 360, 0, 0, false);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Speed(t, kSpeed[size] * f, kSpeed[size] * f, kSpeedInc[size] * f, 0);
  ParticleType_Alpha2(t, 0.6f, 0);
  ParticleType_Life(t, Life(kLifeMin[size]), Life(kLifeMax[size]));
  int32_t c = Fresh(kExplosionCentre + size);
  ParticleType_Shape(c, 10);
  ParticleType_Size(c, kSize[size], kSize[size], kCentreInc[size] * f, 0);
  ParticleType_Orientation(c, 0, 360, 0, 0, false);
  ParticleType_Alpha2(c, 0.8f, 0);
  // Both bounds are the burst's longest life, so the centre does not vanish before the last burst
  // particle.
  ParticleType_Life(c, Life(kLifeMax[size]), Life(kLifeMax[size]));
  Emit(ps, t, x, y, colour, 20);
  Emit(ps, c, x, y, 0, 1);  // the centre is always black
}

const int32_t kRingLifeMin[3] = {10, 13, 18}, kRingLifeMax[3] = {12, 15, 20};

// One particle that starts at size 0 and grows as it fades. At factor 1 a large ring living 20
// steps ends at 20 * 0.4 = 8, a large ellipse at 12 before its height is halved.
void Ring(int32_t ps, float x, float y, int32_t size, uint32_t colour, bool ellipse) {
  static const float kRingInc[3] = {0.15f, 0.25f, 0.4f}, kEllipseInc[3] = {0.2f, 0.35f, 0.6f};
  int32_t t = Fresh((ellipse ? kEllipse : kRing) + size);
  ParticleType_Shape(t, 6);
  ParticleType_Alpha2(t, 1, 0);
  if (ellipse) ParticleType_Scale(t, 1, 0.5f);
  ParticleType_Size(t, 0, 0, (ellipse ? kEllipseInc : kRingInc)[size] * F(), 0);
  ParticleType_Life(t, Life(kRingLifeMin[size]), Life(kRingLifeMax[size]));
  Emit(ps, t, x, y, colour, 1);
}

void Firework(int32_t ps, float x, float y, int32_t size, uint32_t colour) {
  static const float kSpeedMax[3] = {3, 6, 8}, kGravity[3] = {0.1f, 0.15f, 0.17f};
  static const int32_t kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40}, kCount[3] = {75, 150, 250};
  float f = F();
  int32_t t = Fresh(kFirework);
  ParticleType_Shape(t, 8);
  ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
  ParticleType_Speed(t, 0.5f * f, kSpeedMax[size] * f, 0, 0);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Alpha2(t, 1, 0.4f);
  // Rounding shows here: at factor 2 the small lives of 15 and 25 become 7.5 and 12.5, which round
  // to 8 and 12.
  ParticleType_Life(t, Life(kLifeMin[size]), Life(kLifeMax[size]));
  ParticleType_Gravity(t, kGravity[size] * f, 270);
  Emit(ps, t, x, y, colour, kCount[size]);
}

// Rising smoke differs from plain smoke only in its slots and in having a speed straight up; the
// sizes, lives and counts are shared.
void Smoke(int32_t ps, float x, float y, int32_t size, uint32_t colour, bool up) {
  static const float kMin[3] = {0.2f, 0.4f, 0.4f}, kMax[3] = {0.4f, 0.7f, 1.0f};
  static const int32_t kLife[3] = {25, 30, 50}, kCount[3] = {6, 11, 16}, kSpread[3] = {5, 15, 30};
  static const float kUpMin[3] = {3, 5, 6}, kUpMax[3] = {4, 6, 7};
  float f = F();
  int32_t t = Fresh((up ? kSmokeUp : kSmoke) + size);
  ParticleType_Shape(t, 10);
  ParticleType_Size(t, kMin[size], kMax[size], -0.01f * f, 0);
  ParticleType_Alpha2(t, 0.4f, 0);
  ParticleType_Life(t, Life(kLife[size]), Life(kLife[size]));
  if (up) {
    ParticleType_Speed(t, kUpMin[size] * f, kUpMax[size] * f, 0, 0);
    ParticleType_Direction(t, 90, 90, 0, 0);
  }
  int32_t d = kSpread[size];
  for (int32_t k = 0; k < kCount[size]; k++) {
    // Particles are emitted singly so that each gets its own offset. With d = 15 a draw of 0 lands
    // 15 before the position and a draw of 15 right on it. The y draw comes first; swapping the
    // two would change the picture for a given random seed.
    float ry = float(WellRandomInt(2 * d));
    float rx = float(WellRandomInt(2 * d));
    Emit(ps, t, x - float(d) + rx, y - float(d) + ry, colour, 1);
  }
}

// Serves stars, sparks and flares: the slot keeps their types apart and the shape gives the look.
void Star(int32_t ps, float x, float y, int32_t size, uint32_t colour, int32_t slot, int32_t shape) {
  static const float kMin[3] = {0.4f, 0.75f, 1.2f}, kMax[3] = {0.3f, 0.75f, 1.2f};
  static const float kInc[3] = {-0.02f, -0.03f, -0.04f};
  static const int32_t kLife[3] = {20, 25, 30};
  // A small star's range runs downwards (0.4 .. 0.3): every particle takes the first value.
  float min = kMin[size], max = slot == kStar ? kMax[size] : kMin[size];
  int32_t t = Fresh(slot + size);
  ParticleType_Shape(t, shape);
  // Size, increment and life belong together: 0.02 * 20 = 0.4, 0.03 * 25 = 0.75 and 0.04 * 30 =
  // 1.2, so each size shrinks to nothing just as its life ends. Change one and the others must
  // follow.
  ParticleType_Size(t, min, max, kInc[size] * F(), 0);
  ParticleType_Orientation(t, 0, 360, 0, 0, false);
  ParticleType_Life(t, Life(kLife[size]), Life(kLife[size]));
  Emit(ps, t, x, y, colour, 1);
}

void Cloud(int32_t ps, float x, float y, int32_t size, uint32_t colour) {
  static const float kSize[3] = {2, 4, 8};
  int32_t t = Fresh(kCloud + size);
  ParticleType_Shape(t, 10);
  ParticleType_Size(t, kSize[size], kSize[size], 0, 0);
  ParticleType_Scale(t, 1, 0.5f);
  // Fades in from nothing to 0.3 and out again, so the cloud neither pops up nor cuts off.
  ParticleType_Alpha3(t, 0, 0.3f, 0);
  ParticleType_Life(t, Life(100), Life(100));
  Emit(ps, t, x, y, colour, 1);
}

float RoomWidth() { return CurrentRoom ? float(CurrentRoom->width) : 0.0f; }
float RoomHeight() { return CurrentRoom ? float(CurrentRoom->height) : 0.0f; }

// Rain and snow fall from above the room's top, spread over 1.2 room widths; the effect's own
// position is not used.
void Weather(int32_t ps, int32_t size, uint32_t colour, bool snow) {
  static const int32_t kRainCount[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
  float f = F();
  int32_t t = Fresh(snow ? kSnow : kRain);
  if (snow) {
    ParticleType_Shape(t, 13);
    ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
    ParticleType_Alpha1(t, 0.6f);
    ParticleType_Orientation(t, 0, 360, 0, 0, false);
    ParticleType_Speed(t, 2.5f * f, 3.0f * f, 0, 0);
    ParticleType_Direction(t, 240, 300, 0, 20);
    // The life follows the room's height so that flakes cross it: 480 high gives 240 steps at
    // factor 1, which at 2.5 to 3 a step is 600 to 720 of travel.
    int32_t life = Life(double(RoomHeight()) * 0.5);
    ParticleType_Life(t, life, life);
  } else {
    ParticleType_Shape(t, 3);
    ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
    // The last argument turns each drop along its direction of movement.
    ParticleType_Orientation(t, 0, 0, 0, 0, true);
    ParticleType_Speed(t, 7 * f, 7 * f, 0, 0);
    ParticleType_Direction(t, 260, 260, 0, 0);
    ParticleType_Alpha1(t, 0.4f);
    // At 7 a step this covers 1.4 room heights, enough for the start above the top edge.
    int32_t life = Life(double(RoomHeight()) * 0.2);
    ParticleType_Life(t, life, life);
  }
  int32_t n = (snow ? kSnowCount : kRainCount)[size];
  for (int32_t k = 0; k < n; k++) {
    float y = float(WellRandomReal(20.0) - 30.0);
    // In a room 1000 wide rain starts between 0 and 1200, the extra on the right because it drifts
    // left; snow, which drifts both ways, starts between -60 and 1140.
    float x = float(WellRandomReal(1.0) * 1.2 * RoomWidth() - (snow ? 60.0 : 0.0));
    Emit(ps, t, x, y, colour, 1);
  }
}

}  // namespace

int32_t Effects_SystemBelow() { return s_below; }
int32_t Effects_SystemAbove() { return s_above; }
bool Effects_TypesMade() { return s_typesMade; }
// Drops only the flag, so the next effect makes a new set of types. Needed once the types were
// destroyed elsewhere, or Fresh would work on dead ids.
void Effects_ForgetTypes() { s_typesMade = false; }
void Effects_ForgetSystems() { s_below = s_above = -1; }
// A factor above 0 replaces the measured one until 0 or less is set.
void Effects_SetTimeFactorForTests(float factor) { s_fixedFactor = factor; }

float Effects_TimeFactor() {
  if (s_fixedFactor > 0) return s_fixedFactor;
  return GR_Effect_TimeFactor(float(FrameClock_GameSpeed()), float(MainLoop_MeasuredFps()));
}

void Effects_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour) {
  if (kind < 0 || kind > 11) return;
  // Every size other than 0 and 2 counts as medium, so 7 and -1 both become 1 and the three-entry
  // tables are indexed within bounds.
  if (size != 0 && size != 2) size = 1;
  bool layers = g_GameHeader.layerMode;
  if (!ParticleSystem_Exists(s_below)) s_below = MakeSystem(layers ? 50.0f : 100000.0f);
  if (!ParticleSystem_Exists(s_above)) s_above = MakeSystem(layers ? -15000.0f : -100000.0f);
  if (!s_typesMade) MakeTypes();
  int32_t ps = below ? s_below : s_above;
  switch (kind) {
    case 0: Explosion(ps, x, y, size, colour); break;
    case 1: Ring(ps, x, y, size, colour, false); break;
    case 2: Ring(ps, x, y, size, colour, true); break;
    case 3: Firework(ps, x, y, size, colour); break;
    case 4: Smoke(ps, x, y, size, colour, false); break;
    case 5: Smoke(ps, x, y, size, colour, true); break;
    case 6: Star(ps, x, y, size, colour, kStar, 4); break;
    case 7: Star(ps, x, y, size, colour, kSpark, 9); break;
    case 8: Star(ps, x, y, size, colour, kFlare, 8); break;
    case 9: Cloud(ps, x, y, size, colour); break;
    case 10: Weather(ps, size, colour, false); break;
    case 11: Weather(ps, size, colour, true); break;
  }
}

// Removes the particles only; the systems and types stay for the next effect.
void Effects_Clear() {
  ParticleSystem_ClearParticles(s_below);
  ParticleSystem_ClearParticles(s_above);
}
