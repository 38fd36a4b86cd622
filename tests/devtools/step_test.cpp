// The remote debugger over a game shipped as byte code: a breakpoint in a step event, stepping into,
// over and out of a script call, and the paused state's position after each step. The debugger is a
// loopback client on a thread of its own, since the game's thread stands in the pause loop while the
// game is held.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/code.h"
#include "core/console.h"
#include "core/runtime_error.h"
#include "gamedata/debug_symbols.h"
#include "gamedata/game_header.h"
#include "net/net_internal.h"
#include "vm/vm.h"
#include "vm/vm_assembler.h"
#include "vm/vm_breakpoints.h"
#include "vm/vm_internal.h"
#include "devtools/debug_link.h"
#include "devtools/profiler.h"
#include "app/main_loop.h"
#include "tests/support/built_game.h"
#include "tests/support/builtin_call.h"
#include "tests/vm/vm_test_support.h"

#include "symbol_file.h"
#include "wire_reader.h"

namespace {

using devtest::ReadValue;
using devtest::Request;
using devtest::WireReader;

const char* kByteCode = R"(
.code helper_code
        push.i.e 7
        conv.i.v
        pop.v.v global.h
        push.i.e 1
        conv.i.v
        ret.v

.code walker_step
        push.i.e 1
        conv.i.v
        pop.v.v global.a
        call.i helper 0
        popz.v
        push.g.v a
        push.i.e 1
        add.i.v
        pop.v.v global.a
        push.s "marker"
        conv.s.v
        pop.v.v local.tmp
spin:   push.g.v spin
        push.i.e 0
        set.i.v ne
        bf out
        b spin
out:    push.i.e 0
        conv.i.v
        pop.v.v global.spin

.code walker_create
        push.i.e 0
        conv.i.v
        pop.v.v global.spin

.code bump_code
        push.i.e 5
        conv.i.v
        pop.v.v global.bumped
        push.i.e 1
        conv.i.v
        ret.v

.code looper_step
        push.i.e 0
        conv.i.v
        pop.v.v global.total
        push.i.e 0
        conv.i.v
        pop.v.v global.i
again:  push.g.v i
        push.i.e 2
        set.i.v lt
        bf done
        push.g.v total
        call.i bump 0
        add.v.v
        pop.v.v global.total
        push.g.v i
        push.i.e 1
        add.i.v
        pop.v.v global.i
        b again
done:   push.g.v total
        pop.v.v global.last
)";

// The source of looper_step and bump_code, and the source line of each of their instructions (the
// jump back of the loop belongs to the loop's line).
const std::string kLooperSource =
    "total = 0;\n"
    "i = 0;\n"
    "while (i < 2) {\n"
    "    total = total + bump();\n"
    "    i = i + 1;\n"
    "}\n"
    "last = total;\n";
const std::vector<int32_t> kLooperLines = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 3, 7, 7};
const std::string kBumpSource = "bumped = 5;\nreturn 1;\n";
const std::vector<int32_t> kBumpLines = {1, 1, 1, 2, 2, 2};

GameDescription Game() {
  GameDescription g;
  g.header.gameName = "stepping";
  g.byteCode = kByteCode;
  g.scripts = {{"helper", "helper_code"}, {"bump", "bump_code"}};
  ObjectDescription walker;
  walker.name = "oWalker";
  EventDescription create, step;
  create.kind = 0;
  create.code = "walker_create";
  step.kind = 3;
  step.code = "walker_step";
  walker.events = {create, step};
  ObjectDescription looper;
  looper.name = "oLooper";
  EventDescription loop;
  loop.kind = 3;
  loop.code = "looper_step";
  looper.events = {loop};
  g.objects = {walker, looper};
  RoomDescription room;
  room.name = "rStep";
  InstanceDescription i, j;
  i.object = "oWalker";
  i.id = 100001;
  j.object = "oLooper";
  j.id = 100002;
  room.instances = {i, j};
  g.rooms = {room};
  return g;
}

