/*
 * Walks, compares, searches and edits UTF-8 text by character. The walks all step by the size
 * Utf8CharSize gives, so a character index counted by one routine lands on the same byte in
 * another. The editing routines turn such indexes into byte ranges and then copy or move whole
 * ranges. Routines that hand back a new text through a pointer free the block it held, so that
 * pointer must start out null or hold a block KQ_FREE accepts.
 */
#include "lib/utf8.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/string_builder.h"
#include "core/value.h"

int32_t Utf8CharSize(const char* s) {
  const uint8_t* u = (const uint8_t*)s;
  uint8_t lead = u[0];
  if (lead < 0x80) return 1;
  // Bit 0x20 of the lead tells three bytes from two: 0xE2 has it and takes three, 0xC3 lacks it
  // and takes two.
  int32_t n = (lead & 0x20) ? 3 : 2;
  // The terminator ends a cut-short sequence: the walk never steps over it.
  for (int32_t k = 1; k < n; k++)
    if (u[k] == 0) return k;
  return n;
}

uint16_t Utf8Decode(const char** text) {
  const uint8_t* u = (const uint8_t*)*text;
  uint8_t lead = u[0];
  if (lead < 0x80) {
    *text += 1;
    return lead;
  }
  int32_t n = Utf8CharSize(*text);
  // Bytes are read only within n, so a cut-short sequence uses 0 for the rest: E2 82 before the
  // terminator gives 0x2080.
  uint32_t second = n > 1 ? u[1] : 0;
  uint32_t third = n > 2 ? u[2] : 0;
  *text += n;
  if ((lead & 0x20) == 0) return (uint16_t)(((lead & 0x1Fu) << 6) + (second & 0x3Fu));
  // The lead is shifted unmasked; the cast to 16 bits drops its marker bits. E2 82 AC sums to
  // 0xE20AC and returns 0x20AC.
  return (uint16_t)(((uint32_t)lead << 12) + ((second & 0x3Fu) << 6) + (third & 0x3Fu));
}

int32_t Utf8EncodedSize(uint32_t code) {
  // The same mask as in Utf8Encode, so a buffer sized here fits what is written: 0x1F600 counts as
  // 0xF600 and takes three bytes.
  code &= 0xFFFF;
  return code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
}

void Utf8Encode(char** text, uint32_t code) {
  code &= 0xFFFF;
  uint8_t* u = (uint8_t*)*text;
  if (code < 0x80) {
    u[0] = (uint8_t)code;
    *text += 1;
  } else if (code < 0x800) {
    u[0] = (uint8_t)(0xC0 + ((code >> 6) & 0x1F));
    u[1] = (uint8_t)(0x80 + (code & 0x3F));
    *text += 2;
  } else {
    u[0] = (uint8_t)(0xE0 + ((code >> 12) & 0x0F));
    u[1] = (uint8_t)(0x80 + ((code >> 6) & 0x3F));
    u[2] = (uint8_t)(0x80 + (code & 0x3F));
    *text += 3;
  }
}

int32_t Utf8Length(const char* text) {
  if (!text) return 0;
  int32_t n = 0;
  while (*text) {
    text += Utf8CharSize(text);
    n++;
  }
  return n;
}

static inline uint32_t FoldAscii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int32_t Utf8CompareNoCase(const char* a, const char* b) {
  for (;;) {
    bool aEnded = *a == 0, bEnded = *b == 0;
    if (aEnded && bEnded) return 0;
    uint32_t ca = aEnded ? 0 : Utf8Decode(&a);
    uint32_t cb = bEnded ? 0 : Utf8Decode(&b);
    // Folding decides only whether the characters differ; the result uses the codes as read, so
    // "a" against "B" gives 97 - 66 = 31.
    if (aEnded || bEnded || FoldAscii(ca) != FoldAscii(cb)) return (int32_t)ca - (int32_t)cb;
  }
}

int32_t Utf8CompareN(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    // An ended text reads as 0 and its pointer stays put, so n may exceed either length.
    uint32_t ca = *a ? Utf8Decode(&a) : 0;
    uint32_t cb = *b ? Utf8Decode(&b) : 0;
    if (ca != cb) return (int32_t)ca - (int32_t)cb;
    if (ca == 0) return 0;
  }
  return 0;
}

const char* Utf8Find(const char* haystack, const char* needle) {
  if (!haystack || !needle || !*haystack) return nullptr;
  int32_t n = Utf8Length(needle);
  for (const char* p = haystack; *p; p += Utf8CharSize(p))
    if (Utf8CompareN(p, needle, n) == 0) return p;
  return nullptr;
}

int32_t Utf8IndexOf(const char* needle, const char* haystack) {
  if (!needle || !haystack || !*needle || !*haystack) return -1;
  int32_t n = Utf8Length(needle);
  int32_t index = 0;
  for (const char* p = haystack; *p; p += Utf8CharSize(p), index++)
    if (Utf8CompareN(p, needle, n) == 0) return index;
  return -1;
}

const char* Utf8Advance(const char* text, int32_t characters) {
  while (characters > 0 && *text) {
    text += Utf8CharSize(text);
    characters--;
  }
  return text;
}

