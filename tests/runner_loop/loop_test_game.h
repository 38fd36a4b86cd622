// A small game for the main-loop tests, written with the builder library and started in process
// through the runner's own start-up (embedded data, compiled functions below).
//
// Objects: 0 oTrace (pre-create, create, begin step, alarm 0, step, end step, draw, game start, room
// start, room end, game end: each appends to the trace; create sets alarm 0 to 2; the step asks for
// the room RoomRequestRoom() at step RoomRequestStep()), 1 oFail (its step calls a script that
// raises a fatal run-time error), 2 oSpawn, 3 oEdge. oTrace and oSpawn also trace any key, the
// global left press and the global tap (kql_Object_oTrace_Input, kql_Object_oSpawn_Input).
// Time line 0 tl: moments at 0, 1 and 2.
// Rooms: 0 rA (creation code; oTrace 100001 with creation code), 1 rB (oTrace 100002),
// 2 rFail (oFail 100003), 3 rPasses (oSpawn 100004, whose first begin step makes an oTrace; oEdge
// 100005 at x = 320, the room's width, with outside-room, boundary, animation-end and HTTP events).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/compiled_game.h"
#include "world/command_line.h"

class CInstance;

// "<function>:<self id>" per run of a compiled function, in order.
std::vector<std::string>& LoopTrace();
// The step (the frame step counter) at which oTrace's step sets the new-room code to RoomRequest;
// -1 for never.
int32_t& RoomRequestStep();
int32_t& RoomRequest();
// Called by oTrace's step (after the room request above) with the stepping instance, when set; Start
// clears it.
void (*&StepCall())(CInstance* self);
// Called after every trace entry with the traced function's name and self, when set; Start clears it.
void (*&TraceCall())(const char* function, CInstance* self);
// While set, oTrace's step asks for a game change in the first pass of the restart loop and ends
// the game in any later pass.
bool& GameChangeTest();

// What rA's room creation code does besides tracing, to show how a run ends. Endless raises
// RoomCreationSignal() (a stop request) and then does not return: it spins until a minute has gone
// by, a bound that only keeps a runner that never takes the request from hanging the test.
// CrashInByteCode crashes while the interpreter has a function of byte code under way ("scr_push").
enum class RoomCodeFault { None, FatalError, Crash, Endless, CrashInByteCode };
RoomCodeFault& RoomCreationFault();
int& RoomCreationSignal();
// Called while start-up describes the game (before the chunks are read), when set.
void (*&DuringStartup())();

// The game's bytes (built once) and its describe function for the runner.
bool LoopGame_Describe(CompiledGameDescriptor* descriptor);
// The compiled functions only: the runner reads the game's bytes from a file.
bool LoopGame_DescribeFromFile(CompiledGameDescriptor* descriptor);
// Writes the game's bytes to a file.
bool LoopGame_WriteFile(const std::string& path);
// The room order of the game: which room starts first (default 0).
void LoopGame_SetFirstRoom(int32_t room);

// One pass of the runner on this game, in process, headless (no window, no dialog) and with frames
// that do not wait: Start runs the process set-up and the start-up (the first room is started),
// End the end of the game and the shut-down. Run-time errors end nothing: they are only reported.
class LoopPass {
 public:
  ~LoopPass() { End(); }
  // gameFile: run the game from that file (written first) rather than from embedded bytes.
  bool Start(int32_t firstRoom = 0, const std::string& gameFile = "");
  void End();
  std::string error;
  RunnerFlags flags;  // what the command line gave (the start value of g_RunnerFlags)

 private:
  bool started_ = false;
};
