// The OS, device and display built-ins inside a running game: the GUI size and its getters, virtual
// keys through both names, the pause event over frames, the application surface, the device mouse
// outside its range, the machine's map.
#include <string>

#include <gtest/gtest.h>

#include "platform/window/win_defs.h"
#include "platform/window/window.h"
#include "core/ref_array.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "gfx/d3d_device.h"
#include "world/variable_access.h"
#include "draw/room_draw.h"
#include "input/virtual_keys.h"
#include "services/callbacks.h"
#include "app/entry.h"
#include "app/main_loop.h"
#include "tests/services/services_game.h"
#include "tests/support/builtin_call.h"

namespace {

using ServicesQueries = ServicesGame;

TEST_F(ServicesQueries, GuiSizeThenItsGettersAndMaximiseFollowingTheDisplayAgain) {
  double backW = g_D3D.backBufferWidth, backH = g_D3D.backBufferHeight;
  ASSERT_GT(backW, 0);
  Call("display_set_gui_size", {-1, -1});
  EXPECT_EQ(Call("display_get_gui_width", {}), backW);
  EXPECT_EQ(Call("display_get_gui_height", {}), backH);

  EXPECT_EQ(Call("display_set_gui_size", {854, 480}), 0);
  EXPECT_EQ(Call("display_get_gui_width", {}), 854);
  EXPECT_EQ(Call("display_get_gui_height", {}), 480);
  EXPECT_FALSE(g_Gui.maximise);

  // Two values: the scales; the offsets stay "not given" and the size is dropped.
  Call("display_set_gui_maximise", {2, 2});
  EXPECT_EQ(LastError(), "");
  EXPECT_TRUE(g_Gui.maximise);
  EXPECT_EQ(g_Gui.scaleX, 2.0f);
  EXPECT_EQ(g_Gui.scaleY, 2.0f);
  EXPECT_EQ(g_Gui.offsetX, 2147483648.0f);
  EXPECT_EQ(g_Gui.offsetY, 2147483648.0f);
  EXPECT_EQ(Call("display_get_gui_width", {}), backW);
  EXPECT_EQ(Call("display_get_gui_height", {}), backH);

  // A size given afterwards drops the maximise with its scales and offsets.
  Call("display_set_gui_maximise", {3, 4, 10, 20});
  EXPECT_EQ(g_Gui.offsetY, 20.0f);
  Call("display_set_gui_size", {854, 480});
  EXPECT_FALSE(g_Gui.maximise);
  EXPECT_EQ(g_Gui.scaleX, 1.0f);
  EXPECT_EQ(g_Gui.offsetX, 2147483648.0f);
  Call("display_set_gui_size", {-1, -1});
}

// Before the device gives the back buffer a size, a GUI that follows the display is 640 x 480, through
// the built-ins and the browser variables alike.
TEST_F(ServicesQueries, AGuiFollowingTheDisplayIs640By480BeforeTheDeviceHasASize) {
  const int32_t backW = g_D3D.backBufferWidth, backH = g_D3D.backBufferHeight;
  g_D3D.backBufferWidth = g_D3D.backBufferHeight = 0;
  Call("display_set_gui_size", {-1, -1});
  const double width = Call("display_get_gui_width", {}), height = Call("display_get_gui_height", {});
  const BuiltinVariableEntry* e = BuiltinVariableGet(BuiltinVariableFind("browser_width"));
  RValue browser;
  ValueSetUndefined(&browser);
  const bool read = e && e->getter && e->getter(nullptr, ARRAY_NO_INDEX, &browser);
  g_D3D.backBufferWidth = backW;
  g_D3D.backBufferHeight = backH;
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  ASSERT_TRUE(read);
  EXPECT_EQ(browser.real, 640);
}

TEST_F(ServicesQueries, VirtualKeysThroughBothNames) {
  IO_DeleteAllVirtualKeys();
  EXPECT_EQ(Call("virtual_key_add", {10, 20, 64, 32, 37}), 1);
  const VirtualKey& k = IO_VirtualKeys()[0];
  EXPECT_EQ(k.left, 10);
  EXPECT_EQ(k.top, 20);
  EXPECT_EQ(k.right, 74);
  EXPECT_EQ(k.bottom, 52);
  EXPECT_EQ(k.key, 37);
  EXPECT_EQ(k.flags, VKEY_IN_USE);  // not drawn until shown
  Call("Tesk_ShowVirtualKey", {1});
  EXPECT_EQ(k.flags, VKEY_IN_USE | VKEY_VISIBLE);
  Call("virtual_key_hide", {1});
  EXPECT_EQ(k.flags, VKEY_IN_USE);

  for (double handle : {0.0, 129.0}) {
    ValueSetString(&ErrorLast, "");
    Call(handle == 0 ? "virtual_key_delete" : "virtual_key_show", {handle});
    EXPECT_NE(LastError().find("Illegal virtual key handle"), std::string::npos) << handle;
  }
  for (int i = 2; i <= 128; i++) ASSERT_EQ(Call("Tesk_AddVirtualKey", {0, 0, 8, 8, 65}), i);
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 8, 8, 65}), -1);  // the 129th

  // Deleting frees a record for the next add, lowest handle first; showing a deleted key sets the
  // visible bit of its free record, which is then not handed out again until the table is cleared.
  Call("virtual_key_delete", {5});
  Call("virtual_key_delete", {3});
  EXPECT_EQ(IO_VirtualKeys()[2].flags, 0);
  Call("virtual_key_show", {3});
  EXPECT_EQ(IO_VirtualKeys()[2].flags, VKEY_VISIBLE);
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 8, 8, 65}), 5);
  EXPECT_EQ(Call("Tesk_AddVirtualKey", {0, 0, 8, 8, 65}), -1);
  Call("virtual_key_hide", {3});
  EXPECT_EQ(IO_VirtualKeys()[2].flags, 0);
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 8, 8, 65}), 3);
  IO_DeleteAllVirtualKeys();
}

