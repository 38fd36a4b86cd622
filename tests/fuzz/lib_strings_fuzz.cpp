// Fuzz target of the UTF-8 toolkit and the string built-ins: any bytes (malformed sequences, cut-short
// leads, four-byte forms, embedded zeros) split into two texts and a few numbers, run through every
// text walk. Nothing may read past a text's terminator.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/event_dispatch.h"
#include "lib/builtins.h"
#include "lib/utf8.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  return 0;
}

static void Quiet(const char*, bool) {}
static void NoEnd() {}

typedef void (*Builtin)(RValue*, CInstance*, CInstance*, int32_t, RValue*);

static void Run(Builtin f, int32_t argc, RValue* args) {
  RValue result;
  ValueSetUndefined(&result);
  f(&result, nullptr, nullptr, argc, args);
  ValueRelease(&result);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    Event_SetErrorReporter(Quiet);
    RuntimeError_SetReportHandler(Quiet);
    RuntimeError_SetEndHandler(NoEnd);
    return true;
  }();
  (void)once;
  if (size < 4) return 0;
  // Two small numbers, then the texts split at the first byte 0xFF (each keeps any zeros it holds,
  // so the walks also meet texts that end early).
  int32_t n1 = (int8_t)data[0], n2 = (int8_t)data[1] * 3;
  std::string rest((const char*)data + 2, size - 2);
  size_t cut = rest.find('\xFF');
  std::string a = rest.substr(0, cut);
  std::string b = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

  const char* ta = a.c_str();
  const char* tb = b.c_str();
  int32_t length = Utf8Length(ta);
  const char* end = ta + strlen(ta);
  if (Utf8Advance(ta, length + 5) != end) __builtin_trap();
  for (const char* p = ta; *p;) {
    Utf8Decode(&p);
    if (p > end) __builtin_trap();
  }
  Utf8CompareNoCase(ta, tb);
  Utf8CompareN(ta, tb, n1);
  Utf8IndexOf(tb, ta);
  Utf8Find(ta, tb);
  Utf8FindLastOf(ta, (uint8_t)n1, '/');
  char* out = nullptr;
  Utf8Substring(&out, ta, n1, n2);
  StringReplace(&out, ta, tb, "xy", true);
  KQ_FREE(out);
  char* copy = TrackedStrDup(ta);
  Utf8Delete(copy, n1, n2);
  KQ_FREE(copy);

  RValue args[3];
  ValueMakeString(&args[0], ta);
  args[0].flags = 0;
  ValueMakeString(&args[1], tb);
  args[1].flags = 0;
  ValueMakeReal(&args[2], n2);
  RValue swapped[3];
  ValueMakeString(&swapped[0], tb);
  swapped[0].flags = 0;
  ValueMakeString(&swapped[1], ta);
  swapped[1].flags = 0;
  ValueMakeReal(&swapped[2], n1);
  RValue withPos[3];
  ValueMakeString(&withPos[0], ta);
  withPos[0].flags = 0;
  ValueMakeReal(&withPos[1], n1);
  ValueMakeReal(&withPos[2], n2);

  Run(F_string_length, 1, args);
  Run(F_ord, 1, args);
  Run(F_string_pos, 2, args);
  Run(F_string_count, 2, args);
  Run(F_string_count, 2, swapped);
  Run(F_string_replace, 3, args);
  Run(F_string_replace_all, 3, swapped);
  Run(F_string_insert, 3, swapped);
  Run(F_string_copy, 3, withPos);
  Run(F_string_char_at, 2, withPos);
  Run(F_string_ord_at, 2, withPos);
  Run(F_string_byte_at, 2, withPos);
  Run(F_string_set_byte_at, 3, withPos);
  Run(F_string_delete, 3, withPos);
  Run(F_string_repeat, 2, withPos);
  Run(F_string_lower, 1, args);
  Run(F_string_upper, 1, args);
  Run(F_string_lettersdigits, 1, args);
  Run(F_string_hash_to_newline, 1, args);
  RValue format[3];
  ValueMakeReal(&format[0], (double)n2 * 1e6 + n1);
  ValueMakeReal(&format[1], n1);
  ValueMakeReal(&format[2], n2);
  Run(F_string_format, 3, format);
  Run(F_chr, 1, withPos + 1);
  for (RValue* v : {&args[0], &args[1], &swapped[0], &swapped[1], &withPos[0]}) ValueRelease(v);
  return 0;
}
