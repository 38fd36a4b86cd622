// The store glue's start-up and shutdown: app id 0 (nothing loaded, nothing said, every built-in's
// answer for the store being off), the library missing, entry points missing, an interface missing,
// the stand-in library through the real loader, the successful start with its console lines, the
// warning hook, and call results re-armed or given no handle.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/system.h"
#include "core/function_table.h"
#include "core/value.h"
#include "gamedata/game_header.h"
#include "services/store/store_internal.h"
#include "tests/services/store_game.h"

namespace {

using SteamStartup = StoreGame;
using storedouble::S;

// A file that cannot be opened gives "<missing>" and not an empty text, so a comparison tells an
// absent file from an empty one. Binary mode keeps the bytes as they were written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The built-ins in registration order with their argument counts.
const std::pair<const char*, int32_t> kTable[] = {
    {"steam_activate_overlay", 1},
    {"steam_is_overlay_enabled", 0},
    {"steam_is_overlay_activated", 0},
    {"steam_get_persona_name", 0},
    {"steam_initialised", 0},
    {"steam_is_cloud_enabled_for_app", 0},
    {"steam_is_cloud_enabled_for_account", 0},
    {"steam_file_persisted", 1},
    {"steam_get_quota_total", 0},
    {"steam_get_quota_free", 0},
    {"steam_file_write", 3},
    {"steam_file_write_file", 2},
    {"steam_file_read", 1},
    {"steam_file_delete", 1},
    {"steam_file_exists", 1},
    {"steam_file_size", 1},
    {"steam_file_share", 1},
    {"steam_publish_workshop_file", 4},
    {"steam_is_screenshot_requested", 0},
    {"steam_send_screenshot", 3},
    {"steam_is_user_logged_on", 0},
    {"steam_get_user_steam_id", 0},
    {"steam_current_game_language", 1},
    {"steam_available_languages", 1},
    {"steam_activate_overlay_browser", 1},
    {"steam_activate_overlay_user", 2},
    {"steam_activate_overlay_store", 1},
    {"steam_get_user_persona_name", 1},
    {"steam_set_achievement", 1},
    {"steam_get_achievement", 1},
    {"steam_clear_achievement", 1},
    {"steam_set_stat_int", 2},
    {"steam_set_stat_float", 2},
    {"steam_set_stat_avg_rate", 3},
    {"steam_get_stat_int", 1},
    {"steam_get_stat_float", 1},
    {"steam_get_stat_avg_rate", 1},
    {"steam_reset_all_stats", 0},
    {"steam_reset_all_stats_achievements", 0},
    {"steam_stats_ready", 0},
    {"steam_create_leaderboard", 3},
    {"steam_upload_score", 2},
    {"steam_download_scores_around_user", 3},
    {"steam_download_scores", 3},
    {"steam_download_friends_scores", 1},
    {"steam_upload_score_buffer", 3},
    {"steam_upload_score_ext", 3},
    {"steam_upload_score_buffer_ext", 4},
    {"steam_get_app_id", 0},
    {"steam_get_user_account_id", 0},
    {"steam_ugc_download", 2},
    {"steam_ugc_create_item", 2},
    {"steam_ugc_start_item_update", 2},
    {"steam_ugc_set_item_title", 2},
    {"steam_ugc_set_item_description", 2},
    {"steam_ugc_set_item_visibility", 2},
    {"steam_ugc_set_item_tags", 2},
    {"steam_ugc_set_item_content", 2},
    {"steam_ugc_set_item_preview", 2},
    {"steam_ugc_submit_item_update", 2},
    {"steam_ugc_get_item_update_progress", 2},
    {"steam_ugc_subscribe_item", 1},
    {"steam_ugc_unsubscribe_item", 1},
    {"steam_ugc_num_subscribed_items", 0},
    {"steam_ugc_get_subscribed_items", 1},
    {"steam_ugc_get_item_install_info", 2},
    {"steam_ugc_get_item_update_info", 2},
    {"steam_ugc_request_item_details", 2},
    {"steam_ugc_create_query_user", 4},
    {"steam_ugc_create_query_user_ex", 7},
    {"steam_ugc_create_query_all", 3},
    {"steam_ugc_create_query_all_ex", 5},
    {"steam_ugc_query_set_cloud_filename_filter", 2},
    {"steam_ugc_query_set_match_any_tag", 2},
    {"steam_ugc_query_set_search_text", 2},
    {"steam_ugc_query_set_ranked_by_trend_days", 2},
    {"steam_ugc_query_add_required_tag", 2},
    {"steam_ugc_query_add_excluded_tag", 2},
    {"steam_ugc_query_set_return_long_description", 2},
    {"steam_ugc_query_set_return_total_only", 2},
    {"steam_ugc_query_set_allow_cached_response", 2},
    {"steam_ugc_send_query", 1},
};

// What each built-in answers with the store off: "-1", "0", "" (the empty string), "int64 -1" or
// "undefined".
std::string OffAnswer(const char* name) {
  // Holds just the exceptions: a name not listed here is expected to answer -1. A new row in
  // kTable therefore needs an entry here when its answer with the store off is something else. The
  // texts must match what Describe writes, including the quotes around a string.
  static const std::map<std::string, std::string> kOther = {
      {"steam_activate_overlay_browser", "0"},
      {"steam_activate_overlay_user", "0"},
      {"steam_activate_overlay_store", "0"},
      {"steam_get_user_persona_name", "0"},
      {"steam_initialised", "0"},
      {"steam_get_persona_name", "\"\""},
      {"steam_current_game_language", "\"\""},
      {"steam_available_languages", "\"\""},
      {"steam_file_read", "\"\""},
      {"steam_get_user_steam_id", "int64 -1"},
      {"steam_ugc_create_query_user", "int64 -1"},
      {"steam_ugc_create_query_user_ex", "int64 -1"},
      {"steam_ugc_create_query_all", "int64 -1"},
      {"steam_ugc_create_query_all_ex", "int64 -1"},
      {"steam_reset_all_stats", "undefined"},
      {"steam_reset_all_stats_achievements", "undefined"},
      {"steam_ugc_start_item_update", "undefined"},
  };
  auto it = kOther.find(name);
  return it == kOther.end() ? "-1" : it->second;
}

// Puts the kind and the value into one text, so a single comparison checks both. A real -1 becomes
// "-1" while a 64-bit -1 becomes "int64 -1", and an answer of the wrong kind fails even when its
// number is right.
std::string Describe(const RValue& v) {
  switch (ValueKind(&v)) {
    case VALUE_UNDEFINED: return "undefined";
    // Building a std::string from a null pointer is undefined, so a string value without text is
    // shown as the empty string.
    case VALUE_STRING: return "\"" + std::string(ValueGetString(&v) ? ValueGetString(&v) : "") + "\"";
    case VALUE_INT64: return "int64 " + std::to_string(v.v64);
    case VALUE_REAL: {
      // The stream writes a whole real without decimals, -1.0 as "-1", which is the form OffAnswer
      // uses. std::to_string would give "-1.000000".
      std::ostringstream s;
      s << v.real;
      return s.str();
    }
    default: return "kind " + std::to_string(ValueKind(&v));
  }
}

TEST_F(SteamStartup, EveryBuiltInIsRegisteredInOrderWithItsCountAndNotPure) {
  // Pins the number of rows, so a row lost from the table fails here instead of quietly shortening
  // the loop below.
  EXPECT_EQ(sizeof kTable / sizeof kTable[0], 82u);
  // Starts below the lowest index, so a first built-in at index 0 passes the order check.
  int32_t previous = -1;
  for (const auto& [name, argc] : kTable) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(name, &index)) << name;
    // Both start with values that no row accepts: no count in the table is -2, and pure must come
    // back false. An entry that is not filled in therefore fails.
    int32_t registered = -2;
    bool pure = true;
    Function_GetEntry(index, nullptr, nullptr, &registered, &pure);
    EXPECT_EQ(registered, argc) << name;
    EXPECT_FALSE(pure) << name;
    // Compares with the row before only, so the indices must rise but need not be consecutive.
    EXPECT_GT(index, previous) << name << " out of order";
    previous = index;
  }
}

