// The puzzle as a player meets it: one-cell walks at the game's speeds, pushes and what blocks them,
// goal tiles that cover and empty, the gate that opens once when the last goal is covered.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/kit/builtins.h"
#include "game/kit/globals.h"
#include "tests/game/puzzle_play.h"

using namespace puzzle_play;

namespace {

// Level 20 has three heaps, at cells (3, 3), (7, 3) and (7, 5), and three goals (pair 1) at (6, 3),
// (6, 4) and (6, 5); player one starts at (3, 2), the gate is at (8, 1). The tests move heaps about on
// its floor: the run of row 3 from column 8 east, the cells (13, 3) to (15, 5), and (14, 5) and
// (15, 5) to park the heaps a case does not use.
constexpr int kThreeHeapLevel = 20;

std::string SpeedSave(const char* speed) {
  return speed ? Ini({{"preferencias", {{"velocidade", speed}}}}) : std::string();
}

struct Place2 {
  int col, row;
};

// The level started again with player one and its three heaps on these cells, the console read up
// to then; the heaps in the order placed.
std::vector<CInstance*> LayOut(GameSession* game, Place2 player, const std::vector<Place2>& heapCells) {
  std::vector<CInstance*> heaps;
  if (!game->GoTo(LevelRoom(kThreeHeapLevel))) return heaps;
  heaps = game->Instances(obj::oMonte);
  if (heaps.size() != heapCells.size()) return {};
  Place(game, PlayerOne(*game), player.col, player.row);
  for (size_t i = 0; i < heaps.size(); i++) Place(game, heaps[i], heapCells[i].col, heapCells[i].row);
  game->Frame();
  game->TakeDebugLines();
  return heaps;
}

}  // namespace

TEST(PuzzleCore, WalkingOneCellTakesTheFramesOfTheGameSpeed) {
  struct Case {
    const char* speed;  // velocidade in the save file (null: no file)
    int frames;
  };
  // A speed the game never writes (a hand-edited or damaged file: other case, empty) plays at normal.
  const Case cases[] = {{"fast", 4}, {"normal", 13}, {"slow", 26}, {nullptr, 13}, {"Fast", 13}, {"", 13}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.speed ? k.speed : "no save file");
    GameSession game;
    LevelSetup setup;
    setup.saveGame = SpeedSave(k.speed);
    ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel, setup));
    CInstance* p1 = PlayerOne(game);
    ASSERT_EQ(At(game, p1), AtCell(3, 2));
    game.KeyDown(kc::ord('D'));
    game.Frame();  // the key reaches the window
    game.KeyUp(kc::ord('D'));
    int frames = 0;
    while (At(game, p1).x < 4 * 52 && frames < 60) {
      game.Frame();
      frames++;
    }
    EXPECT_EQ(frames, k.frames);
    game.Frames(5);
    EXPECT_EQ(At(game, p1), AtCell(4, 2)) << "stops on the cell";
    EXPECT_TRUE(kq::Eq(game.Variable(p1, "hspeed"), 0));
    EXPECT_EQ(game.Variable(p1, "sprite_index").Num(), spr::sPlayer);
  }
}

// A saved speed text the game never writes leaves the move speed the level before had, and is the
// game type as it stands; the first level of a run, with no speed yet, walks at the normal speed.
TEST(PuzzleCore, AnUnknownSavedSpeedKeepsTheSpeedOfTheLevelBefore) {
  struct Case {
    const char* first;  // velocidade when the first level starts
    const char* then;   // velocidade when the level starts again
    double pixels;      // movePlayerSpeed after the second start
  };
  const Case cases[] = {{"fast", "Fast", 13}, {"slow", "", 2}, {"Fast", "rapido", 4}, {"fast", "slow", 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.first) + " then " + k.then);
    GameSession game;
    LevelSetup setup;
    setup.saveGame = SpeedSave(k.first);
    ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel, setup));
    {
      std::ofstream out(game.SaveFolder() + "/SaveGame.sav", std::ios::binary);
      out << SpeedSave(k.then);
    }
    ASSERT_TRUE(game.GoTo(LevelRoom(kThreeHeapLevel)));
    EXPECT_EQ(game.Global("movePlayerSpeed").Num(), k.pixels);
    EXPECT_TRUE(game.Global("gameType").Is(k.then));
  }
}

