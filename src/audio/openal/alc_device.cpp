// The device record, the panning layout, the two output devices and the ALC entry points.
#include "audio/openal/alc_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/mutex.h"
#include "core/thread.h"
#include "core/timing.h"

// --- record and panning ----------------------------------------------------------------------------

ALCdevice_struct::ALCdevice_struct() : mixThread(new Thread()) {}

ALCdevice_struct::~ALCdevice_struct() {
  // Callers stop the device first; a thread still running is asked to end rather than waited on forever.
  mixThread->RequestStop();
  mixThread->Join();
  delete mixThread;
  mixThread = nullptr;
  if (mixBuffer) {
    MemFree(mixBuffer);
    mixBuffer = nullptr;
  }
}

float Panning_IndexToAngle(int i) {
  const double pi = 3.1415927410125732, halfPi = 1.5707963705062866;
  auto at = [](double v) { return static_cast<double>(static_cast<float>(std::atan(v))); };
  double r;
  if (i < 128)
    r = at(i / static_cast<double>(128 - i));
  else if (i < 256)
    r = at((i - 128) / static_cast<double>(256 - i)) + halfPi;
  else if (i < 384)
    r = at((i - 256) / static_cast<double>(384 - i)) - pi;
  else
    r = at((i - 384) / static_cast<double>(512 - i)) - halfPi;
  return static_cast<float>(r);
}

void ALCdevice_struct::SetupPanning() {
  const double halfPi = 1.5707963705062866, twoPi = 6.2831854820251465;
  speakerCount = 2;
  speakerChannel[0] = 0;
  speakerChannel[1] = 1;
  const float angle[2] = {-1.5707964f, 1.5707964f};
  for (int i = 0; i < 512; ++i) {
    float* row = panningTable[i];
    for (int c = 0; c < 9; ++c) row[c] = 0.0f;
    float theta = Panning_IndexToAngle(i);
    int s = -1;
    for (int k = 0; k <= speakerCount - 2; ++k)
      if (angle[k] <= theta && theta < angle[k + 1]) {
        s = k;
        break;
      }
    if (s >= 0) {
      float alpha = static_cast<float>((static_cast<double>(theta) - angle[s]) * halfPi /
                                       (static_cast<double>(angle[s + 1]) - angle[s]));
      row[speakerChannel[s]] = static_cast<float>(std::cos(static_cast<double>(alpha)));
      row[speakerChannel[s + 1]] = static_cast<float>(std::sin(static_cast<double>(alpha)));
    } else {
      const int last = speakerCount - 1;
      if (theta < angle[0]) theta = static_cast<float>(theta + twoPi);
      float alpha = static_cast<float>((static_cast<double>(theta) - angle[last]) * halfPi /
                                       (angle[0] + twoPi - angle[last]));
      row[speakerChannel[last]] = static_cast<float>(std::cos(static_cast<double>(alpha)));
      row[speakerChannel[0]] = static_cast<float>(std::sin(static_cast<double>(alpha)));
    }
  }
}

// --- null device -----------------------------------------------------------------------------------

ALCdevice_null::ALCdevice_null() { updateCount = 1; }

ALCdevice_null::~ALCdevice_null() {
  Stop();
  mixThread->Join();
}

void ALCdevice_null::MakeMixBuffer() {
  if (mixBuffer) return;
  const size_t frameBytes = static_cast<size_t>(ALu_FormatBytes(format)) * ALu_FormatChannels(format);
  mixBuffer = static_cast<uint8_t*>(KQ_ALLOC_CLEAR(updateSize * frameBytes));
}

bool ALCdevice_null::Start() {
  // The blocks a pass mixes into come from here, not from the mixer thread's first pass.
  MakeMixBuffer();
  ALu_PrepareMix(this, static_cast<int32_t>(updateSize));
  return mixThread->Start(&ALCdevice_null::MixerThread, this, 1);
}

void ALCdevice_null::Stop() {
  mixThread->RequestStop();
  std::lock_guard<std::mutex> lock(wakeMutex);
  wake.notify_all();
}

int ALCdevice_null::MixDue(int64_t now, int64_t* start) {
  MakeMixBuffer();
  int64_t due = (now - *start) * static_cast<int64_t>(frequency) / 1000000;
  int mixed = 0;
  while (due >= static_cast<int64_t>(updateSize)) {
    ALu_MixData(this, mixBuffer, static_cast<int32_t>(updateSize));
    ALu_AdvanceSources(this, static_cast<int32_t>(updateSize));
    due -= updateSize;
    *start += static_cast<int64_t>(updateSize) * 1000000 / frequency;
    ++mixed;
  }
  return mixed;
}

