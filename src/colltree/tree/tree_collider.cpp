/*
 * Returns each kind of query record to its starting state: clear resets the shared part, then the
 * kept volume is zeroed.
 */
#include "colltree/tree/tree_collider.h"

void COLLIDER_initBoxQuery(BoxQueryRecord& record) {
    record.clear();
    // The axes stay an identity rotation, because all-zero axes would not describe an orientation.
    record.kept = OBB{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
}

void COLLIDER_initCapsuleQuery(CapsuleQueryRecord& record) {
    record.clear();
    for (int k = 0; k < 3; ++k) record.keptStart[k] = record.keptEnd[k] = 0.0f;
    record.keptRadius2 = 0.0f;
}

void COLLIDER_initSphereQuery(SphereQueryRecord& record) {
    record.clear();
    for (float& c : record.keptCentre) c = 0.0f;
    record.keptRadius2 = 0.0f;
}

void COLLIDER_initAabbQuery(AabbQueryRecord& record) {
    record.clear();
    record.kept = AABB{{0, 0, 0}, {0, 0, 0}};
}
