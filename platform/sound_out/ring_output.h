// Sound output as a looping ring of bytes with a play cursor, the shape the runner's output device
// was written against: the device writes whole updates into the part of the ring that the play
// cursor has left behind; a consumer (the SDL2 audio callback, a WAV file, or a test's hand) takes
// bytes at the play cursor and moves it on.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sound_out {

struct PcmFormat {
  uint32_t frequency = 48000;
  uint16_t channels = 2;
  uint16_t bitsPerSample = 16;
  uint32_t BlockAlign() const { return channels * bitsPerSample / 8u; }
};

enum class LockResult { Ok, BufferLost, Failed };

class RingOutput {
 public:
  virtual ~RingOutput() = default;
  RingOutput() = default;
  RingOutput(const RingOutput&) = delete;
  RingOutput& operator=(const RingOutput&) = delete;

  // Makes a silent ring of `bytes` bytes and opens the consumer for `format`; false when there is
  // no output to open (the caller then falls back to mixing into nothing).
  bool Create(const PcmFormat& format, uint32_t bytes);
  // Starts the consumer taking bytes at the play cursor, looping over the ring.
  virtual bool Play() = 0;
  // Stops the consumer for good; the ring stays readable.
  virtual void Release() {}
  // A short text naming the output, for messages.
  virtual const char* Name() const = 0;

  uint32_t BufferBytes() const { return static_cast<uint32_t>(m_ring.size()); }
  uint32_t PlayCursor() const { return m_playCursor.load(std::memory_order_acquire); }
  const PcmFormat& Format() const { return m_format; }

  // Locks `bytes` bytes from `offset` for writing: one piece, or two when the region wraps past
  // the end of the ring. The consumer waits while a region is locked, so hold it briefly.
  LockResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2);
  void Unlock();
  // Makes a lost ring usable again (its contents are silence afterwards).
  bool Restore();

  // The consumer side: copies `bytes` from the play cursor on into dst (wrapping), leaves silence
  // behind (so a stalled writer is heard as a gap, not as the old block again) and moves the cursor.
  void Consume(void* dst, uint32_t bytes);

  // The writer's wait: returns once the play cursor is no longer `cursor` (the consumer took bytes),
  // the ring was lost, Wake was called, or `us` microseconds passed, whichever comes first. A writer
  // that waits here wakes when there may be room, not on a clock of its own.
  void WaitForPlay(uint32_t cursor, int64_t us);
  // Ends the writer's wait, and every later one at once (a writer on its way out).
  void Wake();

 protected:
  virtual bool OpenConsumer(const PcmFormat& format) = 0;
  void MarkLost();

 private:
  PcmFormat m_format;
  std::vector<uint8_t> m_ring;
  std::atomic<uint32_t> m_playCursor{0};
  std::atomic<bool> m_lost{false};
  std::mutex m_mutex;
  // For WaitForPlay: the cursor moves and the ring is lost before this is locked and notified.
  std::mutex m_waitMutex;
  std::condition_variable m_played;
  bool m_woken = false;
};

// A ring whose play cursor moves only when the owner calls Consume: for tests of the writer.
class ManualOutput : public RingOutput {
 public:
  explicit ManualOutput(bool opens = true) : m_opens(opens) {}
  bool Play() override { return true; }
  const char* Name() const override { return "manual"; }
  // The next Lock reports a lost ring once.
  void LoseBuffer() { MarkLost(); }

 protected:
  bool OpenConsumer(const PcmFormat&) override { return m_opens; }

 private:
  bool m_opens;
};

// Where the sound libraries' own complaints go (ALSA's, while SDL looks for a sound card): one line
// at a time, ended by a line feed. Null, the default, drops them; they never reach standard error.
using LibraryMessageSink = void (*)(const char* line);
void SetLibraryMessageSink(LibraryMessageSink sink);

// The speakers through SDL2's audio callback.
class SdlOutput : public RingOutput {
 public:
  ~SdlOutput() override;
  bool Play() override;
  void Release() override;
  const char* Name() const override { return m_name.c_str(); }

 protected:
  bool OpenConsumer(const PcmFormat& format) override;

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  uint32_t m_device = 0;
  bool m_subsystem = false;
  std::string m_name = "SDL audio";
};

// Writes what it consumes to a 16-bit PCM WAV file. Paced, a thread of its own consumes at the
// sample rate, so the file holds what the speakers would have played; unpaced, the owner calls
// Consume (tests). The header's sizes are completed by Release.
class WavFileOutput : public RingOutput {
 public:
  WavFileOutput(std::string path, bool paced) : m_path(std::move(path)), m_paced(paced) {}
  ~WavFileOutput() override;
  bool Play() override;
  void Release() override;
  const char* Name() const override { return m_path.c_str(); }
  // Consumes `bytes` bytes into the file.
  void Pump(uint32_t bytes);

 protected:
  bool OpenConsumer(const PcmFormat& format) override;

 private:
  void Finish();
  std::string m_path;
  bool m_paced;
  std::FILE* m_file = nullptr;
  uint64_t m_dataBytes = 0;
  std::mutex m_fileMutex;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

}  // namespace sound_out
