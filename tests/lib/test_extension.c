/* A native library for the external-call tests: reals, texts and their order. */
#include <stdio.h>
#include <string.h>

double ext_seven(void) { return 7; }
double ext_sub(double a, double b) { return a - b; }
double ext_len_times(const char* s, double k) { return (double)strlen(s) * k; }

const char* ext_greet(const char* name) {
  static char buffer[256];
  snprintf(buffer, sizeof buffer, "hello %s", name);
  return buffer;
}

const char* ext_mix(double a, const char* s, double b, const char* t) {
  static char buffer[256];
  snprintf(buffer, sizeof buffer, "%g|%s|%g|%s", a, s, b, t);
  return buffer;
}

const char* ext_null(void) { return NULL; }

/* The first byte at the address it is given, -1 for none. */
double ext_first_byte(const char* p) { return p ? (unsigned char)p[0] : -1; }

/* Each argument weighted by its place, so a swapped or dropped argument shows. */
double ext_weigh8(double a, double b, double c, double d, double e, double f, double g, double h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double ext_weigh16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                   double a9, double a10, double a11, double a12, double a13, double a14, double a15,
                   double a16) {
  return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7 + 8 * a8 + 9 * a9 + 10 * a10 + 11 * a11 +
         12 * a12 + 13 * a13 + 14 * a14 + 15 * a15 + 16 * a16;
}
