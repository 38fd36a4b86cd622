#include <cstdio>

#include "core/memory_manager.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_internal.h"
#include "vm/vm_layout.h"

VMBuffer::VMBuffer(const uint8_t* codeBytes, int32_t codeLength, bool owns)
    : length(codeLength), code(codeBytes), ownsCode(owns) {
  VM_RegisterBuffer(this);
}

VMBuffer::~VMBuffer() {
  VM_UnregisterBuffer(this);
  delete[] instrs;
  delete[] offsets;
  delete shapes;
  if (ownsCode) KQ_FREE(const_cast<uint8_t*>(code));
}

namespace {

bool IsLocalsTarget(uint32_t operand, uint32_t word) {
  return (operand & VM_VAR_TARGET_IMMEDIATE) && (operand & VM_VAR_NO_INDEX) &&
         !(operand & VM_VAR_ADD_100000) && VMWordImmediateSigned(word) == VM_TARGET_LOCAL;
}

// push.v arg.n: an argument of the running script itself (depth 0), without an array index.
bool IsOwnArgument(uint32_t operand, uint32_t word) {
  return (operand & VM_VAR_TARGET_IMMEDIATE) && (operand & VM_VAR_NO_INDEX) &&
         !(operand & VM_VAR_ADD_100000) && VMWordImmediateSigned(word) == VM_TARGET_ARGUMENT &&
         (operand & VM_VAR_ID_MASK) < 256;
}

// local.x[]: a local named by the immediate, with an array index popped first.
bool IsIndexedLocal(uint32_t operand, uint32_t word) {
  return (operand & VM_VAR_TARGET_IMMEDIATE) && !(operand & VM_VAR_NO_INDEX) &&
         !(operand & VM_VAR_ADD_100000) && VMWordImmediateSigned(word) == VM_TARGET_LOCAL;
}

int32_t Load32(const VMBuffer* b, int32_t pc) { return VMLoad<int32_t>(b->code + pc); }

// The fast path of one instruction, when it has one.
void ChooseFast(VMBuffer* b, VMInstr& in) {
  uint32_t w = in.word;
  int32_t slot = in.slot, type1 = VMWordType1(w);
  bool operand = VMWordHasOperand(w);
  int32_t operandBytes = operand ? VMOperandSize(type1) : 0;
  switch (slot) {
    case VM_SLOT_PUSH:
      if (type1 == VM_TYPE_IMMEDIATE) {
        in.op = VM_FAST_PUSH4;
        in.k = VMWordImmediateSigned(w);
      } else if ((type1 == VM_TYPE_INT32 || type1 == VM_TYPE_FLOAT || type1 == VM_TYPE_BOOL) &&
                 operandBytes >= 4) {
        in.op = VM_FAST_PUSH4;
        in.k = Load32(b, in.pc + 4);
      } else if ((type1 == VM_TYPE_DOUBLE || type1 == VM_TYPE_INT64) && operandBytes == 8) {
        in.op = VM_FAST_PUSH8;
        in.k = VMLoad<int64_t>(b->code + in.pc + 4);
      } else if (type1 == VM_TYPE_VARIABLE && operandBytes == 4) {
        uint32_t op = uint32_t(Load32(b, in.pc + 4));
        if (IsLocalsTarget(op, w)) {
          in.op = VM_FAST_PUSH_LOCAL;
          in.a = int32_t(op & VM_VAR_ID_MASK) - 100000;
        } else if (IsOwnArgument(op, w)) {
          in.op = VM_FAST_PUSH_ARG;
          in.a = int32_t(op & VM_VAR_ID_MASK);
        } else if (IsIndexedLocal(op, w)) {
          in.op = VM_FAST_PUSH_LOCAL_INDEX;
          in.a = int32_t(op & VM_VAR_ID_MASK) - 100000;
        }
      }
      break;
    case VM_SLOT_PUSHLOC:
      in.op = VM_FAST_PUSH_LOCAL;
      in.a = int32_t(uint32_t(Load32(b, in.pc + 4)) & VM_VAR_ID_MASK) - 100000;
      break;
    case VM_SLOT_PUSHI:
      in.op = VM_FAST_PUSH4;
      in.k = VMWordImmediateSigned(w);
      break;
    case VM_SLOT_POP:
      // The fast local pop: a value into a local named by the immediate, without an array index (with an
      // index or a target from the stack the general pop reports what the fast one would not).
      if (VMWordTypes(w) == 0x55 && operandBytes == 4 && IsLocalsTarget(uint32_t(Load32(b, in.pc + 4)), w)) {
        in.op = VM_FAST_POP_LOCAL;
        in.a = int32_t(uint32_t(Load32(b, in.pc + 4)) & VM_VAR_ID_MASK) - 100000;
      } else if (VMWordTypes(w) == 0x55 && operandBytes == 4 &&
                 IsIndexedLocal(uint32_t(Load32(b, in.pc + 4)), w)) {
        in.op = VM_FAST_POP_LOCAL_INDEX;
        in.a = int32_t(uint32_t(Load32(b, in.pc + 4)) & VM_VAR_ID_MASK) - 100000;
      }
      break;
    case VM_SLOT_CONV:
      if (VMWordTypes(w) == 0x52 && VMWordMode(w) == 0) in.op = VM_FAST_CONV_I_V;
      if (VMWordTypes(w) == 0x25 && VMWordMode(w) == 0) in.op = VM_FAST_CONV_V_I;
      break;
    case VM_SLOT_CALL:
      if (type1 == VM_TYPE_INT32 && operandBytes == 4) {
        int32_t index = Load32(b, in.pc + 4);
        in.k = index;
        if (index >= 0 && index < VM_CALL_SCRIPT_BASE)
          in.op = VM_FAST_CALL_BUILTIN;
        else if (index >= VM_CALL_SCRIPT_BASE && index <= VM_CALL_EXTENSION_BASE &&
                 index != VM_CALL_SCRIPT_EXECUTE)
          in.op = VM_FAST_CALL_SCRIPT;
      }
      break;
    case VM_SLOT_B: in.op = VM_FAST_B; break;
    case VM_SLOT_BT: in.op = VM_FAST_BT; break;
    case VM_SLOT_BF: in.op = VM_FAST_BF; break;
    case VM_SLOT_ADD:
    case VM_SLOT_SUB:
    case VM_SLOT_MUL:
      if (VMWordTypes(w) == 0x55 && !VM_UsesObjectRuntime(w))
        in.op = slot == VM_SLOT_ADD ? VM_FAST_ADD_VV : slot == VM_SLOT_SUB ? VM_FAST_SUB_VV : VM_FAST_MUL_VV;
      else if (VMWordTypes(w) == 0x52 && !VM_UsesObjectRuntime(w) && slot != VM_SLOT_MUL)
        in.op = slot == VM_SLOT_ADD ? VM_FAST_ADD_IV : VM_FAST_SUB_IV;
      break;
    case VM_SLOT_SET: {
      int32_t kind = VMWordMode(w);
      if (kind >= VM_CMP_LT && kind <= VM_CMP_GT) {
        if (VMWordTypes(w) == 0x55) in.op = VM_FAST_SET_VV;
        if (VMWordTypes(w) == 0x52) in.op = VM_FAST_SET_IV;
        in.a = kind;
      }
      break;
    }
    case VM_SLOT_POPZ:
      if (type1 == VM_TYPE_VARIABLE) in.op = VM_FAST_POPZ_V;
      break;
    case VM_SLOT_RET: {
      // ret.v with the returned value alone on the stack: nothing below it to release.
      const std::vector<VMShapeItem>& shape = b->shapes->shapes[size_t(in.shapeIn)];
      if (VMWordTypes(w) == VM_TYPE_VARIABLE && shape.size() == 1 && shape[0].cls == VM_ITEM_VALUE &&
          shape[0].size == 16)
        in.op = VM_FAST_RET_V;
      break;
    }
    default: break;
  }
}

// True when the instruction may read or write the running code's locals object or hand it on: a local,
// an argument of an outer scope, a target taken from the stack or one of the object runtime, a call of
// a built-in (a function made there keeps the locals as its outer scope), a breakpoint.
bool MayUseLocals(const VMBuffer* b, const VMInstr& in) {
  uint32_t w = in.word;
  int32_t type1 = VMWordType1(w);
  switch (in.slot) {
    case VM_SLOT_PUSH:
    case VM_SLOT_POP: {
      if (in.slot == VM_SLOT_PUSH && type1 != VM_TYPE_VARIABLE) return false;  // a constant
      if (in.slot == VM_SLOT_POP && type1 == VM_TYPE_IMMEDIATE) return false;  // items moved on the stack
      if (!VMWordHasOperand(w) || VMOperandSize(type1) != 4) return true;
      uint32_t op = uint32_t(Load32(b, in.pc + 4));
      if (!(op & VM_VAR_TARGET_IMMEDIATE)) return true;
      if (op & VM_VAR_ADD_100000) return false;  // an instance by its id
      int32_t target = VMWordImmediateSigned(w);
      if (target >= 0) return false;  // an object's instances
      switch (target) {
        case VM_TARGET_SELF:
        case VM_TARGET_OTHER:
        case VM_TARGET_ALL:
        case VM_TARGET_NOONE:
        case VM_TARGET_GLOBAL:
        case VM_TARGET_GLOBAL_OR_SELF: return false;
        case VM_TARGET_ARGUMENT:
          return ((op & VM_VAR_ID_MASK) >> 8 & 0xFFu) != 0;  // an outer scope's argument
        default: return true;
      }
    }
    case VM_SLOT_PUSHGLB:
    case VM_SLOT_PUSHBLTN:
    case VM_SLOT_PUSHI:
    case VM_SLOT_DUP:
    case VM_SLOT_CONV:
    case VM_SLOT_B:
    case VM_SLOT_BT:
    case VM_SLOT_BF:
    case VM_SLOT_PUSHENV:
    case VM_SLOT_POPENV:
    case VM_SLOT_RET:
    case VM_SLOT_EXIT:
    case VM_SLOT_POPZ: return false;
    case VM_SLOT_MUL:
    case VM_SLOT_DIV:
    case VM_SLOT_REM:
    case VM_SLOT_MOD:
    case VM_SLOT_ADD:
    case VM_SLOT_SUB:
    case VM_SLOT_AND:
    case VM_SLOT_OR:
    case VM_SLOT_XOR:
    case VM_SLOT_NEG:
    case VM_SLOT_NOT:
    case VM_SLOT_SHL:
    case VM_SLOT_SHR:
    case VM_SLOT_SET: return VM_UsesObjectRuntime(w);
    case VM_SLOT_CALL:
      return in.op != VM_FAST_CALL_SCRIPT;  // a script call gives the callee locals of its own
    default: return true;
  }
}

// Sequences that run as one when no branch lands inside them.
void Fuse(VMBuffer* b, std::vector<bool>& isTarget) {
  VMInstr* ins = b->instrs;
  int32_t n = b->instrCount;
  auto free = [&](int32_t i, int32_t len) {
    if (i + len > n) return false;
    for (int32_t k = i + 1; k < i + len; k++)
      if (isTarget[size_t(k)]) return false;
    return true;
  };
  auto isIntK = [&](const VMInstr& in) {
    return in.op == VM_FAST_PUSH4 && VMWordType1(in.word) != VM_TYPE_FLOAT &&
           VMWordType1(in.word) != VM_TYPE_BOOL;
  };
  for (int32_t i = 0; i < n; i++) {
    VMInstr& a = ins[i];
    if (a.op == VM_FAST_PUSH_ARG) {
      // push.v arg.n; push K (int32); set.i.v kind; bf/bt L
      if (free(i, 4) && isIntK(ins[i + 1]) && ins[i + 2].op == VM_FAST_SET_IV &&
          (ins[i + 3].op == VM_FAST_BF || ins[i + 3].op == VM_FAST_BT)) {
        a.op = VM_FAST_ARG_CMP_K_BRANCH;
        a.length = 4;
        a.b = ins[i + 2].a;
        a.c = ins[i + 3].op == VM_FAST_BT ? 1 : 0;
        a.k = int32_t(ins[i + 1].k);
        a.target = ins[i + 3].target;
      } else if (free(i, 3) && isIntK(ins[i + 1]) &&
                 (ins[i + 2].op == VM_FAST_ADD_IV || ins[i + 2].op == VM_FAST_SUB_IV)) {
        // push.v arg.n; push K (int32); add.i.v or sub.i.v: the sum stays on the stack
        a.op = VM_FAST_ARG_ADD_K;
        a.length = 3;
        int64_t k = int32_t(ins[i + 1].k);
        a.k = ins[i + 2].op == VM_FAST_SUB_IV ? -k : k;
        a.b = ins[i + 2].op == VM_FAST_SUB_IV ? 1 : 0;
      }
      continue;
    }
    if (a.op != VM_FAST_PUSH_LOCAL || a.slot != VM_SLOT_PUSH) continue;
    // push.v local.a; push K (int32); set.i.v kind; bf/bt L
    if (free(i, 4) && isIntK(ins[i + 1]) && ins[i + 2].op == VM_FAST_SET_IV &&
        (ins[i + 3].op == VM_FAST_BF || ins[i + 3].op == VM_FAST_BT)) {
      a.op = VM_FAST_LOCAL_CMP_K_BRANCH;
      a.length = 4;
      a.b = ins[i + 2].a;                         // comparison kind
      a.c = ins[i + 3].op == VM_FAST_BT ? 1 : 0;  // branch when true
      a.k = int32_t(ins[i + 1].k);
      a.target = ins[i + 3].target;
      continue;
    }
    // push.v local.a; push.v local.b; add/sub/mul.v.v; pop.v.v local.c
    if (free(i, 4) && ins[i + 1].op == VM_FAST_PUSH_LOCAL && ins[i + 1].slot == VM_SLOT_PUSH &&
        (ins[i + 2].op == VM_FAST_ADD_VV || ins[i + 2].op == VM_FAST_SUB_VV ||
         ins[i + 2].op == VM_FAST_MUL_VV) &&
        ins[i + 3].op == VM_FAST_POP_LOCAL) {
      a.op = VM_FAST_LOCAL_ARITH_LOCAL;
      a.length = 4;
      a.b = ins[i + 1].a;
      a.c = ins[i + 3].a;
      a.k = ins[i + 2].op;
      continue;
    }
    // push.v local.a; push K (int32); add.i.v or sub.i.v; pop.v.v local.c
    if (free(i, 4) && isIntK(ins[i + 1]) &&
        (ins[i + 2].slot == VM_SLOT_ADD || ins[i + 2].slot == VM_SLOT_SUB) &&
        VMWordTypes(ins[i + 2].word) == 0x52 && !VM_UsesObjectRuntime(ins[i + 2].word) &&
        ins[i + 3].op == VM_FAST_POP_LOCAL) {
      a.op = VM_FAST_LOCAL_ADD_K;
      a.length = 4;
      a.c = ins[i + 3].a;
      int64_t k = int32_t(ins[i + 1].k);
      a.k = ins[i + 2].slot == VM_SLOT_SUB ? -k : k;
      a.b = ins[i + 2].slot == VM_SLOT_SUB ? 1 : 0;
      continue;
    }
  }
}

}  // namespace