// A blocking loopback client: every wait is bounded, so a runner that never answers fails the test.
class BlockingClient {
 public:
  explicit BlockingClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~BlockingClient() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Send(const std::vector<uint8_t>& bytes) {
    return ok_ && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  bool Receive(size_t n, std::vector<uint8_t>* out) {
    out->clear();
    while (ok_ && out->size() < n) {
      uint8_t buf[4096];
      ssize_t r = recv(fd_, buf, std::min(sizeof buf, n - out->size()), 0);
      if (r <= 0)
        ok_ = false;
      else
        out->insert(out->end(), buf, buf + r);
    }
    return ok_;
  }
  bool Reply(std::vector<uint8_t>* out) {
    std::vector<uint8_t> head, rest;
    if (!Receive(8, &head)) return false;
    uint32_t length;
    std::memcpy(&length, head.data() + 4, 4);
    if (length < 8 || !Receive(length - 8, &rest)) return false;
    head.insert(head.end(), rest.begin(), rest.end());
    *out = head;
    return true;
  }
  bool Handshake() {
    std::vector<uint8_t> got;
    if (!Receive(18, &got) || got != std::vector<uint8_t>(kGreeting, kGreeting + 18)) return false;
    if (!Send(std::vector<uint8_t>(kHello, kHello + 16))) return false;
    return Receive(12, &got) && got == std::vector<uint8_t>(kAcknowledgement, kAcknowledgement + 12);
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Where the paused game stands: the code address and the instruction offset (0 paused: running).
struct Position {
  bool paused = false;
  uint64_t code = 0;
  uint32_t pc = 0;
  bool operator==(const Position& o) const { return paused == o.paused && code == o.code && pc == o.pc; }
};
std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << (p.paused ? "paused at " : "running ") << std::hex << p.code << "+" << std::dec << p.pc;
}

class DebuggerStepping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ok_ = BuiltGame_Start(Game(), &error_); }
  static void TearDownTestSuite() { BuiltGame_Stop(); }
  void SetUp() override {
    ASSERT_TRUE(ok_) << error_;
    saved_ = ErrorConsole;
    ErrorConsole = &console_;
    ASSERT_TRUE(Debug_StartServer("127.0.0.1", 0, false));
    port_ = Debug_ServerPort();
  }
  void TearDown() override {
    Debug_StopServer();
    ErrorConsole = saved_;
  }
  // The code object of a code entry's name and the offset of its k-th instruction.
  static CCode* Code(const char* name) {
    for (CCode* c = CodeListHead(); c; c = c->next)
      if (c->name && std::strcmp(c->name, name) == 0 && c->byteCode) return c;
    return nullptr;
  }
  static uint32_t Pc(CCode* code, int32_t k) {
    VMBuffer* b = code->byteCode;
    return uint32_t(b->instrs[b->offsets[code->entryWord / 4] + k].pc);
  }
  static Position At(CCode* code, int32_t k) {
    return Position{true, uint64_t(reinterpret_cast<uintptr_t>(code->byteCode->code)), Pc(code, k)};
  }
  // Runs frames on this thread while the debugger's conversation runs on its own.
  void Converse(const std::function<void(BlockingClient&)>& talk) {
    std::atomic<bool> done{false};
    std::thread debugger([&] {
      BlockingClient c(port_);
      if (c.Handshake())
        talk(c);
      else
        ADD_FAILURE() << "no handshake";
      c.Close();  // a debugger that goes lets the game go on
      done = true;
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end) RunFrame();
    debugger.join();
    for (int i = 0; i < 3 && Debug_IsConnected(); i++) RunFrame();
  }
  static bool ok_;
  static std::string error_;
  kqtest::CaptureConsole console_;
  tagIConsole* saved_ = nullptr;
  uint16_t port_ = 0;
};
bool DebuggerStepping::ok_ = false;
std::string DebuggerStepping::error_;

// The paused state's leading fields (flags 0).
Position State(BlockingClient& c) {
  Position p;
  std::vector<uint8_t> reply;
  if (!c.Send(Request(11, {0})) || !c.Reply(&reply)) return p;
  WireReader r(reply);
  r.U32();
  r.U32();
  r.U32();
  p.paused = r.U32() == 1;
  if (!p.paused) return p;
  r.U32();
  r.U64();
  p.code = r.U64();
  if (p.code != ~uint64_t(0)) p.pc = r.U32();
  return p;
}

// Polls until the game stands paused (a breakpoint met on a later frame), at most a few seconds.
Position WaitPaused(BlockingClient& c) {
  Position p;
  for (int i = 0; i < 500 && !(p = State(c)).paused; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return p;
}

// The call stack of the paused state (flags: call stack only): the current arguments' count, then per
// entry "code+pc self/other argc".
std::vector<std::string> CallStack(BlockingClient& c) {
  std::vector<std::string> out;
  std::vector<uint8_t> reply;
  if (!c.Send(Request(11, {64})) || !c.Reply(&reply)) return out;
  WireReader r(reply);
  for (int i = 0; i < 4; i++) r.U32();  // header, paused
  r.U32();
  r.U64();
  if (r.U64() == ~uint64_t(0)) return out;
  r.U32();  // pc
  r.U32();  // self
  r.U32();  // other
  r.U32();  // locals: not asked
  r.U32();  // self instance: not asked
  uint32_t argc = r.U32();
  for (uint32_t i = 0; i < argc; i++) ReadValue(r);
  out.push_back("args " + std::to_string(argc));
  uint32_t n = r.U32();
  for (uint32_t e = 0; e < n; e++) {
    uint64_t code = r.U64();
    uint32_t pc = r.U32(), self = r.U32(), other = r.U32(), count = r.U32();
    for (uint32_t i = 0; i < count; i++) ReadValue(r);
    uint32_t locals = r.U32();
    for (uint32_t i = 0; i < locals; i++) {
      r.S32();
      ReadValue(r);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%llx+%u %u/%u %u", static_cast<unsigned long long>(code), pc, self,
                  other, count);
    out.push_back(text);
  }
  return out;
}

// A watch record as the debugger sends it, made from assembler text: the code with its variable and
// function operands left for the runner to fill in (each place given as its instruction's offset) and
// its string table.
struct Words {
  std::vector<uint8_t> bytes;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void Text(const std::string& t) {
    U32(uint32_t(t.size() + 1));
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
  }
};
// What a watch record carries beside its code: its own string table (what push.ds indexes; an entry
// without text goes as a count of 0), the operand offsets of instructions the runner makes self pushes,
// and whether its name goes as no text.
struct WatchExtras {
  std::vector<std::optional<std::string>> strings;
  std::vector<uint32_t> selfPushes;
  bool nameless = false;
  // Variables the record asks for by a scope kind of its own (2 local, 3 any) instead of the one their
  // instruction gives (0 global, 1 instance). A local named here is left for the runner to link, as
  // the debugger sends it, instead of keeping the slot the assembler gave it in the watch's own code.
  std::map<std::string, uint32_t> scopes = {};
};

// The operand offsets of the uses of each local of a watch's code that `scopes` names.
std::map<std::string, std::vector<uint32_t>> LocalPlaces(const VMAsmBuffer& b,
                                                         const std::map<std::string, uint32_t>& scopes) {
  std::map<std::string, std::vector<uint32_t>> places;
  for (uint32_t pc = 0; pc + 4 <= b.code.size();) {
    uint32_t word = VMLoad<uint32_t>(b.code.data() + pc);
    int32_t size = VMInstructionSize(word);
    int32_t target = VMWordImmediateSigned(word);
    if (VMWordHasOperand(word) && VMWordType1(word) == VM_TYPE_VARIABLE && pc + 8 <= b.code.size() &&
        (target == VM_TARGET_LOCAL || target == VM_TARGET_NESTED_LOCAL)) {
      int32_t slot = int32_t(VMLoad<uint32_t>(b.code.data() + pc + 4) & VM_VAR_ID_MASK) - 100000;
      if (slot >= 0 && size_t(slot) < b.locals.size() && scopes.count(b.locals[size_t(slot)]))
        places[b.locals[size_t(slot)]].push_back(pc + 4);
    }
    pc += uint32_t(size);
  }
  return places;
}

std::vector<uint8_t> WatchRecord(const std::string& text, const WatchExtras& extras = {}) {
  VMAsmProgram p;
  std::string error;
  EXPECT_TRUE(VMAssemble(".code watch\n" + text, &p, &error)) << error;
  VMAsmResolver unresolved;
  unresolved.variable = [](void*, const std::string&, VMAsmVariableKind) { return 0; };
  unresolved.function = [](void*, const std::string&) { return 0; };
  // push.s names a text of the game's own table, as the debugger compiles it.
  unresolved.string = [](void*, const std::string& s) {
    for (int32_t i = 0; i < VM_StringCount(); i++) {
      int32_t length = 0;
      const char* t = VM_StringText(i, &length);
      if (t && std::string(t, size_t(length)) == s) return i;
    }
    ADD_FAILURE() << "no game string " << s;
    return 0;
  };
  EXPECT_TRUE(VMAsmLink(&p, unresolved, &error)) << error;
  Words w;
  if (extras.nameless)
    w.U32(0);
  else
    w.Text("watch");
  const std::vector<uint8_t>& code = p.buffers[0].code;
  w.U32(uint32_t(code.size()));
  w.bytes.insert(w.bytes.end(), code.begin(), code.end());
  std::map<std::string, std::vector<uint32_t>> locals = LocalPlaces(p.buffers[0], extras.scopes);
  w.U32(uint32_t(p.variables.size() + locals.size()));
  for (const VMAsmVariable& v : p.variables) {
    w.Text(v.name);
    w.U32(uint32_t(v.places.size()));
    auto scope = extras.scopes.find(v.name);
    for (const VMAsmPlace& at : v.places) {
      w.U32(scope != extras.scopes.end() ? scope->second : v.kind == VM_ASM_GLOBAL ? 0 : 1);
      w.U32(at.offset - 4);
    }
  }
  for (const auto& [name, offsets] : locals) {
    w.Text(name);
    w.U32(uint32_t(offsets.size()));
    for (uint32_t at : offsets) {
      w.U32(extras.scopes.at(name));
      w.U32(at - 4);
    }
  }
  w.U32(uint32_t(p.functions.size()));
  for (const VMAsmFunction& f : p.functions) {
    w.Text(f.name);
    w.U32(uint32_t(f.places.size()));
    for (const VMAsmPlace& at : f.places) w.U32(at.offset - 4);
  }
  w.U32(uint32_t(extras.strings.size()));
  for (const std::optional<std::string>& t : extras.strings) {
    if (t)
      w.Text(*t);
    else
      w.U32(0);
  }
  w.U32(uint32_t(extras.selfPushes.size()));
  for (uint32_t at : extras.selfPushes) w.U32(at);
  return w.bytes;
}

std::vector<uint8_t> RequestBytes(uint32_t command, const std::vector<uint8_t>& payload);

// One watch request of the records (ids from firstId on), and the reply's (id, value) pairs; none when
// no reply came.
std::vector<std::pair<uint32_t, devtest::WireValue>> AskWatches(
    BlockingClient& c, const std::vector<std::pair<std::string, WatchExtras>>& watches, uint32_t firstId) {
  Words w;
  w.U32(uint32_t(watches.size()));
  for (size_t i = 0; i < watches.size(); i++) {
    w.U32(uint32_t(firstId + i));
    std::vector<uint8_t> record = WatchRecord(watches[i].first, watches[i].second);
    w.bytes.insert(w.bytes.end(), record.begin(), record.end());
  }
  std::vector<uint8_t> reply;
  c.Send(RequestBytes(10, w.bytes));
  std::vector<std::pair<uint32_t, devtest::WireValue>> answers;
  if (!c.Reply(&reply)) return answers;
  WireReader r(reply);
  r.U32();
  r.U32();
  r.U32();
  uint32_t n = r.U32();
  for (uint32_t i = 0; i < n; i++) {
    uint32_t id = r.U32();
    answers.push_back({id, ReadValue(r)});
  }
  return answers;
}

// A request of raw payload bytes after the command word.
std::vector<uint8_t> RequestBytes(uint32_t command, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes = Request(command, {});
  bytes.resize(16);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  while (bytes.size() < 44) bytes.push_back(0);
  uint32_t total = uint32_t(bytes.size());
  std::memcpy(bytes.data() + 8, &total, 4);
  return bytes;
}

std::vector<uint32_t> Breakpoint(const uint8_t* at, bool enable) {
  uint64_t a = reinterpret_cast<uintptr_t>(at);
  return {1, uint32_t(a), uint32_t(a >> 32), enable ? 1u : 0u};
}

TEST_F(DebuggerStepping, IntoOverAndOutOfAScriptCall) {
  CCode* step = Code("walker_step");
  CCode* helper = Code("helper_code");
  ASSERT_NE(step, nullptr);
  ASSERT_NE(helper, nullptr);
  const uint8_t* first = step->byteCode->code + Pc(step, 0);
  // Instructions of walker_step: 0 push.i.e, 1 conv, 2 pop global.a, 3 call helper, 4 popz, 5 push.g ...
  std::vector<Position> seen, want;
  std::vector<std::string> stack;
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(first, true)));
    seen.push_back(WaitPaused(c));
    // A state asked for in the same breath as a step may still find the game running: poll.
    for (uint32_t kind : {0u, 1u, 1u, 0u, 1u, 2u}) {
      c.Send(Request(6, {kind}));
      seen.push_back(WaitPaused(c));
      if (seen.size() == 5) stack = CallStack(c);  // inside the script
    }
    c.Send(Request(4, {}));  // resume: the breakpoint holds again at the next frame's step
    seen.push_back(WaitPaused(c));
    Position p;
    for (int i = 0; i < 4; i++) {  // over the call this time
      c.Send(Request(6, {1}));
      p = WaitPaused(c);
    }
    seen.push_back(p);
    c.Send(Request(9, Breakpoint(first, false)));
    c.Send(Request(4, {}));
    seen.push_back(State(c));
  });
  want = {At(step, 0),   At(step, 1), At(step, 2), At(step, 3), At(helper, 0),
          At(helper, 1), At(step, 4), At(step, 0), At(step, 4), Position{}};
  EXPECT_EQ(seen, want) << console_.text;
  // Inside the script: its caller, the step event, at the instruction after the call, self and other
  // the walker.
  char caller[96];
  std::snprintf(caller, sizeof caller, "%llx+%u 100001/100001 0",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(step->byteCode->code)),
                Pc(step, 4));
  EXPECT_EQ(stack, (std::vector<std::string>{"args 0", caller}));
  // The game goes on after the debugger left.
  EXPECT_FALSE(Debug_IsPaused());
}

