// The render-state cache against the software device's call log: one call per change and none
// for a repeat, the blend, fog and stage-blend tables, the defaults in order, targets and
// viewports, texture coordinates, and a pass re-applied by LMRS_applyPass drawing as it says.
#include "lm/camera/lm_camera.h"
#include "lm/camera/lm_viewport.h"
#include "lm/core/lm_clock.h"
#include "lm/lm_test_device.h"
#include "lm/resources/lm_texture.h"

#include <cstring>

namespace {

using namespace lmtest;

// These tests call the LMRS_ setters and compare the device calls that result, logged as strings,
// with lists written out by hand; some also read state back from the device, and the last one
// draws and checks pixels. The setters work through one shared record, reached by LMRS_get(),
// which holds what was last set, so the order of calls inside a test decides what is sent. The
// usual pattern is to bring the record to a known state, call startLog, make the call, and then
// use takeLog, which hands over the entries and leaves the log empty for the next step.
class RenderStateTest : public EngineDeviceTest {};
using RenderStateDeathTest = RenderStateTest;

// Log entries that are device state changes (reads are left out).
std::vector<std::string> sets(const std::vector<std::string>& entries) {
    // Needed where the call under test may also read from the device: an exact list comparison
    // would otherwise trip over entries such as a GetTransform.
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        // With a start position of 0, rfind can match only at index 0, so this is a "starts with"
        // test that doesn't scan the rest of the entry.
        if (e.rfind("Set", 0) == 0) out.push_back(e);
    }
    return out;
}

// Each row must send exactly its list, in that order, on the first call and nothing on the second.
// Because the record is initialised anew for each row, rows can be added or moved freely.
TEST_F(RenderStateTest, EachSetterCallsTheDeviceOncePerChangeAndNotForARepeat) {
    // The setter is a plain function pointer, so a row's lambda can't capture anything; its
    // arguments have to be written inside it.
    struct Case {
        const char* what;
        void (*set)();
        std::vector<std::string> calls;
    };
    // Some rows show a conversion on the way to the device. The alpha reference keeps its low
    // eight bits, so 0x1A0 arrives as 0xA0. A depth bias of 3 arrives as two zeros. Minification
    // code 3 splits into an anisotropic minify filter and a linear mip filter. Colour write for
    // channel 2 sends the blue bit alone, which holds because the record starts with no channel
    // enabled. The last two rows send nothing even on their first call.
    const Case cases[] = {
        {"texture factor", [] { LMRS_setTextureFactor(0x80FF0000); }, {rs(D3DRS_TEXTUREFACTOR, 0x80FF0000)}},
        {"alpha reference", [] { LMRS_setAlphaRef(0x1A0); }, {rs(D3DRS_ALPHAREF, 0xA0)}},
        {"cull", [] { LMRS_setCullMode(LMRS_CULL_CW); }, {rs(D3DRS_CULLMODE, D3DCULL_CW)}},
        {"depth bias", [] { LMRS_setDepthBias(3); }, {rs(D3DRS_DEPTHBIAS, 0), rs(D3DRS_SLOPESCALEDEPTHBIAS, 0)}},
        {"alpha test",
         [] { LMRS_enableAlphaTest(); },
         {rs(D3DRS_ALPHATESTENABLE, 1), rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL)}},
        {"depth test", [] { LMRS_enableZ(); }, {rs(D3DRS_ZENABLE, 1), rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL)}},
        {"depth write", [] { LMRS_enableZWrite(); }, {rs(D3DRS_ZWRITEENABLE, 1)}},
        {"lighting", [] { LMRS_enableLighting(); }, {rs(D3DRS_LIGHTING, 1)}},
        {"wireframe", [] { LMRS_setWireframe(); }, {rs(D3DRS_FILLMODE, D3DFILL_WIREFRAME)}},
        {"colour write", [] { LMRS_setColourWrite(2, 1); }, {rs(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_BLUE)}},
        {"address", [] { LMRS_setAddressU(1, LMRS_ADDRESS_MIRROR); }, {samp(1, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR)}},
        {"minification",
         [] { LMRS_setMinFilter(2, 3); },
         {samp(2, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), samp(2, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)}},
        {"magnification", [] { LMRS_setTexFilter(3, 1); }, {samp(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)}},
        {"stage state",
         [] { LMRS_setStageState(1, LMRS_TSS_COLORARG0, D3DTA_TFACTOR); },
         {tss(1, D3DTSS_COLORARG0, D3DTA_TFACTOR)}},
        {"fog flag", [] { LMRS_setFogFlag(1); }, {}},
        {"unknown cull code", [] { LMRS_setCullMode(7); }, {}},
    };
    for (const Case& c : cases) {
        // Initialising comes before startLog so that the row's value counts as a change while
        // anything sent by the initialisation stays out of the comparison.
        LMRS_init();
        startLog();
        c.set();
        EXPECT_EQ(takeLog(), c.calls) << c.what;
        c.set();
        EXPECT_TRUE(takeLog().empty()) << c.what << " repeated";
    }
}

