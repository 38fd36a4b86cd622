// The MCI command-string interface: mciSendStringA parses a command ("verb device [words...]",
// quoted words allowed) and hands it to the device back end; mciGetErrorStringA gives an error's
// text. Nothing is ever run: the text is only parsed and passed to the back end.
//
// The default back end has no devices: "open" of any device fails with MCIERR_CANNOT_LOAD_DRIVER
// (a file of type mpegvideo with MCIERR_FILE_NOT_FOUND when it does not exist, else
// MCIERR_CANNOT_LOAD_DRIVER, as no media player exists here), every other command on a device that is
// not open fails with MCIERR_INVALID_DEVICE_NAME. Tests install a logging fake.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef uint32_t MCIERROR;
enum : MCIERROR {
  MCIERR_BASE = 256,
  MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1,
  MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3,
  MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5,
  MCIERR_CANNOT_LOAD_DRIVER = MCIERR_BASE + 10,
  MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17,
  MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19,
  MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20,
  MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7,
  MCIERR_PARSER_INTERNAL = MCIERR_BASE + 15,
};

// One parsed command: the verb and device in lower case, the remaining words as written (quotes
// removed), and the flags "wait" and "notify" taken out of the words.
struct MciCommand {
  std::string verb;
  std::string device;
  std::vector<std::string> words;
  bool wait = false;
  bool notify = false;
};

// Splits a command string. False (with the MCI error in *error) for an empty command, an unknown verb,
// a missing device, an unclosed quote or a text past 1,023 characters.
bool Mci_Parse(const char* text, MciCommand* out, MCIERROR* error);

class MciBackend {
 public:
  virtual ~MciBackend() = default;
  // Carries out a parsed command; `reply` gets the reply text (may stay empty).
  virtual MCIERROR Run(const MciCommand& command, std::string* reply) = 0;
};

// Null restores the default back end (no devices).
void Mci_SetBackend(MciBackend* backend);

MCIERROR mciSendStringA(const char* command, char* reply, uint32_t replyLength, void* callbackWindow);
bool mciGetErrorStringA(MCIERROR error, char* text, uint32_t length);
