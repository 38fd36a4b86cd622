// HTTP built-ins against a small server of the test's own on 127.0.0.1 (an ephemeral port), and
// the JSON built-ins: wrapping rules, null members, nested map and list marks, damaged text.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/http/http_client.h"
#include "core/function_table.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "ds/ds_list.h"
#include "ds/ds_map.h"
#include "ds/ds_nested.h"
#include "ds/json_convert.h"
#include "world/builtin_variables_services.h"
#include "world/room.h"
#include "lib/buffer_table.h"
#include "lib/byte_buffer.h"
#include "lib/http_builtins.h"
#include "lib/json_builtins.h"
#include "lib/save_area.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/sprite_runtime.h"
#include "app/event_passes.h"
#include "tests/lib/async_map.h"
#include "tests/lib/json_describe.h"
#include "tests/lib/lib_test_game.h"
#include "tests/support/builtin_call.h"
#include "tests/support/console_capture.h"

namespace {

using asyncmap::Call;
using asyncmap::MapText;
using asyncmap::MapValue;
using asyncmap::Number;

// A 3 x 2 picture of opaque red.
const uint8_t kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                        0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                        0x00, 0x00, 0x00, 0x9d, 0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44,
                        0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x86, 0x19, 0x90,
                        0x39, 0x00, 0x9b, 0x7e, 0x0b, 0xf5, 0x72, 0xb0, 0xb9, 0x3c, 0x00, 0x00, 0x00,
                        0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A listening socket on a free port of 127.0.0.1.
int ListenOnLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the braces, which makes bind pick a free one; the getsockname call
  // further down is what tells which port that was. With a fixed number, two test runs at once
  // could collide.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Listening starts before the caller has a thread to accept, so a client that connects early
  // waits in this queue of 16 instead of being refused.
  listen(fd, 16);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// One request per connection; every socket wait is bounded so a stuck client cannot hang the test.
class LoopbackServer {
 public:
  // The socket is already listening and port_ is filled in when the thread starts, so Url can be
  // used as soon as the constructor returns. The members' initial values are set before this body
  // runs, so the thread reads stop_ as false. The thread holds this object's address, so the
  // server must stay where it was built.
  LoopbackServer() {
    fd_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: stop_ first, then the join, then the close. Serve looks at stop_ at least
  // between its 50 ms polls, and the "/slow" wait looks at it too, so the join is short; closing
  // the descriptor earlier would pull it from under a thread that still polls it.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // "/slow" sends half its body, then waits for this (at most 10 s) before the rest.
  std::atomic<bool> release{false};

 private:
  // Connections are answered one after another on the one thread. While "/slow" holds its answer
  // back, later clients wait in the listen queue, so a test should not expect a second answer
  // before it sets release.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout (0) and an error (-1) both go back to the loop's test of stop_. A plain blocking
      // accept would leave the destructor's join waiting for a client that may not come.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // After five seconds without data recv gives up with -1, and ReadRequest then returns what
      // it has so far.
      timeval tv{5, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      Answer(c, ReadRequest(c));
      close(c);
    }
  }
  // Collects bytes until the blank line that ends the headers, then until the announced body is
  // there too. For a header block whose blank line starts at index 80 and "Content-Length: 4",
  // want is 80 + 4 + 4 = 88. A peer that closes, a receive timeout or 1 MiB of input ends the
  // reading early. The header name is matched in exactly this spelling.
  static std::string ReadRequest(int c) {
    std::string in;
    char b[4096];
    // npos stands for "the headers are not complete yet"; once want has a value it is not worked
    // out again on later rounds.
    size_t want = std::string::npos;
    while (in.size() < (1 << 20)) {
      size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos && want == std::string::npos) {
        // The match must lie before the blank line, or the same words inside a body would be taken
        // for the header. The 16 skipped below is the length of the name with its colon and space,
        // and stoul stops at the line's end.
        size_t at = in.find("Content-Length: ");
        want = end + 4 + (at != std::string::npos && at < end ? std::stoul(in.substr(at + 16)) : 0);
      }
      if (want != std::string::npos && in.size() >= want) break;
      ssize_t n = recv(c, b, sizeof b, 0);
      if (n <= 0) break;
      in.append(b, size_t(n));
    }
    return in;
  }
  // Looking for the line break, the name and the colon together keeps a longer name that merely
  // ends in this one from matching. For "X-Test" the match is 2 + 6 + 2 = 10 characters, which is
  // strlen + 4, so the value starts right after it. A header that was not sent reads as "none",
  // which the tests compare against.
  static std::string Header(const std::string& request, const char* name) {
    size_t at = request.find(std::string("\r\n") + name + ": ");
    if (at == std::string::npos) return "none";
    at += strlen(name) + 4;
    return request.substr(at, request.find("\r\n", at) - at);
  }
  // Splits the request line at its first two spaces, so "PUT /echo HTTP/1.1" gives the method
  // "PUT" and the path "/echo", and takes what follows the blank line as the body. A path with no
  // branch of its own is answered with 200 and an empty body.
  void Answer(int c, const std::string& request) {
    std::string method = request.substr(0, request.find(' '));
    size_t p = request.find(' ') + 1;
    std::string path = request.substr(p, request.find(' ', p) - p);
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    int status = 200;
    std::string out, extra;
    if (path == "/hello") {
      out = "hello";
      // The name is sent twice with different values, so a client that kept the last line or
      // joined the two would deliver something other than "first".
      extra = "X-Kind: first\r\nX-Kind: second\r\n";
    } else if (path == "/missing") {
      status = 404;
      out = "nope";
    } else if (path == "/big") {
      // Five times the 1000-byte limit the Http fixture sets, so the transfer is cut by the client
      // and not by the server.
      out.assign(5000, 'a');
    } else if (path == "/echo") {
      // Echoes what arrived on the wire: method, body and two headers. X-Evil can appear here only
      // if a line break inside another header's value got through as a header line of its own.
      out = method + " " + body + "|" + Header(request, "X-Test") + "|" + Header(request, "X-Evil");
    } else if (path == "/method") {
      out = method + " " + body + "|" + Header(request, "Content-Type");
    } else if (path == "/image.png") {
      out.assign(reinterpret_cast<const char*>(kPng), sizeof kPng);
    } else if (path == "/junk.png") {
      out = "not an image";
    } else if (path == "/slow") {
      // Eight bytes are announced but five ("first") leave with the headers, so the client stays
      // at 5 of 8 until "end" brings the missing three. Headers and first half go out in one send,
      // which is why the progress test can expect exactly 5.
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nfirst";
      send(c, head.data(), head.size(), MSG_NOSIGNAL);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!release && !stop_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      send(c, "end", 3, MSG_NOSIGNAL);
      // The answer has been written by hand above; falling through would send a second set of
      // headers on the same connection.
      return;
    }  // "/empty": no body
    std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                        "\r\nContent-Length: " + std::to_string(out.size()) + "\r\n" + extra +
                        "Connection: close\r\n\r\n" + out;
    // A client may have hung up already, as it can when a body passes its size limit. Without
    // MSG_NOSIGNAL the write would then raise SIGPIPE and end the whole test program.
    send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  // Atomic because the destructor sets it on the test's thread while Serve reads it on its own.
  // The descriptor and the port need no such care: they are written before the thread starts and
  // read-only until it is joined.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What one finished request's event held, copied out while the event runs so that a test can check
// it once the pass is over.
struct Delivered {
  double id, status, httpStatus;
  std::string result, kind;
};
// Finished requests in the order they were delivered. That need not be the order they were started
// in, so tests with several requests find theirs by id.
std::vector<Delivered> g_events;
struct Progress {
  double id, contentLength, sizeDownloaded;
};
// Kept apart from g_events so that Await, which counts finished requests, is not misled by
// progress events.
std::vector<Progress> g_progress;

// Put in place as the fixture's asynchronous hook; it reads the map whose index asyncLoad holds.
// Status 1 marks a transfer still under way and goes to g_progress, while other values are an end:
// 0 for success, -1 for failure.
void RecordHttp() {
  int32_t m = g_BuiltinSeam.asyncLoad;
  if (Number(m, "status") == 1) {
    g_progress.push_back({Number(m, "id"), Number(m, "contentLength"), Number(m, "sizeDownloaded")});
    return;
  }
  // The result is text for an ordinary request but a number, the byte count, when the response
  // went into a buffer. Both are stored as text, the number without decimals, so a five-byte
  // download reads "5". The response headers are a map of their own, reached through the index in
  // response_headers.
  g_events.push_back({Number(m, "id"), Number(m, "status"), Number(m, "http_status"),
                      (MapValue(m, "result") && (MapValue(m, "result")->kind & VALUE_KIND_MASK) == VALUE_REAL)
                          ? std::to_string(int64_t(Number(m, "result")))
                          : MapText(m, "result"),
                      MapText(int32_t(Number(m, "response_headers")), "X-Kind")});
}

// An address on a loopback port that refuses: bound, then closed.
std::string RefusedUrl() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  // The port has to be read while the socket is still open. The socket was never set to listen,
  // and after the close nothing holds the port, so a connection to it is refused at once.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/hello";
}

// A peer that answers every connection with the same bytes (after reading the request), then closes.
class CannedServer {
 public:
  // The reply is sent as it stands, with no status line or length added, which is what lets a test
  // play a peer that breaks the protocol. The reply is stored before the thread starts, so the
  // thread can read it without a lock.
  explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        char b[4096];
        std::string in;
        pollfd q{c, POLLIN, 0};
        // The request is read up to its blank line before the answer goes out. Closing a socket
        // with unread input resets the connection, and the client might then see the reset instead
        // of the reply under test. The wait ends after two seconds without data.
        while (in.find("\r\n\r\n") == std::string::npos && poll(&q, 1, 2000) > 0) {
          ssize_t r = recv(c, b, sizeof b, 0);
          if (r <= 0) break;
          in.append(b, size_t(r));
        }
        // With an empty reply nothing is sent and the close alone is the answer: a peer that hangs
        // up without a word.
        send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(c);
      }
    });
  }
  // Same order as in LoopbackServer: the thread must have ended before its descriptor is closed.
  ~CannedServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Callable from every test in any order. One name stands for each group: if http_get or
