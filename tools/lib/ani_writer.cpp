#include "ani_writer.h"

#include "byte_writer.h"
#include "description_text.h"

#include <cmath>
#include <functional>

namespace tools {

namespace {

constexpr int OLD_BONE_SLOTS = 20;

size_t beginChunk(ByteWriter& out, const char* tag) {
    out.text(std::string_view(tag, 4));
    out.u32(0);
    return out.size();
}

void endChunk(ByteWriter& out, size_t dataStart, const AniDescription& d) {
    out.zeros(d.padding);
    out.patchU32(dataStart - 4, static_cast<uint32_t>(out.size() - dataStart));
    out.alignTo(d.alignment);
}

int32_t skeletonBoneOf(const AniDescription& d, size_t i) {
    return d.bones[i].skeletonBone >= 0 ? d.bones[i].skeletonBone : static_cast<int32_t>(i);
}

void writeVectorChunks(ByteWriter& out, const AniDescription& d, const char* countTag, const char* dataTag,
                       std::vector<AniVectorKey> AniBone::*keys) {
    size_t at = beginChunk(out, countTag);
    for (const AniBone& bone : d.bones) out.u16(static_cast<uint16_t>((bone.*keys).size()));
    endChunk(out, at, d);
    at = beginChunk(out, dataTag);
    out.zeros(4 * d.bones.size());
    for (const AniBone& bone : d.bones) {
        for (const AniVectorKey& key : bone.*keys) {
            out.f32(key.time);
            for (float v : key.v) out.f32(v);
        }
    }
    endChunk(out, at, d);
}

std::vector<uint8_t> writeChunked(const AniDescription& d) {
    ByteWriter out;
    size_t at = beginChunk(out, "VERS");
    out.u32(d.version);
    out.u32(d.alignment);
    endChunk(out, at, d);

    // The event table sits in a chunk the reader does not know; ANIM names it by its offset.
    size_t eventOffset = 0;
    if (!d.events.empty()) {
        at = beginChunk(out, "EVNT");
        eventOffset = out.size();
        for (const AniEvent& e : d.events) {
            out.f32(e.time);
            out.u32(e.bits);
        }
        endChunk(out, at, d);
    }

    at = beginChunk(out, "ANIM");
    for (uint32_t word = 0; word < 29; ++word) {
        if (word == 0)
            out.u32(static_cast<uint32_t>(d.bones.size()));
        else if (word == 1)
            out.f32(d.length);
        else if (word == 6)
            out.u32(static_cast<uint32_t>(eventOffset));
        else if (word == 7)
            out.u32(static_cast<uint32_t>(d.events.size()));
        else
            out.u32(0);
    }
    endChunk(out, at, d);

    at = beginChunk(out, "PRN2");
    for (const AniBone& bone : d.bones) out.i32(bone.parent);
    endChunk(out, at, d);

    if (d.hasRootOffset) {
        at = beginChunk(out, "ROOF");
        for (float v : d.rootOffset) out.f32(v);
        endChunk(out, at, d);
    }

    at = beginChunk(out, "QATC");
    for (const AniBone& bone : d.bones) out.u16(static_cast<uint16_t>(bone.rotations.size()));
    endChunk(out, at, d);
    at = beginChunk(out, "QATA");
    out.zeros(4 * d.bones.size());
    for (const AniBone& bone : d.bones) {
        for (const AniRotationKey& key : bone.rotations) {
            out.f32(key.time);
            out.u32(0);
        }
    }
    out.alignTo(16);
    for (const AniBone& bone : d.bones) {
        for (const AniRotationKey& key : bone.rotations) {
            for (float c : key.q) out.f32(c);
        }
    }
    endChunk(out, at, d);

    if (d.positions) writeVectorChunks(out, d, "POSC", "POSD", &AniBone::positions);
    bool anyScale = false;
    for (const AniBone& bone : d.bones) anyScale = anyScale || !bone.scales.empty();
    if (d.scales && anyScale) writeVectorChunks(out, d, "SCAC", "SCAD", &AniBone::scales);

    if (d.boneMap) {
        at = beginChunk(out, "BMAP");
        out.u32(static_cast<uint32_t>(d.bones.size()));
        out.u32(0);
        std::vector<int8_t> skeletonToFile(OLD_BONE_SLOTS, -1);
        for (size_t i = 0; i < d.bones.size(); ++i) {
            const int32_t b = skeletonBoneOf(d, i);
            out.u8(static_cast<uint8_t>(static_cast<int8_t>(b)));
            if (b >= 0 && b < OLD_BONE_SLOTS && skeletonToFile[b] < 0) skeletonToFile[b] = static_cast<int8_t>(i);
        }
        for (int8_t f : skeletonToFile) out.u8(static_cast<uint8_t>(f));
        endChunk(out, at, d);
    }
    if (d.end) {
        at = beginChunk(out, "END!");
        endChunk(out, at, d);
    }
    return out.take();
}

int16_t quantise(float c, float scale) {
    return static_cast<int16_t>(std::lround(c * scale));
}

std::vector<uint8_t> writeOld(const AniDescription& d) {
    const bool eightBit = d.layout == AniLayout::Old8;
    const size_t frames = d.bones.empty() ? 1 : d.bones[0].rotations.size();
    const size_t frameBytes = eightBit ? 4 : 8;
    const size_t rotationsEnd = 104 + d.bones.size() * frames * frameBytes;
    // The root keys are those of the bone without parent.
    const AniBone* rootBone = nullptr;
    for (const AniBone& bone : d.bones) {
        if (bone.parent < 0) {
            rootBone = &bone;
            break;
        }
    }
    const size_t rootKeys = rootBone ? rootBone->positions.size() : 0;
    const size_t eventsAt = rotationsEnd + 16 * rootKeys;

    ByteWriter out;
    out.text(eightBit ? "AN08" : "AN16");
    out.i32(static_cast<int32_t>(d.bones.size()));
    out.i32(static_cast<int32_t>(frames));
    out.u32(0);
    out.u32(rootKeys ? static_cast<uint32_t>(rotationsEnd) : 0);
    out.i32(static_cast<int32_t>(rootKeys));
    out.u32(d.events.empty() ? 0 : static_cast<uint32_t>(eventsAt));
    out.i32(static_cast<int32_t>(d.events.size()));
    for (float v : d.rootOffset) out.f32(v);
    std::vector<int8_t> fileToSkeleton(OLD_BONE_SLOTS, -1), skeletonToFile(OLD_BONE_SLOTS, -1),
        parents(OLD_BONE_SLOTS, -1);
    for (size_t i = 0; i < d.bones.size() && i < OLD_BONE_SLOTS; ++i) {
        const int32_t b = skeletonBoneOf(d, i);
        fileToSkeleton[i] = static_cast<int8_t>(b);
        if (b >= 0 && b < OLD_BONE_SLOTS && skeletonToFile[b] < 0) skeletonToFile[b] = static_cast<int8_t>(i);
        parents[i] = static_cast<int8_t>(d.bones[i].parent);
    }
    for (const auto* table : {&fileToSkeleton, &skeletonToFile, &parents}) {
        for (int8_t v : *table) out.u8(static_cast<uint8_t>(v));
    }
    for (const AniBone& bone : d.bones) {
        for (size_t f = 0; f < frames; ++f) {
            const float* q = f < bone.rotations.size() ? bone.rotations[f].q : nullptr;
            for (int c = 0; c < 4; ++c) {
                const float value = q ? q[c] : (c == 3 ? 1.0f : 0.0f);
                if (eightBit)
                    out.u8(static_cast<uint8_t>(static_cast<int8_t>(quantise(value, 127.0f))));
                else
                    out.u16(static_cast<uint16_t>(quantise(value, 32767.0f)));
            }
        }
    }
    if (rootBone) {
        for (const AniVectorKey& key : rootBone->positions) {
            out.f32(key.time);
            for (float v : key.v) out.f32(v);
        }
    }
    for (const AniEvent& e : d.events) {
        out.f32(e.time);
        out.u32(e.bits);
    }
    return out.take();
}

bool fail(std::string* what, const char* reason, const std::string& word) {
    *what = std::string(reason).append(word);
    return false;
}

bool needBone(const AniDescription& d, std::string* what) {
    if (d.bones.empty()) *what = "a key before the first bone line";
    return !d.bones.empty();
}

bool parseFloats(const std::vector<std::string>& words, size_t first, float* out, size_t count, std::string* what) {
    if (words.size() != first + count) {
        *what = std::string(words[0]).append(" takes ").append(std::to_string(count)).append(" numbers");
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!parseFloat(words[first + i], &out[i])) {
            *what = std::string(words[first + i]).append(" is not a number");
            return false;
        }
    }
    return true;
}

// A rotation key swinging an arm that hangs down its -z forward (towards +y, where the skeleton
// faces) by `degrees`. The skeleton turns a quaternion into its matrix for row vectors, and a
// row vector times that matrix turns the other way about the quaternion's axis: a forward swing
// about +x is the quaternion of the negative angle. Written with the positive angle, a raised arm
// points behind the body.
AniRotationKey armForwardKey(float time, float degrees) {
    const float half = -0.5f * degrees * 3.14159265f / 180.0f;
    return {time, {std::sin(half), 0.0f, 0.0f, std::cos(half)}};
}

}  // namespace