TEST_F(DebuggerStepping, AStepAskedForWhileNoByteCodeRunsStopsAtTheFirstInstruction) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  Position seen;
  Converse([&](BlockingClient& c) {
    c.Send(Request(3, {}));  // paused at a frame's end: no byte code stands
    Position paused = State(c);
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(paused.code, ~uint64_t(0));
    c.Send(Request(6, {1}));
    seen = WaitPaused(c);
    // An unknown kind has no stop to reach: the game goes on, and the link stays.
    c.Send(Request(6, {7}));
    EXPECT_FALSE(State(c).paused);
    c.Send(Request(4, {}));
  });
  EXPECT_EQ(seen, At(step, 0)) << console_.text;
}

// A pause or a resume that comes right after a step (in the same packet read) forgets where the step
// started but not the step: held at a breakpoint, step into then pause holds at the next instruction;
// step over then resume stops at the next instruction of the frame, not at the breakpoint a frame later.
TEST_F(DebuggerStepping, APauseOrResumeAfterAStepKeepsTheStep) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  const uint8_t* first = step->byteCode->code + Pc(step, 0);
  std::vector<Position> seen;
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(first, true)));
    seen.push_back(WaitPaused(c));
    for (uint32_t kind : {0u, 1u}) {
      std::vector<uint8_t> both = Request(6, {kind});
      std::vector<uint8_t> then = Request(kind == 0 ? 3 : 4, {});
      both.insert(both.end(), then.begin(), then.end());
      c.Send(both);  // one write: both are read in one service
      // A state read in that same service still finds the old place: poll until the game has moved
      // (a step dropped never moves it; the resume's breakpoint a frame later is its first place again).
      Position from = seen.back(), p;
      for (int i = 0; i < 500 && (p = WaitPaused(c)) == from; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      seen.push_back(p);
    }
    c.Send(Request(9, Breakpoint(first, false)));
    c.Send(Request(4, {}));
  });
  EXPECT_EQ(seen, (std::vector<Position>{At(step, 0), At(step, 1), At(step, 2)})) << console_.text;
  EXPECT_FALSE(Debug_IsPaused());
}

