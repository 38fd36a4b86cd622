// The game window's message queue: first in, first out, posted messages and translated events
// alike. Taking WM_QUIT out of it stops the pump and leaves what follows queued.
#pragma once
#include <deque>

#include "platform/window/win_defs.h"

class TMessageQueue {
 public:
  void Post(const win::TMsg& msg) { queue_.push_back(msg); }
  bool Take(win::TMsg* out) {
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    return true;
  }
  bool Empty() const { return queue_.empty(); }
  size_t Size() const { return queue_.size(); }
  void Clear() { queue_.clear(); }

 private:
  std::deque<win::TMsg> queue_;
};
