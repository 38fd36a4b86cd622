#include "platform/sound_out/ring_output.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <SDL.h>
#include <dlfcn.h>

namespace sound_out {

namespace {

std::atomic<LibraryMessageSink> g_librarySink{nullptr};

// ALSA's error handler (snd_lib_error_handler_t): ALSA prints to standard error otherwise, eight
// lines on a machine without a sound card.
extern "C" void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  LibraryMessageSink sink = g_librarySink.load();
  if (!sink) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
  va_end(ap);
  char out[768];
  std::snprintf(out, sizeof out, "ALSA lib %s:%d:(%s) %s%s%s\n", file ? file : "", line,
                function ? function : "", text, err ? ": " : "",
                err ? std::strerror(err < 0 ? -err : err) : "");
  sink(out);
}

// SDL opens ALSA itself, by name, while it looks for a device: the handler is put into the same
// library first. A system without ALSA has nothing to quiet.
void QuietSoundLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(AlsaMessage);
  // Kept loaded: the handler must outlive every use SDL makes of the library.
}

}  // namespace

void SetLibraryMessageSink(LibraryMessageSink sink) { g_librarySink.store(sink); }

bool RingOutput::Create(const PcmFormat& format, uint32_t bytes) {
  m_format = format;
  m_playCursor.store(0);
  {
    std::lock_guard<std::mutex> w(m_waitMutex);
    m_woken = false;  // a new ring: its writer waits again
  }
  // The ring is made once there is a consumer to take it (none takes bytes before Play): a machine
  // without a sound card has none, and its ring would be written and never read.
  if (bytes == 0 || !OpenConsumer(format)) {
    m_ring.clear();
    return false;
  }
  m_ring.assign(bytes, 0);
  return true;
}

LockResult RingOutput::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
                            uint32_t* b2) {
  *p1 = *p2 = nullptr;
  *b1 = *b2 = 0;
  const uint32_t size = BufferBytes();
  if (m_lost.load()) return LockResult::BufferLost;
  if (size == 0 || offset >= size || bytes > size) return LockResult::Failed;
  m_mutex.lock();
  *p1 = m_ring.data() + offset;
  if (offset + bytes <= size) {
    *b1 = bytes;
  } else {
    *b1 = size - offset;
    *p2 = m_ring.data();
    *b2 = bytes - *b1;
  }
  return LockResult::Ok;
}

void RingOutput::Unlock() { m_mutex.unlock(); }

bool RingOutput::Restore() {
  std::lock_guard<std::mutex> g(m_mutex);
  std::fill(m_ring.begin(), m_ring.end(), 0);
  m_lost.store(false);
  return true;
}

void RingOutput::Consume(void* dst, uint32_t bytes) {
  std::lock_guard<std::mutex> g(m_mutex);
  const uint32_t size = BufferBytes();
  uint8_t* out = static_cast<uint8_t*>(dst);
  if (size == 0) {
    std::memset(out, 0, bytes);
    return;
  }
  uint32_t cursor = m_playCursor.load();
  while (bytes > 0) {
    uint32_t run = size - cursor;
    if (run > bytes) run = bytes;
    std::memcpy(out, m_ring.data() + cursor, run);
    std::memset(m_ring.data() + cursor, 0, run);
    out += run;
    bytes -= run;
    cursor = (cursor + run) % size;
  }
  m_playCursor.store(cursor, std::memory_order_release);
  { std::lock_guard<std::mutex> w(m_waitMutex); }
  m_played.notify_all();
}

void RingOutput::MarkLost() {
  m_lost.store(true);
  { std::lock_guard<std::mutex> w(m_waitMutex); }
  m_played.notify_all();
}

void RingOutput::WaitForPlay(uint32_t cursor, int64_t us) {
  std::unique_lock<std::mutex> w(m_waitMutex);
  m_played.wait_for(w, std::chrono::microseconds(us),
                    [&] { return m_woken || m_lost.load() || PlayCursor() != cursor; });
}

