// Base64 and the MD5 and SHA-1 digests of texts, of texts as 16-bit characters, and of files (the
// save area's copy before the one beside the program), as lower-case hexadecimal text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/arg_readers.h"
#include "core/base64.h"
#include "core/digest.h"
#include "core/value.h"
#include "lib/save_area.h"
#include "lib/utf8.h"
#include "services/services_internal.h"

namespace {

const char* TextOf(const CArgString& s) { return s.c_str() ? s.c_str() : ""; }

// Each character as one 16-bit code, little-endian.
std::string Utf16Bytes(const char* text) {
  std::string out;
  const char* p = text;
  const char* end = text + std::strlen(text);
  while (p < end) {
    uint16_t c = Utf8Decode(&p);
    out.push_back(char(uint8_t(c)));
    out.push_back(char(uint8_t(c >> 8)));
  }
  return out;
}

// Feeds the named file to `add` in pieces; false when it is in neither place or cannot be opened.
template <typename Add>
bool DigestFile(const char* name, Add add) {
  bool inSaveArea = LoadSave_SaveFileExists(name);
  if (!inSaveArea && !LoadSave_BundleFileExists(name)) return false;
  std::string path = inSaveArea ? LoadSave_SavePath(name) : LoadSave_BundlePath(name);
  FILE* f = LoadSave_fopen(path, "rb");
  if (!f) return false;
  uint8_t piece[2048];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) add(piece, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void SetText(RValue* result, const std::string& text) { ValueSetString(result, text.c_str()); }

}  // namespace

namespace svc {

SVC_BUILTIN(base64_encode) {
  CArgString s = ArgString(args, 0);
  const char* text = TextOf(s);
  size_t n = std::strlen(text);
  std::vector<char> out((n + 2) / 3 * 4 + 1);
  Base64Encode(reinterpret_cast<const uint8_t*>(text), int32_t(n), out.data());
  ValueSetString(result, out.data());
}

SVC_BUILTIN(base64_decode) {
  CArgString s = ArgString(args, 0);
  const char* text = TextOf(s);
  size_t n = std::strlen(text);
  std::vector<uint8_t> out(3 * n / 4 + 4, 0);
  Base64Decode(text, int32_t(out.size()), out.data(), true);
  // The decoded bytes are read as a text: data holding a zero byte is cut there.
  ValueSetString(result, reinterpret_cast<const char*>(out.data()));
}

SVC_BUILTIN(md5_string_utf8) {
  CArgString s = ArgString(args, 0);
  const char* text = TextOf(s);
  SetText(result, MD5_OfBytes(text, std::strlen(text)));
}
SVC_BUILTIN(md5_string_unicode) {
  CArgString s = ArgString(args, 0);
  std::string bytes = Utf16Bytes(TextOf(s));
  SetText(result, MD5_OfBytes(bytes.data(), bytes.size()));
}
SVC_BUILTIN(sha1_string_utf8) {
  CArgString s = ArgString(args, 0);
  const char* text = TextOf(s);
  SetText(result, SHA1_OfBytes(text, std::strlen(text)));
}
SVC_BUILTIN(sha1_string_unicode) {
  CArgString s = ArgString(args, 0);
  std::string bytes = Utf16Bytes(TextOf(s));
  SetText(result, SHA1_OfBytes(bytes.data(), bytes.size()));
}

// A file in neither place, or one that cannot be read, gives an empty text.
SVC_BUILTIN(md5_file) {
  CArgString s = ArgString(args, 0);
  MD5Context c;
  MD5_Init(&c);
  if (!DigestFile(TextOf(s), [&](const uint8_t* p, size_t n) { MD5_Update(&c, p, n); })) {
    ValueSetString(result, "");
    return;
  }
  MD5_Final(&c);
  SetText(result, MD5_Text(&c));
}
SVC_BUILTIN(sha1_file) {
  CArgString s = ArgString(args, 0);
  SHA1Context c;
  SHA1_Reset(&c);
  if (!DigestFile(TextOf(s), [&](const uint8_t* p, size_t n) { SHA1_Input(&c, p, n); })) {
    ValueSetString(result, "");
    return;
  }
  SHA1_Result(&c);
  SetText(result, SHA1_Text(&c));
}

}  // namespace svc
