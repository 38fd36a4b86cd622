// Clearing the current render target: colour (script order 0xAABBGGRR), depth and stencil, by flags
// 1 colour, 2 depth, 4 stencil. Only inside a scene; the batch is drawn first.
#pragma once
#include <cstdint>

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// The device colour (0xAARRGGBB) of a script colour (0xAABBGGRR).
uint32_t GR_ClearColourToDevice(uint32_t colour);
// Clears colour only outside `inner` (left, top, right, bottom in target pixels), depth and stencil
// everywhere: for a frame whose inner rectangle is about to be covered whole. With manual clears the
// whole target is cleared.
void GR_D3D_ClearOutside(uint32_t colour, const int32_t inner[4]);
// A quad clear is drawn by the fixed-function pipeline: the shader module sets the script's shader aside
// for it (`setAside`) and applies it again afterwards (`restore`). Null while no shader module is in.
void GR_SetClearShaderHooks(void (*setAside)(), void (*restore)());
auto GR_ClearShaderSetAside() -> void (*)();
auto GR_ClearShaderRestore() -> void (*)();
