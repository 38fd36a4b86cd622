// Render targets: binding a renderer texture's render surface to one of the device's target slots,
// and the 8-entry stack of the targets in force before each switch.
#pragma once

class CD3DTexture;

bool GR_D3D_PushRenderTargets();
bool GR_Texture_SetRenderTarget(int slot, CD3DTexture* texture);
bool GR_D3D_PopRenderTargets();
void GR_D3D_PopAllRenderTargets();
int GR_RenderTargets_Depth();
CD3DTexture* GR_RenderTargets_Current(int slot);
// Whether a saved stack entry holds the texture (it cannot be freed then).
bool GR_RenderTargets_IsSaved(const CD3DTexture* texture);
// Removes the texture from the current slots.
void GR_RenderTargets_ClearSlotsHolding(const CD3DTexture* texture);
// Removes the texture from the current slots and from every saved entry.
void GR_RenderTargets_ForgetTexture(const CD3DTexture* texture);