TEST_F(SteamStartup, AppIdZeroLoadsNothingSaysNothingAndEveryBuiltInAnswersOff) {
  // The fixture has already started the store, so each test that watches a start has to shut it
  // down first.
  Steam_Shutdown();
  g_GameHeader.steamAppId = 0;
  storedouble::Rearm();
  S().log.clear();
  S().opens = 0;
  std::filesystem::remove(ProgramFolder() + "store_app_id.txt");
  // Console() hands over the text collected so far and empties it. Calling it here drops the line
  // written by the shutdown, so the later checks see the text of this start alone.
  Console();
  Steam_Init();
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(S().opens, 0);
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "store_app_id.txt"));

  for (const auto& [name, argc] : kTable) {
    std::vector<RValue> args;
    // The same number goes in for every parameter. With the store off it must be accepted without
    // an error, which the LastError check after the loop confirms.
    for (int32_t i = 0; i < argc; i++) args.push_back(Num(1));
    RValue r = CallValue(name, args);
    EXPECT_EQ(Describe(r), OffAnswer(name)) << name;
    // An answer may be a string, so it is released before the next round.
    ValueRelease(&r);
  }
  EXPECT_EQ(LastError(), "");
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // log.
  EXPECT_TRUE(S().log.empty()) << S().log.front();
  EXPECT_EQ(Console(), "");
  // A wrongly typed overlay kind is still reported without the store.
  CallValue("steam_activate_overlay", {Array({1})});
  EXPECT_NE(LastError(), "");
}

