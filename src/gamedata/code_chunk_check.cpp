#include "gamedata/code_chunk_check.h"

#include "core/variable_names.h"
#include "gamedata/chunk_dispatch.h"
#include "gamedata/le_bytes.h"

namespace {

uint32_t U32(const ChunkCheck* c, uint32_t at) { return Le_ReadU32(c->data + at); }
int32_t S32(const ChunkCheck* c, uint32_t at) { return Le_ReadS32(c->data + at); }

void Enter(ChunkCheck* c, uint32_t code, CodeChunkPlace p) {
  c->code = code;
  c->bodyStart = p.bodyStart;
  c->bodyEnd = p.bodyStart + p.length;
}

// An instruction's size as the interpreter steps over it: the word, and an operand when bit 30 is set.
uint32_t InstructionSize(uint32_t word) {
  static const uint32_t kOperand[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  return 4 + ((word & 0x40000000u) ? kOperand[(word >> 16) & 15] : 0);
}

// Byte code of data versions before 15: entries of a name and a length with the code right behind them,
// variables and functions as plain records to the end of their chunks.
bool OldFormat(const ChunkCheck* c) { return c->dataVersion < 15; }

// The instructions of `length` bytes of code at `start` end exactly at its end.
bool CheckWalk(ChunkCheck* c, uint32_t start, uint32_t length) {
  for (uint32_t pc = 0; pc < length;) {
    uint32_t size = InstructionSize(U32(c, start + pc));
    if (pc + size > length)
      return ChunkCheck_Fail(c, start + pc, "code entry: the code ends inside an instruction's operand");
    pc += size;
  }
  return true;
}

bool CheckCode(ChunkCheck* c, CodeChunkPlace code) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "code entry list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t at = c->bodyStart + 4 + 4 * i;
    uint32_t e = U32(c, at);
    if (!ChunkCheck_Record(c, e, 20, "code entry")) return false;
    if (!ChunkCheck_Text(c, e, U32(c, e), true, "code entry name")) return false;
    uint32_t length = U32(c, e + 4);
    if (length & 3)
      return ChunkCheck_Fail(c, e + 4, "code entry: %u bytes of code are not whole words", length);
    int64_t start = int64_t(e) + 12 + S32(c, e + 12);
    if (start < c->bodyStart || start + length > c->bodyEnd)
      return ChunkCheck_Fail(c, e + 12, "code entry: its %u bytes of code lie outside the chunk body",
                             length);
    uint32_t entry = U32(c, e + 16);
    if ((entry & 3) || (entry > 0 && entry >= length))
      return ChunkCheck_Fail(c, e + 16, "code entry: entry offset %u is not inside its %u bytes of code",
                             entry, length);
    if (!CheckWalk(c, uint32_t(start), length)) return false;
  }
  (void)code;
  return true;
}

bool CheckCodeOld(ChunkCheck* c) {
  uint32_t n;
  if (!ChunkCheck_List(c, c->bodyStart, &n, "code entry list")) return false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t e = U32(c, c->bodyStart + 4 + 4 * i);
    if (!ChunkCheck_Record(c, e, 8, "code entry")) return false;
    if (!ChunkCheck_Text(c, e, U32(c, e), true, "code entry name")) return false;
    uint32_t length = U32(c, e + 4);
    if (length & 3)
      return ChunkCheck_Fail(c, e + 4, "code entry: %u bytes of code are not whole words", length);
    if (uint64_t(e) + 8 + length > c->bodyEnd)
      return ChunkCheck_Fail(c, e + 4, "code entry: its %u bytes of code lie outside the chunk body", length);
    if (!CheckWalk(c, e + 8, length)) return false;
  }
  return true;
}

// A chain of `count` operand words, each at link + 4, all inside the CODE body; the next link is read
// from the word (its low `linkBits` bits, signed).
bool CheckChain(ChunkCheck* c, CodeChunkPlace code, uint32_t field, int32_t count, uint32_t first,
                int linkBits, const char* what) {
  if (count < 0 || uint32_t(count) > code.length / 4)
    return ChunkCheck_Fail(c, field, "%s: %d occurrences in %u bytes of code", what, count, code.length);
  int64_t at = first;
  for (int32_t k = 0; k < count; k++) {
    int64_t word = at + 4;
    if (word < code.bodyStart || word + 4 > int64_t(code.bodyStart) + code.length)
      return ChunkCheck_Fail(c, field, "%s: occurrence %d at %lld lies outside the byte code", what, k,
                             (long long)word);
    uint32_t v = U32(c, uint32_t(word));
    const int shift = 32 - linkBits;
    at += int64_t(int32_t(v << shift) >> shift);
  }
  return true;
}

// The most locals a code entry can count (a 16-bit field of its record).
constexpr int32_t kLocalsLimit = 0xFFFF;

