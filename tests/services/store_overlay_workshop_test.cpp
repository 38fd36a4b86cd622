// The overlay, persona names, screenshots and user queries; cloud files and the publish state
// machine; workshop items, notices, the allow-list of installed folders, downloads, queries and item
// details, through the store client double.
#include <filesystem>

#include "core/ref_array.h"
#include "core/value.h"
#include "lib/save_area.h"
#include "tests/services/store_game.h"

namespace {

using SteamOverlay = StoreGame;
using SteamCloud = StoreGame;
using SteamWorkshop = StoreGame;
using storedouble::Calls;
using storedouble::S;

// Takes over the value: the text is copied out before the release, so the caller must not use the
// value again. Anything but a text gives a marker, which keeps a wrong kind from passing as an
// empty text.
std::string TextOf(RValue r) {
  std::string out = ValueKind(&r) == VALUE_STRING && ValueGetString(&r) ? ValueGetString(&r) : "<not a text>";
  ValueRelease(&r);
  return out;
}

int64_t Int64Of(RValue r) {
  // The kind is checked because a 64-bit id returned as a real could lose digits: the user id
  // tested below is about 7.7e16, beyond the 2^53 up to which a double holds every whole number.
  EXPECT_EQ(ValueKind(&r), uint32_t(VALUE_INT64));
  return r.v64;
}

// The shown state follows the client's notices, which arrive during Frame. Asking to open a dialog
// or page is a separate matter and is judged by the calls the double logs.
TEST_F(SteamOverlay, OverlayDialogsPagesAndItsShownState) {
  EXPECT_EQ(Call("steam_is_overlay_activated", {}), 0) << "before any notice";
  storedouble::Post(store::OverlayActivated{1});
  Frame();
  EXPECT_EQ(Console(), "Steam overlay now active\n");
  EXPECT_EQ(Call("steam_is_overlay_activated", {}), 1);
  storedouble::Post(store::OverlayActivated{0});
  Frame();
  EXPECT_EQ(Console(), "Steam overlay now inactive\n");
  EXPECT_EQ(Call("steam_is_overlay_activated", {}), 0);

  // Empties the double's log, so the list compared below holds what this part of the test asked
  // for.
  S().log.clear();
  EXPECT_EQ(Call("steam_activate_overlay", {5}), 1);
  EXPECT_EQ(Call("steam_activate_overlay", {0}), 1);
  // 0 and 5 are accepted dialog numbers; 6 and -1 lie just outside and return 0. Neither refusal
  // reaches the client, so seven calls leave five log entries.
  EXPECT_EQ(Call("steam_activate_overlay", {6}), 0);
  EXPECT_EQ(Call("steam_activate_overlay", {-1}), 0);
  EXPECT_EQ(CallValue("steam_activate_overlay_browser", {Text("https://example.org/")}).real, 1);
  // The id travels as a double. Near 7.7e16 doubles are 16 apart, and this id is a multiple of 16,
  // so it arrives exactly and the log shows every digit.
  EXPECT_EQ(CallValue("steam_activate_overlay_user", {Text("steamid"), Num(76561198000000000.0)}).real, 1);
  // The fraction is cut, not rounded: 480.9 reaches the client as 480.
  EXPECT_EQ(Call("steam_activate_overlay_store", {480.9}), 1);
  EXPECT_EQ(Calls("Activate"),
            (std::vector<std::string>{"ActivateOverlay Achievements", "ActivateOverlay Friends",
                                      "ActivateOverlayToWebPage https://example.org/",
                                      "ActivateOverlayToUser steamid 76561198000000000",
                                      "ActivateOverlayToStore 480 0"}));
  EXPECT_EQ(Call("steam_is_overlay_enabled", {}), 1);
  // No Frame is needed between this change and the next query, so the answer is asked of the
  // client at each call rather than remembered.
  S().overlayEnabled = false;
  EXPECT_EQ(Call("steam_is_overlay_enabled", {}), 0);
}

TEST_F(SteamOverlay, UserAndAppQueries) {
  EXPECT_EQ(TextOf(CallValue("steam_get_persona_name", {})), "Player One");
  EXPECT_EQ(Int64Of(CallValue("steam_get_user_steam_id", {})), int64_t(0x01100001DEADBEEFull));
  // The account id is the low 32 bits of the user id: 0xDEADBEEF is 3735928559. Read as a signed
  // number it would be -559038737.
  EXPECT_EQ(Call("steam_get_user_account_id", {}), 3735928559.0) << "an unsigned number";
  // The top bit is set for the same reason: 0x80000001 must come back as 2147483649, not as
  // -2147483647.
  S().appId = 0x80000001u;
  EXPECT_EQ(Call("steam_get_app_id", {}), 2147483649.0);
  EXPECT_EQ(Call("steam_is_user_logged_on", {}), 1);
  S().loggedOn = false;
  EXPECT_EQ(Call("steam_is_user_logged_on", {}), 0);
  EXPECT_EQ(TextOf(CallValue("steam_current_game_language", {Num(0)})), "english");
  EXPECT_EQ(TextOf(CallValue("steam_available_languages", {Num(0)})), "english,german,french");
  EXPECT_EQ(Call("steam_initialised", {}), 1);
}

TEST_F(SteamOverlay, PersonaNamesKnownAtOnceOrAfterTheClientFetchesThem) {
  S().names = {{21, "Known"}, {22, "Later"}};
  // The double has names for both users, but 22 is marked as still being fetched. So 21 can be
  // answered in the next frame, while 22 has to wait for a notice.
  S().fetching = {22};
  double known = CallValue("steam_get_user_persona_name", {Num(21)}).real;
  // A request of another kind is put between the two name requests to show that request ids do not
  // collide across kinds; a script tells its answers apart by id.
  double other = CallValue("steam_ugc_subscribe_item", {Num(99)}).real;
  double later = CallValue("steam_get_user_persona_name", {Num(22)}).real;
  EXPECT_NE(known, other);
  EXPECT_NE(later, other);
  EXPECT_EQ(Calls("RequestUserInformation"),
            (std::vector<std::string>{"RequestUserInformation 21 1", "RequestUserInformation 22 1"}));
  auto events = Frame();
  std::vector<StoreEvent> names;
  // The subscribe request above may be answered in the same frame, so the name events are picked
  // out by type before they are counted.
  for (const StoreEvent& e : events)
    if (Str(e, "event_type") == "user_persona_name") names.push_back(e);
  ASSERT_EQ(names.size(), 1u) << "the fetched one is not known yet";
  EXPECT_EQ(Num(names[0], "id"), known);
  EXPECT_EQ(Str(names[0], "persona_name"), "Known");
  EXPECT_EQ(I64(names[0], "steamid"), 21);

  // The client's notice that the user's data changed answers the waiting request.
  storedouble::Post(store::PersonaStateChange{23, 1});
  // The notice for 23 comes first and has no request waiting, so it raises nothing. This one
  // matches the request for 22, and the single event carries the id handed out when the name was
  // asked for.
  storedouble::Post(store::PersonaStateChange{22, 1});
  events = Frame();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Num(events[0], "id"), later);
  EXPECT_EQ(Str(events[0], "persona_name"), "Later");
  storedouble::Post(store::PersonaStateChange{22, 1});
  EXPECT_TRUE(Frame().empty()) << "answered once";
}

