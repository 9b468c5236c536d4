// Profiles: the player's saved options and progress, one 168-byte block (42 words) per player
// name, kept as "<name>.dat" in the "SaveGame" folder of the user's data folder and guarded by a
// CRC-32 and a version word. Overwriting and deleting ask first through a message box.
//
// Main thread only.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

struct MessageBox;

constexpr uint32_t PROFILE_WORDS = 42;
constexpr uint32_t PROFILE_BLOCK_BYTES = PROFILE_WORDS * 4;
constexpr uint32_t PROFILE_FILE_BYTES = PROFILE_BLOCK_BYTES + 8;
constexpr uint32_t PROFILE_VERSION = 1;
constexpr uint32_t PROFILE_NAME_UNITS = 128;  // a listed name, without the terminator
constexpr uint32_t PROFILE_MAX_NAME = 260;    // a name to save, narrowed

// The words of the block that the profile layer itself reads or resets.
constexpr uint32_t PROFILE_WORD_TEXT = 0;        // display string id
constexpr uint32_t PROFILE_WORD_LEVEL = 1;       // the saved level's name id, 0 for none
constexpr uint32_t PROFILE_WORD_CHECKPOINT = 2;  // first of the 34 checkpoint words
constexpr uint32_t PROFILE_EMPTY_TEXT = 456;
constexpr uint32_t PROFILE_NO_CHECKPOINT = 0xFFFF;

// A slot of the profile page: its name and its block. The current profile is one of these.
struct PROFILE_RECORD {
    WCHAR name[PROFILE_NAME_UNITS + 1];
    uint32_t block[PROFILE_WORDS];
};

// The profile folder as a host path ending in a separator.
const char* PROFILE_folder();
// The file name of a player name: its units narrowed to their low bytes, then ".dat". Refused
// (0, with a message) unless the name is plain: not empty, no separator, no "..", no control
// byte, no wildcard, at most 260 characters.
int PROFILE_fileNameOf(const WCHAR* name, char* out, size_t size);

// The "*.dat" files of the folder, one name a call (at most 128 units, upper-cased, cut at the
// first ".dat"): 1 while a file was found, 0 at the end.
int PROFILE_findFirst(WCHAR* name);
int PROFILE_findNext(WCHAR* name);
void PROFILE_findClose();

// Reads exactly size bytes, the CRC and the version of folder + file; 1 only when all are
// there and nothing follows them, the CRC matches and the version is 1.
int PROFILE_readFile(const char* folder, const char* file, void* buffer, uint32_t size);
// Whether a file image is a block with its CRC and version 1 and nothing more (what the reader
// accepts).
int PROFILE_checkImage(const uint8_t* image, size_t size);
// The saved block of a name into words (untouched on failure); 1 when loaded.
int PROFILE_load(const WCHAR* name, uint32_t* words);
// Saves the words under the name: a new file at once, an existing one once the player agrees.
// 1: written, or the question is asked; 0: the name or the folder cannot be used, or the write
// failed; PROFILE_SAVE_NOT_ASKED: the overwrite question cannot be asked now (one is already
// open, or no box is free), and nothing is written or changed.
constexpr int PROFILE_SAVE_NOT_ASKED = -1;
int PROFILE_save(const WCHAR* name, const uint32_t* words);
// Writes the current block to the current path through a temporary file renamed over it, so
// that a failed write leaves the old profile; 1 when written.
int PROFILE_writeFile();
// Asks whether to delete the current profile (its name, the name of its level and string 475).
void PROFILE_confirmDelete();
// The message box's answer handlers, asked on every frame the box is open: non-zero keeps it.
int PROFILE_overwriteAnswer(MessageBox* box);
int PROFILE_deleteAnswer(MessageBox* box);

PROFILE_RECORD* PROFILE_current();
void PROFILE_setCurrent(PROFILE_RECORD* record);
// The current block as last saved or loaded.
const uint32_t* PROFILE_block();
// Set to 1 by a write; by a write or a deletion. Each take reads and clears its word.
int PROFILE_takeWritten();
int PROFILE_takeChanged();
// A checkpoint restart at the first start point skips the section enter scripts while the
// current profile holds a checkpoint record.
int PROFILE_enterScriptsSuppressed();
// Everything back to the start state, the enumeration closed (tests and shutdown).
void PROFILE_resetFiles();
// Says that the named profile's file is damaged (listed, but cut short, of a wrong check sum or
// version): once per file until a profile is written, not on every visit to the page. The file
// is left alone; only a save the player asks for replaces it.
void PROFILE_reportDamaged(const WCHAR* name);
