// The host behind the platform layer: which back end feeds the windows and the
// input devices, and the entry points through which a back end, a test or an
// input script reports what happens on the host.
//
// Two back ends stand behind one table of operations:
// - headless: no window on the screen, a virtual 1920 x 1080 desktop (work area
//   1920 x 1040); input comes from test code through the PLATFORM_host* calls
//   below or from an input script (platform/window/input_script.h), so a whole
//   run can be replayed frame by frame;
// - sdl: a real window, keyboard, mouse and game controllers (hot-plugged,
//   with rumble) through SDL2, when the build has it (VANTREL_HAVE_SDL2).
//
// Choice, at the first use of the host (or PLATFORM_selectBackend):
// 1. the command-line word "backend=headless", "backend=sdl" or "backend=auto";
// 2. else the environment variable VANTREL_BACKEND with the same values;
// 3. else "auto" for the program (its main() recorded a command line) and
//    "headless" for code that never set one (tests, tools).
// "auto" is sdl when the build has SDL2 and DISPLAY or WAYLAND_DISPLAY is set,
// else headless. "sdl" without a display (and no SDL_VIDEODRIVER named) says so
// on stderr and runs headless, as does a back end that cannot start. An input script is named by "inputscript=FILE" on the
// command line or VANTREL_INPUT_SCRIPT, and plays with either back end.
#pragma once

#include "platform/win_types.h"

enum PLATFORM_BackendKind { PLATFORM_BACKEND_HEADLESS = 0, PLATFORM_BACKEND_SDL = 1 };

// Starts the given back end (closing another one first); 1 when it started, 0
// when it could not (the headless one then runs).
int PLATFORM_selectBackend(PLATFORM_BackendKind kind);
// The running back end, chosen as above when none runs yet.
PLATFORM_BackendKind PLATFORM_getBackendKind();
const char* PLATFORM_getBackendName();
// Closes the back end, its windows' host mirrors and devices' host links; the
// next use chooses again.
void PLATFORM_shutdownBackend();
// 1 when the build has the SDL2 back end.
int PLATFORM_hasWindowedBackend();

// A frame boundary. The program's once-per-frame window pump calls it before
// reading the queue; the input script plays the events of the frame that starts.
// Frames count from 0 (the first call starts frame 0).
void PLATFORM_beginFrame();
// The frame started by the last PLATFORM_beginFrame (-1 before the first).
int PLATFORM_getFrameNumber();
// Frames whose number depends on the machine rather than on the input (a level's
// loading screen, drawn until a loader thread is done) are held out of the input
// script's clock, so that a script's frame N is the same moment on every machine.
// Holds nest: each PLATFORM_holdInputScript(1) is ended by one (0). The script's
// events wait while held; its clock counts the frames begun while not held.
void PLATFORM_holdInputScript(int hold);
// The input script's frame (-1 before the first frame not held).
int PLATFORM_getInputScriptFrame();

// Collects the host's pending events (the queue and device reads do this
// themselves).
void PLATFORM_pollHost();

// Frames shown to nobody: a headless run takes no picture of most of its frames. The program
// says so before drawing each frame; while it is set, the software device leaves its back
// buffer as it is (whatever is drawn into textures is drawn), and a present after such a frame
// shows nothing new. A windowed back end shows every frame and ignores it.
void PLATFORM_setFrameUnseen(int unseen);
int PLATFORM_isFrameUnseen();

// Shows 32-bit X8R8G8B8 pixels in the window's client area, as large as their shape allows and
// centred, the rest black (PLATFORM_pictureInClient); nothing when headless.
void PLATFORM_presentFrame(HWND window, const uint32_t* pixels, int width, int height, int pitchBytes);

// Where a picture of one size is shown in a client area of another: as large as it fits at its
// own shape, centred, so a window of another shape shows bars beside or above it rather than a
// picture drawn wide or tall. The whole area when either size is empty.
RECT PLATFORM_pictureInClient(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight);