// A tap whose key goes down and up between two steps walks one cell at every speed; a key held walks
// on cell after cell and stops on the grid once it is let go.
TEST(PuzzleCore, ATapWalksOneCellAtEverySpeedAndAHeldKeyWalksOn) {
  for (const char* speed : {"fast", "normal", "slow"}) {
    SCOPED_TRACE(speed);
    GameSession game;
    LevelSetup setup;
    setup.saveGame = SpeedSave(speed);
    ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel, setup));
    CInstance* p1 = PlayerOne(game);
    ASSERT_EQ(At(game, p1), AtCell(3, 2));
    // Down and up before the next step: the window takes both in at once.
    game.KeyDown(kc::ord('D'));
    game.KeyUp(kc::ord('D'));
    game.Frames(60);
    EXPECT_EQ(At(game, p1), AtCell(4, 2)) << "one tap, one cell";
    EXPECT_TRUE(kq::Eq(game.Variable(p1, "hspeed"), 0));
    // Held for the frames of one and a half cells: the second cell is finished, no third begun.
    const int cell = 52 / int(game.Global("movePlayerSpeed").Num());
    game.KeyDown(kc::ord('D'));
    game.Frames(cell + cell / 2 + 1);
    game.KeyUp(kc::ord('D'));
    game.Frames(60);
    EXPECT_EQ(At(game, p1), AtCell(6, 2)) << "held, it walks on";
    // Held against the wall at (7, 2), it stays.
    game.KeyDown(kc::ord('D'));
    game.Frames(3 * cell);
    game.KeyUp(kc::ord('D'));
    game.Frames(10);
    EXPECT_EQ(At(game, p1), AtCell(6, 2));
  }
}

TEST(PuzzleCore, APushMovesTheHeapOneCellUnlessSomethingSolidOrAHeapIsBehindIt) {
  struct Case {
    const char* what;
    char move;
    Place2 player, heapA, heapB;  // heap B parked out of the way unless it is the obstacle
    Place2 playerAfter, heapAAfter;
    const char* heapWord;  // heap A's undo word for the move
  };
  const Case cases[] = {
      {"free cell behind", 'r', {9, 3}, {10, 3}, {14, 5}, {10, 3}, {11, 3}, "direita"},
      {"pushed up", 'u', {13, 5}, {13, 4}, {14, 5}, {13, 4}, {13, 3}, "cima"},
      {"a wall behind", 'r', {14, 4}, {15, 4}, {14, 5}, {14, 4}, {15, 4}, "parada"},
      {"another heap behind", 'r', {9, 3}, {10, 3}, {11, 3}, {9, 3}, {10, 3}, "parada"},
      {"the closed gate behind", 'u', {8, 3}, {8, 2}, {14, 5}, {8, 3}, {8, 2}, "parada"},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<CInstance*> heaps = LayOut(&game, k.player, {k.heapA, k.heapB, {15, 5}});
    ASSERT_EQ(heaps.size(), 3u) << "the level starts again";
    Step(&game, KeyOf(k.move));
    EXPECT_EQ(At(game, PlayerOne(game)), AtCell(k.playerAfter.col, k.playerAfter.row));
    EXPECT_EQ(At(game, heaps[0]), AtCell(k.heapAAfter.col, k.heapAAfter.row));
    EXPECT_EQ(At(game, heaps[1]), AtCell(k.heapB.col, k.heapB.row));
    // The move was recorded from what lay ahead.
    EXPECT_EQ(game.Global("undoAtual").Num(), 1);
    int row = HeapRow(game, heaps[0]);
    ASSERT_GE(row, 0);
    EXPECT_EQ(game.GlobalAt("caixa", kq::Idx(row, 1)).Str(), k.heapWord);
    EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
  }
}

