// The string built-ins: value to text, characters and codes, length, search, copy, insertion,
// deletion, replacement, case mapping, filters and repetition. Positions are 1-based characters
// unless a built-in says bytes.
#include <charconv>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <string>

#include <locale.h>

#include "core/arg_readers.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/string_builder.h"
#include "core/value.h"
#include "world/event_dispatch.h"
#include "lib/builtins.h"
#include "lib/library.h"
#include "lib/utf8.h"

namespace {

// Hands a tracked block to the result and frees it.
void ReturnOwned(RValue* result, char* block) {
  ValueSetString(result, block ? block : "");
  if (block) KQ_FREE(block);
}

void ReturnBytes(RValue* result, const char* from, size_t n) {
  std::string s(from, n);
  ValueSetString(result, s.c_str());
}

// Width and decimals of string_format are bounded so a script cannot ask for an unbounded text.
constexpr int32_t kFormatMaxWidth = 1000;
constexpr int32_t kFormatMaxDecimals = 100;
// A text longer than a string record can count is refused: the built-in says so (the game goes on)
// and gives the empty text.
void RefuseTooLong(RValue* result, const char* builtin) {
  std::string text = std::string(builtin) + " : result too long";
  Event_ReportError(text.c_str(), false);
  ValueSetString(result, "");
}

}  // namespace

int32_t F_Ord(const char* text) {
  if (!text || !*text) return 0;
  return Utf8Decode(&text);
}

void F_string(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  // Called every frame by most games: the working text goes straight into the string record.
  int32_t cap = 256;
  char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
  char* wp = start;
  ValueToText(&wp, &start, &cap, &args[0]);
  ReturnOwned(result, start);
}

void F_string_format(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  if (args[0].kind == VALUE_STRING) {
    ValueSetString(result, ValueGetString(&args[0]) ? ValueGetString(&args[0]) : "");
    return;
  }
  double d = ArgReal(args, 0);
  int64_t total = ArgInt32(args, 1), decimals = ArgInt32(args, 2);
  if (decimals < 0) decimals = 0;
  if (decimals > kFormatMaxDecimals) decimals = kFormatMaxDecimals;
  int64_t width = total + decimals;
  if (width < 0) width = 0;
  if (width > kFormatMaxWidth) width = kFormatMaxWidth;
  // The digits in the C rules whatever the locale says; a growable buffer holds even 1e308.
  std::string digits(400 + (size_t)decimals, '\0');
  auto r =
      std::to_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::fixed, (int)decimals);
  digits.resize(r.ec == std::errc() ? (size_t)(r.ptr - digits.data()) : 0);
  if ((int64_t)digits.size() < width) digits.insert(0, (size_t)(width - (int64_t)digits.size()), ' ');
  ValueSetString(result, digits.c_str());
}

void F_chr(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  int32_t code = ArgInt32(args, 0);
  char out[4] = {0, 0, 0, 0};
  if (code < 128) {
    out[0] = (char)(code & 0x7F);
  } else if (code < 2048) {
    char* p = out;
    Utf8Encode(&p, (uint32_t)code);
  } else {
    // Always the three-byte form of the low 16 bits.
    uint32_t c = (uint32_t)code & 0xFFFF;
    out[0] = (char)(0xE0 + ((c >> 12) & 0x0F));
    out[1] = (char)(0x80 + ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 + (c & 0x3F));
  }
  ValueSetString(result, out);
}

void F_ansi_char(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  char out[2] = {(char)(ArgInt32(args, 0) & 0xFF), 0};
  ValueSetString(result, out);
}

void F_ord(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString s = ArgString(args, 0);
  ValueMakeReal(result, F_Ord(s.c_str()));
}

void F_string_length(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString s = ArgString(args, 0);
  ValueMakeReal(result, Utf8Length(s.c_str()));
}

void F_string_byte_length(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString s = ArgString(args, 0);
  ValueMakeReal(result, s.c_str() ? (double)strlen(s.c_str()) : 0.0);
}

void F_string_pos(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString search = ArgString(args, 0);
  CArgString text = ArgString(args, 1);
  ValueMakeReal(result, Utf8IndexOf(search.c_str(), text.c_str()) + 1);
}

void F_string_copy(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  int32_t position = ArgInt32(args, 1), count = ArgInt32(args, 2);
  if (position < 1) position = 1;
  if (count < 0) count = 0;
  const char* t = text.c_str() ? text.c_str() : "";
  const char* from = Utf8Advance(t, position - 1);
  const char* to = Utf8Advance(from, count);
  ReturnBytes(result, from, (size_t)(to - from));
}