TEST_F(DebuggerStepping, WatchesAreCheckedThenRunWhereTheGameStands) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  // The watch's own table: push.ds 0 is "seen", entry 1 has no text; the self push makes the push.i
  // at offset 0 (its operand at 4) a push.ds of its operand, 0. The game's table has "marker".
  const WatchExtras own{{std::string("seen"), std::nullopt}, {}, false};
  const WatchExtras self{{std::string("self text")}, {4}, true};
  const struct {
    const char* code;
    WatchExtras extras;
  } watches[] = {
      {"push.g.v a\n ret.v\n", {}},                                    // the global the event just set
      {"push.ds 0\n conv.s.v\n ret.v\n", own},                         // a text of the watch's own table
      {"push.s \"marker\"\n conv.s.v\n ret.v\n", own},                 // a text of the game's table
      {"push.i 0\n conv.s.v\n ret.v\n", self},                         // a self push, in a watch with no name
      {"push.ds 2\n conv.s.v\n ret.v\n", own},                         // past the watch's table: refused
      {"call.i helper 0\n push.v self.@id\n add.v.v\n ret.v\n", {}},   // a script, and self
      {"push.g.v nosuch\n ret.v\n", {}},                               // a name the game lacks: refused
      {"l: b l\n", {}},                                                // never ends: stopped
      {"popz.v\n", {}},                                                // bad code: refused, never run
      {"push.i.e 7\n push.i.e 0\n div.i.i\n conv.i.v\n ret.v\n", {}},  // an error as it runs: not shown
  };
  std::vector<std::string> got;
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(step->byteCode->code + Pc(step, 3), true)));
    WaitPaused(c);
    std::vector<std::pair<std::string, WatchExtras>> asked;
    for (const auto& watch : watches) asked.push_back({watch.code, watch.extras});
    for (const auto& [id, v] : AskWatches(c, asked, 10))
      got.push_back(std::to_string(id) + ":" + (v.Kind() == 1 ? v.text : std::to_string(int64_t(v.real))));
    // The game still stands where it was, and goes on once resumed.
    EXPECT_EQ(State(c), At(step, 3));
    c.Send(Request(9, Breakpoint(step->byteCode->code + Pc(step, 3), false)));
    c.Send(Request(4, {}));
  });
  EXPECT_EQ(got,
            (std::vector<std::string>{"10:1", "11:seen", "12:marker", "13:self text", "14:Unable to evaluate",
                                      "15:100002", "16:Unable to evaluate", "17:Unable to evaluate",
                                      "18:Unable to evaluate", "19:Unable to evaluate"}));
  EXPECT_EQ(console_.text.find("Divide by zero"), std::string::npos) << console_.text;
}

// A watch whose code calls a built-in that shows an error itself (not through the run-time error) gets
// the built-in's answer: the error neither holds the game again inside the watch (which read the link
// in the middle of the request being answered) nor opens a dialog, and says nothing on the console.
TEST_F(DebuggerStepping, AWatchWhoseBuiltInShowsAnErrorAnswersAndHoldsNothing) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  std::vector<std::string> got;
  Position after;
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(step->byteCode->code + Pc(step, 3), true)));
    WaitPaused(c);
    for (const auto& [id, v] : AskWatches(
             c,
             {{"push.i.e 1\n conv.i.v\n call.i camera_create 1\n ret.v\n", {}}, {"push.g.v a\n ret.v\n", {}}},
             10))
      got.push_back(std::to_string(id) + ":" + (v.Kind() == 1 ? v.text : std::to_string(int64_t(v.real))));
    after = State(c);
    c.Send(Request(9, Breakpoint(step->byteCode->code + Pc(step, 3), false)));
    c.Send(Request(4, {}));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"10:-1", "11:1"}));
  EXPECT_EQ(after, At(step, 3));
  EXPECT_EQ(console_.text.find("camera_create"), std::string::npos) << console_.text;
  EXPECT_FALSE(Debug_IsPaused());
}

