// An in-process store client for the store glue's tests: the interface of store_client_api.h over
// plain state the tests set and read. Installed as the glue's loader (no dlopen): the "library" opens
// unless it is made missing, and each entry point can be left out. Every request returns a fresh call
// handle and queues its answer; store_client_run_callbacks delivers the queued answers (unless held)
// and the callbacks the test posted. Every call the glue makes is written to the log.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/store/store.h"
#include "services/store/store_client_api.h"

namespace storedouble {

struct Board {
  std::string name;
  uint64_t handle = 0;
  std::vector<store::LeaderboardEntry> entries;
  std::vector<std::vector<int32_t>> details;  // per entry
  bool hasBest = false;  // the user's kept score: a plain post changes it only when higher
  int32_t best = 0;
};

struct Item {
  uint32_t state = 0;
  std::string folder;
  uint64_t size = 0;
  bool installed = false;
};

// A queued answer.
struct Answer {
  uint64_t call = 0;
  std::vector<uint8_t> bytes;
  bool ioFailure = false;
  bool held = false;
};

struct State {
  // The library and its start.
  bool libraryMissing = false;
  std::set<std::string> missingEntries;
  bool startOk = true;
  int32_t nullInterface = -1;  // the index (store::kInterfaceNames) handed out as null
  int opens = 0, closes = 0, stops = 0;

  // User, app, friends.
  bool loggedOn = true;
  uint64_t userId = 0x01100001DEADBEEFull;
  uint32_t appId = 480;
  std::string persona = "Player One";
  std::map<uint64_t, std::string> names;  // other users' persona names
  std::set<uint64_t> fetching;            // users whose data the client must fetch first
  std::string language = "english", languages = "english,german,french";
  bool overlayEnabled = true;

  // Statistics and achievements.
  std::map<std::string, bool> achievements;  // known names and whether achieved
  std::map<std::string, int32_t> intStats;
  std::map<std::string, float> floatStats;
  bool refuseChanges = false;
  int storeRefusals = 0;  // StoreStats calls still to refuse

  // Leaderboards.
  std::vector<Board> boards;
  uint64_t nextBoard = 0x5000;
  int refusedUploads = 0;  // uploads still to answer as not successful

  // Cloud files.
  std::map<std::string, std::string> files;
  bool failShares = false;

  // Workshop.
  std::map<uint64_t, Item> items;
  std::vector<uint64_t> subscribed;
  std::vector<store::ItemDetails> queryResults;
  std::set<uint32_t> failingResults;  // query indices whose record cannot be read
  int32_t updateStatus = 3;

  // Requests.
  bool holdAnswers = false;  // answers wait until ReleaseAnswers
  int zeroHandles = 0;       // requests still to answer with no call handle
  int ioFailures = 0;        // requests still to answer as transport failures
  uint64_t nextCall = 1000;
  std::deque<Answer> answers;
  std::deque<std::pair<int32_t, std::vector<uint8_t>>> posted;  // plain callbacks to deliver

  // Registrations.
  std::multimap<int32_t, store::CallbackBase*> callbacks;
  std::map<uint64_t, store::CallbackBase*> callResults;

  std::vector<std::string> log;
  store::WarningHook warningHook = nullptr;
};

// The double's state, reset by Install.
State& S();

// Puts in a fresh state and makes it the glue's library (Steam_SetLoader).
void Install();
// Installs the double again keeping its state (the glue forgets an earlier failed start).
void Rearm();
// The glue's default loader again.
void Uninstall();

// Queues a plain callback for the next store_client_run_callbacks.
template <class P>
void Post(const P& answer) {
  std::vector<uint8_t> bytes(sizeof(P));
  std::memcpy(bytes.data(), &answer, sizeof(P));
  S().posted.emplace_back(P::kId, std::move(bytes));
}

// The answers held back are delivered at the next run.
void ReleaseAnswers();
// The log lines that start with prefix.
std::vector<std::string> Calls(const std::string& prefix);
// A board the client knows (found by name), with entries.
Board& AddBoard(const std::string& name);

}  // namespace storedouble
