/*
 * Turns byte code into a readable listing, and a line-table position into a source line number and
 * that line's text. VMDisassembleLine does the decoding: it formats one instruction and returns
 * the pc of the next, so the other listing functions are loops or wrappers around it that differ
 * in where the text goes and which address is shown. The two source functions are independent of
 * the listing and rescan the source text on each call. The one piece of state kept between calls
 * is the static buffer behind VMSourceLineText.
 */
#include "vm/vm_disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/function_table.h"
#include "vm/vm_internal.h"

namespace {

void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 4095 bytes is cut, so a very long string operand also loses its closing quote; the
// newline still follows because it is added separately.
void Append(std::string* out, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *out += text;
}

void Spaces(std::string* out, int32_t n) {
  if (n > 0) out->append(size_t(n), ' ');
}

}  // namespace

int32_t VMDisassembleLine(const char* codeName, const uint8_t* code, int32_t length, int32_t pc,
                          uint64_t address, std::string* line) {
  line->clear();
  // With fewer than four bytes left, the tail is decoded as if its word were 0 instead of being
  // read past the end.
  uint32_t word = pc + 4 <= length ? VMLoad<uint32_t>(code + pc) : 0;
  uint8_t opcode = VMWordOpcode(word);
  // Instructions are stepped over as the loops step over them (a debugger string's operand included).
  int32_t size = VMInstructionSize(word);
  int32_t available = length - pc < size ? length - pc : size;  // never read past the code
  Append(line, "[%08x] %08x : ", uint32_t(address + uint64_t(pc)), uint32_t(pc));
  for (int32_t i = 0; i < available; i++) Append(line, "%02x", code[pc + i]);
  // The 36 includes the 11 characters of the pc column but not the 11 of the address column before
  // it. A 4-byte instruction gets 36 - 19 = 17 spaces and a 12-byte one gets 1, so the names line
  // up.
  Spaces(line, 36 - (11 + 2 * available));
  const char* name = VMOpcodeName(opcode);
  *line += name;
  int32_t suffixes = VMOpcodeSuffixCount(opcode);
  if (suffixes >= 1) *line += VMDataTypeSuffix(VMWordType1(word));
  if (suffixes >= 2) *line += VMDataTypeSuffix(VMWordType2(word));
  // Operands start 10 columns after the name, with two columns reckoned for each suffix; a longer
  // name gets no padding.
  Spaces(line, 46 - (36 + int32_t(std::strlen(name)) + 2 * suffixes));

  const uint8_t* operand = code + pc + 4;
  // An operand cut off by the end of the code is left out of the line, though its remaining bytes
  // are still shown in hex.
  bool whole = available == size;
  if (VMWordHasOperand(word) && whole) {
    int32_t type = VMWordType1(word);
    switch (type) {
      case VM_TYPE_DOUBLE: Append(line, "%f", VMLoad<double>(operand)); break;
      case VM_TYPE_FLOAT: Append(line, "%f", double(VMLoad<float>(operand))); break;
      case VM_TYPE_INT32: {
        int32_t v = VMLoad<int32_t>(operand);
        FunctionEntry* entry = nullptr;
        // Below the base a call's operand indexes the built-in functions and is shown by name; a
        // script call keeps its raw number, base included.
        if (opcode == VM_OP_CALL && v < VM_CALL_SCRIPT_BASE)
          Function_GetEntry(v, &entry, nullptr, nullptr, nullptr);
        if (entry)
          Append(line, "%s", entry->name);
        else
          Append(line, "%d", v);
        break;
      }
      case VM_TYPE_INT64: Append(line, "%lld", (long long)VMLoad<int64_t>(operand)); break;
      case VM_TYPE_BOOL: *line += VMLoad<int32_t>(operand) == 1 ? "true" : "false"; break;
      case VM_TYPE_VARIABLE: {
        uint32_t op = VMLoad<uint32_t>(operand);
        if (!(op & VM_VAR_TARGET_IMMEDIATE)) {
          *line += "$unknown$";
        } else {
          // The flag extends what the immediate can express: an immediate of 5 with the flag set
          // names target 100005.
          int32_t target = VMWordImmediateSigned(word) + ((op & VM_VAR_ADD_100000) ? 100000 : 0);
          Append(line, "$%s$", VM_VariableName(codeName, target, int32_t(op & VM_VAR_ID_MASK)));
        }
        break;
      }
      case VM_TYPE_STRING: {
        int32_t n = 0;
        const char* text = VM_StringText(VMLoad<int32_t>(operand), &n);
        Append(line, "\"%s\"", text ? text : "");
        break;
      }
      case VM_TYPE_DEBUG_STRING: {
        // The debugger's strings exist only while it evaluates code; outside that (or past the
        // table) the text is empty.
        const std::vector<std::optional<std::string>>* table = VM_DebugStrings();
        int32_t index = VMLoad<int32_t>(operand);
        // A slot inside the table may itself hold no string, so both the pointer and the optional
        // are tested before use.
        const std::optional<std::string>* entry =
            table && index >= 0 && size_t(index) < table->size() ? &(*table)[size_t(index)] : nullptr;
        Append(line, "\"%s\"", entry && *entry ? (*entry)->c_str() : "");
        break;
      }
      case VM_TYPE_IMMEDIATE: Append(line, "%d", VMWordImmediateSigned(word)); break;
      default: break;
    }
  } else if (!VMWordHasOperand(word) && (opcode & 0x20)) {
    // Offsets count 4-byte words from the branch itself, as in VM_Jump: at pc 0x40 an offset of -3
    // shows 0x34.
    Append(line, "0x%08x", uint32_t(pc + 4 * VMWordBranchOffset(word)));
  }
  *line += "\n";
  // For a truncated last instruction this lies beyond length, which ends the callers' loops.
  return pc + size;
}

