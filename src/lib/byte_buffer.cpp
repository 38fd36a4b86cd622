/*
 * Stores typed values in a block of memory and gets them back, at a moving position or at a given
 * offset. Base-class Write and Read first let AlignStep settle the position; BufferPattern then
 * turns an argument into little-endian bytes, and DecodeFixed turns bytes back into a value. Load,
 * Base64Decode and Copy end in CopyRange, which holds the rules for clamping, wrapping and
 * growing. These paths share position, usedSize and alignBase. Resize replaces the block, so a
 * data pointer must be fetched again after anything that may grow the buffer. The fast overrides
 * handle single bytes without alignment or used size.
 */
#include "lib/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/arg_readers.h"
#include "core/base64.h"
#include "core/digest.h"
#include "lib/save_area.h"

// The 0 for text types and unknown types doubles as a "no fixed size" test in Peek and Read.
int32_t Buffer_TypeSize(int32_t type) {
  switch (type) {
    case buffer_u8:
    case buffer_s8:
    case buffer_bool: return 1;
    case buffer_u16:
    case buffer_s16:
    case buffer_f16: return 2;
    case buffer_u32:
    case buffer_s32:
    case buffer_f32: return 4;
    case buffer_f64:
    case buffer_u64: return 8;
    default: return 0;
  }
}

// Doubles from 1, so 3 becomes 4, anything below 1 becomes 1 and anything above 1024 stops at
// 1024. The masks with alignment - 1 elsewhere work only because the result is a power of two.
static int32_t RoundAlignment(int32_t a) {
  int32_t r = 1;
  while (r < a && r < 1024) r <<= 1;
  return r;
}

// The remainder of % takes the sign of a, so negative results are lifted into 0..m-1: Mod(-1, 8)
// is 7. m must be above 0, which callers ensure by checking the size first.
static int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// A block of size + alignment zeroed bytes and its aligned data pointer; false when refused.
static bool AllocBlock(int64_t size, int32_t alignment, uint8_t** block, uint8_t** data) {
  // This is the cap that the constructors and Resize rely on; a refusal leaves both output
  // pointers untouched.
  if (size < 0 || size > BUFFER_MAX_SIZE) return false;
  uint8_t* b = static_cast<uint8_t*>(calloc(size_t(size) + size_t(alignment), 1));
  if (!b) return false;
  uintptr_t p = reinterpret_cast<uintptr_t>(b);
  // Rounds the address up to a multiple of the alignment: 0x1009 with alignment 16 becomes 0x1010.
  // That skips at most alignment - 1 bytes, which the extra alignment bytes in the request cover.
  // The original address is kept as block because free needs it.
  p = (p + uintptr_t(alignment) - 1) & ~uintptr_t(alignment - 1);
  *block = b;
  *data = reinterpret_cast<uint8_t*>(p);
  return true;
}

// When the block is refused, size, block and data keep their defaults of 0 and null, so the buffer
// is empty but still usable and can be destroyed normally.
IBuffer::IBuffer(int64_t sz, int32_t k, int32_t align) {
  // The scratch value has to be valid from the start, because the destructor and the convenience
  // writers release it before putting anything else in it.
  ValueMakeReal(&scratch, 0);
  alignment = RoundAlignment(align);
  kind = k;
  if (AllocBlock(sz, alignment, &block, &data)) {
    size = sz;
    usedSize = sz;
  }
}

// The memory is taken at the address given: block and data are the same pointer, and the alignment
// governs positions, not the address. Null memory or a negative size gives an empty buffer.
IBuffer::IBuffer(void* memory, int64_t sz, int32_t k, int32_t align, bool owns) {
  ValueMakeReal(&scratch, 0);
  alignment = RoundAlignment(align);
  kind = k;
  block = data = static_cast<uint8_t*>(memory);
  size = memory && sz > 0 ? sz : 0;
  usedSize = size;
  ownsMemory = owns;
}

IBuffer::IBuffer() { ValueMakeReal(&scratch, 0); }

IBuffer::~IBuffer() {
  ValueRelease(&scratch);
  // Frees block, not data, since data may lie some bytes inside the allocation.
  if (ownsMemory) free(block);
}

// Moves the position up to the next aligned place, counted in the whole stream when the buffer
// wraps. alignBase is the stream offset of byte 0, modulo the alignment. With size 10, alignment 4
// and position 9, the position goes to 12, then wraps to 2 with alignBase 2; a second call leaves
// it at 2, because 2 + 2 is already a multiple of 4.
void IBuffer::AlignStep() {
  if (alignment > 1)
    position = ((position + alignBase + alignment - 1) & ~int64_t(alignment - 1)) - alignBase;
  // The size test matters: with size 0 the loop below would not end.
  if (kind == buffer_wrap && size > 0) {
    while (position >= size) {
      alignBase = int32_t((alignBase + size) % alignment);
      position -= size;
    }
  }
}

