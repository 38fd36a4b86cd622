// The layer, layer-element and tile-map built-ins (layer_*, tilemap_*, tile_*, draw_tile,
// draw_tilemap and the two instance-layer activation built-ins), entered in one registration.
#pragma once

void RegisterLayerFunctions();

// In the layer mode the draw_background family draws frame 0 of the sprite the index names; this
// puts those forms in place of the background ones (RegisterLayerFunctions calls it in the layer
// mode, after the drawing built-ins are registered).
void LayerMode_ReplaceBackgroundDrawing();