// In Direct3D 9 a vertex declaration and an FVF replace each other on the device. If setting a
// declaration left the old FVF in the record, the next LMRS_setFVF with the same value would be
// skipped and drawing would go on with the declaration.
TEST_F(RenderStateTest, ADeclarationClearsTheRecordedFvf) {
    startLog();
    // D3D_OK is zero, so a call that reaches the device and one that is skipped return the same
    // value; only the log can tell them apart.
    EXPECT_EQ(LMRS_setFVF(D3DFVF_XYZ), D3D_OK);
    EXPECT_EQ(LMRS_setFVF(D3DFVF_XYZ), 0);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // The second element, with stream 0xFF and an unused type, is the end marker that Direct3D
    // requires in a declaration array.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // Drops the SetFVF from above, so that the count below covers just the three calls that
    // follow.
    D3D9SIM_clearCallLog(device);
    LMRS_setDecl(declaration);
    LMRS_setFVF(D3DFVF_XYZ);
    LMRS_setFVF(D3DFVF_XYZ);
    const std::vector<std::string> calls = takeLog();
    // Three calls give two entries: the declaration, then the FVF, which is sent again although it
    // equals the one set before the declaration. The third call is a true repeat.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("SetVertexDeclaration(", 0), 0u);
    EXPECT_EQ(calls[1], "SetFVF(" + std::to_string(D3DFVF_XYZ) + ")");
    // The clearing works in the other direction too: setting an FVF empties the recorded
    // declaration.
    EXPECT_EQ(LMRS_getDecl(), nullptr);
    LMRS_setFVF(0);
    declaration->Release();
}

