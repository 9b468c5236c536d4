/*
 * Turns groups of waypoints into sampled curves and reads positions and speeds back from them.
 * BuildAll gathers waypoint ids by group, then Build sorts them, closes loops and fills the
 * samples; the finished paths hang on one global list until FreeAll. The waypoints must be loaded
 * before BuildAll and must outlive the paths, because GetVelocity still reads them. The sampling
 * calls expect a path that has samples and do not test for it.
 */
#include "game/nav/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/maths/vector.h"
#include "base/memory/block_list.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "game/nav/waypoint.h"

namespace {

struct PATH_GROUP {
    uint32_t groupId;
    int32_t count;
    uint32_t ids[PATH_MAX_WAYPOINTS];
};

// Scratch table for one BuildAll, about 25 KB. Its counter and flag are not set in code, so the
// allocation has to arrive zeroed.
struct PATH_GATHERING {
    int32_t groupCount;
    bool refusedGroups;
    PATH_GROUP groups[PATH_MAX_GROUPS];
};

PATH* g_pathHead = nullptr;

// Called for the items of the waypoint list; files the waypoint's id under its group and opens a
// group at the first sight of its id.
int gatherWaypoint(BLOCKLIST*, void* item, void* argument) {
    auto* waypoint = static_cast<WAYPOINT*>(item);
    auto* gathering = static_cast<PATH_GATHERING*>(argument);
    PATH_GROUP* group = nullptr;
    for (int32_t i = 0; i < gathering->groupCount; ++i) {
        if (gathering->groups[i].groupId == waypoint->groupId) group = &gathering->groups[i];
    }
    if (group == nullptr) {
        if (gathering->groupCount == PATH_MAX_GROUPS) {
            // The flag keeps the message to one per gathering. Waypoints of groups already in the
            // table are still accepted afterwards.
            if (!gathering->refusedGroups) {
                const WAYPOINT_GROUP_SOURCE* source = WAYPOINTS::GroupSource(waypoint->groupId);
                const char* file = source != nullptr ? source->file : "";
                DEBUG_printf("PATH > %s%sMore than %d waypoint groups, the rest make no path, from \"%s\" on\n", file,
                             file[0] != '\0' ? ": " : "", PATH_MAX_GROUPS, source != nullptr ? source->group : "");
            }
            gathering->refusedGroups = true;
            return 0;
        }
        group = &gathering->groups[gathering->groupCount++];
        group->groupId = waypoint->groupId;
        group->count = 0;
    }
    if (group->count == PATH_MAX_WAYPOINTS) {
        DEBUG_printf("PATH > Group %08x holds more than %d waypoints, %08x is left out\n", group->groupId,
                     PATH_MAX_WAYPOINTS, waypoint->nameId);
        return 0;
    }
    group->ids[group->count++] = waypoint->nameId;
    return 0;
}

PATH_POINT pointOf(const float* p) {
    return PATH_POINT{p[0], p[1], p[2]};
}

PATH_POINT samplePoint(const PATH* path, int i) {
    return pointOf(path->samples[i].position);
}

// Here s is a sample index with a fraction: 2.25 lies a quarter of the way from sample 2 to 3. A
// whole s gives i0 equal to i1, so the last sample reads nothing past the end. Callers clamp s to
// the sample range.
PATH_POINT interpolate(const PATH* path, float s) {
    const int i0 = static_cast<int>(std::floor(s));
    const int i1 = static_cast<int>(std::ceil(s));
    const PATH_POINT a = samplePoint(path, i0);
    const PATH_POINT b = samplePoint(path, i1);
    const float f = s - static_cast<float>(i0);
    return PATH_POINT{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// Picks the neighbour beyond either end of the table. An open path repeats its end point. A looped
// one stores its first waypoint again at the end, so the neighbours lie one further in: for A B C
// A, index -1 gives 2 (C) and index 4 gives 1 (B).
int controlIndex(int index, int count, bool looped) {
    if (index < 0) return looped ? count - 2 : 0;
    if (index > count - 1) return looped ? 1 : count - 1;
    return index;
}

}  // namespace

// Adds to the front of the list without clearing it, so call FreeAll before building for another
// level.
void PATH::BuildAll() {
    auto* gathering = static_cast<PATH_GATHERING*>(MEM_allocThreadPoolFlagged(sizeof(PATH_GATHERING)));
    BLOCKLIST* list = WAYPOINTS::List();
    if (list != nullptr) BLOCKLIST_find(list, gatherWaypoint, gathering);
    const uint32_t emptyId = STRING_hashNoCase(0, "");
    for (int32_t g = 0; g < gathering->groupCount; ++g) {
        const PATH_GROUP& group = gathering->groups[g];
        // Waypoints with an empty group name are gathered together but make no path, and one
        // waypoint alone has no segment.
        if (group.groupId == emptyId || group.count < 2) continue;
        auto* path = static_cast<PATH*>(MEM_allocThreadPoolFlagged(sizeof(PATH)));
        path->next = g_pathHead;
        g_pathHead = path;
        path->nameId = group.groupId;
        path->waypointCount = group.count;
        std::memcpy(path->waypointIds, group.ids, sizeof(uint32_t) * static_cast<size_t>(group.count));
        Build(path);
    }
    MEM_freeMemory(gathering);
}

// On entry waypointCount is the number of ids. On return it is the number of table entries,
// without ids that were not found and with the repeated first waypoint of a loop.
void PATH::Build(PATH* path) {
    int count = 0;
    for (int i = 0; i < path->waypointCount; ++i) {
        WAYPOINT* waypoint = WAYPOINTS::Find(path->waypointIds[i]);
        if (waypoint == nullptr) continue;
        // Insertion sort by order: after 10 and 30, a 20 goes to place 1 and moves 30 up. On equal
        // orders the later arrival goes in front.
        int at = 0;
        while (at < count && path->waypoints[at]->order < waypoint->order) ++at;
        std::memmove(&path->waypoints[at + 1], &path->waypoints[at],
                     sizeof(WAYPOINT*) * static_cast<size_t>(count - at));
        path->waypoints[at] = waypoint;
        ++count;
    }
    // The flag counts on the first waypoint in sorted order; on the others it has no effect.
    const bool looped = count > 0 && (path->waypoints[0]->flags & WAYPOINT_LOOPED) != 0;
    if (looped) {
        if (count == PATH_MAX_WAYPOINTS) {
            // The repeated first waypoint needs the last place of the table.
            DEBUG_printf("PATH > Looped group %08x holds more than %d waypoints, the last is left out\n", path->nameId,
                         PATH_MAX_WAYPOINTS - 1);
            --count;
        }
        path->waypoints[count++] = path->waypoints[0];
    }
    path->waypointCount = count;
    // Four entries make three segments and 61 samples: 20 for each segment plus the end point.
    path->sampleCount = count >= 2 ? (count - 1) * PATH_SAMPLES_PER_SEGMENT + 1 : 0;
    path->samples = nullptr;
    if (path->sampleCount == 0) return;
    path->samples = static_cast<PATH_SAMPLE*>(
        MEM_allocThreadPoolFlagged(sizeof(PATH_SAMPLE) * static_cast<size_t>(path->sampleCount)));

    // Two entries give a straight line, with no neighbours needed.
    if (count == 2) {
        const float* p0 = path->waypoints[0]->position;
        const float* p1 = path->waypoints[1]->position;
        for (int k = 0; k < PATH_SAMPLES_PER_SEGMENT; ++k) {
            const float f = static_cast<float>(k) * 0.05f;
            for (int a = 0; a < 3; ++a) path->samples[k].position[a] = p0[a] + (p1[a] - p0[a]) * f;
        }
    } else {
        // Segment i runs from entry i - 1 to entry i as a Catmull-Rom curve, with p0 and p3
        // shaping the bends. At t = 0 the weights are 0, 1, 0, 0, so the curve passes through the
        // waypoint itself. At t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625, and they add up
        // to 1.
        for (int i = 1; i < count; ++i) {
            const float* p0 = path->waypoints[controlIndex(i - 2, count, looped)]->position;
            const float* p1 = path->waypoints[controlIndex(i - 1, count, looped)]->position;
            const float* p2 = path->waypoints[controlIndex(i, count, looped)]->position;
            const float* p3 = path->waypoints[controlIndex(i + 1, count, looped)]->position;
            for (int k = 0; k < PATH_SAMPLES_PER_SEGMENT; ++k) {
                const float t = static_cast<float>(k) * 0.05f;
                const float t2 = t * t;
                const float t3 = t2 * t;
                const float w0 = -0.5f * t3 + t2 - 0.5f * t;
                const float w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
                const float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
                const float w3 = 0.5f * t3 - 0.5f * t2;
                float* out = path->samples[(i - 1) * PATH_SAMPLES_PER_SEGMENT + k].position;
                for (int a = 0; a < 3; ++a) out[a] = p0[a] * w0 + p1[a] * w1 + p2[a] * w2 + p3[a] * w3;
            }
        }
    }
    // The loops above stop at 0.95 of the last segment, so the end point is written here.
    std::memcpy(path->samples[path->sampleCount - 1].position, path->waypoints[count - 1]->position, sizeof(float) * 3);

    path->samples[0].length = 0.0f;
    for (int i = 1; i < path->sampleCount; ++i) {
        const float* a = path->samples[i - 1].position;
        const float* b = path->samples[i].position;
        const VEC3 from = {a[0], a[1], a[2]};
        const VEC3 to = {b[0], b[1], b[2]};
        path->samples[i].length = path->samples[i - 1].length + VEC_distance(&from, &to);
    }
}

void PATH::FreeSamples(PATH* path) {
    if (path->samples != nullptr) MEM_freeMemory(path->samples);
    path->samples = nullptr;
}

void PATH::FreeAll() {
    while (g_pathHead != nullptr) {
        PATH* path = g_pathHead;
        // Step on before freeing, since next lives in the block being freed.
        g_pathHead = path->next;
        FreeSamples(path);
        MEM_freeMemory(path);
    }
}

// A null name searches for id 0.
PATH* PATH::Find(const char* name) {
    return FindById(name != nullptr ? STRING_hashNoCase(0, name) : 0);
}

PATH* PATH::FindById(uint32_t nameId) {
    for (PATH* path = g_pathHead; path != nullptr; path = path->next) {
        if (path->nameId == nameId) return path;
    }
    return nullptr;
}

PATH* PATH::First() {
    return g_pathHead;
}

// Here t runs evenly over the samples, not over the length, so short and long segments take equal
// shares. With three entries (41 samples), 0.5 lands on sample 20, the second waypoint.
PATH_POINT PATH::Sample(const PATH* path, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return interpolate(path, t * static_cast<float>(path->sampleCount - 1));
}

// Segments count from 0, so n = 1 with t = 0.5 is sample 30. An n outside the path ends up at its
// start or end.
PATH_POINT PATH::SampleSegment(const PATH* path, int n, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const float s = static_cast<float>(n * PATH_SAMPLES_PER_SEGMENT) + t * PATH_SAMPLES_PER_SEGMENT;
    return interpolate(path, std::clamp(s, 0.0f, static_cast<float>(path->sampleCount - 1)));
}

// Here n is a sample index, not a waypoint. Outside the range it returns 0 and leaves out
// untouched.
int PATH::CopyPoint(const PATH* path, int n, float* out) {
    if (n < 0 || n >= path->sampleCount) return 0;
    std::memcpy(out, path->samples[n].position, sizeof(float) * 3);
    return 1;
}

// Waypoint n lies at sample n * 20, and an n past the end gives the last sample. It must not be
// negative.
PATH_POINT PATH::GetWaypointPosition(const PATH* path, int n) {
    const int index = n * PATH_SAMPLES_PER_SEGMENT;
    return samplePoint(path, index < path->sampleCount ? index : path->sampleCount - 1);
}

PATH_POINT PATH::GetEndPosition(const PATH* path) {
    return samplePoint(path, path->sampleCount - 1);
}

// Takes a sample index and blends the speeds of the two waypoints around it. Index 25 is a quarter
// into segment 1, so it gives a + (b - a) * 0.25. The caps keep the last sample from reading past
// the table.
float PATH::GetVelocity(const PATH* path, int index) {
    index = std::clamp(index, 0, path->sampleCount - 1);
    const int n = index / PATH_SAMPLES_PER_SEGMENT;
    const int r = index % PATH_SAMPLES_PER_SEGMENT;
    const float a = path->waypoints[std::min(n, path->waypointCount - 1)]->velocity;
    const float b = path->waypoints[std::min(n + 1, path->waypointCount - 1)]->velocity;
    if (r == 0) return a;
    return a + (b - a) * static_cast<float>(r) * 0.05f;
}
