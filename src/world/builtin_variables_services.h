// What the built-in variables ask of subsystems that own the state behind some of them: sprites
// and backgrounds, layers, input, drawing, the frame loop and physics. Two forms:
//   - BuiltinVariableServices: operations with an effect elsewhere. A null member falls back to the
//     plain behaviour described beside it, so every variable has a value and every name resolves.
//   - BuiltinSeamState: plain values that their owner writes (the asynchronous
//     delivery, the frame statistics) and the variables read or assign.
#pragma once
#include <cstdint>

class CInstance;

struct BuiltinVariableServices {
  // Sprite measures: false when the sprite does not exist (null: no sprite exists).
  bool (*spriteInfo)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin);
  // Background asset size: false when it does not exist (null: none exists).
  bool (*backgroundSize)(int32_t background, int32_t* width, int32_t* height);
  // Layers (null: no layer exists). layerState: 0 no such layer, 1 a layer of the game, 2 one the
  // runner made by itself.
  int32_t (*layerState)(int32_t layerId);
  void (*layerRemoveInstance)(CInstance* self);
  void (*layerAddInstance)(CInstance* self, int32_t layerId);
  void (*layerUpdateDepth)(CInstance* self);
  // The frame timer's rate in the layer mode (null: the room speed is used).
  double (*frameTimerGetFps)();
  void (*frameTimerSetFps)(double fps);
  // The save-folder prefix (null: the empty text).
  const char* (*saveFolderPrefix)();
  // Dates in UTC rather than local time (null: local time).
  bool (*dateUseUtc)();
  // Restores the frame step's step counter from a loaded game (null: it goes on counting).
  void (*stepCounterSet)(int32_t steps);
  // Physics. Null members: no instance has a body; the room has a world when its physics flag is set.
  bool (*physicsHasBody)(CInstance* self);
  bool (*physicsRoomHasWorld)();
  // Reads or writes one physics value (the variable's position in the physics family, 0 =
  // phy_rotation ...); the reader answers false when there is no value.
  bool (*physicsGet)(CInstance* self, int32_t which, int32_t index, double* out);
  void (*physicsSet)(CInstance* self, int32_t which, double v);
};
void BuiltinVariables_SetServices(const BuiltinVariableServices* services);
const BuiltinVariableServices* BuiltinVariables_Services();

// Values of the asynchronous and event subsystems that the variables read (their owners write them
// here).
struct BuiltinSeamState {
  // Events.
  int32_t asyncLoad;  // -1 outside an asynchronous event
  int32_t eventData;  // -1 outside a data event
  bool argumentRelative;
};
extern BuiltinSeamState g_BuiltinSeam;
// Start values: async_load and event_data -1. (The input variables read the input state,
// input/io_state.h; font_texture_page_size the glyph cache's own size, assets/font.h.)
void BuiltinSeam_Reset();
