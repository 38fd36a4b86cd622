// The ds_stack and ds_queue built-ins.
#include "ds/ds_builtin_util.h"
#include "ds/ds_builtins.h"
#include "ds/ds_stack.h"

// Both lookups differ only in the table they search, so a stack index and a queue index are
// separate numbers even when they are equal.
static CDS_Stack* StackArg(RValue* args) { return DsArgStructure<CDS_Stack>(&g_DsStackTable, args, 0); }
static CDS_Queue* QueueArg(RValue* args) { return DsArgStructure<CDS_Queue>(&g_DsQueueTable, args, 0); }

// ---- stacks --------------------------------------------------------------------------------------

DS_BUILTIN_DEF(ds_stack_create) {
  int32_t index = DsTableNewIndex(&g_DsStackTable);
  g_DsStackTable.items[index] = new CDS_Stack();
  DsResultReal(result, index);
}

DS_BUILTIN_DEF(ds_stack_destroy) {
  int32_t index;
  CDS_Stack* s = DsArgStructure<CDS_Stack>(&g_DsStackTable, args, 0, &index);
  if (!s) return;
  // The slot and the object are given up in two steps: the table call takes the index, the delete
  // takes the pointer fetched before it.
  DsTableFree(&g_DsStackTable, index);
  delete s;
}

DS_BUILTIN_DEF(ds_stack_clear) {
  if (CDS_Stack* s = StackArg(args)) s->Clear();
}

DS_BUILTIN_DEF(ds_stack_copy) {
  CDS_Stack* dest = StackArg(args);
  if (!dest) return;
  // The source comes from argument 1 of the same table. Passing one index twice hands Copy the
  // same object on both sides.
  if (CDS_Stack* source = DsArgStructure<CDS_Stack>(&g_DsStackTable, args, 1)) dest->Copy(source);
}

DS_BUILTIN_DEF(ds_stack_size) {
  if (CDS_Stack* s = StackArg(args)) DsResultReal(result, s->Size());
}

DS_BUILTIN_DEF(ds_stack_empty) {
  if (CDS_Stack* s = StackArg(args)) DsResultReal(result, s->Empty() ? 1 : 0);
}

DS_BUILTIN_DEF(ds_stack_push) {
  // The count is tested before the lookup, so a call without a value to push never reaches
  // StackArg and is reported by DsBadIndex instead.
  CDS_Stack* s = argc >= 2 ? StackArg(args) : nullptr;
  if (!s) {
    if (argc < 2) DsBadIndex();
    return;
  }
  // Values go on from left to right, so after pushing 1, 2, 3 the 3 is on top. A refused push ends
  // the loop but keeps what went before: if args[3] fails, args[1] and args[2] stay on the stack.
  for (int32_t i = 1; i < argc; ++i)
    if (!s->Push(&args[i])) {
      DsReportError("ds_stack_push: stack is too large", false);
      return;
    }
}

DS_BUILTIN_DEF(ds_stack_pop) {
  CDS_Stack* s = StackArg(args);
  if (!s) return;
  // Pop returns a pointer, not a value; it is copied into the result at once, before any other
  // call on this stack. Null becomes undefined, while a bad index has already returned with the
  // result untouched.
  RValue* v = s->Pop();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_stack_top) {
  CDS_Stack* s = StackArg(args);
  if (!s) return;
  RValue* v = s->Top();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_stack_write) {
  if (CDS_Stack* s = StackArg(args)) DsResultString(result, s->Write());
}

DS_BUILTIN_DEF(ds_stack_read) {
  CDS_Stack* s = StackArg(args);
  if (!s) return;
  CArgString text = ArgString(args, 1);
  // A null text skips the read, so the stack keeps its contents. DsLegacyArg gets the argument
  // count as well, because the legacy flag is optional.
  if (!text.IsNull()) s->Read(text.c_str(), DsLegacyArg(argc, args));
}

// ---- queues --------------------------------------------------------------------------------------

DS_BUILTIN_DEF(ds_queue_create) { DsResultReal(result, DsQueueCreate()); }

DS_BUILTIN_DEF(ds_queue_destroy) {
  int32_t index;
  CDS_Queue* q = DsArgStructure<CDS_Queue>(&g_DsQueueTable, args, 0, &index);
  if (!q) return;
  // As with stacks, freeing the slot does not delete the queue, so both steps are needed.
  DsTableFree(&g_DsQueueTable, index);
  delete q;
}

DS_BUILTIN_DEF(ds_queue_clear) {
  if (CDS_Queue* q = QueueArg(args)) q->Clear();
}

DS_BUILTIN_DEF(ds_queue_copy) {
  CDS_Queue* dest = QueueArg(args);
  if (!dest) return;
  if (CDS_Queue* source = DsArgStructure<CDS_Queue>(&g_DsQueueTable, args, 1)) dest->Copy(source);
}

DS_BUILTIN_DEF(ds_queue_size) {
  if (CDS_Queue* q = QueueArg(args)) DsResultReal(result, q->Size());
}

DS_BUILTIN_DEF(ds_queue_empty) {
  if (CDS_Queue* q = QueueArg(args)) DsResultReal(result, q->Empty() ? 1 : 0);
}

DS_BUILTIN_DEF(ds_queue_enqueue) {
  CDS_Queue* q = QueueArg(args);
  if (!q) return;
  // There is no minimum count here: with only the index passed, the loop does not run and nothing
  // is reported. Values join in argument order, so args[1] is dequeued before args[2], and a
  // refusal keeps the ones already added.
  for (int32_t i = 1; i < argc; ++i)
    if (!q->Enqueue(&args[i])) {
      DsReportError("ds_queue_enqueue: queue is too large", false);
      return;
    }
}

DS_BUILTIN_DEF(ds_queue_dequeue) {
  CDS_Queue* q = QueueArg(args);
  if (!q) return;
  // The pointer is used immediately, and null turns into undefined.
  RValue* v = q->Dequeue();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_queue_head) {
  CDS_Queue* q = QueueArg(args);
  if (!q) return;
  // Head looks at the end that Dequeue takes from; Tail below looks at the end that Enqueue adds
  // to.
  RValue* v = q->Head();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_queue_tail) {
  CDS_Queue* q = QueueArg(args);
  if (!q) return;
  RValue* v = q->Tail();
  if (v)
    DsResultCopy(result, v);
  else
    ValueRelease(result);  // undefined, said outright: the interpreter starts a result at 0
}

DS_BUILTIN_DEF(ds_queue_write) {
  if (CDS_Queue* q = QueueArg(args)) DsResultString(result, q->Write());
}

DS_BUILTIN_DEF(ds_queue_read) {
  CDS_Queue* q = QueueArg(args);
  if (!q) return;
  CArgString text = ArgString(args, 1);
  if (!text.IsNull()) q->Read(text.c_str(), DsLegacyArg(argc, args));
}
