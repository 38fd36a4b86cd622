// The particle-type table, the type settings, the random range sampler, and how a new particle is
// set up from its type.
#include <cmath>
#include <memory>
#include <vector>

#include "core/random.h"
#include "draw/colour.h"
#include "particles/effects.h"
#include "particles/particles.h"

namespace {

std::vector<std::unique_ptr<ParticleType>> s_types;

double R() { return WellRandomReal(1.0); }

// The gaussian draw: a value of about -3 .. 3 that gathers at 0 (every try takes two numbers).
double GaussianX() {
  // Rejection sampling: x is spread evenly over -3 .. 3 and kept with the chance exp(-x*x/2),
  // which is 1 at 0, about 0.14 at 2 and 0.01 at 3. A draw takes about 2.4 tries on average, so
  // the count of random numbers used varies from call to call.
  for (;;) {
    double x = (R() - 0.5) * 6.0;
    double y = std::exp(-x * x / 2.0);
    if (R() < y) return x;
  }
}

}  // namespace

ParticleType* ParticleType_Get(int32_t type) {
  if (type < 0 || type >= int32_t(s_types.size())) return nullptr;
  return s_types[size_t(type)].get();
}

int32_t ParticleType_Count() { return int32_t(s_types.size()); }

int32_t ParticleType_Create() {
  size_t slot = 0;
  while (slot < s_types.size() && s_types[slot]) slot++;
  if (slot == s_types.size()) s_types.emplace_back();
  s_types[slot] = std::make_unique<ParticleType>();
  ParticleType_Clear(int32_t(slot));
  return int32_t(slot);
}

void ParticleType_Destroy(int32_t type) {
  if (!ParticleType_Get(type)) return;
  // Live particles of the type are not touched. They hold the index, not a pointer, so if
  // ParticleType_Create reuses the slot they follow the new type.
  s_types[size_t(type)].reset();
}

bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }

void ParticleType_Clear(int32_t type) {
  ParticleType* t = ParticleType_Get(type);
  if (!t) return;
  ParticleType cleared;
  // Blending and the last three colour values survive a clear.
  cleared.additive = t->additive;
  for (int i = 3; i < 6; i++) cleared.colour[i] = t->colour[i];
  *t = cleared;
}

void ParticleType_FreeAll() {
  s_types.clear();
  s_types.shrink_to_fit();
  Effects_ForgetTypes();
}

void ParticleType_Shape(int32_t type, int32_t shape) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->shape = shape;
    // Choosing a shape drops the sprite, while ParticleType_Sprite leaves the shape in place.
    t->sprite = -1;
  }
}

void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomImage) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = randomImage;
  }
}

void ParticleType_Size(int32_t type, float min, float max, float increment, float wiggle) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrement = increment, t->sizeWiggle = wiggle;
  }
}

void ParticleType_Scale(int32_t type, float xscale, float yscale) {
  if (ParticleType* t = ParticleType_Get(type)) t->xscale = xscale, t->yscale = yscale;
}

// Particle_Init cuts off the fraction of a draw between the two, so 10 and 20 normally give lives
// of 10 to 19. A max at or below min gives every new particle min.
void ParticleType_Life(int32_t type, int32_t min, int32_t max) {
  if (ParticleType* t = ParticleType_Get(type)) t->lifeMin = min, t->lifeMax = max;
}

void ParticleType_Step(int32_t type, int32_t number, int32_t stepType) {
  if (ParticleType* t = ParticleType_Get(type)) t->stepNumber = number, t->stepType = stepType;
}

void ParticleType_Death(int32_t type, int32_t number, int32_t deathType) {
  if (ParticleType* t = ParticleType_Get(type)) t->deathNumber = number, t->deathType = deathType;
}

void ParticleType_Speed(int32_t type, float min, float max, float increment, float wiggle) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->speedMin = min, t->speedMax = max, t->speedIncrement = increment, t->speedWiggle = wiggle;
  }
}

void ParticleType_Direction(int32_t type, float min, float max, float increment, float wiggle) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->directionMin = min, t->directionMax = max, t->directionIncrement = increment,
    t->directionWiggle = wiggle;
  }
}

void ParticleType_Orientation(int32_t type, float min, float max, float increment, float wiggle,
                              bool relative) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->orientationMin = min, t->orientationMax = max, t->orientationIncrement = increment;
    t->orientationWiggle = wiggle, t->orientationRelative = relative;
  }
}

