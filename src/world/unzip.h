// Unpacking a zip archive into a folder (zip_unzip). Entry names come from outside the game, so a
// name that is absolute, names a drive, or climbs out with a ".." part is refused, and an entry
// larger than the size limit is skipped; either is reported on the release console and the other
// entries are still unpacked. A damaged archive gives a report and writes nothing it cannot read.
#pragma once
#include <cstddef>
#include <cstdint>

// Unpacks every entry to "folder/name" and answers the number of entries in the archive (0 when it
// cannot be opened). The first `limit` joined names are written into `names`, `stride` bytes apart,
// each cut to stride - 1 characters.
int32_t Command_Unzip(const char* zipPath, const char* folder, int32_t limit, int32_t stride, char* names);
// The report of an archive that cannot be opened ("Unable to open <path> for decompression"); 0.
int32_t Unzip_CannotOpen(const char* zipPath);

// Where unpacked files go; the file layer installs its save-area writer. The default writes the
// path as given, making the folders on the way. False when the file could not be written.
typedef bool (*UnzipWriteFn)(const char* path, const void* bytes, size_t length);
void Unzip_SetWriter(UnzipWriteFn write);
// The largest entry unpacked, in bytes (64 MiB unless changed), and the most one archive unpacks in
// all (256 MiB unless changed): entries past either are skipped with a report.
void Unzip_SetEntryLimit(uint64_t bytes);
void Unzip_SetTotalLimit(uint64_t bytes);
// The same over an archive in memory (the bytes stay the caller's).
int32_t Command_UnzipMemory(const void* bytes, size_t size, const char* folder);
// True for a relative name without ".." parts, drive letters or backslash-rooted parts.
bool Unzip_NameIsSafe(const char* name);