// Only ever raises the mark, apart from the cut to size, so callers may pass an end beyond the
// buffer, as Poke does when its range wraps.
void IBuffer::NoteUsed(int64_t end) {
  if (end > usedSize) usedSize = end;
  if (usedSize > size) usedSize = size;
}

// ---- value conversion ----------------------------------------------------------------------------

namespace {

// The bytes of one value of a fixed-size type; false for f16 and types outside the table.
bool EncodeFixed(int32_t type, const RValue* v, int32_t at, uint8_t out[8]) {
  uint64_t bits = 0;
  switch (type) {
    case buffer_u8:
    case buffer_s8:
    case buffer_s16:
    case buffer_s32: bits = uint32_t(ArgInt32(v, at)); break;
    case buffer_u16:
    case buffer_u32: bits = ArgUInt32(v, at); break;
    case buffer_f32: {
      float f = ArgFloat(v, at);
      uint32_t u;
      // Copying the bytes takes the bit pattern of the float without breaking the aliasing rules,
      // which a pointer cast would do.
      memcpy(&u, &f, 4);
      bits = u;
      break;
    }
    case buffer_f64: {
      double d = ArgReal(v, at);
      memcpy(&bits, &d, 8);
      break;
    }
    case buffer_bool: bits = ArgBool(v, at) ? 1 : 0; break;
    case buffer_u64: bits = uint64_t(ArgInt64(v, at)); break;
    default: return false;
  }
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
  return true;
}

// Joins the bytes low one first, then picks the value type whose range fits. The narrow signed
// casts extend the sign, so the byte FE is 254 as u8 and -2 as s8.
void DecodeFixed(int32_t type, const uint8_t* b, RValue* out) {
  uint64_t bits = 0;
  int32_t n = Buffer_TypeSize(type);
  for (int i = 0; i < n; ++i) bits |= uint64_t(b[i]) << (8 * i);
  switch (type) {
    case buffer_u8:
    case buffer_bool: ValueMakeInt32(out, int32_t(bits & 0xFF)); break;
    case buffer_s8: ValueMakeInt32(out, int8_t(bits)); break;
    case buffer_u16: ValueMakeInt32(out, int32_t(bits & 0xFFFF)); break;
    case buffer_s16: ValueMakeInt32(out, int16_t(bits)); break;
    // Goes out as a 64-bit integer because values from 2147483648 up would turn negative in an
    // int32.
    case buffer_u32: ValueMakeInt64(out, int64_t(uint32_t(bits))); break;
    case buffer_s32: ValueMakeInt32(out, int32_t(uint32_t(bits))); break;
    case buffer_f32: {
      uint32_t u = uint32_t(bits);
      float f;
      memcpy(&f, &u, 4);
      ValueMakeReal(out, f);
      break;
    }
    case buffer_f64: {
      double d;
      memcpy(&d, &bits, 8);
      ValueMakeReal(out, d);
      break;
    }
    case buffer_u64: ValueMakeInt64(out, int64_t(bits)); break;
    default: ValueMakeReal(out, 0); break;
  }
}

}  // namespace

// bytes points into this object's own text or tmp, so the pattern must stay in place and alive
// while bytes is in use; a plain copy would still point at the first object.
bool BufferPattern::Make(int32_t type, const RValue* values, int32_t at) {
  if (type == buffer_string || type == buffer_text) {
    text = ArgString(values, at);
    if (text.IsNull()) return false;
    bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    // Counts bytes, not characters. "abc" takes 4 bytes as buffer_string, with its zero byte, and
    // 3 as buffer_text, which may therefore have length 0.
    n = int64_t(strlen(text.c_str())) + (type == buffer_string ? 1 : 0);
    return true;
  }
  if (!EncodeFixed(type, values, at, tmp)) return false;
  bytes = tmp;
  n = Buffer_TypeSize(type);
  return true;
}

// ---- Write / Read ----------------------------------------------------------------------------------

int32_t IBuffer::Write(int32_t type, RValue* value) { return WriteArgument(type, value, 0); }