// A watch names a local of the byte code where the game stands by the local scope kind (or any): the
// runner finds it among that code's local names and reads the value the code gave it.
TEST_F(DebuggerStepping, AWatchReadsALocalOfTheCodeWhereTheGameStands) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  const struct {
    const char* code;
    std::map<std::string, uint32_t> scopes;
    const char* expected;
  } watches[] = {
      {"push.v local.tmp\n ret.v\n", {{"tmp", 2}}, "marker"},
      {"push.v local.tmp\n ret.v\n", {{"tmp", 3}}, "marker"},
      // The slot is the one the runner links, not the one the watch's own code gave the name.
      {".local pad\n push.v local.tmp\n ret.v\n", {{"tmp", 2}}, "marker"},
      // A local the code does not have, and a local asked for as an instance variable, link as -1:
      // that reads nothing, and in particular not the code's own local.
      {"push.v local.nosuch\n ret.v\n", {{"nosuch", 2}}, "Unable to evaluate"},
      {"push.v local.nosuch\n ret.v\n", {{"nosuch", 3}}, "Unable to evaluate"},
      {"push.v local.tmp\n ret.v\n", {{"tmp", 1}}, "Unable to evaluate"},
      {"push.v local.tmp\n ret.v\n", {{"tmp", 0}}, "Unable to evaluate"},
  };
  std::vector<std::string> got;
  Converse([&](BlockingClient& c) {
    // Instruction 12: the local has just been set.
    c.Send(Request(9, Breakpoint(step->byteCode->code + Pc(step, 12), true)));
    WaitPaused(c);
    std::vector<std::pair<std::string, WatchExtras>> asked;
    for (const auto& watch : watches) {
      WatchExtras extras;
      extras.scopes = watch.scopes;
      asked.push_back({watch.code, extras});
    }
    for (const auto& answer : AskWatches(c, asked, 0))
      got.push_back(answer.second.Kind() == 1 ? answer.second.text : std::to_string(answer.second.real));
    c.Send(Request(9, Breakpoint(step->byteCode->code + Pc(step, 12), false)));
    c.Send(Request(4, {}));
  });
  ASSERT_EQ(got.size(), std::size(watches));
  for (size_t i = 0; i < std::size(watches); i++) EXPECT_EQ(got[i], watches[i].expected) << "watch " << i;
}

// A condition holds when it gives more than a half, and when it cannot be evaluated: an error while it
// runs or a record the runner refuses stops the game there (quietly: no error is shown or left
// pending), while one that gives 0.5 does not.
TEST_F(DebuggerStepping, ABreakpointHoldsWhenItsConditionGivesMoreThanAHalfOrFails) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  // Conditions come with the newer game format only.
  bool layerMode = g_GameHeader.layerMode;
  g_GameHeader.layerMode = true;
  // One breakpoint record each: {instruction k, enable, condition} (no condition when removed).
  auto records = [&](const std::vector<std::pair<int32_t, const char*>>& set, std::vector<int32_t> removed) {
    Words w;
    w.U32(uint32_t(set.size() + removed.size()));
    auto address = [&](int32_t k) {
      uint64_t a = reinterpret_cast<uintptr_t>(step->byteCode->code + Pc(step, k));
      w.U32(uint32_t(a));
      w.U32(uint32_t(a >> 32));
    };
    for (const auto& [k, condition] : set) {
      address(k);
      w.U32(1);
      std::vector<uint8_t> record = WatchRecord(condition);
      w.U32(uint32_t(record.size()));
      w.bytes.insert(w.bytes.end(), record.begin(), record.end());
    }
    for (int32_t k : removed) {
      address(k);
      w.U32(0);
      w.U32(0);
    }
    return RequestBytes(9, w.bytes);  // the count is the argument word
  };
  std::vector<Position> seen;
  std::vector<std::string> pending;
  Converse([&](BlockingClient& c) {
    // 0.5 does not hold at instruction 0; dividing by zero holds at instruction 1.
    c.Send(records({{0, "push.d 0.5\n conv.d.v\n ret.v\n"},
                    {1, "push.i.e 7\n push.i.e 0\n div.i.i\n conv.i.v\n ret.v\n"}},
                   {}));
    seen.push_back(WaitPaused(c));
    std::vector<uint8_t> reply;
    if (c.Send(Request(11, {0})) && c.Reply(&reply)) {
      WireReader r(reply);
      for (int k = 0; k < 4; k++) r.U32();  // header, paused
      r.U32();                              // memory
      r.U64();
      r.U64();  // position
      r.U32();
      for (int k = 0; k < 6; k++) r.U32();  // self, other, locals, self instance, call stack, globals
      r.Text();                             // console text
      for (int k = 0; k < 9; k++) r.U32();  // counts, instances, graphics, surfaces
      pending.push_back(r.Text());
    }
    // A name the game lacks: the record is refused, which holds at instruction 2.
    c.Send(records({{2, "push.g.v nosuch\n ret.v\n"}}, {1}));
    c.Send(Request(4, {}));
    seen.push_back(WaitPaused(c));
    c.Send(records({{3, "push.d 0.51\n conv.d.v\n ret.v\n"}}, {2}));
    c.Send(Request(4, {}));
    seen.push_back(WaitPaused(c));
    c.Send(records({}, {0, 3}));
    c.Send(Request(4, {}));
  });
  g_GameHeader.layerMode = layerMode;
  EXPECT_EQ(seen, (std::vector<Position>{At(step, 1), At(step, 2), At(step, 3)})) << console_.text;
  EXPECT_EQ(pending, std::vector<std::string>{""});
  EXPECT_EQ(console_.text.find("Divide by zero"), std::string::npos) << console_.text;
  EXPECT_FALSE(Debug_IsPaused());
}