std::vector<uint8_t> writeAni(const AniDescription& description) {
    return description.layout == AniLayout::Chunked ? writeChunked(description) : writeOld(description);
}

bool parseAniDescription(const std::string& text, AniDescription* d, std::string* error) {
    *d = AniDescription{};
    const auto handle = [d](const std::vector<std::string>& words, std::string* what) {
        const std::string& key = words[0];
        float values[5];
        uint32_t number = 0;
        if (key == "layout" && words.size() == 2) {
            if (words[1] == "chunked")
                d->layout = AniLayout::Chunked;
            else if (words[1] == "an08")
                d->layout = AniLayout::Old8;
            else if (words[1] == "an16")
                d->layout = AniLayout::Old16;
            else
                return fail(what, "unknown layout ", words[1]);
            return true;
        }
        if ((key == "version" || key == "alignment" || key == "padding") && words.size() == 2 &&
            parseNumber(words[1], &number)) {
            (key == "version" ? d->version : key == "alignment" ? d->alignment : d->padding) = number;
            return true;
        }
        if (key == "length") return parseFloats(words, 1, &d->length, 1, what);
        if (key == "roof") {
            d->hasRootOffset = true;
            return parseFloats(words, 1, d->rootOffset, 3, what);
        }
        if (key == "bone" && (words.size() == 2 || words.size() == 3)) {
            AniBone bone;
            float numbers[2] = {-1.0f, -1.0f};
            if (!parseFloats(words, 1, numbers, words.size() - 1, what)) return false;
            bone.parent = static_cast<int32_t>(numbers[0]);
            bone.skeletonBone = static_cast<int32_t>(numbers[1]);
            d->bones.push_back(bone);
            return true;
        }
        if (key == "rot") {
            if (!needBone(*d, what) || !parseFloats(words, 1, values, 5, what)) return false;
            d->bones.back().rotations.push_back({values[0], {values[1], values[2], values[3], values[4]}});
            return true;
        }
        if (key == "pos" || key == "scale") {
            if (!needBone(*d, what) || !parseFloats(words, 1, values, 4, what)) return false;
            auto& keys = key == "pos" ? d->bones.back().positions : d->bones.back().scales;
            keys.push_back({values[0], {values[1], values[2], values[3]}});
            return true;
        }
        if (key == "event" && words.size() == 3 && parseFloat(words[1], &values[0]) && parseNumber(words[2], &number)) {
            d->events.push_back({values[0], number});
            return true;
        }
        if (key == "without" && words.size() == 2) {
            if (words[1] == "positions")
                d->positions = false;
            else if (words[1] == "scales")
                d->scales = false;
            else if (words[1] == "bmap")
                d->boneMap = false;
            else if (words[1] == "end")
                d->end = false;
            else
                return fail(what, "nothing of this name can be left out: ", words[1]);
            return true;
        }
        return fail(what, "cannot read this line: ", key);
    };
    return forEachDescriptionLine(text, handle, error);
}

