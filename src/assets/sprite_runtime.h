// Sprites made while the game runs: from image files (save area first, then the program's files),
// copies, merges and deletions. New sprites are appended after every existing position, named
// "__newsprite<index>".
#pragma once
#include <cstdint>

// The new index, or -1 (a null name, a file that exists nowhere or does not decode, a URL while
// there is no download layer).
int32_t Sprite_Add(const char* file, int32_t imageCount, bool precise, bool removeBackground, bool smooth,
                   bool preload, int32_t xorig, int32_t yorig);
bool Sprite_Replace(int32_t index, const char* file, int32_t imageCount, bool precise, bool removeBackground,
                    bool smooth, bool preload, int32_t xorig, int32_t yorig);
// The file's own alpha is kept.
int32_t Sprite_AddAlpha(const char* file, int32_t imageCount, bool precise, bool preload, int32_t xorig,
                        int32_t yorig);
bool Sprite_ReplaceAlpha(int32_t index, const char* file, int32_t imageCount, bool precise, bool preload,
                         int32_t xorig, int32_t yorig);
// An empty sprite (the screen and surface captures fill it).
int32_t Sprite_New();
// A copy with frames of its own (game-data frames are read back from their pages); -1 when absent.
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
// Whether a name is fetched rather than read: it starts with "http://" or "https://" exactly.
bool Sprite_IsUrl(const char* name);
