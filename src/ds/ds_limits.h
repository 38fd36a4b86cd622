// Limits on sizes that scripts and texts can ask for. A structure that needs more slots than this
// is refused with an error rather than letting one bad number exhaust memory.
#pragma once
#include <cstdint>

enum : int64_t {
  DS_MAX_ELEMENTS = int64_t(1) << 26,  // items of a list, stack, queue or priority queue; cells of a grid
  DS_MAX_MAP_BUCKETS = int64_t(1) << 24,
};
