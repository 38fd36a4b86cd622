// What the particle engine's own files share and nothing else uses.
#pragma once
#include <cstdint>

struct ParticleSystem;

// How many of `wanted` new particles still fit under the limit (a console line the first time a run
// meets it).
int32_t ParticleSystem_RoomFor(ParticleSystem* ps, int32_t wanted);
