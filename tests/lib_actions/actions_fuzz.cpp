// Fuzz target of the action built-ins: any bytes pick an action and build its arguments (numbers of
// any size, NaN and infinities, small integers, short texts of any bytes), called through the call
// gate on an instance in a running room without a game. Actions that wait, open windows, programs or
// files are left out, and so is action_move_contact, whose unit steps run up to the maximum it is
// given (billions for a huge one). Nothing may crash or read out of bounds, whatever the numbers.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/runtime_error.h"
#include "core/value.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_room.h"
#include "lib/actions.h"
#include "app/startup.h"
#include "tests/fuzz/fuzz_max_len.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzDefaultMaxLen(argc, argv, "-max_len=256");
  return 0;
}

static void Quiet(const char*, bool) {}
static void NoEnd() {}

static bool Skipped(const char* name) {
  static const char* const kSkip[] = {
      "action_sleep",      "action_webpage",    "action_snapshot",        "action_save_game",
      "action_load_game",  "action_fullscreen", "action_set_cursor",      "action_cd_play",
      "action_cd_stop",    "action_cd_pause",   "action_cd_resume",       "action_cd_present",
      "action_cd_playing", "action_show_video", "action_highscore_clear", "action_move_contact"};
  for (const char* s : kSkip)
    if (strcmp(s, name) == 0) return true;
  return false;
}

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  double Double() {
    uint8_t b[8] = {};
    for (uint8_t& x : b) x = Byte();
    double d;
    memcpy(&d, b, sizeof d);
    return d;
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<int32_t> actions = [] {
    Event_SetErrorReporter(Quiet);
    RuntimeError_SetReportHandler(Quiet);
    RuntimeError_SetEndHandler(NoEnd);
    RunnerGlobals_Init();
    int32_t first = Function_Count();
    RegisterActionFunctions();
    std::vector<int32_t> list;
    for (int32_t i = first; i < Function_Count(); i++) {
      FunctionEntry* e = nullptr;
      Function_GetEntry(i, &e, nullptr, nullptr, nullptr);
      if (e && !Skipped(e->name)) list.push_back(i);
    }
    return list;
  }();
  if (!size) return 0;
  Reader in{data, size};
  CRoom* room = new CRoom();
  room->width = 640;
  room->height = 480;
  CurrentRoom = room;
  CurrentRoomIndex = -1;
  NewRoom = -1;
  CInstance* self = new CInstance((float)(in.Byte() * 3), (float)(in.Byte() * 2), 100001, 0, false);
  // A few actions in a row on the same instance, so later ones see what earlier ones left.
  for (int step = 0; step < 4 && in.n; step++) {
    int32_t index = actions[in.Byte() % actions.size()];
    Action_SetRelative(in.Byte() & 1);
    std::vector<RValue> values(11);
    std::vector<RValue*> pointers;
    int32_t argc = in.Byte() % 12;
    for (int32_t k = 0; k < argc; k++) {
      uint8_t tag = in.Byte() % 3;
      if (tag == 0) {
        ValueMakeReal(&values[k], in.Double());
      } else if (tag == 1) {
        ValueMakeReal(&values[k], (int8_t)in.Byte());
      } else {
        std::string text;
        for (uint8_t len = in.Byte() % 16; len > 0; len--) text.push_back((char)in.Byte());
        ValueMakeString(&values[k], text.c_str());
      }
      pointers.push_back(&values[k]);
    }
    RValue result;
    ValueSetUndefined(&result);
    CallBuiltinByIndex(self, self, &result, argc, index, pointers.data());
    ValueRelease(&result);
    for (int32_t k = 0; k < argc; k++) ValueRelease(&values[k]);
  }
  delete self;
  delete room;
  CurrentRoom = nullptr;
  NewRoom = -1;
  Action_SetRelative(0);
  return 0;
}