void ParticleType_Gravity(int32_t type, float amount, float direction) {
  if (ParticleType* t = ParticleType_Get(type)) t->gravityAmount = amount, t->gravityDirection = direction;
}

void ParticleType_Colour1(int32_t type, uint32_t c1) {
  if (ParticleType* t = ParticleType_Get(type)) t->colourMode = 0, t->colour[0] = c1;
}

void ParticleType_Colour2(int32_t type, uint32_t c1, uint32_t c2) {
  if (ParticleType* t = ParticleType_Get(type)) t->colourMode = 1, t->colour[0] = c1, t->colour[1] = c2;
}

void ParticleType_Colour3(int32_t type, uint32_t c1, uint32_t c2, uint32_t c3) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->colourMode = 2, t->colour[0] = c1, t->colour[1] = c2, t->colour[2] = c3;
  }
}

static void SetSix(int32_t type, int32_t mode, const int32_t v[6]) {
  if (ParticleType* t = ParticleType_Get(type)) {
    t->colourMode = mode;
    // A negative value turns into a large unsigned one, -1 into 4294967295, and ChannelByte reads
    // it that way.
    for (int i = 0; i < 6; i++) t->colour[i] = uint32_t(v[i]);
  }
}

void ParticleType_ColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax,
                            int32_t bmin, int32_t bmax) {
  const int32_t v[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
  SetSix(type, 3, v);
}

void ParticleType_ColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax,
                            int32_t vmin, int32_t vmax) {
  const int32_t v[6] = {hmin, hmax, smin, smax, vmin, vmax};
  SetSix(type, 4, v);
}

void ParticleType_ColourMix(int32_t type, uint32_t c1, uint32_t c2) {
  if (ParticleType* t = ParticleType_Get(type)) t->colourMode = 5, t->colour[0] = c1, t->colour[1] = c2;
}

void ParticleType_Alpha1(int32_t type, float alpha) {
  if (ParticleType* t = ParticleType_Get(type)) t->alphaStart = t->alphaMiddle = t->alphaEnd = alpha;
}

void ParticleType_Alpha2(int32_t type, float start, float end) {
  if (ParticleType* t = ParticleType_Get(type)) {
    // The middle is set to the halfway value, so a fade through the three points stays a straight
    // line: 1 to 0 gets 0.5.
    t->alphaStart = start, t->alphaMiddle = (start + end) / 2, t->alphaEnd = end;
  }
}

void ParticleType_Alpha3(int32_t type, float start, float middle, float end) {
  if (ParticleType* t = ParticleType_Get(type))
    t->alphaStart = start, t->alphaMiddle = middle, t->alphaEnd = end;
}

void ParticleType_Blend(int32_t type, bool additive) {
  if (ParticleType* t = ParticleType_Get(type)) t->additive = additive;
}

float Particle_Random(float min, float max, int32_t distribution) {
  // Worked out in double, where the difference of two far-apart floats cannot overflow.
  double lo = min, range = double(max) - double(min);
  // Written as a negation so that a NaN range also ends here. No random number is used, so giving
  // a setting a real range where it had a single value shifts the later draws of a seeded run.
  if (!(range > 0)) return min;
  // Moves -3 .. 3 onto the range: with 10 and 20, a draw of 0 gives 15 and -1.5 gives 12.5.
  if (distribution == PS_DISTR_GAUSSIAN) return float(lo + range * (GaussianX() + 3.0) / 6.0);
  if (distribution == PS_DISTR_INVGAUSSIAN) {
    double x = GaussianX();
    // Lifting the negative half by 6 sends the common values near 0 to both ends of the range:
    // with 10 and 20, 0.6 gives 11, while -0.6 becomes 5.4 and gives 19.
    if (x < 0) x += 6.0;
    return float(lo + range * x / 6.0);
  }
  return float(lo + R() * range);
}

namespace {

// A channel drawn between two colour values read as unsigned numbers, kept to its low byte.
uint32_t ChannelByte(uint32_t a, uint32_t b) {
  float v = Particle_Random(float(a), float(b), PS_DISTR_LINEAR);
  // The cast goes through int64 because a value read from a negative setting can reach 4294967296
  // as a float, too big for uint32. Only the low byte stays, so 300 becomes 44.
  return uint32_t(int64_t(v)) & 0xFF;
}

}  // namespace

