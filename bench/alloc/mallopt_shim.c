/* Loaded ahead of a program (LD_PRELOAD) by kq_bench_alloc: the C library's allocator gets the
 * settings KQ_BENCH_MALLOPT names before the program starts, and the program's own mallopt calls are
 * ignored, so one build of the program runs under each set of settings. KQ_BENCH_MALLOPT lists the
 * runner's settings to apply: "fastbins-off" (M_MXFAST 0), "mmap-1mib" (M_MMAP_THRESHOLD 1 MiB), both
 * (comma-separated) or "defaults" (neither). Without it the program's calls go through unchanged.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

typedef int (*MalloptFn)(int, int);

static int s_fixed;

static MalloptFn RealMallopt(void) {
  static MalloptFn real;
  if (!real) real = (MalloptFn)dlsym(RTLD_NEXT, "mallopt");
  return real;
}

int mallopt(int param, int value) {
  if (s_fixed) return 1;
  MalloptFn real = RealMallopt();
  return real ? real(param, value) : 0;
}

__attribute__((constructor)) static void ApplySettings(void) {
  const char* spec = getenv("KQ_BENCH_MALLOPT");
  MalloptFn real = RealMallopt();
  if (!spec || !real) return;
  if (strstr(spec, "fastbins-off")) real(M_MXFAST, 0);
  if (strstr(spec, "mmap-1mib")) real(M_MMAP_THRESHOLD, 1 << 20);
  s_fixed = 1;
}
