/* The native library of the external-call tests: one function for every pattern of 0 to 4
 * arguments, each a real or a text, with a real or a text result, and one for 5 to 16 reals. Its
 * name spells the pattern: "ext_" + one letter per argument ('r' real, 's' text, "v" for none) +
 * '_' + the result's letter. A real result weighs each argument by its place (a text counts as
 * 1000 times its length plus its first byte), so a swapped or dropped argument shows; a text result
 * lists the arguments ("%g" or the text) joined by '|'. Also RegisterCallbacks and a function that
 * later posts a map through the operations it received. Written out by a small generator; keep
 * the pattern when editing. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

/* "abc" gives 3 * 1000 + 97 = 3097 and an empty text gives 0, while NULL gives -1e9, far from what
   a short text can reach. The cast keeps bytes above 127 positive, whatever the sign of plain
   char. */
static double W(const char* s) { return s ? 1000.0 * (double)strlen(s) + (unsigned char)s[0] : -1e9; }
/* One buffer serves every text result, so a returned pointer shows its text only until the next
   call of a function that writes here. A caller that wants to keep the text must copy it first. */
static char g_text[1024];
/* Whether a bar is needed is decided by the buffer being empty, not by counting pieces: "a" then
   "" gives "a|", but "" then "a" gives "a". snprintf gets only the space left, so long texts are
   cut at the buffer's end and stay terminated. */
static void Put(const char* piece) {
  size_t n = strlen(g_text);
  if (n)
    snprintf(g_text + n, sizeof g_text - n, "|%s", piece);
  else
    snprintf(g_text, sizeof g_text, "%s", piece);
}
/* %g keeps six significant digits and drops trailing zeros: 3 becomes "3", 2.5 stays "2.5", and
   1234567 becomes "1.23457e+06". Tests should pick values that survive this. */
static void PutR(double d) {
  char b[64];
  snprintf(b, sizeof b, "%g", d);
  Put(b);
}
/* Passing NULL to %s is undefined in C, so a null argument is turned into a visible marker first. */
static void PutS(const char* s) { Put(s ? s : "(null)"); }

/* The 0.5 added to every weighted result shows when a caller reads the result as an integer: whole
   arguments would then lose their half. */
double ext_v_r(void) { return 0 + 0.5; }
const char* ext_v_s(void) {
  /* Emptying the buffer comes first in each text function, because Put appends to whatever an
     earlier call left. Here nothing follows, so the result is an empty text and not NULL. */
  g_text[0] = 0;
  return g_text;
}
double ext_r_r(double a0) { return 1 * a0 + 0.5; }
const char* ext_r_s(double a0) {
  g_text[0] = 0;
  PutR(a0);
  return g_text;
}
/* ext_s_r("A") gives 1000 + 65 + 0.5 = 1065.5. */
double ext_s_r(const char* a0) { return 1 * W(a0) + 0.5; }
const char* ext_s_s(const char* a0) {
  g_text[0] = 0;
  PutS(a0);
  return g_text;
}
/* ext_rr_r(1, 2) gives 1 + 4 + 0.5 = 5.5; with the arguments swapped it would be 2 + 2 + 0.5 =
   4.5. */
double ext_rr_r(double a0, double a1) { return 1 * a0 + 2 * a1 + 0.5; }
const char* ext_rr_s(double a0, double a1) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  return g_text;
}
/* The weight follows the place in the whole list, not the place among arguments of one type:
   ext_rs_r(1, "A") gives 1 + 2 * 1065 + 0.5 = 2131.5. */
double ext_rs_r(double a0, const char* a1) { return 1 * a0 + 2 * W(a1) + 0.5; }
const char* ext_rs_s(double a0, const char* a1) {
  g_text[0] = 0;
  PutR(a0);
  PutS(a1);
  return g_text;
}
/* Under the System V x86-64 convention reals and pointers travel in separate registers, so this
   function and ext_rs_r find the same two values in the same registers. Only the weights tell them
   apart: ext_sr_r("A", 1) gives 1065 + 2 + 0.5 = 1067.5. */
double ext_sr_r(const char* a0, double a1) { return 1 * W(a0) + 2 * a1 + 0.5; }
const char* ext_sr_s(const char* a0, double a1) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  return g_text;
}
/* Two texts share the pointer registers, so their order matters to the caller: ("A", "BC") gives
   1065 + 2 * 2066 + 0.5 = 5197.5, the reverse 4196.5. */
