// File-system built-ins: existence, delete, rename, copy, folders, file search, file-name parts,
// running programs, the command line and the environment. Names go through the save-area rules:
// changes act in the save area only, questions look in the save area and beside the program.
// Programs run without a shell (an argument list), and only http, https and mailto addresses are
// handed to the desktop's opener.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/function_entry.h"

void RegisterFileSystemFunctions();

// Splits an argument text into words: blanks separate, double quotes group and are dropped.
std::vector<std::string> Execute_SplitArguments(const char* text);
// Runs a program (searched on PATH when the name has no '/') with the words as its arguments;
// waits for it when asked, pumping the window's messages meanwhile. False only when it could not be
// started: its exit code is not looked at.
bool File_RunProgram(const char* program, const char* arguments, bool wait);
// Opens an http, https or mailto address with xdg-open; false for anything else.
bool File_ShellOpen(const char* file, const char* parameters);
// The program the openers run; tests point it at a harmless program.
void File_SetOpenerForTest(const char* program);

#define KQ_FS_BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
KQ_FS_BUILTIN(file_exists)
KQ_FS_BUILTIN(file_delete)
KQ_FS_BUILTIN(file_rename)
KQ_FS_BUILTIN(file_copy)
KQ_FS_BUILTIN(directory_exists)
KQ_FS_BUILTIN(directory_create)
KQ_FS_BUILTIN(directory_destroy)
KQ_FS_BUILTIN(file_find_first)
KQ_FS_BUILTIN(file_find_next)
KQ_FS_BUILTIN(file_find_close)
KQ_FS_BUILTIN(file_attributes)
KQ_FS_BUILTIN(filename_name)
KQ_FS_BUILTIN(filename_path)
KQ_FS_BUILTIN(filename_dir)
KQ_FS_BUILTIN(filename_drive)
KQ_FS_BUILTIN(filename_ext)
KQ_FS_BUILTIN(filename_change_ext)
KQ_FS_BUILTIN(execute_program)
KQ_FS_BUILTIN(execute_shell)
KQ_FS_BUILTIN(parameter_count)
KQ_FS_BUILTIN(parameter_string)
KQ_FS_BUILTIN(environment_get_variable)
#undef KQ_FS_BUILTIN
