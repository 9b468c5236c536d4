// A test entity that writes what happens to it into a shared log, and a
// fixture that owns one manager per test and leaves the global state clean.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/entities/entity.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_global_entities.h"

class WorldProbeEntity : public ENTITY {
public:
    WorldProbeEntity(ENTITY_MANAGER* owner, const char* text, std::vector<std::string>* log)
        : ENTITY(owner, text, nullptr), m_log(log) {}
    WorldProbeEntity(ENTITY_MANAGER* owner, uint32_t id, std::vector<std::string>* log)
        : ENTITY(owner, ENTITY::Unnamed{}, id, nullptr), m_log(log) {}
    ~WorldProbeEntity() override {
        // A cell list must not keep a freed entity.
        if (cellList != nullptr) {
            for (ENTITY** at = cellList; *at != nullptr; at = &(*at)->cellNext) {
                if (*at == this) {
                    *at = cellNext;
                    break;
                }
            }
        }
        m_log->push_back(std::string("free ") + name);
    }

    void Update(float) override {
        m_log->push_back(std::string("update ") + name);
        if (onUpdate) onUpdate(this);
    }
    void GetPosition(VEC3* out) override { *out = {1.0f, 2.0f, 3.0f}; }
    void GetSecondPosition(VEC3* out) override { GetPosition(out); }

    void (*onUpdate)(WorldProbeEntity* self) = nullptr;
    ENTITY* victim = nullptr;  // what onUpdate acts on

private:
    std::vector<std::string>* m_log;
};

class WorldEntityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ENTITY_setFrame(100, 0.5f);
        LEVEL::ClearGlobalEntities();
        ENTITY_MANAGER::Create(&manager, "Probes", sizeof(WorldProbeEntity), 8, 4);
    }
    void TearDown() override {
        if (manager.live != 0) ENTITY_MANAGER::Destroy(&manager);
        LEVEL::ClearGlobalEntities();
    }

    WorldProbeEntity* make(const char* text) { return ENTITY_MANAGER_new<WorldProbeEntity>(&manager, text, &log); }

    // One manager pass in the next frame.
    void pass() {
        ENTITY_setFrame(ENTITY_getFrameNumber() + 1, 0.5f);
        ENTITY_MANAGER::Update(&manager, ENTITY_getFrameNumber(), 0.5f);
    }

    bool present(const char* text) const { return ENTITY_MANAGER::FindByName(&manager, text) != nullptr; }

    int count(const std::string& entry) const {
        int n = 0;
        for (const std::string& line : log) n += line == entry ? 1 : 0;
        return n;
    }

    ENTITY_MANAGER manager{};
    std::vector<std::string> log;
};