// Milliseconds on the clock that stamps messages and input records.
DWORD PLATFORM_eventTime();

// --- Host events ----------------------------------------------------------------------------------
// Each reaches the input devices and the windows at once, as the host would
// deliver it: device state and buffered records, queued window messages, and
// sent ones (size, activation, close) delivered to the window procedure.

// A key (DIK_ index) goes down or up. A down of a key that is already down is an
// auto-repeat: it only repeats the window's key-down message.
void PLATFORM_hostKey(int keyIndex, int down);
// Mouse motion in mickeys (pixels). The cursor follows it on the screen, or
// stands at `cursor` (screen coordinates) when the host places it itself; while
// a mouse device holds the mouse exclusively the windows get no mouse messages
// and the cursor stays where it is, unless the host placed it.
void PLATFORM_hostMouseMotion(int dx, int dy, const POINT* cursor);
// While on, a mouse held exclusively leaves the host's pointer free instead of
// capturing it for relative motion: the host keeps placing the cursor where the
// user points, and the program draws its own pointer there.
void PLATFORM_setPointerFree(int on);
// Buttons 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
void PLATFORM_hostMouseButton(int button, int down);
// In WHEEL_DELTA (120) steps per notch, positive away from the user.
void PLATFORM_hostMouseWheel(int delta);
// The program's window gains or loses the focus.
void PLATFORM_hostFocus(HWND window, int focused);
// The user resized the window to this client size, or minimised, maximised or
// restored it (sizeType SIZE_RESTORED, SIZE_MINIMIZED, SIZE_MAXIMIZED).
void PLATFORM_hostResize(HWND window, int clientWidth, int clientHeight, int sizeType);
// The window's client area now starts at this screen position.
void PLATFORM_hostMove(HWND window, int clientX, int clientY);
// The user asked to close the window (its close button): WM_CLOSE.
void PLATFORM_hostCloseRequest(HWND window);

// Game controllers. A pad is described once when it is plugged in; the same
// product plugged in again takes back its old slot (and device instance). Each
// plug and unplug posts WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) to every window.
constexpr int PLATFORM_MAX_PADS = 8;
enum PLATFORM_PadAxis {
    PLATFORM_PAD_X,
    PLATFORM_PAD_Y,
    PLATFORM_PAD_Z,
    PLATFORM_PAD_RX,
    PLATFORM_PAD_RY,
    PLATFORM_PAD_RZ,
    PLATFORM_PAD_SLIDER0,
    PLATFORM_PAD_SLIDER1,
    PLATFORM_PAD_AXIS_COUNT
};
struct PLATFORM_PadDescription {
    const char* name;
    GUID product;
    int gamepad;        // 1 a gamepad (DI8DEVTYPE_GAMEPAD), 0 a joystick
    int buttons;        // 1-128
    int povs;           // 0-4
    DWORD axes;         // bit n set: axis n of PLATFORM_PadAxis exists
    int forceFeedback;  // 1 when it can rumble
};
// The slot (0 .. PLATFORM_MAX_PADS-1) or -1 when every slot holds a pad. Axes
// rest at 32767 (of 0-65535), buttons up, hats centred.
int PLATFORM_hostPadAttach(const PLATFORM_PadDescription* description);
void PLATFORM_hostPadDetach(int slot);
// Axis values 0-65535; a button's down flag; a hat in hundredths of a degree
// clockwise from up, or 0xFFFFFFFF centred.
void PLATFORM_hostPadAxis(int slot, int axis, LONG value);
void PLATFORM_hostPadButton(int slot, int button, int down);
void PLATFORM_hostPadPov(int slot, int pov, DWORD value);
// The rumble strength the pad plays now (0 to 1), as its effects set it.
float PLATFORM_hostPadRumble(int slot);
// A description of a common two-stick gamepad (X, Y, Z, Rz and both sliders,
// 16 buttons, one hat, rumble), the layout the SDL2 back end gives its
// controllers.
PLATFORM_PadDescription PLATFORM_standardPadDescription(const char* name);
