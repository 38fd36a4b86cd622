#include "core/string_builder.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/value.h"

char* StringBuilder::Reserve(int32_t n) {
  if (n <= capacity - length - 1) return text + length;
  int32_t grown = capacity == 0 ? 3 * n / 2 : 3 * capacity / 2;
  if (grown < length + n) grown = 3 * (length + n) / 2;
  if (grown < 1) grown = 1;
  char* block = (char*)KQ_ALLOC((size_t)grown);
  if (text) {
    memcpy(block, text, (size_t)capacity);
    KQ_FREE(text);
  }
  text = block;
  capacity = grown;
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
