// The remote-debugger link against a running game, through a loopback test client of its own: the
// greeting and hello, a status poll, pause, state, resume, a batch and quit; and packets that break
// the rules (a wrong hello, bytes that are not a debugger packet, counts and lengths past the
// packet, a breakpoint outside the code), each closing the link with a console line while the game
// goes on.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/window/window.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/ref_array.h"
#include "core/timing.h"
#include "ds/ds_list.h"
#include "gamedata/debug_symbols.h"
#include "gamedata/game_data.h"
#include "gamedata/game_header.h"
#include "world/commands.h"
#include "world/error_report.h"
#include "world/frame_clock.h"
#include "world/geometry.h"
#include "world/instance.h"
#include "world/program_state.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "lib/library.h"
#include "draw/surface.h"
#include "input/io_state.h"
#include "net/net_internal.h"
#include "devtools/debug_link.h"
#include "devtools/profiler.h"
#include "app/entry.h"
#include "app/game_load.h"
#include "app/game_save.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tests/support/console_capture.h"

#include "symbol_file.h"
#include "wire_reader.h"

namespace {

using devtest::ReadValue;
using devtest::Request;
using devtest::WireReader;

int g_steps = 0;
// Run by the step event after counting it (null: nothing), as the game's own code would run there.
std::function<void(CInstance*)> g_stepCode;
void kql_Object_oCount_Step_0(CInstance* self, CInstance*, RValue*, int, RValue**) {
  g_steps++;
  if (g_stepCode) g_stepCode(self);
}
void kql_Instance_rLink_Create(CInstance*, CInstance*, RValue*, int, RValue**) {}

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connected() const { return connected_; }
  // Off: waiting for a reply runs no frames (the game is held elsewhere, as by a modal dialog).
  bool runFrames = true;
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void Close() {
    close(fd_);
    fd_ = -1;
  }
  // Runs frames of the game until n bytes have come (at most 2 s); what came.
  std::vector<uint8_t> Receive(size_t n) {
    std::vector<uint8_t> got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
      uint8_t buf[4096];
      ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - got.size()), MSG_DONTWAIT);
      if (r > 0) {
        got.insert(got.end(), buf, buf + r);
        continue;
      }
      if (r == 0) break;
      if (runFrames) {
        RunFrame();
      } else {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 20);
      }
    }
    return got;
  }
  // One reply: the magic and length first, then the rest.
  std::vector<uint8_t> Reply() {
    std::vector<uint8_t> head = Receive(8);
    if (head.size() < 8) return head;
    uint32_t length;
    std::memcpy(&length, head.data() + 4, 4);
    std::vector<uint8_t> rest = Receive(length - 8);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  }
  // Whether the runner closed the connection within a few frames.
  bool ClosedByRunner() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      RunFrame();
      uint8_t b;
      ssize_t r = recv(fd_, &b, 1, MSG_DONTWAIT);
      if (r == 0) return true;
    }
    return false;
  }
  bool Handshake() {
    std::vector<uint8_t> greeting = Receive(18);
    if (greeting != std::vector<uint8_t>(kGreeting, kGreeting + 18)) return false;
    Send(std::vector<uint8_t>(kHello, kHello + 16));
    return Receive(12) == std::vector<uint8_t>(kAcknowledgement, kAcknowledgement + 12);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class DebuggerLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const CompiledScriptEntry table[] = {{"kql_Object_oCount_Step_0", kql_Object_oCount_Step_0},
                                                {"kql_Instance_rLink_Create", kql_Instance_rLink_Create}};
    GameDescription g;
    g.header.gameName = "linktest";
    g.header.width = 160;
    g.header.height = 120;
    SpriteDescription box;
    box.name = "sBox";
    Picture p;
    p.width = p.height = 16;
    p.pixels.assign(16 * 16, 0xFF808080u);
    box.frames = {p};
    g.sprites = {box};
    ObjectDescription count;
    count.name = "oCount";
    count.sprite = 0;
    count.events = {EventDescription{3, 0, "", "kql_Object_oCount_Step_0"}};
    g.objects = {count};
    RoomDescription room;
    room.name = "rLink";
    room.width = 160;
    room.height = 120;
    InstanceDescription i;
    i.object = "oCount";
    i.id = 100001;
    i.x = 40;
    i.y = 40;
    i.creationCode = "kql_Instance_rLink_Create";
    room.instances = {i};
    g.rooms = {room};
    ok_ = BuiltGame_Start(g, &error_, {"kql_Object_oCount_Step_0", "kql_Instance_rLink_Create"}, table, 2);
  }
  static void TearDownTestSuite() { BuiltGame_Stop(); }
  void SetUp() override {
    ASSERT_TRUE(ok_) << error_;
    saved_ = ErrorConsole;
    ErrorConsole = &console_;
    ASSERT_TRUE(Debug_StartServer("127.0.0.1", 0, false));
    port_ = Debug_ServerPort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    Debug_StopServer();
    ErrorConsole = saved_;
  }
  bool Said(const std::string& line) const { return console_.text.find(line) != std::string::npos; }
  static bool ok_;
  static std::string error_;
  kqtest::CaptureConsole console_;
  tagIConsole* saved_ = nullptr;
  uint16_t port_ = 0;
};
bool DebuggerLink::ok_ = false;
std::string DebuggerLink::error_;

