/*
 * Implements a growable byte buffer with one cursor shared by reads and writes, and holds the
 * pointer to a replacement resolver of save file names. Items are packed without padding or type
 * tags, so a reader must ask for matching types in the order they were written. To read back what
 * was just written, the caller first moves the cursor with Seek.
 */
#include "world/save_buffer.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "core/ref_string.h"
#include "core/value.h"

// ---------------------------------------------------------------------------------------------
// CSaveBuffer

CSaveBuffer::CSaveBuffer(const uint8_t* bytes, size_t n) {
  if (n && Reserve(n)) {
    memcpy(data, bytes, n);
    size = n;
  }
}

CSaveBuffer::~CSaveBuffer() { KQ_FREE(data); }

bool CSaveBuffer::Reserve(size_t more) {
  // Room is counted from the cursor, not from size, so overwriting earlier bytes needs no growth.
  // Otherwise the capacity grows by half at a time from 256: a need of 258 bytes gives 384. The
  // block may move, so pointers from Data() do not outlast a growing write.
  if (position + more <= capacity) return true;
  size_t want = capacity ? capacity : 256;
  while (want < position + more) want += want / 2;
  data = static_cast<uint8_t*>(KQ_REALLOC(data, want));
  capacity = want;
  return data != nullptr;
}

// Numbers as a byte buffer stores them: integers through a 64-bit truncation that wraps into the
// width, so that a u32 colour and a negative s32 both keep their bits; NaN gives 0.
static int64_t ItemInteger(const RValue* v) {
  switch (ValueKind(v)) {
    case VALUE_INT32: return v->v32;
    case VALUE_INT64: return v->v64;
    default: {
      double d = ValueToReal(v);
      if (!std::isfinite(d)) return 0;
      // The limits sit just inside the int64 range of about 9.22e18, since casting a double beyond
      // that range is undefined in C++.
      if (d >= 9.2e18 || d <= -9.2e18) return 0;
      return (int64_t)d;
    }
  }
}

int32_t CSaveBuffer::Write(int32_t type, RValue* value) {
  uint8_t bytes[8];
  size_t n = 0;
  switch (type) {
    case SAVE_ITEM_U8:
    case SAVE_ITEM_S8:
    case SAVE_ITEM_BOOL:
      // Only the low byte is kept: 300 becomes 44, and -1 becomes 255, which Read turns back into
      // -1 for s8.
      bytes[0] = (uint8_t)ItemInteger(value);
      n = 1;
      break;
    case SAVE_ITEM_U16:
    case SAVE_ITEM_S16: {
      uint16_t u = (uint16_t)ItemInteger(value);
      memcpy(bytes, &u, 2);
      n = 2;
      break;
    }
    case SAVE_ITEM_U32:
    case SAVE_ITEM_S32: {
      uint32_t u = (uint32_t)ItemInteger(value);
      memcpy(bytes, &u, 4);
      n = 4;
      break;
    }
    case SAVE_ITEM_F32: {
      float f = (float)ValueToReal(value);
      memcpy(bytes, &f, 4);
      n = 4;
      break;
    }
    case SAVE_ITEM_F64: {
      double d = ValueToReal(value);
      memcpy(bytes, &d, 8);
      n = 8;
      break;
    }
    case SAVE_ITEM_U64: {
      uint64_t u = (uint64_t)ItemInteger(value);
      memcpy(bytes, &u, 8);
      n = 8;
      break;
    }
    case SAVE_ITEM_STRING: {
      const char* text = ValueGetString(value);
      if (!text) text = "";
      // The zero byte is stored too, because Read finds the end of the text by it: "ab" takes 3
      // bytes.
      size_t len = strlen(text) + 1;
      if (!Reserve(len)) return -1;
      memcpy(data + position, text, len);
      position += len;
      if (position > size) size = position;
      return 0;
    }
    default: return -1;
  }
  if (!Reserve(n)) return -1;
  memcpy(data + position, bytes, n);
  position += n;
  // The size grows only when the cursor passes the old end, so rewriting a field in the middle
  // keeps the bytes after it.
  if (position > size) size = position;
  return 0;
}

int32_t CSaveBuffer::Read(int32_t type, RValue* out) {
  // The cursor moves only after an item's length check, so a failed read leaves it where it was.
  const uint8_t* p = data + position;
  size_t left = Remaining();
  switch (type) {
    case SAVE_ITEM_U8:
    case SAVE_ITEM_S8:
    case SAVE_ITEM_BOOL:
      if (left < 1) return -1;
      position += 1;
      if (type == SAVE_ITEM_U8)
        ValueMakeReal(out, p[0]);
      else if (type == SAVE_ITEM_S8)
        ValueMakeInt32(out, (int8_t)p[0]);
      else
        ValueMakeInt32(out, p[0] != 0);
      return 0;
    case SAVE_ITEM_U16:
    case SAVE_ITEM_S16: {
      if (left < 2) return -1;
      uint16_t u;
      memcpy(&u, p, 2);
      position += 2;
      if (type == SAVE_ITEM_U16)
        ValueMakeReal(out, u);
      else
        ValueMakeInt32(out, (int16_t)u);
      return 0;
    }
    case SAVE_ITEM_U32:
    case SAVE_ITEM_S32: {
      if (left < 4) return -1;
      uint32_t u;
      memcpy(&u, p, 4);
      position += 4;
      // As an int32, a value from 2147483648 up would turn negative, so u32 goes out as a real.
      if (type == SAVE_ITEM_U32)
        ValueMakeReal(out, u);
      else
        ValueMakeInt32(out, (int32_t)u);
      return 0;
    }
    case SAVE_ITEM_F32: {
      if (left < 4) return -1;
      float f;
      memcpy(&f, p, 4);
      position += 4;
      ValueMakeReal(out, f);
      return 0;
    }
    case SAVE_ITEM_F64: {
      if (left < 8) return -1;
      double d;
      memcpy(&d, p, 8);
      position += 8;
      ValueMakeReal(out, d);
      return 0;
    }
    case SAVE_ITEM_U64: {
      if (left < 8) return -1;
      int64_t n;
      memcpy(&n, p, 8);
      position += 8;
      ValueMakeInt64(out, n);
      return 0;
    }
    case SAVE_ITEM_STRING: {
      const void* end = left ? memchr(p, 0, left) : nullptr;
      if (!end) return -1;
      size_t len = (size_t)((const uint8_t*)end - p);
      if (len > 0x7FFFFFFF) return -1;
      out->kind = VALUE_UNDEFINED;
      out->str = new RefString((const char*)p, (int32_t)len);
      out->flags = 0;
      // Set last, so the value is not marked as a string before its text exists.
      out->kind = VALUE_STRING;
      position += len + 1;
      return 0;
    }
    default: return -1;
  }
}

// ---------------------------------------------------------------------------------------------
// The path rules' replacement

static GameSavePathResolver s_resolver;

void GameSave_SetPathResolver(GameSavePathResolver resolver) { s_resolver = resolver; }
GameSavePathResolver GameSave_PathResolver() { return s_resolver; }
