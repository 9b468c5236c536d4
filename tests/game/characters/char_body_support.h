// Bodies for animation tests: an engine instance with a skeleton of 20 bones and nothing to draw,
// made from a bare template that the holder owns, so that a CHARMODEL can run without a model
// database.
#pragma once

#include "anim/anm_system.h"
#include "game/characters/char_model.h"
#include "lm/instance/lm_instance.h"

namespace chartest {

class BareTemplate {
public:
    BareTemplate() : model_(LMINSTANCE_createTemplate(0)) { model_->boneCount = CHARMODEL_BONES; }
    ~BareTemplate() { LMINSTANCE_destroy(model_); }
    BareTemplate(const BareTemplate&) = delete;
    BareTemplate& operator=(const BareTemplate&) = delete;

    // A visible instance; with a skeleton unless told otherwise (the animation object then makes
    // it on its first update).
    LM_Instance* instance(bool withSkeleton = true) {
        LM_Instance* instance = LMINSTANCE_create(model_);
        if (withSkeleton) LMINSTANCE_createAnimation(instance, 0);
        LMINSTANCE_setFlag1(instance);
        return instance;
    }

private:
    LM_Instance* model_;
};

}  // namespace chartest
