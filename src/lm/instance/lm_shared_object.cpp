// Giving an instance's part back while the model cache that shares parts between loads is not
// part of the engine: a copy returns its part's use, a loaded part still in use stays for the
// purge, anything else goes.
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"

void LM_releaseSharedObject(LM_Object* object) {
    if (!object) return;
    if ((object->flags & LMOBJECT_LOADED) && object->useCount > 0) {
        object->ownerInstance = nullptr;
        return;
    }
    LMOBJECT_destroy(object);
}
