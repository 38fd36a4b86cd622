// A running room for the command and built-in tests: the motion game loaded, a 640 x 480 room made
// current, reports captured, and helpers to call built-ins with number arguments.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_entry.h"
#include "core/value.h"

class CInstance;

class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CInstance* Make(int32_t object, float x, float y);
  // Calls a built-in with number arguments; the result as a number (NaN when left undefined).
  double Call(BuiltinFunction f, CInstance* self, std::vector<double> args, CInstance* other = nullptr);
  RValue CallValue(BuiltinFunction f, CInstance* self, std::vector<double> args, CInstance* other = nullptr);
  std::vector<std::string> EventNames();
  static std::vector<std::string>& Reports();
  static std::vector<bool>& ReportFatal();
};