int ALCdevice_null::MixerThread(Thread* thread) {
  ALCdevice_null* d = static_cast<ALCdevice_null*>(thread->userData);
  int64_t start = Timing_Time();
  while (!thread->StopRequested()) {
    if (d->MixDue(Timing_Time(), &start) != 0) continue;
    // Nothing comes due before start + period (an update's length): waking every millisecond to look
    // cost a wake-up a millisecond. A period at most, so a clock set back holds it no longer.
    const int64_t frequency = std::max<int64_t>(1, d->frequency);
    const int64_t period = (static_cast<int64_t>(d->updateSize) * 1000000 + frequency - 1) / frequency;
    const int64_t wait =
        std::clamp<int64_t>(start + period - Timing_Time(), 1000, std::max<int64_t>(1000, period));
    std::unique_lock<std::mutex> lock(d->wakeMutex);
    d->wake.wait_for(lock, std::chrono::microseconds(wait), [thread] { return thread->StopRequested(); });
  }
  return 0;
}

// --- ring device -----------------------------------------------------------------------------------

ALCdevice_ring::ALCdevice_ring(std::unique_ptr<sound_out::RingOutput> out) : output(std::move(out)) {
  updateCount = 4;
}

ALCdevice_ring::~ALCdevice_ring() {
  // The thread writes into the output: it ends before the output goes.
  mixThread->RequestStop();
  if (output) output->Wake();
  mixThread->Join();
  if (output) output->Release();
}

void ALCdevice_ring::Open(const char* name) {
  if (!output) {
    ReleaseConsole->Output("No audio output devices found.  Will fallback to use dummy output.\n");
    AL_SetErrorWord(AL_INVALID_VALUE);
    return;
  }
  opened = true;
}

void ALCdevice_ring::Close() { opened = false; }

void ALCdevice_ring::Reset() {
  // The output is always two-channel 16-bit: the sound output converts to whatever the speakers take.
  sound_out::PcmFormat f;
  f.frequency = frequency;
  f.channels = static_cast<uint16_t>(ALu_FormatChannels(format));
  f.bitsPerSample = static_cast<uint16_t>(ALu_FormatBytes(format) * 8);
  bufferBytes = updateCount * updateSize * f.BlockAlign();
  if (!opened || !output || !output->Create(f, bufferBytes) || !output->Play()) {
    ReleaseConsole->Output("No audio output devices found.  Will fallback to use dummy output.\n");
    if (output) output->Release();
    AL_SetErrorWord(AL_INVALID_VALUE);
    return;
  }
  writeCursor = output->PlayCursor();
}

bool ALCdevice_ring::Start() {
  // A pass writes at most the whole ring.
  ALu_PrepareMix(this, static_cast<int32_t>(updateCount * updateSize));
  return mixThread->Start(&ALCdevice_ring::MixerThread, this, 1);
}

void ALCdevice_ring::Stop() {
  mixThread->RequestStop();
  if (output) output->Wake();
  mixThread->Join();
  if (output) output->Release();
}

bool ALCdevice_ring::WritePass() {
  const uint32_t frameBytes = static_cast<uint32_t>(ALu_FormatBytes(format) * ALu_FormatChannels(format));
  const uint32_t updateBytes = updateSize * frameBytes;
  if (bufferBytes == 0 || updateBytes == 0) return false;
  const uint32_t play = output->PlayCursor();
  uint32_t avail = (bufferBytes - writeCursor + play) % bufferBytes;
  if (avail < updateBytes) return false;
  avail -= avail % updateBytes;
  void *p1, *p2;
  uint32_t b1, b2;
  sound_out::LockResult r = output->Lock(writeCursor, avail, &p1, &b1, &p2, &b2);
  if (r == sound_out::LockResult::BufferLost) {
    if (output->Restore() && output->Play()) r = output->Lock(writeCursor, avail, &p1, &b1, &p2, &b2);
  }
  if (r != sound_out::LockResult::Ok) {
    ReleaseConsole->Output("Buffer lock error: %#lx\n", static_cast<unsigned long>(r));
    return true;
  }
  ALCcontext* context = alcGetCurrentContext();
  if (!context) {
    output->Unlock();
    return true;
  }
  context->lock->Lock();
  lastPieceFrames[0] = b1 / frameBytes;
  lastPieceFrames[1] = b2 / frameBytes;
  ALu_MixData(this, p1, static_cast<int32_t>(b1 / frameBytes));
  ALu_AdvanceSources(this, static_cast<int32_t>(b1 / frameBytes));
  if (b2 != 0) {
    ALu_MixData(this, p2, static_cast<int32_t>(b2 / frameBytes));
    ALu_AdvanceSources(this, static_cast<int32_t>(b2 / frameBytes));
  }
  context->lock->Unlock();
  output->Unlock();
  writeCursor = (writeCursor + b1 + b2) % bufferBytes;
  return true;
}

