// The frame step: the game step and drawing of one frame of the current room, in a fixed order of
// phases. After every phase the pending list changes are applied and the step returns at once
// when a room change is pending.
#pragma once
#include <cstdint>

class CInstance;

void FrameStep();
// Applies the pending activation, object and depth changes.
void UpdateActiveLists();
void ApplyDepthChanges();
// The per-step image animation (animation end on a wrap).
void AdvanceImage(CInstance* instance);
// The motion phase; true when the room has a physics world (which moved the instances).
bool HandleInstanceMovement(bool anyPath);

// Frames stepped since the game started (+1 at the end of every frame step).
int32_t FrameStep_StepCounter();
void FrameStep_ResetStepCounter();
// A loaded game goes on counting from its own step.
void FrameStep_SetStepCounter(int32_t steps);
// The clock difference between the starts of the last two frame steps (delta_time).
int64_t FrameStep_DeltaTime();
void FrameStep_ResetDeltaBase(int64_t now);
