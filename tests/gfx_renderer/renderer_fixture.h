// A renderer started as the runner starts it, on the in-memory game window, with the device's call
// log switched on.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/value.h"
#include "gfx/batch.h"
#include "gfx/d3d_device.h"
#include "gfx/device_calls.h"
#include "tests/support/console_capture.h"

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Calls named `name` logged since the last ClearLog.
  std::vector<GfxDeviceCall> Calls(const char* name) const;
  void ClearLog() { log.clear(); }
  // Ends the open frame with a present and starts the next as the frame loop does.
  void Frame();
  // Calls a built-in by name through the call gate; the result is kept and released at tear-down.
  RValue CallV(const char* name, std::vector<RValue> args);
  // The same with real arguments, and its result's real.
  RValue Call(const char* name, std::initializer_list<double> numbers);
  double Num(const char* name, std::initializer_list<double> numbers) { return Call(name, numbers).real; }
  std::vector<GfxDeviceCall> log;
  std::vector<RValue> kept;
  bool startScene = true;
  int width = 854, height = 480;
};
