// The store glue: the steam_* built-ins over a store client library (store_client_api.h) loaded at
// start-up when the game data carries an app id. Without an app id nothing is loaded and every
// built-in answers its value for the store being off; a library that is missing or does not start
// gives the same answers.
#pragma once
#include <cstdint>
#include <string>

// The registration driver's step: starts the store (Steam_Init), then enters every steam_* built-in,
// whether or not it started.
void RegisterSteamFunctions();
// Start-up: once per registration pass; nothing at all for app id 0.
void Steam_Init();
// Each frame step after the begin-step events: runs the client's due callbacks and call results, then
// stores changed statistics.
void Steam_Update();
// At game end: stops the modules and the client and unloads the library.
void Steam_Shutdown();
bool Steam_IsInitialised();

// How the glue opens the library and finds its entry points. The default opens
// store::kLibraryFileName in the program's folder with dlopen; tests give an in-process double.
struct StoreClientLoader {
  // The library of that path, or null with a system error number in *error.
  void* (*open)(const std::string& path, int* error);
  // The entry point of that name, or null.
  void* (*symbol)(void* library, const char* name);
  void (*close)(void* library);
};
// null puts back the default.
void Steam_SetLoader(const StoreClientLoader* loader);
// The folder the library and the app id file are looked for in (ending in '/'); empty puts back the
// program's folder.
void Steam_SetProgramFolder(const std::string& folder);
