/*
 * Assembles text into little-endian bytecode and then links it, in two calls. VMAssemble feeds the
 * text line by line to an Assembler, which emits words into the current .code buffer and stops at
 * the first error. Branches to labels go out with a zero offset and are patched when their buffer
 * ends, so a label is known only within its own .code. Names of variables and functions, and the
 * strings used, are recorded with the places that refer to them. VMAsmLink must run afterwards to
 * write the resolver's ids into those places.
 */
#include "vm/vm_assembler.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "vm/vm_format.h"

// A negative `locals` means that no number was given, and the count of names seen in the buffer is
// used. All entries of a buffer share that count. The index is not checked.
int32_t VMAsmProgram::EntryLocals(size_t entry) const {
  const VMAsmEntry& e = entries[entry];
  return e.locals >= 0 ? e.locals : int32_t(buffers[e.buffer].locals.size());
}

// Directive refuses a name that is already taken, so at most one entry can match. -1 means none.
int32_t VMAsmProgram::FindEntry(const std::string& name) const {
  for (size_t i = 0; i < entries.size(); i++)
    if (entries[i].name == name) return int32_t(i);
  return -1;
}

namespace {

// The line is kept so that an unknown label is reported where the branch stands, not where the
// buffer ends.
struct Fixup {
  int32_t buffer;
  uint32_t wordAt;  // the branch word
  std::string label;
  int line;
};

// The index maps point into the vectors of `p` and live for the whole program, while `labels` and
// `fixups` are emptied at the end of each buffer. `buffer` stays at -1 until the first .code, and
// code that emits must not run before then.
struct Assembler {
  VMAsmProgram* p;
  std::string error;
  int line = 0;
  int32_t buffer = -1;
  std::map<std::string, uint32_t> labels;  // of the current buffer
  std::vector<Fixup> fixups;
  std::map<std::pair<std::string, int32_t>, size_t> variableIndex;
  std::map<std::string, size_t> functionIndex;
  std::map<std::string, uint32_t> stringIndex;

  // The first message wins. A missing call count is first reported as "needs an argument count",
  // and the more general message that follows from the caller is dropped. It returns false so that
  // callers can return it directly.
  bool Fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // The reference is good only until another buffer is added, since that may move the vector's
  // elements.
  std::vector<uint8_t>& Code() { return p->buffers[buffer].code; }
  uint32_t Here() { return uint32_t(Code().size()); }
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  void Emit32(uint32_t v) {
    for (int i = 0; i < 4; i++) Code().push_back(uint8_t(v >> (8 * i)));
  }
  void Emit64(uint64_t v) {
    for (int i = 0; i < 8; i++) Code().push_back(uint8_t(v >> (8 * i)));
  }
  // Overwrites bytes that were emitted earlier and does not grow the buffer, so all four must
  // already exist.
  void Patch32(int32_t b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) p->buffers[b].code[at + i] = uint8_t(v >> (8 * i));
  }
  uint32_t Read32(int32_t b, uint32_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(p->buffers[b].code[at + i]) << (8 * i);
    return v;
  }

  bool FinishBuffer() {
    for (const Fixup& f : fixups) {
      auto it = labels.find(f.label);
      if (it == labels.end()) {
        // Moves the reported line back to the branch, because Fail puts the current one in the
        // message.
        line = f.line;
        return Fail("no label " + f.label);
      }
      // The offset counts 4-byte words from the branch word itself, not from the one after it. A
      // branch at byte 8 to a label at byte 20 gets 3, and one to byte 0 gets -2.
      int64_t words = (int64_t(it->second) - int64_t(f.wordAt)) / 4;
      uint32_t w = Read32(f.buffer, f.wordAt);
      // The low 23 bits take the offset in two's complement, so -2 is stored as 0x7FFFFE. The
      // upper 9 bits stay, which keeps the opcode and the object mark of pushenv in bit 23.
      Patch32(f.buffer, f.wordAt, (w & 0xFF800000u) | (uint32_t(words) & 0x7FFFFFu));
    }
    fixups.clear();
    labels.clear();
    return true;
  }