bool CheckVariables(ChunkCheck* c, CodeChunkPlace code) {
  uint32_t length = c->bodyEnd - c->bodyStart;
  if (length < 12 || (length - 12) % 20 != 0)
    return ChunkCheck_Fail(c, c->bodyStart, "%u bytes: three counts, then 20-byte variable records", length);
  // The counts size the global object, every instance and every call's locals: a slot that no record
  // names can never be reached, so a count above the records is not a game's, and a huge one would
  // only ask for memory the game never uses.
  const uint32_t records = (length - 12) / 20;
  const int32_t globals = S32(c, c->bodyStart), instances = S32(c, c->bodyStart + 4);
  const int32_t locals = S32(c, c->bodyStart + 8);
  if (globals < 0 || uint32_t(globals) > records)
    return ChunkCheck_Fail(c, c->bodyStart, "global variable count %d: the chunk names %u variables", globals,
                           records);
  if (instances < 0 || uint32_t(instances) > records)
    return ChunkCheck_Fail(c, c->bodyStart + 4, "instance variable count %d: the chunk names %u variables",
                           instances, records);
  if (locals < 0 || locals > kLocalsLimit)
    return ChunkCheck_Fail(c, c->bodyStart + 8, "local variable count %d: a code entry counts at most %d",
                           locals, kLocalsLimit);
  // The loader reads an instance count of 0 as 2.
  const int32_t instanceSlots = instances == 0 ? 2 : instances;
  for (uint32_t at = c->bodyStart + 12; at < c->bodyEnd; at += 20) {
    if (!ChunkCheck_Text(c, at, U32(c, at), false, "variable name")) return false;
    const int32_t scope = S32(c, at + 4), slot = S32(c, at + 8);
    const int32_t slots = scope == VARIABLE_SCOPE_GLOBAL ? globals
                          : scope == VARIABLE_SCOPE_SELF ? instanceSlots
                                                         : -1;
    if (slots >= 0 && (slot < 0 || slot >= slots))
      return ChunkCheck_Fail(c, at + 8, "variable slot %d: the %s variables have %d slots", slot,
                             scope == VARIABLE_SCOPE_GLOBAL ? "global" : "instance", slots);
    if (!CheckChain(c, code, at, S32(c, at + 12), U32(c, at + 16), 28, "variable")) return false;
  }
  return true;
}

bool CheckFunctions(ChunkCheck* c, CodeChunkPlace code) {
  uint32_t n;
  if (!ChunkCheck_Word(c, c->bodyStart, &n, "function count")) return false;
  uint32_t at = c->bodyStart + 4;
  if (n && !ChunkCheck_Record(c, at, 12ull * n, "function records")) return false;
  for (uint32_t i = 0; i < n; i++, at += 12) {
    if (!ChunkCheck_Text(c, at, U32(c, at), false, "function name")) return false;
    if (!CheckChain(c, code, at, S32(c, at + 4), U32(c, at + 8), 32, "function")) return false;
  }
  if (at == c->bodyEnd) return true;  // no code locals
  uint32_t functions;
  if (!ChunkCheck_Word(c, at, &functions, "code locals count")) return false;
  at += 4;
  for (uint32_t f = 0; f < functions; f++) {
    if (!ChunkCheck_Record(c, at, 8, "code locals")) return false;
    uint32_t locals = U32(c, at);
    if (!ChunkCheck_Text(c, at + 4, U32(c, at + 4), true, "code locals name")) return false;
    at += 8;
    if (locals && !ChunkCheck_Record(c, at, 8ull * locals, "local names")) return false;
    for (uint32_t k = 0; k < locals; k++, at += 8)
      if (!ChunkCheck_Text(c, at + 4, U32(c, at + 4), true, "local name")) return false;
  }
  return true;
}

// Old variables and functions: 12-byte records {name, occurrence count, first occurrence} to the end of
// the chunk; a variable's link is the low 29 bits of its operand, a function's the whole operand.
bool CheckRecordsOld(ChunkCheck* c, CodeChunkPlace code, bool variables) {
  uint32_t length = c->bodyEnd - c->bodyStart;
  const char* what = variables ? "variable" : "function";
  if (length % 12 != 0) return ChunkCheck_Fail(c, c->bodyStart, "%u bytes: 12-byte %s records", length, what);
  for (uint32_t at = c->bodyStart; at < c->bodyEnd; at += 12) {
    const char* name = variables ? "variable name" : "function name";
    if (!ChunkCheck_Text(c, at, U32(c, at), false, name)) return false;
    if (!CheckChain(c, code, at, S32(c, at + 4), U32(c, at + 8), variables ? 29 : 32, what)) return false;
  }
  return true;
}

}  // namespace

bool CodeChunks_Check(ChunkCheck* c, CodeChunkPlace code, CodeChunkPlace vari, CodeChunkPlace func) {
  const bool old = OldFormat(c);
  if (code.length) {
    Enter(c, ChunkCodeOf("CODE"), code);
    if (!(old ? CheckCodeOld(c) : CheckCode(c, code))) return false;
  }
  if (vari.length) {
    Enter(c, ChunkCodeOf("VARI"), vari);
    if (!(old ? CheckRecordsOld(c, code, true) : CheckVariables(c, code))) return false;
  }
  if (func.length) {
    Enter(c, ChunkCodeOf("FUNC"), func);
    if (!(old ? CheckRecordsOld(c, code, false) : CheckFunctions(c, code))) return false;
  }
  return true;
}
