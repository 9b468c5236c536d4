// Level selection: records which level to load next and raises the load
// request; the level update loads it on the following frames.
#pragma once

#include <cstdint>

// Selection modes: the mode bits of LEVEL_FLAGS.
constexpr int32_t LEVEL_MODE_PLAIN = 0;
constexpr int32_t LEVEL_MODE_FRONTEND_BACKGROUND = 1;
constexpr int32_t LEVEL_MODE_CHECKPOINT_RESTART = 2;

constexpr int LEVEL_PATH_SIZE = 260;

namespace LEVEL {

// Records the level folder and set-up name of path, and the start point, then
// replaces the mode bits and requests a load. A plain selection (mode 0) also
// raises the furthest level kept in the registry.
void Select(const char* path, int32_t startPoint, int32_t mode);
// Whether the data tree holds the level of path: the set-up file the selection reads for it,
// "<path>.ini" beside the folder or else "setup.ini" in it, is there (in an archive or on disk).
bool IsHeld(const char* path);
// Requests a load of the level already selected.
void RequestStart(int32_t startPoint, int32_t mode);
void ClearFlags();
// The loader's last step: loading bit off, running bit on.
void MarkLoaded();

const char* Folder();     // level folder, e.g. "places/gas/m02"
const char* SetupName();  // set-up name, "setup" unless "<path>.ini" exists
const char* Path();       // "%s\%s" of folder and set-up name
int32_t StartPoint();
// The level set-up asks to start in a later section: a smaller number leaves it.
void RaiseStartPoint(int32_t startPoint);
// A fresh selection state says again, once, that the furthest level reached cannot be recorded.
void ForgetUnrecordedProgress();

}  // namespace LEVEL
