// The particle engine: particle types (how particles look and behave), particle systems (which hold
// live particles and the emitters that feed them), one step of a system (age, spawn, move, change
// colour and alpha, stream) and its drawing, and the emitters' regions and distributions.
//
// Types and systems live in two tables for the whole run; scripts hold their indices. An index that is
// negative, past the table or on a freed slot names nothing: operations on it do nothing and answer
// their default. Both tables reuse the lowest free slot and grow by one slot otherwise.
//
// Random numbers all come from the scripting language's WELL512 generator, in a fixed order (see
// Particle_Init and ParticleSystem_EmitterBurst), so a seeded run repeats exactly.
#pragma once
#include <cstdint>
#include <vector>

class CD3DTexture;
struct TPageEntry;

constexpr int32_t kParticleShapeCount = 14;

// Angles in degrees (0 right, counting anticlockwise on screen), speeds in pixels per step, lives in
// steps, colours script colours 0x00BBGGRR.
struct ParticleType {
  int32_t sprite = -1;
  bool animate = true, stretch = false, randomImage = false;
  int32_t shape = 0;
  float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
  float xscale = 1, yscale = 1;
  int32_t lifeMin = 100, lifeMax = 100;
  int32_t deathType = 0, deathNumber = 0;  // a negative number n: one particle with a chance of 1 in -n
  int32_t stepType = 0, stepNumber = 0;
  float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
  float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
  float gravityAmount = 0, gravityDirection = 270;
  float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
  bool orientationRelative = false;
  int32_t colourMode = 0;  // 0 one, 1 two, 2 three colours, 3 RGB ranges, 4 HSV ranges, 5 mix
  uint32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
  float alphaStart = 1, alphaMiddle = 1, alphaEnd = 1;
  bool additive = false;
};

struct Particle {
  bool alive = false;
  int32_t type = 0;
  int32_t age = 0, life = 0;
  float x = 0, y = 0;  // relative to the system's position
  float xprevious = 0, yprevious = 0;
  float speed = 0, direction = 0, orientation = 0;
  uint32_t colour = 0;
  float alpha = 0, size = 0;
  int32_t imageStart = 0;
  int32_t wiggleSeed = 0;  // 0 .. 99,999: puts a particle's wiggles out of step with its neighbours'
};

enum ParticleDistribution : int32_t { PS_DISTR_LINEAR = 0, PS_DISTR_GAUSSIAN = 1, PS_DISTR_INVGAUSSIAN = 2 };
enum ParticleRegionShape : int32_t {
  PS_SHAPE_RECTANGLE = 0,
  PS_SHAPE_ELLIPSE = 1,
  PS_SHAPE_DIAMOND = 2,
  PS_SHAPE_LINE = 3
};

struct ParticleEmitter {
  bool exists = false;
  int32_t streamNumber = 0;  // per step; a negative n makes one particle with a chance of 1 in -n
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t distribution = 0;
  int32_t shape = 0;  // any value other than 1..3 acts as a rectangle
  int32_t streamType = 0;
};

struct ParticleSystem {
  // `capacity` is the slot count the array has grown to (count + 100 when full, or what a burst
  // asks for); `particles` holds that many records, the first `count` of them live, oldest first.
  int32_t capacity = 0;
  std::vector<Particle> particles;
  int32_t count = 0;
  std::vector<ParticleEmitter> emitters;  // slots, used or free
  bool oldToNew = true;
  float depth = 0;
  float x = 0, y = 0;  // added to every particle's position when drawn
  bool automaticUpdate = true, automaticDraw = true;
  // Room layers only: the system's particle-system layer element, the layer it asked for, and
  // whether room end destroys it. Without room layers they stay 0.
  int32_t layerElement = 0, layerId = 0;
  bool goesWithRoom = false;
  uint32_t drawStamp = 0;  // the room drawing's walk that last drew it
};

// ---- particle types ----
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
bool ParticleType_Exists(int32_t type);
void ParticleType_Clear(int32_t type);
void ParticleType_FreeAll();
ParticleType* ParticleType_Get(int32_t type);  // null for an index that names no type
int32_t ParticleType_Count();                  // slots, used or free

void ParticleType_Shape(int32_t type, int32_t shape);
void ParticleType_Sprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool randomImage);
void ParticleType_Size(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int32_t type, float xscale, float yscale);
void ParticleType_Life(int32_t type, int32_t min, int32_t max);
void ParticleType_Step(int32_t type, int32_t number, int32_t stepType);
void ParticleType_Death(int32_t type, int32_t number, int32_t deathType);
void ParticleType_Speed(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int32_t type, float min, float max, float increment, float wiggle,
                              bool relative);
void ParticleType_Gravity(int32_t type, float amount, float direction);
void ParticleType_Colour1(int32_t type, uint32_t c1);
void ParticleType_Colour2(int32_t type, uint32_t c1, uint32_t c2);
void ParticleType_Colour3(int32_t type, uint32_t c1, uint32_t c2, uint32_t c3);
void ParticleType_ColourRGB(int32_t type, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax,
                            int32_t bmin, int32_t bmax);