bool VMBuffer::Prepare() {
  if (state != 0) return state > 0;
  if (!VM_Verify(this, VM_CurrentTables())) {
    state = -1;
    delete[] instrs;
    delete[] offsets;
    delete shapes;
    instrs = nullptr;
    offsets = nullptr;
    shapes = nullptr;
    return false;
  }
  std::vector<bool> isTarget(size_t(instrCount) + 1, false);
  for (int32_t e : entries)
    if (e < length) isTarget[size_t(offsets[e / 4])] = true;
  for (int32_t i = 0; i < instrCount; i++) {
    VMInstr& in = instrs[i];
    if (in.shapeIn < 0) continue;  // never reached: it keeps the general handler and never runs
    if (in.target >= 0) isTarget[size_t(in.target)] = true;
    ChooseFast(this, in);
  }
  usesLocals = false;
  for (int32_t i = 0; i < instrCount && !usesLocals; i++)
    if (instrs[i].shapeIn >= 0 && MayUseLocals(this, instrs[i])) usesLocals = true;
  Fuse(this, isTarget);
  state = 1;
  return true;
}

const VMLinePair* VMLineTableFind(const VMBuffer* lineTable, int32_t pc) {
  if (!lineTable || lineTable->length < 8) return nullptr;
  return VMLineTableFind(reinterpret_cast<const VMLinePair*>(lineTable->code), lineTable->length / 8, pc);
}

const VMLinePair* VMLineTableFind(const VMLinePair* pairs, int32_t count, int32_t pc) {
  if (!pairs) return nullptr;
  const VMLinePair* found = nullptr;
  for (int32_t i = 0; i < count; i++) {
    if (pairs[i].pc > pc) break;
    found = &pairs[i];
  }
  return found;
}
