/*
 * Counts or splits the comma-separated fields of one line, treating commas inside quotes as text.
 * Both functions scan once and see at least one field, even in a null or empty line.
 */
#include "core/csv.h"

#include <cstring>
#include <string>

int32_t CsvCountFields(const char* line) {
  if (!line) return 1;
  int32_t fields = 1;
  bool inQuotes = false;
  bool afterSeparator = true;  // the line's first character counts as following a separator
  for (const char* p = line; *p; ++p) {
    char c = *p;
    if (inQuotes) {
      if (c == '"' && (p[1] == ',' || p[1] == 0)) inQuotes = false;
      afterSeparator = false;
    } else if (c == ',') {
      ++fields;
      afterSeparator = true;
    } else {
      if (c == '"' && afterSeparator) inQuotes = true;
      afterSeparator = false;
    }
  }
  return fields;
}

void CsvSplitLine(const char* line, CsvFieldFn emit, void* context) {
  if (!line) line = "";
  std::string field;
  field.reserve(strlen(line));
  int32_t x = 0;
  bool inQuotes = false;
  bool afterSeparator = false;
  bool quotePending = false;  // lasts to the end of the line, in or out of quotes
  for (const char* p = line; *p; ++p) {
    char c = *p;
    if (c == ',' && !inQuotes) {
      // The pointer is good only during the call, since the same buffer is reused for the next
      // field.
      emit(context, x++, field.c_str());
      field.clear();
      afterSeparator = true;
      continue;
    }
    if (c == '"') {
      if (inQuotes && (p[1] == ',' || p[1] == 0)) {
        inQuotes = false;
      } else if (afterSeparator || p == line) {
        // An opening quote is dropped, as is the closing one above. Inside quotes a doubled quote
        // yields one: "a""b" gives a"b, the first setting quotePending and the second adding the
        // character.
        inQuotes = true;
      } else if (quotePending) {
        field.push_back('"');
        quotePending = false;
      } else {
        quotePending = true;
      }
    } else {
      field.push_back(c);
    }
    afterSeparator = false;
  }
  emit(context, x, field.c_str());
}
