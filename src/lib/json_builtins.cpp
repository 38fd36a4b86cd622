/*
 * Turns ds_maps into JSON text and JSON text into new maps, and loads CSV files into grids.
 * Decoding splits by argument: a non-empty string goes to Json_DecodeText, which picks a wrapping
 * by its outer brackets, while other values are first printed as a number. Both paths end in
 * DsMapFromJsonText, whose map index, or -1, is returned as a real.
 */
#include "lib/json_builtins.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/function_table.h"
#include "core/value.h"
#include "ds/ds_csv.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "ds/json_convert.h"
#include "world/error_report.h"
#include "lib/save_area.h"

int32_t Json_DecodeText(const char* text) {
  if (!text) text = "";
  size_t n = strlen(text);
  // The trimmed range only serves the bracket test; the parser still gets the blanks.
  size_t first = 0, last = n;
  while (first < n && isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  // Must outlive the branch below, since parsed may point into it.
  std::string wrapped;
  const char* parsed = text;  // an object text is parsed where it lies: no copy of a large document
  if (!(last > first && text[first] == '{' && text[last - 1] == '}')) {
    if (last > first && text[first] == '[' && text[last - 1] == ']')
      wrapped = std::string("{ \"default\" : ") + text + " }";
    else
      wrapped = std::string("{ \"default\" : \"") + text + "\" }";
    parsed = wrapped.c_str();
  }
  int32_t map = DsMapFromJsonText(parsed);
  // {abc} has object brackets but no quoted key, so it ends up as the string member "{abc}".
  if (map < 0) map = DsMapFromJsonText((std::string("{ \"default\" : \"") + parsed + "\" }").c_str());
  return map;
}

static void F_json_encode(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  // Held from look-up to finished text, so the map pointer stays valid.
  DsMutexHold hold;
  CDS_Map* map = DsMapGet(ArgInt32(args, 0));
  ValueMakeString(result, map ? DsMapToJsonText(map).c_str() : "");
}

static void F_json_decode(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if ((args[0].kind & VALUE_KIND_MASK) == VALUE_STRING && ValueGetString(&args[0]) &&
      *ValueGetString(&args[0]))
    return ValueMakeReal(result, Json_DecodeText(ValueGetString(&args[0])));
  // An empty string counts as 0 and gives "0.00"; the number 3 gives the string "3.00".
  double d = (args[0].kind & VALUE_KIND_MASK) == VALUE_STRING ? 0.0 : ValueToReal(&args[0]);
  char text[400];  // "%.2f" of the largest double needs 309 digits before the point
  snprintf(text, sizeof text, "{ \"default\" : \"%.2f\" }", d);
  ValueMakeReal(result, DsMapFromJsonText(text));
}

void RegisterJsonFunctions() {
  Function_Add("json_encode", F_json_encode, 1, false);
  Function_Add("json_decode", F_json_decode, 1, false);
}

// load_csv(file): the file is read from the save area first, else beside the program.
void F_load_csv(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  // Set first, so both early returns leave -1.
  ValueMakeReal(result, -1);
  if ((args[0].kind & VALUE_KIND_MASK) != VALUE_STRING) {
    Error_Report("load_csv - parameter should be a filename", false);
    return;
  }
  std::string path = LoadSave_ReadPath(ValueGetString(&args[0]));
  if (path.empty()) return;
  DsMutexHold hold;
  ValueMakeReal(result, CsvLoadFile(path.c_str()));
}
