// Texture-page entries: rectangles on a texture page that frames of sprites, backgrounds and fonts
// are drawn from. Entries of the game data (TPAG) are used where they lie, so they are read and
// written in place; the game data's check makes sure every entry a record points to is 2-byte
// aligned and inside the TPAG chunk.
//
// Scripts never see an entry's address: TPage_Handle gives a number from a checked table, and
// TPage_FromHandle turns it back into the entry, or null for any number that was not handed out.
#pragma once
#include <cstdint>

struct TPageEntry {
  int16_t x, y;  // the rectangle on the page
  int16_t width, height;
  int16_t xOffset, yOffset;  // where the drawn (cropped) image sits inside the frame
  int16_t cropWidth, cropHeight;
  int16_t originalWidth, originalHeight;  // the whole frame
  int16_t texture;                        // TXTR page index in the file, the texture id once loaded
};
static_assert(sizeof(TPageEntry) == 22 && alignof(TPageEntry) == 2, "entries are read in place");

// Handles count from here, above every texture id a game can hold, so the two are never confused.
constexpr int32_t kTPageHandleBase = 0x40000000;

// The entry's handle, made on first use and kept until TPage_ClearHandles; -1 for null.
int32_t TPage_Handle(TPageEntry* entry);
// The entry of a handle, or null when the value is not a live handle.
TPageEntry* TPage_FromHandle(int64_t handle);
// Forgets every handle (the game data they point into is going away).
void TPage_ClearHandles();
// Drops the handle of one entry that is being freed.
void TPage_ForgetEntry(const TPageEntry* entry);
