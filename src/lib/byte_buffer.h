// Byte buffers: a block of memory read and written as typed little-endian values at a moving
// position. Kinds: fixed (a value that does not fit is refused), grow (doubles until it fits), wrap
// (the position continues at 0, with an alignment base so values stay aligned relative to the whole
// stream), fast (bytes only) and vbuffer (as fixed). Operations never raise errors; they answer with
// result codes that the built-ins turn into messages.
//
// Sizes and positions are worked out in 64-bit arithmetic and no buffer grows past
// BUFFER_MAX_SIZE: a write, load or copy that would need more fails (-2, or false/-1) instead of
// asking for a huge block or wrapping a 32-bit size. Blocks come from calloc, so a refused
// allocation is a failed operation, not the end of the process.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/arg_readers.h"
#include "core/value.h"
#include "core/value_serialise.h"

enum : int32_t {
  buffer_fixed = 0,
  buffer_grow = 1,
  buffer_wrap = 2,
  buffer_fast = 3,
  buffer_vbuffer = 4,
  buffer_network = 5,
};

enum : int32_t {
  buffer_u8 = 1,
  buffer_s8 = 2,
  buffer_u16 = 3,
  buffer_s16 = 4,
  buffer_u32 = 5,
  buffer_s32 = 6,
  buffer_f16 = 7,
  buffer_f32 = 8,
  buffer_f64 = 9,
  buffer_bool = 10,
  buffer_string = 11,
  buffer_u64 = 12,
  buffer_text = 13,
};

enum : int32_t { buffer_seek_start = 0, buffer_seek_relative = 1, buffer_seek_end = 2 };

// Result codes.
enum : int32_t {
  BUFFER_OK = 0,
  BUFFER_BAD_TYPE = -1,   // a type outside the table, f16, a missing text; or a read past the data
  BUFFER_NO_ROOM = -2,    // a fixed buffer at its end, a value that does not fit, or past the cap
  BUFFER_READ_PAST = -3,  // the result value of a read past the data
  BUFFER_FAST_TYPE = -4,  // a fast buffer given a type other than u8
};

// The largest size a buffer takes (1 GiB).
constexpr int64_t BUFFER_MAX_SIZE = int64_t(1) << 30;

// Bytes of a type: 1 for u8, s8, bool; 2 for u16, s16, f16; 4 for u32, s32, f32; 8 for f64, u64;
// 0 for the text types and anything else.
int32_t Buffer_TypeSize(int32_t type);

// The bytes one value of a type is stored as: fixed bytes in tmp, or the text (with its zero byte for
// buffer_string). Make reads values[at] with the type's reader, whose error names position at + 1 of
// the current call; it is false for f16, a type outside the table or a missing text.
struct BufferPattern {
  uint8_t tmp[8];
  CArgString text;
  const uint8_t* bytes = nullptr;
  int64_t n = 0;
  bool Make(int32_t type, const RValue* values, int32_t at);
};

class IBuffer : public IValueStream {
 public:
  // Allocating: the alignment becomes the smallest power of two not below it (1 to 1024); the data
  // is zero-filled and counts as written. A size the buffer cannot take leaves it empty (size 0):
  // check Size() against the request.
  IBuffer(int64_t size, int32_t kind, int32_t alignment);
  // Over memory the creator holds; freed on deletion only when owns is set (it must then come from
  // malloc/calloc).
  IBuffer(void* memory, int64_t size, int32_t kind, int32_t alignment, bool owns);
  // Empty: size 0, alignment 1, kind grow; the first copy into it grows it.
  IBuffer();
  ~IBuffer() override;
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  // One value at the position (aligned first). out must hold nothing that needs releasing; it is
  // overwritten (the number 0, or -3 for a read past the data, when nothing is read).
  int32_t Write(int32_t type, RValue* value) override;
  // The same for values[at], an argument of the current built-in: a reader's error names its position.
  virtual int32_t WriteArgument(int32_t type, RValue* values, int32_t at);
  int32_t Read(int32_t type, RValue* out) override;
  // base: buffer_seek_start / _relative / _end. Returns the new position.
  virtual int64_t Seek(int32_t base, int64_t offset);
  // At an absolute offset, without moving or aligning the position.
  virtual void Peek(int64_t offset, int32_t type, RValue* out);
  // The value is values[at] (at: its position among the current built-in's arguments, for the errors).
  virtual void Poke(int64_t offset, int32_t type, RValue* values, int32_t at = 0);
  // Files: raw bytes, no header, through the save-area rules.
  virtual bool Save(const char* name, int64_t offset, int64_t size);
  virtual bool Load(const char* name, int64_t srcOffset, int64_t size, int64_t dstOffset);
  virtual void Base64Encode(RValue* result, int64_t offset, int64_t size);
  virtual bool Base64Decode(const char* text, int64_t dstOffset, int64_t size);
  virtual void MD5(RValue* result, int64_t offset, int64_t size);
  virtual void SHA1(RValue* result, int64_t offset, int64_t size);
  // Changes the capacity keeping the contents; returns the used size. A size past the cap, or one
  // that cannot be allocated, changes nothing.
  virtual int64_t Resize(int64_t newSize);
  // Copies a range of this buffer into dest; the end offset in dest, or -1.
  virtual int64_t Copy(int64_t srcOffset, int64_t size, IBuffer* dest, int64_t dstOffset);
  // Repeats one value over a range: stride <= 0 puts values at multiples of the alignment, stride > 0
  // every stride bytes; zeroGaps clears the bytes between them.
  virtual void Fill(int64_t offset, int64_t size, int32_t type, RValue* value, int64_t stride, bool zeroGaps);
  // The same with the value's bytes already made.
  void FillPattern(int64_t offset, int64_t size, const BufferPattern& value, int64_t stride, bool zeroGaps);

