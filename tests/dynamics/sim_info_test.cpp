// The solver parameter record and its settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/files/file_layer_fixture.h"
#include "dynamics/sim_info.h"
#include "lib/sim_settings_writer.h"

namespace {

// Settings files live in a fresh data tree per test.
class SimSettingsFile : public FileLayerTest {
protected:
    // Returns the name it was given, not a host path, because SIM_readInfo takes that name and
    // looks it up in the test's data tree.
    std::string writeSettings(const std::string& name, const std::string& text) const {
        writeHostFile(name, text);
        return name;
    }
};

// The last two checks read the global SimInfo, so they hold only while nothing earlier in the
// process has written to it.
TEST(SimInfo, InitialAndLevelLoadValues) {
    SIMINFO info;
    SIM_initialInfo(&info);
    EXPECT_FLOAT_EQ(info.timestep, 0.1f);
    EXPECT_FLOAT_EQ(info.max_linear_error_to_compensate, -1.0f);
    EXPECT_FLOAT_EQ(info.max_NO_iterations_coeffecient, 6.0f);
    EXPECT_EQ(info.use_contact_pairs, 1);
    EXPECT_EQ(info.fast_limits, 0);
    // Cleared between the two calls, so a level load that switched this gate on would fail the
    // check below.
    info.do_collision_resolution_for_universals = 0;
    SIM_levelLoadInfo(&info);
    EXPECT_FLOAT_EQ(info.timestep, 0.01f);
    EXPECT_FLOAT_EQ(info.projection_timestep_multiplier, 1.4f);
    EXPECT_FLOAT_EQ(info.contacts_relaxation_timestep_multiplier, 5.0f);
    EXPECT_FLOAT_EQ(info.angular_tolerance, 0.01f);
    EXPECT_FLOAT_EQ(info.max_NO_iterations_coeffecient, 8.0f);
    EXPECT_EQ(info.implicit_force_to_constraint_error, 1);
    // The universal gates keep what they held.
    EXPECT_EQ(info.do_collision_resolution_for_universals, 0);
    // The live record starts with the initial values.
    EXPECT_FLOAT_EQ(SimInfo.timestep, 0.1f);
    EXPECT_FLOAT_EQ(SimInfo.pair_diagonal_scale, 1.1f);
}

TEST_F(SimSettingsFile, ReaderSkipsCommentsAndBlankLines) {
    tools::SimSettings settings;
    settings.timestep = 0.02;
    settings.fast_limits = 1;
    // The comment is indented and followed by an empty line, so the reader has to skip leading
    // blanks as well as both kinds of line before it meets the first key.
    const std::string path = writeSettings("sim_ok.txt", "  ; solver settings\n\n" + tools::simSettingsText(settings));
    SIMINFO_FILE file{};
    ASSERT_EQ(SIM_readInfo(path.c_str(), &file), 1);
    EXPECT_FLOAT_EQ(file.timestep, 0.02f);
    EXPECT_EQ(file.fast_limits, 1);
    // The test never sets this value. The record started zeroed, so 0.01 can only be the writer's
    // default carried through the file.
    EXPECT_FLOAT_EQ(file.contact_buffer_width, 0.01f);
}

TEST_F(SimSettingsFile, AMisspeltKeyStopsTheReader) {
    std::string text = tools::simSettingsText(tools::SimSettings{});
    const size_t at = text.find("penetration_tolerance");
    // If the writer stopped emitting this key, find would return npos and replace would throw
    // std::out_of_range, so the test cannot pass on an unaltered file.
    text.replace(at, std::string("penetration_tolerance").size(), "penetration_tol");
    const std::string path = writeSettings("sim_bad.txt", text);
    SIMINFO_FILE file{};
    // A marker value that the file does not hold. Fields ahead of the bad key are stored as they
    // are read, so timestep arrives, while this later one must still be 77 afterwards.
    file.angular_tolerance = 77.0f;
    EXPECT_EQ(SIM_readInfo(path.c_str(), &file), 0);
    EXPECT_FLOAT_EQ(file.timestep, 0.01f);
    EXPECT_FLOAT_EQ(file.projection_timestep_multiplier, 1.4f);
    EXPECT_FLOAT_EQ(file.angular_tolerance, 77.0f);

    // The converter leaves the record alone after a failed read.
    SIMINFO info;
    SIM_initialInfo(&info);
    const SIMINFO before = info;
    EXPECT_EQ(SIM_convertInfo(path.c_str(), &info), 0);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof(info)), 0);
}

TEST_F(SimSettingsFile, ConverterFillsWhatTheFileSets) {
    tools::SimSettings settings;
    settings.timestep = 0.02;
    settings.max_NO_iterations_coeffecient = 3.0;
    settings.do_shock_propogation = 1;
    settings.do_error_resolution_for_hinges = 0;
    settings.use_capsules = 0;
    const std::string path = writeSettings("sim_convert.txt", tools::simSettingsText(settings));
    SIMINFO info;
    SIM_initialInfo(&info);
    info.do_error_resolution_for_universals = 0;
    info.use_contact_pairs = 0;
    ASSERT_EQ(SIM_convertInfo(path.c_str(), &info), 1);
    EXPECT_FLOAT_EQ(info.timestep, 0.02f);
    // The file says 3, yet the record gets 8: the converter does not take this coefficient from
    // the file.
    EXPECT_FLOAT_EQ(info.max_NO_iterations_coeffecient, 8.0f);
    EXPECT_FLOAT_EQ(info.do_shock_propogation, 1.0f);
    EXPECT_EQ(info.do_error_resolution_for_hinges, 0);
    // It was 0 before the call, so the 1 comes from the conversion. The universal gate, also
    // zeroed beforehand, stays at 0.
    EXPECT_EQ(info.use_contact_pairs, 1);
    EXPECT_EQ(info.do_error_resolution_for_universals, 0);
}

using SimSettingsFileDeathTest = SimSettingsFile;

TEST_F(SimSettingsFileDeathTest, AMissingFileIsFatal) {
    SIMINFO_FILE file{};
    // The read runs in a child process, which must end with exit code 3 and print the message on
    // stderr.
    EXPECT_EXIT(SIM_readInfo("no_such_settings.txt", &file), testing::ExitedWithCode(3), "File does not exist");
}

}  // namespace
