// The shared text of a string value. A record is made with one reference by the value that first holds
// it and never changes afterwards except for its count, so copies of a string value share it freely.
// The one exception no holder can tell apart: a record held by one value alone, appended to, grows
// in place (AppendInPlace) into spare room it keeps for that.
#pragma once
#include <cstddef>
#include <cstdint>

struct RefString {
  char* text;        // zero-terminated UTF-8 in its own tracked block, or null
  int32_t refcount;  // values and other holders that reference the record
  int32_t length;    // bytes without the terminator
  // Bytes the block holds before its terminator's place; 0 unless the text was built by appends,
  // and then `length` bytes with no zero among them.
  int32_t capacity;

  explicit RefString(const char* source);               // copies source; refcount 1
  RefString(const char* source, int32_t sourceLength);  // copies sourceLength bytes (no strlen)
  // A record that takes over a tracked block of length bytes plus terminator (no copy).
  static RefString* Adopt(char* block, int32_t length);
  void Inc() { ++refcount; }
  // Joins `extra` (up to its first zero byte) to the text of a record only its one holder
  // references, as a new record of the two joined would read, keeping spare room for later
  // appends. extra may be this record's own text.
  void AppendInPlace(const char* extra);
  // Drops one reference; at 0 frees the text and the record itself.
  void Dec();

  // Records come from the memory manager like everything else of the runner.
  static void* operator new(size_t size);
  static void operator delete(void* p);
};

// Releases one reference of a possibly null record; returns null for the caller to store.
RefString* StringRelease(RefString* record);

// A tracked copy of text (zero-filled block of strlen + 1 bytes); null gives null.
char* TrackedStrDup(const char* text);
// The position of the first zero byte within the first max bytes, else max.
int32_t StringLengthMax(const char* text, int32_t max);
// A new tracked block holding a then b; a null side counts as absent; both null: null.
char* StringConcat(const char* a, const char* b);
