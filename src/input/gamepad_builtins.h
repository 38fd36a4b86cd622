// The gamepad built-ins and the translation of the gp_* constants.
#pragma once
#include <cstdint>

// Registers the built-ins, fills the mapping database (the program's own lines,
// "gamecontrollerdb.txt", then the SDL_GAMECONTROLLERCONFIG line) and loads the pad back end.
void InitGamepadFunctions();

// gp_face1 (32769) .. gp_axisrv (32788) to a record index for the slot's kind; raw indices pass.
int32_t Gamepad_TranslateButton(int32_t slot, int32_t button);
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t axis);
// Tests: let the "not found" warning be logged again.
void Gamepad_ResetWarning();