// The character at a 1-based position, positions of 1 or less meaning the first; null past the end.
static const char* CharAt(const char* text, int32_t position) {
  if (!text || !*text) return nullptr;
  const char* p = Utf8Advance(text, position > 1 ? position - 1 : 0);
  return *p ? p : nullptr;
}

void F_string_char_at(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  const char* p = CharAt(text.c_str(), ArgInt32(args, 1));
  if (!p) {
    ValueSetString(result, "");
    return;
  }
  ReturnBytes(result, p, (size_t)Utf8CharSize(p));
}

void F_string_ord_at(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  const char* p = CharAt(text.c_str(), ArgInt32(args, 1));
  ValueMakeReal(result, p ? Utf8Decode(&p) : -1);
}

void F_string_byte_at(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  int32_t position = ArgInt32(args, 1);
  const char* t = text.c_str();
  int32_t length = t ? (int32_t)strlen(t) : 0;
  if (length == 0) {
    ValueMakeReal(result, 0);
    return;
  }
  if (position < 1) position = 1;
  if (position > length) position = length;
  ValueMakeReal(result, (int8_t)t[position - 1]);
}

void F_string_set_byte_at(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  int32_t position = ArgInt32(args, 1);
  int32_t byte = ArgInt32(args, 2);
  char* copy = TrackedStrDup(text.c_str() ? text.c_str() : "");
  int32_t length = (int32_t)strlen(copy);
  if (position < 1 || position > length)
    Event_ReportError("string_set_byte_at : index beyond end of string", false);
  else
    copy[position - 1] = (char)(byte & 0xFF);
  ReturnOwned(result, copy);
}

void F_string_delete(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  int32_t position = ArgInt32(args, 1), count = ArgInt32(args, 2);
  char* copy = TrackedStrDup(text.c_str() ? text.c_str() : "");
  Utf8Delete(copy, position, count);
  ReturnOwned(result, copy);
}

