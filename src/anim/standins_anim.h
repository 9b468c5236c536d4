// STAND-IN for the animation library's system object (ANM_initSystem), which
// is not built yet: it carries only the length of one animation tick, which
// the ragdolls read to turn one tick of pose change into velocities. Goes when
// the animation library lands.
#pragma once

struct ANM_SYSTEM {
    // Seconds per animation tick.
    float tickLength;
};

// The system object, made on first use (tick 1/30 s). Tests may change the tick.
ANM_SYSTEM* ANM_initSystem();
