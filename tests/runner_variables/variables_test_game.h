// A small game for the built-in variable and save/load tests: two objects, loaded in process as
// embedded data, and a running room made by hand (no ROOM chunk is needed).
//
// Objects: 0 oPlayer (other 6 "no more lives" and other 9 "no more health" count their runs),
//          1 oWall (solid).
// Globals: gScore, gName, gList. Game id 4242.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CRoom;

enum : int32_t { O_PLAYER = 0, O_WALL = 1 };
constexpr int32_t kTestGameId = 4242;

// Loads the game, registers the built-in variables, makes the global object and the run state.
// Idempotent: the game data and the table are made once per process.
void VarsTestGame_Load();
// A fresh running room 0 in a runtime room array of `rooms` slots, current, without instances;
// the counters back to 100000 and 10000000. Deletes everything of the previous call.
CRoom* VarsTestGame_NewRoom(int32_t rooms = 1);
// An instance of the object in the room's active list and the id table, with the next id.
CInstance* VarsTestGame_AddInstance(CRoom* room, float x, float y, int32_t object);

// Runs of the two "no more" events since the last reset.
int32_t& NoMoreLivesRuns();
int32_t& NoMoreHealthRuns();

// Everything reported through the error report, RuntimeError and the release console while alive.
struct CapturedReports {
  CapturedReports();
  ~CapturedReports();
  std::vector<std::string> errors;  // error report and RuntimeError texts
  std::vector<bool> fatal;
  std::vector<std::string> release;  // release console lines
  bool Has(const std::string& part) const;
};