// Write forwards here with index 0, so an override of this method changes both ways of writing.
// The position is aligned before the checks and stays aligned even when the write is then refused.
int32_t IBuffer::WriteArgument(int32_t type, RValue* values, int32_t at) {
  AlignStep();
  // After AlignStep a wrapping buffer can meet this test only when its size is 0, so the wrap loop
  // below has at least one byte to write to.
  if (position >= size && kind != buffer_grow) return BUFFER_NO_ROOM;
  if (type < 1 || type > 13 || type == buffer_f16) return BUFFER_BAD_TYPE;
  BufferPattern p;
  if (!p.Make(type, values, at)) return BUFFER_BAD_TYPE;
  int64_t n = p.n;
  if (position + n > size) {
    if (kind == buffer_grow) {
      int64_t need = position + n;
      if (need > BUFFER_MAX_SIZE) return BUFFER_NO_ROOM;
      // Doubling keeps the number of reallocations low over many small writes. With size 6,
      // position 5 and a 4-byte value, need is 9 and the size becomes 12. An empty buffer starts
      // from 1, as 0 would never grow.
      int64_t grown = size > 0 ? size : 1;
      while (grown < need) grown *= 2;
      // Doubling can overshoot the cap, but need was checked against it above, so the cut size
      // still holds the value.
      if (grown > BUFFER_MAX_SIZE) grown = BUFFER_MAX_SIZE;
      Resize(grown);
      // Resize reports failure by leaving the size as it was, so the size itself has to be tested.
      if (size < need) return BUFFER_NO_ROOM;
    } else if (kind != buffer_wrap) {
      return BUFFER_NO_ROOM;
    }
  }
  if (kind == buffer_wrap) {
    // Goes byte by byte because a value may straddle the end. Each passage through the end moves
    // alignBase on by the size and marks the whole buffer as used.
    for (int64_t i = 0; i < n; ++i) {
      data[position++] = p.bytes[i];
      if (position >= size) {
        position = 0;
        alignBase = int32_t((alignBase + size) % alignment);
        usedSize = size;
      }
    }
  } else {
    memcpy(data + position, p.bytes, size_t(n));
    position += n;
  }
  NoteUsed(position);
  return BUFFER_OK;
}

// out gets the number 0 first, so it holds a valid value on every return. A read past the data
// reports itself twice: -3 in out and BUFFER_BAD_TYPE as the result.
int32_t IBuffer::Read(int32_t type, RValue* out) {
  ValueMakeReal(out, 0);
  AlignStep();
  if (position >= size) {
    ValueMakeReal(out, BUFFER_READ_PAST);
    return BUFFER_BAD_TYPE;
  }
  if (type == buffer_string || type == buffer_text) {
    // A text is searched for up to the used size, not the capacity. It ends at the first zero
    // byte, or at the used size if there is none.
    int64_t limit = usedSize - position;
    int64_t length = 0;
    if (limit > 0) {
      const void* zero = memchr(data + position, 0, size_t(limit));
      length = zero ? static_cast<const uint8_t*>(zero) - (data + position) : limit;
    }
    std::string text(reinterpret_cast<const char*>(data + position), size_t(length > 0 ? length : 0));
    ValueMakeString(out, text.c_str());
    // The extra 1 steps over the zero byte: "ab" read at position 4 leaves the position at 7.
    position += length + 1;
    return BUFFER_OK;
  }
  int64_t n = Buffer_TypeSize(type);
  if (type < 1 || type > 12 || n == 0) return BUFFER_BAD_TYPE;
  // A value that would cross the end is refused with the position left where AlignStep put it; a
  // wrapping buffer takes the rest from its start instead.
  if (position + n > size && kind != buffer_wrap) {
    ValueMakeReal(out, BUFFER_READ_PAST);
    return BUFFER_BAD_TYPE;
  }
  uint8_t tmp[8];
  if (kind == buffer_wrap) {
    for (int64_t i = 0; i < n; ++i) {
      tmp[i] = data[position++];
      if (position >= size) {
        position = 0;
        alignBase = int32_t((alignBase + size) % alignment);
      }
    }
  } else {
    memcpy(tmp, data + position, size_t(n));
    position += n;
  }
  // f16 has a size but no decoder, so its two bytes are stepped over and out stays 0.
  if (type == buffer_f16) return BUFFER_BAD_TYPE;
  DecodeFixed(type, tmp, out);
  return BUFFER_OK;
}

// ---- Peek / Poke / Seek ------------------------------------------------------------------------------

void IBuffer::Peek(int64_t offset, int32_t type, RValue* out) {
  // Text types have size 0 and leave here with the number 0, as does anything out of range; the
  // caller gets no separate sign of failure.
  ValueMakeReal(out, 0);
  int64_t n = Buffer_TypeSize(type);
  if (offset < 0 || n == 0 || type == buffer_f16 || size <= 0) return;
  uint8_t tmp[8];
  if (kind == buffer_wrap) {
    offset = Mod(offset, size);
    for (int64_t i = 0; i < n; ++i) tmp[i] = data[(offset + i) % size];
  } else {
    // Written as a subtraction so that a huge offset cannot overflow, as offset + n could. It also
    // refuses a value larger than the whole buffer, since size - n is then negative.
    if (offset > size - n) return;
    memcpy(tmp, data + offset, size_t(n));
  }
  DecodeFixed(type, tmp, out);
}

