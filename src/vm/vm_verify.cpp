// Preparing a code buffer: every instruction is decoded once, checked against the code and the tables,
// and the stack is followed through every path of the code. The picture of the stack (the size and the
// kind of each item) must be the same wherever paths meet; no instruction may read an item as a string
// record or a value unless one was pushed exactly there, nor read or pop past the bottom of its frame,
// nor touch a with-environment except through popenv. The pictures are kept per instruction, so that
// a run that stops early can release what its stack holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/function_table.h"
#include "core/variable_names.h"
#include "lib/extension_packages.h"
#include "vm/vm_internal.h"
#include "vm/vm_layout.h"

namespace {

constexpr int32_t kMaxDepth = 256 * 1024;  // bytes of stack one code may use
constexpr size_t kMaxItems = 16384;

const char* ClassName(uint8_t cls) {
  switch (cls) {
    case VM_ITEM_RAW: return "number";
    case VM_ITEM_STRING: return "string";
    case VM_ITEM_VALUE: return "value";
    default: return "with-environment";
  }
}

uint8_t ClassOf(int32_t type) {
  return type == VM_TYPE_VARIABLE ? VM_ITEM_VALUE : type == VM_TYPE_STRING ? VM_ITEM_STRING : VM_ITEM_RAW;
}

struct Sim {
  std::vector<VMShapeItem> s;  // bottom first
  int32_t bytes = 0;
  std::string why;

  bool Fail(const std::string& w) {
    if (why.empty()) why = w;
    return false;
  }

  std::string Describe(int32_t off) const {
    int32_t pos = 0;
    for (size_t i = s.size(); i-- > 0;) {
      if (pos + s[i].size > off) {
        char text[96];
        if (pos == off)
          snprintf(text, sizeof text, "a %s of %d bytes", ClassName(s[i].cls), s[i].size);
        else
          snprintf(text, sizeof text, "the middle of a %s", ClassName(s[i].cls));
        return text;
      }
      pos += s[i].size;
    }
    return "nothing (the bottom of the frame)";
  }

  // The bytes [off, off + n) above the top exist and hold no with-environment.
  bool Raw(int32_t off, int32_t n) {
    if (n <= 0) return true;
    if (off + n > bytes) return Fail("reads below the bottom of its frame");
    int32_t pos = 0;
    for (size_t i = s.size(); i-- > 0 && pos < off + n;) {
      int32_t end = pos + s[i].size;
      if (end > off && s[i].cls == VM_ITEM_ENV) return Fail("reads a with-environment as a number");
      pos = end;
    }
    return true;
  }

  // The top n bytes are numbers only: an instruction that writes a number in place must not write over
  // part of a string record or a value, whose release would then follow a broken pointer.
  bool RawOnly(int32_t n) {
    if (!Raw(0, n)) return false;
    int32_t pos = 0;
    for (size_t i = s.size(); i-- > 0 && pos < n; pos += s[i].size)
      if (s[i].cls != VM_ITEM_RAW) return Fail("changes " + Describe(pos) + " in place as a number");
    return true;
  }

  // The item starting exactly `off` bytes above the top is of this class and size.
  bool Item(int32_t off, uint8_t cls, int32_t size) {
    int32_t pos = 0;
    for (size_t i = s.size(); i-- > 0;) {
      if (pos == off) {
        if (s[i].cls == cls && (cls == VM_ITEM_RAW ? s[i].size >= size : s[i].size == size)) return true;
        break;
      }
      if (pos > off) break;
      pos += s[i].size;
    }
    return Fail(std::string("expects a ") + ClassName(cls) + " where the stack holds " + Describe(off));
  }

  bool Read(int32_t type, int32_t off) {
    int32_t n = VMOperandBytes(type);
    if (n == 0) return true;
    uint8_t cls = ClassOf(type);
    if (cls == VM_ITEM_RAW) return Raw(off, n);
    return Item(off, cls, n);
  }

  // Removes n bytes from the top: number runs may be cut; a string or a value only goes whole (a
  // number read of them leaves them unreleased, which wastes but never breaks anything); a
  // with-environment never.
  bool Consume(int32_t n) {
    if (n > bytes) return Fail("pops below the bottom of its frame");
    while (n > 0) {
      VMShapeItem& top = s.back();
      if (top.size <= n) {
        if (top.cls == VM_ITEM_ENV) return Fail("pops a with-environment as a number");
        n -= top.size;
        bytes -= top.size;
        s.pop_back();
      } else {
        if (top.cls != VM_ITEM_RAW) return Fail(std::string("pops part of a ") + ClassName(top.cls));
        top.size = uint16_t(top.size - n);
        bytes -= n;
        n = 0;
      }
    }
    return true;
  }

