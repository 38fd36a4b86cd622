/*
 * Answers the program's questions about the system: language and region, display density, video
 * adapters, a machine id and the device mouse. A locale is split into language and territory; the
 * language code is turned into a primary language id and back, so the answer is in the spelling of
 * the first table. The machine id is a keyed hash, so the raw id is not handed out. Achievements
 * and scores have no service here: Platform_Init marks achievements unavailable and the send
 * functions return false.
 */
#include "services/platform_layer.h"

#include <cstdio>
#include <cstring>

#include "platform/os/os_query.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "core/arg_readers.h"
#include "core/digest.h"
#include "core/value.h"
#include "ds/ds_map.h"
#include "ds/ds_mutex.h"
#include "gamedata/game_header.h"
#include "gfx/d3d_device.h"
#include "input/io_state.h"
#include "services/achievements.h"
#include "services/services_internal.h"

namespace {

// Primary language ids and their codes, searched from the first row; ids 46 and 3 stand twice and
// their second rows are never reached.
struct LanguageRow {
  int32_t id;
  const char* code;
};
const LanguageRow kLanguages[] = {
    {54, "af"},   {28, "sq"},   {132, "gsw"}, {94, "am"},   {1, "ar"},    {43, "hy"},  {77, "as"},
    {44, "az"},   {109, "ba"},  {45, "eu"},   {35, "be"},   {69, "bn"},   {126, "br"}, {2, "bg"},
    {146, "ku"},  {92, "chr"},  {3, "ca"},    {4, "zh"},    {131, "co"},  {26, "hr"},  {5, "cs"},
    {6, "da"},    {140, "prs"}, {101, "dv"},  {19, "nl"},   {9, "en"},    {37, "et"},  {56, "fo"},
    {100, "fil"}, {11, "fi"},   {12, "fr"},   {98, "fy"},   {86, "gl"},   {55, "ka"},  {7, "de"},
    {8, "el"},    {111, "kl"},  {71, "gu"},   {104, "ha"},  {117, "haw"}, {13, "he"},  {57, "hi"},
    {14, "hu"},   {15, "is"},   {112, "ig"},  {33, "id"},   {93, "iu"},   {60, "ga"},  {52, "xh"},
    {53, "zu"},   {16, "it"},   {17, "ja"},   {75, "kn"},   {63, "kk"},   {83, "kh"},  {134, "qut"},
    {135, "rw"},  {87, "kok"},  {18, "ko"},   {64, "ky"},   {84, "lo"},   {38, "lv"},  {39, "lt"},
    {46, "dsb"},  {110, "lb"},  {47, "mk"},   {62, "ms"},   {76, "ml"},   {58, "mt"},  {129, "mi"},
    {122, "arn"}, {78, "mr"},   {124, "moh"}, {80, "mn"},   {97, "ne"},   {20, "no"},  {130, "oc"},
    {72, "or"},   {99, "ps"},   {21, "pl"},   {22, "pt"},   {103, "ff"},  {70, "pa"},  {107, "quz"},
    {24, "ro"},   {23, "rm"},   {25, "ru"},   {133, "sah"}, {59, "smn"},  {79, "sa"},  {108, "nso"},
    {50, "tn"},   {91, "si"},   {27, "sk"},   {36, "sl"},   {10, "es"},   {65, "sw"},  {29, "sv"},
    {90, "syr"},  {40, "tg"},   {95, "tzm"},  {73, "ta"},   {68, "tt"},   {74, "te"},  {30, "th"},
    {81, "bo"},   {115, "ti"},  {31, "tr"},   {66, "tk"},   {34, "uk"},   {46, "hsb"}, {32, "ur"},
    {128, "ug"},  {67, "uz"},   {3, "ca"},    {42, "vi"},   {82, "cy"},   {136, "wo"}, {120, "ii"},
    {106, "yo"},
};
// Adding or dropping a row stops the build until the count here is changed too.
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 120, "the language table has 120 rows");

// Locale language codes whose primary language the table writes with another code, or that share
// one primary language with another code.
const LanguageRow kLocaleAliases[] = {
    {83, "km"}, {46, "hsb"}, {20, "nb"},  {20, "nn"},  {26, "sr"},  {26, "bs"}, {146, "ckb"}, {100, "tl"},
    {59, "se"}, {59, "sma"}, {59, "smj"}, {59, "sms"}, {107, "qu"}, {13, "iw"}, {33, "in"},
};

}  // namespace