// json_decode is already in the function table, its whole group is taken as registered and is not
// added again.
void RegisterOnce() {
  LibTestGame_Load();
  int32_t index = -1;
  if (!Function_Find("http_get", &index)) RegisterHttpFunctions();
  if (!Function_Find("json_decode", &index)) RegisterJsonFunctions();
}

// Gives each test a fresh server, a room with one instance, empty records and small limits. Tests
// start requests through Call, and run ProcessAsyncQueue, mostly by way of Await, to have the
// results delivered to RecordHttp.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    CRoom* room = LibTestGame_NewRoom();
    LibTestGame_AddInstance(room, O_LONE);
    LibTestGame_AsyncHook() = RecordHttp;
    g_events.clear();
    g_progress.clear();
    // The first number is the body limit in bytes: "/big" with its 5000 is over it, while the
    // fixture's other answers, the picture included, fit well within it.
    Http_SetLimits(1000, 5, 10);
  }
  // The requests and the worker go first, while the hook is still in place. The hook and the
  // limits outlive the fixture, so they are reset here, the size limit to 64 MiB, or the next test
  // in the program would inherit them.
  void TearDown() override {
    AsyncRequest_FreeAll();
    Http_Shutdown();
    LibTestGame_AsyncHook() = nullptr;
    Http_SetLimits(64ll << 20, 10, 120);
  }
  // Runs the frame's asynchronous pass until count results arrived (at most 20 s).
  void Await(size_t count) {
    // The count is the total in g_events since it was last cleared, not the number of new
    // arrivals, and it must be met exactly: one result too many fails as well. Results appear only
    // inside ProcessAsyncQueue, so sleeping alone would not bring them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_events.size() < count && std::chrono::steady_clock::now() < deadline) {
      ProcessAsyncQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(g_events.size(), count);
  }
  // As a member it is destroyed after TearDown has run, so the client is shut down before the
  // server it may still be talking to goes away.
  LoopbackServer server;
};

TEST_F(Http, GetDeliversStatusResultAndHeadersForEachOutcome) {
  std::string refused = RefusedUrl();

  // The two statuses answer different questions. A 404 with a body is a finished transfer, so its
  // status is 0; an empty body is -1 although the server said 200; and a body over the limit is -1
  // with the 200 kept. With no connection there is no server status at all, hence 0.
  struct Case {
    std::string url;
    double status, httpStatus;
    const char* result;
    const char* kind;  // the first X-Kind header line keeps its value
  } cases[] = {
      {server.Url("/hello"), 0, 200, "hello", "first"},
      {server.Url("/missing"), 0, 404, "nope", "<absent>"},
      {server.Url("/empty"), -1, 200, "", "<absent>"},
      {server.Url("/big"), -1, 200, "", "<absent>"},  // above the size limit: nothing kept
      {refused, -1, 0, "", "<absent>"},
  };
  std::vector<double> ids;
  for (const Case& c : cases) ids.push_back(Call("http_get", {Text(c.url)}));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << "ids rise one by one";
  Await(std::size(cases));
  for (const Case& c : cases) {
    // The case's distance from the start of the table is also its position in ids, since both were
    // filled in the same order.
    double id = ids[size_t(&c - cases)];
    const Delivered* d = nullptr;
    // Looked up by id because the five transfers may finish in another order than they were
    // started.
    for (const Delivered& e : g_events)
      if (e.id == id) d = &e;
    ASSERT_NE(d, nullptr) << c.url;
    EXPECT_EQ(d->status, c.status) << c.url;
    EXPECT_EQ(d->httpStatus, c.httpStatus) << c.url;
    EXPECT_EQ(d->result, c.result) << c.url;
    EXPECT_EQ(d->kind, c.kind) << c.url;
  }
  EXPECT_EQ(Http_PendingCount(), 0);
}

// The server holds the second half back until release is set, so each pass in between finds the
// transfer in the same state. Three equal events show that progress is reported per pass and not
// per arriving piece.
TEST_F(Http, ProgressIsReportedEveryFrameWhileTheBodyArrives) {
  double id = Call("http_get", {Text(server.Url("/slow"))});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_progress.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    ProcessAsyncQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(g_progress.size(), 3u) << "one progress event per frame while the body arrives";
  for (const Progress& p : g_progress) {
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.contentLength, 8);
    EXPECT_EQ(p.sizeDownloaded, 5);
  }
  // With three bytes outstanding the request cannot have ended; an entry here would mean a partial
  // body was delivered as a result.
  EXPECT_TRUE(g_events.empty());
  server.release = true;
  Await(1);
  EXPECT_EQ(g_events[0].id, id);
  EXPECT_EQ(g_events[0].result, "firstend");
}

