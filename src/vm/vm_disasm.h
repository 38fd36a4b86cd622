// The disassembler (one line per instruction, for a console) and the source lines of a program counter.
#pragma once
#include <cstdint>
#include <string>

#include "vm/vm.h"

class tagIConsole;

// Disassembles the whole buffer, instruction after instruction, to the console.
void VMDisassemble(const char* codeName, const VMBuffer* buffer, tagIConsole* console);
// One instruction at pc (inside a buffer of `length` bytes); returns the next instruction's pc.
int32_t VMDisassembleInstruction(const char* codeName, const uint8_t* code, int32_t length, int32_t pc,
                                 tagIConsole* console);
// The listing as text; `address` stands for the address of the code's first byte (the listing's first
// column), so that listings can be compared.
std::string VMDisassembleText(const char* codeName, const uint8_t* code, int32_t length, uint64_t address);
// One listing line (with its "\n") and the next pc.
int32_t VMDisassembleLine(const char* codeName, const uint8_t* code, int32_t length, int32_t pc,
                          uint64_t address, std::string* line);

// The source line of a line-table pair: -1 for a null pair or an unusable position. A "#line NAME N"
// directive above it makes the line after the directive line N; `name` (may be null) then receives a
// copy of NAME, which the caller frees with delete[].
int32_t VMSourceLineNumber(const VMLinePair* pair, const char* source, char** name);
// The text of that source line (at most 255 bytes, whole characters), or "<unknown source line>"; valid
// until the next call.
const char* VMSourceLineText(const VMLinePair* pair, const char* source);
