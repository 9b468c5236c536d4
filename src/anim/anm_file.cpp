// Parsing animation images and sampling their tracks.
#include "anim/anm_file.h"

#include "base/maths/quaternion.h"
#include "base/memory/block_list.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "platform/little_endian.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t tagOf(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

constexpr uint32_t TAG_END = tagOf("END!");
constexpr uint32_t ANIM_WORDS = 29;
constexpr uint32_t OLD_HEADER_SIZE = 104;
constexpr int OLD_MAX_BONES = 20;

// A chunk's data: offset in the image and size.
struct Chunk {
    bool found;
    uint32_t offset;
    uint32_t size;
};

// Walks the chunks from the image start until `tag` or "END!". Every header and data block is
// inside the image (the walk was validated before any lookup but VERS's).
Chunk findChunk(const uint8_t* image, uint32_t size, uint32_t alignment, uint32_t tag) {
    uint64_t at = 0;
    while (at + 8 <= size) {
        const uint32_t chunkTag = LE_getU32(image + at);
        const uint32_t chunkSize = LE_getU32(image + at + 4);
        if (at + 8 + chunkSize > size) break;
        if (chunkTag == tag) return {true, static_cast<uint32_t>(at + 8), chunkSize};
        if (chunkTag == TAG_END) break;
        const uint64_t next = at + 8 + chunkSize;
        at = (next + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    }
    return {false, 0, 0};
}

bool refuse(const char* reason) {
    DEBUG_printf("ANIM > image refused: %s\n", reason);
    return false;
}

bool finite(float v) {
    return std::isfinite(v);
}

uint32_t align16(uint64_t offset) {
    return static_cast<uint32_t>((offset + 15) & ~uint64_t{15});
}

// The u16 counts of one chunk, one per file bone, checked against the chunk.
bool readCounts(const uint8_t* image, const Chunk& counts, int bones, uint32_t* out) {
    if (uint64_t{counts.size} < uint64_t(bones) * 2) return false;
    for (int i = 0; i < bones; ++i) out[i] = LE_getU16(image + counts.offset + 2 * i);
    return true;
}

// Lays out the key runs of a position or scale chunk (table, then 16-byte keys bone after bone).
bool layOutVectorKeys(const ANM_FILECONTROLLER* file, const Chunk& data, const Chunk& counts, ANM_KEYRUN* runs) {
    uint32_t count[ANM_MAX_FILE_BONES];
    if (!readCounts(file->image, counts, file->boneCount, count)) return refuse("a key count table is short");
    uint64_t at = uint64_t{data.offset} + 4 * uint64_t(file->boneCount);
    const uint64_t end = uint64_t{data.offset} + data.size;
    for (int i = 0; i < file->boneCount; ++i) {
        const uint64_t bytes = uint64_t{count[i]} * 16;
        if (at + bytes > end) return refuse("position or scale keys run past their chunk");
        for (uint32_t k = 0; k < count[i]; ++k) {
            if (!finite(LE_getF32(file->image + at + 16 * k))) return refuse("a key time is not finite");
        }
        runs[i] = {static_cast<uint32_t>(at), static_cast<uint32_t>(at + 4), count[i]};
        at += bytes;
    }
    return true;
}

bool layOutRotationKeys(ANM_FILECONTROLLER* file, const Chunk& data, const Chunk& counts, ANM_KEYRUN* runs) {
    uint32_t count[ANM_MAX_FILE_BONES];
    if (!readCounts(file->image, counts, file->boneCount, count)) return refuse("a key count table is short");
    uint64_t total = 0;
    for (int i = 0; i < file->boneCount; ++i) total += count[i];
    const uint64_t keys = uint64_t{data.offset} + 4 * uint64_t(file->boneCount);
    const uint64_t quats = align16(keys + 8 * total);
    const uint64_t end = uint64_t{data.offset} + data.size;
    if (quats + 16 * total > end) return refuse("rotation keys run past their chunk");
    void* block = MEM_alloc(total * (sizeof(float) + sizeof(QUAT)) + sizeof(QUAT), MEM_ZERO);
    if (block == nullptr) return refuse("no memory for the rotation keys");
    file->rotationValues = static_cast<QUAT*>(block);
    file->rotationTimes = reinterpret_cast<float*>(file->rotationValues + total);
    uint64_t k = 0;
    for (int i = 0; i < file->boneCount; ++i) {
        for (uint32_t j = 0; j < count[i]; ++j) {
            const float time = LE_getF32(file->image + keys + 8 * (k + j));
            if (!finite(time)) return refuse("a key time is not finite");
            const uint8_t* q = file->image + quats + 16 * (k + j);
            file->rotationTimes[k + j] = time;
            file->rotationValues[k + j] = QUAT{LE_getF32(q), LE_getF32(q + 4), LE_getF32(q + 8), LE_getF32(q + 12)};
        }
        runs[i] = {static_cast<uint32_t>(k), static_cast<uint32_t>(quats + 16 * k), count[i]};
        k += count[i];
    }
    return true;
}

void freeDecodedKeys(ANM_FILECONTROLLER* file) {
    MEM_freeMemory(file->rotationValues);
    file->rotationValues = nullptr;
    file->rotationTimes = nullptr;
}

int8_t mapEntry(int8_t value, int limit) {
    return value >= 0 && value < limit ? value : int8_t{-1};
}

bool readEventTable(ANM_FILECONTROLLER* file, uint32_t offset, uint32_t count) {
    if (offset == 0 || count == 0) return true;  // no event track
    if (uint64_t{offset} + uint64_t{count} * 8 > file->size) return refuse("the event table runs past the image");
    for (uint32_t i = 0; i < count; ++i) {
        if (!finite(LE_getF32(file->image + offset + 8 * i))) return refuse("an event time is not finite");
    }
    file->eventTable = offset;
    file->eventCount = count;
    return true;
}

bool parseOld(ANM_FILECONTROLLER* file) {
    const uint8_t* image = file->image;
    if (file->size < OLD_HEADER_SIZE) return refuse("the old header is short");
    const auto bones = static_cast<int32_t>(LE_getU32(image + 4));
    const auto frames = static_cast<int32_t>(LE_getU32(image + 8));
    if (bones < 0 || bones > OLD_MAX_BONES) return refuse("the old header's bone count is outside 0..20");
    if (frames < 1) return refuse("the old header has no frames");
    const bool eightBit = LE_getU32(image) == tagOf("AN08");
    const uint64_t frameBytes = eightBit ? 4 : 8;
    if (OLD_HEADER_SIZE + uint64_t(bones) * uint64_t(frames) * frameBytes > file->size)
        return refuse("the rotation frames run past the image");
    const uint32_t rootKeys = LE_getU32(image + 16);
    const auto rootCount = static_cast<int32_t>(LE_getU32(image + 20));
    if (rootCount < 0 || (rootCount > 0 && uint64_t{rootKeys} + uint64_t(rootCount) * 16 > file->size))
        return refuse("the root position keys run past the image");
    for (int32_t k = 0; k < rootCount; ++k) {
        if (!finite(LE_getF32(image + rootKeys + 16 * k))) return refuse("a key time is not finite");
    }
    file->boneCount = bones;
    file->frameCount = frames;
    file->length = static_cast<float>(frames);
    file->oldRotations = OLD_HEADER_SIZE;
    file->oldRootKeys = {rootKeys, rootKeys + 4, static_cast<uint32_t>(rootCount)};
    if (!readEventTable(file, LE_getU32(image + 24), LE_getU32(image + 28))) return false;
    for (int i = 0; i < 3; ++i) file->rootOffset[i] = LE_getF32(image + 32 + 4 * i);
    for (int i = 0; i < OLD_MAX_BONES; ++i) {
        file->fileToSkeletonMap[i] = i < bones ? mapEntry(static_cast<int8_t>(image[44 + i]), ANM_MAX_BONES) : -1;
        file->skeletonToFileMap[i] = mapEntry(static_cast<int8_t>(image[64 + i]), bones);
        file->parents[i] = i < bones ? mapEntry(static_cast<int8_t>(image[84 + i]), bones) : -1;
    }
    file->fileToSkeleton = file->fileToSkeletonMap;
    file->skeletonToFile = file->skeletonToFileMap;
    file->oldHeader = image;
    if (eightBit) file->flags |= ANM_FILE_OLD_8BIT;
    return true;
}

bool parseChunked(ANM_FILECONTROLLER* file) {
    const uint8_t* image = file->image;
    const Chunk vers = findChunk(image, file->size, 1, tagOf("VERS"));
    if (!vers.found || vers.size < 8) return refuse("no version chunk");
    if (LE_getU32(image + vers.offset) > ANM_MAX_VERSION) return refuse("the version is above 400");
    const uint32_t alignment = LE_getU32(image + vers.offset + 4);
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return refuse("the chunk alignment is not a power of two");
    file->alignment = alignment;
    if (!findChunk(image, file->size, alignment, TAG_END).found) return refuse("the chunk list has no end");

    const Chunk anim = findChunk(image, file->size, alignment, tagOf("ANIM"));
    const Chunk prn2 = findChunk(image, file->size, alignment, tagOf("PRN2"));
    if (!anim.found || !prn2.found) return refuse("no ANIM or PRN2 chunk");
    if (anim.size < 4 * ANIM_WORDS) return refuse("the ANIM chunk is short");
    const uint8_t* header = image + anim.offset;
    const uint32_t bones = LE_getU32(header);
    if (bones > uint32_t{ANM_MAX_FILE_BONES}) return refuse("too many file bones");
    file->boneCount = static_cast<int32_t>(bones);
    file->length = LE_getF32(header + 4);
    if (!finite(file->length)) return refuse("the length is not finite");
    if (prn2.size < 4 * bones) return refuse("the parent table is short");
    for (uint32_t i = 0; i < bones; ++i) {
        const auto parent = static_cast<int32_t>(LE_getU32(image + prn2.offset + 4 * i));
        file->parents[i] = parent >= 0 && parent < static_cast<int32_t>(bones) ? static_cast<int8_t>(parent) : -1;
    }
    const Chunk roof = findChunk(image, file->size, alignment, tagOf("ROOF"));
    if (roof.found) {
        if (roof.size < 12) return refuse("the root offset chunk is short");
        for (int i = 0; i < 3; ++i) file->rootOffset[i] = LE_getF32(image + roof.offset + 4 * i);
    }
    const Chunk qatc = findChunk(image, file->size, alignment, tagOf("QATC"));
    const Chunk qata = findChunk(image, file->size, alignment, tagOf("QATA"));
    if (!qata.found) return refuse("no rotation keys");
    const Chunk posc = findChunk(image, file->size, alignment, tagOf("POSC"));
    const Chunk posd = findChunk(image, file->size, alignment, tagOf("POSD"));
    if (!posd.found) return refuse("no position keys");
    const Chunk scac = findChunk(image, file->size, alignment, tagOf("SCAC"));
    const Chunk scad = findChunk(image, file->size, alignment, tagOf("SCAD"));
    if (!readEventTable(file, LE_getU32(header + 24), LE_getU32(header + 28))) return false;

    uint32_t tracks = 0;
    if (qatc.found) {
        if (!layOutRotationKeys(file, qata, qatc, file->runs[0])) return false;
        tracks |= ANM_FILE_ROTATION;
    }
    if (posc.found) {
        if (!layOutVectorKeys(file, posd, posc, file->runs[1])) return false;
        tracks |= ANM_FILE_POSITION;
    }
    if (scac.found && scad.found) {
        if (!layOutVectorKeys(file, scad, scac, file->runs[2])) return false;
        tracks |= ANM_FILE_SCALE;
    }

    const Chunk bmap = findChunk(image, file->size, alignment, tagOf("BMAP"));
    if (bmap.found) {
        if (bmap.size < 8) return refuse("the bone map chunk is short");
        const uint32_t n = LE_getU32(image + bmap.offset);
        if (uint64_t{n} + 8 > bmap.size) return refuse("the bone map runs past its chunk");
        const uint8_t* maps = image + bmap.offset + 8;
        const uint32_t secondBytes = bmap.size - 8 - n;
        for (int i = 0; i < ANM_MAX_FILE_BONES; ++i) {
            file->fileToSkeletonMap[i] = i < file->boneCount && static_cast<uint32_t>(i) < n
                                             ? mapEntry(static_cast<int8_t>(maps[i]), ANM_MAX_BONES)
                                             : int8_t{-1};
        }
        for (int i = 0; i < ANM_MAX_BONES; ++i) {
            file->skeletonToFileMap[i] = static_cast<uint32_t>(i) < secondBytes
                                             ? mapEntry(static_cast<int8_t>(maps[n + i]), file->boneCount)
                                             : int8_t{-1};
        }
        file->fileToSkeleton = file->fileToSkeletonMap;
        file->skeletonToFile = file->skeletonToFileMap;
    }
    file->flags |= tracks;
    file->anim = header;
    return true;
}

ANM_TRACK* makeTrack(ANM_FILECONTROLLER* file, int32_t type, int32_t old) {
    auto* track = static_cast<ANM_TRACK*>(BLOCLIST_alloc(ANM_getSystem()->tracks));
    if (track) *track = ANM_TRACK{type, file->length, file, old};
    file->tracks[file->trackCount++] = track;
    return track;
}

// The binary search shared by keys and events: the last key probed, which is the key at t when
// one has exactly that time.
template <class TimeAt>
[[gnu::always_inline]] inline int searchKeys(const TimeAt& timeAt, int n, float t) {
    int lo = 0;
    int hi = n - 1;
    int i = 0;
    while (lo <= hi) {
        i = (lo + hi) / 2;
        const float keyTime = timeAt(i);
        if (keyTime == t) break;
        if (keyTime > t)
            hi = i - 1;
        else
            lo = i + 1;
    }
    return i;
}

struct KeyPick {
    uint32_t k0;
    uint32_t k1;
    float u;  // 0 takes k0's value
};

// The pair of keys around t and the fraction between them; n is at least 1.
template <class TimeAt>
[[gnu::always_inline]] inline KeyPick pickKeys(const TimeAt& timeAt, int n, float t, bool loop, float length) {
    if (n == 1) return {0, 0, 0.0f};
    int i = searchKeys(timeAt, n, t);
    if (timeAt(i) > t) --i;
    if (i < 0) {
        if (loop) {
            t += length;
            i = n - 1;
        } else {
            t = timeAt(0);
            i = 0;
        }
    }
    const float t0 = timeAt(i);
    uint32_t k1;
    float span;
    if (i + 1 < n) {
        k1 = static_cast<uint32_t>(i + 1);
        span = timeAt(i + 1) - t0;
    } else if (!loop) {
        return {static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0.0f};
    } else {
        k1 = 0;
        span = length - t0 + timeAt(0);
    }
    if (span <= 0.0f) return {static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0.0f};
    return {static_cast<uint32_t>(i), k1, (t - t0) / span};
}

// Key times in the image, `stride` bytes apart.
struct ImageTimes {
    const uint8_t* keys;
    uint32_t stride;
    float operator()(int i) const { return LE_getF32(keys + stride * static_cast<uint32_t>(i)); }
};

// Flattened: the slerp and its helpers are inlined here, on the hot path of every evaluation.
[[gnu::flatten]] void sampleRotation(const ANM_FILECONTROLLER* file, const ANM_KEYRUN& run, float t, bool loop,
                                     float length, QUAT* out) {
    const float* times = file->rotationTimes + run.keys;
    const QUAT* values = file->rotationValues + run.keys;
    const KeyPick pick = pickKeys([times](int i) { return times[i]; }, static_cast<int>(run.count), t, loop, length);
    if (pick.u == 0.0f) {
        *out = values[pick.k0];
        return;
    }
    QUAT_slerp(&values[pick.k1], out, &values[pick.k0], pick.u);
}

void sampleVector(const uint8_t* image, const ANM_KEYRUN& run, float t, bool loop, float length, float* out) {
    const KeyPick pick = pickKeys(ImageTimes{image + run.keys, 16}, static_cast<int>(run.count), t, loop, length);
    const uint8_t* a = image + run.values + 16 * pick.k0;
    const uint8_t* b = image + run.values + 16 * pick.k1;
    for (int c = 0; c < 3; ++c) {
        const float v0 = LE_getF32(a + 4 * c);
        out[c] = v0 + (LE_getF32(b + 4 * c) - v0) * pick.u;
    }
}

void oldFrame(const ANM_FILECONTROLLER* file, int bone, int frame, QUAT* q) {
    const bool eightBit = (file->flags & ANM_FILE_OLD_8BIT) != 0;
    const uint32_t stride = eightBit ? 4 : 8;
    const uint8_t* p =
        file->image + file->oldRotations + (uint64_t(bone) * uint64_t(file->frameCount) + uint64_t(frame)) * stride;
    float c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = eightBit ? static_cast<float>(static_cast<int8_t>(p[i])) / 127.0f
                        : static_cast<float>(static_cast<int16_t>(LE_getU16(p + 2 * i))) / 32767.0f;
    }
    QUAT_set(q, c[0], c[1], c[2], c[3]);
    QUAT_normalize(q);
}