// Starts one download that succeeds, two that fail onto a file that already exists, and two calls
// that are turned down before they start.
TEST_F(Http, GetFileWritesIntoTheSaveAreaAndAFailureKeepsTheOldFile) {
  std::string root = std::string(getenv("TEST_TMPDIR") ? getenv("TEST_TMPDIR") : "/tmp") + "/http_get_file/";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "save");
  std::filesystem::create_directories(root + "data");
  // The folders are a setting of the whole process; the call with null pointers at the end of the
  // test puts it back for the tests after this one.
  LoadSave_SetFoldersForTest((root + "save/").c_str(), (root + "data/").c_str());
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  std::string kept = root + "save/kept.txt";
  std::ofstream(kept) << "old";

  std::string refused = RefusedUrl();

  // The folder "sub" was not created above, so this also needs the download to make the folders in
  // its path.
  double got = Call("http_get_file", {Text(server.Url("/hello")), Text("sub/got.txt")});
  double failed = Call("http_get_file", {Text(refused), Text("kept.txt")});
  double tooBig = Call("http_get_file", {Text(server.Url("/big")), Text("kept.txt")});
  EXPECT_EQ(Call("http_get_file", {Text(server.Url("/hello")), Text("/etc/kq_outside.txt")}), -1)
      << "refused name";
  EXPECT_EQ(Call("http_get_file", {Text("ftp://127.0.0.1/"), Text("x.txt")}), -1);
  // Three, not five: the two calls that answered -1 started no request and deliver no event.
  Await(3);
  for (const Delivered& e : g_events) {
    if (e.id == got) {
      EXPECT_EQ(e.status, 0);
      EXPECT_EQ(e.result, root + "save/sub/got.txt") << "the full save path";
    } else {
      // Both failures name the same target, so either id is accepted and both must report the path
      // of kept.txt.
      EXPECT_TRUE(e.id == failed || e.id == tooBig);
      EXPECT_EQ(e.status, -1);
      EXPECT_EQ(e.result, kept);
    }
  }
  EXPECT_EQ(read(root + "save/sub/got.txt"), "hello");
  EXPECT_EQ(read(kept), "old");
  LoadSave_SetFoldersForTest(nullptr, nullptr);
}

// Adding from a web address answers with an index at once and leaves the asset empty; the picture
// is filled in by a later asynchronous pass. The test looks at the assets before and after that
// pass, then does the same with replacing.
TEST_F(Http, SpritesAndBackgroundsFromWebAddressesArriveWithTheirEvent) {
  auto awaitAll = [] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the number of pending downloads to fall to zero rather than for entries in
    // g_events, since what matters here is the state of the assets afterwards.
    while (Http_PendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
      ProcessAsyncQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Http_PendingCount(), 0);
  };
  int32_t sprite = Sprite_Add(server.Url("/image.png").c_str(), 1, false, false, false, true, 0, 0);
  int32_t junk = Sprite_Add(server.Url("/junk.png").c_str(), 1, false, false, false, true, 0, 0);
  int32_t background = Background_Add(server.Url("/image.png").c_str(), false, false, true);
  ASSERT_GE(sprite, 0);
  ASSERT_GE(junk, 0);
  ASSERT_GE(background, 0);
  EXPECT_EQ(Sprite_Data(sprite)->frameCount, 0) << "empty until the download arrives";
  EXPECT_EQ(Background_Data(background)->GetWidth(), 0);
  {
    CaptureRelease console;
    awaitAll();
    EXPECT_NE(console.Text().find("Failed to decode data in Sprite_Add " + server.Url("/junk.png") + "\n"),
              std::string::npos)
        << console.Text();
  }
  EXPECT_EQ(Sprite_Data(sprite)->frameCount, 1);
  EXPECT_EQ(Sprite_Data(sprite)->width, 3);
  EXPECT_EQ(Sprite_Data(sprite)->height, 2);
  EXPECT_EQ(Sprite_Data(junk)->frameCount, 0) << "data that does not decode leaves the sprite empty";
  EXPECT_EQ(Background_Data(background)->GetWidth(), 3);

  // Replacing answers false at once; a failed download (404) leaves the old picture.
  EXPECT_FALSE(Sprite_Replace(junk, server.Url("/image.png").c_str(), 1, false, false, false, true, 0, 0));
  EXPECT_FALSE(Background_Replace(background, server.Url("/missing").c_str(), false, false, true));
  awaitAll();
  // The sprite that stayed empty after the undecodable download now has the 3-pixel-wide picture,
  // while the background still has the one from its first download.
  EXPECT_EQ(Sprite_Data(junk)->width, 3);
  EXPECT_EQ(Background_Data(background)->GetWidth(), 3);
  EXPECT_EQ(Sprite_Add("ftp://127.0.0.1/x.png", 1, false, false, false, true, 0, 0), -1);
  // No game shuts down here to free the table the added background made.
  Background_Clear();
}

