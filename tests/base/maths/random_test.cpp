#include "base/maths/random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void resetToInitialState() {
    RAND_setState(RAND_INITIAL_Z, RAND_INITIAL_JSR, RAND_INITIAL_W, RAND_INITIAL_JCONG, RAND_INITIAL_WORD5,
                  RAND_INITIAL_WORD6);
}

std::vector<uint32_t> drawNext(int n) {
    std::vector<uint32_t> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(RAND_next());
    }
    return values;
}

}  // namespace

TEST(Random, StartsWithTheKnownSequence) {
    // A fresh process starts in the initial state: the first draws run in a new run of this
    // binary, not a fork of this process, which would carry what earlier tests drew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<uint32_t> first = drawNext(3);
            for (uint32_t value : first) std::fprintf(stderr, "%u ", value);
            std::exit(first == std::vector<uint32_t>{769445856u, 742012328u, 2121196314u} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Resetting gives the initial state back.
    drawNext(5);
    resetToInitialState();
    EXPECT_EQ(drawNext(2), (std::vector<uint32_t>{769445856u, 742012328u}));
}

TEST(Random, SetStateTakesJsrSecondAndWThird) {
    // The initial words with jsr and w passed the other way round.
    RAND_setState(RAND_INITIAL_Z, RAND_INITIAL_W, RAND_INITIAL_JSR, RAND_INITIAL_JCONG, 0, 0);
    EXPECT_EQ(RAND_next(), 4182884000u);
}

TEST(Random, SeedDerivesTheWholeStateAndReproducesItsSequence) {
    RAND_seed(20040817);
    const std::vector<uint32_t> first = drawNext(50);
    EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + 3),
              (std::vector<uint32_t>{2546995224u, 702654097u, 3105520528u}));
    drawNext(7);
    RAND_seed(20040817);
    EXPECT_EQ(drawNext(50), first);
    RAND_seed(20040818);
    EXPECT_NE(drawNext(50), first);
}

TEST(Random, SeedZeroLeavesOnlyTheCongruentialPart) {
    RAND_seed(0);
    // z, w and jsr stay 0, so each value is the next 69069 x + 1234567 from 0.
    EXPECT_EQ(drawNext(4), (std::vector<uint32_t>{1234567u, 3667164066u, 249762113u, 2231956628u}));
}

TEST(Random, TheUnitFractionIsTheNextValueOverTwoToTheThirtyTwo) {
    RAND_seed(20040817);
    // The seed's first value, 2546995224, over 2^32.
    EXPECT_FLOAT_EQ(RAND_nextUnit(), 0.59301854f);
    for (int i = 0; i < 200; ++i) {
        const float u = RAND_nextUnit();
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
    }
}

TEST(Random, AGeneratorOfItsOwnRepeatsTheSeededSequenceAndLeavesTheProgramsAlone) {
    RAND_seed(20040817);
    const std::vector<uint32_t> seeded = drawNext(20);
    RAND_seed(77);
    const std::vector<uint32_t> program = drawNext(10);

    RAND_seed(77);
    RAND_GENERATOR own = RAND_makeGenerator(20040817);
    std::vector<uint32_t> fromOwn;
    for (int i = 0; i < 20; ++i) {
        fromOwn.push_back(RAND_nextFrom(&own));
        if (i % 2 == 0) RAND_next();  // the program draws in between
    }
    EXPECT_EQ(fromOwn, seeded) << "the same seed, the same sequence";
    RAND_seed(77);
    for (int i = 0; i < 5; ++i) RAND_nextFrom(&own);
    EXPECT_EQ(drawNext(10), program) << "draws from another generator leave the program's sequence alone";
}
