// Byte-code games of the object runtime run by the runner program: expressions of the harness's
// syntax (js_expr_support.h) compiled into a game with the object-runtime flag, built with the
// game-data builder and run by `kqrunner`, each expression's printed value (or the text of what it
// threw) read back from the console file.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/program_run.h"

struct JsProgramRow {
  const char* expression;
  const char* printed;  // string() of the value, or "throws " and string() of the exception
};

struct JsProgramShown {
  ProgramRun run;
  std::vector<std::string> lines;  // per expression, what its console line says after "k: "
  std::string release;             // the release console's lines (the -debugoutput file)
  std::string console;             // the whole console file (shown lines and error reports)
};

// Scripts of a game: its name and the code entry it runs; script k has index k.
using JsProgramScripts = std::vector<std::pair<std::string, std::string>>;

// A game whose one instance's create event shows every expression, run for two frames; `name` is its
// folder under TEST_TMPDIR; `code` is more byte code (the scripts' entries). With `plainObject` the game
// also has an object of no events, "oPlain" (object 1), for code that makes instances of its own.
JsProgramShown JsShowAllInProgram(const std::string& name, const std::vector<std::string>& expressions,
                                  const JsProgramScripts& scripts = {}, const std::string& code = "",
                                  bool plainObject = false);

// The same game with `byteCode` as all its code and the entry `createEntry` as the instance's create
// event; `lines` stays empty.
JsProgramShown JsRunCodeInProgram(const std::string& name, const std::string& byteCode,
                                  const std::string& createEntry, const JsProgramScripts& scripts = {},
                                  bool plainObject = false);

// Shows the rows' expressions and expects each printed form and a clean exit.
JsProgramShown JsRunRowsInProgram(const std::string& name, const std::vector<JsProgramRow>& rows,
                                  const JsProgramScripts& scripts = {}, const std::string& code = "",
                                  bool plainObject = false);
