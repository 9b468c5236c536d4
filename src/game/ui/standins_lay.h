// Stand-ins for what the layout objects call and the game does not have yet: the game cameras
// a picture-in-picture view shows. Each records its calls for the tests.
#pragma once

#include <cstdint>

struct VIEWCAMERA;

struct STANDIN_LAY_CALLS {
    uint32_t cameraUpdates;
};

// The game cameras a picture-in-picture object shows, by name id, until the cameras issue
// brings the camera manager: a level's set-up registers them and its unload forgets them.
void STANDIN_cameraRegister(uint32_t nameId, VIEWCAMERA* camera, uint32_t* enabled);
void STANDIN_cameraForget(uint32_t nameId);
void STANDIN_cameraForgetAll();
VIEWCAMERA* STANDIN_cameraFind(uint32_t nameId);
// The camera the game currently looks through (none when not set).
VIEWCAMERA* STANDIN_cameraCurrent();
void STANDIN_cameraSetCurrent(VIEWCAMERA* camera);
// A camera's enabled flag, and its update (step 0 for a view that has just been set).
void STANDIN_cameraSetEnabled(VIEWCAMERA* camera, uint32_t on);
void STANDIN_cameraUpdate(VIEWCAMERA* camera, float dt);

STANDIN_LAY_CALLS* STANDIN_layCalls();