void RingOutput::Wake() {
  {
    std::lock_guard<std::mutex> w(m_waitMutex);
    m_woken = true;
  }
  m_played.notify_all();
}

// --- SDL2 ------------------------------------------------------------------------------------------

SdlOutput::~SdlOutput() { Release(); }

bool SdlOutput::OpenConsumer(const PcmFormat& format) {
  if (format.bitsPerSample != 16) return false;
  QuietSoundLibraries();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  m_subsystem = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.frequency);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = &SdlOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the hardware takes.
  m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (m_device == 0) {
    // No device to play on. Quitting SDL's audio side here would wait for its device-watching
    // thread, which sleeps a tenth of a second at a time, before the game's first frame; it is
    // left up, idle, until the process ends.
    m_subsystem = false;
    return false;
  }
  if (const char* driver = SDL_GetCurrentAudioDriver()) m_name = std::string(driver) + " via SDL";
  return true;
}

void SdlOutput::Callback(void* self, uint8_t* stream, int len) {
  static_cast<SdlOutput*>(self)->Consume(stream, static_cast<uint32_t>(len));
}

bool SdlOutput::Play() {
  if (m_device == 0) return false;
  SDL_PauseAudioDevice(m_device, 0);
  return true;
}

void SdlOutput::Release() {
  if (m_device != 0) {
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
  }
  if (m_subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
  }
}

// --- WAV file ------------------------------------------------------------------------------------

namespace {
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void WavHeader(uint8_t h[44], const PcmFormat& f, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, f.channels);
  Put32(h + 24, f.frequency);
  Put32(h + 28, f.frequency * f.BlockAlign());
  Put16(h + 32, static_cast<uint16_t>(f.BlockAlign()));
  Put16(h + 34, f.bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}
}  // namespace

WavFileOutput::~WavFileOutput() { Release(); }

bool WavFileOutput::OpenConsumer(const PcmFormat& format) {
  if (format.bitsPerSample != 16 || format.BlockAlign() == 0) return false;
  m_file = std::fopen(m_path.c_str(), "wb");
  if (!m_file) return false;
  uint8_t h[44];
  WavHeader(h, format, 0);
  if (std::fwrite(h, 1, sizeof h, m_file) != sizeof h) {
    std::fclose(m_file);
    m_file = nullptr;
    return false;
  }
  return true;
}

void WavFileOutput::Pump(uint32_t bytes) {
  std::vector<uint8_t> block(bytes);
  Consume(block.data(), bytes);
  std::lock_guard<std::mutex> g(m_fileMutex);
  if (!m_file) return;
  // A WAV data chunk holds at most 4 GiB; past that the file keeps what it has.
  if (m_dataBytes + bytes > 0xFFFFFFFFull - 36) return;
  m_dataBytes += std::fwrite(block.data(), 1, bytes, m_file);
}

bool WavFileOutput::Play() {
  if (!m_file) return false;
  if (!m_paced || m_thread.joinable()) return true;
  m_thread = std::thread([this] {
    using Clock = std::chrono::steady_clock;
    const uint32_t align = Format().BlockAlign();
    const auto start = Clock::now();
    uint64_t framesDone = 0;
    while (!m_stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      const uint64_t due = static_cast<uint64_t>(us) * Format().frequency / 1000000u;
      if (due > framesDone) {
        Pump(static_cast<uint32_t>(due - framesDone) * align);
        framesDone = due;
      }
    }
  });
  return true;
}

void WavFileOutput::Release() {
  m_stop.store(true);
  if (m_thread.joinable()) m_thread.join();
  Finish();
}

void WavFileOutput::Finish() {
  std::lock_guard<std::mutex> g(m_fileMutex);
  if (!m_file) return;
  uint8_t h[44];
  WavHeader(h, Format(), static_cast<uint32_t>(m_dataBytes));
  std::fseek(m_file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, m_file);
  std::fclose(m_file);
  m_file = nullptr;
}

}  // namespace sound_out