TEST_F(DebuggerLink, HandshakeStatusPauseStateResumeBatchAndQuit) {
  Client c(port_);
  ASSERT_TRUE(c.Connected());
  ASSERT_TRUE(c.Handshake());
  EXPECT_TRUE(Debug_IsConnected());
  EXPECT_TRUE(Said("Debugger connected\n"));

  // Status poll: paused 0, the echo, the average frame rate, memory, u64 0, the empty console text and
  // the profiler's empty section: 45 bytes in all.
  c.Send(Request(1, {0x1234, 0}));
  std::vector<uint8_t> status = c.Reply();
  ASSERT_EQ(status.size(), 45u) << console_.text;
  {
    WireReader r(status);
    EXPECT_EQ(r.U32(), 0xBE11C0DEu);
    EXPECT_EQ(r.U32(), 45u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0x1234u);
    r.S32();
    r.U32();
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.Text(), "");
    EXPECT_EQ(r.S32(), 0);
    EXPECT_TRUE(r.AtEnd());
  }

  // Pause: the frames go on but the step does not.
  c.Send(Request(3, {}));
  c.Send(Request(11, {1 | 8}));  // state: instance list and globals
  std::vector<uint8_t> state = c.Reply();
  ASSERT_GT(state.size(), 12u) << console_.text;
  EXPECT_TRUE(Debug_IsPaused());
  int before = g_steps;
  for (int i = 0; i < 5; i++) RunFrame();
  EXPECT_EQ(g_steps, before);
  {
    WireReader r(state);
    r.U32();
    EXPECT_EQ(r.U32(), uint32_t(state.size()));
    EXPECT_EQ(r.U32(), 11u);
    EXPECT_EQ(r.U32(), 1u);  // paused
    r.U32();                 // memory
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.U64(), ~uint64_t(0));  // no byte code runs
    uint32_t globals = r.U32();
    for (uint32_t g = 0; g < globals; g++) {
      r.S32();
      ReadValue(r);
    }
    EXPECT_EQ(r.Text(), "");
    for (int k = 0; k < 6; k++) r.U32();
    ASSERT_EQ(r.U32(), 1u);  // one instance: oCount
    EXPECT_EQ(r.U32(), 100001u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);  // graphics
    EXPECT_EQ(r.U32(), 0u);  // surfaces
    EXPECT_EQ(r.Text(), "");
    EXPECT_TRUE(r.AtEnd());
  }

  // Resume, and a batch: the picked instance, a list page and an instance section.
  c.Send(Request(4, {}));
  int32_t list = DsListCreate();
  RValue v;
  ValueMakeReal(&v, 7);
  DsListGet(list)->Add(&v);
  c.Send(Request(19, {3, 15, 13, 1, 0, uint32_t(list), 0xFFFFFFFFu, 7, 1, 100001}));
  std::vector<uint8_t> batch = c.Reply();
  EXPECT_FALSE(Debug_IsPaused());
  {
    WireReader r(batch);
    r.U32();
    EXPECT_EQ(r.U32(), uint32_t(batch.size()));
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);  // nothing picked
    EXPECT_EQ(r.U32(), 13u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);  // kind: list
    EXPECT_EQ(r.U32(), uint32_t(list));
    EXPECT_EQ(r.U32(), 0u);  // first, negative sent as 0
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(ReadValue(r).real, 7.0);
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 100001u);
    EXPECT_EQ(r.U32(), 1u);  // found
    EXPECT_EQ(r.U32(), 100001u);
  }
  before = g_steps;
  RunFrame();
  EXPECT_EQ(g_steps, before + 1);

  // The picked instance alone: a 16-byte reply; a batch of it alone 24 bytes; an empty batch 16.
  c.Send(Request(15, {}));
  EXPECT_EQ(c.Reply().size(), 16u);
  c.Send(Request(19, {1, 15}));
  EXPECT_EQ(c.Reply().size(), 24u);
  c.Send(Request(19, {0}));
  EXPECT_EQ(c.Reply().size(), 16u);
  // Entries the batch does not serve (2 and 21) are named on the release console and add nothing
  // after their command words; the entry after them is still answered.
  {
    CaptureRelease release;
    c.Send(Request(19, {3, 2, 21, 15}));
    std::vector<uint8_t> reply = c.Reply();
    ASSERT_EQ(reply.size(), 32u);
    WireReader r(reply);
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 19u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 21u);
    EXPECT_EQ(r.U32(), 15u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(release.Text(),
              "Debug_ReadCommand: unknown command 2\nDebug_ReadCommand: unknown command 21\n");
  }

  // Quit, then the debugger goes: the next tick deletes the server.
  c.Send(Request(20, {}));
  c.Send(Request(1, {7, 0}));  // a poll to know the quit was read
  EXPECT_EQ(c.Reply().size(), 45u);
  EXPECT_TRUE(Said("Got Debugger quit command\n"));
  EXPECT_NE(Debug_ServerPort(), 0);
  c.Close();
  for (int i = 0; i < 5; i++) RunFrame();
  EXPECT_EQ(Debug_ServerPort(), 0);
  EXPECT_TRUE(Said("Debugger disconnected\n"));
  EXPECT_TRUE(Said("Killing debug server\n"));
  EXPECT_EQ(RunnerRunning, 1);
}

// Console output reaches the debugger with the next status poll while it is connected; a text that
// would fill the block is dropped whole; nothing is gathered without a debugger.
TEST_F(DebuggerLink, ConsoleOutputIsForwardedWithTheStatus) {
  auto statusText = [](Client& c) {
    c.Send(Request(1, {0, 0}));
    std::vector<uint8_t> status = c.Reply();
    WireReader r(status);
    for (int k = 0; k < 7; k++) r.U32();  // header, paused, echo, frame rate, memory
    r.U64();
    return r.Text();
  };
  TConsole console(0);
  console.Output("before %d\n", 1);  // no debugger yet
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  console.Output("score %d\n", 42);
  std::string text = statusText(c);
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_NE(text.find("score 42\n"), std::string::npos) << text;
  EXPECT_EQ(statusText(c).find("score"), std::string::npos);  // sent once

  Debug_AppendOutput(std::string(32000, 'a').c_str());
  Debug_AppendOutput(std::string(766, 'b').c_str());  // 32,766 in all: fits
  Debug_AppendOutput("c");                            // would reach 32,767: dropped
  text = statusText(c);
  EXPECT_EQ(text.size(), 32766u);
  EXPECT_EQ(text.find('c'), std::string::npos);

  c.Close();
  for (int i = 0; i < 3; i++) RunFrame();
  EXPECT_FALSE(Debug_IsConnected());
  console.Output("after %d\n", 2);
  Client d(port_);
  ASSERT_TRUE(d.Handshake());
  EXPECT_EQ(statusText(d).find("after"), std::string::npos);
}

// A run-time error with a debugger connected holds the game instead of the dialog; the error text goes
// with the paused state, once, and the game goes on when the debugger resumes it.
TEST_F(DebuggerLink, RunTimeErrorTextGoesToTheDebugger) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  auto has = [](const std::vector<uint8_t>& bytes, const std::string& what) {
    return std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
  };
  // Queued before the error: the pause loop serves them in order.
  c.Send(Request(11, {0}));
  c.Send(Request(11, {0}));
  c.Send(Request(4, {}));
  Error_Show("oCount: variable not set before reading it", false);
  EXPECT_FALSE(Debug_IsPaused());
  std::vector<uint8_t> first = c.Reply(), second = c.Reply();
  ASSERT_GT(first.size(), 16u);
  EXPECT_EQ(first[12], 1);  // paused
  EXPECT_TRUE(has(first, "oCount: variable not set before reading it"));
  EXPECT_FALSE(has(second, "variable not set"));
  EXPECT_TRUE(Said("ERROR!!! :: oCount: variable not set before reading it"));
  EXPECT_EQ(RunnerRunning, 1);
  int before = g_steps;
  RunFrame();
  EXPECT_EQ(g_steps, before + 1);
}

// The game held for the debugger (here by a run-time error) keeps its window served: closing the
// window ends the hold at once, with the debugger still connected and the game to end as usual.
TEST_F(DebuggerLink, ClosingTheWindowEndsAHoldForTheDebugger) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  // Should the hold not end by itself, the debugger lets the game go after a while, so that the test
  // fails rather than hangs; the result never depends on this time.
  std::mutex lock;
  std::condition_variable ended;
  bool returned = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (!ended.wait_for(hold, std::chrono::seconds(30), [&] { return returned; })) c.Send(Request(4, {}));
  });
  PostQuit();
  Error_Show("oCount: closed while held", false);
  {
    std::lock_guard<std::mutex> hold(lock);
    returned = true;
  }
  ended.notify_one();
  guard.join();
  EXPECT_EQ(QuitRequested, 1);
  EXPECT_EQ(RunnerRunning, 0);
  EXPECT_TRUE(Debug_IsConnected());
  EXPECT_TRUE(Debug_IsPaused());  // no one resumed it: the quit alone ended the hold
  RunnerRunning = 1;
  QuitRequested = 0;
  c.Send(Request(4, {}));
  c.Send(Request(11, {0}));
  std::vector<uint8_t> state = c.Reply();
  ASSERT_GT(state.size(), 12u);
  EXPECT_EQ(state[12], 0);  // running again
}

// A step of a kind other than into, over and out resumes the game with no stop to reach, and says
// nothing.
TEST_F(DebuggerLink, AStepOfAnUnknownKindLetsTheGameGoOn) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  for (int32_t kind : {7, -1}) {
    SCOPED_TRACE(kind);
    c.Send(Request(3, {}));
    c.Send(Request(11, {0}));
    ASSERT_GT(c.Reply().size(), 12u);
    ASSERT_TRUE(Debug_IsPaused());
    c.Send(Request(6, {uint32_t(kind)}));
    c.Send(Request(11, {0}));
    std::vector<uint8_t> state = c.Reply();
    ASSERT_GT(state.size(), 12u);
    EXPECT_EQ(state[12], 0);  // running
    EXPECT_FALSE(Debug_IsPaused());
    int before = g_steps;
    for (int i = 0; i < 3; i++) RunFrame();
    EXPECT_EQ(g_steps, before + 3);
  }
  EXPECT_EQ(console_.text.find("step kind"), std::string::npos) << console_.text;
}

