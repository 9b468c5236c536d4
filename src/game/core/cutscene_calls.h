// What floors below the cutscenes ask of them: the cutscene module defines it.
#pragma once

#include <cstdint>

// Whether a cutscene plays: the flag each frame's cutscene update recomputes; 0 before the
// cutscenes start and after they are gone.
uint32_t CUTSCENE_isPlaying();
