// A growable text. A zeroed builder is empty and owns nothing; Free releases the block.
#pragma once
#include <cstdint>

struct RValue;

struct StringBuilder {
  char* text;        // tracked block, or null
  int32_t capacity;  // bytes
  int32_t length;    // bytes without the terminator

  // Room for n more bytes; returns text + length. The caller copies its bytes and raises length itself.
  // Grows by half (1.5 x n for an empty builder, 1.5 x (length + n) when half is not enough).
  char* Reserve(int32_t n);
  void Append(const char* s);  // a null text is ignored
  void AppendInt(int32_t v);
  void AppendValue(const RValue* v);
  void Free();
  const char* Text() const { return text ? text : ""; }
};