TEST_F(SteamOverlay, ScreenshotRequestsAreReadOnceAndFilesSentFromTheSaveAreaFirst) {
  EXPECT_EQ(Call("steam_is_screenshot_requested", {}), 0);
  storedouble::Post(store::ScreenshotRequested{});
  storedouble::Post(store::ScreenshotRequested{});
  Frame();
  // Reading the flag clears it, so the second read returns 0 until another notice arrives.
  EXPECT_EQ(Call("steam_is_screenshot_requested", {}), 1);
  EXPECT_EQ(Call("steam_is_screenshot_requested", {}), 0) << "two requests between polls are one";

  WriteFile(LoadSave_SaveFolder() + "shot.png", "save");
  // The same name stands in both folders, so the path in the log tells which was chosen: the save
  // folder's copy wins. only.png exists just in the data folder and shows the fallback.
  WriteFile(LoadSave_DataFolder() + "shot.png", "bundle");
  WriteFile(LoadSave_DataFolder() + "only.png", "bundle");
  S().log.clear();
  // The screenshot handle comes back unsigned: 4294967280 is 0xFFFFFFF0, which as a signed number
  // would be -16. The width 640.7 is cut to 640 on its way to the client.
  EXPECT_EQ(CallValue("steam_send_screenshot", {Text("shot.png"), Num(640.7), Num(480)}).real, 4294967280.0);
  EXPECT_EQ(CallValue("steam_send_screenshot", {Text("only.png"), Num(32), Num(16)}).real, 4294967280.0);
  EXPECT_EQ(
      Calls("AddScreenshot"),
      (std::vector<std::string>{"AddScreenshotToLibrary " + LoadSave_SaveFolder() + "shot.png null 640 480",
                                "AddScreenshotToLibrary " + LoadSave_DataFolder() + "only.png null 32 16"}));
  Console();
  // A file found in neither folder gives -1 and a message. That value cannot be mistaken for an
  // unsigned handle.
  EXPECT_EQ(CallValue("steam_send_screenshot", {Text("none.png"), Num(1), Num(1)}).real, -1);
  EXPECT_EQ(Console(), "steam_send_screenshot: failed to find file none.png\n");
}

