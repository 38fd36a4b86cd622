/*
 * Sorts an array of indices with a bottom-up merge sort, asking the caller's before function for
 * the order; equal items keep their places.
 */
#include "ds/ds_sort.h"

#include <cstring>
#include <vector>

void DsStableSort(int32_t* order, int32_t n, DsSortBefore before, void* context) {
  if (n < 2) return;
  std::vector<int32_t> buffer(static_cast<size_t>(n));
  int32_t* src = order;
  int32_t* dst = buffer.data();
  for (int32_t width = 1; width < n; width *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * width) {
      int32_t mid = lo + width < n ? lo + width : n;
      int32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      int32_t i = lo, j = mid, k = lo;
      // Take from the right run only when it must precede: equal items keep their order.
      while (i < mid && j < hi) dst[k++] = before(src[j], src[i], context) ? src[j++] : src[i++];
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    // The arrays swap roles after each pass. For n = 5 the widths 1, 2 and 4 make three passes, so
    // the result ends in buffer and is copied back.
    int32_t* t = src;
    src = dst;
    dst = t;
  }
  if (src != order) memcpy(order, src, sizeof(int32_t) * static_cast<size_t>(n));
}
