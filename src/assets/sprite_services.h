// Plugs the sprites, masks and textures into the runner: the SPRT loader and check and the clearing
// of the sprite table at the dispatcher, the TXTR pages' creator, and the sprite services that
// instance geometry, the collision pass and the built-in variables ask for.
#pragma once

// Called by start-up before the game data is loaded (after the dispatcher's registrations are reset).
void SpriteAssets_Install();
// The geometry, instance and variable services only (tests that load chunks themselves).
void SpriteAssets_InstallServices();
