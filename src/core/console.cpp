#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory_manager.h"

static DummyConsole g_DummyConsole;
static TConsole g_ReleaseConsole(1);
static TConsole g_ErrorConsole(0);
// What the debug console becomes with -debugoutput: a console of the release console's class whose own
// selector is 0, so it appends to the -output file.
static TConsole g_DebugConsoleOn(0);

tagIConsole* DebugConsole = &g_DummyConsole;
tagIConsole* ReleaseConsole = &g_ReleaseConsole;
tagIConsole* ErrorConsole = &g_ErrorConsole;

static std::string g_OutputFile;       // -output
static std::string g_DebugOutputFile;  // -debugoutput
static bool g_Headless = false;
static bool g_LayerMode = false;
static void (*g_DebuggerOutput)(const char*) = nullptr;

void Console_Configure(const char* outputFile, const char* debugOutputFile, bool headless) {
  g_OutputFile = outputFile ? outputFile : "";
  g_DebugOutputFile = debugOutputFile ? debugOutputFile : "";
  g_Headless = headless;
  DebugConsole = g_DebugOutputFile.empty() ? (tagIConsole*)&g_DummyConsole : &g_DebugConsoleOn;
}

void Console_SetLayerMode(bool on) { g_LayerMode = on; }
void Console_SetDebuggerOutput(void (*append)(const char*)) { g_DebuggerOutput = append; }

void TConsole::Output(const char* format, ...) {
  if (!format) return;
  va_list ap;
  if (!g_LayerMode && !g_Headless) {
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
  }
  char buffer[4096];
  va_start(ap, format);
  vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  if (g_DebuggerOutput) g_DebuggerOutput(buffer);

  const std::string& file = m_logSelector == 1 ? g_DebugOutputFile : g_OutputFile;
  if (!file.empty()) {
    // Opened and closed for every line; a file that cannot be opened is skipped for this line.
    if (FILE* f = fopen(file.c_str(), "a+")) {
      fputs(buffer, f);
      fclose(f);
    }
  }
  if (!g_Headless && g_LayerMode) {
    char copy[4096];
    size_t n = 0;
    for (const char* p = buffer; *p; p++) {
      if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
        copy[n++] = '\n';
        p++;
      } else {
        copy[n++] = *p;
      }
    }
    copy[n] = 0;
    fputs(copy, stdout);
  }
  fflush(stdout);
}

enum { ERR_STREAM_CAPACITY = 102400, ERR_STREAM_PIECE = 16384 };

TErrStreamConsole::TErrStreamConsole() {
  m_capacity = ERR_STREAM_CAPACITY;
  m_text = (char*)KQ_ALLOC((size_t)m_capacity);
  m_text[0] = 0;
}

TErrStreamConsole::~TErrStreamConsole() { KQ_FREE(m_text); }

void TErrStreamConsole::Output(const char* format, ...) {
  if (!format) return;
  // One piece buffer per console rather than one shared by all: error reports may be built on two
  // threads at once.
  char piece[ERR_STREAM_PIECE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(piece, sizeof piece, format, ap);
  va_end(ap);
  int32_t old = (int32_t)strlen(m_text);
  int32_t add = (int32_t)strlen(piece);
  if (old + add + 2 >= m_capacity) {
    m_capacity += add + 1024;
    m_text = (char*)KQ_REALLOC(m_text, (size_t)m_capacity);
  }
  memcpy(m_text + old, piece, (size_t)add + 1);
}
