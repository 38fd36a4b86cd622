// The simple effects' engine: the drawing layer's effect_create_below / effect_create_above hand their
// work here (GR_Effect_SetParticles). Two persistent systems of their own (below and above the
// instances) and one set of 35 particle types, made on first use; each effect sets its type up again
// before it makes particles, then makes them with the effect's colour.
#pragma once
#include <cstdint>

// The systems (-1 until made) and whether the types are made.
int32_t Effects_SystemBelow();
int32_t Effects_SystemAbove();
bool Effects_TypesMade();
// The type table was emptied: the effects make their types again on next use.
void Effects_ForgetTypes();
// The systems were freed with the system table.
void Effects_ForgetSystems();
// kind 0 .. 11, size 0 small, 1 medium, 2 large (the drawing layer has checked both).
void Effects_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Every particle of both systems goes (effect_clear and every room start).
void Effects_Clear();
// The time factor the effects use now: from the room speed (the game speed in the layer mode) and the
// measured frame rate. Tests may fix it; a factor of 0 or below returns to the measured one.
float Effects_TimeFactor();
void Effects_SetTimeFactorForTests(float factor);