  // Pops one whole item of a class.
  bool Pop(uint8_t cls, int32_t size) { return Item(0, cls, size) && Consume(size); }
  bool PopType(int32_t type) {
    int32_t n = VMOperandBytes(type);
    if (n == 0) return true;
    return Read(type, 0) && Consume(n);
  }

  bool Push(uint8_t cls, int32_t size) {
    if (size <= 0) return true;
    if (cls == VM_ITEM_RAW && !s.empty() && s.back().cls == VM_ITEM_RAW && s.back().size + size <= 0xFFFF)
      s.back().size = uint16_t(s.back().size + size);
    else
      s.push_back({cls, uint16_t(size)});
    bytes += size;
    if (bytes > kMaxDepth) return Fail("the stack grows past " + std::to_string(kMaxDepth) + " bytes");
    if (s.size() > kMaxItems) return Fail("the stack holds too many items");
    return true;
  }
  bool PushType(int32_t type) { return Push(ClassOf(type), VMOperandBytes(type)); }
};

// Where an instruction goes next, and with what stack.
struct Next {
  bool falls = true;
  int32_t jump = -1;          // target program counter, or -1
  bool jumpKeepsEnv = false;  // popenv: the back jump keeps the with-environment, the fall-through does not
};

struct Verifier {
  VMBuffer* b;
  const VMVerifyTables& t;
  std::string why;
  int32_t at = 0;  // the instruction being checked

  Verifier(VMBuffer* buffer, const VMVerifyTables& tables) : b(buffer), t(tables) {}

  std::vector<int32_t> handlerEntries;  // catch and finally addresses met in the current instruction

  // The constant that instruction `index` pushes (push.i.e K or push.i K), false for anything else.
  bool ConstantPush(int32_t index, int32_t* value) const {
    if (index < 0) return false;
    const VMInstr& in = b->instrs[index];
    if (in.slot == VM_SLOT_PUSHI) {
      *value = VMWordImmediateSigned(in.word);
      return true;
    }
    if (in.slot == VM_SLOT_PUSH && VMWordType1(in.word) == VM_TYPE_INT32 && VMWordHasOperand(in.word)) {
      *value = VMLoad<int32_t>(b->code + in.pc + 4);
      return true;
    }
    return false;
  }

  // "@@try_hook@@" takes its two addresses as constants (push, conv.i.v, push, conv.i.v, call): a
  // handler's code starts with the exception value alone on its frame's stack.
  bool TryHookTargets() {
    int32_t index = b->offsets[at / 4];
    int32_t catchPc, finallyPc;
    if (index < 4 || b->instrs[index - 1].slot != VM_SLOT_CONV || b->instrs[index - 3].slot != VM_SLOT_CONV ||
        !ConstantPush(index - 2, &catchPc) || !ConstantPush(index - 4, &finallyPc))
      return Fail("the addresses of a try block must be constants pushed just before its @@try_hook@@");
    for (int32_t target : {catchPc, finallyPc}) {
      if (target == -1) continue;
      if (target < 0 || target >= b->length || (target & 3) || b->offsets[target / 4] < 0)
        return Fail("a try block's handler address does not start at an instruction");
      handlerEntries.push_back(target);
    }
    return true;
  }

  bool Fail(const std::string& w) {
    if (why.empty()) {
      char head[64];
      snprintf(head, sizeof head, "at 0x%08x: ", at);
      why = head + w;
    }
    return false;
  }

  uint32_t Word(int32_t pc) const { return VMLoad<uint32_t>(b->code + pc); }

  bool ObjectRuntime(const char* what) {
    if (t.objectRuntime) return true;
    return Fail(std::string(what) + " needs the object runtime, which this runner does not have");
  }

  bool BuiltinId(int32_t id) const { return id >= 0 && id < t.builtins; }
  bool Slot(int32_t id, int32_t count) const { return id >= 100000 && id - 100000 < count; }