// Refusals are silent. In a wrapping buffer of size 8, a 4-byte value at offset 6 lands in bytes
// 6, 7, 0 and 1, and NoteUsed cuts the end 10 down to 8.
void IBuffer::Poke(int64_t offset, int32_t type, RValue* values, int32_t at) {
  if (offset < 0 || type < 1 || type > 13 || type == buffer_f16 || size <= 0) return;
  BufferPattern p;
  if (!p.Make(type, values, at)) return;
  int64_t n = p.n;
  if (kind == buffer_wrap) {
    offset = Mod(offset, size);
    if (n > size) n = size;  // a text longer than the buffer would only overwrite itself
    for (int64_t i = 0; i < n; ++i) data[(offset + i) % size] = p.bytes[i];
  } else {
    if (offset > size - n) return;
    memcpy(data + offset, p.bytes, size_t(n));
  }
  NoteUsed(offset + n);
}

// For the start and the end, a negative offset counts as 0. The end form counts backwards, so
// offset 3 in a buffer of 10 gives position 7, and an offset beyond the size gives 0.
int64_t IBuffer::Seek(int32_t base, int64_t offset) {
  switch (base) {
    case buffer_seek_start:
      position = offset > 0 ? offset : 0;
      // An absolute seek starts a new stream, so alignment is counted from byte 0 again.
      alignBase = 0;
      break;
    case buffer_seek_end: {
      int64_t back = offset > 0 ? offset : 0;
      position = size - (back < size ? back : size);
      alignBase = 0;
      break;
    }
    case buffer_seek_relative:
      position += offset;
      if (kind == buffer_wrap && size > 0) {
        // Whole turns change the base by the same amount each; only the count matters.
        if (position < 0) {
          // Turns is the rounded-up number of sizes needed to get back to 0 or above, and step is
          // minus the size modulo the alignment. With size 10, alignment 4 and alignBase 0, a
          // position of -2 takes 1 turn: step is 2, alignBase becomes 2 and the position 8.
          int64_t turns = (-position + size - 1) / size;
          int64_t step = (alignment - size % alignment) % alignment;
          alignBase = int32_t((alignBase + (turns % alignment) * step) % alignment);
          position += turns * size;
        } else if (position >= size) {
          int64_t turns = position / size;
          // Reducing both factors by the alignment first keeps the product small. With size 10 and
          // alignment 4, position 23 is 2 turns: alignBase moves on by 2 * 2 = 4, which is 0
          // modulo 4, and the position becomes 3.
          alignBase = int32_t((alignBase + (turns % alignment) * (size % alignment)) % alignment);
          position -= turns * size;
        }
      } else if (position < 0) {
        position = 0;
      }
      break;
    default: break;
  }
  // Past the end is allowed (the next write grows or fails) but kept far from overflow.
  if (position > (int64_t(1) << 40)) position = int64_t(1) << 40;
  return position;
}

// ---- Resize ------------------------------------------------------------------------------------------

int64_t IBuffer::Resize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  uint8_t *nb, *nd;
  // The new block is made before the old one is touched, so a refusal leaves contents, size and
  // position as they were.
  if (!AllocBlock(newSize, alignment, &nb, &nd)) return usedSize;
  int64_t keep = size < newSize ? size : newSize;
  // Bytes beyond the old size are already zero from the allocation.
  if (keep > 0) memcpy(nd, data, size_t(keep));
  // Memory that belongs to the creator is left alone; from here on the buffer works in its own
  // block, hence ownsMemory is set below.
  if (ownsMemory) free(block);
  block = nb;
  data = nd;
  ownsMemory = true;
  size = newSize;
  if (position >= newSize) {
    position = 0;
    alignBase = 0;
  }
  // After a seek past the used data, the skipped bytes count as used once the buffer is resized.
  if (position > usedSize) usedSize = position;
  if (usedSize > newSize) usedSize = newSize;
  return usedSize;
}

// ---- range copies --------------------------------------------------------------------------------------

