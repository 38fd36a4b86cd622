/*
 * Walks a block of byte code once and builds two tables from it: a handler for each instruction,
 * and the instruction index for each code word. Prepare drives the walk, with InstructionLength
 * giving each step and HandlerFor the choice of function, both reading the shared s_tables.
 */
#include "lib/code_buffer.h"

#include <cstdlib>

// Kept by pointer, so the tables must outlive their use; a change does not reach buffers already
// prepared.
static const VMInterpreterTables* s_tables = nullptr;

void VMBuffer_SetInterpreter(const VMInterpreterTables* tables) { s_tables = tables; }

VMBuffer::~VMBuffer() {
  free(handlers);
  free(offsets);
}

static uint32_t WordAt(const uint8_t* code, int32_t at) {
  return uint32_t(code[at]) | uint32_t(code[at + 1]) << 8 | uint32_t(code[at + 2]) << 16 | uint32_t(code[at + 3]) << 24;
}

// The length of the instruction at offset, or 0 when it does not fit in the code.
static int32_t InstructionLength(const VMBuffer* b, int32_t at) {
  if (at > b->size - 4) return 0;
  uint32_t w = WordAt(b->code, at);
  int32_t length = 4;
  if (w & (1u << 30)) length += s_tables ? s_tables->typeSizes[(w >> 16) & 15] : 4;
  return length > b->size - at ? 0 : length;
}

static VMHandler HandlerFor(const VMBuffer* b, int32_t at, int32_t length) {
  if (!s_tables) return nullptr;
  uint32_t w = WordAt(b->code, at);
  uint32_t opcode = (w >> 24) & 31;
  if (opcode == 5 && (w & (1u << 30)) && ((w >> 16) & 15) == 5 && ((w >> 20) & 15) == 5 && (w & 0xFFFF) == 0xFFF9)
    return s_tables->popVariable;
  if (opcode == 7 && ((w >> 8) & 15) == 0 && ((w >> 16) & 0xFF) == 0x52) return s_tables->convIntToReal;
  // The length check keeps the second word inside the code. A target of 100000 to 500000 other
  // than 499999 takes callScript; 499999 or anything above 500000 keeps the opcode's handler.
  if (opcode == 25 && ((w >> 16) & 15) == 2 && length >= 8) {
    int32_t target = int32_t(WordAt(b->code, at + 4));
    if (target < 100000) return s_tables->callBuiltin;
    if (target <= 500000 && target != 499999) return s_tables->callScript;
  }
  return s_tables->opcodes[opcode];
}

void VMBuffer::Prepare() {
  if (handlers || !code || size < 0) return;
  int32_t n = 0;
  for (int32_t at = 0, length; at < size && (length = InstructionLength(this, at)) > 0; at += length) ++n;
  handlers = static_cast<VMHandler*>(calloc(size_t(n) + 1, sizeof(VMHandler)));
  offsets = static_cast<int32_t*>(calloc(size_t(size / 4) + 1, sizeof(int32_t)));
  // Freeing both leaves handlers null, so a later call tries again.
  if (!handlers || !offsets) {
    free(handlers);
    free(offsets);
    handlers = nullptr;
    offsets = nullptr;
    return;
  }
  int32_t i = 0;
  for (int32_t at = 0, length; at < size && (length = InstructionLength(this, at)) > 0; at += length, ++i) {
    // Instructions of 4, 8 and 4 bytes give offsets 0, 1, 0, 2: a word inside an instruction keeps
    // 0, the same value as the first instruction.
    offsets[at / 4] = i;
    handlers[i] = HandlerFor(this, at, length);
  }
  count = n;
}
