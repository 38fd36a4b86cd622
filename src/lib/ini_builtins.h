// The one open INI file of the scripts (no handles), its built-ins and the entries the compiled
// game calls directly. The open model is flushed at game end and at shut-down, so changes made
// after the last open or close are not lost.
#pragma once
#include <cstdint>

#include "core/function_entry.h"

class IniFile;

void F_IniOpen(const char* fileName);
double F_IniReadReal(const char* section, const char* key, double def);
void F_IniWriteReal(const char* section, const char* key, double value);

// The open model, or null.
IniFile* Ini_Current();
// Flushes the open model (written when changed) and keeps it open.
void Ini_FlushOpen();
// Flushes and destroys the open model (shut-down).
void Ini_CloseOpen();

void RegisterIniFunctions();

#define KQ_INI_BUILTIN(name) \
  void F_##name(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
KQ_INI_BUILTIN(ini_open)
KQ_INI_BUILTIN(ini_open_from_string)
KQ_INI_BUILTIN(ini_close)
KQ_INI_BUILTIN(ini_read_string)
KQ_INI_BUILTIN(ini_read_real)
KQ_INI_BUILTIN(ini_write_string)
KQ_INI_BUILTIN(ini_write_real)
KQ_INI_BUILTIN(ini_key_exists)
KQ_INI_BUILTIN(ini_section_exists)
KQ_INI_BUILTIN(ini_key_delete)
KQ_INI_BUILTIN(ini_section_delete)
#undef KQ_INI_BUILTIN
