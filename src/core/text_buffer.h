// TextBuffer: a printf-style text accumulator for stack traces and system reports.
// The text lives on the general heap (not the tracking allocator) so that it can be used while
// reporting on the allocator itself. A buffer that holds text keeps it zero-terminated.
#pragma once
#include <cstdarg>
#include <cstdint>

struct TextBuffer {
  char* text = nullptr;
  int32_t capacity = 0;  // bytes allocated
  int32_t length = 0;    // bytes in use, terminator not counted

  void Free();
  // Grows by half again, or to half again past length + needed when that is more.
  void Grow(int32_t needed);
  int32_t VPrintf(const char* format, va_list args);
  int32_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int32_t Append(const char* s);
};