// The first row with the id wins, so the order of the table decides the answer: id 46 gives "dsb".
// An unknown id, the -1 of Platform_LanguageIdOfCode included, gives "--".
const char* Platform_LanguageCodeOfId(int32_t primaryLanguage) {
  for (const LanguageRow& row : kLanguages)
    if (row.id == primaryLanguage) return row.code;
  return "--";
}

// The comparison is exact, letter case included. The aliases are searched only after the main
// table, so a code found in both takes its id from the main table. An empty or unknown code gives
// -1.
int32_t Platform_LanguageIdOfCode(const std::string& code) {
  if (code.empty()) return -1;
  for (const LanguageRow& row : kLanguages)
    if (code == row.code) return row.id;
  for (const LanguageRow& row : kLocaleAliases)
    if (code == row.code) return row.id;
  return -1;
}

// Going to the id and back brings aliases to the table's spelling: "nb" gives 20 and then "no",
// "km" gives 83 and then "kh". The returned pointer is to a string constant, so it outlives the
// local strings.
const char* Platform_LanguageOfLocale(const std::string& locale) {
  std::string language, territory;
  os::SplitLocale(locale, &language, &territory);
  return Platform_LanguageCodeOfId(Platform_LanguageIdOfCode(language));
}

// The territory is returned as the split gives it; no table is consulted, so it can be a territory
// the program knows nothing about.
std::string Platform_RegionOfLocale(const std::string& locale) {
  std::string language, territory;
  os::SplitLocale(locale, &language, &territory);
  return territory;
}

double Platform_GetOSVersion() { return os::KernelVersionNumber(); }

int32_t Display_GetGuiWidth() { return GR_BackBufferWidth(); }
int32_t Display_GetGuiHeight() { return GR_BackBufferHeight(); }

const char* Platform_GetLanguage() { return Platform_LanguageOfLocale(os::MessagesLocale()); }
std::string Platform_GetRegion() { return Platform_RegionOfLocale(os::MessagesLocale()); }

float Display_GetDpiX() {
  float x = 96, y = 96;
  // When the display gives no density the answer is 96, whatever the query may have left in x.
  return Window_GetDisplayDpi(&x, &y) ? x : 96.0f;
}
float Display_GetDpiY() {
  float x = 96, y = 96;
  return Window_GetDisplayDpi(&x, &y) ? y : 96.0f;
}

bool Platform_IsNetworkConnected() { return os::NetworkConnected(); }

int32_t Platform_GetVideoAdapters() {
  // Held until the function returns, so the map is created and filled under one hold.
  DsMutexHold hold;
  int32_t map = DsMapFromPairs(0);
  CDS_Map* m = DsMapGet(map);
  // Without a map or an adapter table the loop does not run, and the index from DsMapFromPairs is
  // returned all the same.
  for (int32_t i = 0; m && i < g_D3D.adapterCount && g_D3D.adapters; i++) {
    const D3DAdapterInfo& a = g_D3D.adapters[i];
    d3d9::D3DADAPTER_IDENTIFIER9 id;
    // Zeroed first, so that without a d3d object both driver version parts read as 0.
    std::memset(&id, 0, sizeof id);
    if (g_D3D.d3d) g_D3D.d3d->GetAdapterIdentifier(d3d9::UINT(i), 0, &id);
    char key[256];
    std::snprintf(key, sizeof key, "video_adapter_%d_name", i);
    m->AddKeyValue(key, 0, a.description);
    std::snprintf(key, sizeof key, "video_adapter_%d_device_name", i);
    m->AddKeyValue(key, 0, a.deviceName);
    std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_high", i);
    m->AddKeyValue(key, double(int32_t(id.DriverVersionHighPart)), nullptr);
    std::snprintf(key, sizeof key, "video_adapter_%d_driver_version_low", i);
    // The low part is taken as unsigned and the high part as signed: a low part of 0x80000000 is
    // stored as 2147483648, not as a negative number. A double holds either exactly.
    m->AddKeyValue(key, double(uint32_t(id.DriverVersionLowPart)), nullptr);
    std::snprintf(key, sizeof key, "video_adapter_%d_device_identifier", i);
    // The software device's identifier carries no device GUID: it reads as all zeros.
    m->AddKeyValue(key, 0, "{00000000-0000-0000-0000-000000000000}");
  }
  return map;
}