TEST_F(DebuggerStepping, TheGameStructureNamesEachCodesLocalsAndTheStrings) {
  std::vector<uint8_t> reply, nameless;
  Converse([&](BlockingClient& c) {
    if (c.Send(Request(2, {}))) c.Reply(&reply);
  });
  // A local the game data gives no name goes as "<null>".
  VM_SetLocalNames("walker_step", {"", "tmp"});
  Converse([&](BlockingClient& c) {
    if (c.Send(Request(2, {}))) c.Reply(&nameless);
  });
  VM_SetLocalNames("walker_step", {"tmp"});
  Words missing;
  missing.Text("walker_step");
  missing.U32(2);
  missing.U32(200000);
  missing.Text("<null>");
  missing.U32(200001);
  missing.Text("tmp");
  EXPECT_NE(std::search(nameless.begin(), nameless.end(), missing.bytes.begin(), missing.bytes.end()),
            nameless.end());
  auto contains = [&reply](const Words& w) {
    return std::search(reply.begin(), reply.end(), w.bytes.begin(), w.bytes.end()) != reply.end();
  };
  Words locals;  // the code's name, one local, its id and name
  locals.Text("walker_step");
  locals.U32(1);
  locals.U32(200000);
  locals.Text("tmp");
  EXPECT_TRUE(contains(locals));
  Words text;
  text.Text("marker");
  EXPECT_TRUE(contains(text));
}

TEST_F(DebuggerStepping, APauseHoldsCodeThatNeverEndsWhereItStands) {
  CCode* step = Code("walker_step");
  ASSERT_NE(step, nullptr);
  auto watch = [](BlockingClient& c, const char* code) {
    Words w;
    w.U32(1);
    w.U32(1);
    std::vector<uint8_t> record = WatchRecord(code);
    w.bytes.insert(w.bytes.end(), record.begin(), record.end());
    std::vector<uint8_t> reply;
    c.Send(RequestBytes(10, w.bytes));
    c.Reply(&reply);
  };
  Position held;
  bool spinning = false;
  Converse([&](BlockingClient& c) {
    // The step event's loop spins while global.spin is not 0.
    watch(c, "push.i.e 1\n conv.i.v\n pop.v.v global.spin\n push.i.e 1\n conv.i.v\n ret.v\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the next frame's step spins
    c.Send(Request(3, {}));
    held = WaitPaused(c);
    std::vector<std::string> stack = CallStack(c);
    spinning =
        held.code == uint64_t(reinterpret_cast<uintptr_t>(step->byteCode->code)) && held.pc >= Pc(step, 12);
    watch(c, "push.i.e 0\n conv.i.v\n pop.v.v global.spin\n push.i.e 0\n conv.i.v\n ret.v\n");
    c.Send(Request(4, {}));
  });
  EXPECT_TRUE(held.paused);
  EXPECT_TRUE(spinning) << held;
  EXPECT_FALSE(Debug_IsPaused());
}

// The profiler's section of the status names the byte code that ran: the step event and the script
// it calls (category 1, under their code entry indices), inside the frame's step.
TEST_F(DebuggerStepping, TheProfilersSectionNamesTheByteCodeThatRan) {
  CCode* step = Code("walker_step");
  CCode* helper = Code("helper_code");
  ASSERT_NE(step, nullptr);
  ASSERT_NE(helper, nullptr);
  g_Profiler.Init(nullptr, 0);  // as the main loop's start does for a game built with its debugger
  std::vector<uint32_t> codes;
  Converse([&](BlockingClient& c) {
    for (int i = 0; i < 500 && codes.empty(); i++) {
      std::vector<uint8_t> reply;
      if (!c.Send(Request(1, {0, 1})) || !c.Reply(&reply)) return;  // the profiler on
      WireReader r(reply);
      for (int k = 0; k < 5; k++) r.U32();  // header, paused, echo
      r.S32();                              // frame rate
      r.U32();                              // memory
      r.U64();
      r.Text();           // console output
      if (r.S32() > 0) {  // frames counted since the last poll
        r.F32();
        r.F32();
        r.F32();
        int32_t n = r.S32();
        for (int32_t k = 0; k < n && n > 1; k++) {
          codes.push_back(r.U32());
          r.U32();
          r.U32();
          r.S32();
          r.S32();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<uint8_t> reply;
    c.Send(Request(1, {0, 0}));  // and off
    c.Reply(&reply);
  });
  g_Profiler.Free();
  auto has = [&codes](uint32_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  EXPECT_TRUE(has(600000 + 21)) << "[DoAStep]";
  EXPECT_TRUE(has(100000 + uint32_t(step->index))) << "walker_step";
  EXPECT_TRUE(has(100000 + uint32_t(helper->index))) << "helper_code";
}

// Debug symbols for the game's byte code, loaded the way the game load reads its file: looper_step
// and bump_code with their source lines (every other code without). Taken away again at the end.
class SymbolsLoaded {
 public:
  explicit SymbolsLoaded(std::vector<uint8_t> file) : file_(std::move(file)) {
    DebugSymbols_Load(file_.data(), uint32_t(file_.size()));
    VM_LoadDebugLines();
  }
  ~SymbolsLoaded() {
    DebugSymbols_Load(nullptr, 0);
    VM_LoadDebugLines();
  }

 private:
  std::vector<uint8_t> file_;
};

std::vector<uint8_t> LooperSymbols(CCode* looper, CCode* bump) {
  auto entry = [](CCode* code, const std::vector<int32_t>& lines, const std::string& source) {
    devtest::SymbolEntry e;
    e.source = source;
    VMBuffer* b = code->byteCode;
    int32_t first = b->offsets[code->entryWord / 4];
    for (size_t k = 0; k < lines.size(); k++)
      if (k == 0 || lines[k] != lines[k - 1])
        e.pairs.push_back({b->instrs[first + int32_t(k)].pc, devtest::LineStart(source, lines[k])});
    return e;
  };
  std::vector<devtest::SymbolEntry> entries(size_t(std::max(looper->index, bump->index) + 1));
  entries[size_t(looper->index)] = entry(looper, kLooperLines, kLooperSource);
  entries[size_t(bump->index)] = entry(bump, kBumpLines, kBumpSource);
  return devtest::SymbolFile(entries);
}

TEST_F(DebuggerStepping, ByLineOverIntoAndOutThroughALoopAndAScriptCall) {
  CCode* looper = Code("looper_step");
  CCode* bump = Code("bump_code");
  ASSERT_NE(looper, nullptr);
  ASSERT_NE(bump, nullptr);
  CCode* walker = Code("walker_step");
  ASSERT_NE(walker, nullptr);
  SymbolsLoaded symbols(LooperSymbols(looper, bump));
  ASSERT_TRUE(VM_CodeHasLines(looper));
  ASSERT_FALSE(VM_CodeHasLines(walker));
  // Instructions of looper_step by line: 1 {0-2}, 2 {3-5}, 3 {6-9 and the jump back, 18}, 4 {10-13,
  // the call at 11}, 5 {14-17}, 7 {19, 20}. bump_code: 1 {0-2}, 2 {3-5}.
  const std::pair<uint32_t, Position> steps[] = {
      {1, At(looper, 3)},   // over: line 2
      {1, At(looper, 6)},   // line 3, the loop's test
      {1, At(looper, 10)},  // line 4
      {0, At(bump, 0)},     // into the script's first line
      {1, At(bump, 3)},     // its second line
      {2, At(looper, 12)},  // out: back in the caller, right after the call
      {1, At(looper, 14)},  // line 5
      {1, At(looper, 18)},  // line 3 again: the jump back
      {1, At(looper, 10)},  // line 4 on the second time round (the loop's test ran on line 3)
      {1, At(looper, 14)},  // line 5: over the script call
      {0, At(looper, 18)},  // into, on a line without a call: the next line
      {0, At(looper, 19)},  // the loop ends: line 7
      {2, At(walker, 0)},   // out of the event: the next code to run, the next frame's first step event
  };
  std::vector<Position> seen, want;
  const uint8_t* first = looper->byteCode->code + Pc(looper, 0);
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(first, true)));
    seen.push_back(WaitPaused(c));
    for (const auto& step : steps) {
      c.Send(Request(6, {step.first}));
      seen.push_back(WaitPaused(c));
    }
    c.Send(Request(9, Breakpoint(first, false)));
    c.Send(Request(4, {}));
  });
  want.push_back(At(looper, 0));
  for (const auto& step : steps) want.push_back(step.second);
  EXPECT_EQ(seen, want) << console_.text;
}

TEST_F(DebuggerStepping, ADamagedSymbolFileIsSaidAndStepsGoByInstruction) {
  CCode* looper = Code("looper_step");
  CCode* bump = Code("bump_code");
  ASSERT_NE(looper, nullptr);
  ASSERT_NE(bump, nullptr);
  std::vector<uint8_t> file = LooperSymbols(looper, bump);
  devtest::SetU32(&file, 16, 0x10000);  // DBGI's count beyond its chunk
  SymbolsLoaded symbols(file);
  EXPECT_NE(console_.text.find("Debug symbols: DBGI lists 65536 entries"), std::string::npos)
      << console_.text;
  EXPECT_FALSE(VM_CodeHasLines(looper));
  std::vector<Position> seen;
  const uint8_t* first = looper->byteCode->code + Pc(looper, 0);
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(first, true)));
    seen.push_back(WaitPaused(c));
    for (uint32_t kind : {1u, 0u}) {
      c.Send(Request(6, {kind}));
      seen.push_back(WaitPaused(c));
    }
    c.Send(Request(9, Breakpoint(first, false)));
    c.Send(Request(4, {}));
  });
  EXPECT_EQ(seen, (std::vector<Position>{At(looper, 0), At(looper, 1), At(looper, 2)})) << console_.text;
}

