// The prepared code-buffer table of the byte-code interpreter: before a code buffer first runs, its
// instructions are turned into a table of handler functions (direct-threaded dispatch) and a table
// from byte offset to instruction index. This runner ships its game compiled and has no
// interpreter, so no handlers are installed: Prepare still walks and indexes the code (every
// handler null), which is what a build without byte code answers.
#pragma once
#include <cstdint>

struct VMBuffer;
typedef void (*VMHandler)(VMBuffer* code, int32_t instruction);

// What the interpreter hands in: a handler per opcode, the faster replacements, and the byte size of
// each type field's extra data (16 entries).
struct VMInterpreterTables {
  VMHandler opcodes[32];
  VMHandler popVariable, convIntToReal, callBuiltin, callScript;
  int32_t typeSizes[16];
};
// Null: no interpreter (all handlers null, extra data of 4 bytes for every type).
void VMBuffer_SetInterpreter(const VMInterpreterTables* tables);

struct VMBuffer {
  int32_t size = 0;                 // bytes of code
  const uint8_t* code = nullptr;    // 32-bit little-endian words
  VMHandler* handlers = nullptr;    // one per instruction plus a null end, once prepared
  int32_t* offsets = nullptr;       // per code word: the index of the instruction that starts there
  int32_t count = 0;                // instructions found

  ~VMBuffer();
  // Prepares once; a buffer already prepared is left alone. An instruction whose extra data would
  // run past the end of the code ends the walk there.
  void Prepare();
};
