// CDS_Stack (ds_stack, last in first out) and CDS_Queue (ds_queue, first in first out).
// Items enter as copies. A popped or dequeued slot keeps its value until a later push, enqueue or
// clear overwrites it; the pop and dequeue results point at that slot for the caller to copy.
#pragma once
#include <cstdint>
#include <string>

struct RValue;

class CDS_Stack {
 public:
  CDS_Stack() {}
  virtual ~CDS_Stack();

  bool Push(const RValue* value);  // false only when the stack would pass the size limit
  RValue* Pop();                   // null when empty
  RValue* Top();                   // null when empty
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  void Clear();
  void Copy(const CDS_Stack* source);  // onto itself: unchanged
  std::string Write() const;
  bool Read(const char* text, bool legacy);  // false, unchanged, for a text that is not a stack

  // Layout as declared: count, capacity, items.
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
};

class CDS_Queue {
 public:
  CDS_Queue() {}
  virtual ~CDS_Queue();

  bool Enqueue(const RValue* value);
  RValue* Dequeue();  // null when empty; compacts once the dead prefix passes 16 and half the tail
  RValue* Head();
  RValue* Tail();
  int32_t Size() const { return m_tail - m_head; }
  bool Empty() const { return m_head == m_tail; }
  void Clear();  // keeps the array for reuse
  void Copy(const CDS_Queue* source);
  std::string Write() const;
  bool Read(const char* text, bool legacy);

  // Layout as declared: tail, head, capacity, items; the items are slots head .. tail - 1.
  int32_t m_tail = 0;
  int32_t m_head = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
  int32_t m_allocated = 0;  // slots of the array, which a clear keeps while capacity drops to 0
};

// Table accessors for the collector and the interpreter.
void** DsStackTable(int32_t* count);
void** DsQueueTable(int32_t* count);

// Native entry points (a negative index does nothing).
int32_t DsQueueCreate();
void DsQueueEnqueueValues(int32_t index, int32_t n, const double* numbers, void* const* pointers);
void DsQueueDequeue(int32_t index, RValue* out);
int32_t DsQueueSize(int32_t index);
void DsQueueClear(int32_t index);