// The shared range rules; dest null means a plain block of destSize bytes at destData.
static int64_t CopyRange(IBuffer* dest, uint8_t* destData, int64_t destSize, const uint8_t* source,
                         int64_t sourceSize, int64_t srcOffset, int64_t count, int64_t dstOffset, bool grow,
                         bool wrapDest, bool wrapSource, void (*used)(IBuffer*, int64_t),
                         int64_t (*resize)(IBuffer*, int64_t), uint8_t* (*dataOf)(IBuffer*)) {
  // Arguments are settled side by side: first the source range, then the destination range, and
  // then one move or a loop of chunks. A negative count means the whole source.
  if (!source || sourceSize < 1) return -1;
  if (count < 0) count = sourceSize;
  bool sourceWraps = false;
  if (wrapSource) {
    // A wrapping source takes any offset, so -2 in a source of 8 bytes starts at 6, and count may
    // exceed the source size, which repeats it.
    srcOffset = Mod(srcOffset, sourceSize);
    if (srcOffset + count > sourceSize) sourceWraps = true;
  } else {
    if (srcOffset < 0) srcOffset = 0;
    // An offset beyond a plain source is pulled back to its last byte, and the count is cut to
    // what is left: count 10 from offset 6 of 8 bytes copies 2.
    if (srcOffset > sourceSize - 1) srcOffset = sourceSize - 1;
    if (count > sourceSize - srcOffset) count = sourceSize - srcOffset;
  }
  bool destWraps = false;
  if (grow && dest) {
    if (dstOffset < 0) dstOffset = 0;
    if (count + dstOffset > destSize) {
      // Grows to exactly the end of the range, without the doubling that WriteArgument uses.
      if (count + dstOffset > BUFFER_MAX_SIZE) return -1;
      resize(dest, count + dstOffset);
      // Resize has freed the old block, so the pointer and size taken before the call are out of
      // date.
      destData = dataOf(dest);
      destSize = dest->Size();
      if (count + dstOffset > destSize) return -1;
    }
  } else {
    if (destSize < 1) return -1;
    if (wrapDest) {
      dstOffset = Mod(dstOffset, destSize);
      if (dstOffset + count > destSize) destWraps = true;
    } else {
      if (dstOffset < 0) dstOffset = 0;
      if (dstOffset >= destSize) return -1;
      if (count > destSize - dstOffset) count = destSize - dstOffset;
    }
  }
  if (count <= 0) return dstOffset;
  if (!sourceWraps && !destWraps) {
    // memmove rather than memcpy, because both ranges may lie in the same block.
    memmove(destData + dstOffset, source + srcOffset, size_t(count));
    if (dest) used(dest, dstOffset + count);
    return dstOffset + count;
  }
  // A wrapping range goes round at most once per side per pass; the total is bounded by count,
  // which a wrapping side never lets exceed what the caller asked for.
  int64_t remaining = count;
  // Each chunk stops at whichever end comes first. A wrapping source of 4 bytes, read from offset
  // 3 for count 6 into a large destination, goes in chunks of 1, 4 and 1. Both offsets return to 0
  // on reaching their end, so the value returned is a wrapped offset.
  while (remaining > 0) {
    int64_t chunk = remaining;
    if (chunk > destSize - dstOffset) chunk = destSize - dstOffset;
    if (chunk > sourceSize - srcOffset) chunk = sourceSize - srcOffset;
    memmove(destData + dstOffset, source + srcOffset, size_t(chunk));
    if (dest) used(dest, dstOffset + chunk);
    remaining -= chunk;
    dstOffset = (dstOffset + chunk) % destSize;
    srcOffset = (srcOffset + chunk) % sourceSize;
  }
  return dstOffset;
}

namespace Access {
// These give CopyRange plain function pointers to the buffer's members, so that the same rules can
// also run on a bare block.
void Used(IBuffer* b, int64_t end) { b->NoteUsed(end); }
int64_t Grow(IBuffer* b, int64_t n) { return b->Resize(n); }
uint8_t* DataOf(IBuffer* b) { return b->Data(); }
}  // namespace Access

int64_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int64_t sourceSize, int64_t srcOffset,
                          int64_t count, int64_t dstOffset, bool grow, bool wrapDest, bool wrapSource) {
  if (!dest) return -1;
  // A count past the cap on a wrapping side would only go round again and again.
  if (count > BUFFER_MAX_SIZE) count = BUFFER_MAX_SIZE;
  return CopyRange(dest, dest->data, dest->size, source, sourceSize, srcOffset, count, dstOffset, grow,
                   wrapDest, wrapSource, Access::Used, Access::Grow, Access::DataOf);
}

int64_t Buffer_CopyRaw(uint8_t* dest, int64_t destSize, const uint8_t* source, int64_t sourceSize,
                       int64_t srcOffset, int64_t count, int64_t dstOffset, bool wrapDest, bool wrapSource) {
  if (!dest) return -1;
  if (count > BUFFER_MAX_SIZE) count = BUFFER_MAX_SIZE;
  // With dest null and grow false, CopyRange reaches none of the three callbacks, so they can be
  // null.
  return CopyRange(nullptr, dest, destSize, source, sourceSize, srcOffset, count, dstOffset, false, wrapDest,
                   wrapSource, nullptr, nullptr, nullptr);
}

bool IBuffer::CopyIn(const uint8_t* source, int64_t sourceSize, int64_t srcOffset, int64_t count,
                     int64_t dstOffset) {
  if (!source) return false;
  // An empty buffer of any kind may grow here, so the first copy gives a fixed buffer its size.
  // The end offset or -1 from the copy is not passed on.
  Buffer_CopyMemory(this, source, sourceSize, srcOffset, count, dstOffset, kind == buffer_grow || size == 0,
                    kind == buffer_wrap, false);
  return true;
}

