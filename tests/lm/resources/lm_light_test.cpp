// Light records: creation values, perspective and orthographic projectors with their scaled
// copies, the procedural projector map and its release, and the device lights and ambient
// colour one draw sets up.
#include "lm/resources/lm_light.h"

#include "base/maths/matrix.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The device pointer is fetched only after LMLIB_open has returned 1, so the tests can ask the
// device itself what a light call left behind rather than trust the light records.
class LightRecordTest : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(LMLIB_open(), 1);
        device = LM_getDevice();
    }

    LM_LIGHT* newLight() { return LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT)); }

    // The flag starts as FALSE, so a query that writes nothing reads as a disabled light.
    static bool enabled(IDirect3DDevice9* d, DWORD index) {
        BOOL on = FALSE;
        d->GetLightEnable(index, &on);
        return on != FALSE;
    }

    DWORD renderState(D3DRENDERSTATETYPE state) {
        DWORD value = 0;
        device->GetRenderState(state, &value);
        return value;
    }

    IDirect3DDevice9* device = nullptr;
};

// Exact comparison is right here because an identity is stored as whole ones and zeros, with no
// arithmetic that could round.
bool isIdentity(const MATRIX& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
        }
    }
    return true;
}

TEST_F(LightRecordTest, ANewLightIsLiveWithoutAKindAndWithIdentityMatrices) {
    LM_LIGHT* light = newLight();
    EXPECT_EQ(light->resource.type, LMLIGHT_TYPE);
    EXPECT_EQ(light->flags & LMLIGHT_LIVE, LMLIGHT_LIVE);
    EXPECT_EQ(light->kind, LMLIGHT_NONE);
    EXPECT_EQ(light->colour[3], 1.0f);
    EXPECT_EQ(light->words[0], 4u);
    // Bits 3, 4 and 6 make 0x58, and the whole word is compared, so any further default bit would
    // fail here too.
    EXPECT_EQ(light->renderFlags, (1u << 3) | (1u << 4) | (1u << 6));
    EXPECT_EQ(light->scaleB, 1.0f);
    EXPECT_EQ(light->scaleC, 1.0f);
    for (const MATRIX* m : {&light->local, &light->world, &light->projection, &light->matrixB, &light->matrixC}) {
        EXPECT_TRUE(isIdentity(*m));
    }
    LM_freeResourceOf(light, LM_KIND_LIGHT);
}

