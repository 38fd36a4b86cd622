// Emitters: regions of a system (rectangle, ellipse, diamond, line) that make particles of a type at
// random places, all at once (burst) or every step (stream).
#include <cmath>

#include "core/console.h"
#include "core/random.h"
#include "particles/particles.h"
#include "particles/particles_internal.h"

namespace {

ParticleEmitter* Emitter(int32_t system, int32_t emitter) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps || emitter < 0 || emitter >= int32_t(ps->emitters.size())) return nullptr;
  return &ps->emitters[size_t(emitter)];
}

ParticleEmitter* Existing(int32_t system, int32_t emitter) {
  ParticleEmitter* e = Emitter(system, emitter);
  return e && e->exists ? e : nullptr;
}

}  // namespace

int32_t ParticleSystem_EmitterCreate(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return -1;
  size_t slot = 0;
  while (slot < ps->emitters.size() && ps->emitters[slot].exists) slot++;
  if (slot == ps->emitters.size()) ps->emitters.emplace_back();
  ps->emitters[slot] = ParticleEmitter();
  ps->emitters[slot].exists = true;
  return int32_t(slot);
}

void ParticleSystem_EmitterDestroy(int32_t system, int32_t emitter) {
  if (ParticleEmitter* e = Existing(system, emitter)) e->exists = false;
}

void ParticleSystem_EmitterDestroyAll(int32_t system) {
  if (ParticleSystem* ps = ParticleSystem_Get(system)) {
    ps->emitters.clear();
    ps->emitters.shrink_to_fit();
  }
}

bool ParticleSystem_EmitterExists(int32_t system, int32_t emitter) {
  return Existing(system, emitter) != nullptr;
}

void ParticleSystem_EmitterClear(int32_t system, int32_t emitter) {
  if (ParticleEmitter* e = Existing(system, emitter)) {
    *e = ParticleEmitter();
    e->exists = true;
  }
}

void ParticleSystem_EmitterRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin,
                                  float ymax, int32_t shape, int32_t distribution) {
  if (ParticleEmitter* e = Existing(system, emitter)) {
    e->xmin = xmin, e->xmax = xmax, e->ymin = ymin, e->ymax = ymax;
    e->shape = shape, e->distribution = distribution;
  }
}

void ParticleSystem_EmitterStream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  if (!ParticleSystem_Get(system)) {
    ReleaseConsole->Output("part_emitter_stream :: particle system does not exist!");
    return;
  }
  // Only the range is checked: a stream set on a destroyed emitter waits there and never runs.
  ParticleEmitter* e = Emitter(system, emitter);
  if (!e) {
    ReleaseConsole->Output("part_emitter_stream :: specified emitter does not exist");
    return;
  }
  e->streamType = type;
  e->streamNumber = number;
}

void ParticleSystem_EmitterBurst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  ParticleEmitter* e = Existing(system, emitter);
  if (!ps || !e) return;
  int64_t n = number;
  if (n < 0) {
    if (WellRandomInt(number) != 0) return;
    n = 1;
  }
  if (n == 0) return;
  n = ParticleSystem_RoomFor(ps, int32_t(n));
  if (ps->capacity <= ps->count + n) {
    ps->capacity = int32_t(ps->count + n);
    ps->particles.resize(size_t(ps->capacity));
  }
  // The region and settings may not change while the burst runs: copy them (creation may move the array).
  const ParticleEmitter em = *e;
  const bool line = em.shape == PS_SHAPE_LINE;
  for (int64_t made = 0; made < n;) {
    double a = Particle_Random(0, 1, em.distribution);
    double b = Particle_Random(0, 1, em.distribution);
    if (em.distribution == PS_DISTR_INVGAUSSIAN && !line) {
      // One coordinate uniform, so the particles gather along every edge, not only at the corners.
      if (WellRandomReal(1.0) < 0.5)
        a = WellRandomReal(1.0);
      else
        b = WellRandomReal(1.0);
    }
    if (em.shape == PS_SHAPE_ELLIPSE && (a - 0.5) * (a - 0.5) + (b - 0.5) * (b - 0.5) > 0.25) continue;
    if (em.shape == PS_SHAPE_DIAMOND && std::fabs(a - 0.5) + std::fabs(b - 0.5) > 0.5) continue;
    float x = float(em.xmin + (double(em.xmax) - em.xmin) * a);
    float y = float(em.ymin + (double(em.ymax) - em.ymin) * (line ? a : b));
    ParticleSystem_CreateParticles(system, x, y, type, 1);
    made++;
  }
}
