#include "tools/gamedata_builder/byte_code_chunks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "gamedata/le_bytes.h"
#include "vm/vm_format.h"

bool ByteCodeChunks::Assemble(const std::string& text, std::string* error) {
  entries_.clear();
  if (!VMAssemble(text, &program_, error)) {
    *error = "byte code: " + *error;
    return false;
  }
  for (size_t i = 0; i < program_.entries.size(); i++) entries_[program_.entries[i].name] = int32_t(i);
  return true;
}

namespace {

// Chains the operand words of one name: each holds the distance (in bytes, from its instruction to the
// next occurrence's instruction) in its low `linkBits` bits (28 or, before version 15, 29 for variables;
// 32, the whole word, for functions).
void Chain(std::vector<std::vector<uint8_t>>& code, const std::vector<uint32_t>& bufferAt,
           const std::vector<VMAsmPlace>& places, int linkBits) {
  for (size_t k = 0; k < places.size(); k++) {
    uint8_t* word = code[size_t(places[k].buffer)].data() + places[k].offset;
    int64_t here = int64_t(bufferAt[size_t(places[k].buffer)]) + places[k].offset - 4;
    int64_t next = k + 1 < places.size()
                       ? int64_t(bufferAt[size_t(places[k + 1].buffer)]) + places[k + 1].offset - 4
                       : here;
    uint32_t link = uint32_t(next - here);
    uint32_t old = Le_ReadU32(word);
    const uint32_t mask = linkBits >= 32 ? 0xFFFFFFFFu : (1u << linkBits) - 1;
    Le_WriteU32(word, (old & ~mask) | (link & mask));
  }
}

uint32_t FirstInstruction(const std::vector<uint32_t>& bufferAt, const VMAsmPlace& p) {
  return bufferAt[size_t(p.buffer)] + p.offset - 4;
}

// A VARI or FUNC record's end: the occurrence count and the first occurrence's instruction in CODE (0
// for none), the occurrences chained.
void Occurrences(ChunkWriter& record, const ChunkWriter& code, std::vector<std::vector<uint8_t>>& blobs,
                 const std::vector<uint32_t>& bufferAt, const std::vector<VMAsmPlace>& places, int linkBits) {
  record.S32(int32_t(places.size()));
  if (places.empty())
    record.U32(0);
  else
    record.PointElsewhere(code.code, FirstInstruction(bufferAt, places[0]));
  Chain(blobs, bufferAt, places, linkBits);
}

}  // namespace

// The old layouts (data versions before 15): 8-byte code entries {name, length} with their code right
// behind in the old opcode numbers; variables and functions as 12-byte records {name, occurrence count,
// first occurrence} to the end of their chunks, a variable's link in the low 29 bits of its operand.
bool ByteCodeChunks::WriteOld(ChunkWriter& code, ChunkWriter& vari, ChunkWriter& func, std::string* error) {
  VMAsmProgram& p = program_;
  std::vector<std::vector<uint8_t>> blobs;
  for (size_t b = 0; b < p.buffers.size(); b++) blobs.push_back(p.buffers[b].code);
  std::vector<int32_t> entryOf(p.buffers.size(), -1);
  for (size_t i = 0; i < p.entries.size(); i++) {
    const VMAsmEntry& e = p.entries[i];
    if (e.offset != 0 || entryOf[size_t(e.buffer)] >= 0) {
      *error = "byte code: entry " + e.name +
               " lies inside another's code, which versions before 15 cannot "
               "hold";
      return false;
    }
    entryOf[size_t(e.buffer)] = int32_t(i);
  }
  for (size_t b = 0; b < blobs.size(); b++) {
    std::vector<uint8_t>& c = blobs[b];
    for (size_t pc = 0; pc + 4 <= c.size();) {
      uint32_t w = Le_ReadU32(c.data() + pc), old = 0;
      if (!VM_OldWord(w, &old)) {
        char text[160];
        const std::string& name = p.entries[size_t(std::max(entryOf[b], 0))].name;
        std::snprintf(text, sizeof text, "byte code: %s at %zu: %s has no form before version 15",
                      name.c_str(), pc, VMOpcodeName(VMWordOpcode(w)));
        *error = text;
        return false;
      }
      Le_WriteU32(c.data() + pc, old);
      pc += size_t(VMInstructionSize(w));
    }
  }
  const uint32_t n = uint32_t(p.entries.size());
  uint32_t list = code.List(n);
  std::vector<uint32_t> bufferAt(p.buffers.size());
  for (uint32_t i = 0; i < n; i++) {
    code.Point(list + 4 * i, code.Here());
    const VMAsmEntry& e = p.entries[i];
    code.Text(e.name);
    code.U32(uint32_t(blobs[size_t(e.buffer)].size()));
    bufferAt[size_t(e.buffer)] = code.Here();
    code.body.insert(code.body.end(), blobs[size_t(e.buffer)].size(), 0);
  }
  for (const VMAsmVariable& var : p.variables) {
    vari.Text(var.name);
    Occurrences(vari, code, blobs, bufferAt, var.places, 29);
  }
  for (const VMAsmFunction& f : p.functions) {
    func.Text(f.name);
    Occurrences(func, code, blobs, bufferAt, f.places, 32);
  }
  for (size_t b = 0; b < blobs.size(); b++)
    if (!blobs[b].empty()) std::memcpy(code.body.data() + bufferAt[b], blobs[b].data(), blobs[b].size());
  return true;
}

