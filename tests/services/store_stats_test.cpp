// Statistics, achievements and leaderboards through the store client double: the stats-ready gate,
// one store for several changes and its retry, answers of other apps ignored; boards found lazily with
// their queue sent newest first, score details from buffers, downloads and their JSON text.
#include <algorithm>

#include "world/async_requests.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "tests/services/store_game.h"

namespace {

using SteamStats = StoreGame;
using SteamLeaderboards = StoreGame;
using storedouble::Calls;
using storedouble::S;

// The first must equal the app id the fixture starts the store with; the second only has to differ
// from it.
constexpr uint64_t kThisApp = 480, kOtherApp = 570;

// Only queues the answer. It reaches the glue at the next Frame(), so each use is followed by one
// before anything is checked.
void StatsArrive(int32_t result = 1, uint64_t gameId = kThisApp) {
  storedouble::Post(store::UserStatsReceived{gameId, result});
}

TEST_F(SteamStats, NothingBeforeTheStatsArriveAndOnlyThisAppsAnswerCounts) {
  S().achievements = {{"ACH_WIN", false}};
  EXPECT_EQ(Call("steam_stats_ready", {}), 0);
  // Before the statistics arrive the answer is 0. The -1 of these built-ins is for the store being
  // off.
  EXPECT_EQ(CallValue("steam_set_achievement", {Text("ACH_WIN")}).real, 0);
  EXPECT_EQ(CallValue("steam_get_achievement", {Text("ACH_WIN")}).real, 0);
  EXPECT_TRUE(Calls("SetAchievement").empty()) << "nothing asked before the stats arrive";
  Frame();
  EXPECT_TRUE(Calls("StoreStats").empty()) << "nothing to store";

  StatsArrive(1, kOtherApp);
  // The low 32 bits are 480, but the whole id is 4294967776. A comparison of the low half alone
  // would take it for this app.
  StatsArrive(1, kThisApp | (uint64_t(1) << 32));  // the high half must be 0
  Frame();
  EXPECT_EQ(Call("steam_stats_ready", {}), 0);
  EXPECT_EQ(Console(), "");

  // A failed answer for this app is reported, unlike those of other apps, and leaves the gate
  // closed. It is not final: the success that follows still opens it.
  StatsArrive(2);
  Frame();
  EXPECT_EQ(Console(), "RequestStats - failed: 2\n");
  EXPECT_EQ(Call("steam_stats_ready", {}), 0);

  StatsArrive();
  Frame();
  EXPECT_EQ(Console(), "Received stats and achievements from Steam\n");
  EXPECT_EQ(Call("steam_stats_ready", {}), 1);
  EXPECT_EQ(CallValue("steam_set_achievement", {Text("ACH_WIN")}).real, 1);
  EXPECT_EQ(CallValue("steam_get_achievement", {Text("ACH_WIN")}).real, 1);
  // An unknown name gives the same 0 as an achievement not yet earned.
  EXPECT_EQ(CallValue("steam_get_achievement", {Text("ACH_UNKNOWN")}).real, 0);
}

TEST_F(SteamStats, TwoChangesMakeOneStoreAndARefusedStoreIsTriedEachStep) {
  S().achievements = {{"A", false}, {"B", false}};
  // Opens the gate first; until then the achievement calls answer 0 and nothing is marked for
  // storing.
  StatsArrive();
  Frame();
  Console();
  EXPECT_EQ(CallValue("steam_set_achievement", {Text("A")}).real, 1);
  EXPECT_EQ(CallValue("steam_set_achievement", {Text("B")}).real, 1);
  // The two calls only mark a change. The store request goes out once, in the step that follows.
  Frame();
  EXPECT_EQ(Console(), "StoreStats called\n");
  EXPECT_EQ(Calls("StoreStats").size(), 1u);
  Frame();
  EXPECT_EQ(Calls("StoreStats").size(), 1u) << "stored: nothing more";

  // The next two store requests are refused. Of the four steps below, the first two are refused,
  // the third succeeds and the fourth has nothing left to do. That makes three lines, and with the
  // earlier request four in all.
  S().storeRefusals = 2;
  EXPECT_EQ(CallValue("steam_clear_achievement", {Text("A")}).real, 1);
  for (int i = 0; i < 4; i++) Frame();
  EXPECT_EQ(Console(), "StoreStats called\nStoreStats called\nStoreStats called\n");
  EXPECT_EQ(Calls("StoreStats").size(), 4u);

  // A refused change is no change.
  S().refuseChanges = true;
  EXPECT_EQ(CallValue("steam_set_achievement", {Text("A")}).real, 0);
  // The refused call left nothing marked, so the step sends no store request and the total stays
  // at 4.
  Frame();
  EXPECT_EQ(Calls("StoreStats").size(), 4u);
  EXPECT_EQ(Console(), "");

  // The store's answers, this app's only.
  storedouble::Post(store::UserStatsStored{kThisApp, 1});
  // The three results lead to three different lines: 1 is success, 8 says that some values failed
  // to validate, and 5 takes the general error line.
  storedouble::Post(store::UserStatsStored{kThisApp, 8});
  storedouble::Post(store::UserStatsStored{kThisApp, 5});
  storedouble::Post(store::UserStatsStored{kOtherApp, 1});
  storedouble::Post(store::UserAchievementStored{kThisApp});
  storedouble::Post(store::UserAchievementStored{kOtherApp});
  Frame();
  EXPECT_EQ(Console(),
            "StoreStats - success\nStoreStats - some failed to validate\nError storing stats\n"
            "achievement store SUCCESS\n");
}

TEST_F(SteamStats, StatisticValuesAndResets) {
  StatsArrive();
  Frame();
  // The value is cut to a whole number, not rounded: 2.9 is stored as 2.
  EXPECT_EQ(CallValue("steam_set_stat_int", {Text("kills"), Num(2.9)}).real, 1);
  // The value is narrowed to a float before it is sent, which is why the log shows 0.100000001.
  EXPECT_EQ(CallValue("steam_set_stat_float", {Text("dist"), Num(0.1)}).real, 1);
  EXPECT_EQ(CallValue("steam_set_stat_avg_rate", {Text("rate"), Num(3), Num(1.5)}).real, 1);
  EXPECT_EQ(Calls("SetStat"), (std::vector<std::string>{"SetStat kills 2", "SetStat dist 0.100000001"}));
  EXPECT_EQ(Calls("UpdateAvgRateStat"), (std::vector<std::string>{"UpdateAvgRateStat rate 3 1.5"}));
  EXPECT_EQ(CallValue("steam_get_stat_int", {Text("kills")}).real, 2);
  // Reading widens the stored float again, so the expected value must go through float as well. A
  // comparison with the double 0.1 would fail.
  EXPECT_EQ(CallValue("steam_get_stat_float", {Text("dist")}).real, double(0.1f));
  // The average-rate reader returns the float kept under the name, so it works on a statistic that
  // was set as a plain float too.
  EXPECT_EQ(CallValue("steam_get_stat_avg_rate", {Text("dist")}).real, double(0.1f));
  EXPECT_EQ(CallValue("steam_get_stat_int", {Text("none")}).real, 0);
  // A name that is a number is its text.
  CallValue("steam_set_stat_int", {Num(7), Num(1)});
  EXPECT_EQ(Calls("SetStat").back(), "SetStat 7 1");

  // Lets the changes made above be stored first, so that the one extra request counted below comes
  // from the resets.
  Frame();
  size_t stores = Calls("StoreStats").size();
  RValue r = CallValue("steam_reset_all_stats", {});
  EXPECT_EQ(ValueKind(&r), uint32_t(VALUE_UNDEFINED));
  r = CallValue("steam_reset_all_stats_achievements", {});
  EXPECT_EQ(ValueKind(&r), uint32_t(VALUE_UNDEFINED));
  // The argument says whether the achievements are reset too: 0 for the statistics alone, 1 for
  // both.
  EXPECT_EQ(Calls("ResetAllStats"), (std::vector<std::string>{"ResetAllStats 0", "ResetAllStats 1"}));
  Frame();
  EXPECT_EQ(Calls("StoreStats").size(), stores + 1) << "a reset is a change";
}

// ---- leaderboards -------------------------------------------------------------------------------------

std::vector<StoreEvent> OfType(const std::vector<StoreEvent>& events, const std::string& type) {
  // Keeps the order of arrival, which the tests rely on when they index the result. One step can
  // deliver uploads and downloads together, so they are separated by type here.
  std::vector<StoreEvent> out;
  for (const StoreEvent& e : events)
    if (Str(e, "event_type") == type) out.push_back(e);
  return out;
}

TEST_F(SteamLeaderboards, ThreePostsToANewBoardMakeOneFindAndAreSentNewestFirst) {
  storedouble::AddBoard("Times");
  S().log.clear();
  // The post id comes back at once, before the board is known. The ids count up by one, which lets
  // the events be matched to their calls later.
  double a = CallValue("steam_upload_score", {Text("Times"), Num(10)}).real;
  double b = CallValue("steam_upload_score", {Text("Times"), Num(20)}).real;
  double c = CallValue("steam_upload_score_ext", {Text("Times"), Num(30), Num(1)}).real;
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  EXPECT_EQ(Calls("FindLeaderboard"), (std::vector<std::string>{"FindLeaderboard Times"}));
  EXPECT_TRUE(Calls("Upload").empty());
  Console();
  // This step delivers the answer to the find and sends the waiting posts. Their own answers
  // arrive in the next step, so the events are taken from a second Frame().
  Frame();
  EXPECT_EQ(Console(),
            "found leaderboard: Times\n"
            "Sending queued LB post: Times, 30 \n"
            "Sending queued LB post: Times, 20 \n"
            "Sending queued LB post: Times, 10 \n");
  // The forced post that had to wait keeps its method.
  EXPECT_EQ(Calls("Upload"), (std::vector<std::string>{"UploadLeaderboardScore Times 2 30",
                                                       "UploadLeaderboardScore Times 1 20",
                                                       "UploadLeaderboardScore Times 1 10"}));
  auto events = OfType(Frame(), "leaderboard_upload");
  ASSERT_EQ(events.size(), 3u);
  // The events follow the order of sending, so the first one belongs to the last post made.
  EXPECT_EQ(Num(events[0], "post_id"), c);
  EXPECT_EQ(Num(events[0], "score"), 30);
  EXPECT_EQ(Str(events[0], "lb_name"), "Times");
  EXPECT_EQ(Num(events[0], "success"), 1);
  EXPECT_EQ(Num(events[0], "updated"), 1);
  EXPECT_EQ(Num(events[2], "post_id"), a);

  // The board is known now: sent at once, forced or not.
  S().log.clear();
  CallValue("steam_upload_score_ext", {Text("Times"), Num(5), Num(1)});
  CallValue("steam_upload_score", {Text("Times"), Num(6)});
  EXPECT_EQ(Calls("Upload"), (std::vector<std::string>{"UploadLeaderboardScore Times 2 5",
                                                       "UploadLeaderboardScore Times 1 6"}));
  EXPECT_TRUE(Calls("Find").empty());
}

TEST_F(SteamLeaderboards, ScoreDetailsComeFromTheBufferUpToItsPosition) {
  storedouble::AddBoard("B");
  // Makes the board known first. The uploads below are then sent at once and appear in the log in
  // the order of the calls.
  CallValue("steam_upload_score", {Text("B"), Num(1)});
  Frame();
  S().log.clear();
  Console();
  // Twice the 256 bytes that an upload can carry, so that a position beyond the limit can be set.
  int32_t small = Buffer_Create(512, buffer_fixed, 1);
  IBuffer* buffer = Buffer_Get(small);
  for (int i = 0; i < 512; i++) buffer->Data()[i] = uint8_t(i + 1);
  // The position decides how many bytes are sent, whatever the size of the buffer. Ten bytes need
  // three 32-bit words, and the low byte comes first: 01 02 03 04 becomes 04030201.
  buffer->SetPosition(10);
  CallValue("steam_upload_score_buffer", {Text("B"), Num(7), Num(small)});
  // 300 bytes are cut to 256, which makes 64 words. The cut is reported on the console and the
  // score is still sent.
  buffer->SetPosition(300);
  CallValue("steam_upload_score_buffer_ext", {Text("B"), Num(8), Num(small), Num(0)});
  // At position 0 there are no bytes to send, so the score goes out without details and without a
  // message.
  buffer->SetPosition(0);
  CallValue("steam_upload_score_buffer", {Text("B"), Num(9), Num(small)});
  // A missing buffer is reported, but the score is not lost: it is sent without details.
  CallValue("steam_upload_score_buffer", {Text("B"), Num(10), Num(small + 1000)});
  auto uploads = Calls("Upload");
  ASSERT_EQ(uploads.size(), 4u);
  // Bytes 1..10 as three words, the last holding bytes 9 and 10 and two zeros.
  EXPECT_EQ(uploads[0], "UploadLeaderboardScore B 1 7 04030201 08070605 00000a09");
  // The text without details has 3 spaces, and each detail adds one more, so 67 spaces mean 64
  // details.
  EXPECT_EQ(std::count(uploads[1].begin(), uploads[1].end(), ' '), 3 + 64) << "64 details";
  EXPECT_EQ(uploads[2], "UploadLeaderboardScore B 1 9");
  EXPECT_EQ(uploads[3], "UploadLeaderboardScore B 1 10");
  EXPECT_EQ(Console(),
            "steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 bytes\n"
            "buffer index " +
                std::to_string(small + 1000) + " does not exist - no data will be uploaded\n");
  Buffer_Delete(small);
}

TEST_F(SteamLeaderboards, DownloadsGiveTheRequestIdAtOnceAndTheEntriesAsJson) {
  storedouble::Board& board = storedouble::AddBoard("Speed");
  // The names hold a quote, a line break and a backslash, characters that must be escaped inside
  // JSON strings.
  S().names = {{11, "Ann \"the\" Ace\n"}, {12, "Bob\\"}};
  // An entry starts with the user, the rank, the score and the number of details. The first has
  // two details and the second none.
  board.entries = {{11, 1, 900, 2, 0}, {12, 2, 800, 0, 0}};
  // Runs parallel to the entries by index, so both lists must have the same length.
  board.details = {{0x01020304, 0x05060708}, {}};
  S().log.clear();
  // The call only queues the download, since the board is not known yet, but the request id is
  // already valid.
  double id = CallValue("steam_download_scores_around_user", {Text("Speed"), Num(-4), Num(5)}).real;
  EXPECT_GE(id, 0);
  Console();
  Frame();  // the board is found; the queued download goes out
  EXPECT_EQ(Calls("Download"), (std::vector<std::string>{"DownloadLeaderboardEntries Speed 1 -4 5"}));
  EXPECT_EQ(Console(),
            "found leaderboard: Speed\n"
            "Sending queued LB get: Speed, " +
                std::to_string(int(id)) + ", 1, -4, 5 \n");
  auto events = OfType(Frame(), "leaderboard_download");
  EXPECT_EQ(Console(), "got scores for lb:Speed 2 entries\n");
  ASSERT_EQ(events.size(), 1u);
  const StoreEvent& e = events[0];
  EXPECT_EQ(Num(e, "id"), id);
  EXPECT_EQ(Num(e, "status"), 0);
  EXPECT_EQ(Str(e, "lb_name"), "Speed");
  EXPECT_EQ(Num(e, "num_entries"), 2);
  // The details are written as base64 of their bytes, low byte first: 0x01020304 goes in as 04 03
  // 02 01. An entry without details has no "data" field at all, and no comma follows the last
  // entry.
  EXPECT_EQ(
      Str(e, "entries"),
      "{\n\"entries\": [\n"
      "{ \"name\":\"Ann \\\"the\\\" Ace\\n\" , \"score\":900 , \"rank\":1, \"data\":\"BAMCAQgHBgU=\" },\n"
      "{ \"name\":\"Bob\\\\\" , \"score\":800 , \"rank\":2 }\n"
      "]}");

  // A known board: sent at once with its kind and range; more than 100 entries give 100.
  S().boards[0].entries.assign(250, {13, 5, 1, 0, 0});
  S().boards[0].details.assign(250, {});
  S().log.clear();
  double global = CallValue("steam_download_scores", {Text("Speed"), Num(1), Num(250)}).real;
  double friends = CallValue("steam_download_friends_scores", {Text("Speed")}).real;
  EXPECT_NE(global, friends);
  // The second value is the kind of download: 0 for the global list and 2 for friends, which needs
  // no range and sends 0 0. Above, 1 was the list around the user. The request keeps its upper end
  // of 250; the limit of 100 shows in the answer.
  EXPECT_EQ(Calls("Download"), (std::vector<std::string>{"DownloadLeaderboardEntries Speed 0 1 250",
                                                         "DownloadLeaderboardEntries Speed 2 0 0"}));
  events = OfType(Frame(), "leaderboard_download");
  ASSERT_EQ(events.size(), 2u);
  // Both answered in one frame: the newer request is at the head of the list, so it comes first.
  EXPECT_EQ(Num(events[0], "id"), friends);
  EXPECT_EQ(Num(events[1], "id"), global);
  EXPECT_EQ(Num(events[1], "num_entries"), 100);

  // No entries: the opening then the closing.
  S().boards[0].entries.clear();
  CallValue("steam_download_scores", {Text("Speed"), Num(1), Num(10)});
  events = OfType(Frame(), "leaderboard_download");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Str(events[0], "entries"), "{\n\"entries\": [\n]}");
}

