// The test binaries' entry point: GoogleTest's own, except that death tests
// start a fresh process of the binary instead of forking this one. Many tests
// leave threads running (the software device's raster workers, a level
// loader), and a fork copies only the calling thread: a lock another thread
// held at that moment stays held in the child, which then hangs or crashes
// on its way to the death being tested. ctest runs the binaries the same way
// (GTEST_DEATH_TEST_STYLE), so a binary run by hand behaves as it does there.
// The environment variable or --gtest_death_test_style still choose otherwise.
//
// A run whose tests were all skipped, and none failed, exits with
// TEST_MAIN_ALL_SKIPPED: ctest reads that code as skipped (SKIP_RETURN_CODE).
// Matching "[  SKIPPED ]" in the output instead would call a whole process
// skipped, and hide its failures, as soon as one of its tests skips.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
constexpr int TEST_MAIN_ALL_SKIPPED = 77;
}

int main(int argc, char** argv) {
    if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return TEST_MAIN_ALL_SKIPPED;
    return status;
}
