// Shut-down at the end of every pass: every subsystem frees what the pass made, in a fixed order,
// so that the next pass starts from the start values.
#pragma once

void ShutdownRunner();