// The record isn't initialised between rows, yet each row expects all five calls. A change is
// judged by the mode as a whole, not by each state: going from 8 to 9 sends the enable and the ADD
// operation again although both stay the same.
TEST_F(RenderStateTest, BlendModesSendTheirTableRows) {
    struct Row {
        uint32_t mode;
        DWORD op, source, destination;
    };
    // The factors read as result = source x first factor + destination x second factor. Mode 8 is
    // the usual alpha mix, mode 1 multiplies the destination by the source, and modes 7 and 16 use
    // the reversed subtraction, destination minus source.
    const Row rows[] = {{1, D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                        {6, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE},
                        {7, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE},
                        {8, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                        {9, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA},
                        {10, D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
                        {11, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                        {12, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
                        {13, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA},
                        {14, D3DBLENDOP_ADD, D3DBLEND_DESTALPHA, D3DBLEND_ONE},
                        {15, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ZERO},
                        {16, D3DBLENDOP_REVSUBTRACT, D3DBLEND_DESTALPHA, D3DBLEND_ONE}};
    startLog();
    for (const Row& row : rows) {
        LMRS_setBlendMode(row.mode);
        const std::vector<std::string> expected = {rs(D3DRS_ALPHABLENDENABLE, 1), rs(D3DRS_BLENDOP, row.op),
                                                   rs(D3DRS_SRCBLEND, row.source), rs(D3DRS_DESTBLEND, row.destination),
                                                   rs(D3DRS_FOGENABLE, 0)};
        EXPECT_EQ(takeLog(), expected) << "mode " << row.mode;
    }
    // A repeat sends only the fog part; mode 0 turns blending off.
    LMRS_setBlendMode(16);
    // Fog is evaluated on each LMRS_setBlendMode call, even when the mode is unchanged, because
    // the fog result also depends on the camera and the fog flag.
    EXPECT_EQ(takeLog(), std::vector<std::string>{rs(D3DRS_FOGENABLE, 0)});
    LMRS_setBlendMode(0);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{rs(D3DRS_ALPHABLENDENABLE, 0), rs(D3DRS_FOGENABLE, 0)}));
    // The fog-off word leaves fog alone.
    LM_getEngineWords()->fogOff = 1;
    LMRS_setBlendMode(6);
    // The four are the enable, the operation and the two factors; the usual fifth call, for fog,
    // is missing.
    EXPECT_EQ(takeLog().size(), 4u);
}

// Fog is sent only when the camera's switch and the fog flag are both on, and then as six states
// at the end of the blend mode's calls. The colour follows the mode, so changing the mode can
// change the fog colour while the camera stays the same.
TEST_F(RenderStateTest, FogTakesItsColourFromTheBlendMode) {
    LM_Camera camera{};
    camera.projectionFlags = LM_CAMPROJ_FOG;  // the fog switch
    camera.fogStart = 10.0f;
    camera.fogEnd = 250.0f;
    camera.fogColour[0] = 0.5f;   // red
    camera.fogColour[1] = 0.25f;  // green
    camera.fogColour[2] = 1.0f;   // blue
    camera.fogColour[3] = 0.999f;
    LMRS_get()->camera = &camera;
    LMRS_setFogFlag(1);
    startLog();
    // Colours are packed as 0xAARRGGBB. The camera's own colour gives 0xFE7F3FFF: alpha 254, red
    // 127, green 63 (0.25 x 255 = 63.75) and blue 255. Mode 6 adds to the target, so its fog is
    // black, which adds nothing; mode 1 multiplies, so its fog is white, which changes nothing.
    struct Row {
        uint32_t mode;
        uint32_t colour;
    };
    // 0.5 x 255 = 127.5 and 0.999 x 255 = 254.7 are cut toward zero.
    const Row rows[] = {{8, 0xFE7F3FFF}, {6, 0xFF000000}, {1, 0xFFFFFFFF}, {0, 0xFE7F3FFF}, {15, 0xFFFFFFFF}};
    for (const Row& row : rows) {
        LMRS_setBlendMode(row.mode);
        std::vector<std::string> calls = takeLog();
        // A changed mode puts its blend calls ahead of the six fog calls: four for a blending
        // mode, one for mode 0. The check has to stop the test here, since stepping back six
        // entries in a shorter list would be undefined.
        ASSERT_GE(calls.size(), 6u) << row.mode;
        calls.erase(calls.begin(), calls.end() - 6);
        float start = 10.0f, end = 250.0f;
        DWORD startBits, endBits;
        // SetRenderState takes a DWORD, so the distances travel as raw float bits and not as
        // converted integers: 10.0f is 0x41200000 and 250.0f is 0x437A0000.
        std::memcpy(&startBits, &start, 4);
        std::memcpy(&endBits, &end, 4);
        const std::vector<std::string> expected = {
            rs(D3DRS_FOGENABLE, 1),    rs(D3DRS_FOGCOLOR, row.colour),        rs(D3DRS_FOGSTART, startBits),
            rs(D3DRS_FOGEND, endBits), rs(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR), rs(D3DRS_RANGEFOGENABLE, 0)};
        EXPECT_EQ(calls, expected) << "mode " << row.mode;
    }
    // Without the camera's fog switch, or without the fog flag, fog is turned off.
    camera.projectionFlags = 0;
    // The record holds the camera's address, so the cleared switch takes effect at the next blend
    // mode call without setting the camera again.
    LMRS_setBlendMode(8);
    EXPECT_EQ(sets(takeLog()).back(), rs(D3DRS_FOGENABLE, 0));
}

// EXPECT_DEATH runs its statement in a child process, so nothing a dying call changes reaches the
// next check. The "DeathTest" ending of the suite name makes GoogleTest run these ahead of other
// suites.
TEST_F(RenderStateDeathTest, UnknownBlendModesAndFogForModeNineAreFatal) {
    // These codes lie outside the blend table: 2 and 5 fall in the gap between modes 1 and 6, and
    // 17 is one past the last.
    for (uint32_t mode : {2u, 5u, 17u}) {
        EXPECT_DEATH(LMRS_setBlendMode(mode), "Unrecognized blend mode!") << mode;
    }
    LM_Camera camera{};
    camera.projectionFlags = LM_CAMPROJ_FOG;
    LMRS_get()->camera = &camera;
    LMRS_setFogFlag(1);
    // Mode 9 is a valid blend mode and passes in the table test above; it becomes fatal only here,
    // where the camera and the flag both ask for fog and no fog colour exists for it.
    EXPECT_DEATH(LMRS_setBlendMode(9), "The fog colour modifier has not been implemented for this blend mode!");
    EXPECT_DEATH(LMRS_setTexFilter(0, 2), "Unrecognised tex mag mode");
}

// Each call first sends the two alpha arguments and the result argument, then the states of its
// mode. The order within a row is part of the check, since the vectors are compared element by
// element.
TEST_F(RenderStateTest, StageBlendModesSendTheirTableRows) {
    constexpr DWORD T = D3DTA_TEXTURE, C = D3DTA_CURRENT;
    struct Row {
        int32_t mode;
        uint8_t stage;
        std::vector<std::string> calls;  // after the three common states
    };
    // A row can lean on the common states: mode 7 selects alpha argument 2 without setting it,
    // because the common part has already made it the current colour. Mode 5 computes argument 0 +
    // argument 1 x argument 2, so current + texture x current. Mode 0 also turns specular off, but
    // on stage 0 only, which is why it is listed for stages 0 and 2.
    const Row rows[] = {
        {-1, 1, {tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE), tss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE)}},
        {0,
         0,
         {tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), rs(D3DRS_SPECULARENABLE, 0)}},
        {0,
         2,
         {tss(2, D3DTSS_COLORARG1, T), tss(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
          tss(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)}},
        {3,
         1,
         {tss(1, D3DTSS_COLORARG1, T), tss(1, D3DTSS_COLORARG2, C), tss(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT),
          tss(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE)}},
        {4,
         0,
         {tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C), tss(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_ADD)}},
        {5,
         0,
         {tss(0, D3DTSS_COLORARG0, C), tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C),
          tss(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD), tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)}},
        // Mode 6 repeats the common alpha arguments: the cache keeps them off the device.
        {6,
         3,
         {tss(3, D3DTSS_COLORARG0, C), tss(3, D3DTSS_ALPHAARG0, C), tss(3, D3DTSS_COLOROP, D3DTOP_MODULATE),
          tss(3, D3DTSS_COLORARG1, T), tss(3, D3DTSS_COLORARG2, C), tss(3, D3DTSS_ALPHAOP, D3DTOP_MODULATE)}},
        {7,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), tss(0, D3DTSS_COLORARG1, T),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)}},
        {10,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)}},
        {11,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE), tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)}},
        {12,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD), tss(0, D3DTSS_COLORARG0, C), tss(0, D3DTSS_COLORARG1, T),
          tss(0, D3DTSS_COLORARG2, C), tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)}},
        {13,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)}},
        {14,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)}},
        {15,
         0,
         {tss(0, D3DTSS_COLOROP, D3DTOP_ADD), tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2)}},
        {16,
         0,
         {tss(0, D3DTSS_COLORARG1, T), tss(0, D3DTSS_COLORARG2, C), tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
          tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X)}},
        {42, 0, {}},
    };
    for (const Row& row : rows) {
        // Without a fresh record, states shared with the previous row would be held back by the
        // cache and the expected lists would depend on row order.
        LMRS_init();
        startLog();
        LMRS_setStates(row.stage, row.mode);
        std::vector<std::string> expected = {tss(row.stage, D3DTSS_ALPHAARG1, T), tss(row.stage, D3DTSS_ALPHAARG2, C),
                                             tss(row.stage, D3DTSS_RESULTARG, C)};
        expected.insert(expected.end(), row.calls.begin(), row.calls.end());
        EXPECT_EQ(takeLog(), expected) << "mode " << row.mode;
        // The mode is recorded even for 42, which sends nothing beyond the common states.
        EXPECT_EQ(LMRS_getStage(row.stage)->blendMode, row.mode);
    }
}

