// Secure map save and load. NOTE: this is obfuscation, not encryption. The content is an 80-digit
// key derived from this machine's id followed by the Base64 of the map's JSON text: anyone can
// decode it, and nothing detects a changed file. It only ties a file to the machine that wrote it.
// Never store secrets with it.
#pragma once
#include <cstdint>
#include <string>

class CDS_Map;

// The 80 lower-case hexadecimal digits of this machine's key (two SHA-1 digests of texts made from
// the machine id). Stable for one machine; differs between machines.
std::string DsSecureKey();
// True when the first 80 characters of text are this machine's key.
bool DsSecureKeyMatches(const char* text, size_t length);

// The saved content of a map: key, then Base64 of the JSON text.
std::string DsSecureContent(CDS_Map* map);
// A new map index from saved content, or -1 (wrong machine, damaged content).
int32_t DsSecureLoadContent(const char* data, size_t length);

// A map's JSON text and a new map from a JSON object text are the JSON conversion's
// (DsMapToJsonText, DsMapFromJsonText in ds/json_convert.h).

// Where ds_map_secure_save and ds_map_secure_load put and find a file. The file layer installs the
// save-area rules at start-up (a name never leaves the save area); without a resolver the name is
// used as given. A resolver answering false refuses the name.
typedef bool (*DsSecurePathFn)(const char* name, bool forWrite, std::string* path);
void DsSetSecurePathResolver(DsSecurePathFn resolver);
DsSecurePathFn DsSecurePathResolver();  // as installed

// Machine id used for the key; tests replace it to play another machine. Null restores the real one.
void DsSecureSetMachineIdForTest(const char* id);
