// Heading arithmetic in degrees on the ground plane: 0 along +y, 90 along +x, headings in
// [0, 360), -1.0 for no heading. A character faces a point P when its heading is the heading of
// its own position minus P.
#pragma once

constexpr float HEADING_NONE = -1.0f;

// How TARGET::TurnTowards picks its direction.
constexpr int TURN_SHORTEST = 0;  // a difference of exactly 180 turns positive
constexpr int TURN_POSITIVE = 1;
constexpr int TURN_NEGATIVE = 2;

namespace TARGET {
// The heading of the ground-plane vector (dx, dy); HEADING_NONE for a zero vector.
float HeadingFromVector(float dx, float dy);
// The absolute difference of two headings folded into [0, 180]; HEADING_NONE when either is.
float AngleBetween(float a, float b);
// Turns current towards wanted by at most rate x dt degrees (dt the game's frame time, from the
// game state), never past wanted. The new heading; the signed step goes to *step when given.
float TurnTowards(float current, float wanted, float rate, int mode, float* step = nullptr);
}  // namespace TARGET
