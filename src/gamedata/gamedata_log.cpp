#include "gamedata/gamedata_log.h"

#include <cstdarg>
#include <cstdio>

static void DefaultSink(GameDataConsole console, const char* text) {
  if (console != GAMEDATA_DEBUG) std::fputs(text, stderr);
}

static GameDataLogSink g_Sink = DefaultSink;

void GameDataLog_SetSink(GameDataLogSink sink) { g_Sink = sink ? sink : DefaultSink; }

void GameDataLog_Print(GameDataConsole console, const char* format, ...) {
  // The consoles format into a 4,096-byte buffer and cut longer texts; do the same here.
  char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  g_Sink(console, buffer);
}
