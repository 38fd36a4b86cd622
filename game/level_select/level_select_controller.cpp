// oMenuFasesNovo, the level-select controller of a page: the cursor over the page's ten level
// cells. It starts on the newest reachable level of the page (from SaveGame.sav), moves with the
// keyboard, the directional pad and the left stick, hands a confirm to scr_menu_fases, and draws
// itself beneath the level buttons.
#include <string>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/game_functions.h"
#include "game/level_select/levels.h"
#include "game/level_select/pages.h"

#include "game_ids.h"

namespace {

using kq::Get;
using kq::Set;
using kq::Value;
using levelselect::mpos;
using levelselect::pad;

kq::Var faseX{"faseX"};
kq::Var faseY{"faseY"};
kq::Var faseX2{"faseX2"};
kq::Var faseY2{"faseY2"};
kq::Var opcao{"opcao"};
kq::Var desbloqueio{"desbloqueio"};
kq::Var lugarX{"lugarX"};
kq::Var lugarY{"lugarY"};

// The stick: a pressed flag (held beyond the dead zone) and a move flag (the frame the tilt
// began) for each direction.
kq::Var moveAnalogicoEsquerda{"moveAnalogicoEsquerda"};
kq::Var apertaAnalogicoEsquerda{"apertaAnalogicoEsquerda"};
kq::Var moveAnalogicoDireita{"moveAnalogicoDireita"};
kq::Var apertaAnalogicoDireita{"apertaAnalogicoDireita"};
kq::Var moveAnalogicoCima{"moveAnalogicoCima"};
kq::Var apertaAnalogicoCima{"apertaAnalogicoCima"};
kq::Var moveAnalogicoBaixo{"moveAnalogicoBaixo"};
kq::Var apertaAnalogicoBaixo{"apertaAnalogicoBaixo"};

// The top-left corners of the ten cells: five columns of two, in a serpentine from the top left
// downwards on odd pages, from the bottom left upwards on even pages.
constexpr double kCellX[10] = {52, 52, 208, 208, 364, 364, 520, 520, 676, 676};
constexpr double kCellYOdd[10] = {104, 260, 260, 104, 104, 260, 260, 104, 104, 260};
constexpr double kCellYEven[10] = {260, 104, 104, 260, 260, 104, 104, 260, 260, 104};

struct Stick {
  int32_t axis;
  bool negative;  // the direction is the axis below 0
  const kq::Var& pressed;
  const kq::Var& move;
  int32_t line;
};

const Stick kSticks[4] = {
    {kc::gp_axislh, true, apertaAnalogicoEsquerda, moveAnalogicoEsquerda, 56},
    {kc::gp_axislh, false, apertaAnalogicoDireita, moveAnalogicoDireita, 66},
    {kc::gp_axislv, true, apertaAnalogicoCima, moveAnalogicoCima, 76},
    {kc::gp_axislv, false, apertaAnalogicoBaixo, moveAnalogicoBaixo, 86},
};

// One direction of the sums: an arrow key, a letter key, a pad button and the stick's move flag.
struct Direction {
  int32_t arrow;
  char letter;
  int32_t button;
  const kq::Var& move;
  int32_t line;
};

const Direction kLeft{kc::vk_left, 'A', kc::gp_padl, moveAnalogicoEsquerda, 97};
const Direction kRight{kc::vk_right, 'D', kc::gp_padr, moveAnalogicoDireita, 98};
const Direction kUp{kc::vk_up, 'W', kc::gp_padu, moveAnalogicoCima, 99};
const Direction kDown{kc::vk_down, 'S', kc::gp_padd, moveAnalogicoBaixo, 100};

// 1 when any source of the direction fired this frame, else 0. The sources are asked first to
// last: a braced list keeps that order, the arguments of one call do not.
double Fired(const kq::Ctx& c, const Direction& d) {
  c.Line(d.line);
  Value slot = Get(c.self, pad);
  const Value asked[] = {bi::keyboard_check_pressed(c, d.arrow),
                         bi::keyboard_check_pressed(c, kc::ord(d.letter)),
                         bi::gamepad_button_check_pressed(c, slot, d.button), Get(c.self, d.move)};
  return bi::max(c, asked[0], asked[1], asked[2], asked[3], 0).Num();
}

// The create event's source lines of each page's first key read and of its loop test.
constexpr int32_t kReadLine[10] = {168, 192, 215, 238, 261, 284, 307, 330, 353, 376};
constexpr int32_t kLoopLine[10] = {182, 205, 228, 251, 274, 297, 320, 343, 366, 389};

int32_t OptionCount(const kq::Ctx& c) { return bi::array_length_1d(c, Get(c.self, opcao)).Int(); }

}  // namespace

