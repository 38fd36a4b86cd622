/*
 * Keeps a two-way table between entries and handles: the vector finds an entry by number, the map
 * finds the number by address, and both change together.
 */
#include "assets/tpage.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace {
std::vector<TPageEntry*> s_entries;  // by handle - base; null once forgotten
std::unordered_map<const TPageEntry*, int32_t> s_handles;
}  // namespace

int32_t TPage_Handle(TPageEntry* entry) {
  if (!entry) return -1;
  auto it = s_handles.find(entry);
  if (it != s_handles.end()) return it->second;
  int32_t handle = kTPageHandleBase + int32_t(s_entries.size());
  s_entries.push_back(entry);
  s_handles.emplace(entry, handle);
  return handle;
}

TPageEntry* TPage_FromHandle(int64_t handle) {
  if (handle < kTPageHandleBase || handle - kTPageHandleBase >= int64_t(s_entries.size())) return nullptr;
  return s_entries[size_t(handle - kTPageHandleBase)];
}

void TPage_ClearHandles() {
  // Numbering starts again at the base after this.
  s_entries.clear();
  s_handles.clear();
}

void TPage_ForgetEntry(const TPageEntry* entry) {
  auto it = s_handles.find(entry);
  if (it == s_handles.end()) return;
  // The place is nulled, not erased, so later entries keep their index and their handles.
  s_entries[size_t(it->second - kTPageHandleBase)] = nullptr;
  s_handles.erase(it);
}