void Utf8Substring(char** result, const char* text, int32_t start, int32_t count) {
  // The old block goes before text is read, so text must not point into it.
  if (*result) KQ_FREE(*result);
  if (!text) text = "";
  // Room for the whole text fits any slice, and the cleared block already supplies the terminator
  // after the copy.
  size_t size = strlen(text) + 1;
  char* out = (char*)KQ_ALLOC_CLEAR(size);
  *result = out;
  if (start < 0 || count < 1) return;
  const char* from = Utf8Advance(text, start);
  const char* to = Utf8Advance(from, count);
  memcpy(out, from, (size_t)(to - from));
}

void Utf8Delete(char* text, int32_t position, int32_t count) {
  if (!text || count < 1 || position < 1) return;
  int32_t length = Utf8Length(text);
  if (position > length) return;
  // Capped to what is left: length 5, position 4 and count 10 remove 2 characters.
  if (count > length - position + 1) count = length - position + 1;
  char* from = (char*)Utf8Advance(text, position - 1);
  const char* to = Utf8Advance(from, count);
  // The ranges overlap, hence memmove; the extra byte carries the terminator. Deleting 3 from
  // position 2 of "hello" moves "o" and leaves "ho".
  memmove(from, to, strlen(to) + 1);
}

const char* Utf8FindLastOf(const char* text, uint32_t c1, uint32_t c2) {
  if (!text) return nullptr;
  const char* p = text + strlen(text);
  for (;;) {
    // Decoding advances its pointer, so a copy is used and p stays on the character to return.
    const char* q = p;
    uint32_t c = Utf8Decode(&q);
    if (c == c1 || c == c2) return p;
    if (p == text) return nullptr;
    // Back over continuation bytes to the lead byte, never before the start.
    do p--;
    while (p > text && ((uint8_t)*p & 0xC0) == 0x80);
  }
}

void StringAppendAlloc(char** text, const char* addition) {
  // Joined before the old block is freed, so addition may point into *text.
  char* joined = StringConcat(*text ? *text : "", addition ? addition : "");
  if (*text) KQ_FREE(*text);
  *text = joined;
}

// Bytes of the text that StringReplace makes, found by the same walk without making it.
static int64_t ReplacedBytes(const char* text, const char* search, int32_t searchLength,
                             int64_t replacementBytes, bool all) {
  // Counted in 64 bits so the sum can pass the limit without wrapping. Replacing every "-" in
  // "a-b-c" by "::" counts 3 + 3 + 1 = 7. The steps must match the loop in StringReplace, or the
  // limit check would measure another result.
  int64_t bytes = 0;
  const char* w = text;
  while (*w) {
    int32_t i = Utf8IndexOf(search, w);
    if (i < 0) break;
    const char* at = Utf8Advance(w, i);
    bytes += (at - w) + replacementBytes;
    w = Utf8Advance(at, searchLength);
    if (!all) break;
  }
  return bytes + (int64_t)strlen(w);
}

bool StringReplace(char** result, const char* text, const char* search, const char* replacement, bool all) {
  // Freed before the inputs are read: none of them may point into this block.
  if (*result) KQ_FREE(*result);
  *result = nullptr;
  int32_t searchLength = Utf8Length(search);
  // Measured before it is built: a long replacement taken many times could ask for more than a text
  // can hold.
  if (text && ReplacedBytes(text, search, searchLength, (int64_t)strlen(replacement), all) > kTextMaxBytes) {
    *result = TrackedStrDup("");
    return false;
  }
  StringBuilder out = {};
  out.Append("");
  if (!text) {
    *result = TrackedStrDup("");
    out.Free();
    return true;
  }
  const char* w = text;
  for (;;) {
    if (!*w) break;
    int32_t i = Utf8IndexOf(search, w);
    if (i < 0) {
      out.Append(w);
      break;
    }
    const char* at = Utf8Advance(w, i);
    // Reserves the unmatched stretch plus its terminator, since the bytes are copied in directly
    // and length is then updated by hand.
    char* dest = out.Reserve((int32_t)(at - w) + 1);
    memcpy(dest, w, (size_t)(at - w));
    out.length += (int32_t)(at - w);
    out.text[out.length] = 0;
    out.Append(replacement);
    w = Utf8Advance(at, searchLength);
    if (!all) {
      out.Append(w);
      break;
    }
  }
  *result = TrackedStrDup(out.Text());
  out.Free();
  return true;
}

PrintedText::PrintedText(const RValue* value) {
  if (!value) return;
  if (ValueKind(value) == VALUE_STRING) {
    // This text is borrowed, so the value must keep it alive and unchanged while the object is in
    // use.
    const char* own = ValueGetString(value);
    if (own) text_ = own;
    return;
  }
  // Only this path sets owned_, so the destructor never frees a borrowed text.
  text_ = owned_ = ValueToNewText(value);
}

PrintedText::~PrintedText() {
  if (owned_) KQ_FREE(owned_);
}

char* ValueToNewText(const RValue* value) {
  int32_t cap = 256;
  char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
  char* wp = start;
  // The call gets the addresses of the block and its capacity and may replace both, so start is
  // read again afterwards, for the copy and the free.
  ValueToText(&wp, &start, &cap, value);
  char* exact = TrackedStrDup(start);
  KQ_FREE(start);
  return exact;
}
