// The resource built-ins: the sprite family and the two asset lookups (resource_sprites.cpp), and
// the registration of the other families, each in its own file, which InitResourceFunctions calls
// in family order.
#pragma once
#include <cstdint>
#include <functional>

#include "core/value.h"

class CBitmap32;
class CInstance;
class IBitmap;

// Registers the sprite built-ins in their order for a data format version (800 GEN8, 700 GENL) and
// layer mode.
void Resource_RegisterSpriteFunctions(int32_t formatVersion, bool layerMode);
// The path built-ins (resource_paths.cpp).
void Resource_RegisterPathFunctions();
// Backgrounds and fonts (resource_backgrounds.cpp).
void Resource_RegisterBackgroundFunctions(int32_t formatVersion);
void Resource_RegisterFontFunctions();
// Sounds of the older sound layer, scripts, time lines (resource_scripts.cpp).
void Resource_RegisterSoundFunctions();
void Resource_RegisterScriptFunctions();
void Resource_RegisterTimeLineFunctions();
// Objects and rooms (resource_objects.cpp); a few of each exist only in or outside the layer mode.
void Resource_RegisterObjectFunctions(bool layerMode);
void Resource_RegisterRoomFunctions(bool layerMode);
// asset_get_index, asset_get_type.
void Resource_RegisterAssetLookups();
// The pixels of a rectangle of a surface as a new bitmap, null when the surface does not exist or
// the rectangle is empty: what the *_from_surface built-ins read, through the reader drawing
// installs at start-up (Draw_InstallAssetHooks; until then no surface is read).
typedef CBitmap32* (*ResourceSurfaceReader)(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h);
void Resource_SetSurfaceReader(ResourceSurfaceReader reader);
ResourceSurfaceReader Resource_SurfaceReader();  // as installed
CBitmap32* Resource_SurfacePixels(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h);
// A new bitmap of a rectangle of the screen (the current target), held to the area the current view
// shows; null when nothing of it is inside. Pixels that cannot be read stay clear.
IBitmap* Resource_ScreenImage(int32_t x, int32_t y, int32_t w, int32_t h);
// A new 32-bit image of w x h pixels read back from a render target (rows packed). The bytes are kept as
// they are (blue, green, red, alpha), the order the image readers take; null for no pixels.
IBitmap* Resource_ReadBackImage(const void* pixels, int32_t w, int32_t h);
// Pixels 0xAARRGGBB written as a PNG file through the save area; false when refused or failed.
bool Resource_WritePng(const char* file, const uint32_t* pixels, int32_t w, int32_t h);
// Registers every resource built-in there is, in family order, for the game header's data format
// and layer mode (start-up's registration step).
void InitResourceFunctions();
// Marks every instance of the current room showing the sprite for a box update.
void Sprite_RefreshInstances(int32_t sprite);
// The *_prefetch_multi and *_flush_multi front end: checks the array argument, flushes the batch for a
// flush, skips entries that are no number or name no existing asset ("<kind> id %d not found"), and hands
// the others to `each`; a false from `each` stops with -1. The result is 0 otherwise.
void Resource_PrefetchMulti(RValue* result, RValue* args, bool flush, const char* op, const char* kind,
                            bool (*exists)(int32_t), const std::function<bool(int32_t)>& each);
// How script_execute calls a function object of the object runtime: with self as the receiver, the
// arguments and the built-in's result; false when the value is no function object (nothing done). The
// object runtime installs it; unset, script_execute takes every first argument as a script index.
typedef bool (*ResourceFunctionCaller)(CInstance* self, RValue* result, const RValue* function, int32_t argc,
                                       RValue* args);
void Resource_SetFunctionCaller(ResourceFunctionCaller caller);