void sampleOldRotation(const ANM_FILECONTROLLER* file, int bone, float t, bool loop, QUAT* out) {
    const int frames = file->frameCount;
    float whole = std::trunc(t);
    // Times outside the frames (a caller's own clock) read the nearest frame.
    if (!(whole >= 0.0f)) whole = 0.0f;
    if (whole > static_cast<float>(frames - 1)) whole = static_cast<float>(frames - 1);
    const int f = static_cast<int>(whole);
    const float u = t - whole;
    oldFrame(file, bone, f, out);
    if (u <= 0.0f || u >= 1.0f) return;
    int next = f + 1;
    if (next >= frames) {
        if (!loop) return;
        next = 0;
    }
    QUAT q1;
    oldFrame(file, bone, next, &q1);
    QUAT_slerp(&q1, out, out, u);
}

bool isRootBone(const ANM_SKELETON* skeleton, ANM_CONTROLLERBASE* controller, int fileBone) {
    return skeleton && controller && skeleton->rootBone >= 0 && (skeleton->root.flags & ANM_ROOT_DELTAS) != 0 &&
           controller->FileToSkeletonBone(fileBone) == skeleton->rootBone;
}

}  // namespace

ANM_FILECONTROLLER* ANM_createFileController(const void* image, uint32_t size) {
    auto* file = static_cast<ANM_FILECONTROLLER*>(BLOCLIST_alloc(ANM_getSystem()->fileControllers));
    if (!file) return nullptr;
    if (!ANM_initFileController(file, image, size)) {
        ANM_freeFileController(file);
        return nullptr;
    }
    return file;
}