TEST(PuzzleCore, CoveringTheOnlyGoalOpensTheGateShowsTheArrowAndFreezesTheHeap) {
  // Level 1: one heap, one goal at cell (8, 6), the gate at (8, 1), the exit above (8, 0).
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, 1));
  CInstance* heap = game.First(obj::oMonte);
  Place(&game, PlayerOne(game), 8, 4);
  Place(&game, heap, 8, 5);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oFechado2), 1);
  EXPECT_EQ(game.Global("moveCaixa").Num(), 1);
  Step(&game, kc::ord('S'));
  EXPECT_EQ(At(game, heap), AtCell(8, 6));
  EXPECT_EQ(game.Count(obj::oFechado2), 0);
  EXPECT_EQ(game.Count(obj::oAberto2), 1);
  EXPECT_EQ(At(game, game.First(obj::oAberto2)), AtCell(8, 6));
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 0);
  ASSERT_EQ(game.Count(obj::oPortaoAberto), 1);
  EXPECT_EQ(At(game, game.First(obj::oPortaoAberto)), (Cell{416, 52}));
  ASSERT_EQ(game.Count(obj::oSeta), 1);
  EXPECT_EQ(At(game, game.First(obj::oSeta)), (Cell{416, 0}));
  EXPECT_EQ(game.Global("moveCaixa").Num(), 0);

  // The heap no longer moves: the player walking into it stays where it is.
  Step(&game, kc::ord('S'));
  EXPECT_EQ(At(game, heap), AtCell(8, 6));
  EXPECT_EQ(At(game, PlayerOne(game)), AtCell(8, 5));
  // The open gate lets the player through.
  Place(&game, PlayerOne(game), 8, 2);
  game.Frame();
  Step(&game, kc::ord('W'));
  EXPECT_EQ(At(game, PlayerOne(game)), AtCell(8, 1));
}

TEST(PuzzleCore, AHeapPushedOffACoveredGoalEmptiesItAgain) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  std::vector<CInstance*> heaps = game.Instances(obj::oMonte);
  ASSERT_EQ(heaps.size(), 3u);
  Place(&game, heaps[1], 14, 5);
  Place(&game, heaps[2], 15, 5);
  Place(&game, PlayerOne(game), 4, 3);
  Place(&game, heaps[0], 5, 3);
  game.Frame();
  Step(&game, kc::ord('D'));
  EXPECT_EQ(At(game, heaps[0]), AtCell(6, 3));
  EXPECT_EQ(game.Count(obj::oAberto), 1);
  EXPECT_EQ(game.Count(obj::oFechado), 2);

  Place(&game, PlayerOne(game), 7, 3);
  game.Frame();
  Step(&game, kc::ord('A'));
  EXPECT_EQ(At(game, heaps[0]), AtCell(5, 3));
  EXPECT_EQ(game.Count(obj::oAberto), 0);
  ASSERT_EQ(game.Count(obj::oFechado), 3);
  std::vector<Cell> goals;
  for (CInstance* g : game.Instances(obj::oFechado)) goals.push_back(At(game, g));
  EXPECT_NE(std::find(goals.begin(), goals.end(), AtCell(6, 3)), goals.end());
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
  EXPECT_EQ(game.Global("moveCaixa").Num(), 1);
}

TEST(PuzzleCore, TwoHeapsLandingOnTheLastTwoGoalsInOneStepOpenTheGateOnce) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  std::vector<CInstance*> heaps = game.Instances(obj::oMonte);
  Place(&game, heaps[0], 6, 3);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oAberto), 1);
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 1);
  // The other two come to rest on the last two goals in the same step.
  Place(&game, heaps[1], 6, 4);
  Place(&game, heaps[2], 6, 5);
  game.Frame();
  EXPECT_EQ(game.Count(obj::oFechado), 0);
  EXPECT_EQ(game.Count(obj::oAberto), 3);
  EXPECT_EQ(game.Count(obj::oPortaoFechado), 0);
  EXPECT_EQ(game.Count(obj::oPortaoAberto), 1);
  EXPECT_EQ(game.Count(obj::oSeta), 1);
  EXPECT_EQ(game.Global("moveCaixa").Num(), 0);
}

