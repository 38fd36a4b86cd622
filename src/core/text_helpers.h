// Small text services shared by dialogs, drawn texts, game constants and the CSV reader.
#pragma once
#include <cstdint>

// Rewrites a UTF-8 text in place: '#' becomes a carriage return (13), and a backslash followed by
// '#' becomes a single '#'. Returns the number of characters of the result; null gives 0.
int32_t HashToNewline(char* text);
// In layer mode (set at start-up from the game's header) HashToNewline leaves the text as it is
// and only counts its characters.
void HashToNewline_SetLayerMode(bool on);

// Number of line breaks: each 13 counts one, each 10 one unless it directly follows a 13.
int32_t CountLineBreaks(const char* text);

// Cuts a text into lines in place: every line break byte becomes 0, and slot i of the returned
// array (MemAlloc, zero-filled, count slots) points at the first character of line i, or is null
// for an empty line. Characters after the last break are not recorded. Null for a null or empty
// text or count < 1. The caller frees the array with MemFree.
char** SplitLines(char* text, int32_t count);

// Frees *out, then makes it a new copy of text without the blanks (bytes 1 to 32) at either end; a
// null text leaves *out null. The copy is a tracked block (KQ_FREE it).
void Text_TrimCopy(char** out, const char* text);
