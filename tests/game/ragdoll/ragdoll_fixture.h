// Ragdolls in the two-room simulation level: the sample humanoid rig written
// to "chars/global/cribs.ini" by the rig writer, the slots made by CRIBS_init,
// and people (person, character or corpse stand-ins) standing in the sample
// rig's rest pose with their model at a chosen point. The landing sound goes
// to a recorder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../simulation/sim_fixture.h"
#include "anim/anm_system.h"
#include "dynamics/crib_build.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_body_support.h"
#include "game/characters/corpse.h"
#include "game/ragdoll/ragdoll.h"
#include "lib/cribs_ini_writer.h"
#include "physics/crib.h"

struct RecordedSound {
    std::string bank;
    std::string effect;
    CELL_ENTITY* entity;
};

inline std::vector<RecordedSound>& recordedSounds() {
    static std::vector<RecordedSound> sounds;
    return sounds;
}

inline void recordSound(const char* bank, const char* effect, CELL_ENTITY* entity) {
    recordedSounds().push_back(RecordedSound{bank, effect, entity});
}

inline MATRIX identityMatrix() {
    MATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// A person with its animation object and skeleton: a corpse record, labelled with the entity type
// the ragdoll code is asked about (the ragdolls find the record by its kind, not by its label).
struct Person {
    explicit Person(uint32_t type) : entity(nullptr) {
        entity.type = type;
        entity.animation = &animation;
        CHARMODEL_setBody(&animation.model, body.instance());
        // Head and hands, for the ragdoll to place.
        for (int32_t kind : {1, 6, 14}) CHARMODEL_addPartInstance(&animation.model, kind, parts.instance(false), 0);
        skeleton = CHARMODEL_skeleton(&animation.model);
        skeleton->current = 0;
        entity.collisionMask = (1u << CELL_ENTITY_FURNITURE) | (1u << CELL_ENTITY_CAR);
    }
    // The animation object is the fixture's, not the corpse's to delete.
    ~Person() { entity.animation = nullptr; }
    MATRIX& world() { return *CHARMODEL_world(&animation.model); }

    chartest::BareTemplate body;
    chartest::BareTemplate parts;
    CORPSE entity;
    CHARANIM animation;
    ANM_SKELETON* skeleton = nullptr;
};

class RagdollLevel : public SimLevelFixture {
protected:
    void SetUp() override {
        SimLevelFixture::SetUp();
        if (HasFatalFailure()) return;
        writeHostFile("chars/global/cribs.ini", tools::writeCribsIni(tools::sampleCribRig()));
        recordedSounds().clear();
        RAGDOLL_setSoundPlayer(recordSound);
        // The seeding reads the animations' tick, which any earlier frame in this process set to
        // its own step: the game's 30 a second, as the system starts it, and back afterwards.
        animationTick_ = ANM_getSystem()->frameTime;
        ANM_getSystem()->frameTime = 1.0f / 30.0f;
        CRIBS_init();
        ASSERT_NE(RAGDOLL_slotCrib(0), nullptr);
        ASSERT_EQ(RAGDOLL_slotCrib(0)->liveBodyCount, 11);
        // The rest pose: the rig as the file places it drives the bones.
        for (MATRIX& bone : restPose) bone = identityMatrix();
        CRIB_writeBoneMatrices(RAGDOLL_slotCrib(0), restPose);
    }

    void TearDown() override {
        people.clear();
        CRIBS_shutdown();
        RAGDOLL_setSoundPlayer(nullptr);
        ANM_getSystem()->frameTime = animationTick_;
        SimLevelFixture::TearDown();
    }

    // A person of the type whose model stands at the point (the rest pose has
    // its feet near the model's origin), in the cell.
    CORPSE* person(const VEC3& at, uint32_t type = CELL_ENTITY_CHARACTER, CELL* in = nullptr) {
        people.push_back(std::make_unique<Person>(type));
        Person& p = *people.back();
        for (int32_t i = 0; i < CHARMODEL_BONES; ++i) p.skeleton->pose[0][i] = restPose[i];
        p.world().m[3][0] = at.x;
        p.world().m[3][1] = at.y;
        p.world().m[3][2] = at.z;
        CELL_ENTITY::SetCell(&p.entity, in != nullptr ? in : hall);
        CELL_ENTITY::MoveToCell(&p.entity, at);
        return &p.entity;
    }

    // One frame as the game update runs it: ragdolls, then the simulation step.
    void ragdollFrame(float dt = 1.0f / 30.0f) {
        RAGDOLL_update(dt);
        SIM_step(dt);
    }

    static int32_t bodyfalls() {
        int32_t n = 0;
        for (const RecordedSound& s : recordedSounds()) n += s.bank == "GLOBAL_EFFECTS" && s.effect == "BODYFALL";
        return n;
    }

    MATRIX restPose[CHARMODEL_BONES];
    std::vector<std::unique_ptr<Person>> people;
    float animationTick_ = 1.0f / 30.0f;
};
