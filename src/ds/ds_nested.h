// Nested structures: a number in a map or list marked as the index of a list (bit 30) or map
// (bit 31) that the holder owns and destroys when it is cleared.
#pragma once
#include <cstdint>

struct RValue;

// Destroys the structure a marked value names, when the value is a number with a mark and the
// index is a live structure that is not being cleared right now (a structure nested into itself,
// directly or through others, is not destroyed from inside its own clearing). The map mark wins.
void DsDestroyNested(const RValue* v);

// Destroys a live map or list by index (slot nulled first); false when the slot is not live.
bool DsMapDestroyIndex(int32_t index);
bool DsListDestroyIndex(int32_t index);
