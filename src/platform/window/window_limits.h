// The largest window the program makes or follows, in pixels: 8K UHD. Past it a back buffer and
// its depth surface would take gigabytes. The command line, the input scripts' resizes and the
// device's back buffer all keep to it.
#pragma once

constexpr int PLATFORM_MAX_WINDOW_WIDTH = 7680;
constexpr int PLATFORM_MAX_WINDOW_HEIGHT = 4320;
