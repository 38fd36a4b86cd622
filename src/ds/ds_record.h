// The value record: how one script value is written into a structure's text form and read back.
// Kind word (u32, marks included) then the payload: f64 for numbers and bools, u32 length and bytes
// for strings, rows of records for arrays, 64-bit integers for pointers and int64, u32 for int32,
// nothing for undefined and for kinds the record does not know.
#pragma once
#include <cstdint>

struct RValue;
class DsStream;

void WriteValue(DsStream* stream, const RValue* v);

enum DsReadMode : int32_t {
  DS_READ_CURRENT = 0,   // the current format
  DS_READ_LEGACY = 1,    // kind word, f64, string: the value becomes the string
  DS_READ_PREVIOUS = 2,  // the previous format version
};

// Reads one record into *v, which must hold nothing that needs release (it is overwritten).
// False when the record is cut short or claims more rows or elements than the data could hold;
// *v is then undefined (anything partly read has been released).
bool ReadValue(RValue* v, DsStream* stream, DsReadMode mode);
