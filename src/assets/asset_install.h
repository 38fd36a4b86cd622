// Wires fonts, backgrounds, paths and embedded images into the runner: their chunk loaders, checks
// and table clearing, path motion's source, and the texture table and batcher behind AssetGfx.
#pragma once

void GameAssets_Install();