TEST(HttpAddress, Port443IsFetchedOverTls) {
  // Only the port of the host part counts: 4430 merely starts with the digits and "/443" is a
  // path, so both stay on http. The rest of the address, with user, password and the ":443"
  // itself, is carried over unchanged.
  struct Case {
    const char* url;
    const char* fetched;
  } cases[] = {
      {"http://example.test:443/a", "https://example.test:443/a"},
      {"http://user:pw@example.test:443/", "https://user:pw@example.test:443/"},
      {"http://example.test/a", "http://example.test/a"},
      {"http://example.test:4430/a", "http://example.test:4430/a"},
      {"http://example.test/443", "http://example.test/443"},
      {"https://example.test:443/a", "https://example.test:443/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Http_EffectiveUrl(c.url), c.fetched) << c.url;
}

// A request that gets no worker thread is logged at once, for a script's download and for a native
// one alike, as the operation and the system's reason; it still ends as a failure, and nothing more
// is logged when it is delivered.
TEST_F(Http, ATransferWithoutAWorkerThreadIsLoggedAtOnceAndStillEnds) {
  // Static because the native callback below captures nothing and so has no other way to report
  // back; it keeps its value between the two cases and is therefore reset in the loop.
  static bool nativeFailed = false;
  struct Case {
    const char* name;
    bool script;
  };
  for (const Case& c : {Case{"http_get", true}, Case{"LoadSave_HttpGet", false}}) {
    SCOPED_TRACE(c.name);
    g_events.clear();
    nativeFailed = false;
    Http_Shutdown();  // no worker running
    // Throws what std::thread itself throws when the system has no thread to give. The shutdown
    // just before is needed for this to be reached: a worker left running would simply take the
    // request.
    Http_SetWorkerStarterForTest([](void (*)()) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    CaptureConsole console;
    tagIConsole* kept = ReleaseConsole;
    ReleaseConsole = &console;
    double id = -1;
    if (c.script) {
      id = Call("http_get", {Text(server.Url("/hello"))});
    } else {
      id = LoadSave_HttpGet(
          server.Url("/hello").c_str(),
          [](const HttpDownload& d, void*, int32_t*) {
            nativeFailed = d.failed;
            return 0;
          },
          nullptr, nullptr);
    }
    // The replacement is removed before the log is compared and before the first pass runs, so the
    // text checked below can come only from the moment the request was made.
    Http_SetWorkerStarterForTest(nullptr);
    // The wording is taken from the same error code, so the test does not depend on how the
    // platform phrases it.
    const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    EXPECT_EQ(console.text, "Create Http Thread: " + reason + "\n");
    if (c.script) {
      Await(1);
      EXPECT_EQ(g_events[0].id, id);
      EXPECT_EQ(g_events[0].status, -1);
      EXPECT_EQ(g_events[0].httpStatus, 0);
    } else {
      // No pause between the passes: there is no worker to wait for, and the failure only has to
      // be picked up by a pass. The bound of 100 keeps a request that is not delivered from
      // looping forever.
      for (int i = 0; i < 100 && Http_PendingCount() > 0; i++) ProcessAsyncQueue();
      EXPECT_EQ(Http_PendingCount(), 0);
      EXPECT_TRUE(nativeFailed);
    }
    // Restored before the local console is destroyed at the end of the round; the pointer must not
    // outlive it.
    ReleaseConsole = kept;
    EXPECT_EQ(console.text, "Create Http Thread: " + reason + "\n") << "logged once";
  }
}

// A failed transfer is logged once, when its event is delivered, naming the step that failed: the
// connection for a port that refuses; the request for a peer whose reply is no HTTP, whose header
// lines break or which redirects without end (the headers of the response were never whole); the
// reading for a body over the limit, a broken chunk or a peer that closes before the announced
// length, whose bytes so far are kept.
TEST_F(Http, AFailureIsLoggedWithTheStepThatFailed) {
  CannedServer notHttp("GARBAGE\r\n\r\nhello");
  CannedServer brokenHeader("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nno colon here\r\n\r\nhi");
  // Each request, "/again" included, gets the same redirect back, so following it ends only when
  // the client gives up.
  CannedServer loop("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
  // A chunk starts with its size in hexadecimal, and "zz" is none, so the headers arrive whole and
  // the body breaks at its first chunk.
  CannedServer badChunk("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n");
  // Announces 100 bytes, sends 4 and closes. This is the case below that logs a failed read yet
  // delivers status 0 with the bytes that came.
  CannedServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf");
  CannedServer silent("");
  struct Case {
    std::string url;
    std::string start;  // the line's start; the reason is the library's
    double status;
    const char* result;
  };
  for (const Case& c :
       {Case{RefusedUrl(), "HttpError:InternetConnect: ", -1, ""},
        Case{silent.Url("/"), "HttpError:HttpSendRequest: ", -1, ""},
        Case{notHttp.Url("/"), "HttpError:HttpSendRequest: ", -1, ""},
        Case{brokenHeader.Url("/"), "HttpError:HttpSendRequest: ", -1, ""},
        Case{loop.Url("/"), "HttpError:HttpSendRequest: ", -1, ""},
        Case{server.Url("/big"), "HttpError:InternetReadFile: response larger than the limit", -1, ""},
        Case{badChunk.Url("/"), "HttpError:InternetReadFile: ", -1, ""},
        Case{cut.Url("/"), "HttpError:InternetReadFile: ", 0, "half"}}) {
    SCOPED_TRACE(c.url);
    g_events.clear();
    CaptureConsole console;
    tagIConsole* kept = ReleaseConsole;
    ReleaseConsole = &console;
    Call("http_get", {Text(c.url)});
    Await(1);
    // Reached even when Await's assertion fails, because that returns from Await and not from this
    // test; the console is thus put back before it is destroyed.
    ReleaseConsole = kept;
    EXPECT_EQ(console.text.rfind(c.start, 0), 0u) << console.text;
    // Guards the substr below, which needs two characters at the end, and asks for at least the
    // line's start plus its two newlines.
    ASSERT_GE(console.text.size(), c.start.size() + 2);
    EXPECT_EQ(console.text.substr(console.text.size() - 2), "\n\n") << console.text;  // the text's own end
    // The first newline has to be the next to last character, so there is one line of text and
    // nothing logged after it.
    EXPECT_EQ(console.text.find('\n'), console.text.size() - 2) << "one line: " << console.text;
    EXPECT_EQ(g_events[0].status, c.status);
    EXPECT_EQ(g_events[0].result, c.result);
  }
}

TEST_F(Http, OtherSchemesStartNothing) {
  for (const char* url : {"ftp://127.0.0.1/", "HTTP://127.0.0.1/", "file:///etc/passwd", ""})
    EXPECT_EQ(Call("http_get", {Text(url)}), -1) << url;
  EXPECT_EQ(Http_PendingCount(), 0);
}

TEST_F(Http, PostAndRequestSendTheirBodiesAndHeaders) {
  int32_t headers = DsMapCreate();
  RValue k = Text("X-Test"), v = Text("yes");
  DsMapAdd(headers, &k, &v);
  ValueRelease(&k);
  ValueRelease(&v);
  k = Text("X-Bad");
  v = Text("a\r\nX-Evil: injected");  // a value that would add a line is not sent
  DsMapAdd(headers, &k, &v);
  ValueRelease(&k);
  ValueRelease(&v);
  // A buffer past its start is sent from its start; a longer Content-Length is clamped to it.
  int32_t sent = Buffer_Create(3, buffer_grow, 1);
  RValue w = Text("abc");
  // Writing three bytes moves the buffer's position to 3, and that position is what makes
  // http_request send it. The buffer named into is untouched, still at 0, and is filled with the
  // response instead.
  Buffer_Get(sent)->Write(buffer_text, &w);
  ValueRelease(&w);
  int32_t lengthMap = DsMapCreate();
  k = Text("Content-Length");
  v = Text("100");
  DsMapAdd(lengthMap, &k, &v);
  ValueRelease(&k);
  ValueRelease(&v);
  // A buffer at its start receives the response.
  int32_t into = Buffer_Create(1, buffer_grow, 1);

  double post = Call("http_post_string", {Text(server.Url("/echo")), Text("body")});
  double put = Call("http_request", {Text(server.Url("/echo")), Text("PUT"), Num(headers), Text("data")});
  double fromBuffer =
      Call("http_request", {Text(server.Url("/echo")), Text("POST"), Num(lengthMap), Num(sent)});
  // A header argument of -1 means no header map. The event's result is then the number of bytes
  // stored, 5 for "hello", while the bytes themselves are in the buffer.
  double toBuffer = Call("http_request", {Text(server.Url("/hello")), Text("GET"), Num(-1), Num(into)});
  Await(4);
  // An id that was not delivered reads "<missing>", which equals none of the expected texts, so
  // the comparison fails instead of reading a wrong entry.
  auto result = [](double id) {
    for (const Delivered& e : g_events)
      if (e.id == id) return e.result;
    return std::string("<missing>");
  };
  EXPECT_EQ(result(post), "POST body|none|none");
  EXPECT_EQ(result(put), "PUT data|yes|none");
  EXPECT_EQ(result(fromBuffer), "POST abc|none|none");
  EXPECT_EQ(result(toBuffer), "5");
  // Checked first, and fatally, because the next line reads five bytes straight from the buffer's
  // memory.
  ASSERT_GE(Buffer_Get(into)->UsedSize(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(into)->Data()), 5), "hello");
  DsMapDestroy(headers);
  DsMapDestroy(lengthMap);
  Buffer_DeleteAll();
}

// The method goes out as the script wrote it, whatever the body; a body carries only the content
// type the script gave (http_post_string sends a form).
TEST_F(Http, TheMethodAndContentTypeAreSentAsGiven) {
  int32_t typed = DsMapCreate();
  RValue k = Text("Content-Type"), v = Text("text/plain");
  DsMapAdd(typed, &k, &v);
  ValueRelease(&k);
  ValueRelease(&v);
  struct Case {
    const char* method;
    int32_t headers;
    const char* body;  // null: none
    const char* echoed;
  };
  // The expected text is the server's "method body|content type". Lower-case "get" must come back
  // as written, GET keeps its body, and a POST without a type must show "none", not a default one
  // filled in on the way.
  const Case cases[] = {
      {"GET", -1, "q=1", "GET q=1|none"},
      {"GET", -1, nullptr, "GET |none"},
      {"get", -1, "q=1", "get q=1|none"},
      {"POST", -1, "data", "POST data|none"},
      {"POST", typed, "data", "POST data|text/plain"},
      {"DELETE", -1, "x", "DELETE x|none"},
      {"PATCH", typed, "y", "PATCH y|text/plain"},
  };
  std::vector<double> ids;
  for (const Case& c : cases)
    ids.push_back(Call("http_request", {Text(server.Url("/method")), Text(c.method), Num(c.headers),
                                        c.body ? Text(c.body) : Num(-1)}));
  double form = Call("http_post_string", {Text(server.Url("/method")), Text("a=b")});
  // One more than the table holds, for the http_post_string call.
  Await(std::size(cases) + 1);
  auto result = [](double id) {
    for (const Delivered& e : g_events)
      if (e.id == id) return e.result;
    return std::string("<missing>");
  };
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(result(ids[i]), cases[i].echoed) << cases[i].method;
  EXPECT_EQ(result(form), "POST a=b|application/x-www-form-urlencoded");
  DsMapDestroy(typed);
}

// ---- JSON ----------------------------------------------------------------------------------------

TEST(JsonDecode, WrapsNonObjectsAndDropsNullMembers) {
  RegisterOnce();
  // Text that is not an object is stored whole under the key "default", be it a bare word or an
  // array; an object's members keep their own names. For a number only the kind is compared, so
  // the repeated name "a" shows that decoding succeeds, not which value it kept.
  struct Case {
    const char* text;
    const char* key;
    const char* want;  // text, "<number>" for a number, "<absent>", or "list" / "map" for marks
  } cases[] = {
      {"hello", "default", "hello"},
      {"  {\"a\": null, \"b\": \"x\"}  ", "b", "x"},
      {"{\"a\": null, \"b\": \"x\"}", "a", "<absent>"},
      {"{\"a\": 1, \"a\": 2}", "a", "<number>"},
      {"[1, null, {\"k\": \"v\"}]", "default", "list"},
      {"{\"m\": {\"k\": \"v\"}}", "m", "map"},
      {"no \"quotes\" { here", "default", "<fail>"},
  };
  for (const Case& c : cases) {
    double map = Call("json_decode", {Text(c.text)});
    if (std::string(c.want) == "<fail>") {
      EXPECT_EQ(map, -1) << c.text;
      continue;
    }
    ASSERT_GE(map, 0) << c.text;
    const RValue* v = MapValue(int32_t(map), c.key);
    // The marks are tested before the text is asked for, because a marked value is a number, the
    // index of a list or map, and would otherwise be described as one.
    std::string got = !v                            ? "<absent>"
                      : (v->kind & VALUE_MARK_LIST) ? "list"
                      : (v->kind & VALUE_MARK_MAP)  ? "map"
                                                    : MapText(int32_t(map), c.key);
    EXPECT_EQ(got, c.want) << c.text;
    if (got == "list") {
      CDS_List* l = DsListGet(int32_t(v->real));
      ASSERT_NE(l, nullptr);
      // Three items for "[1, null, {...}]": a null keeps its place in a list, so later items do
      // not move up, whereas a null member is left out of a map.
      ASSERT_EQ(l->Size(), 3);
      EXPECT_EQ(l->GetItem(1)->real, 0) << "a null element is 0";
      EXPECT_TRUE(l->GetItem(2)->kind & VALUE_MARK_MAP);
    }
    DsMapDestroy(int32_t(map));
  }
  // A number becomes the string of it with two decimals.
  double map = Call("json_decode", {Num(3)});
  EXPECT_EQ(MapText(int32_t(map), "default"), "3.00");
  DsMapDestroy(int32_t(map));
}

TEST(JsonEncode, WritesNestedMarksAndNothingForAMissingMap) {
  RegisterOnce();
  int32_t outer = DsMapCreate(), inner = DsMapCreate(), list = DsListCreate();
  RValue k, v;
  ValueMakeString(&k, "x");
  ValueMakeString(&v, "y");
  DsMapAdd(inner, &k, &v);
  DsListGet(list)->Add(&v);
  ValueRelease(&k);
  ValueRelease(&v);
  ValueMakeString(&k, "m");
  ValueMakeReal(&v, inner);
  // The mark turns the stored number into a reference to a nested map. Left a plain real, the
  // member would be written as the index itself.
  v.kind = VALUE_MARK_MAP;
  DsMapAdd(outer, &k, &v);
  ValueRelease(&k);
  ValueMakeString(&k, "l");
  ValueMakeReal(&v, list);
  v.kind = VALUE_MARK_LIST;
  DsMapAdd(outer, &k, &v);
  ValueRelease(&k);
  std::string text;
  Call("json_encode", {Num(outer)}, &text);
  // json-c's default writer: spaced.
  EXPECT_NE(text.find("\"m\": { \"x\": \"y\" }"), std::string::npos) << text;
  EXPECT_NE(text.find("\"l\": [ \"y\" ]"), std::string::npos) << text;
  // An index with no map behind it gives an empty text rather than "{ }", so a caller can tell it
  // from an empty map.
  Call("json_encode", {Num(9999)}, &text);
  EXPECT_EQ(text, "");
  DsMapDestroy(outer);
}

TEST(JsonEncode, EachValueKindHasItsJsonForm) {
  RegisterOnce();
  RValue array;  // [[1, 2], [3]]: one flat array, row after row
  ValueSetUndefined(&array);
  // The second row starts at index 32000, so 0 and 1 are the first row's two cells and 32000 is
  // row 1, column 0. They receive 1, 2 and 3, and the writer must skip the unset stretch between
  // them.
  for (int32_t i : {0, 1, 32000}) {
    RValue e;
    ValueMakeReal(&e, i == 32000 ? 3 : i + 1);
    ValueAssign(&array, &e, i);
  }
  int marker = 0;
  // The expected text is matched as the start of the member's value, since a pointer's digits
  // differ from run to run. The rows with empty braces are filled in by position below, so the
  // indices there must follow this table's order.
  struct Case {
    RValue value;
    std::string want;
  } cases[] = {
      {Num(1.5), "1.5"},
      {Num(std::nan("")), "null"},  // no JSON form: null, so the text still decodes
      {{}, "true"},
      {{}, "5"},     // 32-bit integer
      {{}, "5"},     // 64-bit integer: its low 32 bits
      {{}, "\"0x"},  // pointer: its "%p" text
      {{}, "null"},  // undefined
      {array, "[ 1.0, 2.0, 3.0 ]"},
  };
  ValueMakeBool(&cases[2].value, true);
  ValueMakeInt32(&cases[3].value, 5);
  // The value is 4294967301; a writer that kept all 64 bits would print that instead of 5.
  ValueMakeInt64(&cases[4].value, (int64_t(1) << 32) + 5);
  ValueMakePtr(&cases[5].value, &marker);
  ValueSetUndefined(&cases[6].value);
  for (Case& c : cases) {
    int32_t map = DsMapCreate();
    RValue k = Text("v");
    DsMapAdd(map, &k, &c.value);
    ValueRelease(&k);
    std::string text;
    Call("json_encode", {Num(map)}, &text);
    // Position 2 is right after the opening "{ ", so the member is also the first thing in the
    // text.
    EXPECT_EQ(text.find("\"v\": " + c.want), 2u) << text;
    double again = Call("json_decode", {Text(text)});
    EXPECT_GE(again, 0) << "what json_encode writes, json_decode reads: " << text;
    DsMapDestroy(int32_t(again));
    DsMapDestroy(map);
    ValueRelease(&c.value);
  }
}

// Member names and short value texts are made once per document and shared by the maps that use
// them: every map still finds each of its keys and values (texts met once each, past the number
// kept for sharing, and long texts, which are not shared, included).
// The object writer runs script code (getters) in the middle of json_encode: a map, list or array the
// code destroys, clears or lets go of under the walk is still written whole as it was, and a cycle the
// writer meets is written as null there, the rest written, and reported once the text is made.
struct FakeObjects {
  // Static, like the rest, because the writer is handed over as plain function pointers with no
  // object behind them. The change functions use these two indices to reach the structures of the
  // case at hand.
  static inline int32_t map = -1, list = -1;
  static inline int writes = 0, reports = 0;
  static inline int cyclic = 0;  // the object value marked as a cycle
  // Each case's change to the structures, made when the first object is written.
  static inline void (*change)() = nullptr;

  // The first call alters the structures while the encoder is still walking them, so whatever is
  // written afterwards shows whether the walk depends on what was just destroyed. The cyclic
  // object is known by its address and answered with null and the failed flag; other objects
  // become "obj".
  static json_object* Write(const RValue* object, int32_t, JsonWalk* walk) {
    if (writes++ == 0 && change) change();
    if (object->obj == reinterpret_cast<CInstanceBase*>(&cyclic)) {
      walk->failed = true;
      return nullptr;
    }
    return json_object_new_string("obj");
  }
  static void Report() { ++reports; }
};

TEST(JsonEncode, ObjectsWhoseCodeChangesTheStructuresOrClosesACycle) {
  RegisterOnce();
  // Static so that it stays valid for as long as it is installed. The earlier writer is kept and
  // put back at the end, since the setting is shared by the whole program.
  static const JsonObjectWriter writer = {FakeObjects::Write, FakeObjects::Report};
  const JsonObjectWriter* before = Json_GetObjectWriter();
  Json_SetObjectWriter(&writer);
  int token = 0;
  RValue object, cyclic;
  // The address of a local integer serves as the object. The fake writer compares such pointers
  // but does not look behind them.
  ValueMakeObject(&object, reinterpret_cast<CInstanceBase*>(&token));
  ValueMakeObject(&cyclic, reinterpret_cast<CInstanceBase*>(&FakeObjects::cyclic));
  // The order must match the values array in the loop below, which is indexed with these
  // constants.
  enum Member { kObject, kCyclic, kText, kList, kArray };
  struct Case {
    const char* what;
    void (*change)();
    std::vector<std::pair<const char*, Member>> members;
    std::vector<const char*> want;  // each member's text
    int reports;
  } cases[] = {
      {"the map destroyed",
       [] { DsMapDestroy(FakeObjects::map); },
       {{"a", kObject}, {"b", kObject}, {"s", kText}, {"t", kText}},
       {R"("a": "obj")", R"("b": "obj")", R"("s": "kept")", R"("t": "kept")"},
       0},
      {"the list cleared",
       [] { DsListGet(FakeObjects::list)->Clear(); },
       {{"l", kList}, {"s", kText}},
       {R"("l": [ "obj", "kept", "obj" ])", R"("s": "kept")"},
       0},
      {"the array let go of",
       [] {
         // Overwriting "r" takes the array out of the map. The test has let go of its own hold on
         // it by then, so the encoder must be keeping the array alive by itself to write the 2.0
         // that follows the object.
         RValue k = Text("r"), zero = Num(0);
         DsMapGet(FakeObjects::map)->Replace(&k, &zero);
         ValueRelease(&k);
       },
       {{"r", kArray}, {"s", kText}},
       {R"("r": [ "obj", 2.0 ])", R"("s": "kept")"},
       0},
      {"a cycle",
       nullptr,
       {{"a", kObject}, {"c", kCyclic}, {"s", kText}},
       {R"("a": "obj")", R"("c": null)", R"("s": "kept")"},
       1},
  };
  for (const Case& c : cases) {
    FakeObjects::writes = FakeObjects::reports = 0;
    FakeObjects::change = c.change;
    FakeObjects::map = DsMapCreate();
    FakeObjects::list = DsListCreate();
    RValue kept = Text("kept");
    CDS_List* l = DsListGet(FakeObjects::list);
    l->Add(&object);
    l->Add(&kept);
    l->Add(&object);
    RValue array;
    ValueSetUndefined(&array);
    ValueAssign(&array, &object, 0);
    RValue two = Num(2);
    ValueAssign(&array, &two, 1);
    RValue listValue = Num(FakeObjects::list);
    listValue.kind = VALUE_MARK_LIST;
    bool listNested = false;
    for (const auto& [key, member] : c.members) {
      const RValue* values[] = {&object, &cyclic, &kept, &listValue, &array};
      // Remembers whether the map refers to the list; that decides at the end of the round who
      // frees it.
      listNested |= member == kList;
      RValue k = Text(key);
      DsMapAdd(FakeObjects::map, &k, values[member]);
      ValueRelease(&k);
    }
    // Dropped before the encoding starts on purpose of the case that replaces the array: a hold
    // kept here would keep it alive whatever the encoder did.
    ValueRelease(&array);
    ValueRelease(&kept);
    std::string text;
    Call("json_encode", {Num(FakeObjects::map)}, &text);
    size_t length = 4;  // "{ " and " }"
    for (const char* member : c.want) {
      EXPECT_NE(text.find(member), std::string::npos) << c.what << ": " << text;
      length += strlen(member) + 2;
    }
    // An exact length rules out anything extra. In the cycle case the members are 10, 9 and 11
    // long, each counted with 2 for ", ", so 30 + 6 + 4 = 40; the last one has no comma after it,
    // which leaves 38.
    EXPECT_EQ(text.size(), length - 2) << c.what << ": " << text;
    EXPECT_EQ(FakeObjects::reports, c.reports) << c.what;
    // In the first case the change has destroyed the map already. A list marked inside a map goes
    // with that map, so it is destroyed separately only when no member refers to it.
    if (DsMapGet(FakeObjects::map)) DsMapDestroy(FakeObjects::map);
    if (!listNested) DsListDestroyIndex(FakeObjects::list);
  }
  FakeObjects::change = nullptr;
  Json_SetObjectWriter(before);
}

TEST(JsonDecode, ManyObjectsAndManyNamesKeepEveryKey) {
  RegisterOnce();
  const int count = 10000;
  std::string text = "{\"records\": [";
  // Record 4 reads {"id": 4, "u4": "v4", "kind": "k1", "long": forty x and a 4}. The names "u0" to
  // "u9999" and their values occur once each, while "kind" has three values spread over all
  // records, so shared and unshared texts are mixed in every map.
  for (int i = 0; i < count; ++i)
    text += (i ? ", {" : "{") + std::string("\"id\": ") + std::to_string(i) + ", \"u" + std::to_string(i) +
            "\": \"v" + std::to_string(i) + "\", \"kind\": \"k" + std::to_string(i % 3) + "\", \"long\": \"" +
            std::string(40, 'x') + std::to_string(i) + "\"}";
  text += "]}";
  double map = Call("json_decode", {Text(text.c_str())});
  ASSERT_GE(map, 0);
  const RValue* records = MapValue(int32_t(map), "records");
  ASSERT_TRUE(records && (records->kind & VALUE_MARK_LIST));
  CDS_List* list = DsListGet(int32_t(records->real));
  ASSERT_EQ(list->Size(), count);
  // Counted rather than asserted per record, so a general break gives one failure instead of ten
  // thousand.
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    int32_t record = int32_t(list->GetItem(i)->real);
    std::string unique = "u" + std::to_string(i);
    if (DsMapGet(record)->Size() != 4 || Number(record, "id") != i ||
        MapText(record, unique.c_str()) != "v" + std::to_string(i) ||
        MapText(record, "kind") != "k" + std::to_string(i % 3) ||
        MapText(record, "long") != std::string(40, 'x') + std::to_string(i))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  // Appending to one map's shared text leaves the other holders' text as it was.
  RValue kindKey, suffix;
  ValueSetUndefined(&kindKey);
  ValueSetUndefined(&suffix);
  ValueSetString(&kindKey, "kind");
  ValueSetString(&suffix, "z");
  // Records 0 and 3 both hold "k0", since 0 and 3 leave no remainder when divided by 3. Changing
  // the first to "k0z" must not reach the other.
  int32_t first = int32_t(list->GetItem(0)->real), fourth = int32_t(list->GetItem(3)->real);
  ValueAddAssign(&DsMapGet(first)->Find(&kindKey)->value, &suffix);
  EXPECT_EQ(MapText(first, "kind"), "k0z");
  EXPECT_EQ(MapText(fourth, "kind"), "k0");
  ValueRelease(&kindKey);
  ValueRelease(&suffix);
  DsMapDestroy(int32_t(map));
}

// Plain documents are read without json-c; every document, plain or not, must decode to exactly the
// maps and lists (order, indices, kinds, bits) json-c's tree gives, and fail where it fails.
TEST(JsonDecode, PlainReadingMatchesJsonCForEveryForm) {
  RegisterOnce();
  // Both deep documents nest 41 levels: the outer object plus twenty pairs of object and list in
  // one, and plus forty lists in the other.
  std::string deep20, deep40, wide = "{", records = "{\"records\": [";
  for (int i = 0; i < 20; i++) deep20 += "{\"d\": [";
  deep20 += "1";
  for (int i = 0; i < 20; i++) deep20 += "]}";
  deep20 = "{\"top\": " + deep20 + "}";
  for (int i = 0; i < 40; i++) deep40 += "[";
  for (int i = 0; i < 40; i++) deep40 += "]";
  deep40 = "{\"top\": " + deep40 + "}";
  // Since 7 and 1500 share no factor, i * 7 % 1500 gives each number from 0 to 1499 once: k0, k7,
  // k14 and so on. The names are thus all different but arrive out of order.
  for (int i = 0; i < 1500; i++)
    wide += (i ? ", \"k" : "\"k") + std::to_string(i * 7 % 1500) + "\": " + std::to_string(i);
  wide += "}";
  for (int i = 0; i < 50; i++)
    records += std::string(i ? ", " : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"record " +
               std::to_string(i) + "\", \"x\": " + std::to_string(i * 0.37) +
               ", \"alive\": true, \"path\": [1, 2, 3], \"stats\": {\"hp\": " + std::to_string(i % 100) +
               ", \"tags\": [\"a\", \"b\"]}}";
  records += "] }";
  const std::string documents[] = {
      "{}",
      " \t\r\n{ } \n",
      "{\"a\": {}, \"b\": [], \"c\": [[], {}]}",
      records,
      deep20,
      deep40,
      wide,
      // strings: escapes, \u forms, raw bytes, long and repeated texts, names of every kind
      R"({"e": "q\"b\\s\/b\bf\fn\nr\rt\t", "u": "\u0041\u00e9\u4e2d\uffff\u0800\u07ff", "z": "a\u0000b"})",
      R"({"pair": "\ud83d\ude00", "lone": "\ud800x", "low": "\udc00"})",
      R"({"high then plain": "\ud83dx"})",
      R"({"high then high": "\ud83d\ud83d"})",
      R"({"low first": "\ude00\ud83d"})",
      R"({"high then escape": "\ud83d\n"})",
      R"({"high at the end": "\ud83d"})",
      R"({"cut pair": "\ud83d\ude0"})",
      // pairs json-c writes as U+FFFD (their character's low 16 bits among the surrogates), and their
      // neighbours
      R"({"fffd": ["\ud836\udc00", "\ud837\ude00", "\udbf7\udfff", "\ud876\udc00"]})",
      R"({"next": ["\ud835\udfff", "\ud838\udc00", "\udbf8\udc00"]})",
      "{\"raw\": \"caf\xc3\xa9 \xff\xfe bytes\", \"ctl\": \"tab\there\"}",
      "{\"long\": \"" + std::string(40, 'x') + "\", \"again\": \"" + std::string(40, 'x') +
          "\", \"s\": \"short\", \"t\": \"short\"}",
      R"({"": 1, "a b": 2, "\u0041": 3, "é": 4})",
      R"({"bad": "\x41"})",
      R"({"cut": "\u12"})",
      "{\"open\": \"never closed}",
      // numbers at every edge of the 32-bit, 64-bit and double readings
      R"({"a": 0, "b": -7, "c": 2147483647, "d": 2147483648, "e": -2147483648, "f": -2147483649, "g": 5000000000})",
      R"({"a": 123456789012345678, "b": 1234567890123456789, "c": 99999999999999999999, "d": -9223372036854775809})",
      R"({"a": -0, "b": -0.0, "c": 0.5, "d": 1e5, "e": 1E+5, "f": 2.5e-3, "g": 1.7976931348623157e308})",
      R"({"a": 1e400, "b": -1e400, "c": 1e-400, "d": 4.9e-324, "e": 2.2250738585072011e-308})",
      R"({"a": 01})",
      R"({"a": 1.})",
      R"({"a": .5})",
      R"({"a": +1})",
      R"({"a": 1e})",
      R"({"a": -})",
      R"({"a": 0x10})",
      R"({"a": NaN, "b": Infinity, "c": -Infinity})",
      // words, nulls and the json-c leniencies
      R"({"t": true, "f": false, "n": null, "l": [null, true, null]})",
      R"({"t": True, "n": NULL})",
      R"({"t": truex})",
      "{\"v\":\v1}",
      "{\"f\":\f1}",
      R"({/* c */ "a": 1})",
      "{\"a\": 1 // c\n}",
      R"({"a": [1, 2,], "b": 3,})",
      R"({'a': 'b'})",
      R"({a: 1})",
      R"({"a" 1})",
      R"({"a": 1 "b": 2})",
      // repeated names, at one level and nested
      R"({"a": 1, "a": {"b": 2}, "c": 3})",
      R"({"a": {"x": [1, {"y": 1}]}, "a": 2})",
      R"({"o": {"k": 1, "k": 2}})",
      R"({"a": 1, "\u0061": 2})",
      R"({"q\"": 1, "q\u0022": 2, "r": 3})",
      R"({"a": {"\u0062": 1}, "b": {"b": 2}, "\u0061": 3})",
      R"({"n\u0000": 1})",
      // what follows the document
      "{}x",
      "{} {}",
      "{\"a\": 1}}",
      "[1, 2]",
      "\"text\"",
      "",
      "{",
  };
  // Broken documents go through the same comparison as good ones: the two descriptions must agree
  // on a failure too, so a new form can be added to the list without stating its result.
  for (const std::string& text : documents) {
    SCOPED_TRACE(text.substr(0, 120));
    std::string plain, jsonC;
    DecodeBothWays(text.c_str(), &plain, &jsonC);
    EXPECT_EQ(plain, jsonC);
  }
}

