#pragma once

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

// Caps this process's address space at what it maps now plus `headroom` bytes, so that a large
// allocation fails as it would when memory runs out (death tests: call it in the child).
inline void LimitAddressSpace(rlim_t headroom) {
  rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
  setrlimit(RLIMIT_AS, &limit);
}
