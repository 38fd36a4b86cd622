// Where files that scripts name are written and read. Writes go into the per-user save area; reads
// look in the save area first and beside the program second. Names are resolved lexically (".",
// ".." and both slashes handled, no symlink followed) and once per use:
//  - a path already inside the save area stays as it is, so resolving twice gives the same path;
//  - a path under the current folder or under working_directory moves into the save area (for
//    reading beside the program: into the program's folder);
//  - anything else is refused, unless the user picked it in a file dialog (the allow-lists).
// Folder tests stop at a path separator: "/a/bc" is not inside "/a/b". So an absolute name or one
// climbing out with ".." never leaves the save area unless allow-listed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/system/regular_file.h"

// The path where a file of that name is written; empty when the name is null/empty or the write
// is refused ("Error! not allowing save with filename '%s'\n" on the release console).
std::string LoadSave_SavePath(const char* name);
// The path where a file of that name is read beside the program; empty when refused.
std::string LoadSave_BundlePath(const char* name);
// Buffer forms for C-style callers: false (and an empty text) when refused or too long.
bool LoadSave_SavePath(char* out, size_t capacity, const char* name);
bool LoadSave_BundlePath(char* out, size_t capacity, const char* name);

// The path a file of that name is read from: its save path when the file is there, else its bundle
// path when it is there, else empty.
std::string LoadSave_ReadPath(const char* name);

// Primitives on resolved paths (no resolution; an empty path is a file that does not exist).
bool LoadSave_ReadFile(const std::string& path, std::string* bytes);
// The same, telling a file that is not there from one that is there but not read: not a regular
// file (a folder, a FIFO, a device: never waited on), not readable, an error while reading, or more
// than `limit` bytes; the reason, for kNotRead, in *why when given.
using LoadSaveRead = sys::FileRead;
LoadSaveRead LoadSave_ReadFileLimited(const std::string& path, std::string* bytes, size_t limit,
                                      std::string* why);
bool LoadSave_FileExists(const std::string& path);  // a regular file that can be opened for reading
FILE* LoadSave_fopen(const std::string& path, const char* mode);
// Writes a resolved path atomically; missing folders are made only inside the save area. Failures
// give false and the system's reason in *error when given; nothing is printed here.
bool LoadSave_WriteResolved(const std::string& path, const void* bytes, size_t count,
                            std::string* error = nullptr);

// Primitives on script names.
bool LoadSave_ReadSaveFile(const char* name, std::string* bytes);
bool LoadSave_ReadBundleFile(const char* name, std::string* bytes);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_WriteFile(const char* name, const void* bytes, size_t count, std::string* error = nullptr);
bool LoadSave_DeleteFile(const char* name);

// The allow-lists of paths the user chose in file dialogs: the open list (reading) and the save
// list (writing). Exact entries match ignoring the case of A-Z; prefix entries match the folder
// itself and paths below it (at a separator), case counted.
void ChosenFileNames_AddOpen(const char* path);
void ChosenFileNames_AddSave(const char* path, bool prefix);
// A folder whose files may be read (a prefix entry of the open list); false, and nothing added, when
// a folder listed already is that folder or holds it.
bool ChosenFileNames_AddOpenFolder(const char* path);
void ChosenFileNames_Clear();  // tests

// The folders in use; the save-area and data folders end with '/'.
std::string LoadSave_SaveFolder();
std::string LoadSave_DataFolder();
// True when the resolved path is the save-area folder itself or lies inside it.
bool LoadSave_InSaveArea(const std::string& path);
// The lexical normal form of an absolute path: no ".", "..", empty parts or trailing '/', except "/".
std::string LoadSave_Normalise(const std::string& path);
// A name made absolute against the current folder, with "\" taken as "/" and ".", ".." and repeated
// separators resolved lexically. Empty for a name of PATH_MAX bytes or more (refused at once, with
// "Error! file name refused: ..." on the release console).
std::string LoadSave_FullPath(const char* name);

// Tests point the save area and the program's folder elsewhere; null restores the defaults (the
// game's save folder and the folder of the program).
void LoadSave_SetFoldersForTest(const char* saveFolder, const char* dataFolder);