double ext_ss_r(const char* a0, const char* a1) { return 1 * W(a0) + 2 * W(a1) + 0.5; }
const char* ext_ss_s(const char* a0, const char* a1) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  return g_text;
}
/* ext_rrr_r(1, 2, 3) gives 1 + 4 + 9 + 0.5 = 14.5. Exchanging the outer two leaves the middle term
   alone and gives 10.5. */
double ext_rrr_r(double a0, double a1, double a2) { return 1 * a0 + 2 * a1 + 3 * a2 + 0.5; }
const char* ext_rrr_s(double a0, double a1, double a2) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  return g_text;
}
double ext_rrs_r(double a0, double a1, const char* a2) { return 1 * a0 + 2 * a1 + 3 * W(a2) + 0.5; }
const char* ext_rrs_s(double a0, double a1, const char* a2) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutS(a2);
  return g_text;
}
/* ext_rsr_r(1, "A", 2) gives 1 + 2130 + 6 + 0.5 = 2137.5; the second real counts three times
   because it stands third. */
double ext_rsr_r(double a0, const char* a1, double a2) { return 1 * a0 + 2 * W(a1) + 3 * a2 + 0.5; }
const char* ext_rsr_s(double a0, const char* a1, double a2) {
  g_text[0] = 0;
  PutR(a0);
  PutS(a1);
  PutR(a2);
  return g_text;
}
double ext_rss_r(double a0, const char* a1, const char* a2) { return 1 * a0 + 2 * W(a1) + 3 * W(a2) + 0.5; }
const char* ext_rss_s(double a0, const char* a1, const char* a2) {
  g_text[0] = 0;
  /* The Put calls follow the parameter order, so the text shows each argument where the caller
     placed it: (1, "x", "y") gives "1|x|y". */
  PutR(a0);
  PutS(a1);
  PutS(a2);
  return g_text;
}
double ext_srr_r(const char* a0, double a1, double a2) { return 1 * W(a0) + 2 * a1 + 3 * a2 + 0.5; }
const char* ext_srr_s(const char* a0, double a1, double a2) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  PutR(a2);
  return g_text;
}
/* ext_srs_r("A", 1, "B") gives 1065 + 2 + 3 * 1066 + 0.5 = 4265.5. */
double ext_srs_r(const char* a0, double a1, const char* a2) { return 1 * W(a0) + 2 * a1 + 3 * W(a2) + 0.5; }
const char* ext_srs_s(const char* a0, double a1, const char* a2) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  PutS(a2);
  return g_text;
}
double ext_ssr_r(const char* a0, const char* a1, double a2) { return 1 * W(a0) + 2 * W(a1) + 3 * a2 + 0.5; }
const char* ext_ssr_s(const char* a0, const char* a1, double a2) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  PutR(a2);
  return g_text;
}
/* ext_sss_r("A", "B", "C") gives 1065 + 2132 + 3201 + 0.5 = 6398.5. */
double ext_sss_r(const char* a0, const char* a1, const char* a2) {
  return 1 * W(a0) + 2 * W(a1) + 3 * W(a2) + 0.5;
}
const char* ext_sss_s(const char* a0, const char* a1, const char* a2) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  PutS(a2);
  return g_text;
}
/* ext_rrrr_r(1, 2, 3, 4) gives 1 + 4 + 9 + 16 + 0.5 = 30.5; exchanging the last two gives 29.5. */
double ext_rrrr_r(double a0, double a1, double a2, double a3) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 0.5;
}
const char* ext_rrrr_s(double a0, double a1, double a2, double a3) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  return g_text;
}
double ext_rrrs_r(double a0, double a1, double a2, const char* a3) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * W(a3) + 0.5;
}
const char* ext_rrrs_s(double a0, double a1, double a2, const char* a3) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutS(a3);
  return g_text;
}
/* ext_rrsr_r(1, 2, "A", 3) gives 1 + 4 + 3195 + 12 + 0.5 = 3212.5. */
double ext_rrsr_r(double a0, double a1, const char* a2, double a3) {
  return 1 * a0 + 2 * a1 + 3 * W(a2) + 4 * a3 + 0.5;
}
const char* ext_rrsr_s(double a0, double a1, const char* a2, double a3) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutS(a2);
  PutR(a3);
  return g_text;
}
double ext_rrss_r(double a0, double a1, const char* a2, const char* a3) {
  return 1 * a0 + 2 * a1 + 3 * W(a2) + 4 * W(a3) + 0.5;
}
const char* ext_rrss_s(double a0, double a1, const char* a2, const char* a3) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutS(a2);
  PutS(a3);
  return g_text;
}
double ext_rsrr_r(double a0, const char* a1, double a2, double a3) {
  return 1 * a0 + 2 * W(a1) + 3 * a2 + 4 * a3 + 0.5;
}
const char* ext_rsrr_s(double a0, const char* a1, double a2, double a3) {
  g_text[0] = 0;
  PutR(a0);
  PutS(a1);
  PutR(a2);
  PutR(a3);
  return g_text;
}
/* Alternating types: ext_rsrs_r(1, "A", 2, "B") gives 1 + 2130 + 6 + 4264 + 0.5 = 6401.5. */
double ext_rsrs_r(double a0, const char* a1, double a2, const char* a3) {
  return 1 * a0 + 2 * W(a1) + 3 * a2 + 4 * W(a3) + 0.5;
}
const char* ext_rsrs_s(double a0, const char* a1, double a2, const char* a3) {
  g_text[0] = 0;
  PutR(a0);
  PutS(a1);
  PutR(a2);
  PutS(a3);
  return g_text;
}
double ext_rssr_r(double a0, const char* a1, const char* a2, double a3) {
  return 1 * a0 + 2 * W(a1) + 3 * W(a2) + 4 * a3 + 0.5;
}
/* A real at both ends with texts between: (1, "x", "y", 2) gives "1|x|y|2". */
const char* ext_rssr_s(double a0, const char* a1, const char* a2, double a3) {
  g_text[0] = 0;
  PutR(a0);
  PutS(a1);
  PutS(a2);
  PutR(a3);
  return g_text;
}
double ext_rsss_r(double a0, const char* a1, const char* a2, const char* a3) {
  return 1 * a0 + 2 * W(a1) + 3 * W(a2) + 4 * W(a3) + 0.5;
}
const char* ext_rsss_s(double a0, const char* a1, const char* a2, const char* a3) {
  g_text[0] = 0;
  PutR(a0);
  PutS(a1);
  PutS(a2);
  PutS(a3);
  return g_text;
}
double ext_srrr_r(const char* a0, double a1, double a2, double a3) {
  return 1 * W(a0) + 2 * a1 + 3 * a2 + 4 * a3 + 0.5;
}
const char* ext_srrr_s(const char* a0, double a1, double a2, double a3) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  return g_text;
}
double ext_srrs_r(const char* a0, double a1, double a2, const char* a3) {
  return 1 * W(a0) + 2 * a1 + 3 * a2 + 4 * W(a3) + 0.5;
}
const char* ext_srrs_s(const char* a0, double a1, double a2, const char* a3) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  PutR(a2);
  PutS(a3);
  return g_text;
}
/* The mirror of ext_rsrs_r: ("A", 1, "B", 2) gives 1065 + 2 + 3198 + 8 + 0.5 = 4273.5. */
double ext_srsr_r(const char* a0, double a1, const char* a2, double a3) {
  return 1 * W(a0) + 2 * a1 + 3 * W(a2) + 4 * a3 + 0.5;
}
const char* ext_srsr_s(const char* a0, double a1, const char* a2, double a3) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  PutS(a2);
  PutR(a3);
  return g_text;
}
double ext_srss_r(const char* a0, double a1, const char* a2, const char* a3) {
  return 1 * W(a0) + 2 * a1 + 3 * W(a2) + 4 * W(a3) + 0.5;
}
const char* ext_srss_s(const char* a0, double a1, const char* a2, const char* a3) {
  g_text[0] = 0;
  PutS(a0);
  PutR(a1);
  PutS(a2);
  PutS(a3);
  return g_text;
}
double ext_ssrr_r(const char* a0, const char* a1, double a2, double a3) {
  return 1 * W(a0) + 2 * W(a1) + 3 * a2 + 4 * a3 + 0.5;
}
const char* ext_ssrr_s(const char* a0, const char* a1, double a2, double a3) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  PutR(a2);
  PutR(a3);
  return g_text;
}
/* ext_ssrs_r("A", "B", 1, "C") gives 1065 + 2132 + 3 + 4 * 1067 + 0.5 = 7468.5. */
double ext_ssrs_r(const char* a0, const char* a1, double a2, const char* a3) {
  return 1 * W(a0) + 2 * W(a1) + 3 * a2 + 4 * W(a3) + 0.5;
}
const char* ext_ssrs_s(const char* a0, const char* a1, double a2, const char* a3) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  PutR(a2);
  PutS(a3);
  return g_text;
}
double ext_sssr_r(const char* a0, const char* a1, const char* a2, double a3) {
  return 1 * W(a0) + 2 * W(a1) + 3 * W(a2) + 4 * a3 + 0.5;
}
const char* ext_sssr_s(const char* a0, const char* a1, const char* a2, double a3) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  PutS(a2);
  PutR(a3);
  return g_text;
}
/* Four texts still fit the six pointer registers of System V x86-64: ("A", "B", "C", "D") gives
   1065 + 2132 + 3201 + 4272 + 0.5 = 10670.5. */