TEST_F(SteamStartup, TheLibraryMissingLeavesTheStoreOffAndIsNotTriedAgain) {
  Steam_Shutdown();
  S().libraryMissing = true;
  storedouble::Rearm();
  Console();
  Steam_Init();
  std::string file = ProgramFolder() + "store_app_id.txt";
  // The failure is passed upwards and said at three levels: by the loader with the error number,
  // by LoadSteamLib, and by the start itself with the same reason.
  EXPECT_EQ(Console(), "steamfile:" + file +
                           "\nSteam_Init\n"
                           "ERROR: Failed to load libkq_store_client.so error 2\n"
                           "Failed LoadSteamLib() call: Error loading libkq_store_client.so\n"
                           "SteamInit failed: Error loading libkq_store_client.so\n");
  // The id file is written before the library is loaded, so it is there even though the load
  // failed. It holds the decimal digits and no line break.
  EXPECT_EQ(ReadFile(file), "480");
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(Call("steam_get_achievement", {1}), -1);
  // A failed attempt counts as done: without a shutdown in between, the next call only says so,
  // although Steam_IsInitialised is still false.
  Steam_Init();
  EXPECT_EQ(Console(), "Steam already initialised\n");
  EXPECT_EQ(S().opens, 2);  // the one of the set-up and this one, not a third
}

