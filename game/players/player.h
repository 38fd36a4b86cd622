// The two players (oPlayerArrows and oPlayerArrows2) are twins: the same walk, push, meeting, undo
// and gamepad logic, each over its own keys, history globals and character. A Side names what
// differs; the events of both objects call the shared routines with their side.
#pragma once
#include <cstdint>

#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/kit/kit.h"

#include "game_ids.h"

namespace players {

// Instance variables of the players (one name, one slot, shared with the other objects using it).
namespace iv {
inline kq::Var tocaSomFinal{"tocaSomFinal"};
inline kq::Var velocidadeJogo{"velocidadeJogo"};
inline kq::Var colidiuDireita{"colidiuDireita"};
inline kq::Var colidiuEsquerda{"colidiuEsquerda"};
inline kq::Var colidiuBaixo{"colidiuBaixo"};
inline kq::Var colidiuCima{"colidiuCima"};
inline kq::Var caixaVoltando{"caixaVoltando"};
inline kq::Var personagemSelecionado{"personagemSelecionado"};
inline kq::Var usandoTeclado{"usandoTeclado"};
inline kq::Var dirCima{"dirCima"};
inline kq::Var dirBaixo{"dirBaixo"};
inline kq::Var dirEsquerda{"dirEsquerda"};
inline kq::Var dirDireita{"dirDireita"};
inline kq::Var dirParada{"dirParada"};
inline kq::Var ligaDetectaControle{"ligaDetectaControle"};
inline kq::Var pad{"pad"};
inline kq::Var padDois{"padDois"};
inline kq::Var comecaJogo{"comecaJogo"};
inline kq::Var controla_key_right{"controla_key_right"};
inline kq::Var controla_key_left{"controla_key_left"};
inline kq::Var controla_key_down{"controla_key_down"};
inline kq::Var controla_key_up{"controla_key_up"};
inline kq::Var controla_key_pause{"controla_key_pause"};
inline kq::Var controla_key_modo{"controla_key_modo"};
inline kq::Var controla_key_desfaz{"controla_key_desfaz"};
inline kq::Var controla_key_voltar{"controla_key_voltar"};
inline kq::Var key_right{"key_right"};
inline kq::Var key_left{"key_left"};
inline kq::Var key_down{"key_down"};
inline kq::Var key_up{"key_up"};
inline kq::Var key_restart{"key_restart"};
inline kq::Var key_modo{"key_modo"};
inline kq::Var key_desfaz{"key_desfaz"};
inline kq::Var key_pause{"key_pause"};
inline kq::Var key_voltar{"key_voltar"};
inline kq::Var movendoUm{"movendoUm"};
inline kq::Var movendoDois{"movendoDois"};
inline kq::Var ficouParado{"ficouParado"};
// The undo step recorded by a move key in the current step (-1 none); cleared by the player's step.
inline kq::Var passoGravado{"passoGravado"};
}  // namespace iv

// The four grid directions, in the order of the undo words.
enum class Dir { Up, Down, Right, Left };

struct Side {
  int32_t object;   // this player's object
  int32_t partner;  // the other player's object
  bool one;         // player one
  const kq::Var& undoAtual;
  const kq::Var& pos;    // the player's own undo words, one per step
  const kq::Var& caixa;  // [i, 0] heap ids, [i, k] the heaps' words of step k
  const kq::Var& liberaUndo;
  const kq::Var& mudaSprite;
  const kq::Var& jogador;  // the character ("menino" / "menina")
  const kq::Var& movendo;  // the undo's "am I moving" flag
  int32_t keys[4];         // the move keys, by Dir
  int32_t undoKey;
};

const Side& PlayerOne();
const Side& PlayerTwo();
const Side& SideOf(CInstance* self);

// The character's sprites. Player one is the boy only for "menino", player two the girl only for
// "menina" (each one's default is the other character); the undo of player two picks the boy only
// for "menino".
bool IsBoy(const Side& s);
bool IsBoyForUndo(const Side& s);
int32_t StandingSprite(bool boy);
int32_t WalkingSprite(Dir d, bool boy);
int32_t PushingSprite(Dir d, bool boy);

// The undo word of a direction, and the direction of a word (false for "parada", "inicio" ...).
const char* Word(Dir d);
bool DirOfWord(const kq::Value& word, Dir* d);
int32_t Dx(Dir d);
int32_t Dy(Dir d);

// global.v[index] (kq::Idx(i, j) for a heap's column) read as compiled code reads an element: an index
// past the history's end, or a history that is no array, is the array read's fatal error and *ok
// turns false. Once *ok is false nothing more is read, so a chain of reads stops at its first error.
kq::Value HistoryAt(const kq::Var& v, int32_t index, bool* ok);

// Any of the eight movement keys of both players held.
bool AnyMoveKeyHeld(const kq::Ctx& c);

// Places the other player on the first usable cell beside player one (right, left, below,
// above): no solid, no heap. Creates none when one exists or no cell is usable.
void SpawnPlayerTwo(const kq::Ctx& c);

// The shared events, by side.
void Move(const kq::Ctx& c, const Side& s, Dir d);
void NoKeyStop(const kq::Ctx& c, const Side& s);
void Push(const kq::Ctx& c, const Side& s);
void MeetPartner(const kq::Ctx& c, const Side& s);
// The undo from its moving test on (`speed`: the walking speed, or 4 for the touch key).
void UndoFromMovingTest(const kq::Ctx& c, const Side& s, double speed);
// The touch undo: the square's left edge is W / 2 + `left`.
void TouchUndo(const kq::Ctx& c, const Side& s, double left);
void Draw(const kq::Ctx& c);
// One gamepad control turned into a key: pressed while the control is on, released once after.
void KeyBridge(const kq::Ctx& c, const kq::Var& control, const kq::Var& latch, int32_t key, const char* on,
               const char* off, bool keyboardFlag);
// The heap list of a side: [i, 0] = instance_find(oMonte, i); comecaJogo once there is a heap.
void RefreshHeapList(const kq::Ctx& c, const Side& s);
void AnimationSpeed(const kq::Ctx& c);

}  // namespace players
