// The byte form in which one script value is written to a buffer and read back (game save and load).
//
// Items, each written by the buffer's own write operation for its type (so the buffer's alignment
// applies between them; at alignment 1 they follow each other), little-endian:
//   s32 kind word (the whole word, mark bits included), then by the whole kind word:
//     real, bool: f64          string: its bytes and a zero byte (a string without text: the zero byte)
//     array: s32 row count, then per row an s32 length and that many values in this same form
//     pointer: u64             int32: s32          int64: u64
//     anything else (undefined, object, vec3/vec4, matrix, accessor, null, iterator, unset, and numbers
//     that carry a ds_list or ds_map mark): no payload
// A serialised value is self-delimiting: the reader needs no length in front of it.
#pragma once
#include <cstdint>

struct RValue;

// The typed item operations of a byte buffer, in the buffer's own slot order (after its destructor):
// Write(type, value) and Read(type, out), each returning 0 on success. The byte buffer class derives
// from this. Read gives an int32 value for s32, an int64 value for u64, a real for f64 and a new string
// value for a string; at the end of the data it gives a negative result.
class IValueStream {
 public:
  virtual ~IValueStream() {}
  virtual int32_t Write(int32_t type, RValue* value) = 0;
  virtual int32_t Read(int32_t type, RValue* out) = 0;
};

// The buffer data types the value form uses.
enum : int32_t {
  VALUE_ITEM_S32 = 6,
  VALUE_ITEM_F64 = 9,
  VALUE_ITEM_STRING = 11,
  VALUE_ITEM_U64 = 12,
};

// Reads an s32 item as an integer the way the argument readers read a number (NaN and infinities give
// 0). False at the end of the data, *out then 0.
bool ValueStream_ReadInt32(IValueStream* buffer, int32_t* out);

// Arrays nested deeper than this are not written or read: a self-containing array would otherwise
// recurse without end, and a crafted stream could exhaust the stack.
enum { VALUE_SERIALISE_MAX_DEPTH = 256 };

// Writes v. False when the buffer refused an item or the value nests too deeply (an undefined value
// then stands for the array that was too deep, so the stream stays readable).
bool ValueSerialise(const RValue* v, IValueStream* buffer);

// Reads one value into v, a destination that holds nothing needing release. Its flags are kept, except
// that a string reads back with flags 0. A pointer reads back as undefined: an address from a file
// means nothing in this process. False, with v undefined and nothing left allocated, for a stream that
// ends early, a negative count or length, an unknown kind word or too deep a nesting; the reason is in
// ValueDeserialise_LastError.
bool ValueDeserialise(RValue* v, IValueStream* buffer);
const char* ValueDeserialise_LastError();
