// A one-room game started headless in process, with the save area and the game's folder pointed at
// scratch folders of the test, for the services built-ins that need a running runner.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "world/error_report.h"

class ServicesGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // The scratch save area and program folder (each ends in '/').
  static std::string SaveFolder();
  static std::string DataFolder();
  // Writes a file there.
  static void WriteFile(const std::string& path, const std::string& bytes);
  static bool ok;
  static std::string error;
};