  // Base 0 lets the text choose: 0x10 is 16, and a leading zero means octal, so 010 is 8. The
  // whole word must be used up, or it is not a number.
  static bool ParseInt(const std::string& s, int64_t* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end != 0 || errno != 0) {
      errno = 0;
      unsigned long long u = std::strtoull(s.c_str(), &end, 0);
      // The second attempt admits 2^63 up to 2^64 - 1 as bit patterns, so 0xFFFFFFFFFFFFFFFF
      // becomes -1. strtoull would take a minus sign and wrap, hence the explicit refusal of one.
      if (*end != 0 || errno != 0 || s[0] == '-') return false;
      v = (long long)u;
    }
    *out = v;
    return true;
  }
  static bool ParseDouble(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // Only the unused rest of the text is tested. A number too large for a double, such as 1e999,
    // is accepted as infinity.
    return *end == 0;
  }

  // Splits an operand text into words; a quoted string is one word, kept with its quotes.
  bool Split(const std::string& text, std::vector<std::string>* words) {
    // Commas count as blanks, so "a, b" and "a b" give the same words, and repeated commas do not
    // make empty ones.
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) i++;
      if (i >= text.size()) break;
      size_t start = i;
      // Inside quotes a backslash takes the next character with it, so \" does not end the string.
      // That step of two may run past the end, which the test after the loop reports as a missing
      // quote.
      if (text[i] == '"') {
        i++;
        while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        if (i >= text.size()) return Fail("a string without its closing quote");
        i++;
      } else {
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') i++;
      }
      words->push_back(text.substr(start, i - start));
    }
    return true;
  }

  bool Unquote(const std::string& word, std::string* out) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
      return Fail("a string must be in quotes");
    out->clear();
    // The loop leaves out the closing quote, and the escapes below must not read beyond it.
    for (size_t i = 1; i + 1 < word.size(); i++) {
      char c = word[i];
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // Moves on to the escaped character. If that is the closing quote itself, as in "a\",
      // nothing is left to escape.
      if (++i + 1 > word.size() - 1) return Fail("a lone backslash");
      switch (word[i]) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        // Takes one digit only, not an octal number: \012 gives a zero byte followed by the
        // characters 1 and 2.
        case '0': out->push_back('\0'); break;
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 'x': {
          // With a single digit before the closing quote this test passes, but the quote then
          // lands in `hex` and strtol stops at it, so the escape is still refused.
          if (i + 2 >= word.size()) return Fail("\\x needs two hex digits");
          char hex[3] = {word[i + 1], word[i + 2], 0};
          char* end;
          long v = std::strtol(hex, &end, 16);
          if (*end) return Fail("\\x needs two hex digits");
          out->push_back(char(v));
          // Leaves `i` on the second digit; the loop's own step moves past it.
          i += 2;
          break;
        }
        default: return Fail(std::string("unknown escape \\") + word[i]);
      }
    }
    return true;
  }

  static int32_t TypeOfSuffix(const std::string& s) {
    static const char* const kSuffix[] = {"d", "f", "i", "l", "b", "v", "s", "ds", "~", "u"};
    // The position in the table is the type code itself, from 0 for "d" to 9 for "u", so the order
    // must not change. "e" has its code from VM_TYPE_IMMEDIATE.
    for (int32_t t = 0; t < 10; t++)
      if (s == kSuffix[t]) return t;
    if (s == "e") return VM_TYPE_IMMEDIATE;
    return -1;
  }

  // Options that any instruction may carry: mode=N, imm=N, unsigned, a comparison kind.
  bool Option(const std::string& w, uint32_t* immediate, bool* immediateGiven) {
    // Options are applied from left to right onto the immediate, and a word that is none of them
    // is an error. This is also how surplus operands are caught.
    int64_t v;
    if (w.rfind("mode=", 0) == 0) {
      if (!ParseInt(w.substr(5), &v) || v < 0 || v > 15) return Fail("mode must be 0 to 15");
      *immediate = (*immediate & ~0xF00u) | uint32_t(v) << 8;
      return true;
    }
    if (w.rfind("imm=", 0) == 0) {
      // Replaces the whole immediate, so a mode given before it is lost and one given after it is
      // kept. Signed and unsigned spellings both work: -1 and 65535 store the same bits.
      if (!ParseInt(w.substr(4), &v) || v < -32768 || v > 65535) return Fail("imm must fit 16 bits");
      *immediate = uint32_t(v) & 0xFFFFu;
      *immediateGiven = true;
      return true;
    }
    // Sets bit 15, the bit that the shr operator tests for its unsigned form.
    if (w == "unsigned") {
      *immediate |= 0x8000u;
      return true;
    }
    static const char* const kKinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    for (int k = 0; k < 6; k++)
      if (w == kKinds[k]) {
        *immediate = (*immediate & ~0xF00u) | uint32_t(k + 1) << 8;
        return true;
      }
    return Fail("unexpected operand " + w);
  }

  uint32_t Intern(const std::string& text) {
    // The index is the table's size before the insertion. For a text seen earlier, emplace adds
    // nothing and the old index is returned.
    auto [it, added] = stringIndex.emplace(text, uint32_t(p->strings.size()));
    if (added) p->strings.push_back(text);
    return it->second;
  }

  void UseVariable(const std::string& name, VMAsmVariableKind kind, uint32_t at) {
    // The kind is part of the key, so a global and an instance variable of the same name are
    // resolved apart.
    auto key = std::make_pair(name, int32_t(kind));
    auto it = variableIndex.find(key);
    if (it == variableIndex.end()) {
      it = variableIndex.emplace(key, p->variables.size()).first;
      p->variables.push_back({name, kind, {}});
    }
    // Records the offset of the operand word, not of the instruction, because that is the word
    // VMAsmLink changes.
    p->variables[it->second].places.push_back({buffer, at});
  }

  void UseFunction(const std::string& name, uint32_t at) {
    auto it = functionIndex.find(name);
    if (it == functionIndex.end()) {
      it = functionIndex.emplace(name, p->functions.size()).first;
      p->functions.push_back({name, {}});
    }
    p->functions[it->second].places.push_back({buffer, at});
  }

  // The first mention of a name gives it the next slot, counted from 0 in each buffer. A .local
  // line ahead of the code can therefore fix the order.
  int32_t LocalSlot(const std::string& name) {
    std::vector<std::string>& locals = p->buffers[buffer].locals;
    for (size_t i = 0; i < locals.size(); i++)
      if (locals[i] == name) return int32_t(i);
    locals.push_back(name);
    return int32_t(locals.size() - 1);
  }

  static bool TargetOf(const std::string& t, int32_t* target, bool* fromStack) {
    static const std::pair<const char*, int32_t> kNames[] = {
        {"self", -1},    {"other", -2},   {"all", -3},   {"noone", -4},  {"global", -5},
        {"gself", -6},   {"local", -7},   {"lself", -8}, {"member", -9}, {"keyed", -10},
        {"scoped", -11}, {"nested", -12}, {"arg", -13},  {"unset", -14}};
    *fromStack = false;
    for (auto [name, value] : kNames)
      if (t == name) {
        *target = value;
        return true;
      }
    // "stack" has no number of its own. The flag tells it apart from a literal target 0.
    if (t == "stack") {
      *fromStack = true;
      *target = 0;
      return true;
    }
    int64_t v;
    if (!ParseInt(t, &v) || v < -32768 || v > 100000 + 65535) return false;
    *target = int32_t(v);
    return true;
  }

  // A variable operand: returns the operand word (its id filled in where the assembler knows it) and
  // sets the immediate (the target).
  bool VariableOperand(const std::string& ref, uint32_t operandAt, uint32_t* operand, uint32_t* immediate) {
    std::string r = ref;
    // A plain reference starts with the no-index bit set, and a "[]" suffix clears it.
    uint32_t bits = VM_VAR_NO_INDEX;
    // Suffixes are stripped from the end until none is left, so "[]" and "!" may follow the name
    // in either order.
    for (;;) {
      if (r.size() >= 2 && r.compare(r.size() - 2, 2, "[]") == 0) {
        bits &= ~VM_VAR_NO_INDEX;
        r.resize(r.size() - 2);
      } else if (!r.empty() && r.back() == '!') {
        bits |= VM_VAR_NOT_CONFIGURABLE;
        r.pop_back();
      } else {
        break;
      }
    }
    size_t dot = r.find('.');
    if (dot == std::string::npos) return Fail("a variable is TARGET.NAME: " + ref);
    // Only the first dot separates, so the name itself may contain others.
    std::string targetText = r.substr(0, dot), name = r.substr(dot + 1);
    if (name.empty()) return Fail("a variable without a name: " + ref);
    int32_t target;
    bool fromStack;
    if (!TargetOf(targetText, &target, &fromStack)) return Fail("unknown target " + targetText);
    if (!fromStack) {
      bits |= VM_VAR_TARGET_IMMEDIATE;
      // Targets from 100000 up do not fit 16 bits, so a flag stands for the 100000 and the rest is
      // stored: 100005 becomes the flag and 5.
      if (target >= 100000) {
        bits |= VM_VAR_ADD_100000;
        target -= 100000;
      }
      *immediate = uint32_t(target) & 0xFFFFu;
    }
    uint32_t id = 0;
    if (target == VM_TARGET_ARGUMENT && !fromStack) {
      size_t colon = name.find(':');
      int64_t n, depth = 0;
      if (!ParseInt(name.substr(0, colon), &n) || n < 0 || n > 255 ||
          (colon != std::string::npos &&
           (!ParseInt(name.substr(colon + 1), &depth) || depth < 0 || depth > 255)))
        return Fail("an argument is arg.N or arg.N:DEPTH (0 to 255)");
      // The depth goes in the second byte and the number in the first, so arg.2:1 gives 0x102.
      // Without a depth it is 0.
      id = uint32_t(depth) << 8 | uint32_t(n);
    } else if (name[0] == '@') {
      // The id stays 0 here and for the other named kinds until VMAsmLink fills it in. This test
      // comes before those on the target, so "@" works with any target but arg.
      UseVariable(name.substr(1), VM_ASM_BUILTIN, operandAt);
    } else if ((target == VM_TARGET_LOCAL || target == VM_TARGET_NESTED_LOCAL) && !fromStack) {
      // Ids of locals start at 100000, so the second name of a buffer gets 100001. They need no
      // linking.
      id = 100000 + uint32_t(LocalSlot(name));
    } else if ((target == VM_TARGET_GLOBAL || target == VM_TARGET_SCOPED) && !fromStack) {
      UseVariable(name, VM_ASM_GLOBAL, operandAt);
    } else {
      int64_t raw;
      // A number that does not fit the id bits is not refused; it is taken as a name and left to
      // the resolver.
      if (ParseInt(name, &raw) && raw >= 0 && raw <= VM_VAR_ID_MASK)
        id = uint32_t(raw);  // a raw id
      else
        UseVariable(name, VM_ASM_INSTANCE, operandAt);
    }
    *operand = bits | (id & VM_VAR_ID_MASK);
    return true;
  }

  bool Attributes(const std::vector<std::string>& words, size_t from, VMAsmEntry* e) {
    for (size_t i = from; i < words.size(); i++) {
      size_t eq = words[i].find('=');
      int64_t v;
      if (eq == std::string::npos || !ParseInt(words[i].substr(eq + 1), &v))
        return Fail("expected key=N: " + words[i]);
      std::string key = words[i].substr(0, eq);
      // Values may be written in hex. Negative ones are refused, which keeps a negative `locals`
      // free to mean "not given" in EntryLocals.
      if (key == "args" && v >= 0 && v < 8192)
        e->args = int32_t(v);
      else if (key == "locals" && v >= 0 && v < 65536)
        e->locals = int32_t(v);
      else if (key == "flags" && v >= 0 && v < 8)
        e->flags = int32_t(v);
      else
        return Fail("bad attribute " + words[i] + " (args 0-8191, locals 0-65535, flags 0-7)");
    }
    return true;
  }

  bool Directive(const std::string& name, const std::vector<std::string>& words) {
    if (name == ".code" || name == ".entry") {
      if (words.empty()) return Fail(name + " needs a name");
      // Both directives add to the same list of entries, so a .entry may not reuse the name of a
      // .code either.
      if (p->FindEntry(words[0]) >= 0) return Fail("code " + words[0] + " is defined twice");
      if (name == ".code") {
        // The labels of the buffer being left must be resolved before the switch, since
        // FinishBuffer also clears them for the next one.
        if (buffer >= 0 && !FinishBuffer()) return false;
        p->buffers.push_back({words[0], {}, {}});
        buffer = int32_t(p->buffers.size() - 1);
      } else if (buffer < 0) {
        return Fail(".entry outside a .code");
      }
      // A .code adds an entry too, at offset 0 of its new buffer. A .entry marks the current
      // position in the buffer already open.
      VMAsmEntry e;
      e.name = words[0];
      e.buffer = buffer;
      e.offset = Here();
      if (!Attributes(words, 1, &e)) return false;
      p->entries.push_back(e);
      return true;
    }
    if (buffer < 0) return Fail(name + " outside a .code");
    if (name == ".local") {
      // Naming a local that already has a slot changes nothing.
      for (const std::string& w : words) LocalSlot(w);
      return true;
    }
    if (words.size() != 1) return Fail(name + " takes one value");
    int64_t v;
    double d;
    if (name == ".word" || name == ".operand32") {
      // The range covers both readings of 32 bits, so -1 and 0xFFFFFFFF are accepted and emit the
      // same bytes.
      if (!ParseInt(words[0], &v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) return Fail("a 32-bit value");
      Emit32(uint32_t(v));
      return true;
    }
    if (name == ".operand64") {
      if (!ParseInt(words[0], &v)) return Fail("a 64-bit value");
      Emit64(uint64_t(v));
      return true;
    }
    if (name == ".double") {
      if (!ParseDouble(words[0], &d)) return Fail("a number");
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      Emit64(bits);
      return true;
    }
    return Fail("unknown directive " + name);
  }

  // The opcode and the suffix types of a mnemonic.
  bool Mnemonic(const std::string& m, uint8_t* opcode, int32_t* type1, int32_t* type2, bool* breakForm) {
    // The mnemonic is cut at every dot: "push.l.v" gives push, l and v.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t dot = m.find('.', start);
      parts.push_back(m.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    *breakForm = false;
    *type1 = 0;
    *type2 = 0;
    std::string base = parts[0];
    size_t used = 1;
    // Three parts make the second one belong to the name. "push.l.v" is the instruction push.l
    // with type v, while "push.l" is a plain push of an int64.
    if (base == "push" && parts.size() == 3) {
      base += "." + parts[1];
      used = 2;
    }
    // Returns before the suffix check below, since "break" is not a type.
    if (base == "popenv" && parts.size() == 2 && parts[1] == "break") {
      *opcode = VM_OP_POPENV;
      *type2 = 15;
      *breakForm = true;
      return true;
    }
    static const std::pair<const char*, uint8_t> kOps[] = {{"popv", VM_OP_POPV},
                                                           {"conv", VM_OP_CONV},
                                                           {"mul", VM_OP_MUL},
                                                           {"div", VM_OP_DIV},
                                                           {"rem", VM_OP_REM},
                                                           {"mod", VM_OP_MOD},
                                                           {"add", VM_OP_ADD},
                                                           {"sub", VM_OP_SUB},
                                                           {"and", VM_OP_AND},
                                                           {"or", VM_OP_OR},
                                                           {"xor", VM_OP_XOR},
                                                           {"neg", VM_OP_NEG},
                                                           {"not", VM_OP_NOT},
                                                           {"shl", VM_OP_SHL},
                                                           {"shr", VM_OP_SHR},
                                                           {"set", VM_OP_SET},
                                                           {"pop", VM_OP_POP},
                                                           {"pushv", VM_OP_PUSHV},
                                                           {"push.i", VM_OP_PUSHI},
                                                           {"dup", VM_OP_DUP},
                                                           {"call", VM_OP_CALL},
                                                           {"ret", VM_OP_RET},
                                                           {"exit", VM_OP_EXIT},
                                                           {"popz", VM_OP_POPZ},
                                                           {"b", VM_OP_B},
                                                           {"bt", VM_OP_BT},
                                                           {"bf", VM_OP_BF},
                                                           {"pushenv", VM_OP_PUSHENV},
                                                           {"popenv", VM_OP_POPENV},
                                                           {"push", VM_OP_PUSH},
                                                           {"push.l", VM_OP_PUSHLOC},
                                                           {"push.g", VM_OP_PUSHGLB},
                                                           {"push.b", VM_OP_PUSHBLTN},
                                                           {"break", VM_OP_BREAK}};
    bool found = false;
    for (auto [name, value] : kOps)
      if (base == name) {
        *opcode = value;
        found = true;
      }
    if (!found) return Fail("unknown instruction " + m);
    // The number of suffixes must match exactly; a missing type is not filled in with a default.
    size_t want = size_t(VMOpcodeSuffixCount(*opcode));
    if (parts.size() - used != want)
      return Fail(m + ": " + base + " takes " + std::to_string(want) + " type suffix" +
                  (want == 1 ? "" : "es"));
    int32_t types[2] = {0, 0};
    for (size_t i = 0; i < want; i++) {
      types[i] = TypeOfSuffix(parts[used + i]);
      if (types[i] < 0) return Fail("unknown type suffix ." + parts[used + i]);
    }
    *type1 = types[0];
    *type2 = types[1];
    // "call.v" is its own instruction: Instruction reads just a count for it, where the other
    // forms also name a function.
    if (*opcode == VM_OP_CALL && *type1 == VM_TYPE_VARIABLE) *opcode = VM_OP_CALLV;
    return true;
  }

  bool BranchOperand(const std::string& w, uint8_t opcode, int32_t type2) {
    uint32_t at = Here();
    int64_t v;
    // Bit 23 lies just above the offset field, so filling in the label later does not disturb it.
    uint32_t word = VMMakeBranchWord(opcode, 0) | (opcode == VM_OP_PUSHENV && type2 >= 8 ? 0x800000u : 0u);
    // A number is tried first, so a label whose name reads as a number cannot be branched to. The
    // literal goes into the same word-counting field, from -4194304 to 4194303.
    if (ParseInt(w, &v)) {
      if (v < -(1 << 22) || v >= (1 << 22)) return Fail("a branch offset must fit 23 bits");
      Emit32(word | (uint32_t(v) & 0x7FFFFFu));
      return true;
    }
    Emit32(word);
    fixups.push_back({buffer, at, w, line});
    return true;
  }

  bool Instruction(const std::string& mnemonic, const std::vector<std::string>& words) {
    if (buffer < 0) return Fail("an instruction outside a .code");
    uint8_t opcode;
    int32_t type1, type2;
    bool breakForm;
    if (!Mnemonic(mnemonic, &opcode, &type1, &type2, &breakForm)) return false;
    uint32_t immediate = 0;
    bool immediateGiven = false;
    size_t w = 0;
    // Hands out operands in order through `w`. The options start wherever it stops, so operands
    // must come before options.
    auto next = [&](const char* what, std::string* out) {
      if (w >= words.size()) return Fail(mnemonic + " needs " + what);
      *out = words[w++];
      return true;
    };
    auto options = [&]() {
      for (; w < words.size(); w++)
        if (!Option(words[w], &immediate, &immediateGiven)) return false;
      return true;
    };
    std::string op;
    int64_t v;
    double d;

    // This form takes no label. It is told apart by its second type, 15, and must leave before the
    // switch, where a plain popenv demands a target.
    if (breakForm) {
      if (!options()) return false;
      Emit32(VMMakeWord(VM_OP_POPENV, 0, 15, immediate));
      return true;
    }
    switch (opcode) {
      case VM_OP_B:
      case VM_OP_BT:
      case VM_OP_BF:
      case VM_OP_PUSHENV:
      case VM_OP_POPENV:
        if (!next("a label or an offset", &op)) return false;
        // "pushenv LABEL object": the target is an object value (word bit 23), not an int32.
        if (opcode == VM_OP_PUSHENV && w + 1 == words.size() && words[w] == "object") {
          w++;
          // Not a suffix from the source but a mark for BranchOperand, which sets the object bit
          // for 8 and above.
          type2 = 8;
        }
        if (w != words.size()) return Fail(mnemonic + ": one operand");
        return BranchOperand(op, opcode, type2);
      case VM_OP_BREAK:
        if (!next("a sub-code", &op) || !ParseInt(op, &v) || v < 0 || v > 0xFFFF)
          return Fail("break takes 0 to 0xFFFF");
        Emit32(VMMakeWord(VM_OP_BREAK, 15, 15, uint32_t(v)));
        return true;
      case VM_OP_CALL: {
        if (!next("a function", &op)) return false;
        std::string count;
        if (!next("an argument count", &count) || !ParseInt(count, &v) || v < 0 || v > 0xFFFF)
          return Fail("call.i NAME ARGC: the count is 0 to 65535");
        immediate = uint32_t(v);
        if (!options()) return false;
        Emit32(VMMakeWord(opcode, type1, type2, immediate));
        int64_t index;
        // A number is used as the function's index directly and is not touched by linking.
        if (ParseInt(op, &index)) {
          Emit32(uint32_t(index));
        } else {
          // The place is taken after the instruction word has gone out, so it points at the
          // operand. The 0 emitted next holds the room until VMAsmLink writes the index.
          UseFunction(op, Here());
          Emit32(0);
        }
        return true;
      }
      case VM_OP_CALLV:
        if (!next("an argument count", &op) || !ParseInt(op, &v) || v < 0 || v > 0xFFFF)
          return Fail("call.v ARGC: the count is 0 to 65535");
        immediate = uint32_t(v);
        if (!options()) return false;
        Emit32(VMMakeWord(opcode, type1, type2, immediate));
        return true;
      case VM_OP_PUSHI:
      case VM_OP_DUP:
      case VM_OP_PUSHV:
      case VM_OP_POPV:
        // A word with "=" is an option, not the value, so "imm=5" works as well as "5". With
        // neither, the immediate is 0.
        if (w < words.size() && words[w].find('=') == std::string::npos) {
          op = words[w++];
          int32_t target;
          bool fromStack;
          if (ParseInt(op, &v)) {
            if (v < -32768 || v > 65535) return Fail("the immediate must fit 16 bits");
            immediate = uint32_t(v) & 0xFFFFu;
          } else if ((opcode == VM_OP_PUSHV || opcode == VM_OP_POPV) && TargetOf(op, &target, &fromStack) &&
                     !fromStack) {
            immediate = uint32_t(target) & 0xFFFFu;
          } else {
            return Fail("expected a number: " + op);
          }
        }
        if (!options()) return false;
        Emit32(VMMakeWord(opcode, type1, type2, immediate));
        return true;
      default: break;
    }

    // The operand-bearing forms: push, push.l/g/b, pop.
    if (opcode == VM_OP_PUSH || opcode == VM_OP_POP || opcode == VM_OP_PUSHLOC || opcode == VM_OP_PUSHGLB ||
        opcode == VM_OP_PUSHBLTN) {
      int32_t operandType = type1;
      // This form of pop carries its number in the immediate and has no operand word, so it ends
      // here.
      bool moveForm = opcode == VM_OP_POP && type1 == VM_TYPE_IMMEDIATE;
      if (moveForm) {
        if (!next("the move immediate", &op) || !ParseInt(op, &v) || v < -32768 || v > 65535)
          return Fail("pop.e.T IMM: a 16-bit immediate");
        immediate = uint32_t(v) & 0xFFFFu;
        if (!options()) return false;
        Emit32(VMMakeWord(opcode, type1, type2, immediate));
        return true;
      }
      // The word is reserved now and written last, because its immediate depends on the operand's
      // target and on the options, both of which are read later.
      uint32_t wordAt = Here();
      Emit32(0);
      uint32_t operandAt = Here();
      std::string text;
      bool malformedPop = opcode == VM_OP_POP && type1 != VM_TYPE_VARIABLE && type1 != VM_TYPE_INT32;
      if (!malformedPop && (VMOperandSize(operandType) > 0 || operandType == VM_TYPE_IMMEDIATE)) {
        if (!next("an operand", &text)) return false;
      }
      if (opcode == VM_OP_PUSHLOC || opcode == VM_OP_PUSHGLB || opcode == VM_OP_PUSHBLTN) {
        uint32_t id = 0;
        std::string name = text;
        size_t dot = name.find('.');
        // The part before the dot is dropped without a check, as the instruction already fixes the
        // target: "global.score" and "score" mean the same to push.g.
        if (dot != std::string::npos) name = name.substr(dot + 1);
        if (ParseInt(name, &v)) {
          id = uint32_t(v);
        } else if (opcode == VM_OP_PUSHLOC) {
          id = 100000 + uint32_t(LocalSlot(name));
        } else {
          if (!name.empty() && name[0] == '@') name = name.substr(1);
          UseVariable(name, opcode == VM_OP_PUSHGLB ? VM_ASM_GLOBAL : VM_ASM_BUILTIN, operandAt);
        }
        // The operand written here is one 4-byte word, so a type of another size would put the
        // next instruction out of step.
        if (VMOperandSize(operandType) != 4)
          return Fail(mnemonic + ": the operand type must be .v (4 bytes)");
        Emit32(VM_VAR_NO_INDEX | VM_VAR_TARGET_IMMEDIATE | (id & VM_VAR_ID_MASK));
        // The targets as 16-bit numbers: 0xFFF9 is -7 (local), 0xFFFB is -5 (global) and 0xFFFA is
        // -6 (gself), as in TargetOf.
        immediate = opcode == VM_OP_PUSHLOC ? 0xFFF9u : opcode == VM_OP_PUSHGLB ? 0xFFFBu : 0xFFFAu;
      } else if (opcode == VM_OP_POP) {
        if (malformedPop) {
          // Malformed forms are written as given (zero operand bytes), so that they can be tested.
          for (int32_t i = 0; i < VMOperandSize(type1); i++) Code().push_back(0);
        } else {
          uint32_t operand;
          if (!VariableOperand(text, operandAt, &operand, &immediate)) return false;
          Emit32(operand);
        }
      } else {
        switch (operandType) {
          case VM_TYPE_DOUBLE: {
            if (!ParseDouble(text, &d)) return Fail("push.d takes a number");
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            Emit64(bits);
            break;
          }
          case VM_TYPE_FLOAT: {
            if (!ParseDouble(text, &d)) return Fail("push.f takes a number");
            // The text is read as a double and narrowed before the bits are taken, so the operand
            // is 4 bytes and holds the nearest float.
            float f = float(d);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Emit32(bits);
            break;
          }
          case VM_TYPE_INT32:
            if (!ParseInt(text, &v) || v < INT32_MIN || v > int64_t(UINT32_MAX))
              return Fail("push.i takes a 32-bit integer");
            Emit32(uint32_t(v));
            break;
          case VM_TYPE_INT64:
            if (!ParseInt(text, &v)) return Fail("push.l takes a 64-bit integer");
            Emit64(uint64_t(v));
            break;
          case VM_TYPE_BOOL:
            if (text == "true")
              v = 1;
            else if (text == "false")
              v = 0;
            else if (!ParseInt(text, &v))
              return Fail("push.b takes true, false or a number");
            Emit32(uint32_t(v));
            break;
          case VM_TYPE_VARIABLE: {
            uint32_t operand;
            if (!VariableOperand(text, operandAt, &operand, &immediate)) return false;
            Emit32(operand);
            break;
          }
          case VM_TYPE_STRING: {
            std::string s;
            if (!Unquote(text, &s)) return false;
            uint32_t index = Intern(s);
            // The index written below is that of this program's own table. The use is recorded so
            // that linking can replace it with another table's.
            p->stringUses.push_back({{buffer, operandAt}, index});
            Emit32(index);
            break;
          }
          case VM_TYPE_DEBUG_STRING:
            // This index is written as given. It is not recorded as a string use, so linking
            // leaves it alone.
            if (!ParseInt(text, &v) || v < 0) return Fail("push.ds takes an index");
            Emit32(uint32_t(v));
            break;
          case VM_TYPE_IMMEDIATE:
            if (!ParseInt(text, &v) || v < -32768 || v > 65535) return Fail("push.e takes a 16-bit number");
            // The number travels in the instruction word, and no operand follows.
            immediate = uint32_t(v) & 0xFFFFu;
            break;
          default: break;  // nothing to push
        }
      }
      if (!options()) return false;
      // An option read after the operand can still change the target, since both share the
      // immediate written here.
      Patch32(buffer, wordAt, VMMakeWord(opcode, type1, type2, immediate));
      return true;
    }

    // conv, the operators, set, neg, not, ret, exit, popz: options only.
    if (!options()) return false;
    Emit32(VMMakeWord(opcode, type1, type2, immediate));
    return true;
  }

  bool Line(std::string text) {
    // Drop the comment (a ';' outside quotes).
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
      // Steps over the escaped character, so \" does not end the string and a ';' after it is
      // still text.
      if (text[i] == '\\' && quoted) {
        i++;
        continue;
      }
      if (text[i] == '"') quoted = !quoted;
      if (text[i] == ';' && !quoted) {
        text.resize(i);
        break;
      }
    }
    size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos) return true;
    text = text.substr(a);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
      text.pop_back();
    // Labels: NAME: (possibly followed by an instruction).
    size_t colon = text.find(':');
    // A colon makes a label only when it comes before the first blank or quote. In "push.v
    // arg.0:1" the blank comes first, so the colon belongs to the operand.
    size_t space = text.find_first_of(" \t\"");
    if (colon != std::string::npos && (space == std::string::npos || colon < space) && text[0] != '.') {
      std::string label = text.substr(0, colon);
      if (buffer < 0) return Fail("a label outside a .code");
      // The label stands for the byte offset of whatever is emitted next, on this line or a later
      // one.
      if (!labels.emplace(label, Here()).second) return Fail("label " + label + " is defined twice");
      text = text.substr(colon + 1);
      size_t b = text.find_first_not_of(" \t");
      if (b == std::string::npos) return true;
      text = text.substr(b);
    }
    size_t end = text.find_first_of(" \t");
    std::string head = text.substr(0, end);
    std::vector<std::string> words;
    if (end != std::string::npos && !Split(text.substr(end), &words)) return false;
    if (head[0] == '.') return Directive(head, words);
    return Instruction(head, words);
  }
};

}  // namespace

