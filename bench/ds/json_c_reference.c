/* json-c's own parse in a process of its own: nothing of the runner is linked in, so the C library's
 * allocator keeps its default settings (the runner's memory manager changes them at start-up), as in
 * any program that uses json-c. kq_bench_ds starts it once and asks it for one parse at a time, in
 * turn with its own decoding, so both sides are measured alternately and both processes stay warm.
 *
 *   stdin:  one document path a line (the file is read once and kept while the same path follows)
 *   stdout: "<parse ms> <free ms> <page faults>\n" for each, the thread's CPU time of json-c's parse
 *           and of the free of its tree, and the minor page faults of both; "error\n" when the file
 *           cannot be read or does not parse.
 */
#define _GNU_SOURCE /* RUSAGE_THREAD */
#include <json-c/json.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

static double CpuMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static long MinorFaults(void) {
  struct rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

static char* ReadFile(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  char* text = NULL;
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  if (n >= 0 && fseek(f, 0, SEEK_SET) == 0 && (text = malloc((size_t)n + 1)) != NULL) {
    if (fread(text, 1, (size_t)n, f) != (size_t)n) {
      free(text);
      text = NULL;
    } else {
      text[n] = 0;
    }
  }
  fclose(f);
  return text;
}

int main(void) {
  char path[4096], held[4096] = "";
  char* text = NULL;
  while (fgets(path, sizeof path, stdin)) {
    path[strcspn(path, "\n")] = 0;
    if (!text || strcmp(path, held) != 0) {
      free(text);
      text = ReadFile(path);
      snprintf(held, sizeof held, "%s", path);
    }
    json_object* parsed = NULL;
    double t0 = 0, t1 = 0, t2 = 0;
    long f0 = MinorFaults();
    if (text) {
      t0 = CpuMs();
      parsed = json_tokener_parse(text);
      t1 = CpuMs();
      json_object_put(parsed);
      t2 = CpuMs();
    }
    if (parsed)
      printf("%.4f %.4f %ld\n", t1 - t0, t2 - t1, MinorFaults() - f0);
    else
      printf("error\n");
    fflush(stdout);
  }
  free(text);
  return 0;
}