bool ByteCodeChunks::Write(ChunkWriter& code, ChunkWriter& vari, ChunkWriter& func, TextTable* table,
                           int version, std::string* error) {
  if (Empty()) return true;
  VMAsmProgram& p = program_;
  // Strings: their operand is the text's index in STRG.
  for (const VMAsmString& s : p.stringUses) {
    uint8_t* word = p.buffers[size_t(s.place.buffer)].code.data() + s.place.offset;
    Le_WriteU32(word, table->Id(p.strings[s.string]));
  }
  if (version < 15) return WriteOld(code, vari, func, error);
  // Slots of the game's variables, in order of first use, global and instance variables in one
  // numbering with one slot per name: under the object runtime the global object's named properties
  // (instance names) and its globals share its slots, so a global and a member of the same name must
  // be the same slot, and a global must not have the slot of another instance variable's name.
  int32_t slots = 0, localsMax = 0;
  std::vector<int32_t> slot(p.variables.size(), -6);
  std::map<std::string, int32_t> slotOfName;
  for (size_t v = 0; v < p.variables.size(); v++) {
    if (p.variables[v].kind != VM_ASM_GLOBAL && p.variables[v].kind != VM_ASM_INSTANCE) continue;
    auto named = slotOfName.emplace(p.variables[v].name, slots);
    if (named.second) slots++;
    slot[v] = named.first->second;
  }
  const int32_t globals = slots, instances = slots;
  for (size_t e = 0; e < p.entries.size(); e++)
    if (p.EntryLocals(e) > localsMax) localsMax = p.EntryLocals(e);

  // CODE: the entry list, the 20-byte entries, then the code of every buffer.
  const uint32_t n = uint32_t(p.entries.size());
  uint32_t list = code.List(n);
  std::vector<uint32_t> entryAt(n);
  for (uint32_t i = 0; i < n; i++) {
    code.Point(list + 4 * i, code.Here());
    entryAt[i] = code.Here();
    const VMAsmEntry& e = p.entries[i];
    code.Text(e.name);
    code.U32(uint32_t(p.buffers[size_t(e.buffer)].code.size()));
    code.U16(uint16_t(p.EntryLocals(i)));
    code.U16(uint16_t((e.args & 0x1FFF) | (e.flags & 7) << 13));
    code.U32(0);  // the distance to the code, filled in below
    code.U32(e.offset);
  }
  std::vector<uint32_t> bufferAt(p.buffers.size());
  std::vector<std::vector<uint8_t>> blobs;
  for (size_t b = 0; b < p.buffers.size(); b++) {
    bufferAt[b] = code.Here();
    blobs.push_back(p.buffers[b].code);
    code.body.insert(code.body.end(), p.buffers[b].code.size(), 0);
  }
  for (uint32_t i = 0; i < n; i++) {
    int64_t distance = int64_t(bufferAt[size_t(p.entries[i].buffer)]) - (int64_t(entryAt[i]) + 12);
    Le_WriteU32(code.body.data() + entryAt[i] + 12, uint32_t(int32_t(distance)));
  }

  // VARI: the counts, then one record per variable with the chain of its occurrences.
  vari.U32(uint32_t(globals));
  vari.U32(uint32_t(instances));
  vari.U32(uint32_t(localsMax));
  for (size_t v = 0; v < p.variables.size(); v++) {
    const VMAsmVariable& var = p.variables[v];
    int32_t scope = var.kind == VM_ASM_GLOBAL ? -5 : var.kind == VM_ASM_INSTANCE ? -1 : -6;
    vari.Text(var.name);
    vari.S32(scope);
    vari.S32(slot[v]);
    Occurrences(vari, code, blobs, bufferAt, var.places, 28);
  }

  // FUNC: one record per function, then the names of each code entry's locals.
  func.U32(uint32_t(p.functions.size()));
  for (const VMAsmFunction& f : p.functions) {
    func.Text(f.name);
    Occurrences(func, code, blobs, bufferAt, f.places, 32);
  }
  func.U32(n);
  for (uint32_t i = 0; i < n; i++) {
    const VMAsmBuffer& b = p.buffers[size_t(p.entries[i].buffer)];
    func.U32(uint32_t(b.locals.size()));
    func.Text(p.entries[i].name);
    for (const std::string& local : b.locals) {
      func.U32(0);
      func.Text(local);
    }
  }

  for (size_t b = 0; b < blobs.size(); b++)
    if (!blobs[b].empty()) std::memcpy(code.body.data() + bufferAt[b], blobs[b].data(), blobs[b].size());
  (void)error;
  return true;
}
