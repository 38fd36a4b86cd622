// Compiled-script table of the walk game, in table order: one KQL_FN(name) per line. The game's C++
// includes this file to build the table; the game-data builder reads it to turn code names into
// code entry indices.
KQL_FN(kql_Object_oPlayer_Create_0)
KQL_FN(kql_Object_oPlayer_Step_0)
KQL_FN(kql_Object_oPlayer_Draw_64)
KQL_FN(kql_RoomCC_rWalk)
