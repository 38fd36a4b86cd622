// The runner's log consoles. Three global consoles share one interface:
//   DebugConsole   verbose traces; discards everything unless -debugoutput was given
//   ReleaseConsole general messages; standard output, appended to the -debugoutput file
//   ErrorConsole   warnings and error texts; standard output, appended to the -output file
// With -debugoutput the debug console prints like the others and appends to the -output file.
// Log files are opened, appended and closed for every line, so a crash loses nothing already logged.
#pragma once
#include <cstdint>

class tagIConsole {
 public:
  virtual ~tagIConsole() {}
  virtual bool Init(int32_t a, int32_t b) { return true; }
  virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class DummyConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {}
};

class TConsole : public tagIConsole {
 public:
  explicit TConsole(uint8_t logSelector) : m_logSelector(logSelector) {}
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  uint8_t m_logSelector;  // 1: the -debugoutput file, 0: the -output file
};

// Collects text in memory; error reports are assembled in one.
class TErrStreamConsole : public tagIConsole {
 public:
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  const char* Text() const { return m_text; }
  int32_t m_capacity;
  char* m_text;
};

extern tagIConsole* DebugConsole;
extern tagIConsole* ReleaseConsole;
extern tagIConsole* ErrorConsole;

// Set once per start of the runner from the command line. Null or empty names mean "no file".
// headless stops echoing to standard output (the log files are still written).
void Console_Configure(const char* outputFile, const char* debugOutputFile, bool headless);
// Layer mode turns CR LF and LF CR pairs into single line feeds on standard output.
void Console_SetLayerMode(bool on);
// The remote debugger's output sink; null when none.
void Console_SetDebuggerOutput(void (*append)(const char* text));
