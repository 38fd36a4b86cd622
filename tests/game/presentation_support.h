// Helpers of the presentation's tests: starting the game in a room, acting as game code between
// frames, and built-ins watched through a recording double.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/function_table.h"
#include "game/kit/builtins.h"
#include "game/kit/constants.h"
#include "game/kit/globals.h"
#include "game/kit/kit.h"
#include "tests/game/game_session.h"

#include "game_ids.h"

namespace pres {

inline int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) n++;
  return n;
}

inline std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// What game code does between frames, with no instance of its own.
inline double Spawn(int32_t object, double x, double y) {
  return bi::instance_create(kq::Ctx{}, x, y, object).Num();
}
inline void Goto(int32_t room) { bi::room_goto(kq::Ctx{}, room); }
inline void StartTransition(int32_t target) {
  Spawn(obj::oTransicao, 0, 0);
  kq::SetGlobal(gv::targetRoom, target);
}

// One built-in replaced by a double that records each call's arguments and then runs the built-in.
// Put back when the watcher goes. One watcher at a time: the double finds its watcher through one
// shared pointer.
class Watch {
 public:
  struct Call {
    std::vector<kq::Value> args;
    double Num(size_t i) const { return i < args.size() ? args[i].Num() : 0; }
    std::string Str(size_t i) const { return i < args.size() ? std::string(args[i].Str()) : ""; }
  };
  explicit Watch(const char* name) : name_(name) {
    if (Current())
      ADD_FAILURE() << "a second watcher (" << name << ") while one watches " << Current()->name_;
    int32_t index = -1;
    if (Function_Find(name, &index) && index >= 0 && index < Function_Count())
      Function_GetEntry(index, nullptr, &original_, nullptr, nullptr);
    Current() = this;
    if (original_) Function_Replace(name, Record);
  }
  ~Watch() {
    if (original_) Function_Replace(name_, original_);
    Current() = nullptr;
  }
  std::vector<Call> Take() {
    std::vector<Call> out;
    out.swap(calls_);
    return out;
  }

 private:
  static Watch*& Current() {
    static Watch* current = nullptr;
    return current;
  }
  static void Record(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Watch* w = Current();
    if (!w) return;
    Call call;
    for (int32_t i = 0; i < argc; i++) call.args.push_back(kq::Value::Copy(&args[i]));
    w->calls_.push_back(std::move(call));
    if (w->original_) w->original_(result, self, other, argc, args);
  }
  const char* name_;
  BuiltinFunction original_ = nullptr;
  std::vector<Call> calls_;
};

}  // namespace pres
