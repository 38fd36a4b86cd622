// The game's global variables (global.<name>), shared by every part of the game. A name here is
// one slot; objects that keep an instance variable of the same name share the slot number, as the
// scripts do.
#pragma once
#include "game/kit/kit.h"

namespace gv {

// Play state of a level (player one's Create resets it).
inline kq::Var moveCaixa{"moveCaixa"};
inline kq::Var gameOver{"gameOver"};
inline kq::Var gameType{"gameType"};
inline kq::Var movePlayerSpeed{"movePlayerSpeed"};
inline kq::Var mudaSprite{"mudaSprite"};
inline kq::Var habilitaUndo{"habilitaUndo"};
inline kq::Var liberaUndo{"liberaUndo"};
inline kq::Var undoAtual{"undoAtual"};
inline kq::Var undoInfinito{"undoInfinito"};
inline kq::Var playerUmPos{"playerUmPos"};
inline kq::Var caixa{"caixa"};
inline kq::Var touchControls{"touchControls"};
// Player two's twins.
inline kq::Var mudaSpriteDois{"mudaSpriteDois"};
inline kq::Var liberaUndoDois{"liberaUndoDois"};
inline kq::Var undoAtualDois{"undoAtualDois"};
inline kq::Var playerDoisPos{"playerDoisPos"};
inline kq::Var caixaDois{"caixaDois"};

// Settings and progress.
inline kq::Var playerMode{"playerMode"};
inline kq::Var jogadorUm{"jogadorUm"};
inline kq::Var jogadorDois{"jogadorDois"};
inline kq::Var idioma{"idioma"};
inline kq::Var contaTempo{"contaTempo"};

// Screens, menus and music.
inline kq::Var passaTela{"passaTela"};
inline kq::Var targetRoom{"targetRoom"};
inline kq::Var options{"options"};
inline kq::Var pausado{"pausado"};
inline kq::Var musica{"musica"};
inline kq::Var clicaSom{"clicaSom"};
inline kq::Var tocaSom{"tocaSom"};
inline kq::Var comeca{"comeca"};
inline kq::Var auxiliarMusica{"auxiliarMusica"};
inline kq::Var ondeEsta{"ondeEsta"};
inline kq::Var musicaAtual{"musicaAtual"};
inline kq::Var habilitaClima{"habilitaClima"};

// On-screen key handles.
inline kq::Var key_left{"key_left"};
inline kq::Var key_right{"key_right"};
inline kq::Var key_up{"key_up"};
inline kq::Var key_down{"key_down"};
inline kq::Var key_t{"key_t"};
inline kq::Var key_p{"key_p"};
inline kq::Var key_enter{"key_enter"};
inline kq::Var key_control{"key_control"};
inline kq::Var key_leftTwo{"key_leftTwo"};
inline kq::Var key_rightTwo{"key_rightTwo"};
inline kq::Var key_upTwo{"key_upTwo"};
inline kq::Var key_downTwo{"key_downTwo"};

}  // namespace gv
