// The drawing layer's built-ins: cameras and views, surfaces, display, window and screen.
#pragma once
#include <cstdint>

// All of them (start-up calls it with the runner's registrations).
void RegisterCameraFunctions();
void Draw_RegisterCameraBuiltins();
void Draw_RegisterSurfaceBuiltins();
void Draw_RegisterDisplayBuiltins();
// The compiled game's direct entry: surface_set_target on slot 0.
bool F_SurfaceSetTarget(int32_t id);