TEST_F(SteamLeaderboards, ABoardThatDoesNotExistFailsItsWaitingRequests) {
  double download = CallValue("steam_download_scores", {Text("Nope"), Num(1), Num(10)}).real;
  CallValue("steam_upload_score", {Text("Nope"), Num(3)});
  Console();
  // One step is enough here: the find is answered with "no such board", which is final and not
  // retried.
  auto events = Frame();
  EXPECT_EQ(Console(), "Failed to find leaderboard \"Nope\"\n");
  ASSERT_EQ(events.size(), 1u) << "the post vanishes";
  EXPECT_EQ(Str(events[0], "event_type"), "leaderboard_download");
  EXPECT_EQ(Num(events[0], "id"), download);
  EXPECT_EQ(Num(events[0], "status"), -1);
  // On a failure the id and the status carry the information. The name, the count and the entries
  // all read as the number 0, so the game has to look at the status first.
  EXPECT_EQ(Num(events[0], "lb_name"), 0);
  EXPECT_EQ(Num(events[0], "num_entries"), 0);
  EXPECT_EQ(Num(events[0], "entries"), 0);
  // The record went with it: a later request looks again.
  S().log.clear();
  CallValue("steam_upload_score", {Text("Nope"), Num(3)});
  EXPECT_EQ(Calls("Find").size(), 1u);
}

