// The device object: the mode rule over configured adapters, modes and capabilities, the
// refusals and their message boxes, the old-driver warning, the back-buffer format rule, gamma
// and format names.
#include "lm/core/lm_engine.h"
#include "lm/device/lm_engine_fixture.h"

namespace {

using namespace lmtest;

// Tests how the engine picks an adapter, a display mode and formats, and what it tells the user
// when it refuses. Most tests change the simulated adapters in D3D9SIM_config, run enumerate, and
// then inspect the chosen mode or device and the message boxes collected in shownBoxes. The
// requests travel through the LMD3D globals, so they are written before the enumeration runs. A
// test that enumerates more than once calls LMD3D_cleanup and then LMD3D_destroyDeviceObject
// between runs, the same order as in TearDown. The remaining tests call the driver check, the
// back-buffer rule, gamma and the error box directly.
class DeviceObjectTest : public EngineTest {
protected:
    void TearDown() override {
        // Tests that loop over cases have already made both calls for their last case, so this
        // pair must also work with nothing left to clean up.
        LMD3D_cleanup();
        LMD3D_destroyDeviceObject();
        EngineTest::TearDown();
    }

    // Enumerates the configured adapters with the given requests.
    HRESULT enumerate(D3DFORMAT backBuffer, D3DFORMAT depth) {
        LMD3D_Globals* g = LMD3D_getGlobals();
        g->backBufferRequest = backBuffer;
        g->depthRequest = depth;
        LM_D3DDevice* object = LMD3D_createDeviceObject();
        EXPECT_NE(object, nullptr);
        uint32_t count = 0;
        // A failure here and one inside the enumeration can both come back as E_FAIL, so the test
        // that expects it checks the box text as well.
        if (LMD3D_createDirect3D(&count) != S_OK) return E_FAIL;
        return LMD3D_enumerate();
    }
};

TEST_F(DeviceObjectTest, TheModeRuleOverConfiguredAdapters) {
    struct Case {
        const char* what;
        std::vector<D3DDISPLAYMODE> modes;
        D3DFORMAT desktop;
        int width, height;
        D3DFORMAT request;
        D3DFORMAT depthRequest;
        uint32_t expectWidth, expectHeight;
        D3DFORMAT expectFormat;
    };
    // The 16-bit modes stand last here but come first once sorted. That is why the row with
    // nothing large enough expects 640 x 480 in R5G6B5 as the first entry.
    const std::vector<D3DDISPLAYMODE> standard = {{640, 480, 60, D3DFMT_X8R8G8B8},
                                                  {800, 600, 60, D3DFMT_X8R8G8B8},
                                                  {1024, 768, 60, D3DFMT_X8R8G8B8},
                                                  {640, 480, 60, D3DFMT_R5G6B5},
                                                  {800, 600, 60, D3DFMT_R5G6B5}};
    // 1280 x 720 is listed before 1024 x 768 and is also large enough for 800 x 600. The expected
    // answer is still 1024 x 768, because the search follows the sorted list, where the smaller
    // width comes first.
    const std::vector<D3DDISPLAYMODE> no800 = {{640, 480, 60, D3DFMT_X8R8G8B8},
                                               {1280, 720, 60, D3DFMT_X8R8G8B8},
                                               {1024, 768, 60, D3DFMT_X8R8G8B8},
                                               {1024, 768, 60, D3DFMT_R5G6B5}};
    const Case cases[] = {
        {"exact 32-bit size", standard, D3DFMT_X8R8G8B8, 800, 600, D3DFMT_UNKNOWN, D3DFMT_D24S8, 800, 600,
         D3DFMT_X8R8G8B8},
        {"requested 16-bit format", standard, D3DFMT_X8R8G8B8, 800, 600, D3DFMT_R5G6B5, D3DFMT_D16, 800, 600,
         D3DFMT_R5G6B5},
        {"format with no mode of its own", standard, D3DFMT_X8R8G8B8, 800, 600, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 800, 600,
         D3DFMT_X8R8G8B8},
        {"800 x 600 missing: the first 32-bit mode at least as large", no800, D3DFMT_X8R8G8B8, 800, 600, D3DFMT_UNKNOWN,
         D3DFMT_D24S8, 1024, 768, D3DFMT_X8R8G8B8},
        {"nothing large enough: the first entry", standard, D3DFMT_X8R8G8B8, 4000, 3000, D3DFMT_UNKNOWN, D3DFMT_D24S8,
         640, 480, D3DFMT_R5G6B5},
        {"16-bit desktop", standard, D3DFMT_R5G6B5, 640, 480, D3DFMT_R5G6B5, D3DFMT_D16, 640, 480, D3DFMT_R5G6B5},
    };
    for (const Case& c : cases) {
        // Each row starts from the default configuration, so the modes and desktop of the row
        // before do not carry over. The adapter reference is taken again after the reset.
        D3D9SIM_resetConfig();
        D3D9SIM_Adapter& adapter = D3D9SIM_config().adapters[0];
        adapter.modes = c.modes;
        adapter.desktopMode = {1024, 768, 60, c.desktop};
        setMode(c.width, c.height, 32, true);
        ASSERT_EQ(enumerate(c.request, c.depthRequest), S_OK) << c.what;
        const LMD3D_ModeEntry* entry = LMD3D_getChosenMode();
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(entry->width, c.expectWidth) << c.what;
        EXPECT_EQ(entry->height, c.expectHeight) << c.what;
        EXPECT_EQ(entry->format, c.expectFormat) << c.what;
        EXPECT_EQ(entry->depthFormat, c.depthRequest) << c.what;
        // enumerate creates a new device object for each row, so the old one has to go first.
        LMD3D_cleanup();
        LMD3D_destroyDeviceObject();
    }
    // Falling back to another size or format is silent: no row may have shown a box.
    EXPECT_TRUE(shownBoxes().empty());
}

TEST_F(DeviceObjectTest, ModesAreSortedByFormatThenSizeAndCarryTheirVertexProcessing) {
    ASSERT_EQ(enumerate(D3DFMT_UNKNOWN, D3DFMT_D24S8), S_OK);
    const LMD3D_DeviceRecord* record = LMD3D_getChosenDevice();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->typeName, "HAL");
    EXPECT_TRUE(record->usable);
    // The default adapter offers six modes in each of two formats. The test stops here on any
    // other count, since the lines below index up to entry 6.
    ASSERT_EQ(record->modeCount, 12u);
    // R5G6B5 (23) before X8R8G8B8 (22); widths rising within a format.
    EXPECT_EQ(record->modes[0].format, D3DFMT_R5G6B5);
    EXPECT_EQ(record->modes[6].format, D3DFMT_X8R8G8B8);
    // Equal widths are allowed, because modes of one width can differ in height.
    for (uint32_t i = 1; i < 6; ++i) EXPECT_LE(record->modes[i - 1].width, record->modes[i].width);
    // The software device offers a pure device, which the confirmation refuses: hardware it is.
    EXPECT_EQ(record->modes[0].behaviour, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

TEST_F(DeviceObjectTest, TooFewStreamsAreRefusedUnlessVertexShadersAreOld) {
    // The limit stays at 4 for the whole test. The second half changes only the vertex shader
    // version, so that alone turns the refusal into an acceptance.
    D3D9SIM_config().adapters[0].halCaps.MaxStreams = 4;
    EXPECT_EQ(enumerate(D3DFMT_UNKNOWN, D3DFMT_D24S8), LMD3D_NO_ADAPTER);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0],
              "LM ENGINE: This application requires functionality that is\nnot available on your Direct3D "
              "hardware\naccelerator.");
    LMD3D_cleanup();
    LMD3D_destroyDeviceObject();

