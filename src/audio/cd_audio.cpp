/*
 * Drives the CD player and an MP3 player by sending MCI command strings and reading the text that
 * comes back. The CD half works through one shared reply buffer, so its functions look for a disc
 * first and ask their own question last. The time format is kept by the device between calls: each
 * function sets the one it needs, and those that use milliseconds put tmsf back. The MP3 half
 * names its file by a numbered alias and prints device errors to the console instead of returning
 * them.
 */
#include "audio/cd_audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "platform/mci/mci.h"
#include "core/console.h"
#include "lib/save_area.h"

namespace {
// Overwritten by each Cd call, so a result must be read before the next command goes out.
// Present() replaces it too.
char s_reply[20];

void Cd(const char* command) { mciSendStringA(command, s_reply, sizeof s_reply, nullptr); }

// Stops at the first character that is not a digit: "12:30" gives 12, an empty or worded reply
// gives 0. The 64-bit sum is capped at 0x7FFFFFFF, so a long run of digits cannot overflow.
int32_t ReplyNumber(const char* text) {
  int64_t v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return int32_t(v);
}

// Opens the device itself, so callers do not depend on an earlier CD_Init.
bool Present() {
  Cd("open cdaudio");
  Cd("status cdaudio media present");
  return std::strcmp(s_reply, "true") == 0;
}
}  // namespace

void CD_Init() {
  Cd("close cdaudio");
  Cd("open cdaudio");
}

bool CD_Present() { return Present(); }

int32_t CD_Number() {
  Cd("open cdaudio");
  if (!Present()) return 0;
  Cd("status cdaudio number of tracks");
  return ReplyNumber(s_reply);
}

bool CD_Playing() {
  Cd("open cdaudio");
  if (!Present()) return false;
  Cd("status cdaudio mode");
  return std::strcmp(s_reply, "playing") == 0;
}

// A stopped disc counts as paused too, so true does not mean that CD_Pause was called.
bool CD_Paused() {
  Cd("open cdaudio");
  if (!Present()) return false;
  Cd("status cdaudio mode");
  return std::strcmp(s_reply, "paused") == 0 || std::strcmp(s_reply, "stopped") == 0;
}

int32_t CD_Track() {
  Cd("open cdaudio");
  Cd("set cdaudio time format tmsf wait");
  if (!Present()) return 0;
  Cd("status cdaudio position");
  // A tmsf reply reads track:minute:second:frame, so "03:01:25:10" gives "03", track 3. An
  // unpadded "3:" also works, because ReplyNumber stops at the colon.
  char two[3] = {s_reply[0], s_reply[0] ? s_reply[1] : char(0), 0};
  return ReplyNumber(two);
}

int32_t CD_Length() {
  Cd("open cdaudio");
  Cd("set cdaudio time format ms wait");
  int32_t r = 0;
  if (Present()) {
    Cd("status cdaudio length wait");
    r = ReplyNumber(s_reply);
  }
  // Put back with or without a disc, since the format outlives this call.
  Cd("set cdaudio time format tmsf wait");
  return r;
}

int32_t CD_TrackLength(int32_t track) {
  Cd("open cdaudio");
  // CD_Number is 0 without a disc, so every track number is refused here before the time format is
  // touched.
  if (track < 1 || track > CD_Number()) return 0;
  Cd("set cdaudio time format milliseconds wait");
  int32_t r = 0;
  if (Present()) {
    char command[256];
    std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
    Cd(command);
    r = ReplyNumber(s_reply);
  }
  Cd("set cdaudio time format tmsf wait");
  return r;
}

int32_t CD_Position() {
  Cd("open cdaudio");
  Cd("set cdaudio time format milliseconds wait");
  int32_t r = 0;
  if (Present()) {
    Cd("status cdaudio position");
    r = ReplyNumber(s_reply);
  }
  Cd("set cdaudio time format tmsf wait");
  return r;
}

int32_t CD_TrackPosition() {
  Cd("open cdaudio");
  Cd("set cdaudio time format tmsf wait");
  if (!Present()) return 0;
  Cd("status cdaudio position");
  size_t n = std::strlen(s_reply);
  char mm[3] = {0, 0, 0}, ss[3] = {0, 0, 0};
  // In "03:01:25:10" characters 3 and 4 are the minutes, 6 and 7 the seconds: (1 * 60 + 25) * 1000
  // = 85000 ms. Frames are ignored, and a reply too short for a field leaves it 0.
  if (n > 4) mm[0] = s_reply[3], mm[1] = s_reply[4];
  if (n > 7) ss[0] = s_reply[6], ss[1] = s_reply[7];
  return (ReplyNumber(mm) * 60 + ReplyNumber(ss)) * 1000;
}

void CD_Play(int32_t first, int32_t last) {
  if (!Present()) return;
  Cd("set cdaudio time format tmsf wait");
  if (last < first) return;
  if (first < 1) first = 1;
  char command[256];
  // In tmsf a bare number is a track, and "to" stops where that track begins: tracks 2 to 4 are
  // sent as "from 2 to 5" so that track 4 is heard in full. Nothing follows the last track, so
  // there the end is left out.
  if (last >= CD_Number())
    std::snprintf(command, sizeof command, "play cdaudio from %d", first);
  else
    std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
  Cd(command);
}

void CD_Stop() {
  if (Present()) Cd("stop cdaudio");
}
void CD_Pause() {
  if (Present()) Cd("pause cdaudio");
}
void CD_Resume() {
  if (Present()) Cd("play cdaudio");
}

