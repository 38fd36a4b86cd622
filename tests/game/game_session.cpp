#include "tests/game/game_session.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/pad/pad.h"
#include "platform/system/system.h"
#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/random.h"
#include "core/runtime_error.h"
#include "core/timing.h"
#include "core/variable_names.h"
#include "ds/ds_map.h"
#include "gamedata/compiled_game.h"
#include "gfx/d3d_device.h"
#include "world/async_requests.h"
#include "world/command_line.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_room.h"
#include "world/variable_access.h"
#include "audio/openal/alc_device.h"
#include "input/io_state.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/startup.h"

namespace {

constexpr int64_t kRoomSpeed = 30;
int64_t g_now = 1000000;  // the pinned clock, in microseconds
std::vector<uint8_t> g_data;
int g_sessionNumber = 0;

int64_t PinnedClock() { return g_now; }
void PinnedSleep(int64_t) {}
void NoWait(int64_t) {}
void NoEnd() {}

bool Describe(CompiledGameDescriptor* d) {
  kq::Game_Describe(d);
  d->data = g_data.data();
  d->dataLength = uint32_t(g_data.size());
  return true;
}

// The debug console of the session: every write kept, whole lines taken by the test.
class LineConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    pending += buffer;
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
  }
  std::string pending;
  std::vector<std::string> lines;
};
LineConsole g_debug;
tagIConsole* g_errorConsole = nullptr;  // the error console before the session took it
// The release console (the runner's own messages: files it could not read or write, the sound
// device it did not find), kept as the debug lines are.
LineConsole g_release;
tagIConsole* g_releaseConsole = nullptr;  // the release console before the session took it

// Gamepads the test drives.
class ScriptedPads final : public pad::PadBackend {
 public:
  bool Load() override { return true; }
  void Rescan() override {}
  bool GetState(int32_t p, pad::PadState* s) override {
    if (p < 0 || p >= 4 || !attached[p]) return false;
    *s = state[p];
    return true;
  }
  int32_t SubType(int32_t) override { return pad::kSubTypeGamepad; }
  void SetVibration(int32_t, uint16_t, uint16_t) override {}
  bool attached[4] = {};
  pad::PadState state[4];
};
ScriptedPads g_pads;

// The game's name (the save folder's name): the general header's text at word 10.
std::string GameName(const std::vector<uint8_t>& data) {
  auto word = [&](size_t at) -> uint32_t {
    if (at + 4 > data.size()) return 0;
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
  };
  for (size_t at = 8; at + 8 <= data.size();) {
    uint32_t size = word(at + 4);
    if (std::memcmp(&data[at], "GEN8", 4) == 0) {
      uint32_t text = word(at + 8 + 10 * 4);
      std::string name;
      for (size_t i = text; i < data.size() && data[i]; i++) name += char(data[i]);
      return name;
    }
    at += 8 + size_t(size);
  }
  return "";
}

// What the game asks of the audio engine.
std::vector<AudioRequest> g_audioRequests;
void RecordAudioRequest(const AudioRequest& request) { g_audioRequests.push_back(request); }

// The window pixel that shows a point of the room (views are off in every room of the game, so the
// room is scaled to the window's client area, which for the full-screen game covers the display). It
// is rounded up, so that the runner's mapping back, which truncates, lands on the room point.
intptr_t Position(int32_t x, int32_t y) {
  int w = 0, h = 0;
  Window_GetClientSize(&w, &h);
  double roomWidth = CurrentRoom && CurrentRoom->width > 0 ? CurrentRoom->width : w;
  double roomHeight = CurrentRoom && CurrentRoom->height > 0 ? CurrentRoom->height : h;
  int32_t wx = int32_t(std::ceil(x * w / roomWidth)), wy = int32_t(std::ceil(y * h / roomHeight));
  return intptr_t(uint32_t(uint16_t(wx)) | uint32_t(uint16_t(wy)) << 16);
}

}  // namespace