// ---- cloud files ------------------------------------------------------------------------------------

TEST_F(SteamCloud, WritesAreBoundedByTheTextAndReadsEndAtAZeroByte) {
  // The size argument is a limit on the text: 2 of "abc" stores "ab", 1000 is cut to the three
  // bytes there are, and -1 returns 0 and leaves no file behind.
  EXPECT_EQ(CallValue("steam_file_write", {Text("a.txt"), Text("abc"), Num(2)}).real, 1);
  EXPECT_EQ(S().files["a.txt"], "ab");
  EXPECT_EQ(Calls("FileForget"), (std::vector<std::string>{"FileForget a.txt"}));
  EXPECT_EQ(Calls("SetSyncPlatforms"), (std::vector<std::string>{"SetSyncPlatforms a.txt ffffffff"}));
  EXPECT_EQ(CallValue("steam_file_write", {Text("b.txt"), Text("abc"), Num(1000)}).real, 1);
  EXPECT_EQ(S().files["b.txt"], "abc") << "never past the text";
  EXPECT_EQ(CallValue("steam_file_write", {Text("c.txt"), Text("abc"), Num(-1)}).real, 0);
  EXPECT_EQ(S().files.count("c.txt"), 0u);
  // The name is forgotten before every write, also one that writes nothing.
  EXPECT_EQ(Calls("FileForget"),
            (std::vector<std::string>{"FileForget a.txt", "FileForget b.txt", "FileForget c.txt"}));

  S().files["empty"] = "";
  // The length is given because a plain literal would end at the zero byte: 6 + 1 + 5 = 12. The
  // read below stops at that byte and returns "before", while the size query still reports all 12.
  S().files["zero"] = std::string("before\0after", 12);
  EXPECT_EQ(TextOf(CallValue("steam_file_read", {Text("b.txt")})), "abc");
  EXPECT_EQ(TextOf(CallValue("steam_file_read", {Text("empty")})), "");
  EXPECT_EQ(TextOf(CallValue("steam_file_read", {Text("zero")})), "before");
  Console();
  // A missing file reads as the same empty text as an empty file, so the console message is what
  // tells them apart.
  EXPECT_EQ(TextOf(CallValue("steam_file_read", {Text("none")})), "");
  EXPECT_EQ(Console(), "File read failed: file does not exist\n");
  EXPECT_EQ(CallValue("steam_file_size", {Text("zero")}).real, 12);
  EXPECT_EQ(CallValue("steam_file_exists", {Text("zero")}).real, 1);
  EXPECT_EQ(CallValue("steam_file_delete", {Text("zero")}).real, 1);
  EXPECT_EQ(CallValue("steam_file_exists", {Text("zero")}).real, 0);
  EXPECT_EQ(Call("steam_get_quota_total", {}), 1000000);
  EXPECT_EQ(Call("steam_get_quota_free", {}), 999000);

  // A local file: the save area's copy first.
  WriteFile(LoadSave_SaveFolder() + "local.dat", "from save");
  WriteFile(LoadSave_DataFolder() + "local.dat", "from bundle");
  EXPECT_EQ(CallValue("steam_file_write_file", {Text("cloud.dat"), Text("local.dat")}).real, 1);
  EXPECT_EQ(S().files["cloud.dat"], "from save");
  // A missing local file returns 0. The console was last read after the failed cloud read, so the
  // exact match below also shows that the successful calls in between print nothing.
  EXPECT_EQ(CallValue("steam_file_write_file", {Text("x"), Text("missing.dat")}).real, 0);
  EXPECT_EQ(Console(), "Failed to find local file missing.dat\n");
}

