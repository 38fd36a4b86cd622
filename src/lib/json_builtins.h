// json_encode and json_decode: ds_maps to JSON text and back (over the json-c conversion of
// json_convert.h, which keeps nested maps and lists by their marks); load_csv.
#pragma once
#include <cstdint>
#include <string>

#include "core/function_entry.h"

class CInstance;

void RegisterJsonFunctions();
// load_csv(file) -> a new ds_grid of the file's comma-separated values, or -1. Registered after
// zip_unzip by the file layer.
void F_load_csv(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// json_decode's text rules: an object is parsed as it stands; an array or any other text is
// wrapped as the member "default"; a text that still does not parse is tried once more as a
// string member. A new map index, or -1.
int32_t Json_DecodeText(const char* text);
