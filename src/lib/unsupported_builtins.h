// Built-ins of platforms this system does not run on (the Windows 8 store shell's tiles, app bar,
// sharing, settings charm, search and secondary tiles; local push notifications). They are
// registered so games that call them still run; each answers a fixed value.
#pragma once

void InitWin8Functions();
void InitPushFunctions();