// A publish runs in steps, each driven by a Frame: the file and any preview are shared, the
// publish is asked once the shares have succeeded, and its answer ends it. While one is in
// progress another is refused, so each section must let its publish finish or fail before the next
// begins.
TEST_F(SteamCloud, SharesAndThePublishStateMachine) {
  S().files = {{"level.lvl", "L"}, {"shot.png", "P"}};
  S().log.clear();
  Console();
  EXPECT_EQ(CallValue("steam_file_share", {Text("absent")}).real, 0);
  EXPECT_TRUE(Calls("FileShare").empty());
  // Returning 1 means the share was started; its success is reported when Frame delivers the
  // answer.
  EXPECT_EQ(CallValue("steam_file_share", {Text("level.lvl")}).real, 1);
  Frame();
  EXPECT_EQ(Console(),
            "File share failed: \"absent\" does not exist, must write first\n"
            "Uploading level.lvl to cloud...\nFile share success\n");

  // No preview: one share, then the publish with an empty preview name.
  S().log.clear();
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")}).real, 1);
  // The second request comes while the first waits for its share. It returns 0 and starts no share
  // of its own, as the single FileShare call shows.
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")}).real, 0);
  EXPECT_EQ(Calls("FileShare").size(), 1u);
  // This frame delivers the share's answer, which sends the publish; the next frame delivers the
  // publish's own answer.
  Frame();
  EXPECT_EQ(Calls("Publish"),
            (std::vector<std::string>{"PublishWorkshopFile level.lvl [] 480 T D 0 null 0"}));
  Frame();
  EXPECT_EQ(Console(),
            "workshop publish - uploading to cloud...\nWorkshop publish already in progress...\n"
            "File share success\nworkshop publish success\n");

  // With a preview: publishing waits for both shares.
  S().log.clear();
  // Held answers stay with the double, so the test can choose the order in which the two shares
  // complete.
  S().holdAnswers = true;
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text("shot.png"), Text("T"), Text("D")})
          .real,
      1);
  EXPECT_EQ(Calls("FileShare").size(), 2u);
  S().answers.back().held = false;  // the preview's share answers first
  Frame();
  // One of two shares has answered, so nothing may be published yet, whichever of them came first.
  EXPECT_TRUE(Calls("Publish").empty());
  // Holding is switched off before the release, so the answer to the publish that follows is not
  // held as well.
  S().holdAnswers = false;
  storedouble::ReleaseAnswers();
  Frame();
  EXPECT_EQ(Calls("Publish").size(), 1u);
  // Lets the publish's answer arrive; otherwise the next section's request would be refused as
  // already in progress.
  Frame();

  // A failed share abandons the publish; the next one may start.
  S().log.clear();
  S().failShares = true;
  CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text("shot.png"), Text("T"), Text("D")});
  Console();
  Frame();
  // The second frame gives a wrongly continued publish time to show up in the log.
  Frame();
  EXPECT_TRUE(Calls("Publish").empty());
  EXPECT_EQ(Console(), "File share failed with error: 2\nFile share failed with error: 2\n");
  S().failShares = false;
  // Being accepted here proves that the failed publish left nothing in progress. The two frames
  // after it bring this one to its end.
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")}).real, 1);
  Frame();
  Frame();

  // Shares lost in transport: the plain share and the publish's share each say it in their own words,
  // and the publish is abandoned.
  S().log.clear();
  Console();
  S().ioFailures = 1;
  EXPECT_EQ(CallValue("steam_file_share", {Text("level.lvl")}).real, 1);
  Frame();
  // The count covers one answer and was used up by the plain share, so it is set again for the
  // publish's share. The messages differ by a space: "failed : IO Failure" for the plain share,
  // "failed: IO Failure" for the publish.
  S().ioFailures = 1;
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")}).real, 1);
  Frame();
  Frame();
  EXPECT_TRUE(Calls("Publish").empty());
  EXPECT_EQ(Console(),
            "Uploading level.lvl to cloud...\nFile share failed : IO Failure\n"
            "workshop publish - uploading to cloud...\nFile share failed: IO Failure\n");

  // A publish request that gives no call handle ends the publish instead of leaving it in progress.
  S().log.clear();
  CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")});
  // Set after the publish call, when the share already has its handle, so the request that gets
  // the zero handle is the publish sent from the next frame.
  S().zeroHandles = 1;
  Console();
  Frame();  // the share answers; the publish is asked and gives no handle
  Frame();
  EXPECT_EQ(Calls("Publish").size(), 1u);
  EXPECT_EQ(Console(), "File share success\nError publishing to workshop - error code 0\n");
  // Accepted again, so the missing handle did not leave the publish marked as in progress.
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")}).real, 1);

  // Refusals.
  Steam_Shutdown();
  S().loggedOn = false;
  Restart();
  Console();
  // The user is logged off, yet a missing file or preview is what gets reported, so the files are
  // checked before the login. level.lvl is still in the double after the restart, so the third
  // request gets past that check and is refused for the login.
  EXPECT_EQ(CallValue("steam_publish_workshop_file", {Text("nope"), Text(""), Text("T"), Text("D")}).real, 0);
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text("nope"), Text("T"), Text("D")}).real,
      0);
  EXPECT_EQ(
      CallValue("steam_publish_workshop_file", {Text("level.lvl"), Text(""), Text("T"), Text("D")}).real, 0);
  EXPECT_EQ(CallValue("steam_file_share", {Text("level.lvl")}).real, 0);
  EXPECT_EQ(Console(),
            "Write file \"nope\" to remote storage first\nWrite file \"nope\" to remote storage first\n"
            "Workshop publish error - user must be logged on\nFile share failed: must be logged on\n");
}

// ---- workshop -----------------------------------------------------------------------------------------