double ext_ssss_r(const char* a0, const char* a1, const char* a2, const char* a3) {
  return 1 * W(a0) + 2 * W(a1) + 3 * W(a2) + 4 * W(a3) + 0.5;
}
const char* ext_ssss_s(const char* a0, const char* a1, const char* a2, const char* a3) {
  g_text[0] = 0;
  PutS(a0);
  PutS(a1);
  PutS(a2);
  PutS(a3);
  return g_text;
}
/* With the arguments 1, 2, 3 and so on, the result is the sum of the squares plus the half: 1 + 4
   + 9 + 16 + 25 + 0.5 = 55.5 here. */
double ext_rrrrr_r(double a0, double a1, double a2, double a3, double a4) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 0.5;
}
const char* ext_rrrrr_s(double a0, double a1, double a2, double a3, double a4) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  return g_text;
}
double ext_rrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 0.5;
}
const char* ext_rrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  return g_text;
}
double ext_rrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 0.5;
}
const char* ext_rrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  return g_text;
}
/* Eight reals exactly fill the floating-point argument registers of System V x86-64. The arguments
   1 to 8 give 204.5. */
double ext_rrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                      double a7) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 0.5;
}
const char* ext_rrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                           double a7) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  return g_text;
}
/* The ninth real no longer fits a register there and goes on the stack, so a caller that forgets
   the stack part fails from here on. The arguments 1 to 9 give 285.5. */