TEST_F(DebuggerLink, BadPacketsCloseTheLinkAndTheGameGoesOn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> longCount = Request(7, {0x40000000u});                 // a count past the packet
  std::vector<uint8_t> hugeBatch = Request(19, {0x7FFFFFFFu, 1, 0, 0});       // a batch count past the packet
  std::vector<uint8_t> longText = Request(17, {0, 0, 0, 0, 1, 0xFFFFFFF0u});  // a string past the packet
  std::vector<uint8_t> notDebugger(32, 0x41);
  std::vector<uint8_t> hugeFrame = {0xDE, 0xC0, 0x11, 0xBE, 44, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  const Case cases[] = {{"count", longCount},
                        {"batch", hugeBatch},
                        {"text", longText},
                        {"not a debugger packet", notDebugger},
                        {"a frame of 2 GiB", hugeFrame}};
  for (const Case& k : cases) {
    Client c(port_);
    ASSERT_TRUE(c.Handshake()) << k.what;
    console_.text.clear();
    c.Send(k.bytes);
    EXPECT_TRUE(c.ClosedByRunner()) << k.what;
    EXPECT_TRUE(Said("Debugger link closed: ")) << k.what << ": " << console_.text;
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_EQ(RunnerRunning, 1);
  }
  // A wrong hello is refused.
  Client wrong(port_);
  EXPECT_EQ(wrong.Receive(18).size(), 18u);
  wrong.Send(std::vector<uint8_t>(16, 0x55));
  EXPECT_TRUE(wrong.ClosedByRunner());
  EXPECT_TRUE(Said("ERROR: login failed\n"));
  // One debugger at a time: a second connection is told "KQ:BYE".
  Client first(port_);
  ASSERT_TRUE(first.Handshake());
  Client second(port_);
  EXPECT_EQ(second.Receive(6), std::vector<uint8_t>(kGoodbye, kGoodbye + 6));
  // Unknown commands are logged and answered with nothing; the link stays.
  console_.text.clear();
  first.Send(Request(5, {}));
  first.Send(Request(1, {9, 0}));
  EXPECT_EQ(first.Reply().size(), 45u);
  EXPECT_TRUE(Said("ProcessDebugPacket called with unknown command 5\n"));
}

// A debugger that goes while the runner holds part of its packet has gone: the clean-up runs (the game
// resumes, pacing comes back, the link is free for the next debugger), whatever was held. Cut at
// several places: within the header, right after it, and inside the payload.
TEST_F(DebuggerLink, ADebuggerGoneMidPacketIsSeenToLeave) {
  const std::vector<uint8_t> poll = Request(1, {5, 2});  // status: pacing off
  for (size_t cut : {size_t(3), size_t(12), size_t(30)}) {
    SCOPED_TRACE(cut);
    Client c(port_);
    ASSERT_TRUE(c.Handshake());
    c.Send(Request(3, {}));
    c.Send(poll);
    ASSERT_EQ(c.Reply().size(), 45u) << console_.text;
    ASSERT_TRUE(Debug_IsPaused());
    ASSERT_FALSE(MainLoop_Pacing());
    console_.text.clear();
    c.Send(std::vector<uint8_t>(poll.begin(), poll.begin() + std::ptrdiff_t(cut)));
    for (int i = 0; i < 3; i++) RunFrame();  // the piece is read and held
    c.Close();
    for (int i = 0; i < 200 && Debug_IsConnected(); i++) RunFrame();
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_TRUE(Said("Debugger disconnected\n")) << console_.text;
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_TRUE(MainLoop_Pacing());
    // The next debugger is greeted, not sent away.
    Client next(port_);
    EXPECT_TRUE(next.Handshake());
    next.Close();
    for (int i = 0; i < 200 && Debug_IsConnected(); i++) RunFrame();
  }
}

// The profiler's frame is closed before the debugger's poll: a status poll that turned the profiler on
// gets its frames with the next one.
TEST_F(DebuggerLink, TheStatusCarriesTheProfilersFrames) {
  g_Profiler.Init(nullptr, 0);  // as the main loop's start does for a game built with its debugger
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  c.Send(Request(1, {1, 1}));  // profiler on
  ASSERT_EQ(c.Reply().size(), 45u);
  for (int i = 0; i < 5; i++) RunFrame();
  c.Send(Request(1, {2, 0}));  // profiler off again after this reply
  std::vector<uint8_t> status = c.Reply();
  WireReader r(status);
  for (int i = 0; i < 5; i++) r.U32();  // header, paused, echo
  r.S32();                              // frame rate
  r.U32();                              // memory
  r.U64();
  r.Text();
  EXPECT_GE(r.S32(), 5) << "frames in the profiler's section";
  g_Profiler.Free();
}

TEST_F(DebuggerLink, BreakpointsOutsideTheCodeAreRefusedAndTheLinkStays) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  uint64_t address = reinterpret_cast<uintptr_t>(&address);
  c.Send(Request(9, {1, uint32_t(address), uint32_t(address >> 32), 1}));
  c.Send(Request(1, {1, 0}));
  EXPECT_EQ(c.Reply().size(), 45u);
  EXPECT_TRUE(Said("breakpoint refused"));
  EXPECT_TRUE(Debug_IsConnected());
  // A breakpoint count that the packet cannot hold closes the link.
  c.Send(Request(9, {1000, 0, 0}));
  EXPECT_TRUE(c.ClosedByRunner());
  // So does, in a newer-format game, a condition whose size runs past the packet; nothing is set.
  const bool layerMode = g_GameHeader.layerMode;
  g_GameHeader.layerMode = true;
  Client d(port_);
  ASSERT_TRUE(d.Handshake());
  console_.text.clear();
  d.Send(Request(9, {1, uint32_t(address), uint32_t(address >> 32), 1, 0xFFFFFF00u}));
  EXPECT_TRUE(d.ClosedByRunner());
  g_GameHeader.layerMode = layerMode;
  EXPECT_TRUE(Said("Debugger link closed: a malformed debugger packet\n")) << console_.text;
  EXPECT_FALSE(Said("breakpoint refused"));
  EXPECT_EQ(RunnerRunning, 1);
}

// Watch records whose lengths or patch places do not fit: a code size past the packet, a variable's or
// a function's operand word past the code, a self push before the code's second word or past its end,
// a string past the packet. Each closes the link as a malformed packet, before anything is patched or
// run, and the game goes on; the same record with its places inside the code is answered.
TEST_F(DebuggerLink, WatchRecordsWhosePlacesLieOutsideTheirCodeCloseTheLink) {
  struct Record {
    const char* what;
    uint32_t codeSize = 8;     // the size the record claims; 8 zero bytes follow
    uint32_t variableAt = 0;   // the variable use's offset: its operand word is at offset + 4
    uint32_t functionAt = 0;   // likewise for the function use
    uint32_t selfAt = 4;       // the self push: the word at offset - 4 is rewritten
    uint32_t stringCount = 3;  // the one string's count ("ok" and its NUL)
    bool closes = true;
  };
  const Record records[] = {
      {"places inside the code", 8, 0, 0, 4, 3, false},   {"a code size past the packet", 0x7FFFFFF0u},
      {"a variable's word past the code", 8, 4},          {"a function's word past the code", 8, 0, 1},
      {"a self push before the second word", 8, 0, 0, 3}, {"a self push past the code", 8, 0, 0, 12},
      {"a string past the packet", 8, 0, 0, 4, 0x10000},
  };
  for (const Record& k : records) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> bytes;
    auto text = [&bytes](const char* t) {
      devtest::PutU32(&bytes, uint32_t(std::strlen(t) + 1));
      bytes.insert(bytes.end(), t, t + std::strlen(t) + 1);
    };
    for (uint32_t w : {0xBE11C0DEu, 44u, 0u, 10u, 1u, 7u})
      devtest::PutU32(&bytes, w);  // header, 1 watch, id 7
    text("watch");
    devtest::PutU32(&bytes, k.codeSize);
    bytes.insert(bytes.end(), 8, 0);
    devtest::PutU32(&bytes, 1);  // one variable, used once
    text("x");
    for (uint32_t w : {1u, 0u, k.variableAt}) devtest::PutU32(&bytes, w);
    devtest::PutU32(&bytes, 1);  // one function, used once
    text("y");
    for (uint32_t w : {1u, k.functionAt}) devtest::PutU32(&bytes, w);
    devtest::PutU32(&bytes, 1);  // one string
    devtest::PutU32(&bytes, k.stringCount);
    bytes.insert(bytes.end(), {'o', 'k', 0});
    for (uint32_t w : {1u, k.selfAt}) devtest::PutU32(&bytes, w);
    devtest::SetU32(&bytes, 8, uint32_t(bytes.size()));

    Client c(port_);
    ASSERT_TRUE(c.Handshake());
    console_.text.clear();
    c.Send(bytes);
    if (k.closes) {
      EXPECT_TRUE(c.ClosedByRunner());
      EXPECT_TRUE(Said("Debugger link closed: a malformed debugger packet\n")) << console_.text;
    } else {
      std::vector<uint8_t> reply = c.Reply();
      WireReader r(reply);
      for (int i = 0; i < 3; i++) r.U32();  // header
      EXPECT_EQ(r.U32(), 1u);
      EXPECT_EQ(r.U32(), 7u);
      EXPECT_EQ(ReadValue(r).text, "Unable to evaluate");  // eight zero bytes are no code to run
      EXPECT_TRUE(r.AtEnd());
      EXPECT_TRUE(Debug_IsConnected());
      c.Close();
      for (int i = 0; i < 200 && Debug_IsConnected(); i++) RunFrame();
    }
    EXPECT_EQ(RunnerRunning, 1);
  }
}

