// The manifest of a compiled game: its compiled-script table, function names in table order, one
// `KQL_FN(name)` line each. The same file is included by the game's C++ to build the table and read
// by the builder to turn code names into code entry indices, so the two cannot drift apart.
#pragma once
#include <string>
#include <vector>

// Lines: blank, `//` comments, `#` preprocessor lines, or KQL_FN(name). False on anything else,
// or on a repeated name, with the line in *error.
bool Manifest_Parse(const std::string& text, std::vector<std::string>* names, std::string* error);
bool Manifest_ReadFile(const std::string& path, std::vector<std::string>* names, std::string* error);
