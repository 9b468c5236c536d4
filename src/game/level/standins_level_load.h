// STAND-INS for the components the level load and unload call that are not
// built yet. Each reports its call (GAME_noteCall, so the load and unload
// order can be read back) and does nothing else; the named ones are the hook
// points the real modules take over:
//   STANDIN_levelComponent(name) -> every other component loader or release named by `name`
//                                  (PORTAL::UpdateVisibility); with no camera built, the game
//                                  camera standing at the section's start sees every cell of
//                                  the current section (of the level when it has no sections):
//                                  they are marked visible and awake, so their entities update
#pragma once

#include <cstdint>

struct SECTION;

void STANDIN_levelComponent(const char* name);
