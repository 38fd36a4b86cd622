#include "platform/d3d9/band_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include <sched.h>

#include "platform/d3d9/device_state.h"

namespace d3d9 {

namespace {
std::atomic<int> g_threads{0};
// The cores this process may run on, looked at on first use and at each setting: a process held to
// one core draws on the calling thread instead of starting threads that could only take turns with it.
std::atomic<int> g_cores{0};

int UsableCores() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) return CPU_COUNT(&cpus);
  return std::max(1, (int)std::thread::hardware_concurrency());
}
}  // namespace

int SetRasterThreads(int count) {
  FinishAllDraws();  // recorded draws are drawn by the threads of the setting they were recorded under
  g_cores.store(UsableCores());
  return g_threads.exchange(std::max(0, count));
}
int RasterThreads() { return g_threads.load(); }
int RasterThreadCount() {
  int n = g_threads.load();
  if (n > 0) return std::min(n, 64);
  int cores = g_cores.load(std::memory_order_relaxed);
  if (cores == 0) g_cores.store(cores = UsableCores());
  return std::clamp(cores, 1, 4);
}

BandPool::BandPool(int count) : count_(std::max(1, count)) {
  cpu_set_t cpus;
  spin_ = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && count_ <= CPU_COUNT(&cpus);
  for (int i = 1; i < count_; i++) threads_.emplace_back([this, i] { Worker(i); });
}

BandPool::~BandPool() {
  stop_ = true;
  generation_.fetch_add(1);
  { std::lock_guard<std::mutex> lock(mu_); }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

namespace {

// Polls `ready` for a short while (a frame's draws run the pool a few times with little between, and
// waking a sleeping thread costs tens of microseconds); false when it is still not ready. Between
// looks the thread yields its core: a thread of the pool that shares it (other work has taken the
// rest) runs at once instead of after the poll.
template <typename Ready>
bool SpinUntil(const Ready& ready) {
  constexpr auto kSpin = std::chrono::microseconds(200);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    if (ready()) return true;
    sched_yield();
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

thread_local double t_waitCpu = 0;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

double BandPool::TakeWaitCpu() {
  const double w = t_waitCpu;
  t_waitCpu = 0;
  return w;
}

namespace {
constexpr uint64_t kClosed = uint64_t(1) << 31, kInJob = kClosed - 1;
uint64_t RunTag(unsigned long generation) { return (uint64_t)(uint32_t)generation << 32; }
}  // namespace

void BandPool::Run(const std::function<void(int)>& job) {
  if (count_ == 1) {
    job(0);
    return;
  }
  job_ = &job;
  const unsigned long generation = generation_.load(std::memory_order_relaxed) + 1;
  joined_.store(RunTag(generation), std::memory_order_relaxed);
  generation_.store(generation);  // publishes the job to the workers
  if (sleepers_.load() > 0) {
    // A worker between its last look at the generation and its wait holds the lock: taking it
    // means the worker sees the new generation or is waiting when notified.
    { std::lock_guard<std::mutex> lock(mu_); }
    start_.notify_all();
  }
  job(0);
  // No worker joins from here on; those in the job are waited for.
  auto done = [this] { return (joined_.load() & kInJob) == 0; };
  joined_.fetch_or(kClosed);
  if (done()) return;
  if (spin_) {
    const double c0 = ThreadCpuSeconds();
    const bool finished = SpinUntil(done);
    t_waitCpu += ThreadCpuSeconds() - c0;
    if (finished) return;
  }
  std::unique_lock<std::mutex> lock(mu_);
  callerAsleep_.store(true);
  done_.wait(lock, done);
  callerAsleep_.store(false);
}

void BandPool::Worker(int index) {
  unsigned long seen = 0, now = 0;
  auto started = [&] { return (now = generation_.load()) != seen; };
  for (;;) {
    if (!spin_ || !SpinUntil(started)) {
      std::unique_lock<std::mutex> lock(mu_);
      sleepers_.fetch_add(1);
      start_.wait(lock, started);
      sleepers_.fetch_sub(1);
    }
    seen = now;
    if (stop_) return;
    // Joins the run unless the caller has closed it (or started another since).
    uint64_t j = joined_.load();
    bool in = false;
    while (!in && (j & ~kInJob) == RunTag(now)) in = joined_.compare_exchange_weak(j, j + 1);
    if (!in) continue;
    (*job_)(index);
    const uint64_t left = joined_.fetch_sub(1) - 1;
    if ((left & kInJob) == 0 && (left & kClosed) && callerAsleep_.load()) {
      { std::lock_guard<std::mutex> lock(mu_); }
      done_.notify_one();
    }
  }
}

}  // namespace d3d9
