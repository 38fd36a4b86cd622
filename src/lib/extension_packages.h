// Extension packages: named groups of files that a game ships, each file a native library with
// functions the game calls by name and an optional initialisation and finalisation function. The
// game data's EXTN chunk lists them; while the game is prepared every function is bound to an
// external call (external_calls.h); names are answered to the function table as 500000 + id and
// calls come back here by id; each file's initialisation runs at game start and its finalisation at
// game end (a script of that name first, else a function of the same package).
//
// The chunk is read like any outside data: every offset must lie inside the container, every
// count fit its chunk, every text end inside it; ids past the tables' bound leave only their own
// function out, and a file name may not name a folder (the library is looked for in the game's folder
// only).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ChunkCheck;
struct RValue;

// The largest function id the id tables hold. A function whose id is negative or above it is loaded
// with its package but gets no table entry: it is not bound, not found by name and not called by id.
constexpr int32_t kExtensionMaxId = 65535;
inline bool Extension_IdInTable(int32_t id) { return id >= 0 && id <= kExtensionMaxId; }

struct CExtensionFunction {
  std::string name, externalName;
  int32_t kind = 0;  // 12: cdecl; any other value stdcall (one convention on this platform)
  int32_t id = 0;
  int32_t argCount = -1;
  int32_t argKinds[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // 1 string, else real
  int32_t resultKind = 2;
};
struct CExtensionFile {
  std::string fileName, initName, finalName;
  int32_t kind = 0;
  std::vector<CExtensionFunction> functions;
};
struct CExtensionPackage {
  bool present = false;  // a zero record offset leaves its slot empty
  std::string name, secondText, thirdText;
  std::vector<CExtensionFile> files;
  // The first function of that exact name, files and functions in order; null when none.
  const CExtensionFunction* FindFunction(const char* name) const;
};

// Reads an EXTN chunk body (offsets from the container's first byte) into packages; false with the
// reason when the chunk breaks a rule above.
bool Extension_Parse(const uint8_t* container, uint32_t containerSize, uint32_t bodyStart, uint32_t bodyEnd,
                     std::vector<CExtensionPackage>* packages, std::string* error);

// The chunk's check and loader for the game-data dispatcher, registered by Extension_Install with
// the name hooks of the function table.
bool Extension_CheckChunk(ChunkCheck* check);
bool Extension_Load(uint8_t* body, uint32_t length, uint8_t* formBase);
void Extension_Install();
// Forgets every package and binding (a new game, tests).
void Extension_Clear();
const std::vector<CExtensionPackage>& Extension_Packages();

// The game preparation's first step: drops the package "TeskGames", binds every function. True.
bool Extension_Prepare();
// The id of the first package's function of that name, or -1.
int32_t Extension_FindFunction(const char* name);
// Whether a function of a loaded package has the id (prepared or not).
bool Extension_HasId(int32_t id);
// Calls function `id`: false when no function has it (the result untouched); else the result is the
// call's (real 0 when nothing could be called).
bool Extension_CallFunction(int32_t id, int32_t argc, RValue* args, RValue* result);
// The same for a callable index (500000 + id).
bool Extension_CallById(int32_t index, int32_t argc, RValue* args, RValue* result);
// Game start and end: each file's initialisation / finalisation function. False after a fatal error
// (a name found nowhere).
bool Extension_Initialise();
bool Extension_Finalise();