TEST_F(SteamStartup, TwoEntryPointsMissingFailOnceAndFreeTheLibrary) {
  Steam_Shutdown();
  // Two names are taken away to show that the search goes on after the first one missing. Both are
  // reported, followed by one common failure.
  S().missingEntries = {"store_client_run_callbacks", "store_client_unregister_call_result"};
  // Cleared after the shutdown above, because that closes the library too and would add to the
  // count checked below.
  S().closes = 0;
  storedouble::Rearm();
  S().log.clear();
  Console();
  Steam_Init();
  std::string text = Console();
  EXPECT_NE(text.find("ERROR: Failed to find function store_client_run_callbacks error 2\n"
                      "ERROR: Failed to find function store_client_unregister_call_result error 2\n"
                      "Failed LoadSteamLib() call: Failed to find store client functions\n"
                      "SteamInit failed: Failed to find store client functions\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(S().closes, 1);
  EXPECT_FALSE(Steam_IsInitialised());
  // The entry points are all looked up before the client is started, so an incomplete library is
  // closed without a start to undo.
  EXPECT_TRUE(storedouble::Calls("store_client_start").empty());
}

TEST_F(SteamStartup, AMissingInterfaceStopsTheClientAndFailsWithoutAReason) {
  Steam_Shutdown();
  // The number counts the requests from 0, so 13 is the fourteenth interface asked for, the one
  // seen as asked[13] below.
  S().nullInterface = 13;  // the workshop
  S().closes = S().stops = 0;
  storedouble::Rearm();
  S().log.clear();
  Console();
  Steam_Init();
  // The start itself worked, so there is no reason to pass on and the last line says "no msg". The
  // second "Steam_Init" ends the start whether it works or not. No hook or subsystem line appears,
  // because these steps come after all the interfaces were obtained.
  EXPECT_EQ(Console(), "steamfile:" + ProgramFolder() +
                           "store_app_id.txt\n"
                           "Steam_Init\n"
                           "Steam - store_client_start_checked\n"
                           "Steam_Init\n"
                           "SteamInit failed with no msg\n");
  // The client was already running when the interface turned out to be missing, so it has to be
  // stopped as well as the library closed.
  EXPECT_EQ(S().stops, 1);
  EXPECT_EQ(S().closes, 1);
  EXPECT_FALSE(Steam_IsInitialised());
  // Asked in order up to the missing one; the utilities with the pipe only.
  auto asked = storedouble::Calls("Get");
  // Calls picks log entries by a piece of their text, so "Get" finds both GetInterface and
  // GetUtilsInterface. The assertion guards the fixed indices used below.
  ASSERT_EQ(asked.size(), 14u);
  EXPECT_EQ(asked[0], "GetInterface 7 9 kq.store.user.1");
  EXPECT_EQ(asked[2], "GetUtilsInterface 9 kq.store.utils.1");
  EXPECT_EQ(asked[13], "GetInterface 7 9 kq.store.workshop.1");
}

TEST_F(SteamStartup, AStartThatWorksSaysEachStepAndShutdownUndoesIt) {
  Steam_Shutdown();
  // Cleared after the first shutdown, so that the counts of 1 near the end belong to the shutdown
  // under test.
  S().stops = S().closes = 0;
  storedouble::Rearm();
  S().log.clear();
  // Fixes the count in the "Found 0 subscribed items" line of the expected text.
  S().subscribed = {};
  Console();
  Steam_Init();
  EXPECT_TRUE(Steam_IsInitialised());
  // The order of the lines is the order of the start: client, warning hook, then the subsystems.
  // The user id is printed as a signed number and so comes out negative. The line about
  // g_bSteamInitialised has no line break of its own, which is why "Steam_Init" follows directly.
  EXPECT_EQ(Console(), "steamfile:" + ProgramFolder() +
                           "store_app_id.txt\n"
                           "Steam_Init\n"
                           "Steam - store_client_start_checked\n"
                           "Steam - store_client_object()->SetWarningMessageHook()\n"
                           "Steam - Steam_UserStats_Init()\n"
                           "Steam - Steam_RemoteStorage_Init()\n"
                           "Steam - Steam_Screenshots_Init()\n"
                           "Steam - Steam_Friends_Init()\n"
                           "Steam - Steam_UGC_Init()\n"
                           "Logged in steam user id -559038737\n"
                           "Found 0 subscribed items\n"
                           "g_bSteamInitialised being set to trueSteam_Init\n"
                           "LoadSteamLib and _steamInit both ok\n");
  // The start asks for the statistics once. Their arrival is a separate callback, so a successful
  // start does not yet mean that the statistics are ready.
  EXPECT_EQ(storedouble::Calls("RequestCurrentStats").size(), 1u);
  EXPECT_EQ(storedouble::Calls("HookScreenshots 1").size(), 1u);
  EXPECT_EQ(Call("steam_initialised", {}), 1);
  EXPECT_FALSE(S().callbacks.empty());

  // The warning hook writes the text as it is, never as a format.
  ASSERT_NE(S().warningHook, nullptr);
  // The text holds "%s" with no argument to go with it. Used as a format it would read an argument
  // that was not passed; here it must come out unchanged.
  S().warningHook(1, "100% sure %s\n");
  EXPECT_EQ(Console(), "100% sure %s\n");

  Steam_Shutdown();
  EXPECT_EQ(Console(), "Steam_Shutdown\n");
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_TRUE(S().callbacks.empty()) << "every callback unregistered";
  EXPECT_EQ(S().stops, 1);
  EXPECT_EQ(S().closes, 1);
  Steam_Shutdown();  // a second does nothing
  EXPECT_EQ(Console(), "");
  // A later registration pass starts it again.
  Steam_Init();
  // After a shutdown Steam_Init makes a real attempt again, unlike a repeated call after a failed
  // start, which only says that the store is already initialised.
  EXPECT_TRUE(Steam_IsInitialised());
}

TEST_F(SteamStartup, ANegativeAppIdWritesNoFile) {
  Steam_Shutdown();
  // The header field is unsigned, so -480 is stored as 4294966816. The glue has to read it as
  // signed to see the minus, and then uses 480 as the id.
  g_GameHeader.steamAppId = uint32_t(-480);
  std::filesystem::remove(ProgramFolder() + "store_app_id.txt");
  storedouble::Rearm();
  Console();
  Steam_Init();
  // The path is announced although no file is written for a negative id; the extra line names the
  // id without its sign.
  std::string expected = "steamfile:" + ProgramFolder() +
                         "store_app_id.txt\nSteam being initialised with appId 480\n"
                         "Steam_Init\n";
  // Compares the beginning only, since the rest is the text of an ordinary start. substr accepts a
  // length beyond the end, so a shorter text fails the comparison instead of throwing.
  EXPECT_EQ(Console().substr(0, expected.size()), expected);
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "store_app_id.txt"));
  EXPECT_TRUE(Steam_IsInitialised());
}

