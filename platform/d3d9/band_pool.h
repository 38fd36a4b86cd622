// The device's small pool of drawing threads: a frame's draws are split into horizontal bands that
// run at the same time, each thread drawing its own and then taking part of what another has left,
// and the call returns when every band is done.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9 {

// Threads that draw bands: 0 = sized to the cores the process may run on (at most 4; looked at
// again at each setting), 1 = everything on the calling thread, drawn as each draw call returns
// (what tests ask for to compare with several). Draws recorded under the old setting are drawn
// first; returns the previous setting. Pictures are the same for every count.
int SetRasterThreads(int count);
int RasterThreads();      // the setting
int RasterThreadCount();  // the count it gives on this machine

// What each thread's bands of the last frame drawn by several threads (by any device) took in its
// CPU time: the benchmark's measure of how evenly the threads share a frame, which other work on the
// machine does not move the way it moves the wall time. count 0 before any such frame.
struct BandTimes {
  static constexpr int kMost = 64;
  int count = 0;  // threads
  // Bands: each thread's as cut, and the parts others took from them; stolen: those parts (the
  // lower half of what was left of a band, or a band its thread had not begun).
  int bands = 0, stolen = 0;
  double cpu[kMost] = {};      // seconds, thread 0 (the calling thread) first
  double bandCpu[kMost] = {};  // each band's: the cuts' from the top, then the parts in the order taken
  // Wall seconds: cutting the bands on the calling thread before they start, then from their
  // release to each thread's start and end (the wake-up, its bands; -1 for a thread that woke too
  // late to take part), and to the calling thread's return (the wait for the last).
  double cut = 0;
  double start[kMost] = {}, end[kMost] = {};
  double joined = 0;
  // The calling thread's CPU seconds spent waiting for the other threads (spinning) since the
  // previous such frame, in this frame's runs of the pool before and in its bands.
  double waitCpu = 0;
};
BandTimes LastBandTimes();

// For tests of bands handed on part-drawn: while set, the calling thread holds about two dozen of
// its pieces of work spread over the frame, taken and not yet drawn, until another thread has
// taken the lowest two rows of its band (while any can be taken), and the other threads take each
// other's lowest two rows too. Returns the previous setting.
bool SetBandSplitTest(bool on);

class BandPool {
 public:
  explicit BandPool(int count);  // count - 1 threads besides the caller
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int Count() const { return count_; }
  // Runs job(0) on the calling thread and job(k) on each thread k of the others that starts before
  // job(0) returns; then waits for those. The jobs share the work out among themselves (taking
  // pieces until none is left), so that job(0) alone would do it all: the calling thread never
  // waits for a thread that is slow to wake, or kept off its core by other work.
  void Run(const std::function<void(int)>& job);
  // The CPU seconds the calling thread has spent in Run waiting for the others since the last call.
  static double TakeWaitCpu();

 private:
  void Worker(int index);

  int count_;
  bool spin_;  // whether waits spin a little before sleeping (not when threads outnumber the cores)
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;  // published by the generation's change
  std::atomic<bool> stop_{false};
  // Each on its own cache line: the workers poll the generation while the caller polls joined_.
  alignas(64) std::atomic<unsigned long> generation_{0};
  // The run's generation (high 32 bits), whether it is closed to latecomers (bit 31) and how many
  // workers are in its job (the low bits).
  alignas(64) std::atomic<uint64_t> joined_{0};
  alignas(64) std::atomic<int> sleepers_{0};  // workers asleep (or falling asleep) on start_
  std::atomic<bool> callerAsleep_{false};     // the caller asleep on done_
};

}  // namespace d3d9
