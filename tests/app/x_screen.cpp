#include "app/x_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#if defined(VANTREL_TEST_X11) && __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define VANTREL_X_SCREEN 1
#endif

namespace test_support {

VirtualDisplay::VirtualDisplay(int width, int height) {
#ifdef VANTREL_X_SCREEN
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        // The server picks a free display number and writes it to the pipe once it listens.
        // Without -noreset it starts over each time its last client leaves, and turns away the
        // clients that come meanwhile: a game starting as the screen's reader lets go would find
        // no display.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pid_ = pid;
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // A server that has not said its number within ten seconds is taken as none.
    while (poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
#else
    (void)width;
    (void)height;
#endif
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

ScreenPicture VirtualDisplay::picture() const {
    ScreenPicture picture;
#ifdef VANTREL_X_SCREEN
    if (name_.empty()) return picture;
    Display* display = XOpenDisplay(name_.c_str());
    if (display == nullptr) return picture;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        picture.width = attributes.width;
        picture.height = attributes.height;
        picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* out = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
                out[0] = static_cast<uint8_t>(pixel >> 16 & 0xFF);
                out[1] = static_cast<uint8_t>(pixel >> 8 & 0xFF);
                out[2] = static_cast<uint8_t>(pixel & 0xFF);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
#endif
    return picture;
}

}  // namespace test_support
