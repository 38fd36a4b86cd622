// The drawing layer's built-ins: cameras and views, surfaces, display, window and screen.
#pragma once
#include <cstdint>

// All of them (start-up calls it with the runner's registrations).
void RegisterCameraFunctions();
void Draw_RegisterCameraBuiltins();
void Draw_RegisterSurfaceBuiltins();
void Draw_RegisterDisplayBuiltins();
// The screen (the current target at the back buffer's size) saved as a PNG file, as screen_save does;
// false when nothing was written.
bool Draw_SaveScreen(const char* fileName);
// The compiled game's direct entry: surface_set_target on slot 0.
bool F_SurfaceSetTarget(int32_t id);