TEST_F(ServicesQueries, PausedForExactlyOneFrameAfterTheWindowLosesTheActivation) {
  CaptureConsole console;
  tagIConsole* saved = ReleaseConsole;
  ReleaseConsole = &console;
  std::vector<double> paused;
  for (int frame = 0; frame < 5; frame++) {
    // Another program comes to the front before frame 1.
    if (frame == 1) Window_PostMessage(win::WM_ACTIVATE, win::WA_INACTIVE, 0);
    ProcessMessages();
    RunFrame();
    paused.push_back(Call("os_is_paused", {}));
  }
  ReleaseConsole = saved;
  EXPECT_EQ(paused, (std::vector<double>{0, 1, 0, 0, 0}));
  EXPECT_EQ(console.text,
            "Pause event has been registered for this frame\nPause event has been unregistered\n");
  EXPECT_EQ(Call("Tesk_OSPauseEvent", {}), 0);
}

TEST_F(ServicesQueries, ApplicationSurfaceComesBackAtItsSizeAndDeviceMouseOutsideItsRange) {
  ASSERT_EQ(Call("application_surface_is_enabled", {}), 1);
  g_AppSurface.width = 400;
  g_AppSurface.height = 300;
  Call("application_surface_enable", {0});
  EXPECT_EQ(Call("application_surface_is_enabled", {}), 0);
  Call("application_surface_enable", {1});
  EXPECT_EQ(g_AppSurface.restoreWidth, 400);
  EXPECT_EQ(g_AppSurface.restoreHeight, 300);
  EXPECT_EQ(ArrayOf(CallValue("application_get_position", {})).size(), 4u);

  RValue r = CallValue("device_mouse_x_to_gui", {Num(10)});
  EXPECT_EQ(ValueKind(&r), VALUE_UNDEFINED);
  EXPECT_EQ(Call("device_mouse_raw_x", {10}), 0);
  EXPECT_EQ(Call("device_mouse_y_to_gui", {0}), Call("device_mouse_raw_y", {0}));  // identity GUI
  EXPECT_EQ(Call("display_get_dpi_x", {}), 96);                                    // headless: nothing to ask
}

TEST_F(ServicesQueries, TheMachineMapHasTheAdaptersAndAnIdForThisGame) {
  int32_t map = int32_t(Call("os_get_info", {}));
  CDS_Map* m = DsMapGet(map);
  ASSERT_NE(m, nullptr);
  auto text = [&](const char* key) {
    RValue k;
    ValueMakeString(&k, key);
    DsMapPair* pair = m->Find(&k);
    ValueRelease(&k);
    const char* v = pair ? ValueGetString(&pair->value) : nullptr;
    return v ? std::string(v) : std::string("<none>");
  };
  EXPECT_EQ(text("video_adapter_0_name"), "Software rasterizer");
  EXPECT_EQ(text("video_adapter_0_device_identifier"), "{00000000-0000-0000-0000-000000000000}");
  std::string udid = text("udid");
  EXPECT_TRUE(udid == "NOT SUPPORTED" || udid.size() == 36) << udid;
  DsMapDestroy(map);
}

TEST_F(ServicesQueries, ReleaseModeSilencesTheGridAccessorsAndTheirWarnings) {
  CaptureConsole errors;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &errors;
  int32_t g = int32_t(Call("ds_grid_create", {3, 2}));
  const std::string outside =
      "Grid " + std::to_string(g) + ", index out of bounds writing [3,0] - size is [3,2]\n";
  const std::string mixed =
      "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
  RValue text = CallValue("ds_grid_set", {Num(g), Num(1), Num(0), Text("a")});
  ValueRelease(&text);
  // Each row: release mode asked for (or not), then what the accessors and the search print.
  struct Case {
    double release;
    std::string printed;
  } cases[] = {
      {0, outside + outside + mixed + outside}, {1, outside}, {0, outside + outside + mixed + outside}};
  for (const Case& c : cases) {
    Call("kql_release_mode", {c.release});
    errors.text.clear();
    Call("ds_grid_set", {double(g), 3, 0, 7});
    RValue got = CallValue("ds_grid_get", {Num(g), Num(3), Num(0)});
    EXPECT_EQ(got.kind, uint32_t(VALUE_UNDEFINED));
    ValueRelease(&got);
    Call("ds_grid_get_max", {double(g), 0, 0, 2, 1});
    Call("ds_grid_set_pre", {double(g), 3, 0, 7});  // always checks and says so
    EXPECT_EQ(errors.text, c.printed) << "release mode " << c.release;
  }
  EXPECT_EQ(Call("ds_grid_get", {double(g), 0, 0}), 0) << "nothing stored outside";
  Call("ds_grid_destroy", {double(g)});
  ErrorConsole = saved;
}

}  // namespace
