// Text and binary files by handle (1 to 31 of each) and the single text file without a handle.
// Every name goes through the save-area rules: read from the save area, else beside the program;
// written into the save area at close.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

// Closes every binary and text file (files open for writing are written) and the single file.
void FileBin_CloseAll();
void FileText_CloseAll();
void RegisterFileHandleFunctions();

#define KQ_FILE_BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
KQ_FILE_BUILTIN(file_bin_open)
KQ_FILE_BUILTIN(file_bin_rewrite)
KQ_FILE_BUILTIN(file_bin_close)
KQ_FILE_BUILTIN(file_bin_position)
KQ_FILE_BUILTIN(file_bin_size)
KQ_FILE_BUILTIN(file_bin_seek)
KQ_FILE_BUILTIN(file_bin_read_byte)
KQ_FILE_BUILTIN(file_bin_write_byte)
KQ_FILE_BUILTIN(file_text_open_read)
KQ_FILE_BUILTIN(file_text_open_write)
KQ_FILE_BUILTIN(file_text_open_append)
KQ_FILE_BUILTIN(file_text_open_from_string)
KQ_FILE_BUILTIN(file_text_close)
KQ_FILE_BUILTIN(file_text_eof)
KQ_FILE_BUILTIN(file_text_eoln)
KQ_FILE_BUILTIN(file_text_read_string)
KQ_FILE_BUILTIN(file_text_read_real)
KQ_FILE_BUILTIN(file_text_readln)
KQ_FILE_BUILTIN(file_text_write_string)
KQ_FILE_BUILTIN(file_text_write_real)
KQ_FILE_BUILTIN(file_text_writeln)
KQ_FILE_BUILTIN(file_open_read)
KQ_FILE_BUILTIN(file_open_write)
KQ_FILE_BUILTIN(file_open_append)
KQ_FILE_BUILTIN(file_close)
KQ_FILE_BUILTIN(file_eof)
KQ_FILE_BUILTIN(file_read_string)
KQ_FILE_BUILTIN(file_read_real)
KQ_FILE_BUILTIN(file_readln)
KQ_FILE_BUILTIN(file_write_string)
KQ_FILE_BUILTIN(file_write_real)
KQ_FILE_BUILTIN(file_writeln)
#undef KQ_FILE_BUILTIN
