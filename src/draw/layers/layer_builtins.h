// The layer, layer-element and tile-map built-ins (layer_*, tilemap_*, tile_*, draw_tile,
// draw_tilemap and the two instance-layer activation built-ins), entered in one registration.
#pragma once

void RegisterLayerFunctions();