TEST_F(DebuggerLink, GameStructureReply) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  CaptureRelease release;
  c.Send(Request(2, {}));
  std::vector<uint8_t> reply = c.Reply();
  WireReader r(reply);
  EXPECT_EQ(r.U32(), 0xBE11C0DEu);
  EXPECT_EQ(r.U32(), uint32_t(reply.size()));
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.U32(), 0x5645525Fu);  // VER_
  EXPECT_EQ(r.U32(), 8u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 0x434F4445u);  // CODE
  uint32_t codes = r.U32();
  bool stepCode = false;
  for (uint32_t k = 0; k < codes; k++) {
    r.U32();
    stepCode |= r.Text() == "kql_Object_oCount_Step_0";
    uint32_t bytes = r.U32();  // compiled code: no byte code
    EXPECT_EQ(bytes, 0u);
  }
  EXPECT_TRUE(stepCode);
  // The release console says how many code records went and how long the reply was by then.
  const std::string added = std::to_string(codes) + " code buffers added (" + std::to_string(r.pos) + ")\n";
  EXPECT_NE(release.Text().find(added), std::string::npos) << added << release.Text();
  EXPECT_EQ(r.U32(), 0x4F424A5Fu);  // OBJ_
  ASSERT_EQ(r.U32(), 1u);
  EXPECT_EQ(r.U32(), 0u);  // index
  r.U32();                 // flags
  EXPECT_EQ(r.S32(), 0);   // sprite
  EXPECT_EQ(r.S32(), -1);  // mask
  r.U32();
  EXPECT_EQ(r.S32(), -1);  // parent
  EXPECT_EQ(r.Text(), "oCount");
  for (uint32_t kind = 0; kind < 15; kind++) {
    uint32_t events = r.U32();
    EXPECT_EQ(events, kind == 3 ? 1u : 0u) << kind;
    for (uint32_t e = 0; e < events; e++) {
      EXPECT_EQ(r.U32(), 0u);
      r.U32();
      EXPECT_EQ(r.U64(), 0u);  // no byte code: address 0
      EXPECT_EQ(r.Text(), "kql_Object_oCount_Step_0");
    }
  }
  EXPECT_EQ(r.U32(), 0x53435254u);  // SCRT
  uint32_t scripts = r.U32();
  for (uint32_t k = 0; k < scripts; k++) {
    if (r.S32() >= 0) {
      r.U64();
      r.U64();
    }
    r.Text();
  }
  EXPECT_EQ(r.U32(), 0x46554E43u);  // FUNC
  uint32_t functions = r.U32();
  EXPECT_GT(functions, 100u);
  for (uint32_t k = 0; k < functions; k++) r.Text();
  uint32_t builtins = r.U32();
  EXPECT_GT(builtins, 100u);
  for (uint32_t k = 0; k < builtins; k++) r.Text();
  for (int scope = 0; scope < 2; scope++) {
    uint32_t n = r.U32();
    for (uint32_t k = 0; k < n; k++) {
      int32_t id = r.S32();
      EXPECT_EQ(id >= 100000, scope == 1);
      r.Text();
    }
  }
  EXPECT_EQ(r.U32(), 0u);  // code locals
  // The game data's string table: where its offsets lie, then every text.
  EXPECT_EQ(r.U64(), uint64_t(reinterpret_cast<uintptr_t>(g_GameData.strgList)));
  uint32_t strings = r.U32();
  EXPECT_EQ(strings, g_GameData.strgCount);
  for (uint32_t k = 0; k < strings; k++) r.Text();
  EXPECT_EQ(r.U32(), 0x43434F44u);  // CCOD
  ASSERT_EQ(r.U32(), 1u);
  EXPECT_EQ(r.Text(), "rLink");
  EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // no creation code
  ASSERT_EQ(r.U32(), 1u);           // the placed instance's creation code
  r.U32();
  EXPECT_EQ(r.U64(), 0u);           // no byte code: address 0
  EXPECT_EQ(r.Text(), "<null>");    // no debug symbols name it
  EXPECT_EQ(r.U32(), 0u);           // object oCount
  EXPECT_EQ(r.U32(), 0x544D4C4Eu);  // TMLN
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_TRUE(r.AtEnd());
  std::string size = "Debug_SendGameStructure: packet size " + std::to_string(reply.size()) + "\n";
  EXPECT_NE(release.Text().find(size), std::string::npos) << release.Text();

  // Without debug symbols the symbol reply is the magic, its length and a 0; its size is said too.
  c.Send(Request(21, {}));
  std::vector<uint8_t> symbols = c.Reply();
  ASSERT_EQ(symbols.size(), 12u);
  WireReader s(symbols);
  EXPECT_EQ(s.U32(), 0xBE11C0DEu);
  EXPECT_EQ(s.U32(), 12u);
  EXPECT_EQ(s.U32(), 0u);
  EXPECT_NE(release.Text().find("Debug_SendZVDebug: packet size 12\n"), std::string::npos) << release.Text();

  // A room whose record gives no name goes as "<null>", then at once its missing creation code.
  CRoom* room = Room_Data(0);
  ASSERT_NE(room, nullptr);
  char* name = room->name;
  room->name = nullptr;
  c.Send(Request(2, {}));
  std::vector<uint8_t> nameless = c.Reply();
  room->name = name;
  const uint8_t head[] = {0x44, 0x4F, 0x43, 0x43, 1,   0,   0, 0,    7,    0,    0,   0,
                          '<',  'n',  'u',  'l',  'l', '>', 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_NE(std::search(nameless.begin(), nameless.end(), std::begin(head), std::end(head)), nameless.end());
}