  // Convenience writers through the scratch value.
  int32_t WriteUInt32(int32_t v);
  int32_t WriteInt32(int32_t v);
  int32_t WriteInt64(int64_t v);
  int32_t WritePointer(int64_t v) { return WriteInt64(v); }
  // A missing text is written as the one-byte text 4.
  int32_t WriteString(const char* text);
  // A malloc'd copy of the next string, or null; the caller frees it.
  char* ReadString();
  // Raw bytes at the position, no alignment; the bytes moved.
  int64_t WriteBytes(const void* source, int64_t elementSize, int64_t count);
  int64_t ReadBytes(void* destination, int64_t elementSize, int64_t count);
  // Plain memory into the buffer (grows when the kind is grow or the buffer is empty); false only for
  // a missing source.
  bool CopyIn(const uint8_t* source, int64_t sourceSize, int64_t srcOffset, int64_t count, int64_t dstOffset);

  uint8_t* Data() const { return data; }
  int64_t Size() const { return size; }
  int64_t UsedSize() const { return usedSize; }
  int64_t Position() const { return position; }
  int32_t Kind() const { return kind; }
  int32_t Alignment() const { return alignment; }
  int32_t AlignBase() const { return alignBase; }
  int32_t InUse() const { return inUse; }
  // Held by something that still answers for it (a buffer sound made from it): a script cannot
  // delete the buffer meanwhile.
  void AddAsyncUse() { ++inUse; }
  void ReleaseAsyncUse() {
    if (inUse > 0) --inUse;
  }
  void SetPosition(int64_t p) { position = p < 0 ? 0 : p; }
  // Raises the used size to cover bytes up to end (at most the size).
  void NoteUsed(int64_t end);

 protected:
  friend int64_t Buffer_CopyMemory(IBuffer*, const uint8_t*, int64_t, int64_t, int64_t, int64_t, bool, bool,
                                   bool);
  void AlignStep();
  // The clamped range of Save and Base64Encode.
  void ClampRange(int64_t* offset, int64_t* count) const;
  template <class Digest>
  void DigestRange(Digest& d, int64_t offset, int64_t count) const;

  uint8_t* block = nullptr;
  uint8_t* data = nullptr;
  int64_t size = 0;
  int32_t alignment = 1;
  int32_t kind = buffer_grow;
  int64_t position = 0;
  int64_t usedSize = 0;
  int32_t alignBase = 0;
  int32_t inUse = 0;
  RValue scratch;
  bool ownsMemory = true;
};

// Serves the kinds fixed, grow, wrap and vbuffer.
class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
};

// Bytes only, no alignment, no used-size bookkeeping.
class Buffer_Fast : public IBuffer {
 public:
  Buffer_Fast(int64_t size, int32_t alignment) : IBuffer(size, buffer_fast, alignment) {}
  int32_t WriteArgument(int32_t type, RValue* values, int32_t at) override;
  int32_t Read(int32_t type, RValue* out) override;
  void Peek(int64_t offset, int32_t type, RValue* out) override;
  void Poke(int64_t offset, int32_t type, RValue* values, int32_t at = 0) override;
};

// Copies count bytes of source (from srcOffset) into dest at dstOffset. grow: dest is resized to
// fit; wrapDest / wrapSource: the ranges wrap round their ends. Returns the end offset in dest, or -1.
int64_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int64_t sourceSize, int64_t srcOffset,
                          int64_t count, int64_t dstOffset, bool grow, bool wrapDest, bool wrapSource);
// The same range rules between two plain blocks (no growing, no used size).
int64_t Buffer_CopyRaw(uint8_t* dest, int64_t destSize, const uint8_t* source, int64_t sourceSize,
                       int64_t srcOffset, int64_t count, int64_t dstOffset, bool wrapDest, bool wrapSource);
