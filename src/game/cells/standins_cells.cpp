// Stand-ins for calls the cells and portals make into parts not built yet; see
// the header for what each stands for.
#include "game/cells/standins_cells.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text/name_hash.h"
#include "game/cells/cellport_bin.h"
#include "game/cells/portal.h"
#include "platform/little_endian.h"

void STANDIN_hideEntityRender(ENTITY*) {}
