// Level and solution files of content/levels/: "levelNNN.txt" holds a level, "levelNNN.solution"
// its solutions for player one alone and for two players.
#pragma once
#include <string>

#include "level.h"

namespace level {

std::string LevelFileName(int number);     // "level007.txt"
std::string SolutionFileName(int number);  // "level007.solution"

bool ReadTextFile(const std::string& path, std::string* out);
// Replaces the file atomically (temporary file, fsync, rename).
bool WriteTextFile(const std::string& path, const std::string& text);

bool LoadLevel(const std::string& folder, int number, Level* out, std::string* error);

struct Solutions {
  std::string one, two;
};
bool ParseSolutions(const std::string& text, Solutions* out, std::string* error);
std::string FormatSolutions(const Solutions& s);

}  // namespace level