  // A variable reference's id against the tables for its target (a static target only).
  bool CheckVariable(int32_t target, bool fromStack, int32_t id, bool store) {
    char text[160];
    const bool staticTarget = !fromStack;
    if (fromStack) target = VM_TARGET_SELF;  // an instance target, found at run time
    switch (target) {
      case VM_TARGET_LOCAL:
      case VM_TARGET_NESTED_LOCAL:
        if (Slot(id, t.locals)) return true;
        snprintf(text, sizeof text, "local variable id %d outside the %d locals", id, t.locals);
        return Fail(text);
      case VM_TARGET_GLOBAL:
      case VM_TARGET_SCOPED:
        if (Slot(id, t.globals)) return true;
        snprintf(text, sizeof text, "global variable id %d outside the %d globals", id, t.globals);
        return Fail(text);
      case VM_TARGET_ARGUMENT: {
        if (id < 0 || (id >> 16) != 0)
          return Fail("argument reference " + std::to_string(id) + " is malformed");
        if (((id >> 8) & 0xFF) != 0) return ObjectRuntime("an argument of an enclosing scope");
        return true;
      }
      case VM_TARGET_UNSET: return true;
      case VM_TARGET_MEMBER:
        // The member's name is an instance variable name: its slot is the property's key.
        if (!ObjectRuntime("a member of an object value")) return false;
        if (Slot(id, t.instances)) return true;
        snprintf(text, sizeof text, "member id %d is not a variable name (100000-%d)", id,
                 100000 + t.instances - 1);
        return Fail(text);
      case VM_TARGET_KEYED:
        if (!ObjectRuntime("a member of an object value")) return false;
        if (BuiltinId(id) || Slot(id, t.instances) || id == -1) return true;
        break;
      case VM_TARGET_GLOBAL_OR_SELF:
        if (BuiltinId(id) || Slot(id, t.globals > t.instances ? t.globals : t.instances)) return true;
        break;
      case VM_TARGET_LOCAL_OR_SELF:
        if (BuiltinId(id) || Slot(id, t.locals > t.instances ? t.locals : t.instances)) return true;
        break;
      default:
        // pushv and popv name no variable (id -1): a failed access, reported at run time. An
        // instance keeps "arguments" in its own slot past the names: a named instance target only
        // (instances hold their variables by slot id, so the slot costs nothing; a target from the
        // stack may be the global object, whose slots are an array).
        if (BuiltinId(id) || Slot(id, t.instances) || id == -1) return true;
        if (staticTarget && id == VARIABLE_SLOT_BASE + VARIABLE_ARGUMENTS_SLOT) return true;
        break;
    }
    snprintf(text, sizeof text, "variable id %d is neither a built-in variable (0-%d) nor a variable slot",
             id, t.builtins - 1);
    return Fail(text);
  }

  // The items a variable access pops (index, target, object, key), by the operand; the id is checked.
  bool VariableItems(Sim& sim, uint32_t word, const uint8_t* operand, bool store, bool* member) {
    int32_t target = VMWordImmediateSigned(word);
    int32_t id = -1;
    bool hasOperand = VMWordHasOperand(word);
    bool indexFromStack = false, targetFromStack = false;
    if (hasOperand) {
      uint32_t op = VMLoad<uint32_t>(operand);
      indexFromStack = (op & VM_VAR_NO_INDEX) == 0;
      targetFromStack = (op & VM_VAR_TARGET_IMMEDIATE) == 0;
      if (op & VM_VAR_ADD_100000) target += 100000;
      id = int32_t(op & VM_VAR_ID_MASK);
    }
    if (indexFromStack && !(sim.Raw(0, 4) && sim.Consume(4))) return Fail(sim.why);
    if (targetFromStack && !(sim.Raw(0, 4) && sim.Consume(4))) return Fail(sim.why);
    if (!targetFromStack && (target == VM_TARGET_MEMBER || target == VM_TARGET_KEYED)) {
      if (!ObjectRuntime("a member of an object value")) return false;
      if (!sim.Pop(VM_ITEM_VALUE, 16)) return Fail(sim.why);
      if (target == VM_TARGET_KEYED && !sim.Pop(VM_ITEM_VALUE, 16)) return Fail(sim.why);
    }
    if (!hasOperand && !targetFromStack &&
        (target == VM_TARGET_LOCAL || target == VM_TARGET_LOCAL_OR_SELF || target == VM_TARGET_NESTED_LOCAL ||
         target == VM_TARGET_SCOPED || target == VM_TARGET_ARGUMENT))
      return Fail("a local, scoped or argument access without a variable operand");
    *member = !targetFromStack && (target == VM_TARGET_MEMBER || target == VM_TARGET_KEYED);
    return CheckVariable(target, targetFromStack, id, store);
  }

