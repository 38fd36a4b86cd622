// Between the font table and its run-time-rendered fonts.
#pragma once
#include <cstdint>

class CFontKQ;
struct FontGlyph;
struct GlyphCacheState;

// After a lookup in a file font: renders the glyph into the cache when it is not there and stamps
// its cell with the current frame.
void GlyphCache_Touch(GlyphCacheState* cache, int32_t glyphIndex, FontGlyph* glyph, bool antiAlias);
void GlyphCache_Destroy(GlyphCacheState* cache);
// Initialises the FreeType library once.
void FontFreeType_Init();
