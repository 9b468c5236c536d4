// LEVEL_FLAGS: the level's state word, polled across the main and loader threads.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t LEVEL_FLAG_FRONTEND_BACKGROUND = 0x1;
constexpr uint32_t LEVEL_FLAG_CHECKPOINT_RESTART = 0x2;
constexpr uint32_t LEVEL_FLAG_LOAD_REQUESTED = 0x4;
constexpr uint32_t LEVEL_FLAG_LOADING = 0x8;
constexpr uint32_t LEVEL_FLAG_RUNNING = 0x10;
// The two mode bits a selection replaces.
constexpr uint32_t LEVEL_FLAG_MODE_BITS = LEVEL_FLAG_FRONTEND_BACKGROUND | LEVEL_FLAG_CHECKPOINT_RESTART;

extern std::atomic<uint32_t> LEVEL_FLAGS;
