// The platform services: the platform-neutral built-ins a game uses to reach what a device or store
// may offer (achievements and leaderboards, advertising, social networks, ratings, cloud saving,
// analytics, console-platform services, device, display and OS queries, URL opening, Base64 and
// digests). Most have no service behind them on this platform and answer a fixed value. The runner
// calls the life-cycle operations below at fixed points of start-up, the frame and shut-down.
#pragma once
#include <cstdint>

// The registration driver's step: makes the two locks, empties and loads the achievement cache,
// starts the platform layer and enters every built-in of the module (virtual_key_* and the four GUI
// size built-ins are entered by the input and drawing layers, which own that state).
void RegisterServicesFunctions();
// The module's constants (operating systems, devices, browsers, achievement events, asset and
// data-structure kinds, ...), entered after the runner's own through the constants' platform hook.
void Services_DefineConstants();
// os_type, os_device, os_version, os_browser, browser_width, browser_height (read-only).
void Services_RegisterVariables();
// Each frame right after the input update: the platform layer's step, the achievement queue's step,
// the pause event.
void Services_Update();
// At shut-down, before the other subsystems go: the achievement cache is saved.
void Services_Shutdown();

// The operating-system type: 0 (os_windows), as the game relies on.
double OS_GetType();