// The forms documents commonly hold are read without json-c, and to exactly what json-c's tree gives:
// astral characters written as escaped surrogate pairs, escapes of every kind (member names too), null
// members and elements, doubles of 17 digits and exponents at either side of the range the reader checks
// itself.
TEST(JsonDecode, CommonFormsAreReadWithoutJsonCAlike) {
  RegisterOnce();
  std::string records = "{\"items\": [";
  for (int i = 0; i < 40; i++)
    records += std::string(i ? ", " : "") + "{\"id\": " + std::to_string(i) + ", \"name\": \"item \\\"" +
               std::to_string(i) +
               "\\\"\\tfound\", \"path\": \"C:\\\\games\\\\save\\\\slot.dat\", \"owner\": null," +
               " \"x\": " + std::to_string(i * 0.1 + 0.3) +
               ", \"y\": -0.33333333333333331, \"scale\": 1.500000e-07," +
               " \"scores\": [0.14285714285714285, null, " + std::to_string(i) + ".5], \"parent\": null}";
  records += "]}";
  const std::string documents[] = {
      records,
      R"({"smile": "\ud83d\ude00", "upper": "\uD83D\uDE00", "first": "\ud800\udc00", "last": "\udbff\udfff"})",
      R"({"mixed": "a\ud83d\ude00b\n\u00e9\ud83c\udf89\"", "pairs": ["\ud83d\ude00\ud83d\ude01", "x"]})",
      "{\"long\": \"" + std::string(40, 'x') + "\\ud83d\\ude00\", \"again\": \"" + std::string(40, 'x') +
          "\\ud83d\\ude00\", \"short\": \"\\ud83d\\ude00\", \"same\": \"\\ud83d\\ude00\"}",
      R"({"e": 1e200, "f": -1e-200, "g": 1.5E+200, "h": 1e201, "i": 1e-201, "j": 2.2250738585072014e-308})",
      R"({"k": 1.7976931348623157e308, "l": 0e999, "m": 0.0, "n": 123456789012345678901234567890.5})",
      "{\"o\": 0." + std::string(58, '0') + "1e-200, \"p\": 0." + std::string(70, '0') +
          "1e-200, \"q\": " + std::string(70, '9') + ".5e200}",
      // member names with escapes, each name decoded as a string is
      R"({"say \"hi\"": 1, "tab\there": [1], "\u00e9t\u00e9": {"\ud83d\ude00": null, "x\/y": "\\"}, "a": 2})",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text.substr(0, 120));
    // Equal results alone would not show which reader did the work; this asks directly that the
    // text is one the plain reader takes.
    EXPECT_TRUE(JsonTextReadsPlain(text.c_str()));
    std::string plain, jsonC;
    DecodeBothWays(text.c_str(), &plain, &jsonC);
    EXPECT_EQ(plain, jsonC);
  }
  // The decoded pair is the character's four UTF-8 bytes.
  double map = Call("json_decode", {Text(R"({"s": "\ud83d\ude00"})")});
  // The halves combine as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, whose UTF-8 form is F0 9F 98
  // 80. This checks the value itself, where the loop above checks only that both readers agree.
  EXPECT_EQ(MapText(int32_t(map), "s"), "\xF0\x9F\x98\x80");
  DsMapDestroy(int32_t(map));
}