void CD_SetPosition(int32_t ms) {
  if (!Present()) return;
  Cd("set cdaudio time format milliseconds wait");
  char command[256];
  // CD_Playing sends no time format, so the milliseconds set above still hold for this command.
  std::snprintf(command, sizeof command, CD_Playing() ? "play cdaudio from %d" : "seek cdaudio to %d", ms);
  Cd(command);
  Cd("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t ms) {
  if (!Present() || CD_Track() < 1) return;
  // 95500 ms becomes 1 minute and 35 seconds, the rest is dropped; on track 3 the position reads
  // "3:1:35".
  int32_t minutes = ms / 60000;
  int32_t seconds = (ms - minutes * 60000) / 1000;
  char position[64];
  std::snprintf(position, sizeof position, "%d:%d:%d", CD_Track(), minutes, seconds);
  Cd("set cdaudio time format tmsf wait");
  std::string command = std::string(CD_Playing() ? "play cdaudio from " : "seek cdaudio to ") + position;
  Cd(command.c_str());
  Cd("set cdaudio time format tmsf");
}

void CD_OpenDoor() {
  Cd("open cdaudio");
  Cd("set cdaudio door open");
}
void CD_CloseDoor() {
  Cd("open cdaudio");
  Cd("set cdaudio door closed");
}

// ---- MP3 ---------------------------------------------------------------------------------

namespace {
// Number of the newest alias; 0 before the first play and after a completed MP3_Stop.
int32_t s_alias = 0;
std::string s_folder;
std::string s_path;
float s_volume = 1.0f;

// Sends one command (its reply, when asked for, into `reply`); false with the error's text in `why`.
bool Mp3Send(const std::string& command, char* reply, uint32_t replyLength, char (&why)[1024]) {
  MCIERROR e = mciSendStringA(command.c_str(), reply, replyLength, nullptr);
  if (e == 0) return true;
  // Keeps the text a valid empty string if the lookup writes nothing.
  why[0] = 0;
  mciGetErrorStringA(e, why, sizeof why);
  return false;
}

// Sends one command; an error is printed with `message` (which takes the path when `withPath`).
void Mp3(const std::string& command, const char* message, bool withPath) {
  char text[1024];
  if (Mp3Send(command, nullptr, 0, text)) return;
  if (withPath)
    ReleaseConsole->Output(message, s_path.c_str(), text);
  else
    ReleaseConsole->Output(message, text);
}

std::string Alias() { return "MediaFile" + std::to_string(s_alias); }
}  // namespace

void MP3_SetFolder(const char* folder) { s_folder = folder ? folder : ""; }

void MP3_Play(const char* fileName, bool loop) {
  if (!fileName) return;
  // Folder and name are joined as they stand, so the folder must bring its own closing separator.
  s_path = (fileName[0] == '/' || fileName[0] == '\\')
               ? fileName
               : (s_folder.empty() ? LoadSave_DataFolder() : s_folder) + fileName;
  // The path goes between quotes in the open command, where a quote of its own would end it early.
  // Leaving before s_alias moves keeps the current alias valid.
  if (s_path.size() > 1023 || s_path.find('"') != std::string::npos) {
    ReleaseConsole->Output("error opening mp3 file %s - %s\n", s_path.c_str(),
                           "the path cannot be passed on");
    return;
  }
  s_alias++;
  Mp3("open \"" + s_path + "\" type mpegvideo alias " + Alias(), "error opening mp3 file %s - %s\n", true);
  Mp3("set " + Alias() + " time format milliseconds", "error opening set file time format for %s - %s\n",
      true);
  Mp3("set " + Alias() + " seek exactly on", "error opening set file seek exactly for %s - %s\n", true);
  Mp3("play " + Alias() + (loop ? " repeat" : ""), "error playing file for %s - %s\n", true);
  // The volume belongs to the alias, so the stored one is sent again for each new file.
  MP3_SetVolume(s_volume);
}

// No range is imposed on the volume: the device takes or refuses what the gain gives (1.5 sends
// 1500). Only a gain past what the command's integer holds is held at its ends.
void MP3_SetVolume(float gain) {
  // Stored even when nothing is open, for the next MP3_Play to send.
  s_volume = gain;
  if (s_alias == 0) return;
  double scaled = double(gain) * 1000.0;
  // Only NaN differs from itself; it has no integer value and is sent as 0.
  int32_t volume = scaled != scaled          ? 0
                   : scaled >= 2147483647.0  ? INT32_MAX
                   : scaled <= -2147483648.0 ? INT32_MIN
                                             : int32_t(scaled);
  char text[1024];
  if (!Mp3Send("setaudio " + Alias() + " volume to " + std::to_string(volume), nullptr, 0, text))
    ReleaseConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(gain), volume, text);
}

// The open file's mode as the device words it ("" when the query fails). With no file open the
// query names MediaFile0, which the device refuses: that is reported like any other failure.
static std::string Mode() {
  char reply[1024] = {};
  char text[1024];
  if (!Mp3Send("status " + Alias() + " mode", reply, sizeof reply, text))
    ReleaseConsole->Output("error getting mp3 status - %s\n", text);
  return reply;
}

// Devices word their modes in either case.
bool MP3_IsPlaying() { return strcasecmp(Mode().c_str(), "playing") == 0; }
bool MP3_IsActive() {
  std::string m = Mode();
  return strcasecmp(m.c_str(), "playing") == 0 || strcasecmp(m.c_str(), "paused") == 0;
}

void MP3_Stop() {
  // The alias test comes first, so a stop with nothing open sends no query and prints no error.
  if (s_alias == 0 || !MP3_IsActive()) return;
  Mp3("seek " + Alias() + " to start", "error stopping mp3 file seeking - %s\n", false);
  Mp3("stop " + Alias(), "error stopping mp3 - %s\n", false);
  Mp3("close " + Alias(), "error closing mp3 - %s\n", false);
  s_alias = 0;
}

void MP3_Quit() { MP3_Stop(); }