int64_t IBuffer::Copy(int64_t srcOffset, int64_t count, IBuffer* dest, int64_t dstOffset) {
  // A buffer cannot be its own destination: growing it would free the block the source pointer
  // refers to.
  if (!dest || dest == this) return -1;
  return Buffer_CopyMemory(dest, data, size, srcOffset, count, dstOffset,
                           dest->kind == buffer_grow || dest->size == 0, dest->kind == buffer_wrap,
                           kind == buffer_wrap);
}

// ---- Fill ----------------------------------------------------------------------------------------------

void IBuffer::Fill(int64_t offset, int64_t count, int32_t type, RValue* value, int64_t stride,
                   bool zeroGaps) {
  if (size <= 0 || type < 1 || type > 13 || type == buffer_f16) return;
  BufferPattern p;
  if (!p.Make(type, value, 0)) return;
  FillPattern(offset, count, p, stride, zeroGaps);
}

// r runs over the range from 0 to count, and the byte it stands for is offset + r, taken round the
// end by the at helper. A value that does not fit whole in what is left is not written; the rest
// is treated as a gap.
void IBuffer::FillPattern(int64_t offset, int64_t count, const BufferPattern& p, int64_t stride,
                          bool zeroGaps) {
  if (size <= 0) return;
  int64_t n = p.n;
  if (count < 0) count = size;
  if (kind == buffer_wrap) {
    offset = Mod(offset, size);
    if (count > size) count = size;  // further turns would write the same bytes again
  } else {
    if (offset < 0 || offset >= size) return;
    if (count > size - offset) count = size - offset;
  }
  // A value longer than the stride keeps only its first bytes, so that each one ends before the
  // next begins.
  if (stride > 0 && n > stride) n = stride;
  auto at = [&](int64_t r) -> uint8_t& { return data[(offset + r) % size]; };
  auto gap = [&](int64_t from, int64_t to) {
    if (zeroGaps)
      for (int64_t r = from; r < to; ++r) at(r) = 0;
  };
  int64_t r = 0;
  if (stride <= 0) {
    int64_t a = alignment;
    // With alignment 4 and offset 1 the first value goes to byte 4, so first is 3. After a
    // one-byte value there, offset + r is 5 and the next multiple is 8. Positions here are counted
    // from byte 0 of the buffer, without alignBase.
    int64_t first = Mod(-(offset), a);  // distance to the first multiple of the alignment
    if (first > count) first = count;
    gap(0, first);
    r = first;
    while (r < count) {
      if (r + n > count) {
        gap(r, count);
        r = count;
        break;
      }
      for (int64_t i = 0; i < n; ++i) at(r + i) = p.bytes[i];
      r += n;
      int64_t next = r + Mod(-(offset + r), a);
      if (n == 0 && next == r) next = r + a;  // an empty text takes no room: the next value starts a step on
      if (next > count) next = count;
      gap(r, next);
      r = next;
    }
  } else {
    while (r < count) {
      if (r + n > count) {
        gap(r, count);
        break;
      }
      for (int64_t i = 0; i < n; ++i) at(r + i) = p.bytes[i];
      // With stride 4, count 10 and a 4-byte value, values go to 0 and 4; at 8 only two bytes are
      // left, which become a gap.
      int64_t next = r + stride < count ? r + stride : count;
      gap(r + n, next);
      r = next;
    }
  }
  // A range that passed the end has touched the last byte, so the whole buffer counts as used.
  if (offset + count > size)
    usedSize = size;
  else
    NoteUsed(offset + count);
}

// ---- files, text forms, digests ------------------------------------------------------------------------

void IBuffer::ClampRange(int64_t* offset, int64_t* count) const {
  // Handled first because size - 1 would otherwise give an offset of -1.
  if (size <= 0) {
    *offset = 0;
    *count = 0;
    return;
  }
  if (*offset < 0) *offset = 0;
  if (*offset > size - 1) *offset = size - 1;
  // A negative count means up to the end. In a buffer of 10, offset 8 with count 5 becomes count
  // 2, and offset 20 has already become 9, leaving 1 byte.
  if (*count < 0 || *count > size - *offset) *count = size - *offset;
}

bool IBuffer::Save(const char* name, int64_t offset, int64_t count) {
  if (!name) return false;
  ClampRange(&offset, &count);
  // An empty range still writes a file, and passes a non-null pointer because data may be null in
  // an empty buffer.
  return LoadSave_WriteFile(name, count > 0 ? data + offset : reinterpret_cast<const uint8_t*>(""),
                            size_t(count));
}

bool IBuffer::Load(const char* name, int64_t srcOffset, int64_t count, int64_t dstOffset) {
  if (!name) return false;
  // Web addresses are refused before any lookup.
  if (strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0) return false;
  std::string bytes;
  bool read = false;
  // Save files are looked up before bundled ones, so a saved file takes the place of a bundled
  // file of the same name.
  if (LoadSave_SaveFileExists(name))
    read = LoadSave_ReadSaveFile(name, &bytes);
  else if (LoadSave_BundleFileExists(name))
    read = LoadSave_ReadBundleFile(name, &bytes);
  if (!read) return false;
  // An empty file counts as loaded and leaves the buffer unchanged; CopyRange would answer -1 for
  // an empty source.
  if (bytes.empty()) return true;
  return CopyIn(reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()), srcOffset, count,
                dstOffset);
}