// The real loader: the library only from the program's folder, the stand-in refusing to start.
TEST_F(SteamStartup, TheStandInLibraryLoadedFromTheProgramsFolderRefusesToStart) {
  Steam_Shutdown();
  std::string built = sys::ExecutableFolder() + store::kLibraryFileName;
  ASSERT_TRUE(std::filesystem::exists(built)) << built;
  std::string folder = ProgramFolder() + "standin/";
  std::filesystem::create_directories(folder);
  // A copy left by an earlier run is replaced instead of making copy_file throw.
  std::filesystem::copy_file(built, folder + store::kLibraryFileName,
                             std::filesystem::copy_options::overwrite_existing);
  // The folder must end in a slash, because file names are appended to it directly.
  Steam_SetProgramFolder(folder);
  // Takes the double out, so that the next Steam_Init goes through the real loader.
  storedouble::Uninstall();
  Console();
  Steam_Init();
  // The library loads and its entry points are found, and then the start itself is refused. Unlike
  // the missing interface, this failure carries a reason, which the last line repeats.
  EXPECT_EQ(Console(), "steamfile:" + folder +
                           "store_app_id.txt\n"
                           "Steam_Init\n"
                           "Steam - store_client_start_checked\n"
                           "store_client_start_checked() failed\n"
                           "Steam_Init\n"
                           "SteamInit failed: The store client did not start (is it running?)\n");
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(Call("steam_stats_ready", {}), -1);

  // A folder without it: nothing is looked for elsewhere (not the working folder, not the system's
  // library path), even with a copy in the working folder.
  std::string empty = ProgramFolder() + "empty/";
  std::filesystem::create_directories(empty);
  Steam_SetProgramFolder(empty);
  // Needed again before a further attempt: there is no shutdown in between, and a bare second
  // Steam_Init would only answer that the store is already initialised.
  storedouble::Uninstall();
  std::filesystem::path cwd = std::filesystem::current_path();
  // The working folder belongs to the whole process, so it is changed just around the one call and
  // put back before anything is checked.
  std::filesystem::current_path(folder);
  Steam_Init();
  std::filesystem::current_path(cwd);
  // The error number tells the two cases apart: 2 here, where the folder holds no library, and 13
  // below, where a link is present but refused.
  EXPECT_NE(Console().find("ERROR: Failed to load libkq_store_client.so error 2\n"), std::string::npos);

  // A link in the program's folder that leads out of it is not followed.
  std::filesystem::create_symlink(folder + store::kLibraryFileName, empty + store::kLibraryFileName);
  storedouble::Uninstall();
  Steam_Init();
  EXPECT_NE(Console().find("ERROR: Failed to load libkq_store_client.so error 13\n"), std::string::npos);
  EXPECT_FALSE(Steam_IsInitialised());
}

