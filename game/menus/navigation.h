// The navigation tables of the menus whose entries stand apart on the screen, and the page tables of
// the tutorial and help screens: data, read by the menus' events and by their tests.
#pragma once
#include <cstdint>

namespace menus {

enum Direction { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

// The pause menu: "continuar", "recomecar", "voltarMenu", "conquistas", "rankings", "comoJogar",
// "info", "sons", "idioma", "velocidade"; the entry each move leads to (Up, Down, Left, Right).
// The middle column wraps through the speed button; the top pair (3, 4) is left, never entered.
inline constexpr int32_t kPauseNavigation[10][4] = {
    {9, 1, 5, 6}, {0, 2, 5, 6}, {1, 9, 5, 6}, {7, 5, 8, 4}, {7, 5, 3, 0},
    {7, 7, 6, 0}, {8, 8, 0, 5}, {5, 5, 8, 9}, {6, 6, 9, 7}, {2, 0, 7, 8},
};

// The options menu of the settings panel: "conquistas", "rankings", "comoJogar", "info", "sons",
// "idioma", "velocidade"; Up and Down swap the middle and bottom rows.
inline constexpr int32_t kOptionsNavigation[7][4] = {
    {4, 4, 5, 1}, {4, 4, 0, 2}, {6, 6, 3, 3}, {6, 6, 2, 2}, {2, 2, 5, 6}, {3, 3, 6, 4}, {2, 2, 4, 5},
};

// Tutorial and help pages: five pages in ten frames, each language's pages in this order (English
// on the even frames, Portuguese on the odd ones). The tutorial's next page after the last starts
// the level (kStartLevel); the help screen wraps both ways. A frame that is not a page of the
// language turns nowhere (-1).
inline constexpr int32_t kPages[2][5] = {{0, 2, 4, 6, 8}, {1, 3, 5, 7, 9}};
inline constexpr int32_t kStartLevel = -2;
int32_t TutorialNext(int32_t frame, bool portuguese);
int32_t HelpNext(int32_t frame, bool portuguese);
int32_t HelpPrevious(int32_t frame, bool portuguese);

}  // namespace menus