int ANM_freeFileController(ANM_FILECONTROLLER* file) {
    ANM_SYSTEM* system = ANM_getSystem();
    if (!file || !BLOCKLIST_contains(system->fileControllers, file)) return 0;
    ANM_deleteTracks(file);
    freeDecodedKeys(file);
    BLOCKLIST_free(system->fileControllers, file);
    return 1;
}

int ANM_reinitFileController(ANM_FILECONTROLLER* file, const void* image, uint32_t size) {
    ANM_deleteTracks(file);
    freeDecodedKeys(file);
    return ANM_initFileController(file, image, size);
}

int ANM_initFileController(ANM_FILECONTROLLER* file, const void* image, uint32_t size) {
    std::memset(static_cast<void*>(file), 0, sizeof *file);
    file->image = static_cast<const uint8_t*>(image);
    file->size = size;
    file->alignment = 1;
    for (int8_t& p : file->parents) p = -1;
    for (int8_t& m : file->fileToSkeletonMap) m = -1;
    for (int8_t& m : file->skeletonToFileMap) m = -1;
    if (!image || size < 4) return refuse("the image is empty");
    const uint32_t first = LE_getU32(file->image);
    const bool old = first == tagOf("AN08") || first == tagOf("AN16");
    if (!(old ? parseOld(file) : parseChunked(file))) {
        freeDecodedKeys(file);
        file->anim = nullptr;
        file->oldHeader = nullptr;
        file->flags = 0;
        return 0;
    }
    if (old) {
        file->flags |= ANM_FILE_ROTATION | ANM_FILE_POSITION;
        makeTrack(file, ANM_TRACK_ROTATION, 1);
        makeTrack(file, ANM_TRACK_POSITION, 1);
    } else {
        if (file->flags & ANM_FILE_ROTATION) makeTrack(file, ANM_TRACK_ROTATION, 0);
        if (file->flags & ANM_FILE_POSITION) makeTrack(file, ANM_TRACK_POSITION, 0);
        if (file->flags & ANM_FILE_SCALE) makeTrack(file, ANM_TRACK_SCALE, 0);
    }
    if (file->eventTable != 0) {
        file->flags |= ANM_FILE_EVENTS;
        makeTrack(file, ANM_TRACK_EVENTS, old ? 1 : 0);
    }
    return 1;
}

