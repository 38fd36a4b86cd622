/*
 * Reads INI text into sections with their keys in one forward pass, and reads integers from text.
 * Ini_Parse drives a Parser whose position only moves forward: SectionStep takes a header, KeyStep
 * takes one key, and a key step that stops at '[' hands over to the next header. Sections and keys
 * stay in text order, and repeated names are kept as separate entries.
 */
#include "core/ini_parse.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsComment(char c) { return c == '#' || c == ';'; }

struct Parser {
  const char* t;
  size_t len;
  size_t pos = 0;
  int lines = 0;

  // Skips blanks and comments; each comment's end and each further line feed counts a line.
  void Skip() {
    while (pos < len) {
      char c = t[pos];
      if (c == '\n') {
        ++lines;
        ++pos;
      } else if (IsBlank(c)) {
        ++pos;
      } else if (IsComment(c)) {
        while (pos < len && t[pos] != '\r' && t[pos] != '\n') ++pos;
        if (pos < len && t[pos] == '\r') {
          ++pos;
          if (pos < len && t[pos] == '\n') ++pos;
        } else if (pos < len) {
          ++pos;
        }
        ++lines;
      } else {
        break;
      }
    }
  }

  // False when no complete header follows; the position is then at the end.
  bool SectionStep(std::string* name) {
    Skip();
    while (pos < len && t[pos] != '[') ++pos;
    if (pos >= len) return false;
    size_t start = pos + 1, end = start;
    while (end < len && t[end] != ']') ++end;
    if (end >= len) {
      pos = len;
      return false;
    }
    name->assign(t + start, end - start);
    pos = end + 1;
    return true;
  }

  bool KeyStep(IniParsedKey* key) {
    Skip();
    if (pos >= len || t[pos] == '[') return false;
    size_t start = pos, eq = pos;
    while (eq < len && t[eq] != '=') ++eq;
    if (eq >= len) {
      pos = len;
      return false;
    }
    size_t nameEnd = eq;
    while (nameEnd > start && (IsBlank(t[nameEnd - 1]) || IsComment(t[nameEnd - 1]))) --nameEnd;
    pos = eq + 1;
    int before = lines;
    Skip();
    // Skip also steps over line ends, so a changed line count means the value is missing and the
    // key is dropped: with "a=" on one line and "b=2" on the next, only b is kept. A text that
    // ends right after "a=" changes no count and keeps a with an empty value.
    if (lines != before) return false;  // nothing on the key's own line
    key->name.assign(t + start, nameEnd - start);
    if (pos < len && (t[pos] == '"' || t[pos] == '\'')) {
      char q = t[pos];
      // A quoted value may hold '#' and ';' and ends at the same quote character or, without one,
      // at the line end; what follows the closing quote on that line is dropped.
      size_t vs = pos + 1, ve = vs;
      while (ve < len && t[ve] != q && t[ve] != '\r' && t[ve] != '\n') ++ve;
      key->value.assign(t + vs, ve - vs);
      pos = ve;
      if (pos < len && t[pos] == q) {
        ++pos;
        while (pos < len && t[pos] != '\r' && t[pos] != '\n') ++pos;
      }
    } else {
      size_t vs = pos, ve = pos;
      while (ve < len && t[ve] != '\r' && t[ve] != '\n' && !IsComment(t[ve])) ++ve;
      pos = ve;
      while (ve > vs && (t[ve - 1] == ' ' || t[ve - 1] == '\t')) --ve;
      key->value.assign(t + vs, ve - vs);
    }
    return true;
  }
};

}  // namespace

std::vector<IniParsedSection> Ini_Parse(const char* text, size_t length) {
  std::vector<IniParsedSection> read;
  if (!text) return read;
  Parser p{text, length};
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) p.pos = 3;
  IniParsedSection first;
  if (!p.SectionStep(&first.name)) return read;
  read.push_back(std::move(first));
  while (p.pos < p.len) {
    IniParsedKey key;
    if (p.KeyStep(&key)) {
      read.back().keys.push_back(std::move(key));
    } else if (p.pos < p.len && p.t[p.pos] == '[') {
      IniParsedSection s;
      if (!p.SectionStep(&s.name)) break;
      read.push_back(std::move(s));
    }
  }
  return read;
}

int32_t Ini_ReadInt(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Held at 2^31, one above INT32_MAX, so that v * 10 cannot overflow 64 bits; "-2147483648"
    // still gives exactly that value, and larger positive numbers give INT32_MAX.
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}
