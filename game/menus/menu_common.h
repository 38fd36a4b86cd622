// What the menus share: the instance variables every menu object names, the click rule, starting a
// transition, saving a preference, putting screens to sleep and waking them, the shared gamepad
// notice, and the navigation pattern of the keyboard and gamepad menus.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/kit/kit.h"

// Instance variables of the menu objects (one name, one slot: other parts of the game that write a
// controller's mpos declare the same name).
namespace mv {
inline kq::Var mpos{"mpos"};
inline kq::Var menu{"menu"};
inline kq::Var menuX{"menuX"};
inline kq::Var menuY{"menuY"};
inline kq::Var botao{"botao"};
inline kq::Var pad{"pad"};
inline kq::Var ligaDetectaControle{"ligaDetectaControle"};
inline kq::Var moveAnalogicoEsquerda{"moveAnalogicoEsquerda"};
inline kq::Var apertaAnalogicoEsquerda{"apertaAnalogicoEsquerda"};
inline kq::Var moveAnalogicoDireita{"moveAnalogicoDireita"};
inline kq::Var apertaAnalogicoDireita{"apertaAnalogicoDireita"};
inline kq::Var moveAnalogicoCima{"moveAnalogicoCima"};
inline kq::Var apertaAnalogicoCima{"apertaAnalogicoCima"};
inline kq::Var moveAnalogicoBaixo{"moveAnalogicoBaixo"};
inline kq::Var apertaAnalogicoBaixo{"apertaAnalogicoBaixo"};
inline kq::Var opcoes{"opcoes"};
inline kq::Var opcoesX{"opcoesX"};
inline kq::Var opcoesY{"opcoesY"};
// The working values of the return to the level select, kept on the calling instance.
inline kq::Var mundoAtual{"mundoAtual"};
inline kq::Var paused{"paused"};
inline kq::Var sprite{"sprite"};
inline kq::Var qualifica{"qualifica"};
inline kq::Var key_c{"key_c"};
inline kq::Var key_e{"key_e"};
inline kq::Var key_m{"key_m"};
}  // namespace mv

