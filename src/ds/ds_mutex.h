// DsMutex: the re-entrant lock over the map table, the maps and the asynchronous-event maps.
// Map built-ins hold it for their whole body; clearing a map or list holds it so nested structures
// die under it. Lock order: DsMutex before the memory manager's lock.
#pragma once

void DsMutexLock();
void DsMutexUnlock();

// Holds DsMutex for a scope.
struct DsMutexHold {
  DsMutexHold() { DsMutexLock(); }
  ~DsMutexHold() { DsMutexUnlock(); }
  DsMutexHold(const DsMutexHold&) = delete;
  DsMutexHold& operator=(const DsMutexHold&) = delete;
};