    D3D9SIM_config().adapters[0].halCaps.VertexShaderVersion = D3DVS_VERSION(1, 0);
    ASSERT_EQ(enumerate(D3DFMT_UNKNOWN, D3DFMT_D24S8), S_OK);
    // The device accepted with few streams has its vertices processed in software.
    EXPECT_EQ(LMD3D_getChosenDevice()->vertexProcessing, static_cast<uint32_t>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
}

TEST_F(DeviceObjectTest, WithoutHardwareTheFirstFittingBoxIsShown) {
    // Only the reference device is left. It does not count as hardware, so the enumeration fails
    // with the box about missing acceleration and not the one about missing functionality.
    D3D9SIM_config().adapters[0].hasHal = false;
    D3D9SIM_config().adapters[0].hasRef = true;
    EXPECT_EQ(enumerate(D3DFMT_UNKNOWN, D3DFMT_D24S8), E_FAIL);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0], "LM ENGINE: No hardware-accelerated Direct3D devices\nwere found.");
    // -1 means that no adapter was chosen; 0 would be the first adapter.
    EXPECT_EQ(LMD3D_getDeviceObject()->chosenAdapter, -1);
    // The open refuses too rather than going on without an adapter.
    shownBoxes().clear();
    setMode(320, 240, 32, false);
    EXPECT_LT(LMD3D_open(), 0);
    EXPECT_EQ(LM_getDevice(), nullptr);
}

