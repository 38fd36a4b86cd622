#include "core/string_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/value.h"

char* StringBuilder::Reserve(int32_t n) {
  if (n <= capacity - length - 1) return text + length;
  // Sized in 64 bits and held to what the 32-bit count can say: half again of a block past 1.4 GB
  // does not fit an int32, and a wrapped size would be smaller than the bytes copied into it.
  // A text past what the count can say ends as any allocation that cannot be met: the caller
  // writes into the block at once.
  const int64_t need = (int64_t)length + n;
  if (need > INT32_MAX) OutOfMemoryHandler((size_t)need);
  int64_t grown = capacity == 0 ? 3 * (int64_t)n / 2 : 3 * (int64_t)capacity / 2;
  if (grown < need) grown = 3 * need / 2;
  if (grown > INT32_MAX) grown = INT32_MAX;
  if (grown < 1) grown = 1;
  char* block = (char*)KQ_ALLOC((size_t)grown);
  if (text) {
    memcpy(block, text, (size_t)capacity);
    KQ_FREE(text);
  }
  text = block;
  capacity = (int32_t)grown;
  return text + length;
}

void StringBuilder::Append(const char* s) {
  if (!s) return;
  int32_t n = (int32_t)strlen(s);
  char* at = Reserve(n + 1);
  memcpy(at, s, (size_t)n + 1);
  length += n;
}

void StringBuilder::AppendInt(int32_t v) {
  char piece[16];
  snprintf(piece, sizeof piece, "%d", v);
  Append(piece);
}

void StringBuilder::AppendValue(const RValue* v) {
  int32_t cap = 256;
  char* start = (char*)KQ_ALLOC_CLEAR((size_t)cap);
  char* wp = start;
  ValueToText(&wp, &start, &cap, v);
  Append(start);
  KQ_FREE(start);
}

void StringBuilder::Free() {
  if (text) KQ_FREE(text);
  text = nullptr;
  capacity = 0;
  length = 0;
}
