// The particle-system table, the system settings, making particles in a system, and the bookkeeping
// that keeps each system on a room layer when the game uses room layers.
#include <cmath>
#include <memory>
#include <vector>

#include "core/console.h"
#include "gamedata/game_header.h"
#include "world/run_room.h"
#include "draw/layers/layer_model.h"
#include "particles/effects.h"
#include "particles/particles.h"
#include "particles/particles_internal.h"

namespace {

// A system's index here is the number callers hold, so a destroyed system leaves a null slot and
// the later ones keep their places. Each system sits behind its own pointer, so growing the table
// does not move it.
std::vector<std::unique_ptr<ParticleSystem>> s_systems;
int32_t s_limit = kParticleSystemDefaultLimit;
bool s_limitWarned = false;

bool LayerMode() { return g_GameHeader.layerMode; }

int32_t DepthToInt(float depth) {
  // Converting NaN or a value outside the int32 range to an integer is undefined in C++, so those
  // cases are settled first: NaN gives 0 and the ends saturate. The rest loses its fraction
  // towards zero, -3.7 becoming -3.
  if (std::isnan(depth)) return 0;
  if (depth >= 2147483648.0f) return INT32_MAX;
  if (depth <= -2147483648.0f) return INT32_MIN;
  return int32_t(depth);
}

// Adds a new element for the system to the current room's managed layer at that depth; its id, or -1
// (the element then back in its pool).
int32_t AddAtDepth(int32_t index, int32_t depth) {
  CParticleLayerElement* e = Layer_NewParticleElement();
  if (!CurrentRoom) {
    Layer_GiveBackElement(e);
    return -1;
  }
  e->system = index;
  return Layer_AddElementAtDepth(CurrentRoom, depth, e, true, true);
}

// The id becomes -1 even when there is no current room to take the element from, so a second call
// does nothing. layerId is left alone, and ParticleSystem_RoomEnd relies on that.
void RemoveElement(ParticleSystem* ps) {
  if (ps->layerElement != -1 && CurrentRoom) Layer_DestroyElement(CurrentRoom, ps->layerElement, true, false);
  ps->layerElement = -1;
}

// Room layers: puts the system on the layer of that id in the current room when the room has it,
// else on the managed layer at the system's depth. The element id, or -1.
int32_t PlaceOnLayerOrDepth(int32_t index, ParticleSystem* ps, int32_t layerId) {
  if (layerId != -1 && CurrentRoom) {
    if (CLayer* layer = Layer_FindById(CurrentRoom, layerId)) {
      CParticleLayerElement* e = Layer_NewParticleElement();
      e->system = index;
      int32_t id = Layer_AddElement(CurrentRoom, layer, e, true);
      if (id != -1) return id;
      Layer_GiveBackElement(e);
    }
  }
  return AddAtDepth(index, DepthToInt(ps->depth));
}

}  // namespace

ParticleSystem* ParticleSystem_Get(int32_t system) {
  if (system < 0 || system >= int32_t(s_systems.size())) return nullptr;
  return s_systems[size_t(system)].get();
}

int32_t ParticleSystem_Count() { return int32_t(s_systems.size()); }

void ParticleSystem_SetParticleLimit(int32_t limit) {
  s_limit = limit > 0 ? limit : kParticleSystemDefaultLimit;
  s_limitWarned = false;
}

