// The renderer's place in start-up, the frame and error dialogs: the game window and the device are
// made here from the general header, and the runner's services are handed to the renderer.
#pragma once
#include <string>

// The runner's services the renderer calls (GR_SetRunnerHooks) and the game window's input handlers.
void Runner_InstallRendererHooks();
// Creates the game window and the graphics device; false (with the reason) when the graphics
// cannot start.
bool Runner_StartGraphics(std::string* error);
// The texture table makes its textures as renderer textures (before the game data loads; textures
// made before the device exists reach it when first used).
void Runner_InstallTextureDevice();
// Virtual keys and gestures map window points to GUI coordinates through the drawing pass's GUI
// matrix; visible virtual keys are drawn on the back buffer at the end of each frame.
void Runner_InstallGuiInput();
// Clears the frame to the room's colour (or the window colour) before the room is drawn.
void Runner_ClearFrame();
