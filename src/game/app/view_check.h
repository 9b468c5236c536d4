// What player1 sees, measured from the drawn picture for the run tests (viewcheck=on): each frame
// of a running level is drawn twice, first with his body and what he holds left out, then as it
// is shown, and the pixels the two pictures do not share are his. One "VIEW" line a frame in the
// call log gives the view, where it aims, his head bone and feet, how much of the picture (and
// of its middle, about the crosshair) his body covers, the largest share of one colour, and any
// body of the level the eye stands inside. Off, nothing here runs and nothing is drawn twice.
#pragma once

#include <string>

#include "base/maths/math_types.h"

void VIEWCHECK_setEnabled(bool on);
bool VIEWCHECK_enabled();

// The frame's drawing through render: once when the switch is off or no level runs, twice (the
// second picture the one shown) when it is on.
void VIEWCHECK_renderFrame(void (*render)());

// The first body of the level that holds the point, by name ("-" for none): characters alive and
// dead by their posed skeletons, furniture, crates, cars and the portals' doors by their shapes.
std::string VIEWCHECK_bodyHolding(const VEC3& point);