TEST_F(SteamLeaderboards, AFindFailingInTransportIsRetriedAFewTimesThenDropped) {
  // More failures than the test can use up, so the find cannot succeed by a late retry.
  S().ioFailures = 100;
  storedouble::AddBoard("Flaky");
  double download = CallValue("steam_download_scores", {Text("Flaky"), Num(1), Num(10)}).real;
  Console();
  std::vector<StoreEvent> events;
  // Stops at the first step that gives an event, so events holds the failure and is not
  // overwritten by an empty later step.
  for (int i = 0; i < 6 && events.empty(); i++) events = Frame();
  // Three failures are retried and the fourth gives up, which makes the four find requests counted
  // below.
  EXPECT_EQ(Console(),
            "IO Error finding leaderboard \"Flaky\" - retrying\n"
            "IO Error finding leaderboard \"Flaky\" - retrying\n"
            "IO Error finding leaderboard \"Flaky\" - retrying\n"
            "Failed to find leaderboard \"Flaky\"\n");
  EXPECT_EQ(Calls("FindLeaderboard").size(), 4u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Num(events[0], "id"), download);
  EXPECT_EQ(Num(events[0], "status"), -1);

  // A find that gives no call handle at all ends the same way instead of waiting for ever.
  S().ioFailures = 0;
  // Requests now return handle 0. A call result armed with 0 reports a transport failure at the
  // next step, so the find runs through the same retries and ends within the six steps.
  S().zeroHandles = 100;
  CallValue("steam_upload_score", {Text("Flaky"), Num(1)});
  for (int i = 0; i < 6; i++) Frame();
  EXPECT_NE(Console().find("Failed to find leaderboard \"Flaky\"\n"), std::string::npos);
}