void F_string_insert(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString insertion = ArgString(args, 0);
  CArgString text = ArgString(args, 1);
  int32_t position = ArgInt32(args, 2);
  const char* t = text.c_str() ? text.c_str() : "";
  const char* in = insertion.c_str() ? insertion.c_str() : "";
  int32_t length = Utf8Length(t);
  if (position < 1) position = 1;
  if (position > length + 1) position = length + 1;
  const char* at = Utf8Advance(t, position - 1);
  if ((int64_t)strlen(t) + (int64_t)strlen(in) > kTextMaxBytes) {
    RefuseTooLong(result, "string_insert");
    return;
  }
  std::string out(t, (size_t)(at - t));
  out += in;
  out += at;
  ValueSetString(result, out.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Case mapping in the user's locale: only the character classes come from it, through a locale
// object of this thread's calls, so nothing else (numbers above all) ever changes.

static locale_t g_TextLocale = (locale_t)0;
static bool g_TextLocaleTried = false;

void TextLocale_Reset() {
  if (g_TextLocale) freelocale(g_TextLocale);
  g_TextLocale = (locale_t)0;
  g_TextLocaleTried = false;
}

// The user's LC_CTYPE and LC_TIME over the C rules; null when the environment names no usable locale.
locale_t TextLocale_Get() {
  if (!g_TextLocaleTried) {
    g_TextLocaleTried = true;
    locale_t base = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    if (base) {
      locale_t user = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, "", base);
      if (!user) user = base;
      g_TextLocale = user;
    }
  }
  return g_TextLocale;
}

static void MapCase(RValue* result, RValue* args, bool toLower) {
  CArgString text = ArgString(args, 0);
  const char* t = text.c_str() ? text.c_str() : "";
  locale_t loc = TextLocale_Get();
  auto map = [&](uint32_t c) -> uint32_t {
    if (c == 0) return c;
    if (!loc) {
      if (toLower) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
      return (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    wint_t w = (wint_t)c;
    wint_t m = toLower ? (iswupper_l(w, loc) ? towlower_l(w, loc) : w)
                       : (iswlower_l(w, loc) ? towupper_l(w, loc) : w);
    return m > 0xFFFF ? c : (uint32_t)m;  // a counterpart outside 16 bits cannot be stored
  };
  size_t size = 1;
  for (const char* p = t; *p;) size += (size_t)Utf8EncodedSize(map(Utf8Decode(&p)));
  char* out = (char*)KQ_ALLOC_CLEAR(size);
  char* w = out;
  for (const char* p = t; *p;) Utf8Encode(&w, map(Utf8Decode(&p)));
  *w = 0;
  ReturnOwned(result, out);
}

void F_string_lower(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  MapCase(result, args, true);
}
void F_string_upper(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  MapCase(result, args, false);
}

void F_string_repeat(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString text = ArgString(args, 0);
  int32_t count = ArgInt32(args, 1);
  const char* t = text.c_str() ? text.c_str() : "";
  int64_t n = (int64_t)strlen(t);
  if (count <= 0 || n == 0) {
    ValueSetString(result, "");
    return;
  }
  if (n * count > kTextMaxBytes) {
    RefuseTooLong(result, "string_repeat");
    return;
  }
  char* out = (char*)KQ_ALLOC((size_t)(n * count + 1));
  for (int32_t i = 0; i < count; i++) memcpy(out + n * i, t, (size_t)n);
  out[n * count] = 0;
  ReturnOwned(result, out);
}

static void Filter(RValue* result, RValue* args, bool letters, bool digits) {
  CArgString text = ArgString(args, 0);
  const char* t = text.c_str() ? text.c_str() : "";
  std::string out;
  for (const char* p = t; *p;) {
    uint32_t c = Utf8Decode(&p);
    bool keep =
        (letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) || (digits && c >= '0' && c <= '9');
    if (keep) out += (char)c;
  }
  ValueSetString(result, out.c_str());
}

void F_string_letters(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  Filter(result, args, true, false);
}
void F_string_digits(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  Filter(result, args, false, true);
}
void F_string_lettersdigits(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  Filter(result, args, true, true);
}

static void Replace(RValue* result, RValue* args, bool all) {
  CArgString text = ArgString(args, 0);
  CArgString search = ArgString(args, 1);
  CArgString replacement = ArgString(args, 2);
  char* out = nullptr;
  bool made = StringReplace(&out, text.c_str(), search.c_str() ? search.c_str() : "",
                            replacement.c_str() ? replacement.c_str() : "", all);
  if (!made) {
    if (out) KQ_FREE(out);
    RefuseTooLong(result, all ? "string_replace_all" : "string_replace");
    return;
  }
  ReturnOwned(result, out);
}

void F_string_replace(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  Replace(result, args, false);
}
void F_string_replace_all(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  Replace(result, args, true);
}

void F_string_count(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  CArgString search = ArgString(args, 0);
  CArgString text = ArgString(args, 1);
  const char* s = search.c_str() ? search.c_str() : "";
  const char* p = text.c_str() ? text.c_str() : "";
  int32_t count = 0;
  while (*p) {
    const char* m = Utf8Find(p, s);
    if (!m) break;
    count++;
    // One character on, so overlapping occurrences count; stepping a single byte would land inside a
    // multi-byte match and read its continuation bytes as the lead of a character, missing the rest.
    p = m + Utf8CharSize(m);
  }
  ValueMakeReal(result, count);
}

void F_string_hash_to_newline(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  char* owned = nullptr;
  const char* t = ValueGetString(&args[0]);
  if (args[0].kind != VALUE_STRING) t = owned = ValueToNewText(&args[0]);
  if (!t) t = "";
  // Each '#' taken becomes two bytes: measured first, so a text that would grow past what a string
  // can hold is refused before anything is built.
  int64_t bytes = 0;
  bool afterBackslash = false;
  for (const char* p = t; *p;) {
    const char* start = p;
    uint32_t c = Utf8Decode(&p);
    bytes += c == '#' && !afterBackslash ? 2 : p - start;
    afterBackslash = c == '\\';
  }
  if (bytes > kTextMaxBytes) {
    if (owned) KQ_FREE(owned);
    RefuseTooLong(result, "string_hash_to_newline");
    return;
  }
  StringBuilder out = {};
  out.Append("");
  afterBackslash = false;
  for (const char* p = t; *p;) {
    const char* start = p;
    uint32_t c = Utf8Decode(&p);
    if (c == '#' && !afterBackslash) {
      out.Append("\r\n");
    } else {
      // The character's own bytes, so a malformed text passes through unchanged.
      int32_t n = (int32_t)(p - start);
      char* w = out.Reserve(n + 1);
      memcpy(w, start, (size_t)n);
      out.length += n;
      out.text[out.length] = 0;
    }
    afterBackslash = c == '\\';
  }
  ValueSetString(result, out.Text());
  out.Free();
  if (owned) KQ_FREE(owned);
}
