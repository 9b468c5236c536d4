// Path splines: one smooth curve through the waypoints of each group, sorted by
// their order, sampled once at load into 20 points a segment with the running
// length along the path. Cars, cameras and NPCs read only the samples during
// play; the curve itself is never evaluated after the load.
#pragma once

#include <cstdint>

struct WAYPOINT;

constexpr int PATH_MAX_GROUPS = 96;
constexpr int PATH_MAX_WAYPOINTS = 64;
constexpr int PATH_SAMPLES_PER_SEGMENT = 20;

struct PATH_SAMPLE {
    float position[3];
    float length;  // polyline length from the first sample
};

struct PATH_POINT {
    float x, y, z;
};

struct PATH {
    uint32_t nameId;  // the waypoints' group id
    PATH* next;
    uint32_t waypointIds[PATH_MAX_WAYPOINTS];
    int32_t waypointCount;  // one more than the waypoints when looped
    WAYPOINT* waypoints[PATH_MAX_WAYPOINTS];
    int32_t sampleCount;
    PATH_SAMPLE* samples;

    // One path per waypoint group of two or more waypoints. Groups past the 96th
    // and waypoints past a group's 64th (63rd when looped) are refused with a warning.
    static void BuildAll();
    static void FreeAll();
    static PATH* Find(const char* name);
    static PATH* FindById(uint32_t nameId);
    // The head of the path list (newest first).
    static PATH* First();

    // Builds the path from its gathered waypoint ids: sorts, loops, samples.
    static void Build(PATH* path);
    static void FreeSamples(PATH* path);

    static PATH_POINT Sample(const PATH* path, float t);
    static PATH_POINT SampleSegment(const PATH* path, int n, float t);
    static int CopyPoint(const PATH* path, int n, float* out);
    static PATH_POINT GetWaypointPosition(const PATH* path, int n);
    static PATH_POINT GetEndPosition(const PATH* path);
    static float GetVelocity(const PATH* path, int index);
};
