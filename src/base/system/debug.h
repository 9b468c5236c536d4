// Debug output and the fatal abort.
//
// Every fatal condition of the program ends in DEBUG_abortPrintf: the caller
// records its source file and line first (DEBUG_ABORT does both), the message is
// written to stderr, shown in a message box when the video mode allows one and
// a back end shows boxes, and the process ends with DEBUG_ABORT_EXIT_CODE,
// whichever thread gave up. Debug text and rectangles at
// screen positions go to the renderer registered with the base library and
// nowhere while none is.
#pragma once

#include <cstdint>

// The exit status of every fatal end of the program.
constexpr int DEBUG_ABORT_EXIT_CODE = 3;

// Room for one formatted debug or abort message, terminator included; longer
// messages are cut.
constexpr int DEBUG_TEXT_SIZE = 1024;

// Video-mode flag that lets the abort show its message box.
constexpr uint32_t DEBUG_VIDEO_MODE_ABORT_BOX = 8;

// The debug record: flags bit 0 cleared and usable, bit 1 started.
struct DEBUG_RECORD {
    uint32_t flags;
    int32_t xOffset;   // added to the x of debug rectangles
    int32_t yOffset;   // added to the y of debug rectangles
    void* buffer;      // block that "DEBUG POOL" was laid over, or null
    int32_t outputOn;  // debug text reaches the renderer only while non-zero
};

// Records where the abort that follows comes from (kept per thread, so two
// threads aborting at once each report their own place).
void DEBUG_setAbortLocation(const char* file, int line);
const char* DEBUG_getAbortFile();
int DEBUG_getAbortLine();

// Ends the process with DEBUG_ABORT_EXIT_CODE after reporting the message once:
// one line "fatal: MESSAGE (FILE, line N)" on stderr (the place only when one
// was recorded, a path shown from below "src/"; the program's output shows it
// as "MODULE: fatal: ...", see base/system/run_log.h), and when the video mode flags
// have DEBUG_VIDEO_MODE_ABORT_BOX and the back end can show message boxes, the
// box "\nABORT in file %s at line %d\n\n  %s\n" (without the place: "\nABORT\n\n  %s\n").
// Never returns. The exit handlers do not run (other threads may still be using what they
// free); stdout and stderr are flushed. The first thread to abort reports and ends the
// process; a thread aborting meanwhile waits for that end, so one report is written however
// many threads give up at once.
[[noreturn]] void DEBUG_abortPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define DEBUG_ABORT(...) (DEBUG_setAbortLocation(__FILE__, __LINE__), DEBUG_abortPrintf(__VA_ARGS__))

// A step the abort takes after its report and before the process ends, for an output the run
// gathers in memory and would otherwise lose (the exit handlers do not run): it puts what it holds
// on the disk and gives a line for stderr that says where (null: nothing to say). Null: none.
void DEBUG_setAbortKeeper(const char* (*keeper)());

// Where the abort learns the current video mode flags (installed by the start-up
// code that owns the video mode record). Without a source the flags read 0.
void DEBUG_setVideoModeFlagsSource(uint32_t (*source)());

// One diagnostic line on stderr, for conditions the program survives (a block
// freed twice, a table refusing an entry). Bounded like every debug text.
void DEBUG_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug text at (x, y) of the 640 x 480 virtual screen, through the renderer's
// debug-text slot; nothing while debug output is off.
void DEBUG_printAt(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A debug rectangle moved by the debug offsets, through the renderer's
// debug-rectangle slot.
void DEBUG_drawAt(int x, int y, int width, int height, uint32_t colour);

void DEBUG_setOffsets(int x, int y);
void DEBUG_getOffsets(int* x, int* y);
void DEBUG_setOutput(int on);
int DEBUG_getOutput();
const DEBUG_RECORD* DEBUG_getRecord();

// Start (flags bit 1, output on); reset (offsets 0, flags 1; returns 1); close
// (destroys "DEBUG POOL" and frees its buffer when there is one, then clears the
// record); plain successful exit of the process.
void DEBUG_start();
int DEBUG_reset();
void DEBUG_close();
[[noreturn]] void DEBUG_exit();

// "code %d" for the code, in a buffer of the calling thread that the next call
// overwrites.
const char* DEBUG_errorText(int code);