double ext_rrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                       double a8) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 0.5;
}
const char* ext_rrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                            double a7, double a8) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  return g_text;
}
double ext_rrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                        double a7, double a8, double a9) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 0.5;
}
const char* ext_rrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                             double a7, double a8, double a9) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  return g_text;
}
double ext_rrrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                         double a7, double a8, double a9, double a10) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         0.5;
}
/* a8, a9 and a10 come from the stack there, so their order in the joined text also checks the
   order in which the caller stored them. */
const char* ext_rrrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                              double a7, double a8, double a9, double a10) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  PutR(a10);
  return g_text;
}
double ext_rrrrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                          double a7, double a8, double a9, double a10, double a11) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         12 * a11 + 0.5;
}
const char* ext_rrrrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                               double a7, double a8, double a9, double a10, double a11) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  PutR(a10);
  PutR(a11);
  return g_text;
}
/* Thirteen ones give the sum of the weights, 91, plus 0.5; a single dropped argument lowers this
   by its place number. */
double ext_rrrrrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                           double a7, double a8, double a9, double a10, double a11, double a12) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         12 * a11 + 13 * a12 + 0.5;
}
const char* ext_rrrrrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                                double a7, double a8, double a9, double a10, double a11, double a12) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  PutR(a10);
  PutR(a11);
  PutR(a12);
  return g_text;
}
double ext_rrrrrrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                            double a7, double a8, double a9, double a10, double a11, double a12, double a13) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         12 * a11 + 13 * a12 + 14 * a13 + 0.5;
}
const char* ext_rrrrrrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                                 double a7, double a8, double a9, double a10, double a11, double a12,
                                 double a13) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  PutR(a10);
  PutR(a11);
  PutR(a12);
  PutR(a13);
  return g_text;
}
double ext_rrrrrrrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                             double a7, double a8, double a9, double a10, double a11, double a12, double a13,
                             double a14) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 0.5;
}
const char* ext_rrrrrrrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                                  double a7, double a8, double a9, double a10, double a11, double a12,
                                  double a13, double a14) {
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  PutR(a10);
  PutR(a11);
  PutR(a12);
  PutR(a13);
  PutR(a14);
  return g_text;
}
/* The arguments 1 to 16 give 1496.5, and sixteen ones give 136.5. */
double ext_rrrrrrrrrrrrrrrr_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6,
                              double a7, double a8, double a9, double a10, double a11, double a12, double a13,
                              double a14, double a15) {
  return 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
         12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 16 * a15 + 0.5;
}
const char* ext_rrrrrrrrrrrrrrrr_s(double a0, double a1, double a2, double a3, double a4, double a5,
                                   double a6, double a7, double a8, double a9, double a10, double a11,
                                   double a12, double a13, double a14, double a15) {
  /* Sixteen reals fit easily: a finite number takes at most 13 characters under %g, so with 15
     bars the text stays under 224 of the 1024 bytes. */
  g_text[0] = 0;
  PutR(a0);
  PutR(a1);
  PutR(a2);
  PutR(a3);
  PutR(a4);
  PutR(a5);
  PutR(a6);
  PutR(a7);
  PutR(a8);
  PutR(a9);
  PutR(a10);
  PutR(a11);
  PutR(a12);
  PutR(a13);
  PutR(a14);
  PutR(a15);
  return g_text;
}

