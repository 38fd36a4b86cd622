// Registration of the file layer's built-ins and its start-up and shut-down steps.
#pragma once
#include <string>

#include "core/function_entry.h"

// The INI, text/binary file, file-system and zip built-ins; installs the save-area rules for game
// saves, secure maps and unpacked zip entries.
void RegisterFileFunctions();
void FileLayer_InstallResolvers();
// A script-named file for writing (its save path, whose folders inside the save area are made) or
// reading (save area, else beside the program); false when refused or, for reading, found nowhere.
bool FileLayer_ResolvePath(const char* name, bool forWrite, std::string* path);
// zip_unzip(archive, folder): the archive is read from the save area, else beside the program, else
// its save path is tried (and named when it cannot be opened); the entries are written into the
// save area.
void F_zip_unzip(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Keeps the temporary folder (start-up).
void TempFolder_Init();
