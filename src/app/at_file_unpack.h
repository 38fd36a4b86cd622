// Unpacking of files whose names spell a folder path with at signs: "a@b@c.txt" in the program's
// folder moves to a/b/c.txt there, the folders made on the way. Called once at start.
//
// It works only inside the given folder (the program's own): names with an empty part, a "." or
// ".." part or a backslash are refused, it goes through no symbolic link, and it never replaces
// an existing file. Hidden, read-only and non-regular files are left alone. Failures are not
// errors: the file simply stays where it is.
#pragma once
#include <string>

enum AtUnpackResult {
  AT_UNPACK_NOT_AT_NAME,  // no at sign: nothing to do
  AT_UNPACK_MOVED,
  AT_UNPACK_REFUSED_NAME,  // an empty, "." or ".." part, or a backslash
  AT_UNPACK_REFUSED_LINK,  // a folder on the way is a symbolic link or not a folder
  AT_UNPACK_EXISTS,        // the target is already there: nothing is replaced
  AT_UNPACK_FAILED,        // a folder could not be made or the move failed
};

// Unpacks one file name of folder (a folder path, with or without a trailing slash).
AtUnpackResult UnpackAtFileName(const std::string& folder, const std::string& name);

// Unpacks every eligible file of folder; returns how many were moved.
int UnpackAtFiles(const std::string& folder);
