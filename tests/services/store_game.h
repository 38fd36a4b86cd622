// The store glue's tests: a one-room game started headless with an instance whose store event (other
// event 69) records every map it is given, and the in-process store client double. Each test starts
// with a fresh double installed, app id 480 in the header, the release console captured and the store
// started; the store is shut down after it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/services/store_double.h"
#include "tests/support/builtin_call.h"

// One value of a recorded event map.
struct StoreValue {
  enum Kind { kNumber, kText, kInt64, kList } kind = kNumber;
  double number = 0;
  std::string text;
  int64_t i64 = 0;
  std::vector<std::map<std::string, StoreValue>> list;  // a nested list of maps
};
using StoreEvent = std::map<std::string, StoreValue>;

class StoreGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The store's frame step, then the asynchronous pass; the events it raised.
  std::vector<StoreEvent> Frame();
  // The console's text since the last call.
  std::string Console();
  // A scratch folder standing for the program's folder (ends in '/').
  static std::string ProgramFolder();
  static std::string SaveFolder();
  static void WriteFile(const std::string& path, const std::string& bytes);

  // Starts the store again with the double as it is set (after a shutdown).
  void Restart();

  CaptureConsole console;
  size_t consumed = 0;
  tagIConsole* savedConsole = nullptr;
  static bool ok;
  static std::string error;
};

// A map's contents (for maps the test made).
StoreEvent ReadStoreMap(int32_t index);
// Reading recorded values (a missing key fails the test).
double Num(const StoreEvent& e, const std::string& key);
std::string Str(const StoreEvent& e, const std::string& key);
int64_t I64(const StoreEvent& e, const std::string& key);