// A call result holds one handle: arming it again drops the old registration, an answer to the old
// handle is ignored, and a request that gave no handle fails at the next update.
struct Finder {
  // One text for each call received: the board number, with " io" added when the request failed in
  // transport.
  std::vector<std::string> seen;
  void OnResult(store::LeaderboardFindResult* r, bool ioFailure) {
    seen.push_back(std::to_string(r->board) + (ioFailure ? " io" : ""));
  }
};

TEST_F(SteamStartup, ACallResultArmedAgainForgetsTheOldHandle) {
  // Declared outside the inner block so that it outlives the call result, which keeps a pointer to
  // it.
  Finder finder;
  {
    StoreCallResult<Finder, store::LeaderboardFindResult> result;
    result.Set(100, &finder, &Finder::OnResult);
    // The double keeps its registrations by handle, so the count shows whether a handle is still
    // being waited for.
    EXPECT_EQ(S().callResults.count(100), 1u);
    result.Set(200, &finder, &Finder::OnResult);
    EXPECT_EQ(S().callResults.count(100), 0u) << "the old registration is removed first";
    EXPECT_EQ(S().callResults.count(200), 1u);
    store::LeaderboardFindResult answer{55, 1};
    // The third argument is the handle the answer belongs to. The result now waits for 200, so it
    // must compare the handles and leave 100 alone.
    result.Run(&answer, false, 100);  // an answer to the old handle reaching it anyway
    EXPECT_TRUE(finder.seen.empty());
    // Answers to both handles are queued, but 100 is no longer registered. After the step exactly
    // one "55" may have been seen.
    for (uint64_t call : {100, 200}) {
      storedouble::Answer a;
      a.call = call;
      // The answer travels as the raw bytes of the structure, which the receiving side turns back
      // into its type.
      a.bytes.assign(reinterpret_cast<uint8_t*>(&answer),
                     reinterpret_cast<uint8_t*>(&answer) + sizeof answer);
      S().answers.push_back(a);
    }
    Frame();
    EXPECT_EQ(finder.seen, (std::vector<std::string>{"55"}));
    // An answer uses the registration up; the object is then free to be armed again.
    EXPECT_FALSE(result.Active());

    // Handle 0 means that the request could not be made. The owner still gets its one call, as a
    // failure with a board of 0, which gives "0 io" at the next step.
    result.Set(0, &finder, &Finder::OnResult);
    EXPECT_EQ(finder.seen.size(), 1u) << "not at once";
    Frame();
    EXPECT_EQ(finder.seen, (std::vector<std::string>{"55", "0 io"}));
    Frame();
    EXPECT_EQ(finder.seen.size(), 2u) << "once";

    // Still waiting when the block ends, so the destructor has to remove the registration. Left
    // behind, it would refer to an object that no longer exists.
    result.Set(300, &finder, &Finder::OnResult);
  }
  EXPECT_TRUE(S().callResults.empty()) << "cancelled when its owner goes";
}

}  // namespace
