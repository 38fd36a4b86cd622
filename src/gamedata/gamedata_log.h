// Where the loader's messages go. The runner's consoles plug in here; until they do, the debug
// console prints nothing and the other two print to standard error.
#pragma once

enum GameDataConsole { GAMEDATA_DEBUG = 0, GAMEDATA_RELEASE = 1, GAMEDATA_ERROR = 2 };

// Receives each formatted text whole (already cut to the console's buffer).
typedef void (*GameDataLogSink)(GameDataConsole console, const char* text);

// Null restores the default sink.
void GameDataLog_SetSink(GameDataLogSink sink);
void GameDataLog_Print(GameDataConsole console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#define GAMEDATA_DEBUG_PRINT(...) GameDataLog_Print(GAMEDATA_DEBUG, __VA_ARGS__)
#define GAMEDATA_RELEASE_PRINT(...) GameDataLog_Print(GAMEDATA_RELEASE, __VA_ARGS__)
#define GAMEDATA_ERROR_PRINT(...) GameDataLog_Print(GAMEDATA_ERROR, __VA_ARGS__)
