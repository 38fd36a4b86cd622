// Helpers of the presentation's tests: starting the game in a room, acting as game code between
// frames, and built-ins watched through a recording double.
#pragma once
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <ostream>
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

// Several built-ins replaced by doubles that record each call, its name and its arguments that are
// numbers, in one list in the order the calls come, and then run the built-in: the order of calls to
// different built-ins. Put back when the log goes. One log at a time, and not beside a Watch of the same
// built-in.
class Log {
 public:
  struct Call {
    std::string name;
    std::vector<double> args;
    bool operator==(const Call& o) const { return name == o.name && args == o.args; }
  };
  static constexpr size_t kMost = 6;
  explicit Log(std::initializer_list<const char*> names) {
    if (Current()) ADD_FAILURE() << "a second log";
    Current() = this;
    size_t i = 0;
    for (const char* name : names) {
      if (i == kMost) {
        ADD_FAILURE() << "more than " << kMost << " built-ins logged";
        break;
      }
      names_[i] = name;
      int32_t index = -1;
      if (Function_Find(name, &index) && index >= 0 && index < Function_Count())
        Function_GetEntry(index, nullptr, &originals_[i], nullptr, nullptr);
      if (originals_[i]) Function_Replace(name, Doubles()[i]);
      i++;
    }
  }
  ~Log() {
    for (size_t i = 0; i < kMost; i++)
      if (originals_[i]) Function_Replace(names_[i], originals_[i]);
    Current() = nullptr;
  }
  std::vector<Call> Take() {
    std::vector<Call> out;
    out.swap(calls_);
    return out;
  }

 private:
  static Log*& Current() {
    static Log* current = nullptr;
    return current;
  }
  template <size_t I>
  static void Record(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    Log* log = Current();
    if (!log) return;
    Call call{log->names_[I], {}};
    for (int32_t i = 0; i < argc; i++) {
      kq::Value arg = kq::Value::Copy(&args[i]);
      if (arg.IsNumber()) call.args.push_back(arg.Num());
    }
    log->calls_.push_back(std::move(call));
    if (log->originals_[I]) log->originals_[I](result, self, other, argc, args);
  }
  static const BuiltinFunction* Doubles() {
    static const BuiltinFunction doubles[kMost] = {Record<0>, Record<1>, Record<2>,
                                                   Record<3>, Record<4>, Record<5>};
    return doubles;
  }
  const char* names_[kMost] = {};
  BuiltinFunction originals_[kMost] = {};
  std::vector<Call> calls_;
};

inline std::ostream& operator<<(std::ostream& out, const Log::Call& call) {
  out << call.name << "(";
  for (size_t i = 0; i < call.args.size(); i++) out << (i ? ", " : "") << call.args[i];
  return out << ")";
}

}  // namespace pres