AniDescription walkCycleAni(float strideX, float strideY) {
    // File bones: 0 the root on the ground (skeleton bone 0, which carries the walk's travel),
    // 1 pelvis, 2 spine, 3 chest, 4 neck, 5 head, 6-9 left arm, 10-13 right arm, 14-16 left leg,
    // 17-19 right leg, each driving the character skeleton's bone of the same part. The root is
    // the bone that root motion takes out of the pose, so it stands at the feet: the body's height
    // stays with the pelvis. Offsets are the bones' places under their parents, in metres; the
    // left side is -x.
    struct Layout {
        int32_t parent;
        int32_t skeletonBone;
        float offset[3];
        float swing;  // degrees about x over the cycle
        float phase;  // cycle fraction
    };
    static const Layout layout[20] = {
        {-1, 0, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},     {0, 2, {0.0f, 0.0f, 1.0f}, 3.0f, 0.0f},
        {1, 18, {0.0f, 0.0f, 0.1f}, 2.0f, 0.25f},    {2, 10, {0.0f, 0.0f, 0.3f}, 3.0f, 0.25f},
        {3, 19, {0.0f, 0.0f, 0.12f}, 2.0f, 0.5f},    {4, 1, {0.0f, 0.0f, 0.1f}, 3.0f, 0.5f},
        {3, 8, {-0.15f, 0.0f, 0.1f}, 5.0f, 0.0f},    {6, 3, {-0.15f, 0.0f, 0.0f}, 25.0f, 0.5f},
        {7, 5, {0.0f, 0.0f, -0.28f}, 15.0f, 0.5f},   {8, 6, {0.0f, 0.0f, -0.25f}, 5.0f, 0.5f},
        {3, 16, {0.15f, 0.0f, 0.1f}, 5.0f, 0.5f},    {10, 11, {0.15f, 0.0f, 0.0f}, 25.0f, 0.0f},
        {11, 13, {0.0f, 0.0f, -0.28f}, 15.0f, 0.0f}, {12, 14, {0.0f, 0.0f, -0.25f}, 5.0f, 0.0f},
        {1, 9, {-0.1f, 0.0f, -0.05f}, 30.0f, 0.0f},  {14, 7, {0.0f, 0.0f, -0.45f}, 35.0f, 0.2f},
        {15, 4, {0.0f, 0.0f, -0.45f}, 15.0f, 0.1f},  {1, 17, {0.1f, 0.0f, -0.05f}, 30.0f, 0.5f},
        {17, 15, {0.0f, 0.0f, -0.45f}, 35.0f, 0.7f}, {18, 12, {0.0f, 0.0f, -0.45f}, 15.0f, 0.6f},
    };
    constexpr float kLength = 30.0f;
    constexpr int kKeys = 6;  // every 5 frames, and a last key at the loop's end
    AniDescription d;
    d.length = kLength;
    d.hasRootOffset = true;
    d.rootOffset[0] = strideX;
    d.rootOffset[1] = strideY;
    for (const Layout& bone : layout) {
        AniBone b;
        b.parent = bone.parent;
        b.skeletonBone = bone.skeletonBone;
        for (int k = 0; k <= kKeys; ++k) {
            const float time = kLength * static_cast<float>(k) / kKeys;
            const float cycle = 2.0f * 3.14159265f * (static_cast<float>(k) / kKeys + bone.phase);
            const float half = 0.5f * bone.swing * 3.14159265f / 180.0f * std::sin(cycle);
            b.rotations.push_back({time, {std::sin(half), 0.0f, 0.0f, std::cos(half)}});
        }
        if (bone.parent < 0) {
            // The root moves forward through the cycle (the root offset carries it on at the loop).
            for (int k = 0; k <= kKeys; ++k) {
                const float u = static_cast<float>(k) / kKeys;
                b.positions.push_back({kLength * u, {strideX * u, strideY * u, 0.0f}});
            }
        } else if (bone.skeletonBone == 2) {
            // The pelvis bobs twice a cycle.
            for (int k = 0; k <= kKeys; ++k) {
                const float u = static_cast<float>(k) / kKeys;
                const float bob = 0.03f * std::cos(4.0f * 3.14159265f * u);
                b.positions.push_back({kLength * u, {bone.offset[0], bone.offset[1], bone.offset[2] + bob}});
            }
        } else {
            b.positions.push_back({0.0f, {bone.offset[0], bone.offset[1], bone.offset[2]}});
        }
        d.bones.push_back(b);
    }
    d.events = {{0.0f, 0x1}, {15.0f, 0x2}};
    return d;
}

