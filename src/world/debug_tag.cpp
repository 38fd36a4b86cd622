/*
 * Formats a tagged message into a stack buffer and passes it to the sink, which must copy whatever
 * text it keeps beyond the call.
 */
#include "world/debug_tag.h"

#include <cstdarg>
#include <cstdio>

#include "gamedata/game_header.h"

void (*g_DebugTag)(uint32_t category, const char* text) = nullptr;

bool DebugTag_Wanted() { return g_DebugTag && g_GameHeader.layerMode && g_GameHeader.debugFlag == 0; }

void DebugTag(uint32_t category, const char* format, ...) {
  if (!DebugTag_Wanted()) return;
  char text[512];  // the link keeps at most 511 characters of a tag anyway
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_DebugTag(category, text);
}
