// Video textures: a source decodes a movie into a render target and draws it as one
// screen-filling quad; the video system holds up to eight playing sources and, once a frame on
// "SYSMSG_FRAMESYNC", advances and draws them into its drawing context. The full-screen movie
// player is its only user.
#pragma once

#include "platform/bink/bink.h"

#include <cstdint>

struct LM_RenderTarget;
struct LM_Texture;
class LM_VideoSystem;

// Source flags.
constexpr uint32_t LM_VIDEO_LOOP = 4;
constexpr uint32_t LM_VIDEO_PAUSED = 8;
constexpr uint32_t LM_VIDEO_OPEN = 16;
constexpr uint32_t LM_VIDEO_PLAYING = 32;

constexpr int LM_VIDEO_SLOTS = 8;
constexpr int LM_VIDEO_FILE_NAME_SIZE = 260;

class LM_VideoSource {
public:
    explicit LM_VideoSource(const char* fileName);
    // Leaves the video system that holds it.
    virtual ~LM_VideoSource();
    virtual int open() = 0;
    virtual int close() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual int isFinished() = 0;
    virtual int rewind() = 0;
    virtual uint32_t getWidth() = 0;
    virtual uint32_t getHeight() = 0;
    virtual int nextFrame() = 0;
    virtual int draw(uint32_t contextId) = 0;

    uint32_t flags = 0;
    char fileName[LM_VIDEO_FILE_NAME_SIZE] = {};  // without its extension
    LM_VideoSystem* system = nullptr;
};

class LM_BinkTexture : public LM_VideoSource {
public:
    explicit LM_BinkTexture(const char* fileName) : LM_VideoSource(fileName) {}
    ~LM_BinkTexture() override;
    // 1 when the movie was opened now; 0 when it already was, or cannot be read.
    int open() override;
    int close() override;
    void pause() override;
    void resume() override;
    int isFinished() override;
    int rewind() override;
    uint32_t getWidth() override;
    uint32_t getHeight() override;
    // 1 when a new picture was decoded into the target, 0 when none is due yet.
    int nextFrame() override;
    int draw(uint32_t contextId) override;
    void setVolume(int32_t volume);

    HBINK handle = nullptr;
    LM_RenderTarget* target = nullptr;
    LM_Texture* texture = nullptr;
};

// Flags of the video system.
constexpr uint32_t LM_VIDEOSYS_RUNNING = 32;

// Where the decoder takes its records: the calling thread's default pool.
class LM_BinkMemory {
public:
    virtual ~LM_BinkMemory() = default;
    virtual int install();  // 1 when the hooks are in place
    virtual int enable();
    virtual void frame();
    virtual int release();  // 1 on success
};

class LM_VideoSystem {
public:
    virtual ~LM_VideoSystem();
    virtual void start();
    // 0 when the memory hooks were released, else 1.
    virtual int stop();
    virtual void enable();
    virtual void update();

    // 0 when all eight slots are taken.
    int addSource(LM_VideoSource* source);
    void removeSource(LM_VideoSource* source);
    void removeAll();
    void pauseAll();
    void resumeAll();

    uint32_t flags = 0;
    LM_VideoSource* slots[LM_VIDEO_SLOTS] = {};
    int count = 0;
    uint32_t contextId = 0;
    LM_BinkMemory memory;
};

// The singleton, made on first use.
LM_VideoSystem* LM_getVideoSystem();
// Deletes the singleton (at exit; tests).
void LM_destroyVideoSystem();
