// STAND-INS for the camera manager, which is not built yet. Each answers from the player's view
// and its engine camera, and goes when the cameras land:
//   STANDIN_cameraSetFogAll        -> CAMERA::SetFogAll
//   STANDIN_currentEngineCamera    -> the current camera's engine camera
//   STANDIN_cameraEyeCell          -> the current camera's eye cell
//   STANDIN_mainCameraLookAtCell   -> the main camera's look-at cell
#pragma once

struct CELL;
struct LM_Camera;

// Fog on (with that colour and range) or off on every game camera.
void STANDIN_cameraSetFogAll(int on, const float colour[4], float nearDistance, float farDistance);
LM_Camera* STANDIN_currentEngineCamera();
// A camera that answers for the current one until cleared (null: the player's view again).
void STANDIN_setCurrentEngineCamera(LM_Camera* camera);
CELL* STANDIN_cameraEyeCell();
CELL* STANDIN_mainCameraLookAtCell();
