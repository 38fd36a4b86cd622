// json_encode and json_decode: ds_maps to JSON text and back (over the ds layer's json-c
// conversion, which keeps nested maps and lists by their marks).
#pragma once
#include <cstdint>
#include <string>

void RegisterJsonFunctions();
// json_decode's text rules: an object is parsed as it stands; an array or any other text is
// wrapped as the member "default"; a text that still does not parse is tried once more as a
// string member. A new map index, or -1.
int32_t Json_DecodeText(const char* text);
