#include "platform/d3d9/band_pool.h"

#include "platform/d3d9/device_state.h"

#include <algorithm>
#include <atomic>

namespace d3d9 {

namespace {
std::atomic<int> g_threads{0};
}

int SetRasterThreads(int count) {
  FinishAllDraws();  // recorded draws are drawn by the threads of the setting they were recorded under
  return g_threads.exchange(std::max(0, count));
}
int RasterThreads() { return g_threads.load(); }
int RasterThreadCount() {
  int n = g_threads.load();
  if (n > 0) return std::min(n, 64);
  int cores = (int)std::thread::hardware_concurrency();
  return std::clamp(cores, 1, 4);
}

BandPool::BandPool(int count) : count_(std::max(1, count)) {
  for (int i = 1; i < count_; i++) threads_.emplace_back([this, i] { Worker(i); });
}

BandPool::~BandPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void BandPool::Run(const std::function<void(int)>& job) {
  if (count_ == 1) {
    job(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    job_ = &job;
    pending_ = count_ - 1;
    generation_++;
  }
  start_.notify_all();
  job(0);
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
}

void BandPool::Worker(int index) {
  unsigned long seen = 0;
  for (;;) {
    const std::function<void(int)>* job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      job = job_;
    }
    (*job)(index);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
}

}  // namespace d3d9