store::ItemDetails Item(uint64_t id, const std::string& title) {
  // Value initialisation zeroes the record, so every field not set below reads as zero or as an
  // empty text.
  store::ItemDetails d{};
  d.publishedFileId = id;
  d.result = 1;
  d.consumerAppId = 480;
  std::snprintf(d.title, sizeof d.title, "%s", title.c_str());
  std::memset(d.url, 'u', sizeof d.url);  // no terminator: read to its size
  // The owner is 0xFFFFFFFF80000001. Its low half, 0x80000001, read as a signed 32-bit number is
  // -2147483647, the account_id_owner expected from the query event below.
  d.owner = 0xFFFFFFFF00000001ull | 0x80000000ull;
  d.score = 0.5f;
  return d;
}

TEST_F(SteamWorkshop, QueryAnswersListTheReadableRecordsAndReleaseTheQuery) {
  S().log.clear();
  int64_t all = Int64Of(CallValue("steam_ugc_create_query_all", {Num(0), Num(2), Num(1)}));
  EXPECT_EQ(all, 0x9001);
  // The script gives three numbers, 0, 2 and 1; the glue adds a 0 and the app id 480 before the
  // page, which goes last.
  EXPECT_EQ(Calls("CreateQuery"), (std::vector<std::string>{"CreateQueryAllRequest 0 2 0 480 1"}));
  Int64Of(CallValue("steam_ugc_create_query_user", {Num(6), Num(0), Num(3), Num(2)}));
  // The user query starts with the account id, as an unsigned number. back() is used because the
  // earlier query's entry is still in the log.
  EXPECT_EQ(Calls("CreateQuery").back(), "CreateQueryUserRequest 3735928559 6 0 3 0 480 2");
  // The flag is reduced to 0 or 1: the script's 2 is logged as 1.
  EXPECT_EQ(CallValue("steam_ugc_query_set_match_any_tag", {Num(all), Num(2)}).real, 1);
  EXPECT_EQ(CallValue("steam_ugc_query_set_match_any_tag", {Num(all), Num(0)}).real, 1);
  EXPECT_EQ(CallValue("steam_ugc_query_add_excluded_tag", {Num(all), Text("x")}).real, 0)
      << "refused by the client";
  EXPECT_EQ(Calls("SetMatchAnyTag"), (std::vector<std::string>{"SetMatchAnyTag 1", "SetMatchAnyTag 0"}));

  S().queryResults = {Item(1, "one"), Item(2, "two"), Item(3, "three")};
  // Positions count from zero, so 1 makes the second record, "two", unreadable.
  S().failingResults = {1};
  double id = CallValue("steam_ugc_send_query", {Num(all)}).real;
  auto events = Frame();
  ASSERT_EQ(events.size(), 1u);
  const StoreEvent& e = events[0];
  EXPECT_EQ(Num(e, "id"), id);
  EXPECT_EQ(Str(e, "event_type"), "ugc_query");
  EXPECT_EQ(Num(e, "result"), 1);
  // num_results stays at the client's count of 3 although the list holds two records, so a script
  // has to take its loop bound from the list itself.
  EXPECT_EQ(Num(e, "num_results"), 3);
  EXPECT_EQ(Num(e, "total_matching"), 13);
  EXPECT_EQ(I64(e, "ugc_query_handle"), all);
  const std::vector<StoreEvent>& list = e.at("results_list").list;
  ASSERT_EQ(list.size(), 2u) << "the unreadable second record is left out";
  EXPECT_EQ(Str(list[0], "title"), "one");
  EXPECT_EQ(Str(list[1], "title"), "three");
  EXPECT_EQ(I64(list[1], "published_file_id"), 3);
  EXPECT_EQ(Str(list[1], "url"), std::string(256, 'u'));
  EXPECT_EQ(Num(list[1], "account_id_owner"), -2147483647.0);
  EXPECT_EQ(Num(list[1], "score"), 0.5);
  EXPECT_EQ(list[1].size(), 27u) << "every key of an item record";
  // The query is released once its answer has been read; 9001 is the handle in hexadecimal, the
  // 0x9001 returned above.
  EXPECT_EQ(Calls("ReleaseQueryRequest"), (std::vector<std::string>{"ReleaseQueryRequest 9001"}));

  // No results: no list.
  S().queryResults.clear();
  CallValue("steam_ugc_send_query", {Num(all)});
  events = Frame();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Num(events[0], "num_results"), 0);
  // The key is absent rather than holding an empty list, so a script must test for it first.
  EXPECT_EQ(events[0].count("results_list"), 0u);

  // Item details: the record's keys in the event itself; a failure has only the four.
  S().queryResults = {Item(0, "detail")};
  double details = CallValue("steam_ugc_request_item_details", {Num(55), Num(60)}).real;
  events = Frame();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Num(events[0], "id"), details);
  EXPECT_EQ(Str(events[0], "title"), "detail");
  EXPECT_EQ(Num(events[0], "cached_data"), 1);
  // With the answer lost in transport the event still comes, with result 0 and none of the
  // record's keys, so no request is left without an answer.
  S().ioFailures = 1;
  CallValue("steam_ugc_request_item_details", {Num(55), Num(60)});
  events = Frame();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Num(events[0], "result"), 0);
  EXPECT_EQ(events[0].size(), 4u);
}

