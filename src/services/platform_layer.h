// The platform layer under the services built-ins, on Linux: the OS version (uname), language and
// country (the locale), screen dots per inch (the window layer, else 96), network state (the
// interfaces), the video adapters (the renderer's table), a machine id made for this game, and the
// fixed answers of services this platform does not have. Registry queries answer as a machine
// without the key would. Main thread only.
#pragma once
#include <cstdint>
#include <string>

// major * 65536 + minor of the running system (6.1 gives 393,217); -1 when it cannot be read.
double Platform_GetOSVersion();
// The GUI layer's size when the game has not set one: the back buffer's (640 x 480 before there is
// one).
int32_t Display_GetGuiWidth();
int32_t Display_GetGuiHeight();
// The language code of the user's locale through the language table ("--" when none matches).
const char* Platform_GetLanguage();
// The user's two-letter country code; empty when the locale names none.
std::string Platform_GetRegion();
float Display_GetDpiX();
float Display_GetDpiY();
bool Platform_IsNetworkConnected();
// A new ds_map with five keys per video adapter (name, device name, driver version high and low,
// device identifier); the script owns it.
int32_t Platform_GetVideoAdapters();
// This machine's id as this game sees it, or "NOT SUPPORTED" when the machine has none.
std::string Platform_GetMachineId();
const char* Platform_GetPlayerName();  // "player"
int32_t Platform_GetDeviceType();      // -1
int32_t Platform_GetOrientation();     // 0, landscape

// Life cycle and the fixed hooks.
void Platform_Init();  // clears the achievements-available flag
void Platform_Update();
void Platform_Shutdown();
void Platform_DefineConstants();
// No achievement service: nothing is sent (false).
bool Platform_SendAchievement(int32_t kind, const char* name, int32_t value);
bool Platform_SendScore(int32_t kind, const char* name, float value);

// The language table: the code of a primary language id ("--" for none); the id a locale's
// language code stands for (-1 for none); the code the locale environment gives.
const char* Platform_LanguageCodeOfId(int32_t primaryLanguage);
int32_t Platform_LanguageIdOfCode(const std::string& code);
const char* Platform_LanguageOfLocale(const std::string& locale);
std::string Platform_RegionOfLocale(const std::string& locale);
// The id a raw machine id gives for a game: a keyed digest of the raw id and the game's name, in
// the form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", so the machine's own id never reaches a script.
std::string Platform_MachineIdFor(const std::string& rawId, const std::string& gameName);
