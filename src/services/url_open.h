// Opening web pages, mail links and the game's own files in the programs the user chose for them:
// the address goes to the desktop's opener (xdg-open) as one argument, never through a shell.
//
// Only http, https and mailto addresses are handed on, and only when they hold no blank or control
// character and are at most kUrlMaxLength bytes; anything else is refused as a failed launch. A name
// without a protocol is a file of the save area or of the game's folder; it opens as a file address
// only when the file really lies there (links followed) and is of a kind that shows content (pages,
// text, pictures, documents, sound, video), never one that could run.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kUrlMaxLength = 2048;

// How the opener is started: argv[0] the opener, argv[1] the address; returns 0 when it started,
// else the system's error number (ENOENT: not installed). Tests install a fake that records argv
// and starts nothing; null restores the real one, which starts nothing when there is no display to
// show a page on.
typedef int (*UrlLauncher)(const std::vector<std::string>& argv);
void Url_SetLauncher(UrlLauncher launcher);

// The text after the checks of url_open, normalised (Url_Normalise): 0 when the opener accepted the
// launch, 1 when it failed (logged and reported as "Could not launch openUrl").
int Platform_OpenURL(const char* url);

// Backslashes become slashes, and doubled slashes are collapsed to one, except the two that follow
// a ':' (a third one after them goes): "https:\\a.com\b//c" is "https://a.com/b/c".
std::string Url_Normalise(const char* url);

// The file address of an absolute path ("file://" and the path with every byte outside the
// unreserved set and "/" written as %XX).
std::string Url_FileAddress(const std::string& path);
// Whether a web or mail address may be handed on (protocol, characters, length).
bool Url_IsAllowedAddress(const char* url);
