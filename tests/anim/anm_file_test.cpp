// Animation images: what the parse accepts and refuses, key sampling, root deltas and events.
#include "anim_fixture.h"

#include "base/maths/quaternion.h"
#include "platform/little_endian.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

using AnimFileTest = AnimTest;

// Rotation of file bone `bone` at time t.
QUAT rotationAt(ANM_FILECONTROLLER* file, int bone, float t, uint32_t flags = 0) {
    // Zeros make a failed evaluation show up in the comparison too, since their dot product with
    // any rotation is 0.
    float out[4] = {0, 0, 0, 0};
    EXPECT_EQ(ANM_evaluateTrack(ANM_findTrack(file, ANM_TRACK_ROTATION), bone, nullptr, nullptr, t, t, flags, out), 1);
    return quatOf(out);
}

// Checks what the parse builds from a full image: the tracks in a fixed order, the parent chain
// -1, 0, 1 and the two bone maps.
TEST_F(AnimFileTest, ChunkedImageGivesItsTracksParentsAndBoneMaps) {
    tools::AniDescription d = chainAni(3, 90.0f);
    d.bones[2].skeletonBone = 7;
    // Scale keys on one bone are enough to give the file a scale track.
    d.bones[1].scales = {vecKey(0.0f, 2.0f, 2.0f, 2.0f)};
    d.events = {{5.0f, 0x10}};
    // A wider alignment and extra padding move the chunks, and the parse still has to find them.
    d.alignment = 32;
    d.padding = 5;
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->boneCount, 3);
    EXPECT_FLOAT_EQ(file->length, 30.0f);
    EXPECT_EQ(file->flags, ANM_FILE_ROTATION | ANM_FILE_POSITION | ANM_FILE_SCALE | ANM_FILE_EVENTS);
    ASSERT_EQ(file->trackCount, 4);
    const int expectedTypes[] = {ANM_TRACK_ROTATION, ANM_TRACK_POSITION, ANM_TRACK_SCALE, ANM_TRACK_EVENTS};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ANM_getTrackType(file, i), expectedTypes[i]);
    // Index 4 is one past the last track, and the call answers 4.
    EXPECT_EQ(ANM_getTrackType(file, 4), 4);
    EXPECT_EQ(ANM_getFileParent(file, 0), -1);
    EXPECT_EQ(ANM_getFileParent(file, 2), 1);
    EXPECT_EQ(ANM_findFirstChild(file, 0), 1);
    EXPECT_EQ(ANM_hasNoChild(file, 2), 1);
    ASSERT_NE(file->fileToSkeleton, nullptr);
    // The maps are each other's inverse: file bone 2 drives skeleton bone 7, so 7 leads back to 2,
    // while skeleton bone 2 has no file bone and reads -1.
    EXPECT_EQ(file->fileToSkeleton[2], 7);
    EXPECT_EQ(file->skeletonToFile[7], 2);
    EXPECT_EQ(file->skeletonToFile[2], -1);
    // Time 15 is halfway between the keys at 0 and 30, so 90 degrees gives 45.
    expectSameRotation(rotationAt(file, 1, 15.0f), quatOf(rotKey(0, 45.0f).q));
}

TEST_F(AnimFileTest, OptionalChunksMayBeLeftOut) {
    tools::AniDescription d = chainAni(2, 90.0f);
    d.boneMap = false;
    // Positions have to stay: an image without its position chunks is refused.
    d.positions = true;
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    // Without a map chunk both pointers are null, not an identity table, so code that uses them
    // must test for null first.
    EXPECT_EQ(file->fileToSkeleton, nullptr);
    EXPECT_EQ(file->skeletonToFile, nullptr);
    EXPECT_EQ(ANM_findTrack(file, ANM_TRACK_SCALE), nullptr);
    // An event offset and count of 0 give no event track.
    EXPECT_EQ(ANM_findTrack(file, ANM_TRACK_EVENTS), nullptr);
}

TEST_F(AnimFileTest, VersionAbove400IsRefused) {
    tools::AniDescription d = chainAni(1, 10.0f);
    // 400 itself is still accepted; the limit is inclusive.
    d.version = 400;
    EXPECT_NE(load(d), nullptr);
    d.version = 401;
    EXPECT_EQ(load(d), nullptr);
}