ANM_TRACK* ANM_getTrack(const ANM_FILECONTROLLER* file, int i) {
    return i >= 0 && i < file->trackCount ? file->tracks[i] : nullptr;
}

int ANM_getTrackType(const ANM_FILECONTROLLER* file, int i) {
    const ANM_TRACK* track = ANM_getTrack(file, i);
    return track ? track->type : 4;
}

ANM_TRACK* ANM_findTrack(const ANM_FILECONTROLLER* file, int type) {
    for (int i = 0; i < file->trackCount; ++i) {
        if (file->tracks[i] && file->tracks[i]->type == type) return file->tracks[i];
    }
    return nullptr;
}

void ANM_deleteTracks(ANM_FILECONTROLLER* file) {
    ANM_SYSTEM* system = ANM_getSystem();
    for (int i = 0; i < file->trackCount; ++i) {
        if (file->tracks[i]) BLOCKLIST_free(system->tracks, file->tracks[i]);
        file->tracks[i] = nullptr;
    }
    file->trackCount = 0;
}

int ANM_getFileParent(const ANM_FILECONTROLLER* file, int fileBone) {
    return fileBone >= 0 && fileBone < file->boneCount ? file->parents[fileBone] : -1;
}

int ANM_findFirstChild(const ANM_FILECONTROLLER* file, int parent) {
    for (int i = 0; i < file->boneCount; ++i) {
        if (file->parents[i] == parent) return i;
    }
    return -1;
}

