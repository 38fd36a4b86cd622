// Replacing a file the player keeps (saves, settings, scores) so that a crash or power cut at any
// moment leaves either the old file or the new one whole, never a mix or a truncated file.
#pragma once
#include <cstddef>
#include <string>

namespace sys {

// Writes `size` bytes to a temporary file in the same folder as `path`, flushes and fsyncs it,
// renames it over `path` and fsyncs the folder. The folder must exist. On failure returns false,
// leaves `path` as it was (the temporary file is removed) and, when `error` is given, puts a
// one-line reason naming the path and the OS error in it.
bool AtomicReplaceFile(const std::string& path, const void* data, size_t size, std::string* error);
inline bool AtomicReplaceFile(const std::string& path, const std::string& bytes, std::string* error) {
  return AtomicReplaceFile(path, bytes.data(), bytes.size(), error);
}

// True for the name of a temporary file AtomicReplaceFile makes (".<name>.tmp.XXXXXX").
bool IsAtomicTemporaryName(const std::string& name);
// Removes the temporary files of AtomicReplaceFile that a killed writer left in `folder` and its
// subfolders (symbolic links are not followed): those not changed for `minAgeSeconds`, so a write
// in progress in another process keeps its own. Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& folder, int minAgeSeconds = 60);

}  // namespace sys
