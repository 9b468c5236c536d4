// Input scripts: parsing, checking and playing.
#include "platform/window/input_script.h"

#include "platform/ascii_case.h"
#include "platform/window/window_limits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dinput/dinput_keys.h"
#include "platform/window/cursor.h"
#include "platform/window/window.h"
#include "platform/window/window_host.h"
#include "platform/window/window_record.h"

namespace {

// Turns script text into a list of events stamped with frames and replays them through the
// PLATFORM_host* calls, the way a real host would report input. PLATFORM_loadInputScript reads a
// file and hands its text to PLATFORM_setInputScript, which splits it into lines and words and has
// parseEvent check each event. The list is stored only when the whole text is good.
// INPUTSCRIPT_play then walks the shared list by frame, relying on the frame order that parsing
// enforces.
enum EventKind {
    KEY_DOWN,
    KEY_UP,
    MOUSE_MOVE,
    MOUSE_AT,
    MOUSE_DOWN,
    MOUSE_UP,
    MOUSE_WHEEL,
    FOCUS,
    RESIZE,
    MINIMIZE,
    MAXIMIZE,
    CLOSE,
    PAD_ATTACH,
    PAD_DETACH,
    PAD_BUTTON,
    PAD_AXIS,
    PAD_POV
};

// The meaning of a, b and c depends on the kind: "pad_axis 0 rx 65535" gives a = 0 (pad), b = 3
// (axis) and c = 65535 (value). The name is filled only for PAD_ATTACH.
struct ScriptEvent {
    int frame;
    EventKind kind;
    long a, b, c;
    std::string name;
};

// Events before next have been played. next never passes the end of the list, which the
// subtraction in PLATFORM_inputScriptRemaining depends on.
struct Script {
    std::vector<ScriptEvent> events;
    size_t next = 0;
};

Script& script() {
    static Script s;
    return s;
}

// 64 MiB, applied both to a file before it is read and to text handed over in memory.
constexpr size_t kMaxScriptBytes = 64u << 20;
constexpr long kMaxMotion = 1000000;
// A window no larger than the largest the game draws (and the command line takes): a larger one
// would only be drawn at that size and scaled.
constexpr long kMaxWindowWidth = PLATFORM_MAX_WINDOW_WIDTH;
constexpr long kMaxWindowHeight = PLATFORM_MAX_WINDOW_HEIGHT;

// Decimal only, as every other number the game reads: "0640" is 640 (as width=0640 is), not an
// octal 416, and "0x280" is no number.
bool parseNumber(const std::string& word, long low, long high, long* out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(word.c_str(), &end, 10);
    // errno catches a number too large for long, and the end check catches leftovers: "12px" stops
    // at the p and is refused. *out is written only on success.
    if (errno || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

// The position in the list is the button number, so "middle" gives 2, as the plain number "2"
// does. Anything else gives -1.
long buttonNumber(const std::string& word) {
    static const char* const names[] = {"left", "right", "middle", "x1", "x2"};
    for (long i = 0; i < 5; ++i) {
        if (PLATFORM_equalsIgnoringCase(word.c_str(), names[i])) return i;
    }
    long value;
    return parseNumber(word, 0, 4, &value) ? value : -1;
}

// Axes go by name only; a number is refused. The list must hold at least PLATFORM_PAD_AXIS_COUNT
// names, since the loop runs to that count.
long axisNumber(const std::string& word) {
    static const char* const names[] = {"x", "y", "z", "rx", "ry", "rz", "slider0", "slider1"};
    for (long i = 0; i < PLATFORM_PAD_AXIS_COUNT; ++i) {
        if (PLATFORM_equalsIgnoringCase(word.c_str(), names[i])) return i;
    }
    return -1;
}

// Parses one line's words into an event; an empty string when it is good, else the problem.
std::string parseEvent(const std::vector<std::string>& w, ScriptEvent* e) {
    const std::string& name = w[1];
    // The caller has made sure of at least two words; with fewer, this unsigned subtraction would
    // wrap.
    const size_t args = w.size() - 2;
    auto need = [&](size_t count) { return args == count; };
    auto bad = [&](const char* what) { return "bad " + std::string(what) + " in '" + name + "'"; };
    // The caller's event starts with these unset, and several kinds fill only some of them or
    // none.
    e->a = e->b = e->c = 0;
    if (name == "key_down" || name == "key_up") {
        if (!need(1)) return "'" + name + "' takes a key";
        e->kind = name == "key_down" ? KEY_DOWN : KEY_UP;
        e->a = PLATFORM_keyIndexFromName(w[2].c_str());
        if (e->a < 0) return "unknown key '" + w[2] + "'";
    } else if (name == "mouse_move") {
        if (!need(2)) return "'mouse_move' takes DX DY";
        e->kind = MOUSE_MOVE;
        if (!parseNumber(w[2], -kMaxMotion, kMaxMotion, &e->a) || !parseNumber(w[3], -kMaxMotion, kMaxMotion, &e->b))
            return bad("motion");
    } else if (name == "mouse_at") {
        if (!need(2)) return "'mouse_at' takes X Y";
        e->kind = MOUSE_AT;
        if (!parseNumber(w[2], -kMaxMotion, kMaxMotion, &e->a) || !parseNumber(w[3], -kMaxMotion, kMaxMotion, &e->b))
            return bad("position");
    } else if (name == "mouse_down" || name == "mouse_up") {
        if (!need(1)) return "'" + name + "' takes a button";
        e->kind = name == "mouse_down" ? MOUSE_DOWN : MOUSE_UP;
        e->a = buttonNumber(w[2]);
        if (e->a < 0) return "unknown button '" + w[2] + "'";
    } else if (name == "mouse_wheel") {
        if (!need(1)) return "'mouse_wheel' takes a delta";
        e->kind = MOUSE_WHEEL;
        // The range is that of a signed 16-bit number, the width in which a wheel message carries
        // its delta.
        if (!parseNumber(w[2], -32768, 32767, &e->a)) return bad("delta");
    } else if (name == "focus") {
        if (!need(1)) return "'focus' takes 0 or 1";
        e->kind = FOCUS;
        if (!parseNumber(w[2], 0, 1, &e->a)) return bad("flag");
    } else if (name == "resize" || name == "maximize") {
        if (!need(2)) return "'" + name + "' takes WIDTH HEIGHT";
        e->kind = name == "resize" ? RESIZE : MAXIMIZE;
        // Sizes start at 1, as 0 x 0 is what playEvent sends for a minimized window.
        if (!parseNumber(w[2], 1, kMaxWindowWidth, &e->a) || !parseNumber(w[3], 1, kMaxWindowHeight, &e->b))
            return bad("size");
    } else if (name == "minimize" || name == "close") {
        if (!need(0)) return "'" + name + "' takes nothing";
        e->kind = name == "minimize" ? MINIMIZE : CLOSE;
    } else if (name == "pad_attach") {
        if (args > 1) return "'pad_attach' takes at most a name";
        e->kind = PAD_ATTACH;
        // Words are split at white space, so a pad's name is a single word.
        e->name = args ? w[2] : "Gamepad";
    } else if (name == "pad_detach") {
        if (!need(1)) return "'pad_detach' takes a pad";
        e->kind = PAD_DETACH;
        if (!parseNumber(w[2], 0, PLATFORM_MAX_PADS - 1, &e->a)) return bad("pad");
    } else if (name == "pad_button") {
        if (!need(3)) return "'pad_button' takes PAD BUTTON 0|1";
        e->kind = PAD_BUTTON;
        if (!parseNumber(w[2], 0, PLATFORM_MAX_PADS - 1, &e->a)) return bad("pad");
        if (!parseNumber(w[3], 0, 127, &e->b)) return bad("button");
        if (!parseNumber(w[4], 0, 1, &e->c)) return bad("flag");
    } else if (name == "pad_axis") {
        if (!need(3)) return "'pad_axis' takes PAD AXIS VALUE";
        e->kind = PAD_AXIS;
        if (!parseNumber(w[2], 0, PLATFORM_MAX_PADS - 1, &e->a)) return bad("pad");
        e->b = axisNumber(w[3]);
        if (e->b < 0) return "unknown axis '" + w[3] + "'";
        if (!parseNumber(w[4], 0, 65535, &e->c)) return bad("value");
    } else if (name == "pad_pov") {
        if (!need(2)) return "'pad_pov' takes PAD VALUE";
        e->kind = PAD_POV;
        if (!parseNumber(w[2], 0, PLATFORM_MAX_PADS - 1, &e->a)) return bad("pad");
        if (PLATFORM_equalsIgnoringCase(w[3].c_str(), "centre") ||
            PLATFORM_equalsIgnoringCase(w[3].c_str(), "center")) {
            // -1 lies outside the angles accepted below, so it can stand for the centre until
            // playEvent translates it.
            e->b = -1;
        } else if (!parseNumber(w[3], 0, 35999, &e->b)) {
            return bad("value");
        }
    } else {
        return "unknown event '" + name + "'";
    }
    return {};
}

// The window the script's window events are for.
HWND scriptWindow() {
    // Falls back to the first window when none has the focus, so that a "focus 1" still finds a
    // window to give it to.
    HWND w = WNDHOST_focusWindow();
    return w ? w : WINDOW_firstWindow();
}

// The pointer put at a point of the window's client area, as a host that reports where the
// pointer is (a window under a desktop pointer) does: the motion is the way from where it was.
void scriptMouseAt(int x, int y) {
    POINT target{x, y};
    // With no window open, the point is taken as a screen position.
    if (HWND window = scriptWindow()) ClientToScreen(window, &target);
    POINT before{0, 0};
    GetCursorPos(&before);
    // Sends both the relative motion and the absolute target. With the cursor at 100,100 and a
    // target of 130,90 on the screen, the motion is 30,-10.
    PLATFORM_hostMouseMotion(target.x - before.x, target.y - before.y, &target);
}

// The numbers that went through parseNumber were held to ranges that fit an int, so the narrowing
// casts here lose nothing.
void playEvent(const ScriptEvent& e) {
    switch (e.kind) {
        case KEY_DOWN: PLATFORM_hostKey(static_cast<int>(e.a), 1); break;
        case KEY_UP: PLATFORM_hostKey(static_cast<int>(e.a), 0); break;
        // The null position marks pure motion, in contrast to mouse_at, which passes its target
        // along.
        case MOUSE_MOVE: PLATFORM_hostMouseMotion(static_cast<int>(e.a), static_cast<int>(e.b), nullptr); break;
        case MOUSE_AT: scriptMouseAt(static_cast<int>(e.a), static_cast<int>(e.b)); break;
        case MOUSE_DOWN: PLATFORM_hostMouseButton(static_cast<int>(e.a), 1); break;
        case MOUSE_UP: PLATFORM_hostMouseButton(static_cast<int>(e.a), 0); break;
        case MOUSE_WHEEL: PLATFORM_hostMouseWheel(static_cast<int>(e.a)); break;
        case FOCUS: PLATFORM_hostFocus(scriptWindow(), static_cast<int>(e.a)); break;
        case RESIZE:
            PLATFORM_hostResize(scriptWindow(), static_cast<int>(e.a), static_cast<int>(e.b), SIZE_RESTORED);
            break;
        case MAXIMIZE:
            PLATFORM_hostResize(scriptWindow(), static_cast<int>(e.a), static_cast<int>(e.b), SIZE_MAXIMIZED);
            break;
        case MINIMIZE: PLATFORM_hostResize(scriptWindow(), 0, 0, SIZE_MINIMIZED); break;
        case CLOSE: PLATFORM_hostCloseRequest(scriptWindow()); break;
        case PAD_ATTACH: {
            const PLATFORM_PadDescription d = PLATFORM_standardPadDescription(e.name.c_str());
            PLATFORM_hostPadAttach(&d);
            break;
        }
        case PAD_DETACH: PLATFORM_hostPadDetach(static_cast<int>(e.a)); break;
        case PAD_BUTTON:
            PLATFORM_hostPadButton(static_cast<int>(e.a), static_cast<int>(e.b), static_cast<int>(e.c));
            break;
        case PAD_AXIS:
            PLATFORM_hostPadAxis(static_cast<int>(e.a), static_cast<int>(e.b), static_cast<LONG>(e.c));
            break;
        case PAD_POV:
            // Scripts drive only the first POV of a pad. 0xFFFFFFFF is the DirectInput value for a
            // centred one.
            PLATFORM_hostPadPov(static_cast<int>(e.a), 0, e.b < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(e.b));
            break;
    }
}

}  // namespace

int PLATFORM_setInputScript(const char* text, size_t length, char* error, size_t errorSize) {
    // The old script goes first, so a refused text leaves an empty script and not the previous
    // one.
    PLATFORM_clearInputScript();
    auto fail = [&](int line, const std::string& problem) {
        // The caller may pass no buffer; a message longer than the buffer is cut and still
        // terminated.
        if (error && errorSize) std::snprintf(error, errorSize, "line %d: %s", line, problem.c_str());
        return 0;
    };
    // A null text of length 0 is accepted as an empty script.
    if (!text && length) return fail(0, "no text");
    if (length > kMaxScriptBytes) return fail(0, "script too long");
    std::vector<ScriptEvent> events;
    int lineNumber = 0;
    int lastFrame = 0;
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n') ++end;
        std::string line(text + pos, end - pos);
        // Steps over the newline. A last line without one leaves pos one past length, which ends
        // the loop as well.
        pos = end + 1;
        ++lineNumber;
        // The number and name checks work on C strings and would stop at a zero byte, accepting a
        // word by its front part. The test comes before comments are cut, so a zero byte there is
        // refused too.
        if (line.find('\0') != std::string::npos) return fail(lineNumber, "a zero byte in the text");
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        // A carriage return counts as white space, so lines ending in CR LF parse like the others.
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        if (w.size() < 2) return fail(lineNumber, "a frame and an event are needed");
        ScriptEvent e;
        long frame;
        // The upper limit is the largest 32-bit int, as the frame is stored in one.
        if (!parseNumber(w[0], 0, 0x7FFFFFFF, &frame)) return fail(lineNumber, "bad frame '" + w[0] + "'");
        // Equal frames are allowed and play in the order written. A frame going back would be held
        // up behind the later one before it, because playing stops at the first event not yet due.
        if (frame < lastFrame)
            return fail(lineNumber, "frame " + w[0] + " comes after frame " + std::to_string(lastFrame));
        e.frame = static_cast<int>(frame);
        lastFrame = e.frame;
        if (std::string problem = parseEvent(w, &e); !problem.empty()) return fail(lineNumber, problem);
        events.push_back(std::move(e));
    }
    // Reached only when each line was good; next is already 0 from the clearing above.
    script().events = std::move(events);
    return 1;
}

namespace {

// A refusal quotes the script's own words; control bytes among them would drive the terminal.
// (Written as <0xNN>: the message layer turns backslashes into slashes.)
std::string printableText(const char* text) {
    std::string out;
    for (; *text != '\0'; ++text) {
        // Unsigned, so that bytes above 127, such as those of UTF-8 letters, do not turn negative
        // and count as control bytes.
        const auto byte = static_cast<unsigned char>(*text);
        if (byte >= 32 && byte != 127) {
            out += *text;
            continue;
        }
        // Room for six characters and the terminator: byte 27 becomes "<0x1b>".
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "<0x%02x>", byte);
        out += escaped;
    }
    return out;
}

}  // namespace

