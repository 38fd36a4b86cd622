/*
 * Copies texture-page entries to and from raw bytes with memcpy, which needs no alignment, and
 * manages owned entries: PageEntry_NewWhole allocates them and PageEntry_Free releases them.
 */
#include "assets/page_entry_bytes.h"

#include <cstring>

#include "core/memory_manager.h"

PageEntryFields PageEntry_Read(const uint8_t* e) {
  PageEntryFields f;
  std::memcpy(&f, e, sizeof f);
  return f;
}

void PageEntry_Write(uint8_t* e, const PageEntryFields& f) { std::memcpy(e, &f, sizeof f); }

uint8_t* PageEntry_NewWhole(int32_t width, int32_t height, int32_t texture) {
  uint8_t* e = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(kPageEntryBytes));
  int16_t w = int16_t(width), h = int16_t(height);
  PageEntry_Write(e, {0, 0, w, h, 0, 0, w, h, w, h, int16_t(texture)});
  return e;
}

void PageEntry_Free(const uint8_t* entry) {
  if (!entry) return;
  // Handles are dropped while the entry's memory is still valid.
  TPage_ForgetEntry(reinterpret_cast<const TPageEntry*>(entry));
  KQ_FREE(const_cast<uint8_t*>(entry));
}
