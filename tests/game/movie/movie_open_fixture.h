// A movie open in the game's movie player, as the game sees it while one plays, without
// decoding anything: the player is opened and given a source that was never started. The
// movie tests proper (with a decoder) live in tests/movie.
#pragma once

#include "game/movie/movie.h"
#include "lm/video/lm_video.h"

class MovieHeldOpen {
public:
    MovieHeldOpen() {
        opened_ = MOVIE_open() != 0;
        MOVIE_get()->source = &source_;
    }
    ~MovieHeldOpen() {
        // The source is this object's own: the player must not stop and free it.
        MOVIE_get()->source = nullptr;
        if (opened_) MOVIE_close();
    }
    MovieHeldOpen(const MovieHeldOpen&) = delete;
    MovieHeldOpen& operator=(const MovieHeldOpen&) = delete;

private:
    LM_BinkTexture source_{"$(MOVIES)\\held"};
    bool opened_ = false;
};