// The game read from a file, as with -game: the debug symbols beside it give its code objects their
// lines at load; a damaged file is said and gives none.
TEST(DebuggerSymbolsFile, TheFileBesideAByteCodeGameGivesItsCodeItsLines) {
  std::string game = ::testing::TempDir() + "kq_lines_game.win";
  std::string beside = ::testing::TempDir() + "kq_lines_game.zvdebug";
  // Every code entry one pair and a one-line text (entries the game does not have are left alone).
  std::vector<uint8_t> symbols =
      devtest::SymbolFile(std::vector<devtest::SymbolEntry>(64, {{{0, 0}}, "x = 1;"}));
  auto write = [&beside](const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(beside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  auto code = [](const char* name) {
    for (CCode* c = CodeListHead(); c; c = c->next)
      if (c->name && std::strcmp(c->name, name) == 0 && c->byteCode) return c;
    return static_cast<CCode*>(nullptr);
  };
  kqtest::CaptureConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  write(symbols);
  std::string error;
  ASSERT_TRUE(BuiltGame_StartFromFile(Game(), game, &error)) << error;
  EXPECT_TRUE(VM_CodeHasLines(code("looper_step")));
  EXPECT_TRUE(VM_CodeHasLines(code("bump_code")));
  BuiltGame_Stop();
  devtest::SetU32(&symbols, 16, 0x10000);  // DBGI's count beyond its chunk
  write(symbols);
  ASSERT_TRUE(BuiltGame_StartFromFile(Game(), game, &error)) << error;
  EXPECT_FALSE(VM_CodeHasLines(code("looper_step")));
  EXPECT_NE(console.text.find("Debug symbols: DBGI lists 65536 entries"), std::string::npos) << console.text;
  BuiltGame_Stop();
  ErrorConsole = saved;
  std::remove(game.c_str());
  std::remove(beside.c_str());
}

// A breakpoint in code that a built-in runs: the derived object's step event calls event_inherited()
// (a built-in of no arguments), which runs the parent's step event in a run nested inside the call.
const char* kInheritedByteCode = R"(
.code base_step
        push.i.e 3
        conv.i.v
        pop.v.v global.based

.code derived_step
        call.i event_inherited 0
        popz.v
)";

GameDescription InheritedGame() {
  GameDescription g;
  g.header.gameName = "inherited";
  g.byteCode = kInheritedByteCode;
  ObjectDescription base, derived;
  base.name = "oBase";
  base.events = {EventDescription{3, 0, "", "base_step"}};
  derived.name = "oDerived";
  derived.parent = "oBase";
  derived.events = {EventDescription{3, 0, "", "derived_step"}};
  g.objects = {base, derived};
  RoomDescription room;
  room.name = "rInherited";
  InstanceDescription i;
  i.object = "oDerived";
  i.id = 100001;
  i.x = 40;
  i.y = 24;
  room.instances = {i};
  g.rooms = {room};
  return g;
}

class DebuggerNestedRun : public DebuggerStepping {
 protected:
  static void SetUpTestSuite() { ok_ = BuiltGame_Start(InheritedGame(), &error_); }
  static void TearDownTestSuite() { BuiltGame_Stop(); }
};

int s_runTimeErrors = 0;
std::string s_firstRunTimeError;
void CountRunTimeError(const char* text, bool) {
  if (s_runTimeErrors++ == 0) s_firstRunTimeError = text;
}

// The paused state's numbers are the game's, and writing them raises no error: the count of the
// arguments of the built-in that runs the code is not the count the reply's writes are checked against.
TEST_F(DebuggerNestedRun, APauseInCodeABuiltInRunsReportsTheGameAsItStands) {
  CCode* base = Code("base_step");
  ASSERT_NE(base, nullptr);
  s_runTimeErrors = 0;
  ErrorReportFn savedReport = RuntimeError_SetReportHandler(CountRunTimeError);
  Position at;
  std::vector<uint32_t> numbers;  // self, other, the self section's flag, id, object index
  std::vector<float> place;       // the self section's x and y
  Converse([&](BlockingClient& c) {
    c.Send(Request(9, Breakpoint(base->byteCode->code + Pc(base, 0), true)));
    at = WaitPaused(c);
    std::vector<uint8_t> reply;
    if (!c.Send(Request(11, {32})) || !c.Reply(&reply)) return;  // with the self instance
    WireReader r(reply);
    for (int i = 0; i < 4; i++) r.U32();  // header, paused
    r.U32();                              // memory
    r.U64();
    r.U64();  // code
    r.U32();  // pc
    numbers.push_back(r.U32());
    numbers.push_back(r.U32());
    r.U32();  // locals: not asked
    numbers.push_back(r.U32());
    numbers.push_back(r.U32());
    numbers.push_back(r.U32());
    place.push_back(r.F32());
    place.push_back(r.F32());
    c.Send(Request(9, Breakpoint(base->byteCode->code + Pc(base, 0), false)));
    c.Send(Request(4, {}));
  });
  RuntimeError_SetReportHandler(savedReport);
  EXPECT_EQ(at, At(base, 0)) << console_.text;
  EXPECT_EQ(numbers, (std::vector<uint32_t>{100001, 100001, 1, 100001, 1}));
  EXPECT_EQ(place, (std::vector<float>{40, 24}));
  EXPECT_EQ(s_runTimeErrors, 0) << s_firstRunTimeError;
}

// A game that waits for its debugger (-debugwait) holds before its scripts' top levels run at its
// preparation (object runtime): a breakpoint set meanwhile meets that code once the debugger lets go.
const char* kTopLevelByteCode = R"(
.code defs_code
        push.i.e 42
        conv.i.v
        pop.v.v global.answer
)";