AniDescription standAni() {
    // The walk's first frame bends one knee forward and the other back, a stride seen from the
    // side: the legs (file bones 14 to 19) are taken straight instead.
    constexpr size_t kFirstLegBone = 14;
    AniDescription d = walkCycleAni(0.0f, 0.0f);
    d.hasRootOffset = false;
    d.events.clear();
    for (size_t i = 0; i < d.bones.size(); ++i) {
        AniBone& bone = d.bones[i];
        bone.positions.resize(1);
        bone.rotations.resize(1);
        if (i >= kFirstLegBone) bone.rotations[0] = {0.0f, {0, 0, 0, 1}};
    }
    return d;
}

AniDescription crouchAni(bool moving, float strideX, float strideY) {
    // File bones of the legs and the body above them (walkCycleAni's layout).
    constexpr size_t kPelvis = 1, kSpine = 2;
    constexpr size_t kThighs[2] = {14, 17}, kCalves[2] = {15, 18}, kFeet[2] = {16, 19};
    // The thighs come forward by the knee angle and the calves fold back by twice it, so the feet
    // stay under the hips and the hips drop by the legs' length (0.9) x (1 - cos). The upper body
    // leans forward a little over the knees. A turn about x is written with the negative half
    // angle for a limb that hangs down to swing forward (armForwardKey); the spine stands up, so
    // its forward lean takes the positive one.
    constexpr float kKnee = 60.0f;
    constexpr float kLean = 20.0f;
    constexpr float kRadians = 3.14159265f / 180.0f;
    const float drop = 0.9f * (1.0f - std::cos(kKnee * kRadians));
    AniDescription d = moving ? walkCycleAni(strideX, strideY) : standAni();
    const auto bend = [&](size_t bone, float forward) {
        for (AniRotationKey& key : d.bones[bone].rotations) {
            const float half = std::atan2(key.q[0], key.q[3]) - 0.5f * forward * kRadians;
            key.q[0] = std::sin(half);
            key.q[1] = key.q[2] = 0.0f;
            key.q[3] = std::cos(half);
        }
    };
    for (int side = 0; side < 2; ++side) {
        bend(kThighs[side], kKnee);
        bend(kCalves[side], -2.0f * kKnee);
        bend(kFeet[side], kKnee);
    }
    bend(kSpine, -kLean);
    for (AniVectorKey& key : d.bones[kPelvis].positions) key.v[2] -= drop;
    return d;
}

