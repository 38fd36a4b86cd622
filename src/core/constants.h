// The named constants of the scripting language (self, c_red, vk_left, ev_step, ...) and the game's own
// constants from the options chunk.
//
// The compiled game has already replaced every constant by its value, so the table only serves names
// given as text at run time: asset_get_index, the key names of on-screen buttons, the game's constants.
// Entries are never removed; a later entry with the same name hides an earlier one.
#pragma once
#include <cstdint>

struct RValue;

enum { CONSTANT_BUILTIN_COUNT = 512 };

// Registers the built-in constants, then calls the platform hook (which adds the os_, device_ and
// browser_ constants of the platform services) when one is set. Without DLL conventions (the restricted
// mode: no external calls) dll_cdecl and dll_stdcall are left out.
void Code_Constant_Init(bool dllConventions = true);
void Code_Constant_SetPlatformHook(void (*registerPlatformConstants)());
auto Code_Constant_PlatformHook() -> void (*)();  // as installed

// Appends an entry holding a copy of name and of value.
void Code_Constant_Add(const char* name, const RValue* value);
void Code_Constant_AddReal(const char* name, double value);

// The newest entry whose name equals name ignoring ASCII letter case; null when there is none.
RValue* Code_Constant_Find(const char* name);

// Not empty, first byte a letter or '_', every further byte a letter, digit or '_' (bytes above 127 fail).
bool Code_Constant_IsValidName(const char* name);

// Defines one game constant with the value 0 (the compiled code holds the real value). The text is
// trimmed of bytes <= 32 at both ends; an invalid name shows "Constant name %s  is not valid." and
// gives false.
bool Code_Constant_Define(const char* text);

// The game's constant names from the options chunk, kept by pointer (the game data outlives them), and
// the step of the game preparation that defines them in order; false at the first that fails.
void Code_Constant_SetGameNames(const char* const* names, int32_t count);
bool Code_Constant_Prepare();

// Resolves a name to an asset index (sprites, legacy sounds, objects, audio-engine sounds, backgrounds,
// paths, fonts, time lines, scripts, rooms, shaders: the first that knows it) or else to a constant
// (exact, case-sensitive, newest first). out is the real -1 when nothing matches (result false).
enum ConstantAssetKind : int32_t {
  ASSET_FIND_SPRITE,
  ASSET_FIND_LEGACY_SOUND,
  ASSET_FIND_OBJECT,
  ASSET_FIND_AUDIO_SOUND,
  ASSET_FIND_BACKGROUND,
  ASSET_FIND_PATH,
  ASSET_FIND_FONT,
  ASSET_FIND_TIMELINE,
  ASSET_FIND_SCRIPT,
  ASSET_FIND_ROOM,
  ASSET_FIND_SHADER,
  ASSET_FIND_COUNT
};
typedef int32_t (*ConstantAssetFinder)(const char* name);
struct ConstantAssetFinders {
  ConstantAssetFinder find[ASSET_FIND_COUNT];  // in the order above; each gives the index or -1; null skips
};
void Code_Constant_SetAssetFinders(const ConstantAssetFinders* finders);
// Each asset table's owner puts its own lookup in its slot as start-up installs it (the others kept).
void Code_Constant_SetAssetFinder(ConstantAssetKind kind, ConstantAssetFinder find);
// The finders in use, so each asset owner fills in its own slot and keeps the others.
ConstantAssetFinders Code_Constant_GetAssetFinders();
bool Code_Constant_AssetIndex(const char* name, RValue* out);

// Where the message of an invalid constant name goes (a modal message box in the runner). Null restores
// the default, which prints it to standard error.
void Code_Constant_SetMessageHandler(void (*show)(const char* text));
auto Code_Constant_MessageHandler() -> void (*)(const char*);  // as installed

int32_t Code_Constant_Count();
// Entry index in registration order: false outside 0 .. count-1 (nothing stored).
bool Code_Constant_Entry(int32_t index, const char** name, const RValue** value);
// Frees every name and releases every value; the table is empty afterwards.
void Code_Constant_Free();