  bool NeedOperand(uint32_t word, int32_t bytes, const char* what) {
    if (VMWordHasOperand(word) && VMOperandSize(VMWordType1(word)) >= bytes) return true;
    return Fail(std::string(what) + " needs an operand of " + std::to_string(bytes) + " bytes");
  }

  bool Target(int32_t pc, int32_t* out) {
    uint32_t word = Word(pc);
    int64_t target = int64_t(pc) + 4 * int64_t(VMWordBranchOffset(word));
    if (target < 0 || target > b->length || (target < b->length && b->offsets[target / 4] < 0) ||
        (target & 3))
      return Fail("branch target " + std::to_string(target) + " is not an instruction of the code");
    *out = int32_t(target);
    return true;
  }

  // The stack effect and successors of one instruction.
  bool Step(int32_t pc, Sim& sim, Next* next) {
    uint32_t word = Word(pc);
    const uint8_t* operand = b->code + pc + 4;
    int32_t slot = VMWordSlot(word);
    int32_t type1 = VMWordType1(word), type2 = VMWordType2(word);
    uint8_t opcode = VMWordOpcode(word);
    const bool objectArith = slot != VM_SLOT_SET && VM_UsesObjectRuntime(word);
    if (VM_UsesObjectRuntime(word) && !(slot == VM_SLOT_SET && VM_HasObjectCompare()) &&
        !(objectArith && VM_HasObjectArith()) && !ObjectRuntime("this operator mode or comparison kind"))
      return false;
    auto fail = [&]() { return Fail(sim.why); };

    switch (slot) {
      case VM_SLOT_PUSH: {
        if (type1 == VM_TYPE_VARIABLE) {
          bool member;
          if (!VariableItems(sim, word, operand, false, &member)) return false;
          return sim.Push(VM_ITEM_VALUE, 16) || fail();
        }
        if (type1 == VM_TYPE_DEBUG_STRING) {
          if (t.debugStrings < 0) return Fail("debugger strings exist only in the debugger's evaluations");
          if (!NeedOperand(word, 4, "a debugger string push")) return false;
          int32_t index = VMLoad<int32_t>(operand);
          if (index < 0 || index >= t.debugStrings)
            return Fail("debugger string index " + std::to_string(index) + " outside the " +
                        std::to_string(t.debugStrings) + " strings of the evaluation");
          return sim.Push(VM_ITEM_STRING, 8) || fail();
        }
        if (type1 >= VM_TYPE_NONE && type1 != VM_TYPE_IMMEDIATE) return true;  // pushes nothing
        if (type1 != VM_TYPE_IMMEDIATE && !NeedOperand(word, VMOperandSize(type1), "a constant push"))
          return false;
        if (type1 == VM_TYPE_STRING) {
          int32_t index = VMLoad<int32_t>(operand);
          if (index < 0 || index >= t.strings)
            return Fail("string index " + std::to_string(index) + " outside the " +
                        std::to_string(t.strings) + " strings");
          return sim.Push(VM_ITEM_STRING, 8) || fail();
        }
        return sim.Push(VM_ITEM_RAW, type1 == VM_TYPE_IMMEDIATE ? 4 : VMOperandBytes(type1)) || fail();
      }
      case VM_SLOT_PUSHLOC:
      case VM_SLOT_PUSHGLB:
      case VM_SLOT_PUSHBLTN: {
        if (!NeedOperand(word, 4, VMOpcodeName(opcode))) return false;
        int32_t id = int32_t(VMLoad<uint32_t>(operand) & VM_VAR_ID_MASK);
        if (slot == VM_SLOT_PUSHLOC && !Slot(id, t.locals))
          return Fail("local variable id " + std::to_string(id) + " outside the " + std::to_string(t.locals) +
                      " locals");
        if (slot == VM_SLOT_PUSHGLB && !Slot(id, t.globals))
          return Fail("global variable id " + std::to_string(id) + " outside the " +
                      std::to_string(t.globals) + " globals");
        if (slot == VM_SLOT_PUSHBLTN && id < t.builtins && id < t.builtinGlobalBoundary)
          return Fail("push.b reads global built-in variables; " + std::to_string(id) +
                      " is an instance variable");
        return sim.Push(VM_ITEM_VALUE, 16) || fail();
      }
      case VM_SLOT_PUSHI: return sim.Push(VM_ITEM_RAW, 4) || fail();
      case VM_SLOT_POP: return StepPop(sim, word, operand);
      case VM_SLOT_DUP: return StepDup(sim, word);
      case VM_SLOT_CONV: {
        if (objectArith) {
          // The object runtime's conversions: a 4-byte truth or a number value, whatever type 2 says.
          if (!sim.Read(type1, 0) || !sim.Consume(VMOperandBytes(type1))) return fail();
          return sim.PushType(VMWordMode(word) & 1 ? VM_TYPE_BOOL : VM_TYPE_VARIABLE) || fail();
        }
        VMConvLayout l = VM_ConvLayout(word);
        if (!sim.Read(type1, 0) || !sim.Consume(l.sourceBytes)) return fail();
        return sim.PushType(l.slotType) || fail();
      }
      case VM_SLOT_MUL:
      case VM_SLOT_DIV:
      case VM_SLOT_REM:
      case VM_SLOT_MOD:
      case VM_SLOT_ADD:
      case VM_SLOT_SUB:
      case VM_SLOT_AND:
      case VM_SLOT_OR:
      case VM_SLOT_XOR:
      case VM_SLOT_SHL:
      case VM_SLOT_SHR: {
        if (objectArith) {
          // Both operands read as values whatever their types; the result is always a value.
          int32_t r = VMOperandBytes(type1), l = VMOperandBytes(type2);
          if (!sim.Read(type1, 0) || !sim.Read(type2, r) || !sim.Consume(r + l)) return fail();
          return sim.PushType(VM_TYPE_VARIABLE) || fail();
        }
        VMBinaryLayout l = VM_BinaryLayout(slot, word);
        if (!l.rightStringError && !sim.Read(l.rightType, 0)) return fail();
        if (!l.leftStringError && !sim.Read(l.leftType, l.rightBytes)) return fail();
        if (!sim.Consume(l.rightBytes + l.leftBytes)) return fail();
        return sim.PushType(l.slotType) || fail();
      }
      case VM_SLOT_NEG:
      case VM_SLOT_NOT:
        if (objectArith) {
          // The operand read as a value; the answer is a number value, or a 4-byte truth for not mode 1.
          if (!sim.Read(type1, 0) || !sim.Consume(VMOperandBytes(type1))) return fail();
          bool truth = slot == VM_SLOT_NOT && VMWordMode(word) == 1;
          return sim.PushType(truth ? VM_TYPE_BOOL : VM_TYPE_VARIABLE) || fail();
        }
        // In place: the item keeps its size (a string item is only reported).
        if (type1 == VM_TYPE_STRING) return true;  // only reported
        if (ClassOf(type1) == VM_ITEM_RAW) return sim.RawOnly(VMOperandBytes(type1)) || fail();
        return sim.Read(type1, 0) || fail();
      case VM_SLOT_SET: {
        int32_t r = VMCompareBytes(type1), l = VMCompareBytes(type2);
        if (!sim.Read(type1, 0) || !sim.Read(type2, r) || !sim.Consume(r + l)) return fail();
        return sim.Push(VM_ITEM_RAW, 4) || fail();
      }
      case VM_SLOT_B: next->falls = false; return Target(pc, &next->jump);
      case VM_SLOT_BT:
      case VM_SLOT_BF:
        if (!sim.Raw(0, 4) || !sim.Consume(4)) return fail();
        return Target(pc, &next->jump);
      case VM_SLOT_CALL: return StepCall(sim, word, operand);
      case VM_SLOT_PUSHENV:
        if (word & 0x800000u) {
          if (!ObjectRuntime("a with over an object value")) return false;
          if (!sim.Pop(VM_ITEM_VALUE, 16) || !sim.Push(VM_ITEM_ENV, VM_ENV_SIZE)) return fail();
          return Target(pc, &next->jump);
        }
        if (!sim.Raw(0, 4) || !sim.Consume(4) || !sim.Push(VM_ITEM_ENV, VM_ENV_SIZE)) return fail();
        return Target(pc, &next->jump);
      case VM_SLOT_POPENV:
        if (!sim.Item(0, VM_ITEM_ENV, VM_ENV_SIZE)) return fail();
        if (VMWordTypes(word) == 0xF0) {
          sim.s.pop_back();
          sim.bytes -= VM_ENV_SIZE;
          return true;
        }
        next->jumpKeepsEnv = true;
        return Target(pc, &next->jump);
      case VM_SLOT_RET: {
        next->falls = false;
        uint32_t types = VMWordTypes(word);
        if (types == VM_TYPE_VARIABLE) return sim.Item(0, VM_ITEM_VALUE, 16) || fail();
        if (types == VM_TYPE_STRING) return sim.Item(0, VM_ITEM_STRING, 8) || fail();
        if (types <= VM_TYPE_BOOL) return sim.Raw(0, VMOperandBytes(int32_t(types))) || fail();
        return true;
      }
      case VM_SLOT_EXIT: next->falls = false; return true;
      case VM_SLOT_POPZ:
      case VM_SLOT_BREAK:
        if (opcode == VM_OP_BREAK) {
          if (VMWordImmediate(word) == 0xFFFF) return sim.Raw(0, 4) || fail();
          return true;
        }
        return sim.PopType(type1) || fail();
      default: return Fail("unknown handler slot");
    }
  }

