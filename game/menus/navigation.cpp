/*
 * Turns pages without keeping state: the frame's position in its language's row is looked up, then
 * the neighbouring entry is read.
 */
#include "game/menus/navigation.h"

namespace menus {

namespace {

// The page of `frame` among the language's pages, or -1.
int32_t PageOf(int32_t frame, bool portuguese) {
  const int32_t(&pages)[5] = kPages[portuguese ? 1 : 0];
  for (int32_t p = 0; p < 5; p++)
    if (pages[p] == frame) return p;
  return -1;
}

}  // namespace

int32_t TutorialNext(int32_t frame, bool portuguese) {
  int32_t p = PageOf(frame, portuguese);
  if (p < 0) return -1;
  return p == 4 ? kStartLevel : kPages[portuguese ? 1 : 0][p + 1];
}

int32_t HelpNext(int32_t frame, bool portuguese) {
  int32_t p = PageOf(frame, portuguese);
  return p < 0 ? -1 : kPages[portuguese ? 1 : 0][(p + 1) % 5];
}

int32_t HelpPrevious(int32_t frame, bool portuguese) {
  int32_t p = PageOf(frame, portuguese);
  // Adding 4 steps back one page without going negative: page 0 gives 4, where (0 - 1) % 5 would
  // index -1.
  return p < 0 ? -1 : kPages[portuguese ? 1 : 0][(p + 4) % 5];
}

}  // namespace menus