int32_t VMDisassembleInstruction(const char* codeName, const uint8_t* code, int32_t length, int32_t pc,
                                 tagIConsole* console) {
  std::string line;
  // The first column shows where the code really sits in memory, so it can differ from run to run;
  // VMDisassembleText takes the address from its caller instead.
  int32_t next = VMDisassembleLine(codeName, code, length, pc, reinterpret_cast<uintptr_t>(code), &line);
  if (console) console->Output("%s", line.c_str());
  return next;
}

void VMDisassemble(const char* codeName, const VMBuffer* buffer, tagIConsole* console) {
  if (!buffer) return;
  for (int32_t pc = 0; pc < buffer->length;)
    pc = VMDisassembleInstruction(codeName, buffer->code, buffer->length, pc, console);
}

std::string VMDisassembleText(const char* codeName, const uint8_t* code, int32_t length, uint64_t address) {
  std::string text, line;
  for (int32_t pc = 0; pc < length;) {
    pc = VMDisassembleLine(codeName, code, length, pc, address, &line);
    text += line;
  }
  return text;
}

// --------------------------------------------------------------------------------------------------
// Source lines.

int32_t VMSourceLineNumber(const VMLinePair* pair, const char* source, char** name) {
  // Cleared before any return, so the caller can pass it to delete[] whatever the result.
  if (name) *name = nullptr;
  if (!pair || !source) return -1;
  int32_t length = int32_t(std::strlen(source));
  int32_t pos = pair->position;
  // A position past the end falls back to the last byte; an empty source makes it -1 and is
  // refused below.
  if (pos >= length) pos = length - 1;
  if (pos < 0) return -1;
  if (pos == 0) return 1;
  int32_t count = 0;
  const char* directive = nullptr;
  // Walks backwards counting newlines and stops at the nearest directive, so that earlier ones
  // have no effect.
  for (int32_t p = pos; p > 0;) {
    if (source[p] == '\n') {
      if (std::strncmp(source + p + 1, "#line ", 6) == 0) {
        directive = source + p + 7;
        break;
      }
      count++;
    }
    // Back one UTF-8 character: over continuation bytes to the lead byte.
    do {
      p--;
    } while (p > 0 && (uint8_t(source[p]) & 0xC0) == 0x80);
  }
  if (!directive) return count + 1;
  const char* end = directive;
  while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') end++;
  if (name) {
    size_t n = size_t(end - directive);
    *name = new char[n + 1];
    std::memcpy(*name, directive, n);
    (*name)[n] = 0;
  }
  while (*end == ' ' || *end == '\t') end++;
  // The bound stops the number after nine significant digits, so it cannot overflow; a directive
  // without digits counts as 0.
  int32_t number = 0;
  bool negative = *end == '-';
  if (negative) end++;
  while (*end >= '0' && *end <= '9' && number < 100000000) number = number * 10 + (*end++ - '0');
  if (negative) number = -number;
  // The newline ending the directive's own line is in count, hence the - 1: after "#line foo 10",
  // the next line has count 1 and gives 10, the one below it 11.
  return number + count - 1;
}

const char* VMSourceLineText(const VMLinePair* pair, const char* source) {
  static char s_line[256];
  if (!pair || !source) return "<unknown source line>";
  auto charLength = [](uint8_t lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; };
  // Characters of the text.
  int32_t chars = 0;
  for (const char* p = source; *p;) {
    int32_t n = charLength(uint8_t(*p));
    // Testing for the terminator at each byte keeps a character cut short at the end from carrying
    // the pointer past it.
    for (int32_t k = 0; k < n && *p; k++) p++;
    chars++;
  }
  int32_t pos = pair->position;
  if (pos >= chars) pos = chars - 1;
  if (pos < 0) pos = 0;
  const char* lineStart = source;
  const char* p = source;
  // The character at pos is not examined, so a position on a newline belongs to the line it ends:
  // in "ab\ncd" position 2 gives "ab" and position 4 gives "cd".
  for (int32_t c = 0; c < pos && *p; c++) {
    if (*p == '\n') lineStart = p + 1;
    int32_t n = charLength(uint8_t(*p));
    for (int32_t k = 0; k < n && *p; k++) p++;
  }
  size_t used = 0;
  for (const char* q = lineStart; *q && *q != '\n';) {
    int32_t n = charLength(uint8_t(*q));
    int32_t have = 0;
    while (have < n && q[have]) have++;
    // Leaves a byte for the terminator and never splits a character: with 253 bytes used, a
    // three-byte one would need 256, so the text ends there.
    if (used + size_t(have) > 255) break;
    std::memcpy(s_line + used, q, size_t(have));
    used += size_t(have);
    q += have;
  }
  s_line[used] = 0;
  return s_line;
}