// Every escaped surrogate pair decodes as json-c decodes it (which writes U+FFFD for some): one
// document per high half, its string holding the pair with every low half.
TEST(JsonDecode, EveryEscapedSurrogatePairDecodesAsJsonCDoes) {
  RegisterOnce();
  int differing = 0;
  // The 1024 high halves times 1024 low halves make 1,048,576 pairs, 1024 to a document, so a
  // failure names the high half it belongs to.
  for (int high = 0xD800; high <= 0xDBFF; high++) {
    std::string text = "{\"s\": \"";
    char pair[16];
    for (int low = 0xDC00; low <= 0xDFFF; low++) {
      // A pair takes 12 characters and the terminator, which fits in 16. The high half is written
      // with small hexadecimal letters and the low half with capitals, so both spellings are read.
      snprintf(pair, sizeof pair, "\\u%04x\\u%04X", high, low);
      text += pair;
    }
    text += "\"}";
    std::string plain, jsonC;
    DecodeBothWays(text.c_str(), &plain, &jsonC);
    // The first three differing documents are reported one by one; the rest are still counted for
    // the check at the end.
    if (plain != jsonC && differing++ < 3) ADD_FAILURE() << "high half " << std::hex << high;
  }
  EXPECT_EQ(differing, 0);
}

TEST(JsonDecode, NumbersBooleansAndIntegersReadAs32Bit) {
  RegisterOnce();
  double map = Call("json_decode",
                    {Text("{\"big\": 5000000000, \"neg\": -7, \"t\": true, \"f\": false, \"d\": 2.5}")});
  ASSERT_GE(map, 0);
  // 5000000000 does not fit in 32 bits and is held at the largest value, 2147483647, instead of
  // wrapping round. The number with a fraction, 2.5, is not narrowed this way.
  EXPECT_EQ(Number(int32_t(map), "big"), 2147483647);
  EXPECT_EQ(Number(int32_t(map), "neg"), -7);
  EXPECT_EQ(Number(int32_t(map), "t"), 1);
  EXPECT_EQ(Number(int32_t(map), "f"), 0);
  EXPECT_EQ(Number(int32_t(map), "d"), 2.5);
  DsMapDestroy(int32_t(map));
  // The text-slot form fills a live map and makes none.
  int32_t into = DsMapCreate();
  // The answer is -1 here although the text was read, because no new map was made. Damaged text
  // gives -1 as well, so the return value does not tell the two apart; the map's content does.
  EXPECT_EQ(DsMapFromJsonTextInto("{\"k\": \"v\"}", into), -1);
  EXPECT_EQ(MapText(into, "k"), "v");
  EXPECT_EQ(DsMapFromJsonTextInto("{ damaged", into), -1);
  DsMapDestroy(into);
}

}  // namespace