  bool StepPop(Sim& sim, uint32_t word, const uint8_t* operand) {
    int32_t type1 = VMWordType1(word), type2 = VMWordType2(word);
    auto fail = [&]() { return Fail(sim.why); };
    if (type1 == VM_TYPE_IMMEDIATE) return StepMove(sim, word);
    if (type1 != VM_TYPE_VARIABLE && type1 != VM_TYPE_INT32)
      return true;  // malformed: reported, nothing popped
    if (type2 == VM_TYPE_NONE) {
      if (type1 != VM_TYPE_VARIABLE) return true;  // malformed in the value-above form
      // The delete form: the variable's items go, one bool value comes.
      if (!ObjectRuntime("the delete form of pop")) return false;
      bool member;
      if (!VariableItems(sim, word, operand, true, &member)) return false;
      return sim.Push(VM_ITEM_VALUE, 16) || fail();
    }
    bool valueAbove = type1 == VM_TYPE_INT32;
    if (valueAbove && type2 != VM_TYPE_UNDEFINED && !sim.PopType(type2)) return fail();
    bool member;
    if (!VariableItems(sim, word, operand, true, &member)) return false;
    if (!valueAbove && !sim.PopType(type2)) return fail();
    return true;
  }

  // The move form: the top item goes n bytes deeper (the n bytes under it come up), then the stack
  // pointer moves by m bytes.
  bool StepMove(Sim& sim, uint32_t word) {
    int32_t e = VMStackItemSize(VMWordType2(word));
    int32_t n = 4 * int32_t(int8_t(word & 0xFF));
    int32_t m = 4 * int32_t(int8_t((word >> 8) & 0xFF));
    if (e == 0 || n < 0) return Fail("a move that names no item or a negative distance");
    if (n > 0) {
      if (e + n > sim.bytes) return Fail("a move reaches below the bottom of its frame");
      // Takes whole items (number runs may be cut) worth `bytes` off the top, top first.
      auto take = [&](int32_t bytes, std::vector<VMShapeItem>* out) {
        while (bytes > 0) {
          VMShapeItem it = sim.s.back();
          sim.s.pop_back();
          if (it.cls == VM_ITEM_ENV) return Fail("a move takes a with-environment");
          if (it.size > bytes) {
            if (it.cls != VM_ITEM_RAW) return Fail(std::string("a move splits a ") + ClassName(it.cls));
            sim.s.push_back({VM_ITEM_RAW, uint16_t(it.size - bytes)});
            it.size = uint16_t(bytes);
          }
          bytes -= it.size;
          out->push_back(it);
        }
        return true;
      };
      std::vector<VMShapeItem> moved, under;
      if (!take(e, &moved) || moved.size() != 1)
        return Fail(why.empty() ? "the moved item is not one item" : why);
      if (!take(n, &under)) return false;
      std::vector<VMShapeItem> rebuilt = sim.s;
      rebuilt.push_back(moved[0]);
      for (size_t i = under.size(); i-- > 0;) rebuilt.push_back(under[i]);
      sim.s.clear();
      for (const VMShapeItem& it : rebuilt) {
        if (it.cls == VM_ITEM_RAW && !sim.s.empty() && sim.s.back().cls == VM_ITEM_RAW)
          sim.s.back().size = uint16_t(sim.s.back().size + it.size);
        else
          sim.s.push_back(it);
      }
    }
    if (m > 0) return sim.Consume(m) || Fail(sim.why);
    if (m < 0) return sim.Push(VM_ITEM_RAW, -m) || Fail(sim.why);
    return true;
  }

