// CDS_Priority: pairs of a value and its priority (ds_priority), kept unsorted in insertion order;
// every search is a linear scan with ValueCompare, so priorities may be any comparable values.
// Of equal priorities the earliest pair wins.
#pragma once
#include <cstdint>
#include <string>

struct RValue;

class CDS_Priority {
 public:
  CDS_Priority() {}
  virtual ~CDS_Priority();

  bool Add(const RValue* value, const RValue* priority);
  void ChangePriority(const RValue* value, const RValue* priority);
  void DeleteValue(const RValue* value);
  void DeleteMin(RValue* out);  // out: the value, or the real 0 when empty
  void DeleteMax(RValue* out);
  RValue* FindPriority(const RValue* value);
  RValue* FindMin();
  RValue* FindMax();
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  void Clear();
  void Copy(const CDS_Priority* source);  // onto itself: unchanged
  std::string Write() const;
  bool Read(const char* text, bool legacy);  // false, unchanged, for a text that is not a queue

  // Layout as declared: pair i is (values[i], priorities[i]).
  int32_t m_count = 0;
  int32_t m_valueCapacity = 0;
  RValue* m_values = nullptr;
  int32_t m_priorityCapacity = 0;
  RValue* m_priorities = nullptr;

 private:
  int32_t FindValue(const RValue* value);
  int32_t Best(int32_t sign);  // -1 lowest priority, 1 highest; -1 when empty
  void DeleteBest(int32_t sign, RValue* out);
};

void** DsPriorityTable(int32_t* count);
