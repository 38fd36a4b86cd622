// The controller mapping database: lines of "identifier,name,key:value,..." (the common
// controller-database line format), newest record first, so a later line for the same
// identifier wins.
#pragma once
#include <cstdint>
#include <string>

enum : int32_t { kMappingElementCount = 21 };
enum : int32_t { MAP_NONE = 0, MAP_AXIS = 1, MAP_BUTTON = 2, MAP_HAT = 3 };

struct MappingElement {
  int32_t kind = MAP_NONE;
  int32_t index = 0;
  int32_t hatMask = 0;
};

struct MappingRecord {
  std::string identifier;
  std::string name;
  int32_t platform = -1;  // 0 Windows, 1 Mac OS X, 6 Linux
  MappingElement elements[kMappingElementCount];
};

// Element names in element order ("a" .. "back").
const char* Mapping_ElementName(int32_t element);

// Parses one line into the database; false (nothing added) when it is not a mapping line.
bool Mapping_ParseLine(const char* line);
// Parses a text of lines (CR/LF separated, "#" comments); unparsable lines are logged and
// skipped. Returns the number of lines parsed.
int32_t Mapping_ParseText(const char* text, size_t length);
// Reads a mapping file from the save area, else beside the program; 0 when in neither.
int32_t Mapping_LoadFile(const char* name);
// The newest record for that platform whose identifier matches (ignoring case); null when none.
const MappingRecord* Mapping_Find(const char* identifier, int32_t platform);
// The whole database as mapping lines, newest first, each ending in ",\n".
std::string Mapping_Describe();
int32_t Mapping_Count();
void Mapping_Clear();
// The mappings the program carries.
const char* Mapping_BuiltIn();
