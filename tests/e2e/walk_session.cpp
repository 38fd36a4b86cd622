#include "tests/e2e/walk_session.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/sound_out/ring_output.h"
#include "platform/window/window.h"
#include "core/console.h"
#include "core/mutex.h"
#include "core/random.h"
#include "core/runtime_error.h"
#include "core/thread.h"
#include "core/timing.h"
#include "gfx/d3d_device.h"
#include "world/command_line.h"
#include "world/instance.h"
#include "audio/ogg_audio.h"
#include "audio/openal/al.h"
#include "audio/openal/al_internal.h"
#include "audio/openal/alc_device.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "app/room_switch.h"
#include "app/startup.h"
#include "tests/e2e/walk_game.h"
#include "tests/support/golden.h"

namespace {

constexpr int64_t kRoomSpeed = 30;
int64_t g_now = 1000000;  // the pinned clock, in microseconds
std::vector<uint8_t> g_data;
uint8_t* g_inPlace = nullptr;
uint32_t g_inPlaceSize = 0;
sound_out::WavFileOutput* g_wav = nullptr;  // owned by the device

int64_t PinnedClock() { return g_now; }
void PinnedSleep(int64_t) {}
void NoWait(int64_t) {}
void NoEnd() {}

bool Describe(CompiledGameDescriptor* d) {
  WalkGame_Describe(d);
  d->data = g_inPlace ? g_inPlace : g_data.data();
  d->dataLength = g_inPlace ? g_inPlaceSize : g_data.size();
  return true;
}

// True when every stream the Ogg player plays has both its buffers waiting, so the next update mixes
// the same samples however late the player's threads (which wake every 16 ms) got to it. The frames
// run far faster than real time, and a stream they outran would be heard with gaps.
bool StreamsFed() {
  ALCcontext* context = alcGetCurrentContext();
  if (!context) return true;
  for (int32_t c = 0; c < g_OggAudio.ChannelCount(); c++) {
    if (!g_OggAudio.IsBusy(c)) continue;
    SOggChannel* channel = g_OggAudio.GetChannel(c, -1);
    if (!channel) continue;
    context->lock->Lock();
    ALsource* source = context->FindSource(channel->alSource);
    bool fed = source && source->state == AL_PLAYING && source->buffersQueued - source->buffersProcessed >= 2;
    context->lock->Unlock();
    if (!fed) return false;
  }
  return true;
}

ALCdevice_ring* RingDevice() {
  ALCcontext* context = alcGetCurrentContext();
  ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
  return dynamic_cast<ALCdevice_ring*>(device);
}

}  // namespace

bool WalkSession_ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

WalkSession::~WalkSession() { End(); }

bool WalkSession::Start(WalkSessionOptions options, std::string* error) {
  options_ = std::move(options);
  g_data = options_.data;
  g_inPlace = options_.inPlace;
  g_inPlaceSize = options_.inPlaceSize;
  Console_Configure(nullptr, nullptr, true);
  g_RunnerFlags = RunnerFlags();
  g_RunnerFlags.noDialogs = true;
  g_RunnerFlags.audioOff = !options_.audio;
  if (!options_.playback.empty()) {
    g_RunnerFlags.inputPlayback = true;
    g_RunnerFlags.inputFile = options_.playback;
  }
  Window_SetHeadless(true);
  MainLoop_SetWait(NoWait);
  RuntimeError_SetEndHandler(NoEnd);
  if (options_.pinnedClock) Timing_SetSource(PinnedClock, PinnedSleep);
  g_wav = nullptr;
  if (!options_.wav.empty()) {
    std::string path = options_.wav;
    ALC_SetRingOutputMaker([path]() -> std::unique_ptr<sound_out::RingOutput> {
      auto out = std::make_unique<sound_out::WavFileOutput>(path, false);
      g_wav = out.get();
      return out;
    });
  }
  InitSubsystems();
  RunnerStartOptions start;
  start.describe = Describe;
  started_ = true;
  if (!StartRunner(start, error)) return false;
  WellRandomSeed(options_.seed);
  // The frames pace the sound: the device's own thread stops and each frame writes one update.
  if (g_wav) {
    if (ALCdevice_ring* ring = RingDevice()) {
      ring->mixThread->RequestStop();
      ring->mixThread->Join();
    } else {
      g_wav = nullptr;
      *error = "the sound did not open on the WAV output";
      return false;
    }
  }
  return true;
}

void WalkSession::Frame() {
  RunFrame();
  frames_++;
  // The clock moves on before the sound is mixed, so a sound the frame started begins at the start
  // of the update the mixer writes next.
  if (options_.pinnedClock) g_now += 1000000 / kRoomSpeed;
  if (g_wav) {
    const sound_out::PcmFormat& f = g_wav->Format();
    g_wav->Pump(uint32_t(f.frequency / kRoomSpeed) * f.BlockAlign());
    // Bounded: a stream that never comes is heard as silence rather than holding the run.
    for (int i = 0; i < 4000 && !StreamsFed(); i++)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    auto t0 = std::chrono::steady_clock::now();
    if (ALCdevice_ring* ring = RingDevice()) ring->WritePass();
    mixSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}

CInstance* WalkSession::First(int32_t object) const {
  for (CInstance* i = RoomSwitch_ActiveHead(); i; i = i->next)
    if (i->object_index == object && i->IsLive()) return i;
  return nullptr;
}

const uint8_t* WalkSession::Presented(int* width, int* height) const {
  return Window_GetPresentedFrame(width, height);
}

void WalkSession::End() {
  if (!started_) return;
  started_ = false;
  if (g_D3D.sceneDepth > 0) End_Frame(false);
  Runner_EndPass();
  g_wav = nullptr;
  ALC_SetRingOutputMaker(nullptr);
  MainLoop_SetWait(nullptr);
  RuntimeError_SetEndHandler(nullptr);
  Timing_SetSource(nullptr, nullptr);
  Console_Configure(nullptr, nullptr, false);
}

std::string WalkSession_MatchGolden(const uint8_t* bgra, int width, int height, const std::string& name) {
  return Golden_MatchFrame(bgra, width, height, name);
}
