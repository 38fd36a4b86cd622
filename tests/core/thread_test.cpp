#include "core/thread.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/environment.h"
#include "core/memory_manager.h"
#include "core/mutex.h"
#include "tests/core/env_var.h"

namespace {
// Whether another thread could take the lock right now.
bool OtherThreadCanTake(Mutex& m) {
  bool took = false;
  std::thread t([&] {
    took = m.TryLock();
    if (took) m.Unlock();
  });
  t.join();
  return took;
}
}  // namespace

TEST(Mutex, HeldUntilLeftAsOftenAsEntered) {
  Mutex m("TestMutex");
  EXPECT_TRUE(OtherThreadCanTake(m));
  EXPECT_TRUE(m.Lock());
  EXPECT_TRUE(m.Lock());  // the holder enters again without waiting
  EXPECT_FALSE(OtherThreadCanTake(m));
  m.Unlock();
  EXPECT_FALSE(OtherThreadCanTake(m));
  m.Unlock();
  EXPECT_TRUE(OtherThreadCanTake(m));
}

TEST(Mutex, GuardsACounter) {
  Mutex* m = new Mutex("Counter");
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; i++) {
      m->Lock();
      m->Lock();
      counter++;
      m->Unlock();
      m->Unlock();
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  delete m;
}

namespace {
struct Work {
  std::atomic<int> units{0};
  std::atomic<bool> sawMarker{true};
};

// Polls the stop flag between units of work, as the runner's workers do.
int Worker(Thread* t) {
  Work* w = (Work*)t->userData;
  w->sawMarker = MainThreadMarkerSlot >= 0 && Thread::GetTlsValue(MainThreadMarkerSlot) != nullptr;
  while (!t->StopRequested()) {
    w->units++;
    Thread::Sleep(1);
  }
  return 42;
}
}  // namespace

TEST(Thread, StopProtocol) {
  MainThreadMarkerSlot = Thread::TlsAlloc();
  ASSERT_GE(MainThreadMarkerSlot, 0);
  Thread::SetTlsValue(MainThreadMarkerSlot, (void*)1);

  Work work;
  Thread* t = new Thread();
  ASSERT_NE(t->termMutex, nullptr);
  EXPECT_EQ(t->running.load(), 0);
  ASSERT_TRUE(t->Start(Worker, &work, 1));
  EXPECT_NE(t->handle, nullptr);
  // The worker's first unit says it runs; bounded, so a worker that never starts fails the test.
  for (int i = 0; i < 60000 && work.units.load() == 0; i++) Thread::Sleep(1);
  EXPECT_GT(work.units.load(), 0);

  // The owner's side, in the documented order.
  t->termMutex->Lock();
  t->stopRequest = 1;
  t->termMutex->Unlock();
  EXPECT_EQ(t->Join(), 42);
  EXPECT_EQ(t->running.load(), 0);
  EXPECT_EQ(t->handle, nullptr);
  delete t;

  EXPECT_FALSE(work.sawMarker);  // workers read null in the main-thread slot
  EXPECT_EQ(Thread::GetTlsValue(MainThreadMarkerSlot), (void*)1);
  MainThreadMarkerSlot = -1;
}

TEST(Thread, FailedStartReportsTheError) {
  Thread t;
  EXPECT_FALSE(t.Start(nullptr, nullptr, 1));
  EXPECT_EQ(t.running.load(), 0);
  EXPECT_EQ(t.handle, nullptr);
  EXPECT_EQ(t.lastError, 22u);  // EINVAL
  // The same object may be started again.
  Work work;
  ASSERT_TRUE(t.Start(Worker, &work, 1));
  t.RequestStop();
  EXPECT_EQ(t.Join(), 42);
}

TEST(Thread, DeletingARunningThreadStopsAndJoinsIt) {
  Work work;
  Thread* t = new Thread();
  ASSERT_TRUE(t->Start(Worker, &work, 1));
  delete t;  // returns only once the worker has finished, instead of leaving it on a freed object
}

TEST(Thread, ReturnsQuickFunctionsResult) {
  Thread t;
  ASSERT_TRUE(t.Start([](Thread* self) { return *(int*)self->userData * 2; }, new int(21), 1));
  EXPECT_EQ(t.Join(), 42);
  EXPECT_EQ(t.running.load(), 0);
  delete (int*)t.userData;
  EXPECT_EQ(t.Join(), 0);  // joining again does nothing
}

// ---- environment -------------------------------------------------------------------------------

TEST(Environment, VariablesAsNewTexts) {
  struct Case {
    const char* value;  // null: not set
  } cases[] = {{nullptr}, {""}, {"plain"}, {"caf\xc3\xa9 / \xe2\x82\xac"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvVar v("KQ_TEST_ENV_VALUE", c.value);
    char* text = GetEnvironmentVariableUtf8("KQ_TEST_ENV_VALUE");
    if (!c.value) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.value);
    }
    MemFree(text);
  }
  EXPECT_EQ(GetEnvironmentVariableUtf8(nullptr), nullptr);
  EXPECT_FALSE(PlatformIsBigEndian());
}
