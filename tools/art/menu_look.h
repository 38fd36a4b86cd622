// The pictures behind the screens that are not levels, made at build time as backgrounds: the menus'
// warm sky (language, title, player mode, main menu, tutorial), the card behind the player-mode
// screen's texts, each world's scene behind its two level-select pages and the trail that links a
// page's ten levels in their order (room tiles, placed by game/description/rooms.json).
#pragma once
#include <cairo.h>

#include "tools/art/draw_kit.h"
#include "tools/gamedata_builder/game_description.h"

// The warm sky of the menus over a w x h picture (also the question screens' backdrop).
void Look_PaintMenuSky(cairo_t* cr, double w, double h);

Picture Look_MenuSky();               // 854 x 480
Picture Look_MenuPanel();             // kMenuPanelWidth x kMenuPanelHeight, clear round the card
Picture Look_PagePicture(int world);  // 854 x 480: the world's sky, horizon, ground and a hint of its scenery
Picture Look_PageTrails();            // kTrailSetWidth x kTrailSetHeight

constexpr int kMenuPanelWidth = 480, kMenuPanelHeight = 264;

// The trail set: world w (1-5) has a 104-pixel-wide column from x = (w - 1) * 104 holding a
// horizontal piece (kTrailLength x kTrailWidth) at y 0 and a vertical piece (kTrailWidth x
// kTrailLength) at y kTrailWidth + 8. The pattern starts at each piece's left or top edge and repeats
// every kTrailStep pixels, so a shorter piece is any part of a long one from its start. A page lays a
// vertical piece between the two rows in each column and a horizontal piece between neighbouring
// columns where its levels follow on, the ends going under the level buttons.
constexpr int kTrailLength = 96, kTrailWidth = 24, kTrailStep = 16;
constexpr int kTrailSetWidth = 5 * 104, kTrailSetHeight = kTrailWidth + 8 + kTrailLength;
