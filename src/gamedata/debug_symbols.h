// The debug-symbol file beside the game file (".zvdebug"): its own container of chunks, of which
// DBGI, SCPT and INST are kept for byte-code debug names and the debug overlay.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/code.h"

struct DebugSymbols {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  const uint8_t* dbgi = nullptr;  // DBGI body from its second word on
  uint32_t dbgiLength = 0;
  uint32_t dbgiCount = 0;         // its first word
  const uint8_t* scpt = nullptr;  // SCPT body from its second word on
  uint32_t scptLength = 0;
  uint32_t scptCount = 0;
  uint32_t instCount = 0;
  const uint8_t* instList = nullptr;
};

extern DebugSymbols g_DebugSymbols;

// A file whose length word does not match, or whose chunks run past its end, gives no chunks (its
// bytes are still kept for the debugger, which is sent the file as it is).
void DebugSymbols_Load(const uint8_t* data, uint32_t size);

// Source lines of the code entries. DBGI: a count, then per code entry the offset (from the start of
// the file; 0 for none) of its line table {u32 word count, then pairs of int32 {program counter,
// byte position in the source text}, in program-counter order}. SCPT: a count, then per code entry
// the offset of its NUL-terminated source text (0 for none). Entries that point at the same table or
// text share one copy.
struct DebugLineData {
  std::vector<std::vector<CodeLinePair>> tables;
  std::vector<std::string> sources;
  std::vector<int32_t> tableOf;   // per code entry: index into tables, -1 for none
  std::vector<int32_t> sourceOf;  // per code entry: index into sources, -1 for none
};

// Reads the line tables and source texts of loaded symbols. Every count, offset and length is checked
// against the file: false with *why (and nothing read) when one does not fit, so that a damaged file
// leaves the game without source lines rather than with wrong ones.
bool DebugSymbols_ReadLines(const DebugSymbols& symbols, DebugLineData* out, std::string* why);

// The name of the k-th instance creation code that has one, in the order the debugger's room-code
// section lists them. INST entry k is the offset of a record whose first word is the offset of the
// NUL-terminated name (both from the start of the file; 0 for none). Null when there is no such
// entry or name, or when an offset or the name's end lies outside the file.
const char* DebugSymbols_InstanceName(const DebugSymbols& symbols, uint32_t k);
