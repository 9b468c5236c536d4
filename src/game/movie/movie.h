// The full-screen movie player: plays a named movie over the whole screen through the video
// system, either blocking (its own frame loop until the movie ends, the player skips it or the
// device is lost) or in the background (the video system advances and draws it with the
// game's frames). Sounds are paused while a movie plays.
//
// Main thread only.
#pragma once

#include <cstdint>

class LM_BinkTexture;

// Play flags.
constexpr uint32_t MOVIE_SKIPPABLE = 16;  // control action 1 skips the movie
constexpr uint32_t MOVIE_BLOCKING = 32;   // full screen in its own frame loop
constexpr uint32_t MOVIE_KEEP = 64;       // leave the movie in place when the blocking loop ends

class MOVIE {
public:
    virtual ~MOVIE() = default;
    virtual void init();
    virtual int shutdown();
    virtual int play(const char* name, uint32_t flags);
    virtual int isFinished();
    virtual void stop();
    virtual void frame();

    uint32_t flags = 0;
    LM_BinkTexture* source = nullptr;
};

// 0 when the player exists already.
int MOVIE_open();
int MOVIE_close();
// Blocking and skippable; 0 without a player or when the movie cannot be played.
int MOVIE_start(const char* name);
int MOVIE_play(const char* name, uint32_t flags);
// The player's per-frame operation (nothing to do).
void MOVIE_pollFrame();
// The player (null before MOVIE_open and after MOVIE_close).
MOVIE* MOVIE_get();
// 1 while a movie is open in the player.
int MOVIE_isPlaying();

// The decoder's volume for the game's effect volume (0..100): volume x 32768 / 100.
int32_t MOVIE_binkVolume(int32_t volume);
