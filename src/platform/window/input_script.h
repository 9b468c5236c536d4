// Input scripts: a run's input as text, played frame by frame by the back end
// (see PLATFORM_beginFrame), so that a whole run can be replayed.
//
// One event a line: "<frame> <event> <arguments>". Frames count from 0 and
// never go back; frames the program holds out of the script's clock (a level's
// loading screen: PLATFORM_holdInputScript) are not counted; blank lines and text from "#" on are ignored. Events:
//   key_down KEY | key_up KEY        KEY: DIK_ name ("DIK_SPACE", "space") or number;
//                                    a key_down of a held key is an auto-repeat
//   mouse_move DX DY                 motion in pixels
//   mouse_at X Y                     the pointer to a point of the window's client area,
//                                    as a desktop pointer reports it (absolute)
//   mouse_down BUTTON | mouse_up BUTTON    left, right, middle, x1, x2
//   mouse_wheel DELTA                120 per notch, positive away from the user
//   focus 0|1                        the program's window loses or gains the focus
//   resize WIDTH HEIGHT | minimize | maximize WIDTH HEIGHT    1-7680 x 1-4320
//   close                            the user closes the window
//   pad_attach [NAME]                a standard gamepad is plugged in (next free slot)
//   pad_detach PAD
//   pad_button PAD BUTTON 0|1        buttons 0-15
//   pad_axis PAD AXIS VALUE          AXIS x y z rx ry rz slider0 slider1; VALUE 0-65535
//   pad_pov PAD VALUE                hundredths of a degree (0-35999), or "centre"
// Example:
//   10 key_down DIK_SPACE
//   40 key_up DIK_SPACE
//   41 mouse_move 5 -3
#pragma once

#include <cstddef>
#include <string>

// What became of reading a script file whole (PLATFORM_readScriptFile).
enum PLATFORM_ScriptFileFault {
    PLATFORM_SCRIPT_FILE_READ,         // the text is read
    PLATFORM_SCRIPT_FILE_UNOPENED,     // the open failed: *error holds its errno
    PLATFORM_SCRIPT_FILE_FOLDER,       // a folder
    PLATFORM_SCRIPT_FILE_NOT_REGULAR,  // a FIFO, a device node, a socket
    PLATFORM_SCRIPT_FILE_TOO_LARGE,    // more than the bytes allowed
    PLATFORM_SCRIPT_FILE_SHORT,        // it ended (or failed) before its size was read
};
// Reads a script file (the input script, the place script) whole into *text: only a regular file of
// at most `most` bytes, opened without waiting, so that a FIFO or a device node named by mistake is
// refused at once instead of holding the start for a writer or being read without end.
PLATFORM_ScriptFileFault PLATFORM_readScriptFile(const char* path, size_t most, std::string* text, int* error);
// Reads and checks a script file; 1 when it is ready to play. On a fault the
// script is left empty and a line "FILE:LINE: problem" goes to stderr.
int PLATFORM_loadInputScript(const char* path);
// The same for text in memory; the problem ("line N: ...") goes to `error`.
int PLATFORM_setInputScript(const char* text, size_t length, char* error, size_t errorSize);
void PLATFORM_clearInputScript();
// Events not played yet.
int PLATFORM_inputScriptRemaining();

// Plays the events of this frame and of earlier frames not played yet.
void INPUTSCRIPT_play(int frame);