// Once the board is known, an upload or a download that fails in transport is said on the release
// console and still answers the game: an upload that neither succeeded nor updated, a download with
// status -1.
TEST_F(SteamLeaderboards, AnUploadOrADownloadFailingInTransportAnswersAsFailed) {
  storedouble::AddBoard("Lost");
  CallValue("steam_upload_score", {Text("Lost"), Num(1)});
  // The first step finds the board and sends the post, the second delivers its answer. The
  // failures set below then hit the upload and the download, not the find.
  Frame();
  Frame();
  Console();
  // One failure for the upload and one for the download.
  S().ioFailures = 2;
  double post = CallValue("steam_upload_score", {Text("Lost"), Num(42)}).real;
  double download = CallValue("steam_download_scores", {Text("Lost"), Num(1), Num(10)}).real;
  std::vector<StoreEvent> events = Frame();
  EXPECT_EQ(Console(),
            "IO Error uploading score 42 to \"Lost\"\n"
            "Download leaderboard scores: IO Failure\n");
  auto uploads = OfType(events, "leaderboard_upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(Num(uploads[0], "post_id"), post);
  // The answer of a failed upload must not be read as a result, so both flags are 0, yet the game
  // still gets its event.
  EXPECT_EQ(Num(uploads[0], "success"), 0);
  EXPECT_EQ(Num(uploads[0], "updated"), 0);
  auto downloads = OfType(events, "leaderboard_download");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(Num(downloads[0], "id"), download);
  EXPECT_EQ(Num(downloads[0], "status"), -1);
}

// Each answer to a post is said on the release console: the kept score replaced, kept, or the post
// refused by the store.
TEST_F(SteamLeaderboards, EachUploadAnswerIsSaidOnTheConsole) {
  storedouble::AddBoard("Best");
  // The score the board keeps from here on. 40 is then no improvement, while 70 is.
  CallValue("steam_upload_score", {Text("Best"), Num(50)});
  Frame();
  Frame();
  Console();
  CallValue("steam_upload_score", {Text("Best"), Num(40)});
  // Set between the calls, after 40 was sent, so that the single refusal falls on the 60.
  S().refusedUploads = 1;
  CallValue("steam_upload_score", {Text("Best"), Num(60)});
  CallValue("steam_upload_score", {Text("Best"), Num(70)});
  auto uploads = OfType(Frame(), "leaderboard_upload");
  EXPECT_EQ(Console(),
            "uploaded score 40 to lb Best - score was not updated\n"
            "Failed to upload score 60 to \"Best\"\n"
            "uploaded score 70 to lb Best - score was updated\n");
  ASSERT_EQ(uploads.size(), 3u);
  // In the order of the calls, because posts to a known board are sent at once and do not pass
  // through the queue that is sent newest first. "success" says the store took the post, "updated"
  // that it replaced the kept score.
  struct Want {
    double score, success, updated;
  } want[] = {{40, 1, 0}, {60, 0, 0}, {70, 1, 1}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(Num(uploads[i], "score"), want[i].score);
    EXPECT_EQ(Num(uploads[i], "success"), want[i].success) << want[i].score;
    EXPECT_EQ(Num(uploads[i], "updated"), want[i].updated) << want[i].score;
  }
}

// The game's requests went (the game ended) before the store answered a download: the answer is said
// and dropped.
TEST_F(SteamLeaderboards, ADownloadAnsweredAfterItsRequestWentIsDropped) {
  storedouble::AddBoard("Gone");
  CallValue("steam_upload_score", {Text("Gone"), Num(1)});
  Frame();
  Frame();
  // Holds the answer back, so that the download is still on its way when the game's requests are
  // freed. The board is already known, so the request has really been sent and is not waiting in
  // the queue.
  S().holdAnswers = true;
  CallValue("steam_download_scores", {Text("Gone"), Num(1), Num(10)});
  AsyncRequest_FreeAll();
  S().holdAnswers = false;
  // The next step delivers the answer. It names a request that is gone, so it must not produce an
  // event.
  storedouble::ReleaseAnswers();
  Console();
  EXPECT_TRUE(OfType(Frame(), "leaderboard_download").empty());
  EXPECT_EQ(Console(), "ERROR: failed to identify context for leaderboard download result\n");
}

// A plain find and a find-or-create of one board, both failing in transport: the plain one gives up
// first and takes the board's record with it, so the other's last answer finds no record to act on.
TEST_F(SteamLeaderboards, AFindAnsweredAfterItsBoardWasDroppedIsSaid) {
  // Each of the two finds is tried four times, so eight failures cover both completely.
  S().ioFailures = 8;
  CallValue("steam_upload_score", {Text("Twice"), Num(1)});
  // A find-or-create is a request of its own even though a plain find of the same board is under
  // way. Both now retry side by side on one board record.
  CallValue("steam_create_leaderboard", {Text("Twice"), Num(2), Num(1)});
  Console();
  // The first four steps bring the failures, and the other two show that nothing more is said.
  for (int i = 0; i < 6; i++) Frame();
  std::string retry = "IO Error finding leaderboard \"Twice\" - retrying\n";
  std::string retries;
  // Three retries for each of the two finds.
  for (int i = 0; i < 6; i++) retries += retry;
  EXPECT_EQ(Console(), retries +
                           "Failed to find leaderboard \"Twice\"\n"
                           "ERROR: failed to find entry for leaderboard: Twice\n");
}

TEST_F(SteamLeaderboards, CreatingABoardAndNotBeingLoggedOn) {
  S().log.clear();
  CallValue("steam_upload_score", {Text("New"), Num(1)});  // a plain find
  EXPECT_EQ(CallValue("steam_create_leaderboard", {Text("New"), Num(2), Num(1)}).real, 1);
  EXPECT_EQ(CallValue("steam_create_leaderboard", {Text("New"), Num(2), Num(1)}).real, 1);
  // The create call starts its own request beside the plain find. The second create joins the one
  // under way: it answers 1 but sends nothing.
  EXPECT_EQ(Calls("Find"),
            (std::vector<std::string>{"FindLeaderboard New", "FindOrCreateLeaderboard New 2 1"}));
  Frame();
  // The waiting score goes out exactly once, although two finds of the board were under way.
  EXPECT_EQ(Calls("Upload"), (std::vector<std::string>{"UploadLeaderboardScore New 1 1"}));

  S().loggedOn = false;
  Console();
  // The create call answers 0 when refused. The upload and the download return ids, for which 0
  // can be valid, and so they answer -1.
  EXPECT_EQ(CallValue("steam_create_leaderboard", {Text("X"), Num(0), Num(0)}).real, 0);
  EXPECT_EQ(CallValue("steam_upload_score", {Text("X"), Num(1)}).real, -1);
  EXPECT_EQ(CallValue("steam_download_friends_scores", {Text("X")}).real, -1);
  EXPECT_EQ(Console(),
            "Create leaderboard failed: must be logged on\n"
            "Upload score failed: must be logged on\n"
            "Download scores failed: must be logged on\n");
}

}  // namespace
