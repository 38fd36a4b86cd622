// Virtual keys: rectangles in GUI coordinates that act as a keyboard key or a mouse button of
// device 0 while a finger (or the left button) rests on them. 128 records, made by IO_Init and
// freed by IO_End; the game adds and deletes them, and all of them go when a room ends.
#pragma once
#include <cstdint>

class IValueStream;

constexpr int IO_VIRTUAL_KEYS = 128;
// Flags: bit 0 in use (the hit test), bit 1 visible (drawing); a record is free when it is 0.
enum : uint16_t { VKEY_IN_USE = 1, VKEY_VISIBLE = 2 };

struct VirtualKey {
  uint16_t flags;
  int16_t index;
  int32_t left, top, right, bottom, width, height, u, v, key, button;
};

// The table (null before IO_CreateVirtualKeys) and its record count.
VirtualKey* IO_VirtualKeys();
int32_t IO_VirtualKeyCount();
// Makes the table of 128 zeroed records unless it exists; frees it.
void IO_CreateVirtualKeys();
void IO_FreeVirtualKeys();

// The first free record, or null; the caller fills it and sets its flags.
VirtualKey* IO_AllocVirtualKey();
void IO_DeleteVirtualKey(int32_t index);
void IO_DeleteAllVirtualKeys();

// The window-to-GUI mapping: the inverse of the GUI matrix, row-vector form (x, y, 0, 1) * m,
// m[row * 4 + column]. The drawing layer installs it; null is the identity.
void IO_SetGuiInverseMatrix(bool (*inverse)(double m[16]));
auto IO_GuiInverseMatrix() -> bool (*)(double*);  // as installed
// A window point in GUI coordinates through that mapping.
void IO_WindowToGui(double wx, double wy, double* gx, double* gy);

// Per frame, inside IO_Update: the frame's pointer records against the keys. A touched key shows
// as pressed in the frame of the touch, as held in the frames after, and as released in the frame
// after it ends; the flags are added to what keyboard and mouse set.
void IO_UpdateVirtualKeys();

// Drawing: the visible keys as plain white rectangles in window pixels, two triangles each
// (x, y pairs, 6 vertices a key). The drawing layer installs the sink and the reference sizes;
// without a sink nothing is drawn.
struct VirtualKeyDrawing {
  // The GUI size (-1: the back buffer's), the back-buffer size and the application surface's
  // offset in the window.
  void (*sizes)(int32_t* guiWidth, int32_t* guiHeight, int32_t* backWidth, int32_t* backHeight,
                int32_t* offsetX, int32_t* offsetY);
  void (*triangles)(const float* xy, int32_t vertexCount, uint32_t colour);
};
void IO_SetVirtualKeyDrawing(const VirtualKeyDrawing* drawing);
const VirtualKeyDrawing& IO_VirtualKeyDrawing();  // as installed
void IO_DrawVirtualKeys();

// Options-file buttons: section IO_VIRTUAL_BUTTONS (NUM_BUTTONS, TEXTURE) and IO_BUTTON_<i> (X, Y,
// W, H, U, V, KEY "VK_..." or a character, BUTTON "MB_..."). `get` answers a key's text or null.
// Makes the table first when it does not exist yet, so the options' buttons take effect.
void IO_LoadVirtualKeysIni(const char* (*get)(void* context, const char* section, const char* key),
                           void* context);

// The saved-game section: version 851, the count, then per record s16 flags, s16 index and ten s32.
bool IO_SaveState(IValueStream* buffer);
// Reads the section into a staging copy (false, nothing changed, for another version, a count
// outside 0..128 or a short section) and applies it with IO_ApplyLoadedState.
struct VirtualKeyState {
  int32_t count;
  VirtualKey keys[IO_VIRTUAL_KEYS];
};
bool IO_ReadState(IValueStream* buffer, VirtualKeyState* out);
void IO_ApplyLoadedState(const VirtualKeyState& state);