int ALCdevice_ring::MixerThread(Thread* thread) {
  ALCdevice_ring* d = static_cast<ALCdevice_ring*>(thread->userData);
  while (!thread->StopRequested()) {
    const uint32_t played = d->output->PlayCursor();
    if (d->WritePass()) continue;
    // Room for an update comes only when the consumer takes bytes: the thread sleeps until it does
    // (an update's length at most), and writes as soon as it has, as a pass every millisecond did
    // (which woke the thread a thousand times a second for the few times the consumer took bytes).
    const int64_t frequency = std::max<int64_t>(1, d->frequency);
    d->output->WaitForPlay(played, static_cast<int64_t>(d->updateSize) * 1000000 / frequency);
  }
  return 0;
}

// --- ALC entry points ------------------------------------------------------------------------------

namespace {
RingOutputMaker g_ringOutputMaker;

void SoundLibraryMessage(const char* line) { DebugConsole->Output("%s", line); }

std::unique_ptr<sound_out::RingOutput> MakeRingOutput() {
  // The sound libraries' own complaints belong in the debug log: the one line a player needs
  // ("No audio output devices found ...") comes from the device.
  sound_out::SetLibraryMessageSink(SoundLibraryMessage);
  if (g_ringOutputMaker) return g_ringOutputMaker();
  const char* wav = std::getenv("KQ_AUDIO_WAV");
  if (wav && *wav) return std::make_unique<sound_out::WavFileOutput>(wav, true);
  return std::make_unique<sound_out::SdlOutput>();
}

void Bring(ALCdevice* d) {
  d->Open("null");
  d->Reset();
  d->SetupPanning();
  d->Start();
}
}  // namespace

void ALC_SetRingOutputMaker(RingOutputMaker maker) { g_ringOutputMaker = std::move(maker); }

ALCdevice* alcOpenDevice(const char* deviceName) {
  ALCdevice* d = new ALCdevice_ring(MakeRingOutput());
  bool ok = true;
  d->Open("null");
  ok = alGetError() == AL_NO_ERROR;
  // The panning table only once the output is there: the mixer (from Start on) is its one reader,
  // and without an output the device is dropped for the null device, which makes its own.
  if (ok) {
    d->Reset();
    ok = alGetError() == AL_NO_ERROR;
  }
  if (ok) {
    d->SetupPanning();
    ok = alGetError() == AL_NO_ERROR;
  }
  if (ok) {
    d->Start();
    ok = alGetError() == AL_NO_ERROR;
  }
  if (ok) return d;
  delete d;
  d = new ALCdevice_null();
  Bring(d);
  return d;
}

ALCboolean alcCloseDevice(ALCdevice* device) {
  if (!device) return 0;
  device->Stop();
  device->Close();
  delete device;
  return 1;
}

ALCenum alcGetError(ALCdevice* device) { return device ? device->error : ALC_NO_ERROR; }

void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCint size, ALCint* values) {
  if (param == ALC_CAPTURE_SAMPLES) {
    if (values && size >= 1 && device) values[0] = device->AvailableSamples();
    return;
  }
  ReleaseConsole->Output("ZVOpenAl alcGetIntegerv currently does not support parameter %d\n",
                         static_cast<int>(param));
}

const char* alcGetString(ALCdevice* device, ALCenum param) {
  static const char kEmptyList[2] = {0, 0};
  if (param == ALC_DEVICE_SPECIFIER) return device ? "ZVOpenAL Device" : nullptr;
  if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
    if (!device) return kEmptyList;
    ReleaseConsole->Output("ZVOpenAl alcGetString currently does not support getting the name of a device\n");
    return nullptr;
  }
  ReleaseConsole->Output("ZVOpenAl alcGetString currently does not support parameter %d\n",
                         static_cast<int>(param));
  return nullptr;
}

ALCdevice* alcCaptureOpenDevice(const char* deviceName, ALuint frequency, ALCenum format,
                                ALsizei bufferSize) {
  return nullptr;
}

ALCboolean alcCaptureCloseDevice(ALCdevice* device) {
  if (device) {
    device->CaptureStop();
    device->CaptureClose();
  }
  return 1;
}

void alcCaptureStart(ALCdevice* device) {
  if (device) device->CaptureStart();
}

void alcCaptureStop(ALCdevice* device) {
  if (device) device->CaptureStop();
}

void alcCaptureSamples(ALCdevice* device, void* buffer, ALCint samples) {
  if (device) device->CaptureSamples(buffer, samples);
}
