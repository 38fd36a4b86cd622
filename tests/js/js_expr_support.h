// Expressions of a small script syntax compiled to the project's assembler text, one code entry per
// expression, and run under both loops: literals, array literals (an empty place before a comma or
// the closing bracket is a missing element: [1, , 3], [1, ]), objects, globals, members, indexing, method
// calls, calls of values (this the global scope), new, typeof, ===, ==, instanceof, in, pattern
// literals and op("instructions", operands...) (the operands pushed in order, then the assembler
// instructions, separated by ";", that leave one value); "unset" is a missing value too.
// Built-ins "js_global" (a global by name), "js_show" (the printed form) and "js_hole" (a missing value) are
// registered for them.
#pragma once
#include <string>
#include <vector>

#include "core/value.h"

// Installs the interpreter hooks and the harness's built-ins (once), then a fresh runner state with
// new standard objects. Built-ins a test registers before calling it are reachable as kq.name.
void JsExprSetUp();

// Each expression run in its own code entry under both loops (a throw ends that entry alone; the
// loops must agree). The printed results in order: a value's printed form ("\"text\"", [1, 2],
// "Object {...}" with the JSON text, "bool 1", "<missing>", ...) or "throws TypeError: message".
// A line that does not parse or a program that does not assemble fails the test: empty list.
std::vector<std::string> JsEvaluate(const std::vector<std::string>& expressions);

// The printed form of a value.
std::string JsShowValue(const RValue& v, int depth = 0);

// Byte code for a game the program runs with the object runtime: the code entry `entry` (an event's,
// say) shows on the console, for each expression k in order, "k: " and string() of its value, or
// "k: throws " and string() of the exception a throw raised. An entry may start with statements, each
// followed by "; ": "NAME = EXPRESSION" stores a global, "NAME[KEY] = EXPRESSION" a keyed member of one.
// Globals are read as members of the global scope object; a missing element is an unset variable's
// value. Empty when one does not parse.
std::string JsProgramCode(const std::string& entry, const std::vector<std::string>& expressions);

// The assembler text that leaves an expression's value on the stack as a game's own code would have
// it: globals are read along the global scope chain (push.v scoped.NAME), so the text needs nothing
// but the program's built-ins (a missing element, kq.js_hole, aside). Empty, with *error, when the
// expression does not parse.
std::string JsExpressionCode(const std::string& expression, std::string* error);