// The room-code section names each instance creation code from the debug symbols' INST list, in the
// order the records go across all rooms; a definition left out does not use up a name, and an entry
// that gives no name (0, past the list, or an offset outside the file) goes as "<null>".
TEST_F(DebuggerLink, InstanceCreationCodesAreNamedFromTheDebugSymbols) {
  CRoom* room = Room_Data(0);
  ASSERT_TRUE(room && room->instanceDefCount == 1);
  int32_t entry = room->instanceDefs[0].creationCode;
  CCode* code = CodeByIndex(entry);
  ASSERT_NE(code, nullptr);
  RoomInstanceDef defs[6] = {};
  for (RoomInstanceDef& d : defs) d.creationCode = entry;
  defs[1].objectIndex = -1;   // places nothing: no record
  defs[2].creationCode = -1;  // no creation code: no record
  RoomInstanceDef* savedDefs = room->instanceDefs;
  int32_t savedCount = room->instanceDefCount;
  room->instanceDefs = defs;
  room->instanceDefCount = 6;

  // INST {3 entries: a record naming "first", 0, a record whose name lies past the file's end}.
  std::vector<uint8_t> f = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'N', 'S', 'T', 0, 0, 0, 0};
  devtest::PutU32(&f, 3);
  size_t table = f.size();
  for (int k = 0; k < 3; k++) devtest::PutU32(&f, 0);
  devtest::SetU32(&f, table, uint32_t(f.size()));
  devtest::PutU32(&f, uint32_t(f.size() + 8));
  devtest::SetU32(&f, table + 8, uint32_t(f.size()));
  devtest::PutU32(&f, 0x7FFFFFF0u);
  f.insert(f.end(), {'f', 'i', 'r', 's', 't', 0, 0, 0});
  devtest::SetU32(&f, 12, uint32_t(f.size() - 16));
  devtest::SetU32(&f, 4, uint32_t(f.size() - 8));
  DebugSymbols_Load(f.data(), uint32_t(f.size()));
  ASSERT_EQ(g_DebugSymbols.instCount, 3u);

  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  c.Send(Request(2, {}));
  std::vector<uint8_t> reply = c.Reply();
  DebugSymbols_Load(nullptr, 0);
  room->instanceDefs = savedDefs;
  room->instanceDefCount = savedCount;

  const uint8_t head[] = {0x44, 0x4F, 0x43, 0x43, 1, 0, 0, 0, 6, 0, 0, 0, 'r', 'L', 'i', 'n', 'k', 0};
  auto at = std::search(reply.begin(), reply.end(), std::begin(head), std::end(head));
  ASSERT_NE(at, reply.end());
  WireReader r(reply);
  r.pos = size_t(at - reply.begin()) + sizeof head;
  EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // no room creation code
  ASSERT_EQ(r.U32(), 4u);
  for (const char* name : {"first", "<null>", "<null>", "<null>"}) {
    EXPECT_EQ(r.U32(), uint32_t(code->index));
    r.U64();
    EXPECT_EQ(r.Text(), name);
    EXPECT_EQ(r.U32(), 0u);  // object index
  }
  EXPECT_EQ(r.U32(), 0x544D4C4Eu);  // TMLN
}

// The symbol reply carries the file's bytes whole, whatever its chunks hold: also a file whose size
// word is wrong or whose chunk runs past its end, which the runner reads nothing from.
TEST_F(DebuggerLink, TheSymbolReplyCarriesTheFileWhole) {
  std::vector<uint8_t> good = devtest::SymbolFile({devtest::SymbolEntry{{{0, 0}}, "x = 1\n"}});
  std::vector<uint8_t> sizeWrong = good, chunkPastEnd = good;
  devtest::SetU32(&sizeWrong, 4, 3);
  devtest::SetU32(&chunkPastEnd, 12, 0x10000);
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  for (const std::vector<uint8_t>* f : {&good, &sizeWrong, &chunkPastEnd}) {
    DebugSymbols_Load(f->data(), uint32_t(f->size()));
    c.Send(Request(21, {}));
    std::vector<uint8_t> reply = c.Reply();
    ASSERT_EQ(reply.size(), f->size() + 8);
    WireReader r(reply);
    EXPECT_EQ(r.U32(), 0xBE11C0DEu);
    EXPECT_EQ(r.U32(), uint32_t(f->size() + 8));
    EXPECT_TRUE(std::equal(f->begin(), f->end(), reply.begin() + 8));
  }
  DebugSymbols_Load(nullptr, 0);
}

// The instance section of the instance request, field by field (every field up to the variables is 4
// bytes in an older-format game): a box out of date is brought up to date before it goes, an alarm
// not set goes as 0xFFFFFFFF, the sprite's size and origin go scaled, and without a sprite they and
// the frame count are 0; without a physics body the eighteen physics fields are 72 zero bytes.
TEST_F(DebuggerLink, TheInstanceSectionOfAnInstanceWithoutASpriteOrAPhysicsBody) {
  // An oCount of its own, with the sprite sBox (16 x 16), destroyed at the end.
  const int32_t id = int32_t(Call("instance_create", {40, 40, 0}));
  CInstance* inst = InstanceById(id);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->physicsObject, nullptr);
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  c.Send(Request(3, {}));  // paused: no step or drawing touches the instance meanwhile
  c.Send(Request(1, {0, 0}));
  ASSERT_EQ(c.Reply().size(), 45u);
  // Fields 1 to 79 of the one instance asked for, then what is left of the reply.
  auto section = [&c, id](std::vector<uint32_t>* fields) {
    std::vector<uint8_t> reply;
    c.Send(Request(7, {1, uint32_t(id)}));
    reply = c.Reply();
    WireReader r(reply);
    for (int k = 0; k < 3; k++) r.U32();  // header
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(id));
    EXPECT_EQ(r.U32(), 1u);  // found
    fields->clear();
    for (int k = 0; k < 79; k++) fields->push_back(r.U32());
    uint32_t variables = r.U32();
    for (uint32_t k = 0; k < variables; k++) {
      r.S32();
      ReadValue(r);
    }
    EXPECT_TRUE(r.AtEnd());
  };
  auto real = [](const std::vector<uint32_t>& fields, int n) {
    float f;
    std::memcpy(&f, &fields[size_t(n - 1)], 4);
    return f;
  };
  const float x = inst->x;
  const int32_t sprite = 0;  // sBox
  inst->sprite_index = sprite;
  Compute_BoundingBox(inst, true);
  const int32_t staleLeft = inst->bbox[0];
  inst->x = x + 20;
  inst->bboxDirty = true;
  inst->image_xscale = 2;
  inst->image_yscale = 0.5f;
  inst->SetAlarm(3, 10);
  std::vector<uint32_t> with, without;
  section(&with);
  // Left, top, right, bottom as the request brought them up to date.
  const std::vector<int32_t> box(inst->bbox, inst->bbox + 4);
  EXPECT_FALSE(inst->bboxDirty);
  inst->sprite_index = -1;
  section(&without);
  Call("instance_destroy", {}, inst, inst);
  ASSERT_EQ(with.size(), 79u);
  ASSERT_EQ(without.size(), 79u);

  EXPECT_EQ(real(with, 3), x + 20);
  EXPECT_EQ(with[14 - 1], uint32_t(sprite));
  EXPECT_EQ(with[19 - 1], 1u);  // one frame
  for (int a = 0; a < 12; a++) EXPECT_EQ(with[size_t(23 - 1 + a)], a == 3 ? 10u : 0xFFFFFFFFu) << a;
  // Top, bottom, left, right: the box at the new place, not the one computed before the move.
  EXPECT_EQ(int32_t(with[51 - 1]), staleLeft + 20);
  const int32_t sent[4] = {int32_t(with[51 - 1]), int32_t(with[49 - 1]), int32_t(with[52 - 1]),
                           int32_t(with[50 - 1])};
  EXPECT_EQ(std::vector<int32_t>(sent, sent + 4), box);
  EXPECT_EQ(real(with, 53), 32.0f);  // 16 wide, twice as wide
  EXPECT_EQ(real(with, 54), 8.0f);   // 16 high, half as high
  for (int n = 57; n <= 74; n++) EXPECT_EQ(with[size_t(n - 1)], 0u) << n;

  EXPECT_EQ(without[14 - 1], 0xFFFFFFFFu);
  EXPECT_EQ(without[19 - 1], 0u);
  for (int n = 53; n <= 56; n++) EXPECT_EQ(without[size_t(n - 1)], 0u) << n;
  for (int n = 57; n <= 74; n++) EXPECT_EQ(without[size_t(n - 1)], 0u) << n;
  c.Send(Request(4, {}));
}