std::string Platform_MachineIdFor(const std::string& rawId, const std::string& gameName) {
  // HMAC-SHA-1 keyed with the raw id over the game's name: the same game on the same machine always
  // gets the same id, another game a different one, and neither gives the raw id away.
  uint8_t key[64] = {};
  // HMAC needs a key of one 64-byte block. A longer raw id is replaced by its 20-byte digest, a
  // shorter one is copied, and the bytes after either stay zero from the initialiser.
  if (rawId.size() > sizeof key) {
    SHA1Context c;
    SHA1_Reset(&c);
    SHA1_Input(&c, reinterpret_cast<const uint8_t*>(rawId.data()), rawId.size());
    SHA1_Result(&c);
    // The digest words are written out highest byte first: byte 5 is hash[1] >> 16. The same step
    // is used for the inner and the outer digest.
    for (int i = 0; i < 20; i++) key[i] = uint8_t(c.hash[i / 4] >> (24 - 8 * (i % 4)));
  } else {
    std::memcpy(key, rawId.data(), rawId.size());
  }
  uint8_t pad[64];
  SHA1Context inner, outer;
  // 0x36 and 0x5c are the inner and outer pad bytes HMAC prescribes. The buffer is reused for the
  // outer pad only after the inner hash has taken it in, and both pads are made from the key, not
  // from each other.
  for (int i = 0; i < 64; i++) pad[i] = key[i] ^ 0x36;
  SHA1_Reset(&inner);
  SHA1_Input(&inner, pad, 64);
  // The prefix is part of the hashed message, so changing it would change the id of every game on
  // every machine.
  std::string message = "udid:" + gameName;
  SHA1_Input(&inner, reinterpret_cast<const uint8_t*>(message.data()), message.size());
  SHA1_Result(&inner);
  uint8_t innerDigest[20];
  for (int i = 0; i < 20; i++) innerDigest[i] = uint8_t(inner.hash[i / 4] >> (24 - 8 * (i % 4)));
  for (int i = 0; i < 64; i++) pad[i] = key[i] ^ 0x5c;
  SHA1_Reset(&outer);
  SHA1_Input(&outer, pad, 64);
  SHA1_Input(&outer, innerDigest, 20);
  SHA1_Result(&outer);
  uint8_t d[20];
  for (int i = 0; i < 20; i++) d[i] = uint8_t(outer.hash[i / 4] >> (24 - 8 * (i % 4)));
  char text[40];
  // Only the first 16 of the 20 digest bytes are printed, grouped as 8-4-4-4-12 digits. That makes
  // 32 digits, 4 hyphens and the ending zero, 37 of the 40 bytes.
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14],
                d[15]);
  return text;
}

std::string Platform_GetMachineId() {
  std::string raw;
  // Without a raw id the hash would depend on the game's name alone, so a fixed text is answered
  // instead.
  if (!sys::MachineId(&raw) || raw.empty()) return "NOT SUPPORTED";
  return Platform_MachineIdFor(raw, g_GameHeader.gameName);
}

const char* Platform_GetPlayerName() { return "player"; }
int32_t Platform_GetDeviceType() { return -1; }
int32_t Platform_GetOrientation() { return 0; }

// The only one of the four platform steps that does something here.
void Platform_Init() { Achievement_SetAvailable(false); }
void Platform_Update() {}
void Platform_Shutdown() {}
void Platform_DefineConstants() {}
bool Platform_SendAchievement(int32_t, const char*, int32_t) { return false; }
bool Platform_SendScore(int32_t, const char*, float) { return false; }

// The device-mouse built-ins: (device, button) and (device).
namespace svc {
SVC_BUILTIN(device_mouse_check_button) {
  // Scripts pass the device first, while the input functions take the button first, so the two
  // change places in the call below. Both are read beforehand, in script order.
  int32_t device = ArgInt32(args, 0), button = ArgInt32(args, 1);
  ValueMakeReal(result, IO_MouseCheckButton(button, device));
}
SVC_BUILTIN(device_mouse_check_button_pressed) {
  int32_t device = ArgInt32(args, 0), button = ArgInt32(args, 1);
  ValueMakeReal(result, IO_MouseCheckButtonPressed(button, device));
}
SVC_BUILTIN(device_mouse_check_button_released) {
  int32_t device = ArgInt32(args, 0), button = ArgInt32(args, 1);
  ValueMakeReal(result, IO_MouseCheckButtonReleased(button, device));
}
SVC_BUILTIN(device_mouse_x) { ValueMakeReal(result, IO_DeviceMouseX(ArgInt32(args, 0))); }
SVC_BUILTIN(device_mouse_y) { ValueMakeReal(result, IO_DeviceMouseY(ArgInt32(args, 0))); }
}  // namespace svc
