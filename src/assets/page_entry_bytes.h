// Reading and building the texture-page entries (tpage.h) that fonts, backgrounds and embedded
// images point at, by value: entries lie packed in the game data.
#pragma once
#include <cstdint>

#include "assets/tpage.h"

constexpr uint32_t kPageEntryBytes = sizeof(TPageEntry);

using PageEntryFields = TPageEntry;

PageEntryFields PageEntry_Read(const uint8_t* entry);
void PageEntry_Write(uint8_t* entry, const PageEntryFields& f);
// A new owned entry (tracked allocation) covering a whole w x h texture.
uint8_t* PageEntry_NewWhole(int32_t width, int32_t height, int32_t texture);
// Frees an owned entry and drops any handle scripts were given for it, so that the handle names
// nothing from then on rather than freed memory. Null is ignored.
void PageEntry_Free(const uint8_t* entry);
