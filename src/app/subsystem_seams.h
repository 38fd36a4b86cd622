// The services that start-up, the main loop and the frame step ask of subsystems that are not
// built yet: the renderer, drawing, input, audio, the general library, platform services,
// physics, the developer tools, and the asset tables. Each is a no-op under the
// name its owner will give it, so the order of start-up, frame and shut-down stays visible here;
// an owner that lands removes its lines from this file.
#pragma once
#include <cstdint>

class CInstance;

// Renderer back end (the device, the game window and the render states are built).
#include "gfx/d3d_builtins.h"
#include "gfx/d3d_device.h"
#include "gfx/d3d_model.h"
#include "gfx/game_window.h"
#include "gfx/render_state.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"

// Drawing, views, surfaces and room layers (the room drawing pass is built).
#include "draw/builtins.h"
#include "draw/draw_builtins.h"
#include "draw/layers/layer_builtins.h"
#include "draw/layers/layer_model.h"
#include "draw/room_draw.h"
#include "draw/text.h"

// Input (the state, its update and events, virtual keys and the window procedure are built).
#include "input/gamepad.h"
#include "input/gamepad_builtins.h"
#include "input/gesture.h"
#include "input/io_events.h"
#include "input/io_state.h"
#include "input/io_window_proc.h"
#include "input/virtual_keys.h"

// Audio: the real hooks.
#include "audio/audio_runner_hooks.h"

// General built-in library: the interaction and unsupported-platform built-ins are real.
#include "lib/dialog_builtins.h"
#include "lib/unsupported_builtins.h"

// Platform services, the store glue, networking and extension packages: the real modules.
#include "lib/extension_packages.h"
#include "net/network.h"
#include "services/callbacks.h"
#include "services/services.h"
#include "services/store/store.h"

// Particles: the real engine.
#include "particles/particle_builtins.h"
#include "particles/particles.h"

// Motion planning: the real grids and planners.
#include "motion/motion_grid.h"
#include "motion/motion_planning.h"

// Physics: the real world over the physics engine.
#include "physics/physics_runner.h"

// Byte-code interpreter (the real one), object runtime and developer tools.
#include "vm/vm.h"
#include "devtools/debug_link.h"
#include "devtools/debug_overlay.h"
#include "devtools/runner_hooks.h"

// Game assets: the resource built-ins are real.
#include "assets/resource_sprites.h"
