// The open and save file dialogs on a platform without a file chooser: the player types the
// file's name in the input dialog (relative names are in the dialog's folder, else the current
// one). The open dialog takes only a file that exists; the save dialog adds the filter's first
// extension to a name without one and asks before replacing a file.
#pragma once
#include <string>

#include "platform/window/dialogs.h"

// A TFileBackend: 1 with the chosen path, 0 when cancelled.
int FileDialog_Typed(const TFileRequest& request, std::string* chosen);

// The save dialog's default extension: the text after the first '.' that follows the first '|' of
// the filter, up to the end of that pattern (';' or '|'); empty when there is none or it is "*".
std::string FileDialog_DefaultExtension(const char* filter);
// The filter's descriptions with their patterns: "Text (*.txt), All (*.*)".
std::string FileDialog_FilterText(const char* filter);
