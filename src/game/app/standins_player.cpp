// Stand-ins for slow motion as the game update sees it.
#include "game/app/standins.h"

int STANDIN_slowMotion() {
    return STANDIN_get()->slowMotion;
}