// Forced calls bypass the comparison with the record, so they bring the device into line even if
// the two have drifted apart. The whole sequence is compared, so moving a call within
// LMRS_setDefaults fails this test.
TEST_F(RenderStateTest, DefaultsAreForcedInOrder) {
    // A record that already holds every default still sends every forced call.
    LMRS_setDefaults();
    startLog();
    LMRS_setDefaults();
    std::vector<std::string> calls = sets(takeLog());
    // Guards the loop below, which reads and removes two entries twice.
    ASSERT_GE(calls.size(), 4u);
    // Target and depth surface are set twice in a row. Their entries carry an object number that
    // isn't fixed, so only the start is compared, and they are removed before the exact
    // comparison.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[0].rfind("SetRenderTarget(0, #", 0), 0u) << calls[0];
        EXPECT_EQ(calls[1].rfind("SetDepthStencilSurface(#", 0), 0u) << calls[1];
        calls.erase(calls.begin(), calls.begin() + 2);
    }
    std::vector<std::string> expected = {"SetPixelShader(null)", "SetIndices(null)"};
    for (int i = 0; i < 8; ++i) expected.push_back("SetStreamSource(" + std::to_string(i) + ", null, 0, 0)");
    // The numbers are Direct3D's transform codes: 256 for world, 2 for view and 3 for projection.
    for (const char* t : {"SetTransform(256)", "SetTransform(2)", "SetTransform(3)"}) expected.push_back(t);
    // The mask 15 is red, green, blue and alpha together. It is expected four times because forced
    // sends aren't merged, even when they carry the same value.
    for (const std::string& s :
         {rs(D3DRS_ZENABLE, 1), rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), rs(D3DRS_ZWRITEENABLE, 1),
          rs(D3DRS_ALPHATESTENABLE, 0), rs(D3DRS_ALPHAREF, 0), rs(D3DRS_CULLMODE, D3DCULL_NONE),
          rs(D3DRS_ALPHABLENDENABLE, 0), rs(D3DRS_FOGENABLE, 0), rs(D3DRS_LIGHTING, 0), rs(D3DRS_COLORWRITEENABLE, 15),
          rs(D3DRS_COLORWRITEENABLE, 15), rs(D3DRS_COLORWRITEENABLE, 15), rs(D3DRS_COLORWRITEENABLE, 15)}) {
        expected.push_back(s);
    }
    // The repeated coordinate index is expected as well. The colour and alpha operations are
    // absent because they go through the cache, which already holds them from the first
    // LMRS_setDefaults.
    for (int stage = 0; stage < 4; ++stage) {
        for (const std::string& s :
             {"SetTexture(" + std::to_string(stage) + ", null)", tss(stage, D3DTSS_TEXCOORDINDEX, stage),
              tss(stage, D3DTSS_TEXCOORDINDEX, stage), samp(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
              samp(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP), samp(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
              samp(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), samp(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
              tss(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE), tss(stage, D3DTSS_RESULTARG, D3DTA_CURRENT)}) {
            expected.push_back(s);
        }
    }
    EXPECT_EQ(calls, expected);
    // Unbinding streams 0 to 7 leaves the count at eight, although none of them has a buffer.
    EXPECT_EQ(LMRS_get()->streamsInUse, 8u);
    EXPECT_EQ(LMRS_getStage(2)->blendMode, -1);
    // These compare addresses, not contents: after the defaults the record's matrix pointers refer
    // to the identity matrix inside the record itself.
    EXPECT_EQ(LMRS_getWorld(), &LMRS_get()->identity);
    EXPECT_EQ(LMRS_getCameraMatrix(), &LMRS_get()->identity);
}

// The counterpart of the test above: on the first call the cached stage states are changes too, so
// they appear among the forced ones.
TEST_F(RenderStateTest, FirstDefaultsSendTheCachedStageStatesToo) {
    startLog();
    LMRS_setDefaults();
    const std::vector<std::string> calls = takeLog();
    // Only the end of the log is compared, which is the last stage. The result argument occurs
    // twice: once with the cached states that disable the stage, and once as a forced call.
    const std::vector<std::string> stageTail = {
        tss(3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), tss(3, D3DTSS_ALPHAARG2, D3DTA_CURRENT),
        tss(3, D3DTSS_RESULTARG, D3DTA_CURRENT), tss(3, D3DTSS_COLOROP, D3DTOP_DISABLE),
        tss(3, D3DTSS_ALPHAOP, D3DTOP_DISABLE),  tss(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE),
        tss(3, D3DTSS_RESULTARG, D3DTA_CURRENT)};
    ASSERT_GE(calls.size(), stageTail.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(stageTail.size()), calls.end()), stageTail);
}

// The stream count is an upper bound for the unbinding loop, not the number of bound buffers.
// Binding stream n raises it to at least n + 1, and LMRS_unbindStreams lowers it to its argument.
TEST_F(RenderStateTest, StreamsUnbindFromTheFirstGivenUpToTheStreamsInUse) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    LMRS_setDefaults();
    EXPECT_EQ(LMRS_get()->streamsInUse, 8u);
    LMRS_setStream(5, buffer, 16);
    LMRS_setStream(0, buffer, 16);
    startLog();
    LMRS_setStream(5, buffer, 16);
    EXPECT_TRUE(takeLog().empty());
    // Covers streams 1 to 7, but only stream 5 holds a buffer, so one call is sent; stream 0 stays
    // bound.
    LMRS_unbindStreams(1);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"SetStreamSource(5, null, 0, 0)"});
    EXPECT_EQ(LMRS_get()->streamsInUse, 1u);
    LMRS_setStream(2, buffer, 12);
    // The count was 1, and binding stream 2 lifts it to 3 with stream 1 still empty in between.
    EXPECT_EQ(LMRS_get()->streamsInUse, 3u);
    LMRS_unbindStreams(0);
    EXPECT_EQ(takeLog().size(), 3u);  // the bind, then streams 0 and 2
    buffer->Release();
}

