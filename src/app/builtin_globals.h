// The built-in global variables (room, score, views, backgrounds, arguments, input, clock...): they
// read and set the state of every part, so the program enters them, after the world's instance
// variables (world/builtin_variables.h).
#pragma once

// Clears the table, sets the seam state to its start values, registers the instance variables,
// then the global ones, and hands game save and load to their built-ins.
void BuiltinVariables_Init();
// Records the boundary (the first global entry) and enters the global variables.
void RegisterGlobalVariables();
