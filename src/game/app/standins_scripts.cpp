// Stand-in for screenshot capture.
#include "game/app/standins.h"

int STANDIN_screenshotCapturing() {
    return STANDIN_get()->capturing;
}