namespace menus {

// Music counts as sounding when global.musica plays and, asked only then, is not paused.
bool MusicSounds(const kq::Ctx& c);
// The click of the menus and buttons: xClick while the music sounds.
void Click(const kq::Ctx& c);
// The click before a room change from a level: the click, and the music's gain back to 1 over
// 500 ms.
void ClickWithFade(const kq::Ctx& c);

// A room transition is under way (an oTransicao exists).
bool TransitionUnderWay(const kq::Ctx& c);
// Starts the transition to `room`: an oTransicao at (0, 0), then global.targetRoom (and the
// transition's own targetRoom). A second one is never stacked on one under way: false then.
bool StartTransition(const kq::Ctx& c, const kq::Value& room);

// One preference written to SaveGame.sav: open, write the text, close.
void SavePreference(const kq::Ctx& c, const char* key, const kq::Value& value);

// Destroys every active instance of an object (when one exists), each running its destroy event.
void DestroyAll(const kq::Ctx& c, int32_t object);
// image_index on every instance of an object; nothing when the object has no active instance
// (the buttons of a screen are not always there: the achievements and leaderboards buttons remove
// themselves on this platform).
void SetFrameOnAll(const kq::Ctx& c, int32_t object, const kq::Value& frame);

// The gamepad set-up of the gamepad-aware objects: ligaDetectaControle = 1, pad 0 on Windows (1
// elsewhere), dead zone 0.5 and button threshold 0.1 on that slot.
void SetUpPad(const kq::Ctx& c);
// The shared asynchronous system event: logs "Event = ..." and "Pad = ...", and gives a newly
// discovered gamepad the game's dead zone and threshold.
void GamepadNotice(const kq::Ctx& c);

// The paused screens' backdrop (the pause screen and the settings panel): the frozen picture under a
// dark veil, the bottom bar and its labels, the side labels `sideX` in from the edges and the
// screen's title picture. Nothing while the instance is not paused.
void DrawPausedScreen(const kq::Ctx& c, double sideX, int32_t titleSprite);

// The return to the level select from a level: the page of the furthest world whose first level is
// open or completed, through a transition; the working values stay on the calling instance.
void ReturnToLevelSelect(const kq::Ctx& c);
// The level-select page (room index) the saved levels 11, 21, ..., 91 lead to, with the debug lines.
int32_t FurthestPage(const kq::Ctx& c);

// The platform's achievements or leaderboards (the button's frame back to rest): shown when the
// player is signed in to the platform's game service, otherwise the sign-in.
void ShowPlatformList(const kq::Ctx& c, int32_t button, const kq::OptionalFn& show);

// The switches of the settings row (the options and pause menus).
void MusicSwitch(const kq::Ctx& c);
void LanguageSwitch(const kq::Ctx& c);

// Screens that put others to sleep record which instances they put to sleep, so their closer wakes
// exactly those. `record` is a global array of instance ids.
void RecordActive(const kq::Ctx& c, const kq::Var& record, int32_t object);
void SleepRecorded(const kq::Ctx& c, const kq::Var& record, std::initializer_list<int32_t> objects);
// Wakes the recorded instances and forgets them; false when nothing was recorded.
bool WakeRecorded(const kq::Ctx& c, const kq::Var& record);

// The credits or help screen opened over the settings row or the pause screen: puts the row, the
// pause object, the settings button and the given menu controllers to sleep, opens the screen with
// its close button at the top right, and puts the opening button to sleep last.
void OpenInfoScreen(const kq::Ctx& c, int32_t screen, int32_t ownButton, int32_t otherButton,
                    std::initializer_list<int32_t> controllers);
// Wakes what the last OpenInfoScreen put to sleep; false when nothing was recorded.
bool WakeInfoScreenSleepers(const kq::Ctx& c);

// ---- the navigation of the keyboard and gamepad menus ------------------------------------------

// The eight stick flags at 0.
void ClearStick(const kq::Ctx& c);
// The left stick's press edges: each direction's move flag is 1 only in the step a push begins.
void StickPulses(const kq::Ctx& c);
// -1, 0 or +1 from this step's presses (arrows, W/S or A/D, d-pad, stick pulses).
int32_t VerticalMove(const kq::Ctx& c);
int32_t HorizontalMove(const kq::Ctx& c);
// mpos moved by `move` with wrap-around over the entries of the array variable `items` of self.
void WrapMove(const kq::Ctx& c, int32_t move, const kq::Var& items);
// mpos moved along a navigation table (rows of Up, Down, Left, Right) by this step's moves: down
// or up first, then right or left, each from the entry the last one left; mpos is read as
// TruncatedItem reads it, and a cursor on no entry of the table stays where it is.
void MoveAlong(const kq::Ctx& c, const int32_t (*table)[4], int32_t rows, int32_t vertical,
               int32_t horizontal);
// A confirm pressed this step: Space or face 1, and with `enterAndStart` also Enter or Start.
bool ConfirmPressed(const kq::Ctx& c, bool enterAndStart);

// The item of `count` that the cursor `mpos` names, or -1 for none. Menus whose items are whole
// numbers take only a number equal to one of them (a fraction, a text or NaN is no item); the pause,
// options and title menus truncate the number toward zero (NaN truncates to nothing).
int32_t WholeItem(const kq::Value& mpos, int32_t count);
int32_t TruncatedItem(const kq::Value& mpos, int32_t count);
// The number of entries of an array variable of self.
int32_t Length(const kq::Ctx& c, const kq::Var& array);
// How a menu reads element i of one of its lists: kq::Item for the menus whose lists are counted
// by item (an index outside is "first index out of bounds request i maximum size is n"), kq::Element
// where the read is the language's plain v[i] (row 0, column i).
using ListRead = kq::Value (*)(CInstance* inst, const kq::Var& v, int32_t index, bool* found);
// The place of the current item (menuY[mpos], then menuX[mpos]), each an item of its list: false
// after the array read's error (fatal: the game ends), with nothing to draw.
bool CursorPlace(const kq::Ctx& c, kq::Value* x, kq::Value* y);
// The selection cursor of the end-of-level, quit, restart and language menus: `sprite` at
// (menuX[mpos], menuY[mpos]), menuY read first, each as an item of its list (kq::Item): an item
// outside a list is the fatal error named by the item, and nothing is drawn.
void DrawCursor(const kq::Ctx& c, int32_t sprite, int32_t frame);
// Item `item`'s place from two arrays of self, x then y, each element read by `read`; false after
// the array read's error.
bool ArrayPlace(const kq::Ctx& c, ListRead read, const kq::Var& xs, const kq::Var& ys, int32_t item,
                kq::Value* x, kq::Value* y);

// The invisible hit boxes (oHitMenuNovo) over a menu's first `count` items, ids in botao: kept
// active while the menu runs. When none is active (the menu slept under a question or a panel), the
// menu's own boxes are woken, and only a menu that has none gets a new set, at place(i).
// botao[i] is read by `read`, the places by `place`: false after such a read's error (fatal), and
// the calling event stops there.
using Placement = bool (*)(const kq::Ctx& c, int32_t item, kq::Value* x, kq::Value* y);
bool KeepHitBoxes(const kq::Ctx& c, ListRead read, int32_t count, Placement place);
// *pointed: the item whose hit box lies under the pointer (the last when several do), or -1. False
// after the error of reading botao[i] by `read` (fatal), when the calling event stops.
bool PointedItem(const kq::Ctx& c, ListRead read, int32_t count, int32_t* pointed);

// GUI layer the size of view 0 (the size of every room of the game).
void GuiToView(const kq::Ctx& c);

}  // namespace menus