TEST_F(AnimFileTest, BadImagesAreRefused) {
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer.
        void (*spoil)(tools::AniDescription*);
    } cases[] = {
        {"no END! chunk", [](tools::AniDescription* d) { d->end = false; }},
        {"alignment 0", [](tools::AniDescription* d) { d->alignment = 0; }},
        {"alignment 12", [](tools::AniDescription* d) { d->alignment = 12; }},
        {"no position chunks", [](tools::AniDescription* d) { d->positions = false; }},
        {"infinite length", [](tools::AniDescription* d) { d->length = std::numeric_limits<float>::infinity(); }},
        {"NaN key time", [](tools::AniDescription* d) { d->bones[0].rotations[1].time = std::nanf(""); }},
        {"NaN event time",
         [](tools::AniDescription* d) {
             d->events = {{std::nanf(""), 1}};
         }},
    };
    for (const Case& c : cases) {
        // Every case spoils a single thing in a fresh description that loads when left alone, so
        // the refusal can be put down to that change. The alignments 0 and 12 are not powers of
        // two.
        tools::AniDescription d = chainAni(2, 90.0f);
        c.spoil(&d);
        EXPECT_EQ(load(d), nullptr) << c.what;
    }
    // No image at all is answered with null as well.
    EXPECT_EQ(ANM_createFileController(nullptr, 0), nullptr);
}

// Field-level damage that the writer cannot express: counts and offsets pointing past the image.
TEST_F(AnimFileTest, CountsAndOffsetsPastTheImageAreRefused) {
    tools::AniDescription d = chainAni(2, 90.0f);
    d.events = {{1.0f, 1}};
    // The undamaged image stays constant; each case below patches a copy of it.
    const std::vector<uint8_t> good = tools::writeAni(d);
    // Returns the position just after the first match's tag and the 4 bytes that follow it, where
    // the chunk's contents begin. That is why `- 4` reaches the size field and `- 8` the tag
    // itself.
    const auto findTag = [&good](const char* tag) {
        // Adding 4 to i, instead of subtracting it from the size, avoids unsigned wraparound and
        // keeps the 4-byte compare inside the image.
        for (size_t i = 0; i + 4 <= good.size(); ++i) {
            if (std::memcmp(good.data() + i, tag, 4) == 0) return i + 8;
        }
        // A match gives at least 8, so 0 can't be mistaken for one.
        return size_t{0};
    };
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"bone count far above the tables", findTag("ANIM"), 60},
        {"bone count above the limit", findTag("ANIM"), 1000},
        {"event count past the image", findTag("ANIM") + 28, 100000},
        {"event offset past the image", findTag("ANIM") + 24, 0x7FFFFFF0},
        {"rotation key count past QATA", findTag("QATC"), 0x7FFF},
        {"position key count past POSD", findTag("POSC"), 0x7FFF},
        {"BMAP length past its chunk", findTag("BMAP"), 4000},
        {"QATA size past the image", findTag("QATA") - 4, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        ASSERT_GT(c.offset, 8u) << c.what;
        // Overwrites one 32-bit field in place; the image keeps its size, so only the count or
        // offset is wrong.
        LE_putU32(image.data() + c.offset, c.value);
        EXPECT_EQ(ANM_createFileController(image.data(), static_cast<uint32_t>(image.size())), nullptr) << c.what;
    }
    // Every cut that loses the END! chunk is refused.
    const size_t endChunk = findTag("END!") - 8;
    // The sizes run from 0 up to one byte short of the END! chunk's 8-byte header, so a partly
    // present header is refused too.
    for (size_t size = 0; size < endChunk + 8; ++size) {
        // Each cut is a buffer of its own with exactly `size` bytes, not the whole image with a
        // smaller size passed in.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(ANM_createFileController(cut.data(), static_cast<uint32_t>(cut.size())), nullptr) << size;
    }
}

// A skeleton has at most 20 bones, so 19 is the last valid target; 20 and 127 become -1 and the
// rest of the file still loads.
TEST_F(AnimFileTest, BoneMapEntriesOutsideTheSkeletonReadAsNone) {
    tools::AniDescription d = chainAni(3, 90.0f);
    d.bones[0].skeletonBone = 20;
    d.bones[1].skeletonBone = 127;
    d.bones[2].skeletonBone = 19;
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileToSkeleton[0], -1);
    EXPECT_EQ(file->fileToSkeleton[1], -1);
    EXPECT_EQ(file->fileToSkeleton[2], 19);
}