// A newer-format game's instance section ends its fields with what the game's `layer` reads: the id
// of a layer of the game, and -1 for an instance on no layer, whatever id it keeps.
TEST_F(DebuggerLink, TheInstanceSectionOfANewerFormatGameCarriesWhatLayerReads) {
  const bool layerMode = g_GameHeader.layerMode;
  g_GameHeader.layerMode = true;
  const int32_t layer = int32_t(Call("layer_create", {-300}));
  const int32_t onLayer = int32_t(Call("instance_create_layer", {10, 10, double(layer), 0}));
  const int32_t offLayer = int32_t(Call("instance_create", {20, 20, 0}));
  CInstance* off = InstanceById(offLayer);
  ASSERT_NE(off, nullptr);
  ASSERT_NE(InstanceById(onLayer), nullptr);
  off->onLayer = false;
  off->layerId = layer;  // left from a layer it was taken off
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  c.Send(Request(3, {}));
  c.Send(Request(1, {0, 0}));
  c.Reply();
  struct Case {
    int32_t id;
    float layer;
  };
  for (const Case& k : {Case{onLayer, float(layer)}, Case{offLayer, -1.0f}}) {
    c.Send(Request(7, {1, uint32_t(k.id)}));
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int n = 0; n < 3; n++) r.U32();  // header
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), uint32_t(k.id));
    ASSERT_EQ(r.U32(), 1u);  // found
    for (int n = 0; n < 79; n++) r.U32();
    EXPECT_EQ(r.F32(), k.layer) << k.id;
  }
  c.Send(Request(4, {}));
  for (int32_t id : {onLayer, offLayer}) Call("instance_destroy", {}, InstanceById(id), InstanceById(id));
  Call("layer_destroy", {double(layer)});
  g_GameHeader.layerMode = layerMode;
}

TEST_F(DebuggerLink, PickingAnInstanceWhilePaused) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  c.Send(Request(3, {}));
  auto press = [&](int x, int y) {
    g_IOWindow.mouseX = x;
    g_IOWindow.mouseY = y;
    g_IOWindow.buttonDown[0] = 1;
    RunFrame();
    g_IOWindow.buttonDown[0] = 0;
    RunFrame();
  };
  auto picked = [&] {
    c.Send(Request(15, {}));
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    r.U32();
    r.U32();
    r.U32();
    return r.S32();
  };
  press(45, 45);
  EXPECT_EQ(picked(), 100001);
  // A press over nothing picks nothing.
  press(5, 100);
  EXPECT_EQ(picked(), -1);
  c.Send(Request(4, {}));
}

TEST_F(DebuggerLink, ArraysSentAreFollowedPixelsAreReadAndPacingSwitches) {
  // A list holding an array of three rows: [0, 5], [], [7].
  RValue array;
  ValueMakeReal(&array, 0);
  RValue seven, five;
  ValueMakeReal(&five, 5);
  ValueMakeReal(&seven, 7);
  *ArrayMakeWritable(&array, 1) = five;
  *ArrayMakeWritable(&array, 2 * ARRAY_INDEX_STRIDE) = seven;
  int32_t list = DsListCreate();
  DsListGet(list)->Add(&array);
  ValueRelease(&array);

  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  // An array handle no reply has carried is never followed.
  c.Send(Request(12, {1, 0x1000, 0, 0xFFFFFFFFu}));
  {
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int i = 0; i < 4; i++) r.U32();
    EXPECT_EQ(r.U64(), 0x1000u);
    EXPECT_EQ(r.U32(), 0u);  // rows
    EXPECT_EQ(r.U32(), 0u);  // first
    EXPECT_EQ(r.U32(), 0u);  // sent
    EXPECT_TRUE(r.AtEnd());
  }
  c.Send(Request(13, {1, 0, uint32_t(list), 0}));
  uint64_t handle = 0;
  {
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int i = 0; i < 7; i++) r.U32();  // header, n, kind, index, first
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 1u);
    devtest::WireValue v = ReadValue(r);
    EXPECT_EQ(v.Kind(), 2u);
    handle = v.u64;
  }
  DsListGet(list)->Clear();  // the game lets go of it: the handle stays good while the debugger is here
  struct Case {
    int32_t first;
    uint32_t sent;
  };
  for (Case k : {Case{-1, 3}, Case{1, 2}, Case{3, 0}, Case{40, 0}}) {
    c.Send(Request(12, {1, uint32_t(handle), uint32_t(handle >> 32), uint32_t(k.first)}));
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int i = 0; i < 4; i++) r.U32();
    EXPECT_EQ(r.U64(), handle);
    EXPECT_EQ(r.U32(), 3u);
    uint32_t first = r.U32();
    EXPECT_EQ(first, uint32_t(k.first < 0 ? 0 : k.first));
    ASSERT_EQ(r.U32(), k.sent) << k.first;
    std::vector<uint32_t> lengths;
    for (uint32_t row = 0; row < k.sent; row++) {
      uint32_t n = r.U32();
      lengths.push_back(n);
      for (uint32_t e = 0; e < n; e++) {
        devtest::WireValue v = ReadValue(r);
        if (first + row == 0 && e == 1) {
          EXPECT_EQ(v.real, 5);
        }
        if (first + row == 2) {
          EXPECT_EQ(v.real, 7);
        }
      }
    }
    if (k.first == -1) {
      EXPECT_EQ(lengths, (std::vector<uint32_t>{2, 0, 1}));
    }
    EXPECT_TRUE(r.AtEnd());
  }

  // Pixels of a surface (4 bytes a pixel, its size) and of an id that names nothing.
  int32_t surface = GR_Surface_Create(4, 2, -1);
  ASSERT_NE(GR_Surface_Get(surface), nullptr);
  c.Send(Request(18, {2, uint32_t(surface), 0, 0x7FFFFFF0u, 0}));
  {
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int i = 0; i < 3; i++) r.U32();
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.S32(), GR_Surface_GetTexture(surface));
    EXPECT_EQ(r.S32(), surface);
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), 2u);
    ASSERT_EQ(r.U32(), 32u);
    for (int i = 0; i < 32; i++) r.U8();
    EXPECT_EQ(r.S32(), -1);
    EXPECT_TRUE(r.AtEnd());
  }
  // The paused state's textures and surfaces name it.
  c.Send(Request(3, {}));
  c.Send(Request(11, {4}));
  {
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int i = 0; i < 4; i++) r.U32();  // header, paused
    r.U32();
    r.U64();
    EXPECT_EQ(r.U64(), ~uint64_t(0));  // no byte code stands
    EXPECT_EQ(r.U32(), 0u);            // globals
    r.Text();
    for (int i = 0; i < 6; i++) r.U32();
    EXPECT_EQ(r.U32(), 0u);  // instances
    EXPECT_EQ(r.U32(), 0u);  // render state
    ASSERT_GT(r.S32(), 0);   // texture slots
    r.S32();                 // the application surface
    uint32_t n = r.U32();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; i++) ids.push_back(r.U32());
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(surface)), ids.end());
    r.Text();
    EXPECT_TRUE(r.AtEnd());
  }
  c.Send(Request(4, {}));
  GR_Surface_Free(surface, true);

  // Status bit 1 switches the frame pacing off until a poll without it, or the debugger goes.
  c.Send(Request(1, {0, 2}));
  c.Reply();
  EXPECT_FALSE(MainLoop_Pacing());
  c.Send(Request(1, {0, 0}));
  c.Reply();
  EXPECT_TRUE(MainLoop_Pacing());
  c.Send(Request(1, {0, 2}));
  c.Reply();
  c.Close();
  for (int i = 0; i < 20 && Debug_IsConnected(); i++) RunFrame();
  EXPECT_FALSE(Debug_IsConnected());
  EXPECT_TRUE(MainLoop_Pacing());
}