AniDescription fallAni(bool backward) {
    // The pelvis (file bone 1) carries the whole body: turned a quarter turn about x and brought
    // down to a body's thickness over the floor, the standing body lies flat, its head one way
    // and its feet the other. The pelvis stands up, so a fall forwards takes the positive half
    // angle (as crouchAni's lean of the spine does).
    constexpr size_t kPelvis = 1;
    constexpr float kFallen = 12.0f;
    constexpr float kLength = 20.0f;
    constexpr float kLyingHeight = 0.15f;
    AniDescription d = standAni();
    d.length = kLength;
    AniBone& pelvis = d.bones[kPelvis];
    const AniRotationKey standing = pelvis.rotations.front();
    const AniVectorKey up = pelvis.positions.front();
    const float half = std::atan2(standing.q[0], standing.q[3]) + (backward ? -0.25f : 0.25f) * 3.14159265f;
    pelvis.rotations = {standing,
                        {kFallen, {std::sin(half), 0.0f, 0.0f, std::cos(half)}},
                        {kLength - 1.0f, {std::sin(half), 0.0f, 0.0f, std::cos(half)}}};
    pelvis.positions = {
        up, {kFallen, {up.v[0], up.v[1], kLyingHeight}}, {kLength - 1.0f, {up.v[0], up.v[1], kLyingHeight}}};
    return d;
}