TEST_F(AnimFileTest, TheImageIsNotWrittenAndASecondParseFindsTheSame) {
    tools::AniDescription d = chainAni(2, 90.0f);
    d.events = {{2.0f, 0x1}, {20.0f, 0x2}};
    const std::vector<uint8_t> image = tools::writeAni(d);
    std::vector<uint8_t> copy = image;
    // Both controllers are made from the same bytes, so a parse that changed offsets in place
    // would spoil the second one and the comparison with `image`.
    ANM_FILECONTROLLER* first = ANM_createFileController(copy.data(), static_cast<uint32_t>(copy.size()));
    ANM_FILECONTROLLER* second = ANM_createFileController(copy.data(), static_cast<uint32_t>(copy.size()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(copy, image);
    for (ANM_FILECONTROLLER* file : {first, second}) {
        // The window from 0 to 25 takes in the events at 2 and 20: 0x1 | 0x2 = 0x3.
        EXPECT_EQ(ANM_queryEvents(ANM_findTrack(file, ANM_TRACK_EVENTS), 0.0f, 25.0f), 0x3u);
    }
    EXPECT_EQ(ANM_freeFileController(first), 1);
    EXPECT_EQ(ANM_freeFileController(second), 1);
    int notAnItem = 0;
    // An address that is not one of the library's controllers is answered with 0.
    EXPECT_EQ(ANM_freeFileController(reinterpret_cast<ANM_FILECONTROLLER*>(&notAnItem)), 0);
}

// Key sampling of one bone with keys at 10 (x = 1) and 20 (x = 3) in an animation of length 30.
TEST_F(AnimFileTest, KeySamplingFollowsLoopAndHold) {
    tools::AniDescription d = chainAni(1, 0.0f);
    d.bones[0].positions = {vecKey(10.0f, 1.0f, 0, 0), vecKey(20.0f, 3.0f, 0, 0)};
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    const ANM_TRACK* track = ANM_findTrack(file, ANM_TRACK_POSITION);
    struct Case {
        float t;
        bool loop;
        float x;
    } cases[] = {
        {10.0f, false, 1.0f}, {15.0f, false, 2.0f},
        {20.0f, false, 3.0f}, {5.0f, false, 1.0f},  // before the first key: the first key
        {25.0f, false, 3.0f},                       // after the last: held
        {25.0f, true, 2.5f},                        // from the last key across the loop end: 20 -> 40 (= 10)
        {5.0f, true, 1.5f},                         // before the first key with loop: t + 30 between 20 and 40
        {0.0f, true, 2.0f},
    };
    // With loop, the span from the last key to the first is 10 + 30 - 20 = 20 frames long. Time 25
    // is a quarter into it: 3 - 2 * 0.25 = 2.5. Time 5 counts as 35, three quarters: 1.5. Time 0
    // counts as 30, half: 2.
    for (const Case& c : cases) {
        float out[4];
        // The value 1 in the flags argument asks for looping.
        ASSERT_EQ(ANM_evaluateTrack(track, 0, nullptr, nullptr, c.t, c.t, c.loop ? 1u : 0u, out), 1);
        EXPECT_NEAR(out[0], c.x, 1e-5f) << "t " << c.t << " loop " << c.loop;
    }
}

TEST_F(AnimFileTest, OneKeyNoKeysAndEqualTimes) {
    tools::AniDescription d = chainAni(3, 0.0f);
    d.bones[0].positions = {vecKey(4.0f, 7.0f, 8.0f, 9.0f)};
    // The bone stays in the file but has no position keys.
    d.bones[1].positions.clear();
    d.bones[2].positions = {vecKey(5.0f, 1.0f, 0, 0), vecKey(5.0f, 2.0f, 0, 0), vecKey(9.0f, 3.0f, 0, 0)};
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    const ANM_TRACK* track = ANM_findTrack(file, ANM_TRACK_POSITION);
    float out[4];
    // A single key holds before, at and after its own time, even with the loop flag set.
    for (float t : {0.0f, 4.0f, 29.0f}) {
        ASSERT_EQ(ANM_evaluateTrack(track, 0, nullptr, nullptr, t, t, 1, out), 1);
        EXPECT_EQ(out[1], 8.0f);
    }
    // A bone without keys gives 0, so the return value has to be checked before `out` is used.
    EXPECT_EQ(ANM_evaluateTrack(track, 1, nullptr, nullptr, 3.0f, 3.0f, 0, out), 0);
    // Keys 0 and 1 share time 5: before them the span between them is 0 and the earlier key holds;
    // at 5 the search lands on the later one, which leads on to key 2.
    ASSERT_EQ(ANM_evaluateTrack(track, 2, nullptr, nullptr, 4.0f, 4.0f, 0, out), 1);
    EXPECT_EQ(out[0], 1.0f);
    ASSERT_EQ(ANM_evaluateTrack(track, 2, nullptr, nullptr, 7.0f, 7.0f, 0, out), 1);
    // Time 7 is halfway from the later key at 5 (x 2) to the one at 9 (x 3).
    EXPECT_FLOAT_EQ(out[0], 2.5f);
    // The file has three bones; an index past them gives 0 as well.
    EXPECT_EQ(ANM_evaluateTrack(track, 5, nullptr, nullptr, 3.0f, 3.0f, 0, out), 0);
}

TEST_F(AnimFileTest, OldLayoutsSlerpBetweenFramesAndHoldAtTheEnd) {
    for (tools::AniLayout layout : {tools::AniLayout::Old8, tools::AniLayout::Old16}) {
        tools::AniDescription d;
        d.layout = layout;
        tools::AniBone bone;
        // One rotation per frame, at 0, 30, 60 and 90 degrees about x.
        for (int f = 0; f < 4; ++f) bone.rotations.push_back(rotKey(static_cast<float>(f), 30.0f * f, 0));
        bone.positions = {vecKey(0.0f, 0, 0, 0), vecKey(2.0f, 0, 4.0f, 0)};
        d.bones = {bone};
        d.events = {{1.0f, 0x4}};
        ANM_FILECONTROLLER* file = load(d);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ((file->flags & ANM_FILE_OLD_8BIT) != 0, layout == tools::AniLayout::Old8);
        // The mask leaves the track bits and drops the layout flag; there is no scale track.
        EXPECT_EQ(file->flags & 0xF, ANM_FILE_ROTATION | ANM_FILE_POSITION | ANM_FILE_EVENTS);
        // The length comes out as the number of rotation frames, 4.
        EXPECT_FLOAT_EQ(file->length, 4.0f);
        // Rotations from the 8-bit layout come back less exact, so they get a wider tolerance.
        const float tolerance = layout == tools::AniLayout::Old8 ? 2e-3f : 1e-5f;
        expectSameRotation(rotationAt(file, 0, 2.5f), quatOf(rotKey(0, 75.0f, 0).q), tolerance);
        // Past the last frame the pose is held at 90 degrees. With the loop flag, 3.5 lies halfway
        // from frame 3 back to frame 0: 45 degrees.
        expectSameRotation(rotationAt(file, 0, 3.5f), quatOf(rotKey(0, 90.0f, 0).q), tolerance);
        expectSameRotation(rotationAt(file, 0, 3.5f, 1), quatOf(rotKey(0, 45.0f, 0).q), tolerance);
        // The root position keys belong to the parentless bone.
        float out[4];
        ASSERT_EQ(ANM_evaluateTrack(ANM_findTrack(file, ANM_TRACK_POSITION), 0, nullptr, nullptr, 1.0f, 1.0f, 0, out),
                  1);
        EXPECT_FLOAT_EQ(out[1], 2.0f);
        // The event at 1 sits on the end of the window, which counts.
        EXPECT_EQ(ANM_queryEvents(ANM_findTrack(file, ANM_TRACK_EVENTS), 0.0f, 1.0f), 0x4u);
    }
}

// A window leaves out its start and includes its end, so consecutive steps that share a boundary
// report an event there once, neither twice nor not at all.
TEST_F(AnimFileTest, EventWindowsIncludeTheirEndAndWrapAtTheLoop) {
    tools::AniDescription d = chainAni(1, 0.0f);
    d.events = {{5.0f, 0x1}, {10.0f, 0x2}, {20.0f, 0x4}};
    ANM_FILECONTROLLER* file = load(d);
    ASSERT_NE(file, nullptr);
    const ANM_TRACK* events = ANM_findTrack(file, ANM_TRACK_EVENTS);
    struct Case {
        float from, to;
        uint32_t bits;
    } cases[] = {
        {5.0f, 10.0f, 0x2},  // at from: not reported; at to: reported
        {4.0f, 5.0f, 0x1},   {1.0f, 3.0f, 0x0},  {21.0f, 25.0f, 0x0},
        {6.0f, 25.0f, 0x6},  {15.0f, 7.0f, 0x5},  // wrapped: after 15 to the end, then up to 7
        {25.0f, 10.0f, 0x3}, {20.0f, 5.0f, 0x1},
    };
    // An end below the start means the loop was crossed. From 15 to 7 the event at 20 (0x4) and
    // the one at 5 (0x1) give 0x5; from 20 to 5 the event at 20 is the excluded start, which
    // leaves 0x1.
    for (const Case& c : cases) {
        EXPECT_EQ(ANM_queryEvents(events, c.from, c.to), c.bits) << c.from << " -> " << c.to;
    }
}

}  // namespace
