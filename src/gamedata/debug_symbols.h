// The debug-symbol file beside the game file (".zvdebug"): its own container of chunks, of which
// DBGI, SCPT and INST are kept for byte-code debug names and the debug overlay.
#pragma once
#include <cstdint>

struct DebugSymbols {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  const uint8_t* dbgi = nullptr;  // DBGI body from its second word on
  uint32_t dbgiLength = 0;
  const uint8_t* scpt = nullptr;  // SCPT body from its second word on
  uint32_t scptLength = 0;
  uint32_t instCount = 0;
  const uint8_t* instList = nullptr;
};

extern DebugSymbols g_DebugSymbols;

// A file whose length word does not match, or whose chunks run past its end, is ignored.
void DebugSymbols_Load(const uint8_t* data, uint32_t size);
