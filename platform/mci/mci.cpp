/*
 * Splits an MCI command string into a verb, a device and further words, and has the current back
 * end carry it out. mciSendStringA runs the whole path: Mci_Parse fills an MciCommand, s_backend
 * runs it, and the text it gives is cut to the caller's buffer. A command that does not parse
 * returns its error without reaching the back end. s_backend is shared by all callers with no lock
 * and is never null, as the built-in NoDevices stands in when none is set.
 */
#include "platform/mci/mci.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

const char* const kVerbs[] = {"open",    "close",  "play",   "stop",  "pause",   "resume",
                              "seek",    "set",    "status", "cue",   "info",    "capability",
                              "sysinfo", "window", "put",    "where", "setaudio"};

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The default back end: no CD drive and no media player. Opening a file tells a missing file apart
// from one that exists but cannot be played.
class NoDevices : public MciBackend {
 public:
  // Nothing can be opened here, so verbs other than open and sysinfo fail as naming no open
  // device. The reply is left untouched, so sysinfo succeeds with empty text.
  MCIERROR Run(const MciCommand& c, std::string*) override {
    if (c.verb == "sysinfo") return 0;
    if (c.verb != "open") return MCIERR_INVALID_DEVICE_NAME;
    if (c.device == "cdaudio") return MCIERR_CANNOT_LOAD_DRIVER;
    struct stat st;
    if (::stat(c.device.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return MCIERR_FILE_NOT_FOUND;
    return MCIERR_CANNOT_LOAD_DRIVER;
  }
};

NoDevices s_noDevices;
MciBackend* s_backend = &s_noDevices;

}  // namespace

// Only the pointer is kept, so the back end must outlive its use here.
void Mci_SetBackend(MciBackend* backend) { s_backend = backend ? backend : &s_noDevices; }

bool Mci_Parse(const char* text, MciCommand* out, MCIERROR* error) {
  *out = MciCommand();
  *error = 0;
  if (!text || std::strlen(text) > 1023) {
    *error = MCIERR_PARSER_INTERNAL;
    return false;
  }
  std::vector<std::string> words;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    std::string w;
    // A quote counts only at the start of a word: open "my song.mid" alias a gives four words, the
    // second with its blank and without its quotes.
    if (*p == '"') {
      const char* end = std::strchr(p + 1, '"');
      if (!end) {
        *error = MCIERR_MISSING_PARAMETER;
        return false;
      }
      w.assign(p + 1, end);
      p = end + 1;
    } else {
      while (*p && *p != ' ' && *p != '\t') w += *p++;
    }
    words.push_back(w);
  }
  if (words.empty()) {
    *error = MCIERR_UNRECOGNIZED_COMMAND;
    return false;
  }
  out->verb = Lower(words[0]);
  bool known = false;
  for (const char* v : kVerbs) known = known || out->verb == v;
  if (!known) {
    *error = MCIERR_UNRECOGNIZED_COMMAND;
    return false;
  }
  if (words.size() < 2) {
    *error = MCIERR_MISSING_PARAMETER;
    return false;
  }
  // A device name is matched without case; a file path keeps its case.
  out->device = words[1].find('/') == std::string::npos && words[1].find('.') == std::string::npos
                    ? Lower(words[1])
                    : words[1];
  // The flags wait and notify may stand anywhere after the device; other words keep their order
  // and case.
  for (size_t i = 2; i < words.size(); i++) {
    std::string l = Lower(words[i]);
    if (l == "wait")
      out->wait = true;
    else if (l == "notify")
      out->notify = true;
    else
      out->words.push_back(words[i]);
  }
  return true;
}

MCIERROR mciSendStringA(const char* command, char* reply, uint32_t replyLength, void*) {
  if (reply && replyLength) reply[0] = 0;
  MciCommand c;
  MCIERROR e = 0;
  if (!Mci_Parse(command, &c, &e)) return e;
  std::string text;
  e = s_backend->Run(c, &text);
  if (reply && replyLength) {
    // One byte is kept for the terminator: with a replyLength of 5, "stopped" comes back as
    // "stop".
    size_t n = text.size() < replyLength - 1 ? text.size() : replyLength - 1;
    std::memcpy(reply, text.data(), n);
    reply[n] = 0;
  }
  return e;
}

// An unknown code still gets a text and true; false means only that there is no buffer to write
// to.
bool mciGetErrorStringA(MCIERROR error, char* text, uint32_t length) {
  const char* s;
  switch (error) {
    case 0: s = "The specified command was carried out."; break;
    case MCIERR_UNRECOGNIZED_COMMAND: s = "The driver cannot recognize the specified command."; break;
    case MCIERR_UNRECOGNIZED_KEYWORD:
      s = "The driver cannot recognize the specified command parameter.";
      break;
    case MCIERR_CANNOT_LOAD_DRIVER:
      s = "The specified device cannot be loaded: there is no such player here.";
      break;
    case MCIERR_MISSING_PARAMETER: s = "The specified command requires a parameter."; break;
    case MCIERR_FILE_NOT_FOUND: s = "The specified file cannot be found."; break;
    case MCIERR_DEVICE_NOT_READY: s = "The device is not ready."; break;
    case MCIERR_INVALID_DEVICE_NAME: s = "The specified device is not open or is not recognized."; break;
    case MCIERR_PARSER_INTERNAL: s = "The command text is too long."; break;
    default: s = "Unknown MCI error."; break;
  }
  if (!text || !length) return false;
  std::snprintf(text, length, "%s", s);
  return true;
}
