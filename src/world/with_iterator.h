// With-blocks: the compiled code runs a block once for each instance of a target, with that
// instance as self and the former self as other. Begin gathers the instances and sets self to the
// last one gathered; Next steps backwards to the first; End restores self and other.
//
//   WithIterator it;
//   if (WithIteratorBegin(&it, &self, &other, target) > 0)
//     do { ...block... } while (WithIteratorNext(&it, &self));
//   WithIteratorEnd(&it, &self, &other);
#pragma once
#include <cstdint>

class CInstance;

struct WithIterator {
  CInstance* savedSelf;
  CInstance* savedOther;
  CInstance** list;    // entry 0 is null; null when the block runs for no instance
  CInstance** cursor;  // just behind the entry self holds now
};

// The number of instances; 0 (or -1 for noone, global and local) when there are none, and then
// self and other are unchanged. The gathered list is fixed: instances made inside the block are
// not visited, instances destroyed inside it still are.
int32_t WithIteratorBegin(WithIterator* it, CInstance** self, CInstance** other, int32_t target);
bool WithIteratorNext(WithIterator* it, CInstance** self);
void WithIteratorEnd(WithIterator* it, CInstance** self, CInstance** other);