TEST_F(LightRecordTest, ProjectorsGiveTheirMatricesAndScaledCopies) {
    LM_LIGHT* light = newLight();
    light->nearDistance = 1.0f;
    light->farDistance = 11.0f;
    // The scales are set before the projector because the setter below is what leaves matrixB and
    // matrixC holding scaled copies of the projection.
    LMLIGHT_setScales(light, 2.0f, 0.5f);
    // A 90 degree field of view gives tan(45 degrees) = 1, so with aspect 1 the divisor d is 2: x
    // becomes -1/2 and y becomes 1/2. The x term is negative, which mirrors the map horizontally.
    LMLIGHT_setPerspective(light, static_cast<float>(M_PI / 2), 1.0f);
    EXPECT_EQ(light->kind, LMLIGHT_PERSPECTIVE);
    EXPECT_NEAR(light->projection.m[0][0], -0.5f, 1e-6f);
    EXPECT_NEAR(light->projection.m[1][1], 0.5f, 1e-6f);
    // Depth is far / (far - near) = 11 / 10 = 1.1. The 1 in [2][3] and 0 in [3][3] copy z into w
    // for the perspective divide.
    EXPECT_FLOAT_EQ(light->projection.m[2][2], 1.1f);
    EXPECT_EQ(light->projection.m[2][3], 1.0f);
    EXPECT_EQ(light->projection.m[3][3], 0.0f);
    // matrixB takes scale 2 (-0.5 x 2 = -1) and matrixC takes 0.5 (0.5 x 0.5 = 0.25). The depth
    // term stays 1.1, so the scales touch x and y but not z.
    EXPECT_NEAR(light->matrixB.m[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(light->matrixC.m[1][1], 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(light->matrixC.m[2][2], 1.1f);

    // Aspect 4: d = 2 x 0.5 x tan(fov / 2).
    LMLIGHT_setPerspective(light, static_cast<float>(M_PI / 2), 4.0f);
    // With d = 1, y is 1 / d = 1 and x is -1 / (d x 4) = -0.25.
    EXPECT_NEAR(light->projection.m[0][0], -0.25f, 1e-6f);
    EXPECT_NEAR(light->projection.m[1][1], 1.0f, 1e-6f);
    EXPECT_EQ(light->aspect, 4.0f);

    // Width 4 and height 2 give 1/4 and -1/2. Here y carries the minus sign, the reverse of the
    // perspective case, and w stays 1 so nothing is divided by depth.
    LMLIGHT_setOrthographic(light, 4.0f, 2.0f);
    EXPECT_EQ(light->kind, LMLIGHT_ORTHOGRAPHIC);
    EXPECT_EQ(light->projection.m[0][0], 0.25f);
    EXPECT_EQ(light->projection.m[1][1], -0.5f);
    EXPECT_EQ(light->projection.m[2][2], 1.0f);
    EXPECT_EQ(light->projection.m[3][3], 1.0f);
    EXPECT_EQ(light->projection.m[2][3], 0.0f);
    // The earlier scale of 2 still applies after the change of projector: -0.5 x 2 = -1.
    EXPECT_EQ(light->matrixB.m[1][1], -1.0f);
    LM_freeResourceOf(light, LM_KIND_LIGHT);
}

TEST_F(LightRecordTest, AProceduralProjectorMapIsReleasedWithTheLight) {
    LM_LIGHT* light = newLight();
    LM_Texture* map = LMLIGHT_createProjectorMap(light, 32, nullptr, 16);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(light->projectorTexture, map);
    ASSERT_NE(light->renderTarget, nullptr);
    EXPECT_EQ(light->renderTarget->width, 32u);
    EXPECT_EQ(light->renderTarget->height, 16u);
    EXPECT_EQ(light->mapWidth, 32u);
    EXPECT_EQ(light->mapHeight, 16u);
    // Killing drops the render target and map and clears the live bit, but the record itself
    // remains and must still be freed below.
    LMLIGHT_kill(light);
    EXPECT_EQ(light->flags & LMLIGHT_LIVE, 0u);
    EXPECT_EQ(light->renderTarget, nullptr);
    EXPECT_EQ(light->projectorTexture, nullptr);
    LM_freeResourceOf(light, LM_KIND_LIGHT);
}

TEST_F(LightRecordTest, AmbientChannelsAreClampedAndRounded) {
    struct Row {
        float colour[4];
        uint32_t expected;
    };
    // Each channel is clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5 and so 0x80,
    // 0.25 gives 63.75 and so 0x40. Alpha lands in the top byte.
    const Row rows[] = {
        {{2.0f, 0.0f, 0.0f, 1.0f}, 0xFFFF0000u},
        {{0.5f, 0.25f, 1.0f, 0.0f}, 0x008040FFu},
        {{-1.0f, 0.0f, 3.0f, 1.0f}, 0xFF0000FFu},
    };
    for (const Row& row : rows) EXPECT_EQ(LMLIGHT_ambientColour(row.colour), row.expected);
    const float ambient[4] = {2.0f, 0.0f, 0.0f, 1.0f};
    // Four empty slots are valid input, and the ambient colour is still set.
    LM_BaseResource* none[4] = {};
    LMLIGHT_setForDraw(none, ambient);
    EXPECT_EQ(renderState(D3DRS_AMBIENT), 0xFFFF0000u);
}

TEST_F(LightRecordTest, ADrawEnablesOnlyTheLightsItsSlotsHold) {
    LM_DirectionalLight* sun = LM_allocResourceOf<LM_DirectionalLight>(LM_KIND_DIRECTIONAL_LIGHT);
    // Length 4 on purpose: the device must receive a unit vector, so z is expected as 1 below.
    sun->direction[2] = 4.0f;
    sun->colour[0] = 0.5f;
    LM_LIGHT* lamp = newLight();
    lamp->kind = LMLIGHT_POINT;
    lamp->colour[1] = 1.0f;
    lamp->attenuation[1] = 0.25f;
    lamp->specularPower = 8.0f;
    // A point light has no position field of its own in this test; the device position is read
    // from the translation row of the world matrix.
    MAT_translation(&lamp->world, 1.0f, 2.0f, 3.0f);
    LM_LIGHT* projector = newLight();  // kind none: sets nothing
    const float ambient[4] = {0, 0, 0, 1};

    // All four device lights start enabled, so a light found disabled later was switched off by
    // the draw and not merely never touched.
    for (DWORD i = 0; i < 4; ++i) device->LightEnable(i, TRUE);
    // The slot index is also the device light index: the sun in slot 0 drives light 0.
    LM_BaseResource* slots[4] = {&sun->resource, nullptr, &projector->resource, nullptr};
    LMLIGHT_setSpecularEnabled(1);
    EXPECT_EQ(LMLIGHT_setForDraw(slots, ambient), 0);
    EXPECT_TRUE(enabled(device, 0));
    for (DWORD i = 1; i < 4; ++i) EXPECT_FALSE(enabled(device, i)) << i;
    D3DLIGHT9 set{};
    device->GetLight(0, &set);
    EXPECT_EQ(set.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(set.Direction.z, 1.0f);
    EXPECT_FLOAT_EQ(set.Diffuse.r, 0.5f);
    EXPECT_EQ(renderState(D3DRS_SPECULARENABLE), 0u);  // no point light

    // Slot 3 was disabled by the previous draw, so this also shows that a light comes back once
    // its slot is filled.
    slots[3] = &lamp->resource;
    LMLIGHT_setForDraw(slots, ambient);
    EXPECT_TRUE(enabled(device, 3));
    device->GetLight(3, &set);
    EXPECT_EQ(set.Type, D3DLIGHT_POINT);
    EXPECT_EQ(set.Position.x, 1.0f);
    EXPECT_EQ(set.Position.z, 3.0f);
    EXPECT_EQ(set.Attenuation1, 0.25f);
    EXPECT_EQ(set.Diffuse.g, 1.0f);
    // A range of 0 would keep the light from everything it is attached to.
    EXPECT_GT(set.Range, 1e6f);
    EXPECT_EQ(renderState(D3DRS_SPECULARENABLE), 1u);
    // The specular exponent reaches the device through the material, not through the D3DLIGHT9
    // record.
    D3DMATERIAL9 material{};
    device->GetMaterial(&material);
    EXPECT_EQ(material.Power, 8.0f);

    // The switch wins over the slots: the point light is still in slot 3, yet specular goes off.
    LMLIGHT_setSpecularEnabled(0);
    LMLIGHT_setForDraw(slots, ambient);
    EXPECT_EQ(renderState(D3DRS_SPECULARENABLE), 0u);
    LMLIGHT_setSpecularEnabled(1);
    LMLIGHT_specularDefault();
    EXPECT_EQ(renderState(D3DRS_SPECULARENABLE), 1u);
    // Forces the state off for the moment although the switch is still 1.
    LMLIGHT_specularOff();
    EXPECT_EQ(renderState(D3DRS_SPECULARENABLE), 0u);
    LMLIGHT_setSpecularEnabled(0);

    LM_freeResourceOf(sun, LM_KIND_DIRECTIONAL_LIGHT);
    LM_freeResourceOf(lamp, LM_KIND_LIGHT);
    LM_freeResourceOf(projector, LM_KIND_LIGHT);
}

void drawWithAForeignSlot() {
    // Value-initialised, so the type is the one field that can make the slot unacceptable.
    LM_BaseResource other{};
    other.type = 0xF5;
    LM_BaseResource* slots[4] = {&other, nullptr, nullptr, nullptr};
    const float ambient[4] = {0, 0, 0, 1};
    LMLIGHT_setForDraw(slots, ambient);
}

// Without an engine open, so that the ending process leaves nothing behind.
TEST(LightRecordDeathTest, ASlotHoldingSomethingElseIsFatal) {
    // The statement runs in a child process, so the fatal exit does not end the test run. Both the
    // exit code and the message, with the type as decimal and hex, must match.
    EXPECT_EXIT(drawWithAForeignSlot(), ::testing::ExitedWithCode(3),
                "invalid/unimplemented LM_BaseResource! \\(type=245:0xf5\\)");
}

}  // namespace