// An object-runtime game whose one script defines a global at its top level.
GameDescription WaitingGame() {
  GameDescription g;
  g.header.gameName = "waiting";
  g.header.infoFlags |= INFO_OBJECT_RUNTIME;
  g.byteCode = kTopLevelByteCode;
  g.scripts = {{"defs", "defs_code"}};
  RoomDescription room;
  room.name = "rWaiting";
  g.rooms = {room};
  return g;
}

// What the debugger saw of a waiting game started with the breakpoint at its top level's first
// instruction, sent before the resume or after it.
struct WaitRun {
  bool started = false;
  std::string error;
  Position first;  // the state asked for first: before anything (breakpoint first), or after the resume
  Position hit, want;
};

class DebuggerWaiting : public DebuggerStepping {
 protected:
  static void SetUpTestSuite() { ok_ = true; }
  static void TearDownTestSuite() {}
  void SetUp() override {
    saved_ = ErrorConsole;
    ErrorConsole = &console_;
    ASSERT_TRUE(Debug_StartServer("127.0.0.1", 0, true));
    port_ = Debug_ServerPort();
  }
  WaitRun StartWaitingGame(bool resumeFirst) {
    WaitRun run;
    std::thread debugger([&] {
      BlockingClient c(port_);
      if (!c.Handshake()) {
        ADD_FAILURE() << "no handshake";
        return;
      }
      if (resumeFirst) c.Send(Request(4, {}));  // resume first, no breakpoints yet
      run.first = State(c);                     // answered once what came before has been taken
      // The game is loaded by now (it waits in its preparation): its code objects stand still.
      CCode* defs = Code("defs_code");
      if (!defs) {
        ADD_FAILURE() << "no code defs_code";
        return;
      }
      run.want = At(defs, 0);
      c.Send(Request(9, Breakpoint(defs->byteCode->code + Pc(defs, 0), true)));
      if (!resumeFirst) c.Send(Request(4, {}));  // resume: the preparation goes on and meets the breakpoint
      run.hit = WaitPaused(c);
      c.Send(Request(9, Breakpoint(defs->byteCode->code + Pc(defs, 0), false)));
      c.Send(Request(4, {}));
      State(c);
    });
    run.started = BuiltGame_Start(WaitingGame(), &run.error);
    debugger.join();
    Debug_StopServer();
    BuiltGame_Stop();
    return run;
  }
};

TEST_F(DebuggerWaiting, TheScriptsTopLevelsWaitForTheDebugger) {
  const WaitRun run = StartWaitingGame(false);
  EXPECT_TRUE(run.started) << run.error;
  EXPECT_TRUE(run.first.paused);            // held before the first instruction of any script
  EXPECT_EQ(run.first.code, ~uint64_t(0));  // no byte code stood yet
  EXPECT_EQ(run.hit, run.want) << console_.text;
}

// Resuming alone does not let the top levels run: they wait for the debugger's first breakpoint
// list too, so a breakpoint sent after the resume still meets the code that runs at start.
TEST_F(DebuggerWaiting, TheTopLevelsAlsoWaitForTheFirstBreakpointList) {
  const WaitRun run = StartWaitingGame(true);
  EXPECT_TRUE(run.started) << run.error;
  EXPECT_FALSE(run.first.paused);
  EXPECT_EQ(run.hit, run.want) << console_.text;
}

}  // namespace