AniDescription turnSweepAni() {
    // The spine (file bone 2) carries the chest, arms and head; the legs hang from the pelvis and
    // stay planted. A turn about z is written with the negative half angle, as the arm's swing
    // about x is (armForwardKey): the frame's positive angle turns the body to its left.
    constexpr size_t kSpine = 2;
    constexpr float kLength = 30.0f;
    AniDescription d = standAni();
    d.length = kLength;
    AniBone& spine = d.bones[kSpine];
    spine.rotations.clear();
    for (int k = 0; k <= 2; ++k) {
        const float degrees = -45.0f + 45.0f * static_cast<float>(k);
        const float half = -0.5f * degrees * 3.14159265f / 180.0f;
        spine.rotations.push_back(
            {kLength * 0.5f * static_cast<float>(k), {0.0f, 0.0f, std::sin(half), std::cos(half)}});
    }
    return d;
}

AniDescription weaponPoseAni(bool bothArms) {
    // The arm's forward angle (degrees about x) at the window edges, in frame order.
    static const float keys[][2] = {
        {0, 0},   {9, 0},    {18, 85},  {19, 95},  {26, 85},  {27, 95}, {34, 85},  {35, 95},
        {39, 85}, {40, 95},  {44, 85},  {45, 95},  {49, 85},  {72, 85}, {73, 40},  {106, 40},
        {120, 0}, {135, 85}, {136, 30}, {145, 85}, {146, 85}, {161, 0}, {162, 40}, {219, 40},
    };
    constexpr int kRightUpperArm = 11;
    constexpr int kLeftUpperArm = 7;
    AniDescription d = walkCycleAni();
    d.length = 220.0f;
    d.hasRootOffset = false;
    d.events.clear();
    for (size_t i = 0; i < d.bones.size(); ++i) {
        AniBone& bone = d.bones[i];
        bone.positions = {{0.0f, {bone.positions.front().v[0], 0.0f, bone.positions.front().v[2]}}};
        bone.rotations = {{0.0f, {0, 0, 0, 1}}};
        const bool arm = i == kRightUpperArm || (bothArms && i == kLeftUpperArm);
        if (!arm) continue;
        bone.rotations.clear();
        for (const auto& key : keys) bone.rotations.push_back(armForwardKey(key[0], key[1]));
    }
    return d;
}