// On failure `error` holds the first message with its line number, and `out` may be partly filled.
// The loop's `<=` also takes in a last line without a newline.
bool VMAssemble(const std::string& text, VMAsmProgram* out, std::string* error) {
  *out = VMAsmProgram();
  Assembler a;
  a.p = out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    a.line++;
    if (!a.Line(text.substr(start, end - start))) break;
    start = end + 1;
  }
  // No further .code will close the last buffer, so it is closed here. The return value can be
  // dropped because a failure is kept in `error`.
  if (a.error.empty() && a.buffer >= 0) a.FinishBuffer();
  if (a.error.empty() && out->entries.empty()) a.error = "no .code";
  if (!a.error.empty()) {
    *error = a.error;
    return false;
  }
  return true;
}

// Clears the id bits before setting them, so the flags stored above survive and linking again with
// other ids leaves nothing of the old one.
static void OrLow28(VMAsmProgram* p, const VMAsmPlace& place, uint32_t id) {
  uint8_t* at = p->buffers[place.buffer].code.data() + place.offset;
  uint32_t w = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
  w = (w & ~VM_VAR_ID_MASK) | (id & VM_VAR_ID_MASK);
  for (int i = 0; i < 4; i++) at[i] = uint8_t(w >> (8 * i));
}

// Function and string operands are ids as a whole, with no flags to preserve, so all four bytes
// are replaced.
static void Put32(VMAsmProgram* p, const VMAsmPlace& place, uint32_t v) {
  uint8_t* at = p->buffers[place.buffer].code.data() + place.offset;
  for (int i = 0; i < 4; i++) at[i] = uint8_t(v >> (8 * i));
}

