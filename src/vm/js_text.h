// Text helpers of the String and RegExp objects: UTF-8 texts seen as UTF-16 code units.
#pragma once
#include <cstdint>
#include <string>

#include "core/value.h"

class ZVObjectBase;
class CScriptRef;

// The code point at *cursor, advancing past it: the sequence's length comes from its lead byte alone
// (nothing validated: a continuation byte leads two bytes), and the terminator is never passed (0 there).
uint32_t JS_Utf8NextCodePoint(const uint8_t** cursor);
// The code units of a UTF-8 text (supplementary characters as surrogate pairs; nothing validated).
std::u16string JS_ToUnits(const char* text);
// UTF-8 of code units: pairs joined, a lone surrogate as its own three bytes, a high surrogate before
// another unit dropped; a zero unit ends the text.
std::string JS_FromUnits(const char16_t* units, size_t count);
// ToString of a value; false with an exception pending (a TypeError when it had no primitive form).
bool JS_TextOf(const RValue* value, std::string* out);
// The same, a value that gives no string raising TypeError with the message given.
bool JS_TextOf(const RValue* value, std::string* out, const char* failure);
// The String and RegExp standard objects.
void JS_InitString(ZVObjectBase* global, ZVObjectBase* proto, CScriptRef* constructor);
void JS_InitRegExp(ZVObjectBase* global);