void Particle_ComputeColour(Particle* p) {
  const ParticleType* t = ParticleType_Get(p->type);
  if (!t) return;
  // For a particle under way only modes 1 and 2 change with age. The others return with the colour
  // they have, since running the switch again would use up random numbers and make modes 3 to 5
  // flicker.
  if (p->age > 0 && p->life > 0) {
    if (t->colourMode == 1) {
      float f = std::min(1.0f, float(p->age) / float(p->life));
      p->colour = Colour_Merge(t->colour[0], t->colour[1], f);
    } else if (t->colourMode == 2) {
      // f runs from 0 to 2, one unit for each half of the life: age 75 of 100 gives 1.5, halfway
      // from the second colour to the third. The cap holds the last colour if age passes life.
      float f = std::min(2.0f, 2.0f * float(p->age) / float(p->life));
      p->colour = f < 1 ? Colour_Merge(t->colour[0], t->colour[1], f)
                        : Colour_Merge(t->colour[1], t->colour[2], f - 1);
    }
    return;
  }
  switch (t->colourMode) {
    case 0:
    case 1:
    case 2: p->colour = t->colour[0]; break;
    case 3: {
      uint32_t r = ChannelByte(t->colour[0], t->colour[1]);
      uint32_t g = ChannelByte(t->colour[2], t->colour[3]);
      uint32_t b = ChannelByte(t->colour[4], t->colour[5]);
      p->colour = r | g << 8 | b << 16;
      break;
    }
    case 4: {
      uint32_t h = ChannelByte(t->colour[0], t->colour[1]);
      uint32_t s = ChannelByte(t->colour[2], t->colour[3]);
      uint32_t v = ChannelByte(t->colour[4], t->colour[5]);
      p->colour = Colour_MakeHSV(int32_t(h), int32_t(s), int32_t(v));
      break;
    }
    // One random number sets the mix for the whole colour, where modes 3 and 4 draw each channel
    // by itself.
    case 5: p->colour = Colour_Merge(t->colour[0], t->colour[1], float(R())); break;
    default: break;
  }
}

void Particle_Init(float x, float y, int32_t type, Particle* p) {
  const ParticleType* t = ParticleType_Get(type);
  if (!t) return;
  // The order of the steps is the order of the random draws.
  p->alive = true;
  p->type = type;
  p->x = p->xprevious = x;
  p->y = p->yprevious = y;
  p->speed = Particle_Random(t->speedMin, t->speedMax, PS_DISTR_LINEAR);
  p->direction = Particle_Random(t->directionMin, t->directionMax, PS_DISTR_LINEAR);
  p->orientation = Particle_Random(t->orientationMin, t->orientationMax, PS_DISTR_LINEAR);
  float life = Particle_Random(float(t->lifeMin), float(t->lifeMax), PS_DISTR_LINEAR);
  // Saturating, so a life beyond the integer range cannot trap.
  p->life = std::isnan(life)         ? 0
            : life >= 2147483648.0f  ? INT32_MAX
            : life <= -2147483648.0f ? INT32_MIN
                                     : int32_t(life);
  // Has to come before Particle_ComputeColour, which picks a starting colour only when age or life
  // is not above 0.
  p->age = 0;
  Particle_ComputeColour(p);
  p->alpha = t->alphaStart;
  p->size = Particle_Random(t->sizeMin, t->sizeMax, PS_DISTR_LINEAR);
  p->imageStart = t->randomImage ? int32_t(WellRandomInt(10000)) : 0;
  p->wiggleSeed = int32_t(WellRandomInt(100000));
}

void Particle_VectorToDirection(double dx, double dy, float* direction, float* length) {
  double d;
  if (dx != 0) {
    double a = std::atan2(dy, dx) * (180.0 / M_PI);
    // Screen y grows downwards while angles count anticlockwise, so the angle's sign is turned:
    // (1, 1), right and down, has a = 45 and gives 315, and (1, -1) gives 45.
    d = a > 0 ? 360.0 - a : -a;
  } else if (dy > 0) {
    d = 270.0;
  } else if (dy < 0) {
    d = 90.0;
  } else {
    d = *direction;  // the zero vector has no direction of its own: keep the one it had
  }
  // The wrap matters most for a kept direction, which may lie outside the circle: -90 / 360 has a
  // floor of -1, so it becomes 270, and 360 becomes 0.
  d -= std::floor(d / 360.0) * 360.0;
  *direction = float(d);
  *length = float(std::sqrt(dx * dx + dy * dy));
}
