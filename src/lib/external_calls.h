// Calls into native libraries the game ships (external_define, external_call, external_free).
// A library is loaded only from the game's own folder: a name that is absolute, climbs out with
// "..", or leads out through a link is refused, and nothing is looked up on the system's library
// path. A "name.dll" the game names is also looked for as "name.so". The save area is never
// searched: it holds files the game wrote or downloaded. Before a library is loaded (which runs its
// initialisers) it is checked: a regular file, owned by this user or root, that no one else may
// change; a library that fails is refused with the reason on the release console.
#pragma once
#include <cstdint>
#include <string>

struct RValue;

constexpr int32_t DLL_MAX_ARGS = 16;

// Declares a function: its id, or -1 (with the reason on the release console). argTypes holds
// argCount flags, 1 for a string argument; a function of more than 4 arguments takes reals only.
// The calling convention is accepted and ignored: this platform has one (a function exported only
// under its stdcall name "_name@bytes" is found by that name too). A function named
// "RegisterCallbacks" is called once found, as void RegisterCallbacks(void*, void*, void*, void*),
// with the runner's operations a library may call later: post a map as an asynchronous event
// (int map, int event), make a map from (key, real, text) triples (int count, ...), add a real
// (int map, const char* key, double) and add a text (int map, const char* key, const char*).
// With -ext definitions still load the library, find the function and run RegisterCallbacks; only
// the calls are switched off (they give 0).
int32_t DLL_Define(const char* dllName, const char* functionName, int32_t convention, int32_t argCount,
                   const uint8_t* argTypes, bool stringResult);
// Calls a declared function with count arguments. The result is the real 0 unless the id names a
// declared function whose library is loaded and count equals its argument count; then it is the
// function's result (a real, or a copy of the returned text).
void DLL_Call(int32_t id, int32_t count, const RValue* args, RValue* result);
// Unloads the library of exactly that name; its functions give 0 from then on.
void DLL_Free(const char* dllName);

// The folder libraries are loaded from (the program's folder unless a test sets another; empty
// puts it back). Frees every library and declaration (tests, shut-down).
void ExternalCalls_SetFolder(const std::string& folder);
void ExternalCalls_Reset();