KQL_EVENT(kql_Object_oMenuFasesNovo_Create_0) {
  c.Line(3);
  Set(c.self, bv::x, Get(c.self, bv::room_width).Num() / 2 - 115);
  c.Line(4);
  Set(c.self, bv::y, Get(c.self, bv::room_height).Num() / 2 - 10);
  for (int32_t k = 0; k < 10; k++) {
    c.Line(71 + 2 * k);
    Set(c.self, faseX, kCellX[k], k);
    c.Line(72 + 2 * k);
    Set(c.self, faseY, kCellYOdd[k], k);
  }
  for (int32_t k = 0; k < 10; k++) {
    c.Line(93 + 2 * k);
    Set(c.self, faseX2, kCellX[k], k);
    c.Line(94 + 2 * k);
    Set(c.self, faseY2, kCellYEven[k], k);
  }
  for (int32_t k = 0; k < 10; k++) {
    c.Line(115 + k);
    Set(c.self, opcao, "fase" + std::to_string(k + 1), k);
  }
  c.Line(128);
  Set(c.self, mpos, 0);
  c.Line(141);
  Set(c.self, levelselect::ligaDetectaControle, 1);
  c.Line(143);
  Set(c.self, pad, levelselect::PadForPlatform());
  c.Line(147);
  bi::gamepad_set_axis_deadzone(c, Get(c.self, pad), 0.5);
  c.Line(148);
  bi::gamepad_set_button_threshold(c, Get(c.self, pad), 0.1);
  int32_t line = 150;
  for (const Stick& s : kSticks) {
    c.Line(line++);
    Set(c.self, s.move, 0);
    c.Line(line++);
    Set(c.self, s.pressed, 0);
  }

  // The page's ten level states, read once: the cursor starts on the last cell whose level is not
  // locked (cell 0 when all are).
  c.Line(164);
  int32_t page = levelselect::CurrentPage(c);
  if (page == 0) return;
  bi::ini_open(c, "SaveGame.sav");
  for (int32_t k = 0; k < 10; k++) {
    c.Line(kReadLine[page - 1] + k);
    int32_t level = levelselect::kCellsPerPage * (page - 1) + k + 1;
    Set(c.self, desbloqueio, bi::ini_read_real(c, "Levels", "Level" + std::to_string(level), 0), k);
  }
  bi::ini_close(c);
  for (int32_t k = 0; k < bi::array_length_1d(c, Get(c.self, desbloqueio)).Int(); k++) {
    c.Line(kLoopLine[page - 1] + 1);
    bool found = false;
    Value state = kq::Element(c.self, desbloqueio, k, &found);
    if (!found) return;
    if (!kq::Eq(state, 0)) Set(c.self, mpos, k);
  }
}

KQL_EVENT(kql_Object_oMenuFasesNovo_Step_0) {
  // The stick: a direction counts as one move on the frame its tilt begins.
  for (const Stick& s : kSticks) {
    c.Line(s.line);
    Value axis = bi::gamepad_axis_value(c, Get(c.self, pad), s.axis);
    bool tilted = s.negative ? kq::Less(axis, 0) : kq::Greater(axis, 0);
    c.Line(s.line + 1);
    if (tilted) {
      if (Get(c.self, s.pressed).True()) {
        Set(c.self, s.move, 0);
      } else {
        Set(c.self, s.move, 1);
        Set(c.self, s.pressed, 1);
      }
    } else {
      // Back in the centre: a tilt that lasted one frame has made its one move.
      Set(c.self, s.pressed, 0);
      Set(c.self, s.move, 0);
    }
  }

  double left = Fired(c, kLeft);
  double right = Fired(c, kRight);
  double up = Fired(c, kUp);
  double down = Fired(c, kDown);
  double horizontal = right - left;
  double vertical = down - up;

  if (horizontal != 0) {
    // Along the serpentine, wrapping from the last cell to the first and back on the same page.
    c.Line(103);
    Set(c.self, mpos, kq::Add(Get(c.self, mpos), horizontal));
    c.Line(104);
    if (kq::Less(Get(c.self, mpos), 0)) Set(c.self, mpos, OptionCount(c) - 1);
    c.Line(107);
    if (kq::Greater(Get(c.self, mpos), OptionCount(c) - 1)) Set(c.self, mpos, 0);
  }
  if (vertical != 0) {
    // Up and down alike: the other cell of the column (cells 0 and 1, 2 and 3 ... share one).
    c.Line(124);
    double m = Get(c.self, mpos).Num();
    if (m > -1.0 && m < 10.0) Set(c.self, mpos, int32_t(m) ^ 1);
  }

  c.Line(159);
  Value slot = Get(c.self, pad);
  const Value asked[] = {bi::keyboard_check_pressed(c, kc::vk_enter),
                         bi::keyboard_check_pressed(c, kc::vk_space),
                         bi::gamepad_button_check_pressed(c, slot, kc::gp_face1),
                         bi::gamepad_button_check_pressed(c, slot, kc::gp_start)};
  Value confirm = bi::max(c, asked[0], asked[1], asked[2], asked[3], 0);
  c.Line(160);
  if (kq::Eq(confirm, 1)) KQL_RUN(c, kql_Script_scr_menu_fases);
}

KQL_EVENT(kql_Object_oMenuFasesNovo_Other_75) { levelselect::GamepadConnection(c); }

KQL_EVENT(kql_Object_oMenuFasesNovo_Draw_0) {
  c.Line(13);
  int32_t page = levelselect::CurrentPage(c);
  if (page != 0) {
    const kq::Var& xs = page % 2 ? faseX : faseX2;
    const kq::Var& ys = page % 2 ? faseY : faseY2;
    for (int32_t k = 0; k < bi::array_length_1d(c, Get(c.self, xs)).Int(); k++) {
      // The copies read the tables as the language reads an element: a bad index is the array
      // read's error (fatal), and the event stops there.
      bool found = false;
      c.Line(8 * page + 9);
      Value x = kq::Element(c.self, xs, k, &found);
      if (!found) return;
      Set(c.self, lugarX, x, k);
      c.Line(8 * page + 10);
      Value y = kq::Element(c.self, ys, k, &found);
      if (!found) return;
      Set(c.self, lugarY, y, k);
    }
  }
  c.Line(119);
  double m = Get(c.self, mpos).Num();
  int32_t cell = m > -2147483648.0 && m < 2147483648.0 ? int32_t(m) : 0;
  bool found = false;
  Value x = kq::Element(c.self, lugarX, cell, &found);
  if (!found) return;
  Value y = kq::Element(c.self, lugarY, cell, &found);
  if (!found) return;
  bi::draw_sprite(c, spr::sSelecionaFase, 0, x, y);
}
