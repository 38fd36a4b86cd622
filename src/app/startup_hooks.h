// The hooks: the libraries form layers and a library never calls one above it by name, so where a lower
// library needs an upper one's work it calls a function pointer (or a table of them) that the upper
// side sets. Every such hook of the program is installed by Startup_InstallHooks, in one list, so a
// reader finds them all in startup_hooks.cpp; docs/architecture.md shows the list on its first screen.
#pragma once

// Installs every hook and registers the game-data chunk loaders (registering a library's loaders and
// installing its hooks is one call for most libraries). Run by InitSubsystems at the start of every
// pass, before anything loads; the hooks that follow the command line (the headless exit at the first
// room creation code, the out-of-memory box, the launched game's error end) read g_RunnerFlags and
// LaunchedGame as they are then.
void Startup_InstallHooks();
