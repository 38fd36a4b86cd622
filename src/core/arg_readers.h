// Typed readers of a built-in's arguments. A reader converts args[i] to the C type the built-in wants;
// a kind it cannot read is a run-time error naming the built-in (FunctionEntryCurrent), the position
// counted from 1, the kind found and the kind expected, after which the reader gives its default.
// Readers never touch arrays; NaN and infinities read as 0 for the integer and real readers; strings
// reach numbers through the script number parsing (ScriptTextToNumber), not through atof.
#pragma once
#include <cstdint>
#include <string>

#include "core/function_entry.h"
#include "core/value.h"

// The kind name error texts use: "number", "string", "array", "ptr", ..., "unknown" for unset and others.
const char* ValueKindName(const RValue* v);

// Pointers are 64-bit here: a pointer argument is returned whole (a number is truncated to int32 first).
int64_t ArgNumberOrPtr(const RValue* args, int32_t i);
bool ArgBool(const RValue* args, int32_t i);
int32_t ArgInt32(const RValue* args, int32_t i);
uint32_t ArgUInt32(const RValue* args, int32_t i);
int64_t ArgInt64(const RValue* args, int32_t i);
double ArgReal(const RValue* args, int32_t i);
float ArgFloat(const RValue* args, int32_t i);

// The text of a string argument, or the printed text of a number, bool or object. A string's text is
// borrowed from its record; any other text is owned here and freed with this object, so reading a
// number as text each frame costs no leak. Keep the object alive while using c_str().
class CArgString {
 public:
  CArgString() : m_text(nullptr), m_owned(nullptr) {}
  CArgString(CArgString&& o) noexcept : m_text(o.m_text), m_owned(o.m_owned) {
    o.m_text = o.m_owned = nullptr;
  }
  CArgString(const CArgString&) = delete;
  CArgString& operator=(const CArgString&) = delete;
  CArgString& operator=(CArgString&& o) noexcept;
  ~CArgString();

  const char* c_str() const { return m_text; }  // null for a null record or a rejected kind
  bool IsNull() const { return m_text == nullptr; }

  static CArgString Borrow(const char* text);
  static CArgString Own(char* block);

 private:
  const char* m_text;
  char* m_owned;
};

CArgString ArgString(const RValue* args, int32_t i);
// The same text as a string of its own: empty for a null record, and for a kind the reader refused (whose
// error has been raised). A game whose run-time errors do not end the process (a launched game, the
// debugger's evaluation) goes on past that error, so the built-in must still have a text to work with.
std::string ArgText(const RValue* args, int32_t i);

// The script language's text-to-number rule: leading white space, then a decimal number, "0x" hex,
// or "Infinity", with an optional sign; an empty text is 0; trailing garbage is NaN. The object
// runtime's own parsing once it is installed; until then the same rule with ASCII white space only:
// "d" or "D" may stand for the exponent's "e", and hexadecimal takes no sign and keeps 32 bits, signed.
double ScriptTextToNumber(const char* text);

// Installs the object runtime's text-to-number conversion for the readers (null: the ASCII form).
void ArgReaders_SetTextToNumber(double (*parse)(const char* text));

// A value that is no argument of the current call (an array element, a map entry, a parameter of an
// external call) read by one of the readers above: a value of the wrong kind is the reader's run-time
// error, not a quiet conversion, and the current call's argument count does not limit the read.
template <typename T>
T ReadElement(T (*reader)(const RValue*, int32_t), const RValue* items, int32_t i) {
  int32_t saved = FunctionArgCountCurrent;
  FunctionArgCountCurrent = -1;
  T value = reader(items, i);
  FunctionArgCountCurrent = saved;
  return value;
}