AniDescription blowAni(float frames, bool lean) {
    // The body leans into the blow from the spine (file bone 2) and the right upper arm swings out
    // level with the shoulder, over the lean: out by frame 8, held until ten frames before the
    // end, back by the last frame. The lean carries the fist as far ahead as a guard's own swing
    // reaches (a metre and a fifth): the arm alone left the fist short of a guard who struck him.
    // The spine stands up, so its forward lean takes the positive half angle.
    const float kLean = lean ? 40.0f : 0.0f;
    const float held = frames - 10.0f;
    const float times[] = {0.0f, 8.0f, held, frames - 1.0f};
    const float out[] = {0.0f, 1.0f, 1.0f, 0.0f};
    constexpr int kSpine = 2;
    constexpr int kRightUpperArm = 11;
    AniDescription d = walkCycleAni();
    d.length = frames;
    d.hasRootOffset = false;
    d.events = {{8.0f, 0x20}, {held, 0x40}};
    for (size_t i = 0; i < d.bones.size(); ++i) {
        AniBone& bone = d.bones[i];
        bone.positions = {{0.0f, {bone.positions.front().v[0], 0.0f, bone.positions.front().v[2]}}};
        bone.rotations = {{0.0f, {0, 0, 0, 1}}};
        if (i != kSpine && i != kRightUpperArm) continue;
        bone.rotations.clear();
        for (int k = 0; k < 4; ++k) {
            if (i == kRightUpperArm) {
                bone.rotations.push_back(armForwardKey(times[k], out[k] * (90.0f + kLean)));
            } else {
                const float half = 0.5f * out[k] * kLean * 3.14159265f / 180.0f;
                bone.rotations.push_back({times[k], {std::sin(half), 0.0f, 0.0f, std::cos(half)}});
            }
        }
    }
    return d;
}

AniDescription headBlowAni() {
    // The spine (file bone 2) and the neck (file bone 4) stand up, so their forward lean takes the
    // positive half angle, as blowAni's lean does.
    constexpr float kLength = 24.0f;
    constexpr float kLands = 8.0f;
    constexpr int kSpine = 2;
    constexpr int kNeck = 4;
    const float times[] = {0.0f, kLands, kLands + 2.0f, kLength - 1.0f};
    const float out[] = {0.0f, 1.0f, 1.0f, 0.0f};
    AniDescription d = standAni();
    d.length = kLength;
    d.events = {{kLands, 0x200}};
    for (const auto& [bone, degrees] : {std::pair{kSpine, 30.0f}, std::pair{kNeck, 35.0f}}) {
        AniBone& b = d.bones[static_cast<size_t>(bone)];
        b.rotations.clear();
        for (int k = 0; k < 4; ++k) {
            const float half = 0.5f * out[k] * degrees * 3.14159265f / 180.0f;
            b.rotations.push_back({times[k], {std::sin(half), 0.0f, 0.0f, std::cos(half)}});
        }
    }
    return d;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> aniFuzzSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    AniDescription walk = walkCycleAni();
    seeds.emplace_back("walk_cycle.ani", writeAni(walk));
    AniDescription small;
    small.length = 4.0f;
    small.alignment = 4;
    small.padding = 3;
    AniBone root;
    root.rotations = {{0.0f, {0, 0, 0, 1}}, {2.0f, {0, 0, 0.7071068f, 0.7071068f}}};
    root.positions = {{0.0f, {0, 0, 0}}, {3.0f, {1, 2, 3}}};
    root.scales = {{1.0f, {2, 2, 2}}};
    AniBone child;
    child.parent = 0;
    child.rotations = {{0.0f, {0, 0, 0, 1}}};
    small.bones = {root, child};
    small.events = {{1.0f, 4}, {3.0f, 8}};
    seeds.emplace_back("two_bones_padded.ani", writeAni(small));
    AniDescription old = small;
    old.bones[0].rotations = {{0, {0, 0, 0, 1}}, {1, {0.5f, 0.5f, 0.5f, 0.5f}}, {2, {0, 1, 0, 0}}};
    old.bones[1].rotations = old.bones[0].rotations;
    old.layout = AniLayout::Old8;
    seeds.emplace_back("two_bones.an08", writeAni(old));
    old.layout = AniLayout::Old16;
    seeds.emplace_back("two_bones.an16", writeAni(old));
    return seeds;
}

}  // namespace tools