// Every move writes what it moved on the debug console: the player's walk with or without a heap,
// and the heap it pushed, in each of the four directions.
TEST(PuzzleCore, EveryMoveWritesWhatItMovedInEachDirection) {
  struct Case {
    char move;
    Place2 player, heap;  // the heap parked out of the way for a walk without one
    std::vector<std::string> lines;
  };
  const Place2 parked = {15, 4};
  const Case cases[] = {
      {'u', {13, 5}, {13, 4}, {"O personagem foi pra cima com caixa", "Uma caixa foi movida pra cima"}},
      {'u', {13, 5}, parked, {"O personagem foi pra cima sem caixa"}},
      {'d', {13, 3}, {13, 4}, {"O personagem foi pra baixo com caixa", "Uma caixa foi movida pra baixo"}},
      {'d', {13, 3}, parked, {"O personagem foi pra baixo sem caixa"}},
      {'r', {9, 3}, {10, 3}, {"O personagem foi pra direita com caixa", "Uma caixa foi movida pra direita"}},
      {'r', {9, 3}, parked, {"O personagem foi pra direita sem caixa"}},
      {'l',
       {12, 3},
       {11, 3},
       {"O personagem foi pra esquerda com caixa", "Uma caixa foi movida pra esquerda"}},
      {'l', {12, 3}, parked, {"O personagem foi pra esquerda sem caixa"}},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(1, k.move) + (k.lines.size() > 1 ? " with a heap" : " without a heap"));
    std::vector<CInstance*> heaps = LayOut(&game, k.player, {k.heap, {14, 5}, {15, 5}});
    ASSERT_EQ(heaps.size(), 3u) << "the level starts again";
    Step(&game, KeyOf(k.move));
    std::vector<std::string> lines = game.TakeDebugLines();
    for (const std::string& line : k.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The player's move is written once: with or without a heap, never both.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("O personagem ", 0) == 0; }),
              1);
  }
}

// A move that cannot be made is still started and recorded: the record says the player stays, and
// the console says what held it back, then one line for every heap in the order of the heap list.
TEST(PuzzleCore, ABlockedMoveIsRecordedAsAStayWithWhatHeldItBack) {
  struct Case {
    const char* what;
    char move;
    Place2 player;
    std::vector<Place2> heaps;
    std::vector<std::string> first;  // the lines before the heaps' lines
    const char* heapLines[3];        // heap by heap, as placed
  };
  const char* stays = "Uma caixa ficou parada";
  const char* stuck = "Uma caixa não pode ser movida";
  const Case cases[] = {
      {"a wall ahead",
       'r',
       {15, 3},
       {{13, 5}, {14, 5}, {15, 5}},
       {"UndoAtual: 1", "O personagem encostou na parede"},
       {stays, stays, stays}},
      {"a heap ahead with a wall beyond",
       'r',
       {14, 4},
       {{15, 4}, {14, 5}, {15, 5}},
       {"UndoAtual: 1", "O personagem ficou preso"},
       {stuck, stays, stays}},
      {"a heap ahead with another heap beyond",
       'r',
       {13, 3},
       {{14, 3}, {15, 3}, {15, 5}},
       {"UndoAtual: 1", "O personagem ficou preso"},
       {stuck, stays, stays}},
      {"down onto a heap against the wall: the down key also writes where it stands",
       'd',
       {13, 4},
       {{13, 5}, {14, 5}, {15, 5}},
       {"Posição X: 676#Posição X+53: 729#Posição X-53: 623", "UndoAtual: 1", "O personagem ficou preso"},
       {stuck, stays, stays}},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<CInstance*> heaps = LayOut(&game, k.player, k.heaps);
    ASSERT_EQ(heaps.size(), 3u) << "the level starts again";
    Step(&game, KeyOf(k.move));
    std::vector<std::string> expected = k.first;
    for (int row = 0; row < 3; row++)
      for (int i = 0; i < 3; i++)
        if (HeapRow(game, heaps[i]) == row) expected.push_back(k.heapLines[i]);
    EXPECT_EQ(game.TakeDebugLines(), expected);
    EXPECT_EQ(At(game, PlayerOne(game)), AtCell(k.player.col, k.player.row));
    for (int i = 0; i < 3; i++) EXPECT_EQ(At(game, heaps[i]), AtCell(k.heaps[i].col, k.heaps[i].row));
    EXPECT_EQ(game.Global("undoAtual").Num(), 1);
    EXPECT_TRUE(game.GlobalAt("playerUmPos", 1).Is("parada"));
    for (int i = 0; i < 3; i++)
      EXPECT_TRUE(game.GlobalAt("caixa", kq::Idx(HeapRow(game, heaps[i]), 1)).Is("parada"));
  }
}

