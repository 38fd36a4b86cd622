// JSON and the runner's data structures, over json-c. A JSON object is a ds_map and an array a
// ds_list; a value holding a map or list index carries the map or list mark and is converted along
// it. Integers are written and read as 32-bit; doubles that are not finite, undefined values and
// structures nested deeper than JSON_MAX_DEPTH (marks can form cycles) are written as null. Object
// values go to the object writer the object runtime installs (null without one).
// Conversions that read or make maps and lists hold DsMutex.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/value.h"

struct json_object;
class CDS_Map;
class CDS_List;

enum { JSON_MAX_DEPTH = 32 };

// One conversion of a value to JSON under way, shared by the data-structure walk and the object
// writer so that the depth and the objects being written are counted across both.
struct JsonObjectWriter;
struct JsonWalk {
  const JsonObjectWriter* objects = nullptr;  // how object values are written: null writes them as null
  int32_t maxDepth = JSON_MAX_DEPTH;          // structures nested deeper are written as null
  // A cycle, or nesting past maxDepth, fails the whole walk and nothing more is converted; otherwise a
  // cycle is written as null where it closes and the rest is converted.
  bool strict = false;
  bool wholeNumbers = false;      // whole numbers as JSON integers (64-bit integers whole), else doubles
  bool failed = false;            // a cycle was met (or strict nesting too deep): the text is not whole
  std::vector<const void*> path;  // the objects being written, outermost first, for the object writer

  bool Stopped() const { return failed && strict; }
};

// What the object runtime adds to the walk.
struct JsonObjectWriter {
  // A new JSON node for an object value at `depth` (null for JSON null); its members go back through
  // RValueToJsonIn at depth + 1. An object met again on walk->path is a cycle: walk->failed.
  json_object* (*write)(const RValue* object, int32_t depth, JsonWalk* walk);
  // Raises the error of a failed walk in the conversions below that take no walk.
  void (*reportFailure)();
};
// Installed per game by start-up (null: objects are written as null).
void Json_SetObjectWriter(const JsonObjectWriter* writer);
const JsonObjectWriter* Json_GetObjectWriter();

// A value as one node of a walk, at `depth` (0 for the outermost value); holds DsMutex. Null once the
// walk has stopped.
json_object* RValueToJsonIn(const RValue* value, int32_t depth, JsonWalk* walk);
// True when a structure at `depth` is too deep to be written (a strict walk fails).
bool JsonWalkTooDeep(int32_t depth, JsonWalk* walk);

// New JSON nodes (null for JSON null); the caller releases them with json_object_put. Each is one walk
// with the installed object writer; a cycle through objects writes null there and has the writer
// report it.
json_object* RValueToJson(const RValue* value);
json_object* DsMapToJsonObject(CDS_Map* map);
json_object* DsListToJsonArray(CDS_List* list);
// Every element of an array value, row after row, in one flat JSON array.
json_object* ArrayToJsonArray(const RValue* array);

// Null, boolean, number and string nodes into a value (objects and arrays are the callers').
void JsonToRValue(json_object* node, RValue* out);
// Adds the object's members to the map: null members are left out, nested objects and arrays
// become new maps and lists stored with their marks, and of two members of one name the first is
// kept.
void JsonObjectToDsMap(json_object* object, CDS_Map* map);
int32_t JsonObjectToNewDsMap(json_object* object);
// A new ds_list from the array (the member of that name, or the node itself when member is null);
// null elements become 0. -1 when there is no array.
int32_t JsonArrayToNewDsList(json_object* node, const char* member);

// The map's JSON text in json-c's default form ("{ }" for no map), and a new map from an object
// text (-1 when it does not parse or is not an object). DsMapFromJsonTextInto fills a live map
// instead when index is 0 or more (then -1), or makes a new one when it is below 0.
std::string DsMapToJsonText(CDS_Map* map);
int32_t DsMapFromJsonText(const char* text);
int32_t DsMapFromJsonTextInto(const char* text, int32_t index);
// DsMapFromJsonText always through json-c's parser (plain documents are otherwise read without it,
// to the same maps and lists): for tests and fuzzing that compare the two.
int32_t DsMapFromJsonTextThroughJsonC(const char* text);
// True when DsMapFromJsonText reads the text without json-c (makes nothing): for tests that keep the
// common forms on that way.
bool JsonTextReadsPlain(const char* text);
