/*
 * Checks, against a scratch folder standing in for the system's device directory, when controller
 * support decides that a device may be present. The fixture empties that folder and fills it with
 * named nodes. The tests then ask in turn for a one-off look, for changes seen by a started watch,
 * and for the SDL backend, whose controller layer comes up at load or at a later device check.
 * SDL's subsystem state belongs to the whole process, so the backend test needs it down at the
 * start and takes it down after each case.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/pad/device_watch.h"
#include "platform/pad/pad.h"

namespace {

namespace fs = std::filesystem;

// A scratch device folder of the test's own.
class DeviceFolder : public ::testing::Test {
 protected:
  // The folder is named after the running test, so two tests of this fixture never share one. It
  // is emptied first because nodes left by an interrupted run would count as devices.
  void SetUp() override {
    const char* tmp = std::getenv("TEST_TMPDIR");
    dir = fs::path(tmp ? tmp : "/tmp") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Clear();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Leaves an existing, empty folder; remove_all accepts a path that does not exist, so the first
  // call works too.
  void Clear() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // A node (a plain file stands for one); a name ending in '/' makes a folder.
  void Make(const std::string& name) {
    fs::path path = dir / name;
    if (name.back() == '/') {
      fs::create_directories(path);
      return;
    }
    // Parents come first, so making "input/js0" also makes "input" when it is absent.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the node is complete before
    // anything looks at it.
    std::ofstream(path).put('\0');
  }
  fs::path dir;
};

TEST_F(DeviceFolder, LooksOnlyForNodesSdlCouldOpenAsJoysticks) {
  struct Case {
    const char* what;
    std::vector<std::string> nodes;
    bool maybe;
  } cases[] = {
      {"nothing", {}, false},
      {"an empty input folder", {"input/"}, false},
      {"mice and other devices", {"input/mouse0", "input/mice", "tty0", "null", "event0"}, false},
      {"an event node", {"input/mouse0", "input/event4"}, true},
      {"a joystick node", {"input/js0"}, true},
      {"a raw HID node", {"hidraw2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A node left from an earlier row, such as input/event4, would make the rows after it pass for
    // the wrong reason.
    Clear();
    for (const std::string& n : c.nodes) Make(n);
    EXPECT_EQ(pad::DeviceWatch(dir.string()).MaybeDevices(), c.maybe);
  }
  // A node the process cannot open does not count.
  Clear();
  Make("input/");
  // The link's name matches an event node, but its target is never made, so opening it fails. A
  // check of names alone would answer true here.
  fs::create_symlink(dir / "gone", dir / "input/event1");
  EXPECT_FALSE(pad::DeviceWatch(dir.string()).MaybeDevices());
}

TEST_F(DeviceFolder, NoticesControllerNodesAndTheInputFolderAppearing) {
  pad::DeviceWatch watch(dir.string());
  ASSERT_TRUE(watch.Start());
  // The steps share one watch and one folder, so their order matters. "read once" does nothing and
  // expects false because the step before it already consumed the change. The rename brings in a
  // node without creating a file inside input, and the last step proves that the watch follows the
  // remade folder, not the deleted one.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changed;
  } steps[] = {
      {"nothing yet", [] {}, false},
      {"another device", [&] { Make("tty3"); }, false},
      {"the input folder made", [&] { Make("input/"); }, true},
      {"a mouse", [&] { Make("input/mouse0"); }, false},
      {"an event node", [&] { Make("input/event7"); }, true},
      {"read once", [] {}, false},
      {"its permissions set", [&] { fs::permissions(dir / "input/event7", fs::perms::owner_read); }, true},
      {"a raw HID node", [&] { Make("hidraw0"); }, true},
      {"a node moved in",
       [&] {
         Make("staged");
         fs::rename(dir / "staged", dir / "input/js1");
       },
       true},
      {"the input folder made again", [&] { fs::remove_all(dir / "input"), Make("input/"); }, true},
      {"a node in the new folder", [&] { Make("input/event2"); }, true},
  };
  for (Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(watch.Changed(), s.changed);
  }
  watch.Stop();
  // This name would count as a change on a running watch.
  Make("input/event9");
  EXPECT_FALSE(watch.Changed());
}

// SDL's controller layer starts at the load when a device could be there (or one is named), else
// when one appears; the support is answered at the load either way.
TEST_F(DeviceFolder, SdlControllerLayerStartsOnceADeviceCouldBeThere) {
  struct Case {
    const char* what;
    std::vector<std::string> atLoad;
    const char* named;  // SDL_JOYSTICK_DEVICE
    bool startedAtLoad;
  } cases[] = {
      {"no device", {"input/mouse0", "tty0"}, nullptr, false}, {"no input folder", {}, nullptr, false},
      {"an event node", {"input/event3"}, nullptr, true},      {"a raw HID node", {"hidraw1"}, nullptr, true},
      {"a device named", {}, "/nowhere/event0", true},
  };
  // If joysticks were already up, the checks below could not tell who started them.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    for (const std::string& n : c.atLoad) Make(n);
    if (c.named) setenv("SDL_JOYSTICK_DEVICE", c.named, 1);
    {
      std::unique_ptr<pad::PadBackend> pads = pad::Pad_NewSdlBackend(dir.string(), 0);
      EXPECT_TRUE(pads->Load());
      // Cleared once the load has read it, so that the next row does not inherit the name.
      unsetenv("SDL_JOYSTICK_DEVICE");
      EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0, c.startedAtLoad);
      if (!c.startedAtLoad) {
        pad::PadState state;
        EXPECT_FALSE(pads->GetState(0, &state));
        // Starts with one entry, so an empty list afterwards proves that the call clears what it
        // was given.
        std::vector<pad::JoystickInfo> sticks{{}};
        pads->Joysticks(&sticks);
        EXPECT_TRUE(sticks.empty());
        Make("input/mouse1");
        EXPECT_FALSE(pads->CheckDevices());
        EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
        Make("input/event6");
        EXPECT_TRUE(pads->CheckDevices());
        EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
      }
      Make("input/event8");
      EXPECT_FALSE(pads->CheckDevices());  // started once
    }
    // SDL counts the starts of a subsystem, and quitting the controller one also gives back the
    // joystick one it implies. One quit must therefore be enough to bring joysticks down for the
    // next row.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  }
}

}  // namespace