// A debugger polls an instance whose variable the game replaces with a new array of 20,000 elements
// every frame. The arrays the game has let go of stay behind their handles only within their bytes:
// the memory stays flat, the handle of the array the game dropped last still reads, and the first
// ones read as gone.
TEST_F(DebuggerLink, ArraysTheGameDroppedStayBehindTheirHandlesOnlyWithinTheirBytes) {
  constexpr uint32_t kElements = 20000;
  Debug_SetArrayHandleBytes(1 << 20);
  g_stepCode = [](CInstance* self) {
    RValue r = CallValue("variable_instance_set",
                         {Num(self->id), Text("big"), Array(std::vector<double>(kElements, 1.0))});
    ValueRelease(&r);
  };
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  RunFrame();
  auto poll = [&] {
    c.Send(Request(7, {1, 100001}));
    std::vector<uint8_t> reply = c.Reply();
    // The instance section ends with its variables: "big" alone, an array handle.
    std::vector<uint8_t> last(reply.end() - 12, reply.end());
    WireReader r(last);
    EXPECT_EQ(r.U32(), 2u);
    return r.U64();
  };
  auto rows = [&](uint64_t handle) {
    c.Send(Request(12, {1, uint32_t(handle), uint32_t(handle >> 32), 1}));
    std::vector<uint8_t> reply = c.Reply();
    WireReader r(reply);
    for (int i = 0; i < 4; i++) r.U32();
    EXPECT_EQ(r.U64(), handle);
    return r.U32();
  };
  std::vector<uint64_t> shown{poll()};
  int64_t start = MemTotalBytes();
  for (int i = 0; i < 60; i++) {
    shown.push_back(poll());
    EXPECT_NE(shown.back(), shown[shown.size() - 2]);
  }
  EXPECT_LT(MemTotalBytes() - start, int64_t(4) << 20);
  RunFrame();  // the game lets go of the last array shown
  g_stepCode = nullptr;
  EXPECT_EQ(rows(shown.back()), 1u);
  // The others read as gone but the few that fit in 1 MiB (a handle may come back: a later array can
  // take the memory of one released).
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  int32_t readable = 0;
  for (uint64_t handle : shown) readable += rows(handle) == 1u;
  EXPECT_LE(readable, 4);
  Debug_SetArrayHandleBytes(0);
}

TEST_F(DebuggerLink, WaitingHoldsTheFirstRoomUntilTheDebuggerLetsGo) {
  Debug_StopServer();
  ASSERT_TRUE(Debug_StartServer("127.0.0.1", 0, true));
  EXPECT_TRUE(Said("...Waiting for debugger to connect...\n"));
  NewRoom = -200;  // the game starts again, as at its start
  RunFrame();
  RunFrame();
  EXPECT_EQ(CurrentRoom, nullptr);
  int before = g_steps;
  Client c(Debug_ServerPort());
  ASSERT_TRUE(c.Handshake());
  for (int i = 0; i < 3; i++) RunFrame();
  EXPECT_EQ(CurrentRoom, nullptr);
  EXPECT_EQ(g_steps, before);
  c.Send(Request(4, {}));
  for (int i = 0; i < 3; i++) RunFrame();
  ASSERT_NE(CurrentRoom, nullptr);
  EXPECT_GT(g_steps, before);
  EXPECT_NE(InstanceById(100001), nullptr);
}

// The tagged messages of one status poll, each as "category:text".
std::vector<std::string> PolledTags(Client& c) {
  c.Send(Request(1, {0, 0}));
  std::vector<uint8_t> reply = c.Reply();
  WireReader r(reply);
  for (int i = 0; i < 5; i++) r.U32();  // header, paused, echo
  uint32_t samples = r.U32();
  for (uint32_t i = 0; i < samples; i++) r.F32();
  r.S32();
  r.U32();
  r.U64();
  std::vector<std::string> got;
  uint16_t n = r.U16();
  for (uint16_t i = 0; i < n; i++) {
    uint16_t category = r.U16();
    got.push_back(std::to_string(category) + ":" + r.Text());
  }
  return got;
}

TEST_F(DebuggerLink, TaggedMessagesGoWithTheStatusOfANewerFormatGame) {
  bool layerMode = g_GameHeader.layerMode;
  uint8_t debugFlag = g_GameHeader.debugFlag;
  g_GameHeader.layerMode = true;
  g_GameHeader.debugFlag = 0;
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  RValue text;
  ValueMakeString(&text, "hello");
  F_ShowDebugMessage(&text);
  ValueRelease(&text);
  Debug_AddTag(4, "%s", std::string(600, 'x').c_str());  // cut to 511 bytes
  for (int i = 0; i < 4100; i++) Debug_AddTag(2, "n%d", i);
  EXPECT_EQ(Debug_TagCount(), 4096u);
  std::vector<std::string> first = PolledTags(c);
  g_GameHeader.layerMode = layerMode;
  g_GameHeader.debugFlag = debugFlag;
  ASSERT_EQ(first.size(), 4096u);
  EXPECT_EQ(first[0], "1:hello");
  EXPECT_EQ(first[1], "4:" + std::string(511, 'x'));
  EXPECT_EQ(first[2], "2:n0");
  EXPECT_EQ(first.back(), "2:n4093");
  size_t at = console_.text.find("Tag name array exceeds max length of 4096 per frame");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(console_.text.find("Tag name array exceeds", at + 1), std::string::npos);  // once a period
  EXPECT_EQ(Debug_TagCount(), 0u);
}

// A clock that moves only when a frame waits for its time slot: each frame takes 20 ms, 50 a second.
int64_t s_fakeNow = 0;
int64_t FakeClock() { return s_fakeNow; }
void FakeSleep(int64_t ms) { s_fakeNow += ms * 1000; }
void FiftyFramesASecond(int64_t) { s_fakeNow += 20000; }

// The newer format's status carries the frames the game counted in the last whole second (what `fps`
// reads), not the debug overlay's rate of the last frame's drawing.
TEST_F(DebuggerLink, TheStatusOfANewerFormatGameCarriesTheFramesOfTheLastSecond) {
  bool layerMode = g_GameHeader.layerMode;
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  g_GameHeader.layerMode = true;
  s_fakeNow = 50000000;
  Timing_SetSource(FakeClock, FakeSleep);
  MainLoop_SetWait(FiftyFramesASecond);
  for (int i = 0; i < 120; i++) RunFrame();
  c.Send(Request(1, {7, 0}));
  std::vector<uint8_t> status = c.Reply();
  MainLoop_SetWait(nullptr);
  Timing_SetSource(nullptr, nullptr);
  g_GameHeader.layerMode = layerMode;
  WireReader r(status);
  for (int i = 0; i < 4; i++) r.U32();  // header, paused
  EXPECT_EQ(r.U32(), 7u);               // echo
  uint32_t samples = r.U32();
  for (uint32_t i = 0; i < samples; i++) r.F32();
  EXPECT_EQ(r.S32(), 50);
  EXPECT_EQ(MainLoop_MeasuredFps(), 50);
}

