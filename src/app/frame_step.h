// The frame step: the game step and drawing of one frame of the current room, in a fixed order of
// phases. After every phase the pending list changes are applied and the step returns at once
// when a room change is pending.
#pragma once
#include <cstdint>

#include "world/frame_clock.h"

class CInstance;

void FrameStep();
// Applies the pending activation, object and depth changes.
void UpdateActiveLists();
void ApplyDepthChanges();
// The per-step image animation (animation end on a wrap).
void AdvanceImage(CInstance* instance);
// The motion phase; true when the room has a physics world (which moved the instances).
bool HandleInstanceMovement(bool anyPath);

// The step counter and delta_time are the frame clock's (world/frame_clock.h).
void FrameStep_ResetDeltaBase(int64_t now);
