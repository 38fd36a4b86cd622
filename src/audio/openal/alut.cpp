// The small ALUT layer: start-up and shut-down of the one device and context, the ALUT error word,
// and WAV files held in memory turned into buffers that point at their samples in place.
#include <cstdlib>

#include "core/thread.h"
#include "audio/openal/al_internal.h"
#include "audio/openal/wav_reader.h"

namespace {
std::atomic<ALenum> g_alutError{ALUT_ERROR_NO_ERROR};
ALCcontext* g_alutContext = nullptr;

void SetError(ALenum e) { g_alutError.store(e); }

// A process that ends without shutting the runner down (a game ended by exit(), a test or fuzz
// program) would otherwise leave the mixing thread running while the statics it mixes with are
// destroyed. Registered after those statics are made, this runs before they go: the thread (and
// the sound output it feeds) stops; nothing else is torn down.
void StopMixingAtExit() {
  if (!g_alutContext) return;
  if (ALCdevice* device = alcGetContextsDevice(g_alutContext)) {
    device->Stop();
    device->mixThread->RequestStop();
    device->mixThread->Join();
  }
}
}  // namespace

ALboolean alutInit(int* argc, char** argv) {
  if (g_alutContext) {
    SetError(ALUT_ERROR_INVALID_OPERATION);
    return 0;
  }
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    SetError(ALUT_ERROR_OPEN_DEVICE);
    return 0;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    SetError(ALUT_ERROR_CREATE_CONTEXT);
    return 0;
  }
  alcMakeContextCurrent(context);
  g_alutContext = context;
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(StopMixingAtExit) == 0;
  return 1;
}

ALboolean alutExit() {
  if (!g_alutContext) {
    SetError(ALUT_ERROR_INVALID_OPERATION);
    return 0;
  }
  ALCcontext* context = g_alutContext;
  ALCdevice* device = alcGetContextsDevice(context);
  g_alutContext = nullptr;
  alcMakeContextCurrent(nullptr);
  // The device's mixing thread ends before the context record goes, so no pass runs on a freed
  // context.
  alcCloseDevice(device);
  alcDestroyContext(context);
  return 1;
}

ALenum alutGetError() { return g_alutError.exchange(ALUT_ERROR_NO_ERROR); }

const char* alutGetErrorString(ALenum error) {
  switch (error) {
    case ALUT_ERROR_NO_ERROR: return "No ALUT error found";
    case ALUT_ERROR_OUT_OF_MEMORY: return "ALUT ran out of memory";
    case ALUT_ERROR_INVALID_OPERATION: return "ALUT was given an invalid operation";
    case ALUT_ERROR_NO_CURRENT_CONTEXT: return "There is no current AL context";
    case ALUT_ERROR_OPEN_DEVICE: return "There was an error opening the ALC device";
    case ALUT_ERROR_CREATE_CONTEXT: return "There was an error creating an ALC context";
    case ALUT_ERROR_GEN_BUFFERS: return "There was an error generating an AL buffer";
    case ALUT_ERROR_BUFFER_DATA: return "There was an error passing data to an AL buffer";
    case ALUT_ERROR_UNSUPPORTED_FILE_TYPE: return "Unsupported file type";
    case ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE: return "Unsupported mode within an otherwise usable file type";
    case ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA: return "The sound data was corrupt or truncated";
    default: return "An impossible ALUT error condition was reported";
  }
}

ALuint alutCreateBufferFromFileImage(const void* data, ALsizei length) {
  ALCcontext* context = alcGetCurrentContext();
  if (!context) {
    SetError(ALUT_ERROR_NO_CURRENT_CONTEXT);
    return 0;
  }
  if (length < 0) {
    SetError(ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA);
    return 0;
  }
  WavInfo wav;
  ALenum e = Wav_Read(data, static_cast<size_t>(length), &wav);
  if (e != ALUT_ERROR_NO_ERROR) {
    SetError(e);
    return 0;
  }
  ALuint name = 0;
  alGenBuffers(1, &name);
  if (name == 0) {
    SetError(ALUT_ERROR_GEN_BUFFERS);
    return 0;
  }
  // The reader gave an accepted format and a whole number of frames, so this cannot be refused.
  alBufferData(name, wav.format, wav.samples, wav.bytes, wav.frequency);
  return name;
}
