// Shared between the engine's files and the Ogg player; not for other areas.
#pragma once
#include <string>

class CAudioSound;

// The path a sound file is read from beside the program (or from the folder a test set).
std::string Audio_BundlePath(const char* name);
bool Audio_BundleFileExists(const std::string& path);
// A streamed sound without a path gets one when its file exists.
void Audio_ResolveStreamPath(CAudioSound* sound);
// Tests point sound files at a folder of their own; "" restores the bundle path.
void Audio_SetFileFolder(const std::string& folder);