// No adapter format keeps a depth-stencil format, refused by the format check or by the match
// with the adapter format: the engine does not open, and the user is told once, though the start
// enumerates for its mode lists before the open enumerates again.
TEST_F(DeviceObjectTest, RefusedDepthFormatsAreToldInOneBox) {
    // Both passes must end in the same single box. The first removes D24S8 from the known depth
    // formats; the second keeps the depth formats but leaves no render-target or display format to
    // pair them with.
    for (bool byMatch : {false, true}) {
        SCOPED_TRACE(byMatch ? "refused by the match" : "refused by the format check");
        D3D9SIM_resetConfig();
        D3D9SIM_Adapter& adapter = D3D9SIM_config().adapters[0];
        if (byMatch) {
            // The device knows the depth formats but pairs them with no adapter format.
            adapter.renderTargetFormats.clear();
            adapter.displayFormats.clear();
        } else {
            adapter.depthFormats = {D3DFMT_D16};  // not the D24S8 a 32-bit mode asks for
        }
        // The box of the first pass would otherwise still be in the list when the second is
        // compared.
        shownBoxes().clear();
        EXPECT_EQ(LMLIB_open(), 0);
        // Comparing the whole list checks the text and also that no second box appeared.
        EXPECT_EQ(shownBoxes(), (std::vector<std::string>{
                                    "LM ENGINE: This application requires functionality that is\nnot available on "
                                    "your Direct3D hardware\naccelerator."}));
        EXPECT_EQ(LM_getDevice(), nullptr);
    }
}

TEST_F(DeviceObjectTest, TheAdapterTableIsBounded) {
    // This is a copy and not a reference, because push_back can move the vector's storage while
    // the loop is still reading from it.
    const D3D9SIM_Adapter first = D3D9SIM_config().adapters[0];
    // One adapter plus 11 copies makes 12. The record count must stop at LMD3D_MAX_ADAPTERS, and
    // among equal adapters the first is chosen.
    for (int i = 0; i < 11; ++i) D3D9SIM_config().adapters.push_back(first);
    ASSERT_EQ(enumerate(D3DFMT_UNKNOWN, D3DFMT_D24S8), S_OK);
    EXPECT_EQ(LMD3D_getDeviceObject()->adapterCount, static_cast<uint32_t>(LMD3D_MAX_ADAPTERS));
    EXPECT_EQ(LMD3D_getDeviceObject()->chosenAdapter, 0);
}

TEST_F(DeviceObjectTest, OldDriversGetOneWarningAndTheOpenGoesOn) {
    struct Case {
        UINT vendor;
        DWORD low;
        int expected;
    };
    // The low part packs two 16-bit numbers: 0x000A11AA is 10 and 4522, which is one too old,
    // while 0x000A11AB is 10 and 4523 and passes. The last row passes even with 0, so the limit
    // depends on the vendor.
    const Case cases[] = {{0x10DE, 0x000A11AA, 0}, {0x10DE, 0x000A11AB, 1}, {0x1002, 0x000A18D7, 0}, {0x8086, 0, 1}};
    for (const Case& c : cases) {
        D3D9SIM_config().adapters[0].identifier.VendorId = c.vendor;
        // The high part is the same in every row, so only the vendor and the low part decide.
        D3D9SIM_config().adapters[0].identifier.DriverVersion.u.HighPart = 0x0006000E;
        D3D9SIM_config().adapters[0].identifier.DriverVersion.u.LowPart = c.low;
        shownBoxes().clear();
        LMD3D_createDeviceObject();
        LMD3D_createDirect3D(nullptr);
        // 0 reports an old driver and goes with exactly one box; 1 reports an acceptable one and
        // shows none.
        EXPECT_EQ(LMD3D_checkDriverVersion(), c.expected) << c.vendor;
        EXPECT_EQ(shownBoxes().size(), c.expected ? 0u : 1u) << c.vendor;
        if (!c.expected) {
            // Searching backwards from position 0 can only match at the start, so this tests the
            // beginning of the text and leaves the rest open.
            EXPECT_EQ(shownBoxes()[0].rfind("Warning: WARNING: You are running with old", 0), 0u);
        }
        LMD3D_cleanup();
        LMD3D_destroyDeviceObject();
    }
}

