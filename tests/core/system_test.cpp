// The Linux system layer: folders, environment-driven paths, machine id, locks, thread-local slots.
#include "platform/system/system.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core/env_var.h"

TEST(System, ExecutablePathAndFolder) {
  std::string path = sys::ExecutablePath();
  std::string folder = sys::ExecutableFolder();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_NE(path.find("kq_tests_core"), std::string::npos);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The folder is an exact prefix of the path, closing slash included, so a file name can be
  // appended to it directly.
  EXPECT_EQ(path.substr(0, folder.size()), folder);
}

TEST(System, TempFolder) {
  // Only an absolute TMPDIR counts: unset, empty and relative values all fall back to /tmp/. The
  // result ends in exactly one slash, whether or not the variable had one.
  struct Case {
    const char* tmpdir;
    const char* folder;
  } cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"relative/dir", "/tmp/"},
      {"/var/tmp/kq", "/var/tmp/kq/"},
      {"/var/tmp/kq/", "/var/tmp/kq/"},
  };
  for (const Case& c : cases) {
    EnvVar v("TMPDIR", c.tmpdir);
    EXPECT_EQ(sys::TempFolder(), c.folder) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(System, SaveAreaFolder) {
  // An absolute xdg wins; null, empty or relative falls back to .local/share under home. A
  // trailing slash is not doubled, so "/data/" with "game" gives "/data/game/". The last row shows
  // that ".." is refused as a whole name, not as a prefix.
  struct Case {
    const char* xdg;
    const char* home;
    const char* game;
    bool ok;
    const char* folder;
  } cases[] = {
      {"/data", "/home/u", "Quebra Caixas", true, "/data/Quebra Caixas/"},
      {"/data/", "/home/u", "game", true, "/data/game/"},
      {nullptr, "/home/u", "game", true, "/home/u/.local/share/game/"},
      {"", "/home/u", "game", true, "/home/u/.local/share/game/"},
      {"rel/data", "/home/u/", "game", true, "/home/u/.local/share/game/"},  // not absolute: ignored
      // Game names that would leave the save area are refused.
      {"/data", "/home/u", "", false, ""},
      {"/data", "/home/u", ".", false, ""},
      {"/data", "/home/u", "..", false, ""},
      {"/data", "/home/u", "../escape", false, ""},
      {"/data", "/home/u", "a/b", false, ""},
      {"/data", "/home/u", "/etc", false, ""},
      {"/data", "/home/u", "..game", true, "/data/..game/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    EnvVar x("XDG_DATA_HOME", c.xdg);
    EnvVar h("HOME", c.home);
    // A marker text, so that a refused name can be shown to leave the caller's string as it was.
    std::string folder = "untouched";
    EXPECT_EQ(sys::SaveAreaFolder(c.game, &folder), c.ok);
    EXPECT_EQ(folder, c.ok ? c.folder : "untouched");
  }
  std::string folder;
  EXPECT_FALSE(sys::SaveAreaFolder(nullptr, &folder));
}

TEST(System, MachineIdMatchesTheFile) {
  std::string id;
  bool ok = sys::MachineId(&id);
  FILE* f = fopen("/etc/machine-id", "rb");
  if (!f) {
    EXPECT_FALSE(ok);
    return;
  }
  char buf[128] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  // Built from the byte count, so the text is what was read, whatever bytes it holds; the trailing
  // newline and spaces are then cut before comparing.
  std::string raw(buf, n);
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == ' ')) raw.pop_back();
  // A file that holds nothing but newlines and spaces counts as having no id, just like a missing
  // one.
  EXPECT_EQ(ok, !raw.empty());
  if (ok) {
    EXPECT_EQ(id, raw);
  }
}

TEST(System, GetEnv) {
  EnvVar v("KQ_TEST_SYS_ENV", "value");
  std::string s = "old";
  EXPECT_TRUE(sys::GetEnv("KQ_TEST_SYS_ENV", &s));
  EXPECT_EQ(s, "value");
  EnvVar u("KQ_TEST_SYS_ENV_UNSET", nullptr);
  EXPECT_FALSE(sys::GetEnv("KQ_TEST_SYS_ENV_UNSET", &s));
  // The failed lookup leaves the earlier result in place instead of clearing it.
  EXPECT_EQ(s, "value");
}

TEST(System, CriticalSectionIsReentrant) {
  sys::CriticalSection* cs = sys::CriticalSectionCreate();
  sys::CriticalSectionEnter(cs);
  EXPECT_TRUE(sys::CriticalSectionTryEnter(cs));
  // Starts true, so the false checked below must come from the other thread. Each thread is joined
  // before the flag is read, which makes the plain bool enough.
  bool other = true;
  std::thread([&] { other = sys::CriticalSectionTryEnter(cs); }).join();
  EXPECT_FALSE(other);
  // Entered twice on this thread, so it takes two leaves before another thread can get in.
  sys::CriticalSectionLeave(cs);
  sys::CriticalSectionLeave(cs);
  std::thread([&] {
    other = sys::CriticalSectionTryEnter(cs);
    // Left on the thread that took it, so the section is free when it is deleted.
    if (other) sys::CriticalSectionLeave(cs);
  }).join();
  EXPECT_TRUE(other);
  sys::CriticalSectionDelete(cs);
}

TEST(System, ThreadsAndSlots) {
  int slot = sys::TlsAlloc();
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(sys::TlsSetValue(slot, (void*)&slot));
  EXPECT_FALSE(sys::TlsSetValue(-1, nullptr));
  EXPECT_EQ(sys::TlsGetValue(-1), nullptr);

  // seen starts as a non-null address, so the null checked later can only have been written by the
  // thread.
  struct Arg {
    int slot;
    void* seen;
    uint64_t id;
  } arg{slot, &arg, 0};
  uint32_t error = 0;
  sys::ThreadHandle* t = sys::ThreadCreate(
      [](void* p) {
        Arg* a = (Arg*)p;
        a->seen = sys::TlsGetValue(a->slot);  // null: every new thread starts empty
        a->id = sys::CurrentThreadId();
        return 7;
      },
      &arg, &error);
  ASSERT_NE(t, nullptr);
  // The join also guards arg: it lives on this stack and its fields are read only after the thread
  // has finished.
  EXPECT_EQ(sys::ThreadJoin(t), 7);
  EXPECT_EQ(arg.seen, nullptr);
  EXPECT_NE(arg.id, sys::CurrentThreadId());
  EXPECT_EQ(sys::TlsGetValue(slot), (void*)&slot);

  EXPECT_EQ(sys::ThreadCreate(nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, 22u);  // EINVAL
}