std::string GameSession_DataPath() {
#ifdef KQ_GAME_DATA
  return KQ_GAME_DATA;
#else
  return "game.win";
#endif
}

bool GameSession_ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

GameSession::~GameSession() { End(); }

bool GameSession::Start(const GameSessionOptions& options, std::string* error) {
  std::string bytes;
  if (!GameSession_ReadFile(GameSession_DataPath(), &bytes)) {
    *error = "cannot read the game data " + GameSession_DataPath();
    return false;
  }
  g_data.assign(bytes.begin(), bytes.end());
  // Every session starts at the same moment of the pinned clock: the game seeds its random numbers
  // from the clock (randomize), so a session's pictures never depend on the sessions run before it.
  g_now = 1000000;

  // A save area of this session's own: $XDG_DATA_HOME/<game name> under the test's scratch folder.
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/game_session_" + std::to_string(getpid()) +
                     "_" + std::to_string(++g_sessionNumber);
  ::mkdir(base.c_str(), 0700);
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  saveDir_ = base;
  saveFolder_.clear();
  // The runner keeps the save folder it found first for the rest of the process: this session's
  // folder is another one.
  SavePrefix.clear();
  if (!sys::SaveAreaFolder(GameName(g_data).c_str(), &saveFolder_)) {
    *error = "the game data names no save folder";
    return false;
  }
  while (!saveFolder_.empty() && saveFolder_.back() == '/') saveFolder_.pop_back();
  if (!options.saveGame.empty()) {
    // The game's folder is named after the game; the runner makes it, the test seeds it first.
    ::mkdir(SaveFolder().c_str(), 0700);
    std::ofstream out(SaveFolder() + "/SaveGame.sav", std::ios::binary);
    out << options.saveGame;
  }

  Console_Configure(nullptr, nullptr, true);
  g_RunnerFlags = RunnerFlags();
  g_RunnerFlags.noDialogs = true;
  g_RunnerFlags.audioOff = !options.audio;
  if (!options.playback.empty()) {
    g_RunnerFlags.inputPlayback = true;
    g_RunnerFlags.inputFile = options.playback;
  } else if (!options.record.empty()) {
    g_RunnerFlags.inputRecord = true;
    g_RunnerFlags.inputFile = options.record;
  }
  Window_SetHeadless(true);
  MainLoop_SetWait(NoWait);
  RuntimeError_SetEndHandler(NoEnd);
  Timing_SetSource(PinnedClock, PinnedSleep);
  for (auto& a : g_pads.attached) a = false;
  for (auto& s : g_pads.state) s = pad::PadState();
  pad::Pad_SetBackend(&g_pads);
  g_debug.lines.clear();
  g_debug.pending.clear();
  // The input state outlives a runner pass in the process: a session starts with no key held and
  // the pointer at the window's corner, not where the last session left them.
  IO_Reset();
  // Audio goes to the null device: an output that cannot open makes the engine fall back to it.
  g_audioRequests.clear();
  ALC_SetRingOutputMaker([]() { return std::unique_ptr<sound_out::RingOutput>(); });
  Audio_SetObserver(RecordAudioRequest);
  g_release.lines.clear();
  g_release.pending.clear();
  g_releaseConsole = ReleaseConsole;
  ReleaseConsole = &g_release;
  InitSubsystems();
  RunnerStartOptions start;
  start.describe = Describe;
  started_ = true;
  frames_ = 0;
  if (!StartRunner(start, error)) return false;
  DebugConsole = &g_debug;
  // show_debug_message writes to the error console: the session's lines are taken from there too.
  g_errorConsole = ErrorConsole;
  ErrorConsole = &g_debug;
  WellRandomSeed(options.seed);
  if (!options.draw) g_RunnerGlobals.drawEventsEnabled = false;
  for (const auto& [name, value] : options.globals) SetGlobal(name.c_str(), value);
  if (options.room >= 0) {
    NewRoom = options.room;
    Frame();
    if (Room() != options.room) {
      *error = "the session did not reach room " + std::to_string(options.room);
      return false;
    }
  }
  return true;
}

