/*
 * Turns level numbers into file names and moves levels and solutions between disk and memory.
 * LoadLevel reads the whole file, hands the text to ParseLevel and then checks the number inside.
 * Solutions go through ParseSolutions and FormatSolutions, which work on text alone and leave the
 * file access to the caller.
 */
#include "level_files.h"

#include <cstdio>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace level {

std::string LevelFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "level%03d.txt", number);
  return name;
}

std::string SolutionFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "level%03d.solution", number);
  return name;
}

bool ReadTextFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's text as it was; a
  // read error leaves the part read so far.
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so each round resumes at done.
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(w);
  }
  bool ok = ::fsync(fd) == 0;
  // close stands before "&& ok" so that it runs even when fsync failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool LoadLevel(const std::string& folder, int number, Level* out, std::string* error) {
  std::string text, path = folder + "/" + LevelFileName(number);
  if (!ReadTextFile(path, &text)) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string why;
  if (!ParseLevel(text, out, &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  // Catches a file copied under another number, such as level008.txt holding level 7.
  if (out->number != number) {
    if (error) *error = path + ": holds level " + std::to_string(out->number);
    return false;
  }
  return true;
}

bool ParseSolutions(const std::string& text, Solutions* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  bool one = false, two = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // rfind from position 0 tests the prefix only: "one: rrd" yields "rrd". A repeated line
    // replaces the earlier one.
    if (line.rfind("one: ", 0) == 0) {
      out->one = line.substr(5);
      one = true;
    } else if (line.rfind("two: ", 0) == 0) {
      out->two = line.substr(5);
      two = true;
    } else {
      if (error) *error = "unknown line: " + line;
      return false;
    }
  }
  if (!one || !two) {
    if (error) *error = "a solution file needs a 'one:' and a 'two:' line";
    return false;
  }
  return true;
}

std::string FormatSolutions(const Solutions& s) {
  return "# Moves: u d l r move player one, U D L R player two.\none: " + s.one + "\ntwo: " + s.two + "\n";
}

}  // namespace level