// A move key acts only while the level is played (global.gameOver a number equal to 0: a text "0"
// or no value is no 0) and starts a move only on the grid, within a thousandth of a pixel; between
// cells it only turns the player to walk, and a sprite flag that is no number equal to 0 leaves the
// sprite too.
TEST(PuzzleCore, AMoveKeyActsOnlyInPlayAndStartsAMoveOnlyOnTheGridWithinAThousandth) {
  struct Case {
    const char* what;
    kq::Value gameOver;
    double x;  // player one's x on its row (column 13 is 676)
    kq::Value mudaSprite;
    bool acts, moves, walkingSprite;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> none;
  const Case cases[] = {
      {"the level is over", kq::Value(1), 676, kq::Value(0), false, false, false, none},
      {"gameOver a text \"0\"", kq::Value("0"), 676, kq::Value(0), false, false, false, none},
      {"gameOver with no value", kq::Value(), 676, kq::Value(0), false, false, false, none},
      {"half a thousandth off the grid",
       kq::Value(0),
       676.0005,
       kq::Value(0),
       true,
       true,
       true,
       {"Posição X: 676.00#Posição X+53: 729.00#Posição X-53: 623.00", "UndoAtual: 1",
        "O personagem foi pra baixo sem caixa", "Uma caixa ficou parada", "Uma caixa ficou parada",
        "Uma caixa ficou parada"}},
      {"two thousandths off the grid", kq::Value(0), 676.002, kq::Value(0), true, false, true, none},
      {"a sprite flag that is a text \"0\"", kq::Value(0), 676.002, kq::Value("0"), true, false, false, none},
  };
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(LayOut(&game, {13, 3}, {{14, 5}, {15, 5}, {15, 4}}).size(), 3u) << "the level starts again";
    CInstance* p1 = PlayerOne(game);
    game.KeyDown(kc::ord('S'));
    game.Frame();  // the key reaches the window (this frame's no-key event still runs)
    game.SetVariable(p1, "x", k.x);
    game.SetGlobal("gameOver", k.gameOver);
    game.SetGlobal("mudaSprite", k.mudaSprite);
    game.SetVariable(p1, "sprite_index", spr::sPlayer);
    game.SetVariable(p1, "usandoTeclado", 0);
    game.Frame();  // the S event
    game.KeyUp(kc::ord('S'));
    EXPECT_EQ(game.Variable(p1, "usandoTeclado").Num(), k.acts ? 1 : 0);
    EXPECT_EQ(game.Variable(p1, "speed").Num(), k.moves ? game.Global("movePlayerSpeed").Num() : 0);
    if (k.moves) {
      EXPECT_EQ(game.Variable(p1, "direction").Num(), 270);
    }
    if (!k.moves) {
      EXPECT_EQ(game.Variable(p1, "sprite_index").Num(),
                k.walkingSprite ? spr::sPlayerAndandoFrente : spr::sPlayer);
    }
    EXPECT_EQ(game.Global("undoAtual").Num(), k.moves ? 1 : 0);
    EXPECT_EQ(game.TakeDebugLines(), k.lines);
    game.SetGlobal("gameOver", 0);
  }
}

