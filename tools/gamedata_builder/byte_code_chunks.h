// A game's byte code: assembled from the description's text and written as the CODE, VARI and FUNC
// chunks. Variables and functions are left to the runner to resolve by name: each VARI and FUNC record
// names one and chains its occurrences through the operand words it will fill in.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "vm/vm_assembler.h"
#include "tools/gamedata_builder/chunk_writer.h"

class ByteCodeChunks {
 public:
  // Assembles the text; false with "byte code: line N: ..." in *error.
  bool Assemble(const std::string& text, std::string* error);
  bool Empty() const { return program_.entries.empty(); }
  // Code names and their code entry indices.
  const std::unordered_map<std::string, int32_t>& Entries() const { return entries_; }
  // Writes the three chunks (the strings of push.s go into the text table now, so their indices are
  // the STRG indices) in the layouts of the data version: before 15 the old ones, whose byte code
  // numbers its opcodes otherwise (an instruction the old numbering lacks, or a code entry inside
  // another's code, is an error).
  bool Write(ChunkWriter& code, ChunkWriter& vari, ChunkWriter& func, TextTable* table, int version,
             std::string* error);

 private:
  bool WriteOld(ChunkWriter& code, ChunkWriter& vari, ChunkWriter& func, std::string* error);
  VMAsmProgram program_;
  std::unordered_map<std::string, int32_t> entries_;
};