PLATFORM_ScriptFileFault PLATFORM_readScriptFile(const char* path, size_t most, std::string* text, int* error) {
    text->clear();
    *error = 0;
    // Without O_NONBLOCK opening a FIFO waits for a writer: the refusal below would never come.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // The open file itself is examined, not its path, so type and size belong to what will be
    // read. A failing fstat is reported as unopened too.
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = errno;
        // Closed only after errno is saved, since close may change it.
        if (fd >= 0) close(fd);
        return PLATFORM_SCRIPT_FILE_UNOPENED;
    }
    // The folder test precedes the regular-file test, which would otherwise swallow it; the size
    // is compared only for a regular file.
    PLATFORM_ScriptFileFault fault = S_ISDIR(st.st_mode)                        ? PLATFORM_SCRIPT_FILE_FOLDER
                                     : !S_ISREG(st.st_mode)                     ? PLATFORM_SCRIPT_FILE_NOT_REGULAR
                                     : static_cast<uint64_t>(st.st_size) > most ? PLATFORM_SCRIPT_FILE_TOO_LARGE
                                                                                : PLATFORM_SCRIPT_FILE_READ;
    if (fault == PLATFORM_SCRIPT_FILE_READ) {
        text->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        // read may deliver less than asked, so it repeats until the size found by fstat is filled.
        // Bytes added to the file later are not read.
        while (done < text->size()) {
            const ssize_t got = read(fd, text->data() + done, text->size() - done);
            if (got < 0 && errno == EINTR) continue;
            // An interrupted read was retried above; 0 here means the file ended before its
            // reported size.
            if (got <= 0) {
                fault = PLATFORM_SCRIPT_FILE_SHORT;
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    close(fd);
    // Leaves no half-read text for a caller to use by mistake.
    if (fault != PLATFORM_SCRIPT_FILE_READ) text->clear();
    return fault;
}

int PLATFORM_loadInputScript(const char* path) {
    PLATFORM_clearInputScript();
    if (!path) return 0;
    std::string text;
    int error = 0;
    // Set for the faults with a fixed wording. An unopened file prints its own line, because that
    // one needs the errno text.
    const char* refusal = nullptr;
    switch (PLATFORM_readScriptFile(path, kMaxScriptBytes, &text, &error)) {
        case PLATFORM_SCRIPT_FILE_READ: break;
        case PLATFORM_SCRIPT_FILE_UNOPENED:
            std::fprintf(stderr, "%s: cannot read the input script: %s\n", path, std::strerror(error));
            return 0;
        case PLATFORM_SCRIPT_FILE_FOLDER: refusal = "a folder, not an input script"; break;
        case PLATFORM_SCRIPT_FILE_NOT_REGULAR: refusal = "not a regular file"; break;
        case PLATFORM_SCRIPT_FILE_TOO_LARGE: refusal = "larger than an input script may be"; break;
        case PLATFORM_SCRIPT_FILE_SHORT: refusal = "cannot be read to its end"; break;
    }
    if (refusal) {
        std::fprintf(stderr, "%s: %s\n", path, refusal);
        return 0;
    }
    char problem[256];
    if (!PLATFORM_setInputScript(text.data(), text.size(), problem, sizeof(problem))) {
        const char* detail = std::strncmp(problem, "line ", 5) == 0 ? problem + 5 : problem;
        std::fprintf(stderr, "%s:%s\n", path, printableText(detail).c_str());
        return 0;
    }
    return 1;
}

void PLATFORM_clearInputScript() {
    // List and index are reset together; an index left beyond an empty list would break the
    // remaining count.
    script().events.clear();
    script().next = 0;
}

int PLATFORM_inputScriptRemaining() {
    return static_cast<int>(script().events.size() - script().next);
}

void INPUTSCRIPT_play(int frame) {
    Script& s = script();
    // Events of skipped frames are caught up: with events at 3 and 5, a call for frame 6 plays
    // both in order. List and index are read afresh each round, so a script replaced during an
    // event carries on from its own start.
    while (s.next < s.events.size() && s.events[s.next].frame <= frame) {
        // Copy: an event may (through the window procedure) replace the script.
        const ScriptEvent e = s.events[s.next++];
        playEvent(e);
    }
}