TEST_F(RenderStateTest, BorderAddressingFallsBackToClamp) {
    startLog();
    LMRS_setAddressV(0, LMRS_ADDRESS_BORDER);
    EXPECT_EQ(takeLog(), std::vector<std::string>{samp(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER)});
    // The next call uses stage 1 because stage 0 already has border addressing recorded and would
    // send nothing.
    LM_getDeviceCapsFlags()->borderAddressing = 0;
    LMRS_setAddressV(1, LMRS_ADDRESS_BORDER);
    EXPECT_EQ(takeLog(), std::vector<std::string>{samp(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)});
    LMRS_setAddressU(1, 9);  // recorded, nothing sent
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(LMRS_getStage(1)->addressU, 9u);
}

// On the device one stage state holds both the coordinate index and the flags for generated
// coordinates. Sending a plain index while generation is on would switch generation off, so the
// index is only recorded.
TEST_F(RenderStateTest, ACoordinateIndexWaitsWhileTheStageGeneratesCoordinates) {
    LMRS_setTexTransform(1, nullptr, 1);
    startLog();
    LMRS_setTexCoordIndex(1, 3);
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(LMRS_getStage(1)->coordIndex, 3);
    // Turning generation off sends the waiting index 3, ahead of anything else this call may send.
    LMRS_setTexTransform(1, nullptr, 0);
    const std::vector<std::string> calls = takeLog();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], tss(1, D3DTSS_TEXCOORDINDEX, 3));
}

