#include "draw/layers/layer_builtins.h"

void RegisterLayerFunctions() {}