  bool StepDup(Sim& sim, uint32_t word) {
    int32_t type = VMWordType1(word);
    uint32_t imm = VMWordImmediate(word);
    int32_t size = VMStackItemSize(type);
    if (imm & 0x7F00) {
      // Swap mode: values only (other types are reported and change nothing).
      if (type != VM_TYPE_VARIABLE) return true;
      int32_t a = int32_t((imm >> 4) & 15), bcount = int32_t(imm & 15);
      for (int32_t i = 0; i < a + bcount; i++)
        if (!sim.Item(16 * i, VM_ITEM_VALUE, 16)) return Fail(sim.why);
      return true;  // values change places: the picture is the same
    }
    if (size == 0) return true;
    int32_t count = 1, offset = 0;
    if (imm & 0x8000)
      offset = int32_t(imm & 0x7FFF);
    else
      count = int32_t(imm & 0x7FFF) + 1;
    uint8_t cls = ClassOf(type);
    for (int32_t i = 0; i < count; i++) {
      int32_t off = (offset + i) * size;
      if (cls == VM_ITEM_RAW ? !sim.Raw(off, size) : !sim.Item(off, cls, size)) return Fail(sim.why);
    }
    // The copies go below the top in the same order.
    std::vector<VMShapeItem> copies;
    for (int32_t i = count; i-- > 0;) copies.push_back({cls, uint16_t(size)});
    for (const VMShapeItem& c : copies)
      if (!sim.Push(c.cls, c.size)) return Fail(sim.why);
    return true;
  }

