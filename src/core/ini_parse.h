// The reader of the INI text format: a line "[name]" opens a section, "key=value" lines fill it.
// Shared by the INI model of the file built-ins and the runner's options.ini, so that one file reads
// the same wherever it is read. Bytes are never decoded; nothing is trimmed from section names.
//
// Rules: a UTF-8 byte-order mark at the start is skipped; everything before the first "[" is
// ignored; "#" and ";" start comments that run to the end of their line; a key's name runs to its
// "=" (blanks and comment marks before the "=" cut off); a key with nothing but blanks or a comment
// after its "=" on its own line is dropped; a value in double or single quotes runs to the closing
// quote or the end of the line, unchanged; a plain value runs to the line's end or a comment mark,
// trailing spaces and tabs cut off.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IniParsedKey {
  std::string name, value;
};

struct IniParsedSection {
  std::string name;
  std::vector<IniParsedKey> keys;
};

// The sections of the text, and the keys of each, in the order the text holds them.
std::vector<IniParsedSection> Ini_Parse(const char* text, size_t length);

// A number as the C library's atoi reads one (leading blanks, a sign, the digits; 0 without any),
// held at the ends of the int range rather than wrapped: a huge value stays huge and non-zero.
int32_t Ini_ReadInt(const char* text);
