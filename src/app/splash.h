// The splash picture: "splash.png" beside the game, shown for five frames at start-up (not when
// headless) before the game's first room.
#pragma once

// Whether "splash.png" is there to show.
bool Splash_IsAvailable();
// Draws the picture fitted into the back buffer with its shape kept (step >= 0; every frame after the
// process's first holds the picture for half a second), or frees it (step < 0).
void Splash_Draw(int step);
// The splash frames, when the no-splash flag is clear and the picture is there.
void Splash_Run();
