#include "core/text_helpers.h"

#include <cstring>

#include "core/memory_manager.h"

// Length of the UTF-8 sequence that starts with byte b; a stray continuation or invalid lead byte
// counts as one character of its own, so damaged text is copied through unchanged.
static int Utf8SequenceLength(const unsigned char* p) {
  unsigned char b = p[0];
  int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  for (int i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return n;
}

static bool s_hashLayerMode = false;

void HashToNewline_SetLayerMode(bool on) { s_hashLayerMode = on; }

int32_t HashToNewline(char* text) {
  if (!text) return 0;
  if (s_hashLayerMode) {
    // Games of the layer format write line breaks themselves: the text is only counted.
    int32_t chars = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++chars)
      p += Utf8SequenceLength(p);
    return chars;
  }
  unsigned char* in = reinterpret_cast<unsigned char*>(text);
  unsigned char* out = in;
  int32_t chars = 0;
  bool lastWasBackslash = false;  // the last character written was a '\' that a '#' may replace
  while (*in) {
    int n = Utf8SequenceLength(in);
    if (n == 1 && *in == '#') {
      if (lastWasBackslash) {
        out[-1] = '#';  // the backslash becomes the hash; the character count stays
      } else {
        *out++ = 13;
        ++chars;
      }
      lastWasBackslash = false;
      ++in;
      continue;
    }
    lastWasBackslash = (n == 1 && *in == '\\');
    for (int i = 0; i < n; ++i) *out++ = *in++;
    ++chars;
  }
  *out = 0;
  return chars;
}

int32_t CountLineBreaks(const char* text) {
  if (!text) return 0;
  int32_t count = 0;
  char prev = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == 13 || (*p == 10 && prev != 13)) ++count;
    prev = *p;
  }
  return count;
}

char** SplitLines(char* text, int32_t count) {
  if (!text || !*text || count < 1) return nullptr;
  char** lines = static_cast<char**>(KQ_ALLOC_CLEAR(sizeof(char*) * static_cast<size_t>(count)));
  int32_t slot = 0;
  bool atLineStart = true;
  bool prevWasCR = false;
  for (char* p = text; *p; ++p) {
    char c = *p;
    if (c == 13 || c == 10) {
      bool joined = (c == 10 && prevWasCR);
      *p = 0;
      if (!joined) ++slot;
      prevWasCR = (c == 13);
      atLineStart = true;
      continue;
    }
    prevWasCR = false;
    if (slot >= count) break;  // text after the last break is not part of any line
    if (atLineStart) lines[slot] = p;
    atLineStart = false;
  }
  return lines;
}

void Text_TrimCopy(char** out, const char* text) {
  if (!out) return;
  if (*out) KQ_FREE(*out);
  *out = nullptr;
  if (!text) return;
  auto blank = [](char c) { return c != 0 && static_cast<unsigned char>(c) <= 32; };
  const char* start = text;
  while (blank(*start)) start++;
  const char* end = start + std::strlen(start);
  while (end > start && blank(end[-1])) end--;
  size_t n = size_t(end - start);
  char* copy = static_cast<char*>(KQ_ALLOC(n + 1));
  std::memcpy(copy, start, n);
  copy[n] = 0;
  *out = copy;
}