TEST_F(SteamWorkshop, ItemRequestsAndTheirEvents) {
  double create = CallValue("steam_ugc_create_item", {Num(480), Num(0)}).real;
  int64_t update = Int64Of(CallValue("steam_ugc_start_item_update", {Num(480), Num(4242)}));
  EXPECT_EQ(update, int64_t(0x7000000000000001ull));
  double submit = CallValue("steam_ugc_submit_item_update", {Num(double(update)), Text("note")}).real;
  double unsubscribe = CallValue("steam_ugc_unsubscribe_item", {Num(8)}).real;
  auto events = Frame();
  // Create, submit and unsubscribe are answered in one frame, in the order they were asked.
  // Starting an update returns its handle at once and raises no event.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(Num(events[0], "id"), create);
  EXPECT_EQ(Str(events[0], "event_type"), "ugc_create_item");
  EXPECT_EQ(Num(events[0], "legal_agreement_required"), 1);
  EXPECT_EQ(I64(events[0], "published_file_id"), 4242);
  EXPECT_EQ(Num(events[1], "id"), submit);
  EXPECT_EQ(Str(events[1], "event_type"), "ugc_update_item");
  EXPECT_EQ(Num(events[2], "id"), unsubscribe);
  EXPECT_EQ(I64(events[2], "published_file_id"), 8);

  // Tags: the texts of the first row only; no text, no call.
  RValue tags;
  // The array is built by hand so that it can hold a number between two texts.
  ValueSetUndefined(&tags);
  tags.kind = VALUE_ARRAY;
  tags.flags = 0;
  tags.arr = RefArrayNew(&tags);
  RValue a = Text("a"), three = Num(3), b = Text("b");
  ArraySetValue(&tags, &a, 0);
  ArraySetValue(&tags, &three, 1);
  ArraySetValue(&tags, &b, 2);
  ValueRelease(&a);
  ValueRelease(&b);
  S().log.clear();
  // The 3 in the middle is skipped and the tags go out as "a b". An array without texts and a
  // value that is no array both return 0, and the log shows that neither reached the client.
  EXPECT_EQ(CallValue("steam_ugc_set_item_tags", {Num(1), tags}).real, 1);
  EXPECT_EQ(CallValue("steam_ugc_set_item_tags", {Num(1), Array({1, 2})}).real, 0);
  EXPECT_EQ(CallValue("steam_ugc_set_item_tags", {Num(1), Text("a")}).real, 0);
  EXPECT_EQ(Calls("SetItemTags"), (std::vector<std::string>{"SetItemTags a b"}));

  // Progress: filled only for a map.
  int32_t map = int32_t(Call("ds_map_create", {}));
  // -1 names no map, yet the status is still returned; the map is an extra output, not a condition
  // for the call.
  EXPECT_EQ(CallValue("steam_ugc_get_item_update_progress", {Num(1), Num(-1)}).real, 1);
  EXPECT_EQ(CallValue("steam_ugc_get_item_update_progress", {Num(1), Num(map)}).real, 1);
  StoreEvent progress = ReadStoreMap(map);
  EXPECT_EQ(Str(progress, "status_string"), "UploadingContent");
  EXPECT_EQ(Num(progress, "bytes_total"), 10);
  // A status outside the named ones gives "unknown", and the same map is used again to show that
  // the old text is replaced.
  S().updateStatus = 9;
  CallValue("steam_ugc_get_item_update_progress", {Num(1), Num(map)});
  EXPECT_EQ(Str(ReadStoreMap(map), "status_string"), "unknown");

  // Content folder and preview: save area, then beside the program.
  std::filesystem::create_directories(LoadSave_DataFolder() + "content");
  WriteFile(LoadSave_DataFolder() + "preview.png", "p");
  Console();
  EXPECT_EQ(CallValue("steam_ugc_set_item_content", {Num(1), Text("content")}).real, 1);
  EXPECT_EQ(CallValue("steam_ugc_set_item_preview", {Num(1), Text("preview.png")}).real, 1);
  // Names found in neither place return 0 with an error line. The log check below holds one
  // SetItemContent call, so the missing folder was not passed on to the client.
  EXPECT_EQ(CallValue("steam_ugc_set_item_content", {Num(1), Text("nowhere")}).real, 0);
  EXPECT_EQ(CallValue("steam_ugc_set_item_preview", {Num(1), Text("nowhere.png")}).real, 0);
  EXPECT_EQ(Console(), "Found content directory: " + LoadSave_DataFolder() +
                           "content\nSetItemContent result=1\n"
                           "found preview file: " +
                           LoadSave_DataFolder() +
                           "preview.png\nSetItemPreview result=1\n"
                           "ERROR:failed to find content directory nowhere\n"
                           "ERROR:failed to find preview file nowhere.png\n");
  EXPECT_EQ(Calls("SetItemContent"),
            (std::vector<std::string>{"SetItemContent " + LoadSave_DataFolder() + "content"}));
  // The game lives for the whole suite, so a map left here would stay into later tests.
  Call("ds_map_destroy", {double(map)});
}

