// The test binaries' entry point: GoogleTest's own, except that death tests
// start a fresh process of the binary instead of forking this one. Many tests
// leave threads running (the software device's raster workers, a level
// loader), and a fork copies only the calling thread: a lock another thread
// held at that moment stays held in the child, which then hangs or crashes
// on its way to the death being tested. ctest runs the binaries the same way
// (GTEST_DEATH_TEST_STYLE), so a binary run by hand behaves as it does there.
// The environment variable or --gtest_death_test_style still choose otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
