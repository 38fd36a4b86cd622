// The UTF-8 toolkit every text walk of the runner uses. Texts are zero-terminated; characters are
// 16-bit codes stored as one to three bytes, and a character's size is read from its lead byte alone
// (continuation bytes are not checked), so a malformed text still gets consistent positions.
//
// No routine ever reads past the terminator: a lead byte whose sequence the terminator cuts short is
// one character made of the bytes that are there (the missing ones count as 0).
#pragma once
#include <cstdint>

struct RValue;

// Bytes of the character at s: 1 to 3, fewer when the terminator comes first; 1 at the terminator.
int32_t Utf8CharSize(const char* s);
// Reads one character and advances past it; at the terminator returns 0 and advances one byte.
uint16_t Utf8Decode(const char** text);
// Writes code (16 bits) as one to three bytes and advances; writes no terminator.
void Utf8Encode(char** text, uint32_t code);
// Bytes Utf8Encode writes for code.
int32_t Utf8EncodedSize(uint32_t code);
// Characters before the terminator; 0 for an empty or null text.
int32_t Utf8Length(const char* text);
// 0 when equal with A-Z folded to a-z (nothing else folded); otherwise the difference of the
// unfolded codes where the folded ones first differ or one text ends (an ended text gives 0).
int32_t Utf8CompareNoCase(const char* a, const char* b);
// 0 when the first n characters are equal (n <= 0 always) or both end together before; else the
// code difference at the first difference.
int32_t Utf8CompareN(const char* a, const char* b, int32_t n);
// First position of needle in haystack, trying every character position; null when haystack is
// empty or there is no match. An empty needle matches at the first position.
const char* Utf8Find(const char* haystack, const char* needle);
// 0-based character index of needle in haystack; -1 when either is null or empty or there is none.
int32_t Utf8IndexOf(const char* needle, const char* haystack);
// A new tracked text with at most count characters from the 0-based character index start (empty
// when start is at or past the end or count < 1). Frees what *result held.
void Utf8Substring(char** result, const char* text, int32_t start, int32_t count);
// Removes, in place, min(count, length - position + 1) characters from the 1-based position;
// nothing for a null text, count < 1, or a position outside 1 .. length.
void Utf8Delete(char* text, int32_t position, int32_t count);
// The last character equal to c1 or c2, scanning back from the terminator (which is looked at first,
// so a code of 0 matches the end); null when none.
const char* Utf8FindLastOf(const char* text, uint32_t c1, uint32_t c2);
// The address of the character at the 0-based character index (the terminator when past the end).
const char* Utf8Advance(const char* text, int32_t characters);

// Replaces *text by a new tracked block holding the old text (null counts as empty) and addition.
void StringAppendAlloc(char** text, const char* addition);
// The longest text a built-in makes: a string record counts its bytes in 32 bits.
constexpr int64_t kTextMaxBytes = 0x7FFFFFF0;

// Replaces the first (or every) occurrence of search in text, left to right, never searching a
// replacement again; an empty search never occurs. *result (freed first) gets a new tracked text;
// a null text gives the empty text. A result longer than kTextMaxBytes is not made: false, and
// *result is the empty text.
bool StringReplace(char** result, const char* text, const char* search, const char* replacement, bool all);
// The value's text as `string` makes it, in a new tracked block of exactly its size.
char* ValueToNewText(const RValue* value);

// The value's text as `string` makes it, for as long as this lives: a text value's own (no copy, as
// most calls give one), any other value's made anew. A null value is the empty text.
class PrintedText {
 public:
  explicit PrintedText(const RValue* value);
  ~PrintedText();
  PrintedText(const PrintedText&) = delete;
  PrintedText& operator=(const PrintedText&) = delete;
  const char* c_str() const { return text_; }

 private:
  const char* text_ = "";
  char* owned_ = nullptr;
};
