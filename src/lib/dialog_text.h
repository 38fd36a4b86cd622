// The dialogs' text handling. Answers and typed or pasted text can be any bytes; these never read
// past the text and never split a UTF-8 character they can recognise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Cuts text to at most max bytes without splitting a UTF-8 character.
void Dialog_CutUtf8(std::string* text, size_t max);
// Cuts text to at most `units` UTF-16 code units: a character past U+FFFF takes two (a surrogate
// pair) and is kept whole or not at all; a broken byte counts as one character, as DialogText_Next
// reads it.
void Dialog_CutUtf16(std::string* text, size_t units);
// Overwrites a secret's bytes before it is dropped.
void Dialog_Wipe(std::string* secret);
// The character at *i, stepping past it (a broken sequence is U+FFFD and one byte); *i must be below
// the size.
uint32_t DialogText_Next(const std::string& s, size_t* i);
// Removes the last character (its lead byte and what follows).
void DialogText_DropLast(std::string* s);