void GameSession::Frame() {
  RunFrame();
  // As the program's main loop: the window's messages (the keys posted since) are taken in after
  // each frame, so the next frame's input update sees them.
  ProcessMessages();
  frames_++;
  g_now += 1000000 / kRoomSpeed;
}

void GameSession::Frames(int n) {
  for (int i = 0; i < n; i++) Frame();
}

void GameSession::KeyDown(int32_t vk) { Window_PostMessage(win::WM_KEYDOWN, uintptr_t(vk), 1); }
void GameSession::KeyUp(int32_t vk) {
  Window_PostMessage(win::WM_KEYUP, uintptr_t(vk), intptr_t(1u | win::KF_UP | win::KF_REPEAT));
}
void GameSession::Tap(int32_t vk) {
  KeyDown(vk);
  Frame();
  KeyUp(vk);
}

void GameSession::MouseMove(int32_t x, int32_t y) {
  Window_PostMessage(win::WM_MOUSEMOVE, 0, Position(x, y));
}
void GameSession::MouseDown(int32_t button, int32_t x, int32_t y) {
  uint32_t message = button == 2   ? win::WM_RBUTTONDOWN
                     : button == 3 ? win::WM_MBUTTONDOWN
                                   : win::WM_LBUTTONDOWN;
  uintptr_t mk = button == 2 ? win::MK_RBUTTON : button == 3 ? win::MK_MBUTTON : win::MK_LBUTTON;
  MouseMove(x, y);
  Window_PostMessage(message, mk, Position(x, y));
}
void GameSession::MouseUp(int32_t button, int32_t x, int32_t y) {
  uint32_t message = button == 2 ? win::WM_RBUTTONUP : button == 3 ? win::WM_MBUTTONUP : win::WM_LBUTTONUP;
  Window_PostMessage(message, 0, Position(x, y));
}

void GameSession::PadPlug(int32_t slot, bool plugged) {
  if (slot < 0 || slot >= 4) return;
  g_pads.attached[slot] = plugged;
  // The platform tells the window that the devices changed (DBT_DEVNODES_CHANGED); the runner
  // looks for pads plugged in or out on it, and raises their connection events.
  Window_PostMessage(win::WM_DEVICECHANGE, 0x0007, 0);
}
void GameSession::PadButtons(int32_t slot, uint32_t buttons) {
  if (slot >= 0 && slot < 4) g_pads.state[slot].buttons = uint16_t(buttons);
}
void GameSession::PadAxes(int32_t slot, int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
  if (slot < 0 || slot >= 4) return;
  g_pads.state[slot].leftX = lx;
  g_pads.state[slot].leftY = ly;
  g_pads.state[slot].rightX = rx;
  g_pads.state[slot].rightY = ry;
}
void GameSession::PadTriggers(int32_t slot, uint8_t left, uint8_t right) {
  if (slot < 0 || slot >= 4) return;
  g_pads.state[slot].leftTrigger = left;
  g_pads.state[slot].rightTrigger = right;
}

namespace {

using NoticeEntries = std::vector<std::pair<std::string, kq::Value>>;

int32_t CompleteNotice(AsyncRequest*, void* userData, int32_t* map) {
  *map = DsMapCreate();
  for (const auto& [key, value] : *static_cast<NoticeEntries*>(userData)) {
    kq::Value name(key.c_str());
    DsMapAdd(*map, name.Raw(), value.Raw());
  }
  return 75;
}

void FreeNotice(AsyncRequest* r) {
  delete static_cast<NoticeEntries*>(r->userData);
  r->userData = nullptr;
}

}  // namespace

void GameSession::PostSystemNotice(const NoticeEntries& entries) {
  AsyncRequest* r = new AsyncRequest;
  r->state = ASYNC_FINISHED;
  r->complete = CompleteNotice;
  r->cleanUp = FreeNotice;
  r->userData = new NoticeEntries(entries);
  AsyncRequest_Add(r);
}