int32_t ParticleSystem_ParticleLimit() { return s_limit; }

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
  // With room layers the element comes first: a layer that is not there makes no system.
  CParticleLayerElement* element = nullptr;
  CLayer* asked = nullptr;
  if (LayerMode() && layerId != -1) {
    CRoom* target = Layer_GetTargetRoom();
    if (!target) return -1;
    asked = Layer_FindById(target, layerId);
    if (!asked) return -1;
    if (target != CurrentRoom) asked = nullptr;  // another room's layer: the system waits at depth 0 here
  }
  size_t slot = 0;
  while (slot < s_systems.size() && s_systems[slot]) slot++;
  if (slot == s_systems.size()) s_systems.emplace_back();
  s_systems[slot] = std::make_unique<ParticleSystem>();
  ParticleSystem* ps = s_systems[slot].get();
  int32_t index = int32_t(slot);
  // A fresh ParticleSystem has 0 in both fields, while -1 means none here. Without this line
  // ParticleSystem_Clear below would take 0 for a real element and ask the room to destroy it.
  if (LayerMode()) ps->layerElement = ps->layerId = -1;
  ParticleSystem_Clear(index);
  if (!LayerMode()) return index;

  int32_t id = -1;
  if (asked) {
    element = Layer_NewParticleElement();
    element->system = index;
    id = Layer_AddElement(CurrentRoom, asked, element, true);
    if (id == -1) {
      Layer_GiveBackElement(element);
      s_systems[slot].reset();
      return -1;
    }
  } else {
    // With no current room this gives -1, and the system exists without an element until
    // ParticleSystem_AddLayerElements, ParticleSystem_Depth or ParticleSystem_Layer gets it one.
    id = AddAtDepth(index, 0);
  }
  ps->layerElement = id;
  ps->goesWithRoom = !persistent;
  if (layerId != -1) {
    ps->layerId = layerId;
    CLayer* holder = nullptr;
    // The system takes over the depth of the layer that holds it, so a later fall back to a
    // managed layer, in a room without that layer id, uses the same depth.
    if (id != -1 && Layer_FindElement(CurrentRoom, id, &holder) && holder) ps->depth = float(holder->depth);
  }
  return index;
}

void ParticleSystem_Destroy(int32_t system) {
  if (!ParticleSystem_Get(system)) return;
  // With room layers, clearing first takes the element out of the room. Otherwise it would go on
  // naming this index, which the next ParticleSystem_Create may hand to another system.
  ParticleSystem_Clear(system);
  s_systems[size_t(system)].reset();
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }

void ParticleSystem_Clear(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  ps->particles.clear();
  ps->particles.shrink_to_fit();
  // capacity has to drop with the vector: Append resizes only when count reaches capacity, so a
  // stale value would have it write past the end.
  ps->capacity = ps->count = 0;
  ps->emitters.clear();
  ps->emitters.shrink_to_fit();
  ps->oldToNew = true;
  ps->depth = 0;
  ps->x = ps->y = 0;
  ps->automaticUpdate = ps->automaticDraw = true;
  if (LayerMode()) {
    RemoveElement(ps);
    ps->layerId = -1;
    ps->goesWithRoom = false;
  }
}

void ParticleSystem_DrawOrder(int32_t system, bool oldToNew) {
  if (ParticleSystem* ps = ParticleSystem_Get(system)) ps->oldToNew = oldToNew;
}

void ParticleSystem_Depth(int32_t system, float depth) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  ps->depth = depth;
  if (!LayerMode()) return;
  RemoveElement(ps);
  // Setting a depth gives up the layer asked for, so later rooms place the system by depth alone.
  ps->layerId = -1;
  ps->layerElement = AddAtDepth(system, DepthToInt(depth));
}

void ParticleSystem_Position(int32_t system, float x, float y) {
  if (ParticleSystem* ps = ParticleSystem_Get(system)) ps->x = x, ps->y = y;
}

void ParticleSystem_AutomaticUpdate(int32_t system, bool on) {
  if (ParticleSystem* ps = ParticleSystem_Get(system)) ps->automaticUpdate = on;
}

void ParticleSystem_AutomaticDraw(int32_t system, bool on) {
  if (ParticleSystem* ps = ParticleSystem_Get(system)) ps->automaticDraw = on;
}

int32_t ParticleSystem_GetLayer(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  return ps ? ps->layerId : -1;
}

void ParticleSystem_Layer(int32_t system, int32_t layerId) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps || !LayerMode()) return;
  RemoveElement(ps);
  // The wish is kept even when this room has no such layer; ParticleSystem_AddLayerElements tries
  // the id again in a later room.
  ps->layerId = layerId;
  CRoom* target = Layer_GetTargetRoom();
  if (!target) return;
  int32_t id = -1;
  CLayer* layer = Layer_FindById(target, layerId);
  if (layer && target == CurrentRoom) {
    CParticleLayerElement* e = Layer_NewParticleElement();
    e->system = system;
    id = Layer_AddElement(CurrentRoom, layer, e, true);
    if (id == -1) Layer_GiveBackElement(e);
  }
  // Reached when the layer is missing, does not take the element or belongs to a room other than
  // the current one: the system then waits at its own depth.
  if (id == -1) id = AddAtDepth(system, DepthToInt(ps->depth));
  ps->layerElement = id;
}