  bool StepCall(Sim& sim, uint32_t word, const uint8_t* operand) {
    int32_t type1 = VMWordType1(word);
    int32_t argc = int32_t(VMWordImmediate(word));
    if (type1 == VM_TYPE_VARIABLE) {
      // The function, this, then the arguments: all values; one value comes back.
      if (!ObjectRuntime("a call of a function value")) return false;
      for (int32_t i = 0; i < argc + 2; i++)
        if (!sim.Item(16 * i, VM_ITEM_VALUE, 16)) return Fail(sim.why + " (function value call)");
      if (!sim.Consume(16 * (argc + 2))) return Fail(sim.why);
      return sim.Push(VM_ITEM_VALUE, 16) || Fail(sim.why);
    }
    if (type1 != VM_TYPE_INT32) return true;  // malformed: reported by the handler, nothing popped
    if (!NeedOperand(word, 4, "call")) return false;
    int32_t index = VMLoad<int32_t>(operand);
    char text[200];
    if (index >= 0 && index < VM_CALL_SCRIPT_BASE) {
      if (index >= t.functions) {
        snprintf(text, sizeof text, "call of built-in %d, beyond the %d built-ins", index, t.functions);
        return Fail(text);
      }
      // Fewer arguments than the built-in was registered with are not refused: the call runs the
      // built-in on the registered count, the missing ones unset, and its own check speaks.
      FunctionEntry* entry = nullptr;
      Function_GetEntry(index, &entry, nullptr, nullptr, nullptr);
      if (!entry || !entry->function)
        return Fail("call of built-in " + std::to_string(index) + ", which has no function");
      if (argc == 2 && std::strcmp(entry->name, "@@try_hook@@") == 0 && !TryHookTargets()) return false;
    } else if (index == VM_CALL_SCRIPT_EXECUTE) {
      if (argc < 1) return Fail("script_execute without the script argument");
    } else if (index > VM_CALL_EXTENSION_BASE) {
      if (!Extension_HasId(index - VM_CALL_EXTENSION_BASE))
        return Fail("call of extension function " + std::to_string(index - VM_CALL_EXTENSION_BASE) +
                    ", which no extension package has");
    } else if (index >= VM_CALL_SCRIPT_BASE) {
      if (!VM_ScriptExists(index - VM_CALL_SCRIPT_BASE))
        return Fail("call of script " + std::to_string(index - VM_CALL_SCRIPT_BASE) +
                    ", which does not exist");
    } else {
      return Fail("call of function index " + std::to_string(index));
    }
    for (int32_t i = 0; i < argc; i++)
      if (!sim.Item(16 * i, VM_ITEM_VALUE, 16))
        return Fail(sim.why + " (argument " + std::to_string(i) + ")");
    if (!sim.Consume(16 * argc)) return Fail(sim.why);
    return sim.Push(VM_ITEM_VALUE, 16) || Fail(sim.why);
  }

