// The 64 particle built-ins (61 outside the layer mode: part_system_create_layer,
// part_system_get_layer and part_system_layer exist only there), all registered as pure, and the
// three effect built-ins among them.
#pragma once
#include <cstdint>
#include <vector>

struct ParticleBuiltinName {
  const char* name;
  int32_t argc;
  bool pure;
};
// The names in registration order, as a game of that mode gets them.
std::vector<ParticleBuiltinName> Particle_BuiltinNames(bool layerMode);
void RegisterParticleFunctionsFor(bool layerMode);
// The start-up registration: by the layer mode of the game being run.
void RegisterParticleFunctions();