TEST_F(SteamWorkshop, SubscriptionsInstallsNoticesAndTheAllowList) {
  std::string root = ProgramFolder() + "workshop/";
  std::filesystem::create_directories(root + "10");
  std::filesystem::create_directories(root + "legacy");
  WriteFile(root + "legacy/item.bin", "x");
  S().items[10] = {store::kItemInstalled, root + "10", 1234, true};
  // The four items cover the cases of the start-up scan: a plain folder, a legacy item whose path
  // is a file, one not installed, and one whose folder is the file system's root.
  S().items[11] = {store::kItemInstalled | store::kItemLegacy, root + "legacy/item.bin", 1, true};
  S().items[12] = {0, "", 0, false};
  S().items[13] = {store::kItemInstalled, "/", 1, true};
  S().subscribed = {10, 11, 12, 13};

  // At start-up the installed items' folders join the allow-list once (the root never).
  Steam_Shutdown();
  storedouble::Rearm();
  Console();
  // Started directly rather than through Restart, which would mark the start-up text checked here
  // as already read.
  Steam_Init();
  std::string text = Console();
  // All four items are counted but two are listed. The legacy item contributes the folder that
  // holds its file. The trailing "g_b" begins the next console line, which proves that nothing was
  // added after "legacy".
  EXPECT_NE(text.find("Found 4 subscribed items\nAdding Workshop Item to whitelist: " + root +
                      "10\nAdding Workshop Item to whitelist: " + root + "legacy\ng_b"),
            std::string::npos)
      << text;
  Steam_Shutdown();
  // The allow-list outlives a shutdown, so the second start finds both folders listed already and
  // says nothing.
  Steam_Init();
  text = Console();
  EXPECT_EQ(text.find("Adding Workshop Item"), std::string::npos) << "listed once only:\n" << text;
  EXPECT_NE(LoadSave_BundlePath((root + "10/file.txt").c_str()), "") << "readable now";
  EXPECT_NE(LoadSave_BundlePath((root + "legacy/other.bin").c_str()), "") << "a legacy item's folder";
  // A neighbour of the allowed folders stays closed: allowing workshop/10 does not open workshop
  // itself.
  EXPECT_EQ(LoadSave_BundlePath((root + "other/file.txt").c_str()), "");

  int32_t list = int32_t(Call("ds_list_create", {}));
  EXPECT_EQ(Call("steam_ugc_num_subscribed_items", {}), 4);
  EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {double(list)}), 4);
  EXPECT_EQ(Call("ds_list_size", {double(list)}), 4);
  // With no valid list the result is 0 although four items are subscribed, so a script cannot take
  // it as the number of subscriptions.
  EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {-1}), 0);
  EXPECT_EQ(Call("ds_list_size", {double(list)}), 4) << "untouched";
  S().subscribed.clear();
  // The list is emptied before it is filled, so ids from an earlier call do not linger.
  EXPECT_EQ(Call("steam_ugc_get_subscribed_items", {double(list)}), 0);
  EXPECT_EQ(Call("ds_list_size", {double(list)}), 0) << "emptied";

  int32_t map = int32_t(Call("ds_map_create", {}));
  EXPECT_EQ(Call("steam_ugc_get_item_install_info", {10, double(map)}), 1);
  StoreEvent info = ReadStoreMap(map);
  EXPECT_EQ(Num(info, "size_on_disk"), 1234);
  EXPECT_EQ(Num(info, "legacy_item"), 0);
  EXPECT_EQ(Str(info, "folder"), root + "10");
  // Item 12 is not installed. The call returns 0 and also empties the map, so item 10's details
  // cannot be mistaken for its own.
  EXPECT_EQ(Call("steam_ugc_get_item_install_info", {12, double(map)}), 0);
  EXPECT_TRUE(ReadStoreMap(map).empty());
  EXPECT_EQ(Call("steam_ugc_get_item_update_info", {11, double(map)}), 1);
  info = ReadStoreMap(map);
  EXPECT_EQ(Num(info, "is_legacy"), 1);
  EXPECT_EQ(Num(info, "is_installed"), 1);
  EXPECT_EQ(Num(info, "needs_update"), 0);
  EXPECT_EQ(Num(info, "bytes_total"), 9);
  EXPECT_EQ(Call("steam_ugc_get_item_update_info", {99, double(map)}), 0);

  // Notices: this app's only; an installed item's folder is allowed and its event posted.
  std::filesystem::create_directories(root + "20");
  S().items[20] = {store::kItemInstalled, root + "20", 5, true};
  storedouble::Post(store::ItemSubscribed{20, 570});
  storedouble::Post(store::ItemSubscribed{20, 480});
  storedouble::Post(store::ItemUnsubscribed{21, 480});
  // The two kinds of notice order their fields differently: a subscription gives the item and then
  // the app, an installation the app and then the item.
  storedouble::Post(store::ItemInstalled{480, 20});
  storedouble::Post(store::ItemInstalled{570, 20});
  Console();
  auto events = Frame();
  // Five notices give three events, as the two that carry app 570 are dropped. The events keep the
  // order in which the notices were posted.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(Str(events[0], "event_type"), "ugc_item_subscribed");
  EXPECT_EQ(I64(events[0], "published_file_id"), 20);
  EXPECT_EQ(Str(events[1], "event_type"), "ugc_item_unsubscribed");
  EXPECT_EQ(Str(events[2], "event_type"), "ugc_item_installed");
  EXPECT_EQ(events[2].size(), 2u);
  // The install message prints the id in hexadecimal, so item 20 appears as 14, while the
  // subscription messages print it in decimal.
  EXPECT_EQ(Console(),
            "Steam UGC - an item was subscribed (20)\nSteam UGC - an item was unsubscribed (21)\n"
            "SteamUGC - an item was installed (14)\nAdding Workshop Item to whitelist: " +
                root + "20\n");

  // A folder inside one allowed already is covered by it and not added or said again; a folder whose
  // name merely begins with an allowed one's is a folder of its own.
  std::filesystem::create_directories(root + "10/sub");
  std::filesystem::create_directories(root + "100");
  S().items[22] = {store::kItemInstalled, root + "10/sub", 5, true};
  S().items[23] = {store::kItemInstalled, root + "100", 5, true};
  storedouble::Post(store::ItemInstalled{480, 22});
  storedouble::Post(store::ItemInstalled{480, 23});
  Console();
  // Both installs raise their event; whether a folder is new to the allow-list affects the console
  // line, not the event. Comparing bare text would treat "100" as lying inside "10", so the match
  // has to end at a folder boundary.
  EXPECT_EQ(Frame().size(), 2u);
  EXPECT_EQ(Console(),
            "SteamUGC - an item was installed (16)\nSteamUGC - an item was installed (17)\n"
            "Adding Workshop Item to whitelist: " +
                root + "100\n");
  EXPECT_NE(LoadSave_BundlePath((root + "100/file.txt").c_str()), "") << "readable now";
  Call("ds_map_destroy", {double(map)});
  Call("ds_list_destroy", {double(list)});
}