void ParticleType_ColourHSV(int32_t type, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax,
                            int32_t vmin, int32_t vmax);
void ParticleType_ColourMix(int32_t type, uint32_t c1, uint32_t c2);
void ParticleType_Alpha1(int32_t type, float alpha);
void ParticleType_Alpha2(int32_t type, float start, float end);
void ParticleType_Alpha3(int32_t type, float start, float middle, float end);
void ParticleType_Blend(int32_t type, bool additive);

// A random value in [min, max) by distribution (0 linear, 1 gaussian, 2 inverse gaussian, any other
// linear). A range that is not positive gives min without drawing a number.
float Particle_Random(float min, float max, int32_t distribution);
// Fills `p` for a new particle of the type at (x, y); nothing when the type does not exist.
void Particle_Init(float x, float y, int32_t type, Particle* p);
void Particle_ComputeColour(Particle* p);
// A motion vector as a direction in [0, 360) and a length. The zero vector keeps `direction` as it is.
void Particle_VectorToDirection(double dx, double dy, float* direction, float* length);

// ---- particle systems ----
// layerId -1: no layer asked for. Returns the index, or -1 when a room layer could not be had.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Destroy(int32_t system);
bool ParticleSystem_Exists(int32_t system);
void ParticleSystem_Clear(int32_t system);
void ParticleSystem_DrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_Depth(int32_t system, float depth);
void ParticleSystem_Position(int32_t system, float x, float y);
void ParticleSystem_AutomaticUpdate(int32_t system, bool on);
void ParticleSystem_AutomaticDraw(int32_t system, bool on);
int32_t ParticleSystem_GetLayer(int32_t system);  // -1 for no system
void ParticleSystem_Layer(int32_t system, int32_t layerId);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_ParticleCount(int32_t system);
ParticleSystem* ParticleSystem_Get(int32_t system);  // null for an index that names no system
int32_t ParticleSystem_Count();                      // slots, used or free
void ParticleSystem_FreeAll();
// Room layers: every system without an element gets one (room start); every element is removed and
// the systems that go with the room are destroyed (room end). Nothing without room layers.
void ParticleSystem_AddLayerElements();
void ParticleSystem_RoomEnd();

// The most particles one system holds. Creation beyond it is dropped (with one console line a run),
// which also bounds spawn chains that feed themselves within one step. Tests may lower it.
constexpr int32_t kParticleSystemDefaultLimit = 1000000;
void ParticleSystem_SetParticleLimit(int32_t limit);
int32_t ParticleSystem_ParticleLimit();

// ---- emitters ----
int32_t ParticleSystem_EmitterCreate(int32_t system);
void ParticleSystem_EmitterDestroy(int32_t system, int32_t emitter);
void ParticleSystem_EmitterDestroyAll(int32_t system);
bool ParticleSystem_EmitterExists(int32_t system, int32_t emitter);
void ParticleSystem_EmitterClear(int32_t system, int32_t emitter);
void ParticleSystem_EmitterRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin,
                                  float ymax, int32_t shape, int32_t distribution);
void ParticleSystem_EmitterStream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleSystem_EmitterBurst(int32_t system, int32_t emitter, int32_t type, int32_t number);

// ---- stepping and drawing ----
void ParticleSystem_UpdateAll();
void ParticleSystem_Update(int32_t system);
void ParticleSystem_AgeParticles(int32_t system);
void ParticleSystem_MoveParticles(int32_t system);
void ParticleSystem_UpdateAppearance(int32_t system);
void ParticleSystem_DrawIt(int32_t system);
void ParticleSystem_DrawIfAutomatic(int32_t system);
// From `first` while the index differs from `end`, adding `step`.
void ParticleSystem_DrawParticles(int32_t system, int32_t first, int32_t end, int32_t step);
// The room drawing's depth walk without room layers: -1e9 when no system is left.
float ParticleSystem_MaxDrawDepth();
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// ---- shapes and the runner's calls ----
// Start-up: both tables emptied (and the effects' types forgotten).
void Particle_Reset();
// Once the device exists: the 14 shape textures from the built-in image table (entries 1 .. 14).
void Particle_CreateShapeTextures();
// After the game data's chunks are read: the embedded images named "pt_shape_pixel" .. "pt_shape_snow".
void Particle_FindShapeImages();
// Shut-down: every system and type, and the shape textures.
void Particle_Shutdown();
CD3DTexture* Particle_ShapeTexture(int32_t shape);  // null when not made
TPageEntry* Particle_ShapeImage(int32_t shape);     // the game data's replacement, null for none
const char* Particle_ShapeName(int32_t shape);      // "pt_shape_pixel" ..; null outside 0 .. 13

// Where the shape quads reserve vertices (GR_D3D_AllocVerts unless replaced; tests capture here).
// Null restores it.
typedef uint8_t* (*Particle_AllocFn)(int kind, CD3DTexture* texture, uint32_t format, int count);
void Particle_SetVertexAllocator(Particle_AllocFn alloc);

// The room drawing's and the layer pass's hooks, the simple effects' engine (effects.cpp) and the
// particle actions' services (Actions_SetServices, keeping the other members).
void Particle_InstallHooks();