void IBuffer::Base64Encode(RValue* result, int64_t offset, int64_t count) {
  ClampRange(&offset, &count);
  // Every 3 bytes, or part of 3, become 4 characters, plus one for the zero byte: 10 bytes need 4
  // * 4 + 1 = 17.
  std::string text(size_t((count + 2) / 3 * 4 + 1), '\0');
  if (count > 0) ::Base64Encode(data + offset, int32_t(count), &text[0]);
  ValueSetString(result, text.c_str());
}

bool IBuffer::Base64Decode(const char* text, int64_t dstOffset, int64_t count) {
  if (!text) return false;
  int64_t length = int64_t(strlen(text));
  // Four characters carry three bytes, and 4 more give slack for a length that is no multiple of
  // 4: 8 characters get a block of 10 bytes.
  int64_t blockSize = 3 * length / 4 + 4;
  if (blockSize > BUFFER_MAX_SIZE) return false;
  uint8_t* out = static_cast<uint8_t*>(calloc(size_t(blockSize), 1));
  if (!out) return false;
  ::Base64Decode(text, int32_t(blockSize), out, false);
  // The copy's source range is the whole block, whose bytes start as zero, not the decoded length;
  // count and dstOffset then follow the rules of CopyIn.
  CopyIn(out, blockSize, 0, count, dstOffset);
  free(out);
  return true;
}

// Hands the range to d in contiguous pieces; a digest fed piece by piece equals that of the joined
// bytes. In a wrapping buffer of 8, offset 6 with count 12 gives pieces of 2, 8 and 2. The size
// must be above 0, or Mod would divide by zero.
template <class Digest>
void IBuffer::DigestRange(Digest& d, int64_t offset, int64_t count) const {
  if (count < 0) count = size;
  if (kind == buffer_wrap) {
    offset = Mod(offset, size);
    while (count > 0) {
      int64_t chunk = size - offset < count ? size - offset : count;
      d(data + offset, chunk);
      count -= chunk;
      offset = 0;
    }
  } else {
    if (offset < 0) offset = 0;
    if (offset > size - 1) offset = size - 1;
    if (count > size - offset) count = size - offset;
    if (count > 0) d(data + offset, count);
  }
}

void IBuffer::MD5(RValue* result, int64_t offset, int64_t count) {
  // An empty buffer leaves result as the caller had it.
  if (size <= 0) return;
  MD5Context c;
  MD5_Init(&c);
  auto feed = [&](const uint8_t* p, int64_t n) { MD5_Update(&c, p, size_t(n)); };
  DigestRange(feed, offset, count);
  MD5_Final(&c);
  ValueSetString(result, MD5_Text(&c).c_str());
}

void IBuffer::SHA1(RValue* result, int64_t offset, int64_t count) {
  if (size <= 0) return;
  SHA1Context c;
  SHA1_Reset(&c);
  auto feed = [&](const uint8_t* p, int64_t n) { SHA1_Input(&c, p, size_t(n)); };
  DigestRange(feed, offset, count);
  SHA1_Result(&c);
  ValueSetString(result, SHA1_Text(&c).c_str());
}

// ---- convenience writers and raw bytes -------------------------------------------------------------------

int32_t IBuffer::WriteUInt32(int32_t v) {
  ValueRelease(&scratch);
  // The bits of v are read as unsigned, so -1 is written as 4294967295; a double holds every
  // 32-bit integer exactly.
  ValueMakeReal(&scratch, v < 0 ? double(v) + 4294967296.0 : double(v));
  return Write(buffer_u32, &scratch);
}

int32_t IBuffer::WriteInt32(int32_t v) {
  ValueRelease(&scratch);
  ValueMakeReal(&scratch, v);
  return Write(buffer_s32, &scratch);
}

int32_t IBuffer::WriteInt64(int64_t v) {
  ValueRelease(&scratch);
  // Kept as an integer, since a double is exact only up to 53 bits.
  ValueMakeInt64(&scratch, v);
  return Write(buffer_u64, &scratch);
}

int32_t IBuffer::WriteString(const char* text) {
  ValueRelease(&scratch);
  static const char kMissing[2] = {4, 0};
  ValueMakeString(&scratch, text ? text : kMissing);
  int32_t r = Write(buffer_string, &scratch);
  // Released straight after the write so that the scratch value does not hold on to the text until
  // the next use.
  ValueRelease(&scratch);
  ValueMakeReal(&scratch, 0);
  return r;
}