  bool Run() {
    const int32_t words = b->length / 4;
    if (b->length < 0 || (b->length & 3)) return Fail("the code's length is not a whole number of words");
    // Decode: instruction boundaries, and every operand inside the code.
    b->offsets = new int32_t[size_t(words) + 1];
    for (int32_t i = 0; i <= words; i++) b->offsets[i] = -1;
    std::vector<int32_t> pcs;
    for (int32_t pc = 0; pc < b->length;) {
      at = pc;
      int32_t size = VMInstructionSize(Word(pc));
      if (pc + size > b->length) return Fail("the code ends inside the instruction's operand");
      b->offsets[pc / 4] = int32_t(pcs.size());
      pcs.push_back(pc);
      pc += size;
    }
    const int32_t count = int32_t(pcs.size());
    b->offsets[words] = count;
    b->instrCount = count;
    b->instrs = new VMInstr[size_t(count) + 1]();
    b->shapes = new VMShapeTable();
    for (int32_t i = 0; i <= count; i++) {
      VMInstr& in = b->instrs[i];
      in.pc = i < count ? pcs[i] : b->length;
      in.next = i + 1 < count ? pcs[i + 1] : b->length;
      in.word = i < count ? Word(in.pc) : 0;
      in.slot = uint8_t(VMWordSlot(in.word));
      in.op = i < count ? VM_FAST_GENERAL : VM_FAST_END;
      in.length = 1;
      in.target = -1;
      in.shapeIn = in.shapeOut = -1;
    }

    // Follow the stack from every entry.
    std::vector<int32_t> work;
    auto reach = [&](int32_t index, const std::vector<VMShapeItem>& shape) {
      int32_t id = b->shapes->Intern(shape);
      VMInstr& in = b->instrs[index];
      if (in.shapeIn < 0) {
        in.shapeIn = id;
        work.push_back(index);
        return true;
      }
      if (in.shapeIn == id) return true;
      return Fail("the stack differs where paths meet at 0x" + Hex(in.pc));
    };
    const std::vector<VMShapeItem> empty;
    for (int32_t entry : b->entries) {
      at = entry;
      if (entry < 0 || entry > b->length || (entry < b->length && b->offsets[entry / 4] < 0) || (entry & 3))
        return Fail("a code entry does not start at an instruction");
      if (!reach(entry == b->length ? count : b->offsets[entry / 4], empty)) return false;
    }
    int32_t deepest = 0;
    while (!work.empty()) {
      int32_t index = work.back();
      work.pop_back();
      VMInstr& in = b->instrs[index];
      Sim sim;
      sim.s = b->shapes->shapes[size_t(in.shapeIn)];
      for (const VMShapeItem& it : sim.s) sim.bytes += it.size;
      if (sim.bytes > deepest) deepest = sim.bytes;
      if (index == count) {
        in.shapeOut = in.shapeIn;
        continue;  // the end of the code
      }
      at = in.pc;
      Next next;
      if (!Step(in.pc, sim, &next)) return false;
      if (sim.bytes > deepest) deepest = sim.bytes;
      in.shapeOut = b->shapes->Intern(sim.s);
      if (next.jump >= 0) {
        in.target = next.jump == b->length ? count : b->offsets[next.jump / 4];
        std::vector<VMShapeItem> jumped = next.jumpKeepsEnv ? b->shapes->shapes[size_t(in.shapeIn)] : sim.s;
        if (!reach(in.target, jumped)) return false;
      }
      for (int32_t target : handlerEntries)
        if (!reach(b->offsets[target / 4], {VMShapeItem{VM_ITEM_VALUE, 16}})) return false;
      handlerEntries.clear();
      if (next.falls) {
        std::vector<VMShapeItem> after = sim.s;
        if (next.jumpKeepsEnv) {  // popenv falls through without its environment
          after.pop_back();
          in.shapeOut = b->shapes->Intern(after);
        }
        if (!reach(index + 1, after)) return false;
      }
    }
    b->maxDepth = deepest;
    return true;
  }

  static std::string Hex(int32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08x", uint32_t(v));
    return text;
  }
};

}  // namespace

int32_t VMShapeTable::Intern(const std::vector<VMShapeItem>& shape) {
  uint64_t h = 1469598103934665603ull;
  for (const VMShapeItem& it : shape) {
    h = (h ^ it.cls) * 1099511628211ull;
    h = (h ^ it.size) * 1099511628211ull;
  }
  std::vector<int32_t>& ids = byHash[h];
  for (int32_t id : ids)
    if (shapes[size_t(id)] == shape) return id;
  shapes.push_back(shape);
  ids.push_back(int32_t(shapes.size() - 1));
  return ids.back();
}

bool VM_Verify(VMBuffer* buffer, const VMVerifyTables& tables) {
  Verifier v(buffer, tables);
  if (v.Run()) return true;
  buffer->error = v.why;
  return false;
}
