#pragma once

#include <string>

#include "core/console.h"

// Collects what goes to the release console while it lives.
class CaptureRelease {
 public:
  CaptureRelease() : old_(ReleaseConsole) { ReleaseConsole = &text_; }
  ~CaptureRelease() { ReleaseConsole = old_; }
  CaptureRelease(const CaptureRelease&) = delete;
  CaptureRelease& operator=(const CaptureRelease&) = delete;
  std::string Text() const { return text_.Text() ? text_.Text() : ""; }

 private:
  tagIConsole* old_;
  TErrStreamConsole text_;
};
