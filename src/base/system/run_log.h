// The run's messages and its log. Once started, whatever the program writes to
// stdout or stderr (its own modules, SDL, FFmpeg) goes, a line at a time, to
// stderr and to the log file "vantrel.log" in the user's folder; the previous
// run's log is kept as "vantrel.log.1". Each log line carries its time since
// the start. The program answers what the user asks for (the usage, the version)
// on stdout before the route starts, so stdout carries nothing else.
//
// Every line is shown in one style, "module: text" (RUNLOG_presentLine): the
// modules keep the fixed wording of their messages ("[LM] ...", "LEVEL > ...",
// "CELL::Setup > ...", "MFS_open(): ..."), and the way out names the module in
// front instead. Data paths are shown with "/": the data's "\"
// separators become "/" (no message has another use for a backslash).
#pragma once

#include <cstdio>
#include <string>

#include "platform/platform_allocator.h"

constexpr const char* RUNLOG_FILE_NAME = "vantrel.log";
constexpr const char* RUNLOG_PREVIOUS_FILE_NAME = "vantrel.log.1";

// Routes stdout and stderr as above and opens the log in `folder` (null: no log
// file, only the route), its first line `header` (log only). 1 when the log is
// open; 0 with the reason in *problem when it cannot be written, the route
// running all the same. Call once, from the program's main thread, before other
// threads write.
int RUNLOG_start(const char* folder, const char* header, std::string* problem);

// Writes what is still waiting for the end of its line, puts the original
// streams back and closes the log (tests; the program's exit does the first part
// itself).
void RUNLOG_stop();

// A message line (without its line break) as it is shown: "module: text", the
// module a lower-case word taken from the line's own prefix:
//   "[LM] text", "[LM_OCTREE] text"           -> "lm: text"
//   "LEVEL > text", "CELL::LoadLevel > text"  -> "level: text", "cell: text"
//   "ENTITY_MANAGER:Create -> text"           -> "entity_manager: text"
//   "MFS_open(): text", "MEM_freeMemory: text" -> "mfs: text", "mem: text"
//   "sound: text"                              -> as it is
//   "fatal: [LM] text" (the fatal abort's)     -> "lm: fatal: text"
// A line with no such prefix keeps its text. Backslashes become "/" throughout.
PlatformString RUNLOG_presentLine(const char* line, size_t length);

// The module of a presented line ("sound" for "sound: text"), or "" when it names none.
PlatformString RUNLOG_moduleOf(const PlatformString& presented);