TEST_F(SteamWorkshop, DownloadsGoIntoTheSaveAreaAndKeepTheScriptsName) {
  S().log.clear();
  double id = CallValue("steam_ugc_download", {Num(77), Text("maps/level.dat")}).real;
  // The client is given the full path inside the save folder, while the event hands back the name
  // as the script wrote it, so a script can compare it with what it asked for.
  EXPECT_EQ(
      Calls("DownloadToLocation"),
      (std::vector<std::string>{"DownloadToLocation 77 " + LoadSave_SaveFolder() + "maps/level.dat 0"}));
  auto events = Frame();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Num(events[0], "id"), id);
  EXPECT_EQ(Str(events[0], "dest_filename"), "maps/level.dat");
  EXPECT_EQ(Str(events[0], "original_filename"), std::string(260, 'n')) << "read to the field's size";
  EXPECT_EQ(I64(events[0], "ugc_handle"), 77);

  // A name that would leave the save area is refused.
  Console();
  // A path climbing out, an absolute path and an empty name each return -1. The count below stays
  // at the one earlier download, so the refusal comes before the client is asked.
  for (const char* name : {"../outside.dat", "/tmp/abs.dat", ""}) {
    EXPECT_EQ(CallValue("steam_ugc_download", {Num(77), Text(name)}).real, -1) << name;
  }
  EXPECT_EQ(Calls("DownloadToLocation").size(), 1u);
  // Searched for rather than compared whole, since the other refused names may add lines of their
  // own.
  EXPECT_NE(Console().find("steam_ugc_download: refused destination ../outside.dat\n"), std::string::npos);
}

}  // namespace