// A heap takes the depth of the grid row it stands on (rows 0 to 9), its y truncated; between rows
// and below the last one it keeps the depth it had.
TEST(PuzzleCore, AHeapIsDrawnByItsRowAndKeepsItsDepthOffTheRows) {
  const struct {
    double y, depth;
  } cases[] = {{0, 0}, {468, -9}, {364, -7}, {52.7, -1}, {520, 5}, {53, 5}, {51.5, 5}};
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  for (const auto& k : cases) {
    SCOPED_TRACE(k.y);
    ASSERT_TRUE(game.GoTo(LevelRoom(kThreeHeapLevel))) << "the level starts again";
    CInstance* heap = game.Instances(obj::oMonte)[0];
    game.SetVariable(heap, "x", 14 * 52.0);
    game.SetVariable(heap, "y", k.y);
    game.SetVariable(heap, "depth", 5.0);
    // A key goes down in this step, so no heap is stopped or set on the grid before its step.
    game.KeyDown(kc::ord('Q'));
    game.Frame();
    game.KeyUp(kc::ord('Q'));
    EXPECT_FLOAT_EQ(float(game.Variable(heap, "y").Num()), float(k.y)) << "left where it was put";
    EXPECT_EQ(game.Variable(heap, "depth").Num(), k.depth);
  }
}

// The gate opens with its sound only while the music plays; paused or stopped music, no sound.
TEST(PuzzleCore, TheGateOpensWithItsSoundOnlyWhileTheMusicPlays) {
  const struct {
    const char* what;
    bool playing, paused;
  } cases[] = {{"music playing", true, false}, {"music paused", true, true}, {"music stopped", false, false}};
  const kq::Ctx none;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    GameSession game;
    LevelSetup setup;
    setup.audio = true;
    ASSERT_TRUE(StartLevel(&game, 1, setup));
    // A sound held in memory stands in for the level's track, so that its pause takes effect at once.
    bi::audio_stop_all(none);
    kq::SetGlobal(gv::musica, snd::xFimFase);
    if (k.playing) bi::audio_play_sound(none, snd::xFimFase, 1, true);
    if (k.paused) bi::audio_pause_sound(none, snd::xFimFase);
    Place(&game, PlayerOne(game), 8, 4);
    Place(&game, game.First(obj::oMonte), 8, 5);
    game.Frame();
    game.TakeAudioRequests();
    Step(&game, kc::ord('S'));
    ASSERT_EQ(game.Count(obj::oPortaoAberto), 1) << "the gate opened";
    int sounds = 0;
    for (const AudioRequest& r : game.TakeAudioRequests())
      sounds += r.kind == AudioRequest::Play && r.id == snd::xAbriu ? 1 : 0;
    EXPECT_EQ(sounds, k.playing && !k.paused ? 1 : 0);
  }
}

// Until the step has listed the level's heaps, a move walks but records nothing: no undo step, and
// of the console lines only the down key's position line.
TEST(PuzzleCore, BeforeTheHeapsAreListedAMoveWalksButRecordsNothing) {
  GameSession game;
  ASSERT_TRUE(StartLevel(&game, kThreeHeapLevel));
  std::vector<CInstance*> heaps = LayOut(&game, {13, 3}, {{14, 5}, {15, 5}, {15, 4}});
  ASSERT_EQ(heaps.size(), 3u);
  CInstance* p1 = PlayerOne(game);
  game.SetVariable(p1, "comecaJogo", 0.0);
  game.KeyDown(kc::ord('S'));
  game.Frame();  // the key reaches the window
  game.SetVariable(p1, "comecaJogo", 0.0);
  game.Frame();  // the down key's event, with the heaps not listed yet
  game.KeyUp(kc::ord('S'));
  game.Frames(15);
  EXPECT_EQ(At(game, p1), AtCell(13, 4));
  EXPECT_EQ(game.Global("undoAtual").Num(), 0);
  EXPECT_EQ(game.Global("liberaUndo").Num(), 0);
  EXPECT_EQ(game.TakeDebugLines(),
            (std::vector<std::string>{"Posição X: 676#Posição X+53: 729#Posição X-53: 623"}));
}
