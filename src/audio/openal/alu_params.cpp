// Per-source gains and pitch for one mix pass: distance, cone, gain limits, Doppler and panning.
#include <cmath>

#include "audio/openal/al_internal.h"

namespace {
struct Vec {
  float x, y, z;
};
Vec V(const float* p) { return {p[0], p[1], p[2]}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back unchanged, so a source exactly at the listener gives a zero S and no
// division by zero.
Vec Normalised(Vec a) {
  float l = Length(a);
  return l != 0.0f ? Vec{a.x / l, a.y / l, a.z / l} : a;
}
Vec Cross(Vec n, Vec u) { return {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The tests are negated so that a NaN gain also takes a limit. The minimum is applied last and
// wins when the limits cross: g 0.5 with minimum 0.8 and maximum 0.6 gives 0.8.
float LimitGain(float g, float minGain, float maxGain) {
  if (!(g < maxGain)) g = maxGain;
  if (!(g > minGain)) g = minGain;
  return g;
}

// Direction step (0..511) and directional share of a horizontal direction (x right, z behind).
void PanStep(float x, float z, int* step, float* e) {
  float ax = std::fabs(x), az = std::fabs(z);
  int s = 0;
  if (ax + az > 0.0f) {
    // Steps within a quarter turn follow the share of x in |x| + |z|, not the true angle: x 1, z
    // -3 gives 32.5, so step 32.
    float r = ax * 128.0f / (ax + az) + 0.5f;
    s = r >= 0.0f && r <= 129.0f ? static_cast<int>(r) : 0;  // an infinite position gives NaN
  }
  // The two folds extend the quarter to a full turn: ahead 0, right 128, behind 256, left 384. A
  // tiny negative x can give 512, which the remainder below brings back to 0.
  if (z > 0.0f) s = 256 - s;
  if (x < 0.0f) s = 512 - s;
  *step = s % 512;
  *e = std::sqrt(x * x + z * z);
}

void WriteGains(ALsource* source, const ALCdevice* device, int step, float e, float g) {
  int speakers = device->speakerCount;
  if (speakers < 1) speakers = 1;
  if (speakers > 9) speakers = 9;
  // The undirected share goes equally to all speakers at constant power: with e 0 and four
  // speakers each gets 0.5, and with e 1 only the panning table counts.
  float m = (1.0f / std::sqrt(static_cast<float>(speakers))) * (1.0f - e);
  for (int s = 0; s < speakers; ++s) {
    int ch = device->speakerChannel[s];
    if (ch < 0 || ch > 8) continue;
    source->channelGains[s] = (device->panningTable[step][ch] * e + m) * g;
  }
}

float Attenuation(ALenum model, float d, float ref, float max, float roll) {
  bool clamped = model == AL_INVERSE_DISTANCE_CLAMPED || model == AL_LINEAR_DISTANCE_CLAMPED ||
                 model == AL_EXPONENT_DISTANCE_CLAMPED;
  if (clamped) {
    // Crossed limits leave no range to clamp to, so distance has no effect.
    if (ref > max) return 1.0f;
    float dc = d > ref ? d : ref;
    if (!(max > dc)) dc = max;
    d = dc;
  }
  switch (model) {
    case AL_INVERSE_DISTANCE:
    case AL_INVERSE_DISTANCE_CLAMPED: {
      if (!(ref > 0.0f)) return 1.0f;
      // With ref 1, roll 1 and d 4, t is 4 and the gain 0.25.
      float t = (d - ref) * roll + ref;
      return t > 0.0f ? ref / t : 1.0f;
    }
    case AL_LINEAR_DISTANCE:
    case AL_LINEAR_DISTANCE_CLAMPED: {
      // Even the unclamped model stops at max. With ref 1, max 11, roll 1 and d 6 the gain is 1 -
      // 5/10 = 0.5; a roll above 1 can make it negative, which LimitGain later raises to the
      // minimum.
      float dl = max > d ? d : max;
      if (max == ref) return 1.0f;
      return 1.0f - (dl - ref) * roll / (max - ref);
    }
    case AL_EXPONENT_DISTANCE:
    case AL_EXPONENT_DISTANCE_CLAMPED:
      if (d > 0.0f && ref > 0.0f) return static_cast<float>(std::pow(d / ref, -roll));
      return 1.0f;
    default: return 1.0f;
  }
}
}  // namespace

void ALu_CalcMonoSourceParams(ALsource* source, ALCcontext* context, ALCdevice* device) {
  const float df = source->dopplerFactor * context->dopplerFactor;
  Vec P, D, Vv, L;
  // World vectors are projected on the listener's right, up and backward axes, which gives PanStep
  // its x right, z behind convention. A relative source is already in those axes.
  if (!source->sourceRelative) {
    Vec N = Normalised(V(context->listenerAt));
    Vec U = Normalised(V(context->listenerUp));
    Vec R = Normalised(Cross(N, U));
    Vec B = {-N.x, -N.y, -N.z};
    Vec rel = Sub(V(source->position), V(context->listenerPosition));
    auto frame = [&](Vec a) { return Vec{Dot(a, R), Dot(a, U), Dot(a, B)}; };
    P = frame(rel);
    D = frame(V(source->direction));
    Vv = frame(V(source->velocity));
    L = frame(V(context->listenerVelocity));
  } else {
    P = V(source->position);
    D = V(source->direction);
    Vv = V(source->velocity);
    L = {0, 0, 0};
  }
  // S points from the source to the listener; both the cone angle and the Doppler speeds are
  // measured along it.
  Vec S = Normalised(Vec{-P.x, -P.y, -P.z});
  D = Normalised(D);
  const float d = Length(P);
  const float ref = source->referenceDistance;
  float g =
      Attenuation(context->distanceModel, d, ref, source->maxDistance, source->rolloffFactor) * source->gain;

  // Cone.
  float cosAngle = Dot(D, S);
  // Rounding can push the product of two unit vectors just past 1, where acos gives NaN.
  if (cosAngle > 1.0f) cosAngle = 1.0f;
  if (cosAngle < -1.0f) cosAngle = -1.0f;
  const float angle = std::acos(cosAngle) * 180.0f / 3.1415927f;
  float c = 1.0f;
  const float inner = source->coneInnerAngle, outer = source->coneOuterAngle;
  // Between the angles the gain moves linearly from 1 to the outer gain: inner 60, outer 120,
  // outer gain 0.5 and angle 90 give 0.75.
  if (angle >= inner && angle <= outer) {
    // Equal angles with the angle right on them: no interpolation to do.
    c = outer != inner ? 1.0f + (angle - inner) / (outer - inner) * (source->coneOuterGain - 1.0f) : 1.0f;
  } else if (angle > outer) {
    c = source->coneOuterGain;
  }
  // The source's limits apply before the listener's gain, so the final gain may lie outside them.
  g = LimitGain(c * g, source->minGain, source->maxGain) * context->listenerGain;

  // Doppler.
  if (df == 0.0f) {
    source->mixPitch = source->pitch;
  } else {
    const float sc = context->speedOfSound * context->dopplerVelocity;
    const float vmax = sc / df;
    float vs = Dot(Vv, S), vl = Dot(L, S);
    // For a positive df this keeps the divisor below from reaching zero: with sc 340 and df 2,
    // vmax is 170, a speed of 170 becomes 169 and 340 - 338 leaves 2.
    auto bound = [vmax](float v) {
      if (v >= vmax) return vmax - 1.0f;
      if (v <= -vmax) return 1.0f - vmax;
      return v;
    };
    vs = bound(vs);
    vl = bound(vl);
    // A positive vs means the source approaches: with sc 340, df 1, vs 34 and a still listener the
    // pitch rises by 340/306, about 1.11.
    source->mixPitch = source->pitch * (sc - df * vl) / (sc - df * vs);
  }

  // Panning.
  const float dp = d > ref ? d : ref;
  float x = P.x, z = P.z;
  if (dp > 0.0f) {
    x /= dp;
    z /= dp;
  }
  int step;
  float e;
  PanStep(x, z, &step, &e);
  // WriteGains skips unmapped channels and unused speakers, so gains from an earlier pass must be
  // cleared here.
  for (float& cg : source->channelGains) cg = 0.0f;
  WriteGains(source, device, step, e, g);
}

// Multichannel sources get no distance, cone or Doppler change; position only sets the pan
// direction.
void ALu_CalcMultiSourceParams(ALsource* source, ALCcontext* context, ALCdevice* device) {
  source->mixPitch = source->pitch;
  const float g = LimitGain(source->gain, source->minGain, source->maxGain) * context->listenerGain;
  Vec P = V(source->position);
  const float d = Length(P);
  float x = P.x, z = P.z;
  // The length includes height, so a position straight overhead gives x, z and e of 0 and an equal
  // share for each speaker.
  if (d > 0.0f) {
    x /= d;
    z /= d;
  }
  int step;
  float e;
  PanStep(x, z, &step, &e);
  WriteGains(source, device, step, e, g);
}