TEST_F(RenderStateTest, GeneratedCoordinatesSetTheirMatrixAndFlags) {
    // The matrix maps a camera-space normal from -1..1 to 0..1: u = 0.5x + 0.5 and v = 0.5 - 0.5y,
    // with v flipped because texture rows run downward. A normal pointing straight up, (0, 1, 0),
    // gives u = 0.5 and v = 0.
    LMRS_setTexTransform(0, nullptr, 1);
    D3DMATRIX m;
    device->GetTransform(D3DTS_TEXTURE0, &m);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[1][1], -0.5f);
    EXPECT_FLOAT_EQ(m.m[3][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[3][1], 0.5f);
    EXPECT_FLOAT_EQ(m.m[2][2], 0.0f);
    DWORD value = 0;
    device->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, D3DTSS_TCI_CAMERASPACENORMAL);
    device->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &value);
    EXPECT_EQ(value, D3DTTFF_COUNT2);

    // Mode 4 projects the screen position with half a texel of the stage's texture.
    LM_Texture texture{};
    // Texture size and projection both enter the matrix of mode 4, so they have to be set before
    // LMRS_setTexTransform is called.
    texture.textureKind = LM_TEXKIND_2D;
    texture.width = 256;
    texture.height = 128;
    LMRS_setTexture(&texture, 2);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    LMRS_setMatrix(LMRS_PROJECTION, &projection, 0);
    LMRS_setTexTransform(2, nullptr, 4);
    device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + 2), &m);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f * projection.m[0][0]);
    EXPECT_FLOAT_EQ(m.m[1][1], -0.5f * projection.m[1][1]);
    // The offset sits in the z row because this projection makes w equal to z: dividing by w turns
    // it into a constant. With these sizes it is 0.5 + 0.001953125 for u and 0.5 + 0.00390625 for
    // v.
    EXPECT_FLOAT_EQ(m.m[2][0], projection.m[2][0] + 0.5f + 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(m.m[2][1], projection.m[2][1] + 0.5f + 0.5f / 128.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], projection.m[3][2]);
    device->GetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, &value);
    // The projected flag makes the device divide by the last of the four coordinates, which the
    // offset above relies on.
    EXPECT_EQ(value, static_cast<DWORD>(D3DTTFF_PROJECTED | D3DTTFF_COUNT4));
}

// Vectors are rows here, so the product is world, then view, then projection. The record keeps it
// with rows and columns swapped, hence m[c][r] against m[r][c].
TEST_F(RenderStateTest, MatricesKeepATransposedWorldViewProjection) {
    D3DXMATRIX world, view, projection;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    D3DXMatrixRotationY(&view, 0.5f);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 1.0f, 50.0f);
    LMRS_setMatrix(LMRS_WORLD, &world, 0);
    LMRS_setMatrix(LMRS_VIEW, &view, 0);
    LMRS_setMatrix(LMRS_PROJECTION, &projection, 0);
    D3DXMATRIX product = world * view * projection;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(LMRS_get()->worldViewProjection.m[c][r], product.m[r][c], 1e-5f);
    }
    startLog();
    // With 1 as the last argument, setting the same matrix again changes nothing on the device;
    // with 0 it is sent although it is the same.
    LMRS_setMatrix(LMRS_VIEW, &view, 1);
    EXPECT_TRUE(sets(takeLog()).empty());
    LMRS_setMatrix(LMRS_VIEW, &view, 0);
    EXPECT_EQ(sets(takeLog()), std::vector<std::string>{"SetTransform(2)"});
}

