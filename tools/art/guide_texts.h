// The gamepad's buttons in a level as the help and tutorial pages name them, with what each does in
// English and Portuguese. The pages print these lines, and the game's tests press each button and
// check that it does what its line says.
#pragma once

namespace guide {

struct PadButton {
  const char* button;  // as printed on the pad: "LB", "B", "Y", "Start", "Back"
  const char* en;
  const char* pt;
};

// Player one's pad in a level (in the two-player modes too; player two's pad only walks and undoes).
inline constexpr PadButton kLevelButtons[] = {
    {"LB", "undo", "desfaz"},
    {"B", "restart", "recomeça"},
    {"Y", "one or two players", "um ou dois jogadores"},
    {"Start", "pause", "pausa"},
    {"Back", "level select", "escolha de fases"},
};

}  // namespace guide
