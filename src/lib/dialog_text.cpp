/*
 * Steps through, shortens and erases UTF-8 strings. The cutting functions work on whole
 * characters, and DialogText_Next is the decoder for both Dialog_CutUtf16 and the canvas's text.
 */
#include "lib/dialog_text.h"

// Needs *i inside the string. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9. A malformed sequence
// yields U+FFFD and moves one byte on, so callers' loops still end.
uint32_t DialogText_Next(const std::string& s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[*i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
  if (c >= 0x80 && extra == 0) {
    (*i)++;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; k++) {
    if (*i + size_t(k) >= s.size() || (static_cast<unsigned char>(s[*i + size_t(k)]) & 0xC0) != 0x80) {
      (*i)++;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[*i + size_t(k)]) & 0x3F);
  }
  *i += size_t(extra) + 1;
  return cp;
}

void DialogText_DropLast(std::string* s) {
  if (s->empty()) return;
  size_t end = s->size() - 1;
  while (end > 0 && (static_cast<unsigned char>((*s)[end]) & 0xC0) == 0x80) end--;
  s->resize(end);
}

void Dialog_CutUtf8(std::string* text, size_t max) {
  if (!text || text->size() <= max) return;
  size_t end = max;
  // Step back over continuation bytes so the cut falls before a character's first byte.
  while (end > 0 && (static_cast<unsigned char>((*text)[end]) & 0xC0) == 0x80) end--;
  text->resize(end);
}

void Dialog_CutUtf16(std::string* text, size_t units) {
  if (!text) return;
  size_t at = 0, used = 0;
  while (at < text->size()) {
    size_t next = at;
    // Characters above U+FFFF take a surrogate pair, which is kept or dropped whole.
    size_t need = DialogText_Next(*text, &next) > 0xFFFF ? 2 : 1;
    if (used + need > units) break;
    used += need;
    at = next;
  }
  text->resize(at);
}

void Dialog_Wipe(std::string* secret) {
  if (!secret || secret->empty()) return;
  // Writing through volatile keeps the compiler from removing stores to text about to be cleared.
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); i++) p[i] = 0;
  secret->clear();
}
