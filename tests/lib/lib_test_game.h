// A small game for the event, alarm and variable built-ins: three objects loaded in process, a
// running room made by hand, and a log of the events that ran.
//
// Objects: 0 oBase (step, user event 0), 1 oChild (parent oBase; step calls event_inherited,
//          user event 15), 2 oLone (step calls event_inherited; save-load, HTTP and dialog events; no
//          parent).
// Globals: gScore.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CRoom;

enum : int32_t { O_BASE = 0, O_CHILD = 1, O_LONE = 2 };

// Loads the game once per process, with the built-in variables, the global object and the
// library's built-ins registered.
void LibTestGame_Load();
// A fresh running room without instances; the event log emptied.
CRoom* LibTestGame_NewRoom();
CInstance* LibTestGame_AddInstance(CRoom* room, int32_t object);
// "<object>:<event>" for each event that ran, in order.
std::vector<std::string>& EventLog();
// Run by oLone's save-load event (other 72) after it logs "lone:save_load", by its HTTP event
// (other 62) after "lone:http", and by its dialog event (other 63) after "lone:dialog"; null runs
// nothing.
void (*&LibTestGame_AsyncHook())();
