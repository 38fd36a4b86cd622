/*
 * Sends asset file reads through one replaceable reader pointer, which starts as the save-area
 * resolver and returns to it on null.
 */
#include "assets/asset_files.h"

#include "lib/save_area.h"

namespace {

bool ResolvedRead(const char* name, std::string* bytes) {
  if (!name) return false;
  std::string path = LoadSave_ReadPath(name);
  return !path.empty() && LoadSave_ReadFile(path, bytes);
}

AssetFileReader g_Reader = ResolvedRead;

}  // namespace

bool AssetFile_Read(const char* name, std::string* bytes) { return g_Reader(name, bytes); }

bool AssetFile_Exists(const char* name) {
  // With a replacement reader, existence means a full read that succeeds; the bytes are dropped.
  if (g_Reader != ResolvedRead) {
    std::string bytes;
    return g_Reader(name, &bytes);
  }
  return name && !LoadSave_ReadPath(name).empty();
}

void AssetFile_SetReader(AssetFileReader reader) { g_Reader = reader ? reader : ResolvedRead; }
