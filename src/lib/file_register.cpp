// The file layer's registration: the INI, file, file-system and zip built-ins, and the save-area
// rules handed to the other users of script-named files (game saves, secure maps, unpacked zips).
#include "lib/file_register.h"

#include <cstring>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "ds/ds_secure.h"
#include "world/save_buffer.h"
#include "world/unzip.h"
#include "lib/file_builtins.h"
#include "lib/file_support.h"
#include "lib/fs_builtins.h"
#include "lib/highscore.h"
#include "lib/http_builtins.h"
#include "lib/ini_builtins.h"
#include "lib/json_builtins.h"
#include "lib/save_area.h"

bool FileLayer_ResolvePath(const char* name, bool forWrite, std::string* path) {
  if (!name) return false;
  if (forWrite) {
    *path = LoadSave_SavePath(name);
    if (LoadSave_InSaveArea(*path)) File_MakeParentDirectory(path->c_str());
  } else {
    // Save area first: a stale file beside the program never hides the player's own.
    *path = LoadSave_ReadPath(name);
  }
  return !path->empty();
}

static bool GameSavePath(const char* name, bool forWrite, char* out, size_t size) {
  std::string path;
  if (!FileLayer_ResolvePath(name, forWrite, &path) || path.size() >= size) return false;
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// Unpacked entries arrive as "<folder>/<entry>"; each is resolved by the save path, so nothing
// lands outside the save area, and written atomically.
static bool UnzipWrite(const char* path, const void* bytes, size_t length) {
  return LoadSave_WriteFile(path, bytes, length);
}

// zip_unzip(archive, folder): the archive is read from the save area, else beside the program, else
// its save path is tried, so a missing archive is reported where the game's own would be. A name the
// save area refuses is reported as the game gave it, and nothing is opened.
void F_zip_unzip(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString zip = ArgString(args, 0), folder = ArgString(args, 1);
  std::string path = LoadSave_SavePath(zip.c_str());
  if (!LoadSave_FileExists(path)) {
    std::string bundle = LoadSave_BundlePath(zip.c_str());
    if (LoadSave_FileExists(bundle)) path = bundle;
  }
  ValueMakeReal(result, path.empty() ? Unzip_CannotOpen(zip.c_str())
                                     : Command_Unzip(path.c_str(), folder.c_str(), 0, 0, nullptr));
}

void FileLayer_InstallResolvers() {
  GameSave_SetPathResolver(GameSavePath);
  DsSetSecurePathResolver(FileLayer_ResolvePath);
  Unzip_SetWriter(UnzipWrite);
}

// The module's entries in their fixed order: files by handle and the single file, the file system,
// INI files, HTTP, JSON, zip and CSV.
void RegisterFileFunctions() {
  RegisterFileHandleFunctions();
  RegisterFileSystemFunctions();
  RegisterIniFunctions();
  RegisterHttpFunctions();
  RegisterJsonFunctions();
  Function_Add("zip_unzip", F_zip_unzip, 2, false);
  Function_Add("load_csv", F_load_csv, 1, true);
}

void TempFolder_Init() { File_InitTempDirectory(); }