// Viewport values are fractions of the target, which is 64 pixels on a side: left -0.25 becomes
// -16 and top 0.5 becomes 32.
TEST_F(RenderStateTest, ViewportsAreClippedToTheTargetAndAnEmptyOneIsRefused) {
    LM_Viewport viewport{};
    viewport.left = -0.25f;
    viewport.top = 0.5f;
    viewport.width = 0.5f;
    viewport.height = 1.0f;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    LM_Camera camera{};
    D3DXMatrixIdentity(&camera.view);
    D3DXMatrixPerspectiveFovLH(&camera.projectionMatrix, 1.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_EQ(LMRS_setRenderTarget(nullptr, &viewport, &camera), 1);
    D3DVIEWPORT9 v{};
    device->GetViewport(&v);
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Y, 32u);
    EXPECT_EQ(v.Width, 16u);   // 32 wide from -16: the part on the target
    EXPECT_EQ(v.Height, 32u);  // 64 high from 32: cut at the bottom
    // The record points at the camera's own matrix instead of copying it, so a camera has to
    // outlive its use as the current one.
    EXPECT_EQ(LMRS_getProjection(), &camera.projectionMatrix);
    EXPECT_EQ(LMRS_get()->camera, &camera);

    const D3DXMATRIX* projectionBefore = LMRS_getProjection();
    // 1.5 x 64 = 96 lies right of the target, so no pixel remains. The call then returns 0, marks
    // the camera and leaves the current projection alone.
    viewport.left = 1.5f;
    EXPECT_EQ(LMRS_setRenderTarget(nullptr, &viewport, &camera), 0);
    EXPECT_TRUE(camera.flags & LM_CAMERA_EMPTY_VIEWPORT);
    EXPECT_EQ(LMRS_getProjection(), projectionBefore);
}

// The stage records the frame that was picked, not the animated texture, so the cache can notice
// that the same animated texture now means another image.
TEST_F(RenderStateTest, AnAnimatedTextureBindsItsCurrentFrame) {
    IDirect3DTexture9* d3dFrames[3] = {};
    LM_Texture frames[3] = {};
    LM_TextureFrame entries[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &d3dFrames[i], nullptr), D3D_OK);
        frames[i].textureKind = LM_TEXKIND_2D;
        frames[i].d3dTexture = d3dFrames[i];
        // The frames start at 0, 0.5 and 1.0 s, and the list's length of 1.5 s is where the time
        // wraps.
        entries[i] = {&frames[i], 0.5f * static_cast<float>(i), 0};
    }
    LM_TextureFrameList list{0xFFFFFFFF, nullptr, 1.5f, 3, entries};
    LM_Texture animated{};
    animated.textureKind = LM_TEXKIND_ANIMATED;
    animated.frames = &list;
    LM_FrameClock* clock = LM_getFrameClock();
    clock->frame = 1;
    clock->timers[LM_CLOCK_GAME] = LM_clockReading(1200);  // 1.2 s: the third frame
    LMRS_setTexture(&animated, 0);
    EXPECT_EQ(LMRS_getStage(0)->texture, &frames[2]);
    clock->frame = 2;
    clock->timers[LM_CLOCK_GAME] = LM_clockReading(1600);  // 1.6 s wraps to 0.1 s: the first
    startLog();
    LMRS_setTexture(&animated, 0);
    EXPECT_EQ(LMRS_getStage(0)->texture, &frames[0]);
    // One call is sent although the argument is the same as before, because the frame changed from
    // the third to the first.
    EXPECT_EQ(takeLog().size(), 1u);
    for (IDirect3DTexture9* t : d3dFrames) t->Release();
}

// Nothing goes to the device, so after this call the record may differ from it. Flags are treated
// in three ways: alpha test, fog and lighting are cleared, depth test and depth write are turned
// on, and colour write and wireframe keep their values.
TEST_F(RenderStateTest, ResettingTheStateCacheWritesTheRecordOnly) {
    LMRS_get()->flags =
        LMRS_FLAG_ALPHATEST | LMRS_FLAG_FOG | LMRS_FLAG_LIGHTING | LMRS_FLAG_WRITE_RED | LMRS_FLAG_WIREFRAME;
    LMRS_get()->blendMode = 8;
    startLog();
    LM_resetStateCache();
    EXPECT_TRUE(takeLog().empty());
    // Inside this test the local name hides the rs() helper that builds log strings.
    const LM_RenderState* rs = LMRS_get();
    EXPECT_EQ(rs->flags, LMRS_FLAG_ZTEST | LMRS_FLAG_ZWRITE | LMRS_FLAG_WRITE_RED | LMRS_FLAG_WIREFRAME);
    EXPECT_EQ(rs->blendMode, 0u);
    EXPECT_EQ(rs->world, &rs->identity);
    EXPECT_EQ(rs->projection, &rs->identity);
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        EXPECT_EQ(rs->stages[stage].coordIndex, stage);
        EXPECT_EQ(rs->stages[stage].minMode, 2u);
        EXPECT_EQ(rs->stages[stage].magMode, 1u);
        EXPECT_EQ(rs->stages[stage].states[LMRS_TSS_RESULTARG], D3DTA_CURRENT);
    }
}