// Variables, functions and strings are resolved in that order. A negative id stops the work, and
// the places patched before it keep their new ids.
bool VMAsmLink(VMAsmProgram* program, const VMAsmResolver& r, std::string* error) {
  for (const VMAsmVariable& v : program->variables) {
    // Without a callback every name counts as unknown, but a program that names no variables still
    // links.
    int32_t id = r.variable ? r.variable(r.context, v.name, v.kind) : -1;
    if (id < 0) {
      *error = "unknown variable " + v.name;
      return false;
    }
    for (const VMAsmPlace& place : v.places) OrLow28(program, place, uint32_t(id));
  }
  for (const VMAsmFunction& f : program->functions) {
    int32_t index = r.function ? r.function(r.context, f.name) : -1;
    if (index < 0) {
      *error = "unknown function " + f.name;
      return false;
    }
    for (const VMAsmPlace& place : f.places) Put32(program, place, uint32_t(index));
  }
  for (const VMAsmString& s : program->stringUses) {
    // Strings differ from the other two: without a callback the index in the program's own table
    // is kept, and that is not an error.
    int32_t index = r.string ? r.string(r.context, program->strings[s.string]) : int32_t(s.string);
    if (index < 0) {
      *error = "no string table entry for \"" + program->strings[s.string] + "\"";
      return false;
    }
    Put32(program, s.place, uint32_t(index));
  }
  return true;
}