void ParticleSystem_AddLayerElements() {
  if (!LayerMode()) return;
  for (size_t i = 0; i < s_systems.size(); i++) {
    ParticleSystem* ps = s_systems[i].get();
    if (ps && ps->layerElement == -1) ps->layerElement = PlaceOnLayerOrDepth(int32_t(i), ps, ps->layerId);
  }
}

void ParticleSystem_RoomEnd() {
  if (!LayerMode()) return;
  for (size_t i = 0; i < s_systems.size(); i++) {
    ParticleSystem* ps = s_systems[i].get();
    if (!ps) continue;
    // The layer id stays, so the next room puts the system back on a layer of that id.
    RemoveElement(ps);
    if (ps->goesWithRoom) ParticleSystem_Destroy(int32_t(i));
  }
}

// Tells how many of the wanted particles still fit. With a limit of 1,000 and 990 live, a wish for
// 25 gives 10 and prints the console line if it has not been printed yet.
int32_t ParticleSystem_RoomFor(ParticleSystem* ps, int32_t wanted) {
  int32_t room = s_limit - ps->count;
  if (room >= wanted) return wanted;
  if (!s_limitWarned) {
    ReleaseConsole->Output("Particle system limit of %d particles reached: further particles are not made\n",
                           s_limit);
    s_limitWarned = true;
  }
  // A limit lowered below the live count makes room negative: 100 less 150 is -50, answered as 0.
  return room > 0 ? room : 0;
}

namespace {

// Appends `number` particles at (x, y); the first new index.
int32_t Append(ParticleSystem* ps, float x, float y, int32_t type, int32_t number) {
  int32_t first = ps->count;
  number = ParticleSystem_RoomFor(ps, number);
  for (int32_t k = 0; k < number; k++) {
    // Growth is by 100 records at a time: 250 particles put into an empty system resize at counts
    // 0, 100 and 200 and end with a capacity of 300.
    if (ps->capacity <= ps->count) {
      ps->capacity = ps->count + 100;
      ps->particles.resize(size_t(ps->capacity));
    }
    // Taken only after the resize, which can move the records. The record may have been used
    // before, so it is reset ahead of Particle_Init.
    Particle* p = &ps->particles[size_t(ps->count++)];
    *p = Particle();
    Particle_Init(x, y, type, p);
  }
  return first;
}

bool CheckCreate(int32_t system, int32_t type) {
  if (!ParticleSystem_Get(system)) {
    ReleaseConsole->Output("part_particles_create :: particle system does not exist!");
    return false;
  }
  if (!ParticleType_Get(type)) {
    ReleaseConsole->Output("part_particles_create :: particle type does not exist!");
    return false;
  }
  return true;
}

}  // namespace

void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number) {
  if (!CheckCreate(system, type) || number < 1) return;
  Append(ParticleSystem_Get(system), x, y, type, number);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number) {
  if (!CheckCreate(system, type) || number < 1) return;
  ParticleSystem* ps = ParticleSystem_Get(system);
  int32_t first = Append(ps, x, y, type, number);
  // Particle_Init has already picked the type's own colour, so the random sequence matches the
  // plain call's. With colour mode 1 or 2, Particle_ComputeColour replaces this colour when it
  // runs on a particle that has aged.
  for (int32_t i = first; i < ps->count; i++) ps->particles[size_t(i)].colour = colour;
}

void ParticleSystem_ClearParticles(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  if (!ps) return;
  ps->particles.clear();
  ps->particles.shrink_to_fit();
  ps->capacity = ps->count = 0;
}

int32_t ParticleSystem_ParticleCount(int32_t system) {
  ParticleSystem* ps = ParticleSystem_Get(system);
  return ps ? ps->count : 0;
}

void ParticleSystem_FreeAll() {
  // Only start-up and shut-down free the table, when the rooms that held the elements are gone or
  // going: the elements are forgotten, not looked up.
  for (auto& ps : s_systems)
    if (ps) ps->layerElement = -1;
  // Unlike ParticleSystem_Destroy this drops the slots too, so numbering starts at 0 again and an
  // index kept from before may name a new system.
  s_systems.clear();
  s_systems.shrink_to_fit();
  Effects_ForgetSystems();
}

// s_limit is not reset, so a limit set earlier still holds; only its console message is armed
// again.
void Particle_Reset() {
  ParticleType_FreeAll();
  ParticleSystem_FreeAll();
  s_limitWarned = false;
  Particle_InstallHooks();
}
