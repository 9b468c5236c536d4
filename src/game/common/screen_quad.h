// One textured quad drawn straight onto the screen through immediate mode: the HUD's cursor and
// crosshair parts. Positions are device units (x right, y up, -1..1).
#pragma once

struct LM_Texture;

// The 640 x 480 virtual screen in device units.
float SCREENQUAD_deviceX(float virtualX);
float SCREENQUAD_deviceY(float virtualY);

// A quad from (left, top) to (right, bottom) with texture coordinates (0, 0) at the top left and
// (1, 1) at the bottom right, in one colour, at depth z, blended over what is drawn. A null
// texture draws nothing.
void SCREENQUAD_draw(LM_Texture* texture, float left, float top, float right, float bottom, const float colour[4],
                     float z);
