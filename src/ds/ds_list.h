// CDS_List: an ordered, growable sequence of script values (ds_list). Items are owned copies;
// an item marked as a nested list or map owns that structure, which dies when the list is cleared.
#pragma once
#include <cstdint>
#include <string>

struct RValue;

class CDS_List {
 public:
  CDS_List() {}
  virtual ~CDS_List();

  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  RValue* GetItem(int32_t position);  // null outside 0 .. count - 1

  void Add(const RValue* value);
  void Insert(int32_t position, const RValue* value);  // position == count appends
  // Stores at position, extending the list over spare slots; false when position is negative or
  // beyond the size limit. old (may be null) receives the previous content of the slot.
  bool Set(int32_t position, const RValue* value, RValue* old);
  void Replace(int32_t position, const RValue* value);
  void Delete(int32_t position);
  void Clear();  // destroys owned nested structures, under DsMutex
  int32_t FindIndex(const RValue* value);
  void Sort(bool ascending);
  void Shuffle();
  // Makes this list a copy of source (null: clear). Marks are not copied: the copy holds nested
  // indices as plain numbers, so one nested structure never has two owners.
  void Copy(const CDS_List* source);
  std::string Write() const;
  // Replaces the contents from a text form. False, with the list unchanged, for a text that is not
  // a complete list text.
  bool Read(const char* text, bool legacy);

  // Room for capacity items without growing (false beyond the size limit); the size is unchanged.
  bool Reserve(int64_t capacity) { return GrowTo(capacity); }

  bool IsClearing() const { return m_clearing > 0; }

  // Layout as declared: count, capacity, items.
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_items = nullptr;
  int32_t m_clearing = 0;

 private:
  bool GrowTo(int64_t capacity);
};

// Native entry points.
int32_t DsListNewIndex();
int32_t DsListCreate();
void DsListClear(int32_t index);  // a list that does not exist: the bad-index report
void DsListAddInt64(int32_t index, int64_t value);
void DsListAddMap(int32_t index, int32_t mapIndex);
// The list of a live index, null otherwise.
CDS_List* DsListGet(int32_t index);
