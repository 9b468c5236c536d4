// Animation objects over a generated database: a data tree with the collision materials (foot
// events read them) and the global table made from the test's entries, and objects whose models
// have a bare body.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "anim/anm_system.h"
#include "anim_db_support.h"
#include "base/files/file_layer_fixture.h"
#include "char_body_support.h"
#include "game/characters/char_anim.h"
#include "lib/anim_db_writer.h"
#include "lib/collis_ini_writer.h"
#include "physics/collision_material.h"

class AnimObjectFixture : public FileLayerTest {
protected:
    // The entries become the global table; the library runs at 30 frames a second.
    void loadDatabase(const std::vector<tools::AnimDbEntry>& entries) {
        animdbtest::loadGlobal(dataRoot(), entries);
        ANM_getSystem()->frameTime = 1.0f / 30.0f;
        writeHostFile("global/inis/collis.ini", tools::writeCollisIni({}));
        COLLISMATERIAL_load();
    }
    void TearDown() override {
        COLLISMATERIAL_free();
        ANIMDB_shutdown();
        ANM_shutdown();
        FileLayerTest::TearDown();
    }

    // An object whose model has a body (with its skeleton unless told otherwise).
    template <typename T = CHARANIM>
    std::unique_ptr<T> object(bool withSkeleton = true) {
        auto a = std::make_unique<T>();
        CHARMODEL_setBody(&a->model, body.instance(withSkeleton));
        return a;
    }

    chartest::BareTemplate body;
};