TEST_F(DebuggerLink, RoomSwitchesSavesLoadsRestartsAndSurfacesAreTagged) {
  bool layerMode = g_GameHeader.layerMode;
  uint8_t debugFlag = g_GameHeader.debugFlag;
  g_GameHeader.layerMode = true;
  g_GameHeader.debugFlag = 0;
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  ASSERT_NE(CurrentRoom, nullptr);
  SwitchRoom(CurrentRoomIndex);
  Command_GameRestart();
  NewRoom = -1;
  CSaveBuffer save;
  EXPECT_TRUE(GameSaveBuffer(&save));
  EXPECT_TRUE(GameLoadBuffer(&save));
  GameLoad_Cancel();
  int32_t surface = int32_t(kqtest::Call("surface_create", {8, 4}));
  ASSERT_GE(surface, 0);
  kqtest::Call("surface_resize", {double(surface), 16, 8});
  kqtest::Call("surface_free", {double(surface)});
  kqtest::Call("draw_texture_flush", {});
  std::vector<std::string> got = PolledTags(c);
  std::string id = std::to_string(surface);
  std::vector<std::string> want = {"2:Room switch from rLink to rLink",
                                   "2:Game restarted",
                                   "2:Save game",
                                   "2:Load game",
                                   "4:Create 8x4 surface (id " + id + ")",
                                   "4:Resize surface to 16x8 (id " + id + ")",
                                   "4:Free surface (id " + id + ")",
                                   "4:Flushed all textures"};
  EXPECT_EQ(got, want);
  // Game data that turns debugging off, or the older format, tags nothing.
  for (auto [layer, flag] : {std::pair{true, uint8_t(1)}, std::pair{false, uint8_t(0)}}) {
    g_GameHeader.layerMode = layer;
    g_GameHeader.debugFlag = flag;
    Command_GameRestart();
    NewRoom = -1;
    kqtest::Call("draw_texture_flush", {});
  }
  EXPECT_TRUE(PolledTags(c).empty());
  g_GameHeader.layerMode = layerMode;
  g_GameHeader.debugFlag = debugFlag;
}

// The debugger's restart (command 14) is the game's own restart: tagged like it, and refused once an
// error has ended the game.
TEST_F(DebuggerLink, TheDebuggersRestartIsTheGamesRestart) {
  bool layerMode = g_GameHeader.layerMode;
  uint8_t debugFlag = g_GameHeader.debugFlag;
  g_GameHeader.layerMode = true;
  g_GameHeader.debugFlag = 0;
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  // The request goes straight to the dispatcher, so that no frame carries the restart out before it
  // is looked at.
  std::vector<uint8_t> out;
  NewRoom = -1;
  EXPECT_TRUE(ProcessDebugPacket(Request(14, {}).data(), 44, &out));
  EXPECT_EQ(NewRoom, -200);
  EXPECT_TRUE(out.empty());
  NewRoom = -1;
  EXPECT_EQ(PolledTags(c), std::vector<std::string>{"2:Game restarted"});

  NewRoom = -400;
  uint8_t abort = ErrorAbort;
  ErrorAbort = 1;
  EXPECT_TRUE(ProcessDebugPacket(Request(14, {}).data(), 44, &out));
  ErrorAbort = abort;
  EXPECT_EQ(NewRoom, -400);
  NewRoom = -1;
  EXPECT_TRUE(PolledTags(c).empty());
  g_GameHeader.layerMode = layerMode;
  g_GameHeader.debugFlag = debugFlag;
}

// Every resume the debugger sends brings the game's window forward, a second one too, and one that
// comes while nothing was paused.
TEST_F(DebuggerLink, EveryResumeBringsTheWindowForward) {
  ASSERT_TRUE(Window_Exists());
  int width = 0, height = 0;
  Window_GetClientSize(&width, &height);
  // A window made again is hidden until something shows it.
  auto hideWindow = [&] {
    Window_Destroy();
    TWindowDesc desc;
    desc.width = width;
    desc.height = height;
    ASSERT_TRUE(Window_Create(desc));
    ASSERT_FALSE(Window_IsVisible());
  };
  std::vector<uint8_t> out;
  ASSERT_TRUE(ProcessDebugPacket(Request(3, {}).data(), 44, &out));
  ASSERT_TRUE(ProcessDebugPacket(Request(3, {}).data(), 44, &out));
  EXPECT_TRUE(Debug_IsPaused());
  hideWindow();
  ASSERT_TRUE(ProcessDebugPacket(Request(4, {}).data(), 44, &out));
  EXPECT_FALSE(Debug_IsPaused());
  EXPECT_TRUE(Window_IsVisible());
  hideWindow();
  ASSERT_TRUE(ProcessDebugPacket(Request(4, {}).data(), 44, &out));
  EXPECT_TRUE(Window_IsVisible());
  EXPECT_TRUE(out.empty());
}

TEST_F(DebuggerLink, DialogsAndShownErrorsAreTagged) {
  bool layerMode = g_GameHeader.layerMode;
  uint8_t debugFlag = g_GameHeader.debugFlag;
  g_GameHeader.layerMode = true;
  g_GameHeader.debugFlag = 0;
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  auto call = [](const char* name, std::vector<RValue> args) {
    RValue result = kqtest::CallValue(name, std::move(args));
    ValueRelease(&result);
  };
  call("show_message", {kqtest::Text("note")});
  call("show_question", {kqtest::Text("sure?")});
  // A shown error holds the game for the debugger: the resume is already on its way.
  c.Send(Request(4, {}));
  call("show_error", {kqtest::Text("broken"), kqtest::Num(0)});
  EXPECT_FALSE(Debug_IsPaused());
  EXPECT_EQ(PolledTags(c),
            (std::vector<std::string>{"1:Show modal dialog", "1:Show modal dialog", "1:Show error"}));
  g_GameHeader.layerMode = layerMode;
  g_GameHeader.debugFlag = debugFlag;
}

TEST_F(DebuggerLink, TheLinkIsAnnouncedByDatagramUntilADebuggerConnects) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  ASSERT_TRUE(Debug_StartPing("127.0.0.1", ntohs(at.sin_port)));
  {
    CaptureRelease release;
    RunFrame();
    EXPECT_EQ(release.Text(), "---sent= 20\n");
  }
  uint8_t got[64];
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ssize_t n = recv(fd, got, sizeof got, 0);
  const uint8_t want[20] = {0xDE, 0xC0, 0xAD, 0xDE, 12,  0,   0,   0,   8,   0,
                            0,    0,    'K',  'Q',  'S', ':', 'P', 'i', 'n', 'g'};
  ASSERT_EQ(n, 20);
  EXPECT_EQ(std::memcmp(got, want, 20), 0);
  EXPECT_TRUE(Said("PingIP 127.0.0.1 Port:" + std::to_string(ntohs(at.sin_port)) + "\n"));
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  EXPECT_TRUE(Said("DebuggerDestroyIPSocket"));
  close(fd);
}

TEST_F(DebuggerLink, AModalDialogKeepsTheLinkServed) {
  Client c(port_);
  ASSERT_TRUE(c.Handshake());
  ASSERT_NE(g_ModalDialog, nullptr);
  g_ModalDialog(true);  // a dialog opens: the main thread runs no frames until it closes
  EXPECT_TRUE(Debug_KeepAliveRunning());
  c.runFrames = false;
  c.Send(Request(1, {77, 0}));
  std::vector<uint8_t> status = c.Reply();
  ASSERT_EQ(status.size(), 45u);
  WireReader r(status);
  for (int i = 0; i < 4; i++) r.U32();
  EXPECT_EQ(r.U32(), 77u);
  // Pixels are not read back off the main thread.
  c.Send(Request(18, {1, 0, 1}));
  std::vector<uint8_t> pixels = c.Reply();
  ASSERT_EQ(pixels.size(), 20u);
  EXPECT_EQ(pixels[16], 0xFF);
  g_ModalDialog(false);
  EXPECT_FALSE(Debug_KeepAliveRunning());
  c.runFrames = true;
  c.Send(Request(1, {78, 0}));
  EXPECT_EQ(c.Reply().size(), 45u);
}

TEST_F(DebuggerLink, OffUnlessAsked) {
  Debug_StopServer();
  EXPECT_EQ(Debug_ServerPort(), 0);
  for (int i = 0; i < 3; i++) RunFrame();  // a tick without a server does nothing
  Client c(port_);
  EXPECT_FALSE(c.Connected());
}

}  // namespace
