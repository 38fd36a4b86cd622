// Records run-time errors instead of ending the test process: the report goes into a list and the end
// handler returns, so the failing operation goes on with its stated default.
#pragma once
#include <string>
#include <vector>

#include "core/runtime_error.h"

class ErrorCapture {
 public:
  ErrorCapture() {
    Messages().clear();
    m_report = RuntimeError_SetReportHandler(&ErrorCapture::Record);
    m_end = RuntimeError_SetEndHandler(&ErrorCapture::NoEnd);
  }
  ~ErrorCapture() {
    RuntimeError_SetReportHandler(m_report);
    RuntimeError_SetEndHandler(m_end);
  }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  // The only error recorded, or "" when there was none; more than one is reported as such.
  static std::string Only() {
    if (Messages().empty()) return "";
    if (Messages().size() > 1) return "<" + std::to_string(Messages().size()) + " errors> " + Messages()[0];
    return Messages()[0];
  }
  static void Clear() { Messages().clear(); }

 private:
  static void Record(const char* text, bool fatal) { Messages().push_back(text); }
  static void NoEnd() {}
  ErrorReportFn m_report;
  ErrorEndFn m_end;
};
