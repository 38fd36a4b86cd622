// File-system support on resolved paths: existence tests, attributes, folder creation and removal,
// path splitting and the temporary folder. Names from scripts are resolved first (save_area.h).
#pragma once
#include <cstdint>
#include <string>

// Attribute bits as scripts see them.
enum : int32_t {
  FILE_ATTR_READONLY = 1,
  FILE_ATTR_HIDDEN = 2,
  FILE_ATTR_SYSTEM = 4,
  FILE_ATTR_DIRECTORY = 16,
  FILE_ATTR_ARCHIVE = 32,
};

bool File_Exists(const char* path);           // a regular file (not a folder or device)
bool File_DirectoryExists(const char* path);  // a folder
// read-only (no write permission), hidden (name starts with '.'), folder, archive (regular file);
// 0 when the path does not exist. Symlinks are described by what they point to.
int32_t File_GetAttributes(const char* path);
bool File_CreateDirectory(const char* path);
// Creates the folder and every missing parent; true when it exists afterwards (else errno says why).
bool File_CreateDirectories(const char* path);
// Creates the folders of a file path (nothing for a bare name); false, with errno, when one cannot be.
bool File_MakeParentDirectory(const char* filePath);
// Removes a folder and everything in it. Entries are examined with lstat: a symlink is removed as
// a link and never followed. Stops at the first failure (false).
bool File_DeleteDirectory(const char* path);

std::string File_GetDirectory(const char* path);  // before the last '/' or '\'; "" for none
std::string File_GetName(const char* path);       // after the last '/' or '\', or the whole path
std::string File_GetExtension(const char* name);  // from the last '.', or ""

// The temporary folder kept from start-up ($TMPDIR when absolute, else /tmp/), ending with '/'.
const char* File_InitTempDirectory();
const char* File_GetTempDirectory();

// Numbers in files are always in the C locale ("1.5", never "1,5"), whatever LC_NUMERIC says.
std::string File_FormatNumber(const char* format, double value);  // one printf conversion
double File_StrToD(const char* text, char** end);                 // strtod rules
inline double File_AtoF(const char* text) { return text ? File_StrToD(text, nullptr) : 0.0; }
