// STAND-INS for the camera manager, which is not built yet. Each answers from the player's view
// and its engine camera, and goes when the cameras land:
//   STANDIN_cameraSetFogAll        -> CAMERA::SetFogAll
//   STANDIN_currentEngineCamera    -> the current camera's engine camera
//   STANDIN_cameraEyeCell          -> the current camera's eye cell
//   STANDIN_mainCameraLookAtCell   -> the main camera's look-at cell
// and for the game's particle systems, not built yet either:
//   STANDIN_particlesGetSystem     -> PARTICLES_getSystem (a definition by name)
//   STANDIN_particleSystemCreate/Alive/Move/Delete -> a "PARTICLESYS" entity made at a point,
//       held by handle, moved with its emitters, deleted with flag 8
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct LM_Camera;

// Fog on (with that colour and range) or off on every game camera.
void STANDIN_cameraSetFogAll(int on, const float colour[4], float nearDistance, float farDistance);
LM_Camera* STANDIN_currentEngineCamera();
// A camera that answers for the current one until cleared (null: the player's view again).
void STANDIN_setCurrentEngineCamera(LM_Camera* camera);
CELL* STANDIN_cameraEyeCell();
// A cell that answers for the eye cell until cleared (null: found from the camera again).
void STANDIN_setCameraEyeCell(CELL* cell);
CELL* STANDIN_mainCameraLookAtCell();

// A particle definition of that name; every name is known here, each its own definition.
const void* STANDIN_particlesGetSystem(const char* name, int32_t flags);
// A running system of the definition at the point: its handle, 0 when none was made.
uint32_t STANDIN_particleSystemCreate(const void* definition, VEC3 position);
// Whether the handle still names a running system (the particle manager may reclaim one).
bool STANDIN_particleSystemAlive(uint32_t handle);
void STANDIN_particleSystemMove(uint32_t handle, VEC3 position);
void STANDIN_particleSystemDelete(uint32_t handle);
// The manager taking a system back (tests); where each running system stands.
void STANDIN_particleSystemReclaim(uint32_t handle);
bool STANDIN_particleSystemPosition(uint32_t handle, VEC3* position);
