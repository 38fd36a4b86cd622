// Shut-down at the end of every pass: every subsystem frees what the pass made, in a fixed order,
// so that the next pass starts from the start values.
#pragma once

// `processEnds`: the process ends right after (the program's last pass, see
// Runner_SetProcessEndsWithRun): only what is seen outside it is ended.
void ShutdownRunner(bool processEnds = false);
