// The run's messages and its log. Once started, whatever the program writes to
// stdout or stderr (its own modules, SDL, FFmpeg) goes to stderr and, a line at a
// time, to the log file "vantrel.log" in the user's folder; the previous run's
// log is kept as "vantrel.log.1". Each log line carries its time since the start
// and its channel: the module name the line begins with ("sim: bodies moving"),
// or the stream's name ("stdout: ...") for a line that names none. stdout
// itself then carries only what the user asked for, through RUNLOG_userOutput.
//
// Messages show data paths with "/": the data's "\" separators become "/" on the
// way out (no message has another use for a backslash).
#pragma once

#include <cstdio>
#include <string>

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

// The stream for what the user asked for (the usage, the version): the original
// stdout, also while the route runs.
std::FILE* RUNLOG_userOutput();

// The channel a message line names: the word before its first ": " when that word
// is a name (letters, digits, "_", "-", "."; at most 31), else "".
std::string RUNLOG_channelOf(const char* line, size_t length);