// The request survives only as the alpha form of the display format: A8R8G8B8 on X8R8G8B8. In the
// other two pairs, where request and display differ in more than alpha, the display format wins.
TEST_F(DeviceObjectTest, AnAlphaBackBufferIsKeptOnAnX8R8G8B8Desktop) {
    LMD3D_Globals* g = LMD3D_getGlobals();
    g->firstRequestSeen = 0;
    g->backBufferRequest = D3DFMT_A8R8G8B8;
    LMD3D_setBackBufferFormat(D3DFMT_X8R8G8B8);
    EXPECT_EQ(g->present.BackBufferFormat, D3DFMT_A8R8G8B8);
    LMD3D_setBackBufferFormat(D3DFMT_R5G6B5);
    EXPECT_EQ(g->present.BackBufferFormat, D3DFMT_R5G6B5);
    g->firstRequestSeen = 0;
    g->backBufferRequest = D3DFMT_R5G6B5;
    LMD3D_setBackBufferFormat(D3DFMT_X8R8G8B8);
    EXPECT_EQ(g->present.BackBufferFormat, D3DFMT_X8R8G8B8);
}

TEST_F(DeviceObjectTest, TheOperationAfterTheDisplayFormatInitialisesTheOpenedDevice) {
    EXPECT_EQ(LMD3D_callDeviceExtra(), -1) << "no device chosen yet";
    ASSERT_EQ(LMLIB_open(), 1);
    // 0.8 differs from the 0.5 expected below, so the check proves that the operation itself put
    // gamma back.
    LMD3D_setGamma(0.8f);
    EXPECT_EQ(LMD3D_callDeviceExtra(), 0);
    EXPECT_FLOAT_EQ(LMD3D_getGamma(), 0.5f);
    LMLIB_close();
}

TEST_F(DeviceObjectTest, ErrorBoxesNameTheResult) {
    LMD3D_showError("Failed to get the AdapterDisplayMode", D3DERR_NOTAVAILABLE);
    LMD3D_showError("Texture Blend Error", S_OK);
    ASSERT_EQ(shownBoxes().size(), 2u);
    EXPECT_EQ(shownBoxes()[0].rfind("LM ERROR: Failed to get the AdapterDisplayMode\n\nD3DERR_NOTAVAILABLE", 0), 0u)
        << shownBoxes()[0];
    // With S_OK no result name follows the message, so the whole text can be compared.
    EXPECT_EQ(shownBoxes()[1], "LM ERROR: Texture Blend Error");
}

TEST(LmD3DGamma, RampsAndFormatNames) {
    D3DGAMMARAMP ramp;
    // 0.5 is the neutral setting. Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535.
    LMD3D_buildGammaRamp(0.5f, &ramp);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ramp.red[i], i * 257);
    // Full gamma raises every entry by 128 and caps it at 255: entry 126 gives 254, and from 127
    // on the ramp is flat.
    LMD3D_buildGammaRamp(1.0f, &ramp);
    EXPECT_EQ(ramp.green[0], 128 * 257);
    EXPECT_EQ(ramp.green[126], 254 * 257);
    for (int i = 127; i < 256; ++i) EXPECT_EQ(ramp.blue[i], 255 * 257);
    // Zero gamma lowers every entry by 128 and stops at 0, so entry 200 gives 72.
    LMD3D_buildGammaRamp(0.0f, &ramp);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(ramp.red[i], 0);
    EXPECT_EQ(ramp.red[200], 72 * 257);
    EXPECT_STREQ(LMD3D_formatName(D3DFMT_D24S8), "D3DFMT_D24S8");
    EXPECT_STREQ(LMD3D_formatName(D3DFMT_DXT5), "D3DFMT_DXT5");
    EXPECT_STREQ(LMD3D_formatName(D3DFMT_INDEX32), "D3DFMT_INDEX32");
    // A value outside the known formats still gets a printable name and not a null pointer.
    EXPECT_STREQ(LMD3D_formatName(static_cast<D3DFORMAT>(12345)), "D3DFMT_UNKNOWN");
}

}  // namespace