char* IBuffer::ReadString() {
  // Read overwrites its output without releasing it, so the old value must go first.
  ValueRelease(&scratch);
  Read(buffer_string, &scratch);
  const char* t = ValueGetString(&scratch);
  // The copy has to be made before the release below, because t belongs to the scratch value.
  char* copy = t ? strdup(t) : nullptr;
  ValueRelease(&scratch);
  ValueSetUndefined(&scratch);
  return copy;
}

int64_t IBuffer::WriteBytes(const void* source, int64_t elementSize, int64_t count) {
  // Dividing the cap by elementSize tests the product without forming it, so n cannot overflow and
  // is at most the cap.
  if (!source || elementSize < 1 || count < 1 || count > BUFFER_MAX_SIZE / elementSize) return 0;
  int64_t n = elementSize * count;
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (position < 0) position = 0;
  if (kind == buffer_grow) {
    if (position + n > BUFFER_MAX_SIZE) return 0;
    // Grows to the exact end. As n is at least 1, the position lies below the new size and Resize
    // keeps it.
    if (position + n > size) Resize(position + n);
    if (position + n > size) return 0;
  } else if (kind == buffer_wrap) {
    if (size < 1) return 0;
    position = Mod(position, size);
    if (n > size) {  // only the last size bytes survive a copy that goes round more than once
      src += n - size;
      // With size 4, position 1 and n 10, the first 6 bytes are skipped and the position becomes
      // 3. The last 4 are then stored, leaving the position at 3, the same as (1 + 10) % 4.
      position = (position + (n - size)) % size;
      n = size;
    }
    int64_t done = 0;
    while (done < n) {
      int64_t chunk = size - position < n - done ? size - position : n - done;
      memcpy(data + position, src + done, size_t(chunk));
      done += chunk;
      position = (position + chunk) % size;
      if (position == 0) usedSize = size;
    }
    NoteUsed(position);
    // Counts all bytes taken from the source, including those skipped above.
    return elementSize * count;
  } else {
    if (size < 1 || position >= size) return 0;
    // Unlike Write, this stores as much as fits, so the result may be less than asked and may end
    // inside an element.
    if (n > size - position) n = size - position;
  }
  memcpy(data + position, src, size_t(n));
  position += n;
  NoteUsed(position);
  return n;
}

// A wrapping buffer fills the whole request, repeating its contents if n exceeds the size, so
// destination needs room for elementSize * count bytes. Other kinds stop at the capacity, not at
// the used size.
int64_t IBuffer::ReadBytes(void* destination, int64_t elementSize, int64_t count) {
  if (!destination || elementSize < 1 || count < 1 || count > BUFFER_MAX_SIZE / elementSize || size < 1)
    return 0;
  int64_t n = elementSize * count;
  uint8_t* dst = static_cast<uint8_t*>(destination);
  if (kind == buffer_wrap) {
    position = Mod(position, size);
    int64_t done = 0;
    while (done < n) {
      int64_t chunk = size - position < n - done ? size - position : n - done;
      memcpy(dst + done, data + position, size_t(chunk));
      done += chunk;
      position = (position + chunk) % size;
    }
    return n;
  }
  if (position < 0) position = 0;
  if (position >= size) return 0;
  if (n > size - position) n = size - position;
  memcpy(dst, data + position, size_t(n));
  position += n;
  return n;
}

// ---- fast buffers -----------------------------------------------------------------------------------------

int32_t Buffer_Fast::WriteArgument(int32_t type, RValue* values, int32_t at) {
  if (type != buffer_u8) return BUFFER_FAST_TYPE;
  // Only the upper end needs a test, because Seek and SetPosition keep the position at 0 or above.
  if (position >= size) return BUFFER_NO_ROOM;
  // Keeps the low 8 bits, so 300 is stored as 44.
  data[position++] = uint8_t(ArgInt32(values, at));
  return BUFFER_OK;
}

// Past the end, out stays 0 and the result is BUFFER_NO_ROOM, where the base class gives -3 and
// BUFFER_BAD_TYPE.
int32_t Buffer_Fast::Read(int32_t type, RValue* out) {
  ValueMakeReal(out, 0);
  if (type != buffer_u8) return BUFFER_FAST_TYPE;
  if (position >= size) return BUFFER_NO_ROOM;
  ValueMakeReal(out, data[position++]);
  return BUFFER_OK;
}

void Buffer_Fast::Peek(int64_t offset, int32_t type, RValue* out) {
  // A wrong type and an offset outside the buffer both give 0, the same as a stored zero byte.
  ValueMakeReal(out, type == buffer_u8 && offset >= 0 && offset < size ? data[offset] : 0);
}

void Buffer_Fast::Poke(int64_t offset, int32_t type, RValue* values, int32_t at) {
  if (type == buffer_u8 && offset >= 0 && offset < size) data[offset] = uint8_t(ArgInt32(values, at));
}