int ANM_hasNoChild(const ANM_FILECONTROLLER* file, int parent) {
    return ANM_findFirstChild(file, parent) < 0 ? 1 : 0;
}

int ANM_evaluateTrack(const ANM_TRACK* track, int fileBone, const ANM_SKELETON* skeleton,
                      ANM_CONTROLLERBASE* controller, float time, float previousTime, uint32_t controllerFlags,
                      float out[4]) {
    const ANM_FILECONTROLLER* file = track->file;
    if (fileBone < 0 || fileBone >= file->boneCount) return 0;
    const bool loop = (controllerFlags & 0x1) != 0;
    const bool root = isRootBone(skeleton, controller, fileBone);
    switch (track->type) {
        case ANM_TRACK_ROTATION: {
            QUAT q;
            if (track->old) {
                sampleOldRotation(file, fileBone, time, loop, &q);
            } else {
                const ANM_KEYRUN& run = file->runs[0][fileBone];
                if (run.count == 0) return 0;
                sampleRotation(file, run, time, loop, track->length, &q);
                if (root && (skeleton->root.flags & ANM_ROOT_ROTATION)) {
                    QUAT previous;
                    sampleRotation(file, run, previousTime, loop, track->length, &previous);
                    QUAT_mulInverse(&q, &previous);
                }
            }
            std::memcpy(out, &q, sizeof q);
            return 1;
        }
        case ANM_TRACK_POSITION:
        case ANM_TRACK_SCALE: {
            const ANM_KEYRUN* run;
            if (track->old) {
                if (track->type != ANM_TRACK_POSITION || file->parents[fileBone] != -1) return 0;
                run = &file->oldRootKeys;
            } else {
                run = &file->runs[track->type][fileBone];
            }
            if (run->count == 0) return 0;
            sampleVector(file->image, *run, time, loop, track->length, out);
            out[3] = 0.0f;
            if (track->type == ANM_TRACK_POSITION && root && (skeleton->root.flags & ANM_ROOT_POSITION)) {
                float previous[3];
                sampleVector(file->image, *run, previousTime, loop, track->length, previous);
                out[0] -= previous[0];
                out[1] -= previous[1];
                float sign = 0.0f;
                if (controllerFlags & 0x8)
                    sign = 1.0f;
                else if (controllerFlags & 0x4)
                    sign = -1.0f;
                for (int c = 0; c < 3; ++c) out[c] += sign * file->rootOffset[c];
            }
            return 1;
        }
        default: return 0;
    }
}

uint32_t ANM_queryEvents(const ANM_TRACK* track, float from, float to) {
    const ANM_FILECONTROLLER* file = track->file;
    const uint32_t count = file->eventCount;
    if (count == 0) return 0;
    const uint8_t* events = file->image + file->eventTable;
    auto timeOf = [events](int i) { return LE_getF32(events + 8 * static_cast<uint32_t>(i)); };
    auto bitsOf = [events](int i) { return LE_getU32(events + 8 * static_cast<uint32_t>(i) + 4); };
    int i = searchKeys(ImageTimes{events, 8}, static_cast<int>(count), from);
    const int j = searchKeys(ImageTimes{events, 8}, static_cast<int>(count), to);
    if (i == j) return from < timeOf(i) && timeOf(i) <= to ? bitsOf(i) : 0;
    const auto advance = [count](int k) { return k + 1 == static_cast<int>(count) ? 0 : k + 1; };
    if (from >= timeOf(i)) i = advance(i);
    uint32_t result = to >= timeOf(j) ? bitsOf(j) : 0;
    while (i != j) {
        result |= bitsOf(i);
        i = advance(i);
    }
    return result;
}