// A 4 x 4 texture: red, alpha 0x80 in the left half and 0x40 in the right half.
IDirect3DTexture9* halfAlphaTexture(IDirect3DDevice9* device) {
    // The caller owns the returned texture and must release it; a failed creation gives null.
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK) {
        return nullptr;
    }
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < 4; ++y) {
        // Pitch counts bytes and may be larger than the 16 bytes of a row, so the row address is
        // computed on a byte pointer before the cast.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 4; ++x) row[x] = x < 2 ? 0x80FF0000u : 0x40FF0000u;
    }
    texture->UnlockRect(0);
    return texture;
}

// Checks the pass by its pixels instead of its calls: the copied record alone has to bring back
// texture, blending and alpha test after the live record has gone back to the defaults.
TEST_F(RenderStateTest, AnAppliedPassDrawsWithItsBlendAndAlphaTest) {
    IDirect3DTexture9* d3dTexture = halfAlphaTexture(device);
    ASSERT_NE(d3dTexture, nullptr);
    LM_Texture texture{};
    texture.textureKind = LM_TEXKIND_2D;
    texture.width = texture.height = 4;
    texture.d3dTexture = d3dTexture;

    // Record a pass the way immediate mode does: set it up, copy the record, then change
    // everything back to the defaults.
    LMRS_setDefaults();
    LMRS_setTexture(&texture, 0);
    LMRS_setStates(0, 0);
    LMRS_setMinFilter(0, 0);
    LMRS_setTexFilter(0, 0);
    LMRS_setBlendMode(8);
    LMRS_enableAlphaTest();
    // 0x60 lies between the texture's two alpha values, so with the greater-or-equal test 0x80
    // passes and 0x40 is dropped.
    LMRS_setAlphaRef(0x60);
    LM_RenderState saved;
    // A raw copy also copies pointers: the saved record refers to the same texture object and to
    // the live record's identity matrix, so both must still exist when the pass is applied.
    std::memcpy(static_cast<void*>(&saved), LMRS_get(), sizeof(saved));
    LMRS_setDefaults();

    // The depth of 1.0 lets the quad at 0.5 pass the depth test; blue is the colour that the red
    // is mixed with.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0), D3D_OK);
    LMRS_applyPass(&saved);
    // The layout has to match the FVF set below: four floats of transformed position, then one
    // pair of texture coordinates, 24 bytes in all.
    struct Vertex {
        float x, y, z, rhw;
        float u, v;
    };
    // Direct3D 9 puts pixel centres on whole coordinates, so a quad from -0.5 to 63.5 covers the
    // 64 pixels exactly and each texel fills 16 of them.
    const float s = static_cast<float>(kSize) - 0.5f;
    const Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0.0f, 0.0f},
                            {s, -0.5f, 0.5f, 1.0f, 1.0f, 0.0f},
                            {-0.5f, s, 0.5f, 1.0f, 0.0f, 1.0f},
                            {s, s, 0.5f, 1.0f, 1.0f, 1.0f}};
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(LMRS_beginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(LMRS_endScene(), D3D_OK);

    const std::vector<uint32_t> pixels = backBufferPixels();
    for (UINT y : {8u, 32u, 56u}) {
        // Left: half red over blue. Right: refused by the alpha test, still blue.
        const uint32_t left = pixels[y * kSize + 8] & 0x00FFFFFF;
        const uint32_t right = pixels[y * kSize + 56] & 0x00FFFFFF;
        // Alpha 0x80 is 128/255, about 0.502: red becomes 255 x 0.502 = 128 and blue 255 x 0.498 =
        // 127. The tolerance of 2 allows for rounding, while the right side, where nothing was
        // drawn, has to match exactly.
        EXPECT_TRUE(near(left, 0x0080007F, 2)) << "left " << hex(left);
        EXPECT_TRUE(near(right, 0x000000FF, 0)) << "right " << hex(right);
    }
    // The stage still refers to the local texture object, so it is unbound before that object goes
    // out of scope and its device texture is released.
    LMRS_setTexture(nullptr, 0);
    d3dTexture->Release();
}

}  // namespace
