// libFuzzer target of the file readers a game's scripts use on files a player can change: any bytes
// as a text file by handle (read from the save area and from a string), as the single text file (the
// name as given) and as a binary file, each read to its end by a mix of the reading built-ins that
// the input's first byte chooses. Nothing may read past the bytes, hang, or end the game.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/function_entry.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/command_line.h"
#include "world/event_dispatch.h"
#include "lib/file_builtins.h"
#include "lib/save_area.h"
#include "tests/fuzz/fuzz_max_len.h"

namespace {

void Quiet(const char*, bool) {}
void NoEnd() {}

std::string g_folder;

double Call(BuiltinFunction f, int32_t argc, RValue* args) {
  RValue result;
  ValueSetUndefined(&result);
  f(&result, nullptr, nullptr, argc, args);
  double r = ValueKind(&result) == VALUE_REAL ? result.real : 0;
  ValueFree(&result);
  return r;
}

double CallText(BuiltinFunction f, const std::string& text) {
  RValue arg;
  ValueSetUndefined(&arg);
  ValueMakeString(&arg, text.c_str());
  double r = Call(f, 1, &arg);
  ValueFree(&arg);
  return r;
}

double CallHandle(BuiltinFunction f, double handle) {
  RValue arg;
  ValueMakeReal(&arg, handle);
  return Call(f, 1, &arg);
}

// Reads an open text handle to its end. A string read stops at the line's end, so a mix of string
// reads alone never gets there: the steps are bounded by the size.
void ReadHandle(double handle, uint8_t mix, int limit) {
  for (int step = 0; step < limit && CallHandle(F_file_text_eof, handle) == 0; step++) {
    switch ((mix >> (step % 4 * 2)) & 3) {
      case 0: CallHandle(F_file_text_read_string, handle); break;
      case 1: CallHandle(F_file_text_read_real, handle); break;
      case 2: CallHandle(F_file_text_eoln, handle); [[fallthrough]];
      default: CallHandle(F_file_text_readln, handle); break;
    }
  }
  CallHandle(F_file_text_close, handle);
}

void ReadSingle(uint8_t mix, int limit) {
  for (int step = 0; step < limit && Call(F_file_eof, 0, nullptr) == 0; step++) {
    switch ((mix >> (step % 4 * 2)) & 3) {
      case 0: Call(F_file_read_string, 0, nullptr); break;
      case 1: Call(F_file_read_real, 0, nullptr); break;
      default: Call(F_file_readln, 0, nullptr); break;
    }
  }
  Call(F_file_close, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=4096");
  static DummyConsole quiet;
  ReleaseConsole = &quiet;
  ErrorConsole = &quiet;
  DebugConsole = &quiet;
  Event_SetErrorReporter(Quiet);
  RuntimeError_SetReportHandler(Quiet);
  RuntimeError_SetEndHandler(NoEnd);
  g_RunnerFlags.noDialogs = true;
  const char* tmp = getenv("TMPDIR");
  g_folder = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/kq_fuzz_file_read_XXXXXX";
  if (!mkdtemp(g_folder.data())) std::abort();
  LoadSave_SetFoldersForTest((g_folder + "/").c_str(), (g_folder + "/").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mix = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int limit = 2 * int(size) + 8;

  ReadHandle(CallText(F_file_text_open_from_string, bytes), mix, limit);

  const std::string path = g_folder + "/in.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const double handle = CallText(F_file_text_open_read, "in.txt");
  if (handle >= 0) ReadHandle(handle, uint8_t(mix ^ 0x5A), limit);
  CallText(F_file_open_read, path);  // the single file takes the name as given
  ReadSingle(uint8_t(mix ^ 0xA5), limit);

  RValue args[2];
  ValueSetUndefined(&args[0]);
  ValueMakeString(&args[0], "in.txt");
  ValueMakeReal(&args[1], 0);
  const double bin = Call(F_file_bin_open, 2, args);
  ValueFree(&args[0]);
  if (bin > 0) {
    const double length = CallHandle(F_file_bin_size, bin);
    for (double i = 0; i <= length; i++) CallHandle(F_file_bin_read_byte, bin);
    CallHandle(F_file_bin_close, bin);
  }
  return 0;
}
