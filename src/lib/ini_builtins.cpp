/*
 * Gives scripts their INI functions on top of a single IniFile model held in memory. Opening a
 * file or a text first flushes and destroys the model that was open, and reads, writes and
 * deletions then act on the new one. Changes stay in memory until a flush, which closing also
 * does. Apart from closing, a built-in that needs a model reports an error when none is open.
 */
#include "lib/ini_builtins.h"

#include <string>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "world/error_report.h"
#include "lib/file_support.h"
#include "lib/ini_file.h"
#include "lib/utf8.h"

// Owned here: the two open functions create it and CloseOpen deletes it, so a pointer from
// Ini_Current or GetKey must not be kept across an open or close.
static IniFile* s_open = nullptr;

static const char kReadMessage[] = "Trying to read from undefined INI file";
static const char kChangeMessage[] = "Trying to change undefined INI file";

IniFile* Ini_Current() { return s_open; }

// Flushes (written when changed and named) and destroys the open model; its text.
static std::string CloseOpen() {
  if (!s_open) return std::string();
  // Passing true marks the last flush of this model: IniFile::Flush then drops the dirty mark even
  // when the write fails.
  std::string text = s_open->Flush(true);
  delete s_open;
  s_open = nullptr;
  return text;
}

void Ini_FlushOpen() {
  if (s_open) s_open->Flush();
}

void Ini_CloseOpen() { CloseOpen(); }

void F_IniOpen(const char* fileName) {
  // Returns before CloseOpen, so a null name leaves the current model open.
  if (!fileName) return;
  // Has to come before the new model is built: its constructor parses the file, and reopening the
  // same name must find the old model's changes already flushed.
  CloseOpen();
  s_open = new IniFile(fileName, false);
}

double F_IniReadReal(const char* section, const char* key, double def) {
  if (!s_open) {
    Error_Report(kReadMessage, false);
    return def;
  }
  const IniFile::Key* k = s_open->GetKey(section, key);
  // The default serves a missing key only; a key that is there is converted whatever its text.
  return k ? File_AtoF(k->value.c_str()) : def;
}

void F_IniWriteReal(const char* section, const char* key, double value) {
  if (!s_open) {
    Error_Report(kReadMessage, false);
    return;
  }
  // In printf terms %f keeps six decimals, so 0.1234567 is stored as 0.123457.
  s_open->WriteKey(section, key, File_FormatNumber("%f", value).c_str());
}

void F_ini_open(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString name = ArgString(args, 0);
  F_IniOpen(name.c_str());
}

void F_ini_open_from_string(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  CloseOpen();
  // This model has no file name, so a flush builds its text but writes no file; ini_close hands
  // that text to the script.
  s_open = new IniFile();
  s_open->OpenFromString(text.IsNull() ? "" : text.c_str());
}

void F_ini_close(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  // With nothing open this is an empty text, and no error is reported.
  std::string text = CloseOpen();
  ValueMakeString(result, text.c_str());
}

void F_ini_read_string(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!s_open) {
    Error_Report(kReadMessage, false);
    return;
  }
  CArgString section = ArgString(args, 0), key = ArgString(args, 1);
  const IniFile::Key* k = s_open->GetKey(section.c_str(), key.c_str());
  if (k) {
    ValueMakeString(result, k->value.c_str());
  } else {
    // The default may be any value (undefined, an array ...): its text as string() makes it.
    ValueMakeString(result, PrintedText(&args[2]).c_str());
  }
}

void F_ini_read_real(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString section = ArgString(args, 0), key = ArgString(args, 1);
  double def = ArgReal(args, 2);
  ValueMakeReal(result, F_IniReadReal(section.c_str(), key.c_str(), def));
}

void F_ini_write_string(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!s_open) {
    Error_Report(kReadMessage, false);
    return;
  }
  CArgString section = ArgString(args, 0), key = ArgString(args, 1), value = ArgString(args, 2);
  // A new key goes to the head of its section, and an existing one keeps its place. The section
  // SYSTEM_COMMAND is not stored: key INI_FILE_FLUSH with value NOW flushes at once.
  s_open->WriteKey(section.c_str(), key.c_str(), value.c_str());
}

void F_ini_write_real(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString section = ArgString(args, 0), key = ArgString(args, 1);
  F_IniWriteReal(section.c_str(), key.c_str(), ArgReal(args, 2));
}

void F_ini_key_exists(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!s_open) {
    Error_Report(kReadMessage, false);
    return;
  }
  CArgString section = ArgString(args, 0), key = ArgString(args, 1);
  ValueMakeReal(result, s_open->GetKey(section.c_str(), key.c_str()) ? 1 : 0);
}

void F_ini_section_exists(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!s_open) {
    Error_Report(kReadMessage, false);
    return;
  }
  CArgString section = ArgString(args, 0);
  // A section without keys still counts, as when its last key was deleted.
  ValueMakeReal(result, s_open->FindSection(section.c_str()) ? 1 : 0);
}

void F_ini_key_delete(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!s_open) {
    Error_Report(kChangeMessage, false);
    return;
  }
  CArgString section = ArgString(args, 0), key = ArgString(args, 1);
  // A key that is not found leaves the model's dirty mark as it was.
  s_open->DeleteKey(section.c_str(), key.c_str());
}

void F_ini_section_delete(RValue*, CInstance*, CInstance*, int32_t, RValue* args) {
  if (!s_open) {
    Error_Report(kChangeMessage, false);
    return;
  }
  CArgString section = ArgString(args, 0);
  s_open->DeleteSection(section.c_str());
}

void RegisterIniFunctions() {
  // The built-ins index args without looking at argc, so each number here has to cover what the
  // function reads, such as 3 for section, key and default.
  Function_Add("ini_open_from_string", F_ini_open_from_string, 1, false);
  Function_Add("ini_open", F_ini_open, 1, false);
  Function_Add("ini_close", F_ini_close, 0, false);
  Function_Add("ini_read_string", F_ini_read_string, 3, false);
  Function_Add("ini_read_real", F_ini_read_real, 3, false);
  Function_Add("ini_write_string", F_ini_write_string, 3, false);
  Function_Add("ini_write_real", F_ini_write_real, 3, false);
  Function_Add("ini_key_exists", F_ini_key_exists, 2, false);
  Function_Add("ini_section_exists", F_ini_section_exists, 1, false);
  Function_Add("ini_key_delete", F_ini_key_delete, 2, false);
  Function_Add("ini_section_delete", F_ini_section_delete, 1, false);
}
