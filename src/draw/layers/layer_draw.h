// Drawing a room's layers (the layer model's part of the room drawing pass) and running the draw
// events of the instances on them.
#pragma once
#include <cstdint>

struct CLayer;
struct CLayerElement;
class CInstance;

class CD3DTexture;
// What the layer pass asks of libraries above the drawing layer (the shaders, the particles); null
// members do nothing (no shader is set, no particle system draws, no user shader is active).
struct LayerDrawHooks {
  void (*shaderSet)(int32_t shader);
  void (*shaderReset)();
  void (*drawParticleSystem)(int32_t system);
  // Whether a user shader is applied, with the texture it samples (may be null).
  bool (*userShader)(CD3DTexture** texture);
};
void RoomDraw_SetLayerHooks(const LayerDrawHooks* hooks);
LayerDrawHooks RoomDraw_GetLayerHooks();

// `rect` is the visible rectangle x1, y1, x2, y2 of the view being drawn.
void RoomDraw_Layers(const int32_t rect[4]);
// A draw event of every instance on the layers, walked as the layer pass walks them. `beforeFirst`
// (may be null) runs once, right before the first handler. -1 when the room has no layers (the
// caller then walks the instance list), 1 when `beforeFirst` ran, else 0.
int32_t RoomDraw_LayerEvents(int32_t kind, int32_t sub, void (*beforeFirst)());
void RoomDraw_RunLayerScript(int32_t layerId, int32_t script, int32_t type, int32_t number);
void RoomDraw_LayerBackground(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void RoomDraw_LayerInstance(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void RoomDraw_LayerTileBlocks(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void RoomDraw_LayerSprite(const int32_t rect[4], CLayer* layer, CLayerElement* element);
void RoomDraw_LayerTile(const int32_t rect[4], CLayer* layer, CLayerElement* element);

// Defined by the room drawing pass: an instance's draw event, else its sprite.
void RoomDraw_DrawInstance(CInstance* instance);