int32_t GameSession::Room() const { return CurrentRoomIndex; }

std::string GameSession::RoomName() const {
  const char* name = Room_GetName(Room());
  return name ? name : "";
}

std::vector<CInstance*> GameSession::Instances(int32_t object) const {
  std::vector<CInstance*> out;
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next)
    if (i->object_index == object && i->IsLive()) out.push_back(i);
  return out;
}

CInstance* GameSession::First(int32_t object) const {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next)
    if (i->object_index == object && i->IsLive()) return i;
  return nullptr;
}

int32_t GameSession::Count(int32_t object) const { return int32_t(Instances(object).size()); }

kq::Value GameSession::Variable(CInstance* inst, const char* name) const {
  kq::Value out;
  if (!inst) return out;
  int32_t id = VariableIdFromName(name);
  if (id < 0) return out;
  VariableGetDirect(inst, id, ARRAY_NO_INDEX, out.Raw());
  return out;
}

kq::Value GameSession::Global(const char* name) const { return Variable(kq::GlobalObject(), name); }

std::string GameSession::SaveGameText() const {
  std::string text;
  GameSession_ReadFile(SaveFolder() + "/SaveGame.sav", &text);
  return text;
}

std::vector<std::string> GameSession::TakeDebugLines() {
  std::vector<std::string> out;
  out.swap(g_debug.lines);
  return out;
}

std::vector<AudioRequest> GameSession::TakeAudioRequests() {
  std::vector<AudioRequest> out;
  out.swap(g_audioRequests);
  return out;
}

const uint8_t* GameSession::Presented(int* width, int* height) const {
  return Window_GetPresentedFrame(width, height);
}

void GameSession::End() {
  if (!started_) return;
  started_ = false;
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Runner_EndPass();
  if (g_errorConsole) ErrorConsole = g_errorConsole;
  g_errorConsole = nullptr;
  if (g_releaseConsole) ReleaseConsole = g_releaseConsole;
  g_releaseConsole = nullptr;
  Audio_SetObserver(nullptr);
  ALC_SetRingOutputMaker(nullptr);
  pad::Pad_SetBackend(nullptr);
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  Timing_SetSource(nullptr, nullptr);
  Console_Configure(nullptr, nullptr, false);
}

kq::Value GameSession::VariableAt(CInstance* inst, const char* name, int32_t index) const {
  kq::Value out;
  if (!inst) return out;
  int32_t id = VariableIdFromName(name);
  if (id < 0) return out;
  VariableGetDirect(inst, id, index, out.Raw());
  return out;
}

void GameSession::SetVariable(CInstance* inst, const char* name, const kq::Value& value, int32_t index) {
  int32_t id = VariableIdFromName(name);
  if (inst && id >= 0) VariableSetDirect(inst, id, index, value.Raw());
}

bool GameSession::GoTo(int32_t room) {
  NewRoom = room;
  Frame();
  return Room() == room;
}

std::vector<std::string> GameSession::TakeReleaseLines() {
  std::vector<std::string> out;
  out.swap(g_release.lines);
  return out;
}

kq::Value GameSession::Call(const char* builtin, const std::vector<kq::Value>& args, CInstance* self) {
  int32_t index = -1;
  if (!Function_Find(builtin, &index) || index < 0) return kq::Value();
  std::vector<kq::Value> copies(args);
  std::vector<RValue*> pointers;
  for (kq::Value& a : copies) pointers.push_back(a.Raw());
  RValue result;
  ValueSetUndefined(&result);
  CallBuiltinByIndex(self, self, &result, int32_t(pointers.size()), index,
                     pointers.empty() ? nullptr : pointers.data());
  return kq::Value::Adopt(&result);
}

bool GameSession::Running() const { return started_ && RunnerRunning != 0; }
