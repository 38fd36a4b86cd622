// Plugs the runner core into the loader: its consoles for the loader's messages, and its variable
// names and function table for the binding of the compiled game.
#pragma once

void GameData_UseCoreServices();