/* A text function whose result is no text at all, unlike ext_v_s, which returns a valid empty one. */
const char* ext_null_s(void) { return NULL; }

/* The runner's operations, kept for later. */
typedef void (*PostMapEvent)(int map, int event);
/* Variadic, so the compiler does not convert the arguments after `count`; a call has to pass
   exactly the types the other side reads. */
typedef int (*MapFromPairs)(int count, ...);
typedef void (*MapAddReal)(int map, const char* key, double value);
typedef void (*MapAddString)(int map, const char* key, const char* value);
/* Null until RegisterCallbacks has run; ext_post depends on that. */
static PostMapEvent g_post;
static MapFromPairs g_fromPairs;
static MapAddReal g_addReal;
static MapAddString g_addString;
static int g_registered;

/* The parameters are untyped, so nothing but their order ties a pointer to its signature; a caller
   that mixes them up still compiles. All four are stored together, and the count lets a test see
   how often registration happened. */
void RegisterCallbacks(void* post, void* fromPairs, void* addReal, void* addString) {
  g_post = (PostMapEvent)post;
  g_fromPairs = (MapFromPairs)fromPairs;
  g_addReal = (MapAddReal)addReal;
  g_addString = (MapAddString)addString;
  g_registered++;
}
/* Counts are returned as double because external functions here have only reals and texts as
   results. */
double ext_registered(void) { return g_registered; }

/* Posts a map {"kind": text, "value": value, "extra": 1} as asynchronous event `event`. */
double ext_post(double event, const char* kind, double value) {
  /* Checking one pointer is enough, as RegisterCallbacks sets the four in one go. The caller sees
     -1 when registration has not run. */
  if (!g_post) return -1;
  /* One entry takes three arguments: the key, a real and a text. The real is written 0.0 because a
     plain 0 would travel as an int through the variadic call. */
  int map = g_fromPairs(1, "kind", 0.0, kind);
  g_addReal(map, "value", value);
  /* The value went in as a real and this one goes in as the text "yes", so both ways of adding are
     used. */
  g_addString(map, "extra", "yes");
  /* Posted last, when all three entries are in the map. The cast drops any fraction of the event
     number. */
  g_post(map, (int)event);
  return map;
}

/* Initialisation and finalisation of an extension package: counted, so tests see each run once. */
static int g_init, g_final;
/* Returns the count including this call, so the first run gives 1 and a second run would show as
   2. */
double ext_init(void) { return ++g_init; }
double ext_final(void) { return ++g_final; }
/* Reads without counting, so a test can ask as often as it likes. */
double ext_init_count(void) { return g_init; }
double ext_final_count(void) { return g_final; }
