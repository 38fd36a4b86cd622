// The device's small pool of drawing threads: a draw is split into horizontal bands that run at the
// same time, each on its own thread, and the call returns when every band is done.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9 {

// Threads that draw bands: 0 = sized to the processor's cores (at most 4), 1 = everything on the
// calling thread, drawn as each draw call returns (what tests ask for to compare with several).
// Draws recorded under the old setting are drawn first; returns the previous setting. Pictures are
// the same for every count.
int SetRasterThreads(int count);
int RasterThreads();      // the setting
int RasterThreadCount();  // the count it gives on this machine

// What each band of the last frame drawn by several threads (by any device) took in its thread's CPU
// time: the benchmark's measure of how evenly the bands share a frame, which other work on the
// machine does not move the way it moves the wall time. count 0 before any such frame.
struct BandTimes {
  static constexpr int kMost = 64;
  int count = 0;
  double cpu[kMost] = {};  // seconds, band 0 (the calling thread's) first
};
BandTimes LastBandTimes();

class BandPool {
 public:
  explicit BandPool(int count);  // count - 1 threads besides the caller
  ~BandPool();
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  int Count() const { return count_; }
  // Runs job(0) .. job(Count() - 1), job(0) on the calling thread, and returns when all are done.
  void Run(const std::function<void(int)>& job);

 private:
  void Worker(int index);

  int count_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  unsigned long generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};

}  // namespace d3d9
