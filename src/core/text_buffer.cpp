/*
 * Text is added at the end of a malloc'd block that grows on demand. Append and VPrintf compare
 * what they need with the room left, and Grow picks a new size for TextBufferResize to move the
 * contents into. With no block the room works out as -1, so even an empty string allocates one;
 * Free returns the buffer to that state for reuse.
 */
#include "core/text_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void TextBuffer::Free() {
  if (text) {
    free(text);
    text = nullptr;
    capacity = 0;
    length = 0;
  }
}

// newCapacity must not be below the old capacity, because the whole old block is copied, not just
// length bytes.
static void TextBufferResize(TextBuffer* b, int64_t newCapacity) {
  char* block = static_cast<char*>(malloc(static_cast<size_t>(newCapacity)));
  if (!block) abort();  // the general heap is gone: nothing sensible is left to report with
  if (b->text) {
    memcpy(block, b->text, static_cast<size_t>(b->capacity));
    free(b->text);
  } else {
    block[0] = 0;
  }
  b->text = block;
  b->capacity = static_cast<int32_t>(newCapacity);
}

void TextBuffer::Grow(int32_t needed) {
  int64_t base = capacity ? capacity : needed;
  int64_t c = base * 3 / 2;
  // With capacity 16, length 10 and needed 20, 24 falls short of 30, so c becomes 45.
  if (c < static_cast<int64_t>(length) + needed) c = (static_cast<int64_t>(length) + needed) * 3 / 2;
  // Half again of a one-byte request is still one byte; the terminator needs its own.
  if (c < static_cast<int64_t>(length) + needed + 1) c = static_cast<int64_t>(length) + needed + 1;
  TextBufferResize(this, c);
}

int32_t TextBuffer::VPrintf(const char* format, va_list args) {
  int32_t n = static_cast<int32_t>(strlen(format));
  int32_t want = n > 16 ? n : 16;
  if (want > capacity - length - 1) Grow(want);
  text[length] = 0;
  for (;;) {
    int32_t room = capacity - length - 1;
    va_list copy;
    // vsnprintf uses up its va_list, so each try needs a fresh copy of args.
    va_copy(copy, args);
    int r = vsnprintf(text + length, static_cast<size_t>(room) + 1, format, copy);
    va_end(copy);
    if (r >= 0 && r <= room) {
      length += r;
      text[length] = 0;
      return length;
    }
    // length has not moved, so the next try overwrites the cut-off output.
    int64_t extra = static_cast<int64_t>(n > 32 ? n : 32) * 3 / 2 + capacity;
    if (r > 0 && extra < r + 1) extra = static_cast<int64_t>(r) + 1;  // one retry is enough
    int64_t c = (capacity ? capacity : extra) * 3 / 2;
    if (c < length + extra) c = (length + extra) * 3 / 2;
    if (r < 0 && c > (1 << 30)) abort();  // a format the C library cannot print at all
    TextBufferResize(this, c);
  }
}

int32_t TextBuffer::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t r = VPrintf(format, args);
  va_end(args);
  return r;
}

int32_t TextBuffer::Append(const char* s) {
  if (!s) return length;
  int32_t n = static_cast<int32_t>(strlen(s));
  if (n > capacity - length - 1) Grow(n);
  memcpy(text + length, s, static_cast<size_t>(n) + 1);
  length += n;
  return length;
}
